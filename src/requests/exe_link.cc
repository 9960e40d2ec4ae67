// Link changes of one node: the area walk, the per-area and group operations, the edits
// of the Squish flags that go with them, and the change summary.
#include "requests/exe_link.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "config/cfg_ops.h"
#include "frame/alloc.h"
#include "frame/checked.h"
#include "frame/fatal.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "mail/msg_writer.h"
#include "queue/que_history.h"
#include "requests/exe_area_view.h"
#include "requests/exe_layout.h"
#include "requests/exe_limit.h"
#include "util/uti_addr.h"
#include "util/uti_wild.h"

TRV_MODULE("TRVEXE");

namespace {

constexpr int kMaxMask = 127;  // characters of a mask that are matched

// The walk running: the depth of masks being expanded (the operations stay silent about
// areas that need no change), and the request item it carries out, whose option and
// sign the operations take.
struct AreaWalk {
  uint16_t depth = 0;
  const ReqItem* pItem = nullptr;
};
AreaWalk g_walk;

const char* AddrText(const NodeRec* pNode) { return UtiFormatAddr(pNode->netAddr); }

void ReplyRestricted(const NodeRec* pNode, const char* pszTag) {
  UtiReplyPrintf("\nArea %s is restricted for node %s\n", pszTag, AddrText(pNode));
}

// Said only about a single tag: a mask passes over the areas the node does not have.
void ReplyNotLinked(const NodeRec* pNode, const char* pszTag) {
  if (!ExeInMaskWalk()) UtiReplyPrintf("\nArea %s is not linked to node %s\n", pszTag, AddrText(pNode));
}

// The rescan an item asks for: true with its count of most recent messages (0: all).
bool RescanAsked(uint16_t* pwCount) {
  if (!g_walk.pItem || !g_walk.pItem->fRescan) return false;
  *pwCount = g_walk.pItem->wRescanCount;
  return true;
}

void RescanForNode(NodeRec* pNode, char* pszTag) {
  uint16_t wCount = 0;
  if (RescanAsked(&wCount)) exeLinkHooks.pfnRescan(pNode, pszTag, wCount);
}

// An area that does not exist here is asked for upstream only for what a node asked for
// on purpose: never for the first word of a line without a sign that holds a comma (the
// "Hi," of a greeting), and with ForwardRequestPlusOnly only for items written with a
// "+". A tag that is not an item (the command line) is asked for.
bool ForwardWanted() {
  const ReqItem* pItem = g_walk.pItem;
  if (!pItem) return true;
  if (pItem->chSign == '\0' && pItem->fComma) return false;
  return pItem->chSign == '+' || !RunFlagSet(fForwardPlusOnly);
}

// ---- Items -------------------------------------------------------------------------------

// The options that are not carried out are answered before their item is carried out
// without them.
void ReplyRefusedOptions(const ReqItem& item, const std::string& tag) {
  for (const ReqRefusedOption& option : item.refused) {
    const char* pszFormat = option.fBadCount
                                ? "\nInvalid rescan count '%s' for area %s, not rescanned\n"
                                : "\nUnknown option '%s' for area %s, ignored\n";
    UtiReplyPrintf(pszFormat, option.text.c_str(), tag.c_str());
  }
}

void ReplyNoSamples(const ReqItem& item, const std::string& tag) {
  if (item.fSample) UtiReplyPrintf("\nArea %s: samples are not offered here\n", tag.c_str());
}

// ---- The Squish flags --------------------------------------------------------------------

void MarkFlagsChanged(AreaRec* pArea) { pArea->flags |= fSqshChanged | fSqshFlagsChanged; }

// Puts a new heap copy in place of the flags; false when memory runs out.
bool ReplaceFlags(AreaRec* pArea, const std::string& flags) {
  char* pszNew = UtiStrDup(flags.c_str());
  if (!pszNew) return false;
  UtiFree(pArea->pszSqshFlags);
  pArea->pszSqshFlags = pszNew;
  return true;
}

bool HasFlags(const AreaRec* pArea) { return pArea->pszSqshFlags && pArea->pszSqshFlags[0]; }

// The flags without their trailing blanks.
std::string TrimmedFlags(const AreaRec* pArea) {
  std::string flags = pArea->pszSqshFlags ? pArea->pszSqshFlags : "";
  while (!flags.empty() && UtiIsBlank(flags.back())) flags.pop_back();
  return flags;
}

// Appends the text after the flags without their trailing blanks (the text alone when
// there are none); false when memory runs out.
bool AppendFlag(AreaRec* pArea, const char* pszText) {
  return ReplaceFlags(pArea, (HasFlags(pArea) ? TrimmedFlags(pArea) : std::string()) + pszText);
}

void TrimFlagsInPlace(AreaRec* pArea) {
  char* psz = pArea->pszSqshFlags;
  size_t cch = X_STRLEN(psz);
  while (cch > 0 && UtiIsBlank(psz[cch - 1])) psz[--cch] = '\0';
}

// The first run of at least cchMin blanks that reaches the end of the flags or is longer
// than cchMin (with fLonger; otherwise any run of cchMin); null when there is none.
char* FindBlankRun(char* pszFlags, size_t cchMin, bool fEndOrLonger) {
  for (char* p = pszFlags; *p;) {
    if (!UtiIsBlank(*p)) {
      ++p;
      continue;
    }
    char* pRun = p;
    while (UtiIsBlank(*p)) ++p;
    size_t cchRun = size_t(p - pRun);
    bool fFits = fEndOrLonger ? cchRun >= cchMin && (!*p || cchRun > cchMin) : cchRun >= cchMin;
    if (fFits) return pRun;
  }
  return nullptr;
}

// The node's "-x" token in the flags, or null. Every token must begin with "-" and an
// "-x" must be followed by an address; the first that is neither is logged and ends the
// search.
char* FindReadOnlyToken(AreaRec* pArea, const NetAddr& addr) {
  char* p = pArea->pszSqshFlags;
  if (!p) return nullptr;
  while (UtiSkipBlanks(p)) {
    if (*p != '-') {
      UtiLogMsg("- Area %s has invalid Squish flag: %s\n", pArea->achTag, p);
      return nullptr;
    }
    if (p[1] == 'x' || p[1] == 'X') {
      NetAddr flagAddr = netPrimary;
      if (UtiIsBlank(p[2]) || !p[2] || !UtiParseAddr(p + 2, &flagAddr)) {
        UtiLogMsg("- Area %s has invalid Squish -x flag address: %s\n", pArea->achTag, p);
        return nullptr;
      }
      if (flagAddr == addr) return p;
    }
    p = const_cast<char*>(UtiFlagTokenEnd(p, false));
  }
  return nullptr;
}

// Linking one of the system's own addresses: the area is read here, so it is not
// passthru any more.
void MakeNonPassthru(AreaRec* pArea) {
  char* p = UtiFindPassthruToken(pArea->pszSqshFlags);
  if (!p) return;
  p[0] = ' ';
  p[1] = ' ';
  UtiLogMsg("- Area %s has been made non passthru\n", pArea->achTag);
  MarkFlagsChanged(pArea);
}

// The last of the system's own addresses left the area: it is passed through only.
void MakePassthru(AreaRec* pArea) {
  if (UtiIsPassthru(pArea->pszSqshFlags)) return;
  bool fDone = true;
  if (!HasFlags(pArea)) {
    fDone = ReplaceFlags(pArea, " -0");
  } else if (char* pRun = FindBlankRun(pArea->pszSqshFlags, 4, false)) {
    pRun[1] = '-';
    pRun[2] = '0';
  } else {
    fDone = AppendFlag(pArea, " -0");
  }
  if (!fDone) {
    UtiLogMsg("! Insufficient memory (squish flags)\n");
    UtiExit(255);
  }
  UtiLogMsg("- Area %s has been made passthru\n", pArea->achTag);
  MarkFlagsChanged(pArea);
}

bool HasOwnLink(const AreaRec* pArea) {
  for (const LinkRec* p = pArea->pLinks; p; p = p->pNext) {
    if (UtiIsOwnAddr(p->netAddr)) return true;
  }
  return false;
}

// ---- Messages to the node ----------------------------------------------------------------

// The area creation commands sent in this run, each as "<node address> <TAG>".
std::set<std::string> g_createsSent;

// True the first time in the run that the node's robot is to get the area's command: a
// node that links the area again and again in one run (%ALL, -%ALL, ...) needs it once.
bool FirstCreateCommand(const NodeRec* pNode, const AreaRec* pArea) {
  return g_createsSent.insert(std::string(AddrText(pNode)) + " " + ExeUpperCopy(pArea->achTag))
      .second;
}

// "%CREATE" to the node's own robot, so that the node carries the area it was linked to.
void SendCreateCommand(const NodeRec* pNode, const AreaRec* pArea) {
  if (!(pNode->flags & fNodeForceCreate) || RunFlagSet(fNoForceFlags)) return;
  if (UtiIsOwnAddr(pNode->netAddr)) return;
  if (!FirstCreateCommand(pNode, pArea)) return;
  char achText[300];
  if (pArea->pszDescr && pArea->pszDescr[0]) {
    std::snprintf(achText, sizeof achText, "%%CREATE %.100s \"%.128s\"\r", pArea->achTag,
                  pArea->pszDescr);
  } else {
    std::snprintf(achText, sizeof achText, "%%CREATE %.100s\r", pArea->achTag);
  }
  MsgSendPasswordSubject(UtiMatchOwnAddr(pNode->netAddr), "TarvikHost", pNode->netAddr,
                         "Tarvik", UtiNodeMsgAttr(pNode), pNode->achPassword, achText);
}

// ---- Group operations ----------------------------------------------------------------------

using GroupOperation = void (*)(NodeRec* pNode, AreaRec* pArea);

void LinkInGroup(NodeRec* pNode, AreaRec* pArea) {
  if (UtiFindLink(pArea, pNode->netAddr) || !ExeLimitAllowsLink(pNode, pArea->achTag)) return;
  ExeAddLink(pNode, pArea);
}

void UnlinkInGroup(NodeRec* pNode, AreaRec* pArea) {
  if (LinkRec* pLink = UtiFindLink(pArea, pNode->netAddr)) {
    ExeRemoveLink(pNode, pArea, pLink->flags & fActive);
  }
}

void PassiveInGroup(NodeRec* pNode, AreaRec* pArea) {
  if (LinkRec* pLink = UtiFindLink(pArea, pNode->netAddr)) ExeMakePassive(pNode, pArea, pLink);
}

void ActiveInGroup(NodeRec* pNode, AreaRec* pArea) {
  if (LinkRec* pLink = UtiFindLink(pArea, pNode->netAddr)) ExeMakeActive(pNode, pArea, pLink);
}

// Reports and blanks out the letters the node may not use; the rest of the string runs
// the operation on every area of each letter that the node may reach.
bool ForEachGroupArea(NodeRec* pNode, char* pszGroups, GroupOperation pfnOperation) {
  if (!pszGroups) return true;
  if (!RunFlagSet(fOverride)) {
    for (char* p = pszGroups; *p; ++p) {
      if (UtiHasGroup(pNode->pszGroup, *p)) continue;
      char chUpper = UtiToUpper(*p);
      if (chUpper < 'A' || chUpper > 'Z') {
        UtiReplyPrintf("\nInvalid group: %c\n", *p);
      } else {
        UtiReplyPrintf("\nGroup %c is restricted for node %s\n", *p, AddrText(pNode));
      }
      *p = ' ';
    }
  }
  // Each letter walks the area list once: a letter given again would find its areas as
  // the first walk left them, and a long argument of one letter would walk it again and
  // again for nothing.
  bool afWalked[256] = {};
  ExeLimitWalkBegin();
  for (const char* p = pszGroups; *p; ++p) {
    bool& fWalked = afWalked[static_cast<unsigned char>(*p)];
    if (fWalked) continue;
    fWalked = true;
    for (AreaRec* pArea = cfg.pAreas; pArea;) {
      AreaRec* pNext = pArea->pNext;
      if (pArea->chGroup == *p && ExeCheckAccess(pArea, pNode)) pfnOperation(pNode, pArea);
      pArea = pNext;
    }
  }
  ExeLimitWalkEnd(pNode);
  return true;
}

const char* SummaryWord(uint16_t kind) {
  switch (kind) {
    case kChangeLinked: return " Linked\n";
    case kChangeLinkedReadOnly: return " Linked (read-only)\n";
    case kChangeUnlinked: return " Unlinked\n";
    case kChangePassive: return " Passive\n";
    case kChangeActive: return " Active\n";
    default: return "\n";
  }
}

}  // namespace

