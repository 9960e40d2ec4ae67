// Link changes: linking, unlinking, pausing and resuming one node's links to echo
// areas, for one tag, a mask or whole groups (the handlers themselves are declared in
// exe_remote.h). Besides the link list a change may edit the area's Squish flags (the
// node's read-only flag, the passthru flag), send the node's robot an area creation
// command, and hand work to request forwarding, rescans and rules. Every change is
// recorded in the change list (UtiChangeMark), from which ExeLinkSummary writes the
// summary of a request. Refusals are reply texts and leave the area as it was.
#pragma once

#include "config/cfg_records.h"
#include "requests/exe_remote.h"

// Kinds of change recorded in the change list.
enum : uint16_t {
  kChangeLinked = 1,
  kChangeUnlinked = 2,
  kChangePassive = 4,
  kChangeActive = 8,
  kChangeLinkedReadOnly = 16,  // linked with the node's read-only flag
};

// True for the kinds after which the node has the area actively: linked or made active.
inline bool ExeChangeLeftActive(uint16_t kind) {
  return kind == kChangeLinked || kind == kChangeLinkedReadOnly || kind == kChangeActive;
}

// Upper-cases the tag in place and looks the area up. *pfAllowed tells whether the
// node may reach it (ExeCheckAccess). No such area: "\nArea %s doesn't exist\n" goes to
// the reply, *pfAllowed is false and the result null.
AreaRec* ExeFindArea(NodeRec* pNode, char* pszTag, bool* pfAllowed);

// True with /o; false when the node's level is below the area's; otherwise true when
// the area's group letter is in the node's group list in either case.
bool ExeCheckAccess(const AreaRec* pArea, const NodeRec* pNode);

// True when the node's group list holds the area's group in lower case (read-only).
bool ExeIsReadOnly(const AreaRec* pArea, const NodeRec* pNode);

// The changes themselves. ExeAddLink adds an active link (read-only flag, passthru
// switching, area creation command and rules as they apply); nothing when the node is
// linked already. ExeRemoveLink removes the link (wasActive: its state), its read-only
// flag, and makes the area passthru when the last of the system's own addresses left it.
// ExeMakePassive and ExeMakeActive switch the link; nothing when it is in that state.
// A link of a read-only node that becomes active gets the node's read-only flag when the
// flags do not hold it yet.
void ExeAddLink(NodeRec* pNode, AreaRec* pArea);
void ExeRemoveLink(NodeRec* pNode, AreaRec* pArea, bool fWasActive);
void ExeMakePassive(NodeRec* pNode, AreaRec* pArea, LinkRec* pLink);
void ExeMakeActive(NodeRec* pNode, AreaRec* pArea, LinkRec* pLink);

// What a node newly linked to an area is sent: the area creation command for its robot
// (flag F, unless /n or the node is one of the system's own addresses; once per area and
// node in a run) and, when both carry flag I, the area's rules. ExeAddLink ends with it;
// area creation uses it for the nodes that waited for the area.
void ExeSendNewLinkMessages(NodeRec* pNode, AreaRec* pArea);

// Forgets which area creation commands the run has sent (tests).
void ExeForgetCreateCommands();

// The node's read-only flag " -x<address>" in the area's Squish flags: added once (a
// flag that is already there is left alone), removed with the blanks that end the
// flags. Both mark the area fSqshChanged and fSqshFlagsChanged when they change it.
void ExeAddReadOnlyFlag(NodeRec* pNode, AreaRec* pArea);
void ExeRemoveReadOnlyFlag(NodeRec* pNode, AreaRec* pArea);

// True while a mask is being expanded: the operations then stay silent about areas
// that need no change.
bool ExeInMaskWalk();

// ---- Work done elsewhere ----------------------------------------------------------------------
// Link changes hand these on. Each points at a placeholder that does nothing until the
// work is joined; tests point them at recorders.
struct ExeLinkHooks {
  // A tag to link that names no area here: request forwarding to uplinks.
  void (*pfnForward)(NodeRec* pNode, char* pszTag);
  // A tag to unlink that names no area here: a forwarded request for it that is queued
  // loses the node, which is told so.
  void (*pfnDiscardQueued)(NodeRec* pNode, const char* pszTag);
  // The %RESCAN handler, with an argument as the request parser builds it.
  bool (*pfnRescan)(NodeRec* pNode, char* pszArg);
  // The area's rules to a node that linked it, without the text that there are none.
  void (*pfnSendRulesQuietly)(NodeRec* pNode, AreaRec* pArea);
};
extern ExeLinkHooks exeLinkHooks;
