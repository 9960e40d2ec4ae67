// Areas: creation at the sorted place, lookup by tag through an index, and the values
// derived from an area.
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>

#include "config/cfg_ops.h"
#include "frame/checked.h"
#include "frame/fatal.h"
#include "frame/log.h"
#include "frame/paths.h"
#include "frame/run_state.h"
#include "util/uti_list.h"
#include "util/uti_wild.h"

TRV_MODULE("TRVCFG");

namespace {

// The placement orders of new areas. A list that is known to be sorted in the order in
// force lets a new area be placed by looking at the tail (or the head) alone, which
// gives the same place as the walk from the head; a list that is not is walked.
enum SortOrder { kOrderTag, kOrderGroup, kOrderBoth, kOrderCount };

// Tags as index keys, compared and hashed without regard to case. The tag hash of the
// records is not used here: it keeps few bits apart for long tags, so a large hub's
// tags would pile up under a handful of values. Equal keys still mean equal dwTagHash,
// so the index finds what the walk finds.
struct FoldHash {
  size_t operator()(std::string_view tag) const {
    uint64_t h = 1469598103934665603ull;
    for (char ch : tag) h = (h ^ static_cast<unsigned char>(UtiToLower(ch))) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};
struct FoldEqual {
  bool operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (UtiToLower(a[i]) != UtiToLower(b[i])) return false;
    }
    return true;
  }
};

// The tag index beside cfg.pAreas (keys point into the records' own tags), with the
// tail and whether the list is sorted in each order.
struct AreaIndex {
  std::unordered_multimap<std::string_view, AreaRec*, FoldHash, FoldEqual> byTag;
  AreaRec* pHead = nullptr;  // cfg.pAreas when the index was last in step
  AreaRec* pTail = nullptr;
  bool afSorted[kOrderCount] = {true, true, true};
};
AreaIndex g_areas;

int CompareTags(const AreaRec* pArea, const char* pszTag) { return X_STRICMP(pArea->achTag, pszTag); }

// a may stand in front of b in the order without breaking it.
bool InOrder(SortOrder order, const AreaRec* a, const AreaRec* b) {
  switch (order) {
    case kOrderTag:
      return CompareTags(a, b->achTag) <= 0;
    case kOrderGroup:
      return a->chGroup <= b->chGroup;
    default:
      return a->chGroup < b->chGroup || (a->chGroup == b->chGroup && CompareTags(a, b->achTag) <= 0);
  }
}

// The walk of the placement rules: true while the new area goes behind pArea.
bool GoesBehind(SortOrder order, const AreaRec* pArea, const AreaRec* pNew) {
  switch (order) {
    case kOrderTag:
      return CompareTags(pArea, pNew->achTag) < 0;
    case kOrderGroup:
      return pNew->chGroup >= pArea->chGroup;
    default:
      return pArea->chGroup < pNew->chGroup ||
             (pArea->chGroup == pNew->chGroup && CompareTags(pArea, pNew->achTag) < 0);
  }
}

void RebuildAreaIndex() {
  g_areas = AreaIndex{};
  g_areas.pHead = cfg.pAreas;
  for (AreaRec* p = cfg.pAreas; p; p = p->pNext) {
    g_areas.byTag.emplace(p->achTag, p);
    if (p->pPrev) {
      for (int order = 0; order < kOrderCount; ++order) {
        if (!InOrder(SortOrder(order), p->pPrev, p)) g_areas.afSorted[order] = false;
      }
    }
    g_areas.pTail = p;
  }
}

// Rebuilds the index when the list was changed behind its back (a new head).
void SyncAreaIndex() {
  if (g_areas.pHead != cfg.pAreas) RebuildAreaIndex();
}

// The area in front of which the new one goes (null: at the end).
AreaRec* PlaceOf(const AreaRec* pNew) {
  bool fTag = RunFlagSet(fSortAreaTag), fGroup = RunFlagSet(fSortAreaGroup);
  if (!fTag && !fGroup) return nullptr;
  SortOrder order = fTag && fGroup ? kOrderBoth : fTag ? kOrderTag : kOrderGroup;
  AreaRec* pHead = cfg.pAreas;
  if (!pHead) return nullptr;
  if (g_areas.afSorted[order]) {
    if (GoesBehind(order, g_areas.pTail, pNew)) return nullptr;
    if (!GoesBehind(order, pHead, pNew)) return pHead;
  }
  AreaRec* p = pHead;
  if (order == kOrderBoth) {
    // Two steps, as the rule says: past the lower groups, then past the lower tags of
    // the same group (in a list out of order the two differ from one combined test).
    while (p && p->chGroup < pNew->chGroup) p = p->pNext;
    while (p && p->chGroup == pNew->chGroup && CompareTags(p, pNew->achTag) < 0) p = p->pNext;
    return p;
  }
  while (p && GoesBehind(order, p, pNew)) p = p->pNext;
  return p;
}

// Links the area into cfg.pAreas in front of pBefore (at the end for null).
void LinkAreaBefore(AreaRec* pArea, AreaRec* pBefore) {
  AreaRec* pAfter = pBefore ? pBefore->pPrev : g_areas.pTail;
  pArea->pPrev = pAfter;
  pArea->pNext = pBefore;
  if (pAfter) {
    pAfter->pNext = pArea;
  } else {
    cfg.pAreas = pArea;
  }
  if (pBefore) {
    pBefore->pPrev = pArea;
  } else {
    g_areas.pTail = pArea;
  }
  g_areas.pHead = cfg.pAreas;
  for (int order = 0; order < kOrderCount; ++order) {
    bool& fSorted = g_areas.afSorted[order];
    if (pAfter && !InOrder(SortOrder(order), pAfter, pArea)) fSorted = false;
    if (pBefore && !InOrder(SortOrder(order), pArea, pBefore)) fSorted = false;
  }
  g_areas.byTag.emplace(pArea->achTag, pArea);
}

}  // namespace