void ExeForgetCreateCommands() { g_createsSent.clear(); }

// ---- Lookups ---------------------------------------------------------------------------------

bool ExeCheckAccess(const AreaRec* pArea, const NodeRec* pNode) {
  if (RunFlagSet(fOverride)) return true;
  if (pNode->level < pArea->level) return false;
  return UtiHasGroup(pNode->pszGroup, pArea->chGroup);
}

bool ExeIsReadOnly(const AreaRec* pArea, const NodeRec* pNode) {
  bool fLower = false;
  return UtiHasGroup(pNode->pszGroup, pArea->chGroup, &fLower) && fLower;
}

AreaRec* ExeFindArea(NodeRec* pNode, char* pszTag, bool* pfAllowed) {
  for (char* p = pszTag; *p; ++p) *p = UtiToUpper(*p);
  AreaRec* pArea = UtiFindArea(pszTag);
  if (!pArea) {
    UtiReplyPrintf("\nArea %s doesn't exist\n", pszTag);
    *pfAllowed = false;
    return nullptr;
  }
  *pfAllowed = ExeCheckAccess(pArea, pNode);
  return pArea;
}

bool ExeInMaskWalk() { return g_walk.depth != 0; }

// ---- The area walk -------------------------------------------------------------------------

bool ExeForEachArea(NodeRec* pNode, char* pszTag, ExeHandler pfnOperation) {
  if (!pszTag || !*pszTag) {
    UtiReplyPrintf("\nInvalid area specification\n");
    return false;
  }
  if (!UtiHasWildcards(pszTag)) return pfnOperation(pNode, pszTag);

  char achMask[kMaxMask + 1];
  std::snprintf(achMask, sizeof achMask, "%s", pszTag);
  ++g_walk.depth;
  ExeLimitWalkBegin();
  bool fDone = false;
  std::vector<AreaRec*> matches;
  ExeMatchingAreas(achMask, matches);
  std::string tag;
  for (AreaRec* pArea : matches) {
    // The operation upper-cases its tag in place; the area keeps its own.
    tag = pArea->achTag;
    fDone |= pfnOperation(pNode, tag.data());
  }
  ExeLimitWalkEnd(pNode);
  --g_walk.depth;
  return fDone;
}

