// Operations on the records of cfg_records.h: creating an area at its place in the area
// list, finding areas, links, nodes and uplinks, changing links, the change list of a
// request, and the values that request execution and maintenance derive from them.
//
// Lookups by tag and by address use indexes kept beside the lists; they give exactly
// the answer a walk of the list would give (the first record in list order). So every
// change to cfg.pAreas, cfg.pNodes and cfg.pUplinks must go through the functions here
// (UtiCreateArea, UtiUnlinkArea, UtiAppendNode, UtiAppendUplink). After the lists have
// been changed some other way, CfgRebuildIndexes puts the indexes in step again.
#pragma once

#include <cstdint>

#include "config/cfg_records.h"

// ---- Areas ---------------------------------------------------------------------------------

// Creates an area: the tag copied, pszDescr the current cfg.pszDefAreaDescr, flags and
// level from the area defaults, the group given, inserted into cfg.pAreas at the place
// the sort settings (fSortAreaTag, fSortAreaGroup) give. Out of memory: logs
// "! Insufficient memory (arealist)" and exits 255.
AreaRec* UtiCreateArea(const char* pszTag, char chGroup);

// The first area in cfg.pAreas whose tag equals the tag without regard to case; null
// when none.
AreaRec* UtiFindArea(const char* pszTag);

// The same over any area list (walks it).
AreaRec* UtiFindAreaIn(AreaRec* pList, const char* pszTag);

// Takes the area out of cfg.pAreas (its list pointers cleared; the record, its links
// and texts kept); false when it is not in the list.
bool UtiUnlinkArea(AreaRec* pArea);

// A number that changes whenever an area enters or leaves cfg.pAreas (through the
// functions here, or a rebuild of the indexes), so that a view of the list kept
// elsewhere knows when to take it anew.
uint32_t CfgAreaListVersion();

// The area whose message base path, made full, equals the path made full, ignoring
// case. Logs "! Can't make full path: %s" and returns null when the path cannot be made
// full; an area whose path cannot be made full is logged and skipped.
AreaRec* UtiFindAreaByPath(const char* pszPath);

// The address named by the area's "-p" Squish flag, else netPrimary. A "-p" whose
// address does not parse logs "! Can't evaluate node address in -p<node> flag, area: %s".
NetAddr UtiAreaAddress(const AreaRec* pArea);

// The NewArea settings for a new area of this tag created for this node (or null): the
// address record of the node, else the first mask record matching the tag, else the
// default record.
NewAreaInfo* CfgNewAreaInfo(const char* pszTag, const NodeRec* pNode);

// True when the area is passthru and exactly one of its links counts: not in
// cfg.anetIdleIgnore, and active when fIdleIgnorePassive is set.
bool UtiIdleCandidate(const AreaRec* pArea);

// The uplink of the first link that counts in that sense and is an uplink; null when none.
UplinkRec* UtiAreaUplink(const AreaRec* pArea);

// ---- Links ---------------------------------------------------------------------------------

// Adds a link in ascending address order; false (nothing changed) when the address is
// linked already. Marks the area fSqshChanged (active) or fOwnChanged (passive); with a
// reason logs "- Link %s to %s list for %s %s". Out of memory: logs
// "! Insufficient memory (arealink)" and exits 255.
bool UtiAddLink(AreaRec* pArea, const NetAddr& addr, bool fActiveLink,
                const char* pszReason = nullptr);

// Removes the link of the address, marking the area as its state says; false when the
// address is not linked. The record is kept for the next link added.
bool UtiRemoveLink(AreaRec* pArea, const NetAddr& addr);

// The link of the address in the area, or null.
LinkRec* UtiFindLink(const AreaRec* pArea, const NetAddr& addr);

// A number that changes whenever a link is added to an area or removed from one (a
// switch between active and passive leaves it), so that a count of links kept
// elsewhere knows when to take it anew.
uint32_t CfgLinkVersion();

// Puts the link into the wanted state; false when it is in that state already. A change
// marks the area fSqshChanged and fOwnChanged.
bool UtiSwitchLink(AreaRec* pArea, LinkRec* pLink, bool fActiveLink);

// The change list of a request: one entry per area, the kind overwritten when the area
// is recorded again.
struct ChangeRec {
  ChangeRec* pPrev;
  ChangeRec* pNext;
  AreaRec* pArea;
  uint16_t kind;
};
extern ChangeRec* pChanges;

// Records the area with the kind, or updates its entry. Out of memory: logs
// "! Insufficient memory (done list)" and exits 255.
void UtiChangeMark(AreaRec* pArea, uint16_t kind);

// Frees every entry of the change list.
void UtiChangeClear();

// ---- Nodes and uplinks -----------------------------------------------------------------------

// Appends a node to cfg.pNodes (and its index).
void UtiAppendNode(NodeRec* pNode);

// Appends an uplink to cfg.pUplinks (and its index).
void UtiAppendUplink(UplinkRec* pUplink);

// The first node with the address; null when none.
NodeRec* UtiFindNode(const NetAddr& addr);

// The first uplink whose node has the address; null when none.
UplinkRec* UtiFindUplink(const NetAddr& addr);

// The first uplink that belongs to the node record; null when none.
UplinkRec* UtiFindUplinkOfNode(const NodeRec* pNode);

// The node's SysOp name, or "SysOp" for a null node or one without a name.
const char* UtiNodeSysop(const NodeRec* pNode);

// Message attribute bits of netmail to the node (dwDefNodeFlags for a null node):
// Pvt and Local, plus Kill for K, Hold for H and Crash for C.
enum : uint16_t {
  kAttrPvt = 0x0001,
  kAttrCrash = 0x0002,
  kAttrKill = 0x0080,
  kAttrLocal = 0x0100,
  kAttrHold = 0x0200,
};
uint16_t UtiNodeMsgAttr(const NodeRec* pNode);

// Fills in the zone of a two-dimensional address (net and node known, point set to 0)
// from the nodes with flag A: none leaves zone 0, one gives its zone. A second one logs
// "! Can't evaluate zone: %u/%u is both in zone %u and %u" and returns false.
bool UtiEvalZone(NetAddr* pAddr);

// ---- Indexes ---------------------------------------------------------------------------------

// Rebuilds the tag and address indexes from the lists as they stand.
void CfgRebuildIndexes();

// Forgets the indexes (tests that start from fresh settings).
void CfgClearIndexes();