AreaRec* UtiCreateArea(const char* pszTag, char chGroup) {
  SyncAreaIndex();
  AreaRec* pArea = CfgAllocArea(pszTag);
  if (!pArea) {
    UtiLogMsg("! Insufficient memory (arealist)\n");
    UtiExit(255);
  }
  pArea->pszDescr = cfg.pszDefAreaDescr;
  pArea->flags = cfg.wDefAreaFlags;
  pArea->level = cfg.wDefAreaLevel;
  pArea->chGroup = chGroup;
  LinkAreaBefore(pArea, PlaceOf(pArea));
  return pArea;
}

AreaRec* UtiFindAreaIn(AreaRec* pList, const char* pszTag) {
  uint32_t dwHash = UtiStrHash(pszTag);
  for (AreaRec* p = pList; p; p = p->pNext) {
    if (p->dwTagHash == dwHash && UtiStrEqualNoCase(p->achTag, pszTag)) return p;
  }
  return nullptr;
}

AreaRec* UtiFindArea(const char* pszTag) {
  if (!pszTag) return nullptr;
  SyncAreaIndex();
  auto range = g_areas.byTag.equal_range(pszTag);
  if (range.first == range.second) return nullptr;
  // The same tag twice in the list: the walk decides which comes first.
  if (std::next(range.first) != range.second) return UtiFindAreaIn(cfg.pAreas, pszTag);
  return range.first->second;
}

bool UtiUnlinkArea(AreaRec* pArea) {
  SyncAreaIndex();
  auto range = g_areas.byTag.equal_range(pArea->achTag);
  auto it = range.first;
  while (it != range.second && it->second != pArea) ++it;
  if (it == range.second) return false;
  g_areas.byTag.erase(it);
  if (pArea->pPrev) {
    pArea->pPrev->pNext = pArea->pNext;
  } else {
    cfg.pAreas = pArea->pNext;
  }
  if (pArea->pNext) {
    pArea->pNext->pPrev = pArea->pPrev;
  } else {
    g_areas.pTail = pArea->pPrev;
  }
  pArea->pPrev = pArea->pNext = nullptr;
  g_areas.pHead = cfg.pAreas;
  return true;
}

AreaRec* UtiFindAreaByPath(const char* pszPath) {
  std::string wanted;
  if (!pszPath || !UtiFullPath(wanted, pszPath)) {
    UtiLogMsg("! Can't make full path: %s\n", pszPath ? pszPath : "");
    return nullptr;
  }
  for (AreaRec* p = cfg.pAreas; p; p = p->pNext) {
    if (!p->pszPath) continue;
    std::string full;
    if (!UtiFullPath(full, p->pszPath)) {
      UtiLogMsg("! Can't make full path: %s (area %s)\n", p->pszPath, p->achTag);
      continue;
    }
    if (UtiStrEqualNoCase(full.c_str(), wanted.c_str())) return p;
  }
  return nullptr;
}

NetAddr UtiAreaAddress(const AreaRec* pArea) {
  const char* p = pArea->pszSqshFlags;
  if (!p) return netPrimary;
  for (;;) {
    if (UtiSkipBlanks(p) != '-') break;
    if (p[1] == 'p' || p[1] == 'P') {
      NetAddr addr = netPrimary;
      if (UtiParseAddr(p + 2, &addr)) return addr;
      UtiLogMsg("! Can't evaluate node address in -p<node> flag, area: %s\n", pArea->achTag);
      break;
    }
    p = UtiFlagTokenEnd(p + 1, true);
  }
  return netPrimary;
}

NewAreaInfo* CfgNewAreaInfo(const char* pszTag, const NodeRec* pNode) {
  NewAreaInfo* pDefault = &cfg.newAreaDefault;
  if (pNode) {
    for (NewAreaInfo* p = cfg.pNewAreas; p; p = p->pNext) {
      if (p != pDefault && !p->pszMask && p->netUplink == pNode->netAddr) return p;
    }
  }
  for (NewAreaInfo* p = cfg.pNewAreas; p; p = p->pNext) {
    if (p->pszMask && UtiWildMatch(pszTag, p->pszMask)) return p;
  }
  return pDefault;
}

namespace {
// A link that counts for the idle passthru handling.
bool IdleLinkCounts(const LinkRec* pLink) {
  if (UtiIsAddrInList(cfg.anetIdleIgnore, kMaxList16, pLink->netAddr)) return false;
  return !RunFlagSet(fIdleIgnorePassive) || (pLink->flags & fActive);
}
}  // namespace

bool UtiIdleCandidate(const AreaRec* pArea) {
  if (!UtiIsPassthru(pArea->pszSqshFlags)) return false;
  int count = 0;
  for (const LinkRec* p = pArea->pLinks; p; p = p->pNext) {
    if (IdleLinkCounts(p)) ++count;
  }
  return count == 1;
}

UplinkRec* UtiAreaUplink(const AreaRec* pArea) {
  for (const LinkRec* p = pArea->pLinks; p; p = p->pNext) {
    if (!IdleLinkCounts(p)) continue;
    if (UplinkRec* pUplink = UtiFindUplink(p->netAddr)) return pUplink;
  }
  return nullptr;
}

void CfgRebuildAreaIndex() { RebuildAreaIndex(); }
void CfgClearAreaIndex() { g_areas = AreaIndex{}; }