bool ExeForEachItem(NodeRec* pNode, const ReqItem& item, ExeHandler pfnOperation) {
  std::string tag = ExeUpperCopy(item.tag);
  ReplyRefusedOptions(item, tag);
  AreaWalk outer = g_walk;
  g_walk.pItem = &item;
  bool fDone = ExeForEachArea(pNode, tag.data(), pfnOperation);
  g_walk = outer;
  if (item.chSign != '-') ReplyNoSamples(item, tag);
  return fDone;
}

bool ExeRescanItem(NodeRec* pNode, const ReqItem& item) {
  std::string tag = ExeUpperCopy(item.tag);
  if (tag.empty()) {
    UtiReplyPrintf("\nInvalid area specification\n");
    return false;
  }
  ReplyRefusedOptions(item, tag);
  bool fDone = item.fRescan && exeLinkHooks.pfnRescan(pNode, tag.data(), item.wRescanCount);
  ReplyNoSamples(item, tag);
  return fDone;
}

// ---- Per-area operations ----------------------------------------------------------------------

bool ExeLinkArea(NodeRec* pNode, char* pszTag) {
  bool fAllowed = false;
  AreaRec* pArea = ExeFindArea(pNode, pszTag, &fAllowed);
  if (!pArea) {
    if (ForwardWanted()) exeLinkHooks.pfnForward(pNode, pszTag);
    return false;
  }
  if (LinkRec* pLink = UtiFindLink(pArea, pNode->netAddr)) {
    UtiReplyPrintf("\nArea %s is already linked to node %s%s\n", pszTag, AddrText(pNode),
                   (pLink->flags & fActive) ? "" : " (passive)");
    return false;
  }
  if (!fAllowed) {
    ReplyRestricted(pNode, pszTag);
    return false;
  }
  if (!ExeLimitAllowsLink(pNode, pszTag)) return false;
  ExeAddLink(pNode, pArea);
  RescanForNode(pNode, pszTag);
  return true;
}

bool ExeUnlinkArea(NodeRec* pNode, char* pszTag) {
  bool fAllowed = false;
  AreaRec* pArea = ExeFindArea(pNode, pszTag, &fAllowed);
  if (!pArea) {
    exeLinkHooks.pfnDiscardQueued(pNode, pszTag);
    return false;
  }
  LinkRec* pLink = UtiFindLink(pArea, pNode->netAddr);
  if (!pLink) {
    ReplyNotLinked(pNode, pszTag);
    return false;
  }
  if (!fAllowed) {
    ReplyRestricted(pNode, pszTag);
    return false;
  }
  ExeRemoveLink(pNode, pArea, pLink->flags & fActive);
  return true;
}

namespace {

// The checks that making a link passive or active share. fToActive: the state wanted.
// Returns the link to switch, or null after the refusal is written.
LinkRec* LinkToSwitch(NodeRec* pNode, char* pszTag, AreaRec** ppArea, bool fToActive) {
  bool fAllowed = false;
  AreaRec* pArea = ExeFindArea(pNode, pszTag, &fAllowed);
  if (!pArea) return nullptr;
  LinkRec* pLink = UtiFindLink(pArea, pNode->netAddr);
  if (!pLink) {
    ReplyNotLinked(pNode, pszTag);
    return nullptr;
  }
  if (bool(pLink->flags & fActive) == fToActive) {
    if (!ExeInMaskWalk()) {
      UtiReplyPrintf("\nArea %s is already %s for node %s\n", pszTag,
                     fToActive ? "active" : "passive", AddrText(pNode));
    }
    return nullptr;
  }
  if (!fAllowed) {
    ReplyRestricted(pNode, pszTag);
    return nullptr;
  }
  *ppArea = pArea;
  return pLink;
}

}  // namespace

bool ExePassiveArea(NodeRec* pNode, char* pszTag) {
  AreaRec* pArea = nullptr;
  LinkRec* pLink = LinkToSwitch(pNode, pszTag, &pArea, false);
  if (!pLink) return false;
  ExeMakePassive(pNode, pArea, pLink);
  return true;
}

bool ExeActiveArea(NodeRec* pNode, char* pszTag) {
  AreaRec* pArea = nullptr;
  LinkRec* pLink = LinkToSwitch(pNode, pszTag, &pArea, true);
  if (!pLink) return false;
  ExeMakeActive(pNode, pArea, pLink);
  RescanForNode(pNode, pszTag);
  return true;
}

// ---- The changes -----------------------------------------------------------------------------

void ExeAddLink(NodeRec* pNode, AreaRec* pArea) {
  bool fReadOnly = ExeIsReadOnly(pArea, pNode);
  if (!UtiAddLink(pArea, pNode->netAddr, true, fReadOnly ? "(readonly)" : "")) return;
  ExeLimitNoteLink(pNode, +1);
  UtiChangeMark(pArea, fReadOnly ? kChangeLinkedReadOnly : kChangeLinked);
  UtiHistoryNote(kHistLink, pArea->achTag, pNode->netAddr);
  if (fReadOnly) ExeAddReadOnlyFlag(pNode, pArea);
  if (UtiIsOwnAddr(pNode->netAddr)) {
    MakeNonPassthru(pArea);
    return;
  }
  ExeSendNewLinkMessages(pNode, pArea);
}

void ExeSendNewLinkMessages(NodeRec* pNode, AreaRec* pArea) {
  SendCreateCommand(pNode, pArea);
  if ((pNode->flags & fNodeRules) && (pArea->flags & fAreaI)) {
    exeLinkHooks.pfnSendRulesQuietly(pNode, pArea);
  }
}

void ExeRemoveLink(NodeRec* pNode, AreaRec* pArea, bool fWasActive) {
  if (!UtiRemoveLink(pArea, pNode->netAddr)) return;
  ExeLimitNoteLink(pNode, -1);
  if (fWasActive) ExeRemoveReadOnlyFlag(pNode, pArea);
  UtiChangeMark(pArea, kChangeUnlinked);
  UtiHistoryNote(kHistUnlink, pArea->achTag, pNode->netAddr);
  UtiLogMsg("- Kill %s in %s list for %s\n", AddrText(pNode), fWasActive ? "active" : "passive",
            pArea->achTag);
  if (fWasActive && UtiIsOwnAddr(pNode->netAddr) && !HasOwnLink(pArea)) MakePassthru(pArea);
}

void ExeMakePassive(NodeRec* pNode, AreaRec* pArea, LinkRec* pLink) {
  if (!UtiSwitchLink(pArea, pLink, false)) return;
  UtiChangeMark(pArea, kChangePassive);
  UtiHistoryNote(kHistPassive, pArea->achTag, pNode->netAddr);
  UtiLogMsg("- Pasv %s for %s\n", AddrText(pNode), pArea->achTag);
}

void ExeMakeActive(NodeRec* pNode, AreaRec* pArea, LinkRec* pLink) {
  if (!UtiSwitchLink(pArea, pLink, true)) return;
  UtiChangeMark(pArea, kChangeActive);
  UtiHistoryNote(kHistActive, pArea->achTag, pNode->netAddr);
  UtiLogMsg("- Actv %s for %s\n", AddrText(pNode), pArea->achTag);
  // Linking wrote the flag already; a passive link that the SysOp wrote into the own
  // file has none, and without it the node could write to an area it may only read.
  if (ExeIsReadOnly(pArea, pNode)) ExeAddReadOnlyFlag(pNode, pArea);
}

void ExeAddReadOnlyFlag(NodeRec* pNode, AreaRec* pArea) {
  if (FindReadOnlyToken(pArea, pNode->netAddr)) return;
  char achFlag[40];
  std::snprintf(achFlag, sizeof achFlag, " -x%s", AddrText(pNode));
  size_t cchFlag = X_STRLEN(achFlag);
  bool fDone = true;
  if (!HasFlags(pArea)) {
    fDone = ReplaceFlags(pArea, achFlag);
  } else if (char* pRun = FindBlankRun(pArea->pszSqshFlags, cchFlag, true)) {
    X_MEMCPY(pRun, achFlag, cchFlag);
  } else {
    fDone = AppendFlag(pArea, achFlag);
  }
  if (!fDone) {
    UtiLogMsg("! Can't make %s readonly for %s (no memory)\n", AddrText(pNode), pArea->achTag);
  }
  MarkFlagsChanged(pArea);
}

void ExeRemoveReadOnlyFlag(NodeRec* pNode, AreaRec* pArea) {
  char* p = FindReadOnlyToken(pArea, pNode->netAddr);
  if (!p) return;
  const char* pEnd = UtiFlagTokenEnd(p, false);
  X_MEMMOVE(p, pEnd, X_STRLEN(pEnd) + 1);
  TrimFlagsInPlace(pArea);
  MarkFlagsChanged(pArea);
}

// ---- Group operations and the summary ---------------------------------------------------------

bool ExeLinkGroups(NodeRec* pNode, char* pszGroups) {
  return ForEachGroupArea(pNode, pszGroups, LinkInGroup);
}
bool ExeUnlinkGroups(NodeRec* pNode, char* pszGroups) {
  return ForEachGroupArea(pNode, pszGroups, UnlinkInGroup);
}
bool ExePassiveGroups(NodeRec* pNode, char* pszGroups) {
  return ForEachGroupArea(pNode, pszGroups, PassiveInGroup);
}
bool ExeActiveGroups(NodeRec* pNode, char* pszGroups) {
  return ForEachGroupArea(pNode, pszGroups, ActiveInGroup);
}

bool ExeLinkSummary(NodeRec* pNode) {
  if (!pChanges) return false;
  ExeListHeader(AddrText(pNode), "Summary of echo link changes for node");
  for (const ChangeRec* p = pChanges; p; p = p->pNext) {
    ExeTagColumn(p->pArea->achTag);
    ExeLineAppend("%s", SummaryWord(p->kind));
    UtiReplyPrintf("%s", achReplyLine);
  }
  UtiChangeClear();
  UtiReplyPrintf("\n");
  return true;
}
