// Areas: creation at the sorted place, lookup by tag through an index, and the values
// derived from an area.
#include <iterator>
#include <map>
#include <string>

#include "config/cfg_index_int.h"
#include "config/cfg_ops.h"
#include "config/cfg_tag_index.h"
#include "frame/checked.h"
#include "frame/fatal.h"
#include "frame/log.h"
#include "frame/paths.h"
#include "frame/run_state.h"
#include "util/uti_list.h"
#include "util/uti_wild.h"

TRV_MODULE("TRVCFG");

namespace {

// The placement orders of new areas.
enum SortOrder { kOrderTag, kOrderGroup, kOrderBoth, kOrderCount };

int CompareTags(const AreaRec* pArea, const char* pszTag) { return X_STRICMP(pArea->achTag, pszTag); }

// The keys of the three orders, compared as the placement rules compare them.
struct TagKey {
  const char* pszTag;
};
struct GroupKey {
  char chGroup;
};
struct BothKey {
  char chGroup;
  const char* pszTag;
};
bool operator<(TagKey a, TagKey b) { return X_STRICMP(a.pszTag, b.pszTag) < 0; }
bool operator<(GroupKey a, GroupKey b) { return a.chGroup < b.chGroup; }
bool operator<(BothKey a, BothKey b) {
  return a.chGroup != b.chGroup ? a.chGroup < b.chGroup : X_STRICMP(a.pszTag, b.pszTag) < 0;
}
TagKey KeyOf(const AreaRec* p, TagKey*) { return {p->achTag}; }
GroupKey KeyOf(const AreaRec* p, GroupKey*) { return {p->chGroup}; }
BothKey KeyOf(const AreaRec* p, BothKey*) { return {p->chGroup, p->achTag}; }

// The leaders of the area list in one order: the areas whose key is greater than the
// key of every area in front of them, by key. The placement walk for a key x stops at
// the first area whose key is not below x (or, for the group order, above x); that area
// is greater than all in front of it, so it is the first leader of that key, found by a
// search instead of a walk, whether or not the list is sorted. An insertion that can
// not be followed exactly marks the leaders stale; they are found again from the list
// the next time they are needed, which happens only when the order in force changes or
// an area was taken out.
//
// The last leader holds the greatest key, so it alone decides whether a new area goes
// to the end, as every area of a file written in the order in force does. The map of
// all leaders is only built when an area goes elsewhere, and kept from then on.
template <class Key>
struct Leaders {
  std::map<Key, AreaRec*> byKey;  // every leader, when fFull
  AreaRec* pLast = nullptr;       // the last leader; null for an empty list
  bool fFull = false;
  bool fStale = true;

  static Key KeyOfArea(const AreaRec* p) { return KeyOf(p, static_cast<Key*>(nullptr)); }

  // Finds the last leader again when the leaders are stale.
  void Fresh(AreaRec* pList) {
    if (!fStale) return;
    byKey.clear();
    fFull = false;
    pLast = nullptr;
    for (AreaRec* p = pList; p; p = p->pNext) {
      if (!pLast || KeyOfArea(pLast) < KeyOfArea(p)) pLast = p;
    }
    fStale = false;
  }
  // Builds the map of all leaders from the list as it stands.
  void MakeFull(AreaRec* pList) {
    if (fFull) return;
    byKey.clear();
    for (AreaRec* p = pList; p; p = p->pNext) {
      Key key = KeyOfArea(p);
      if (byKey.empty() || std::prev(byKey.end())->first < key) byKey.emplace_hint(byKey.end(), key, p);
    }
    pLast = byKey.empty() ? nullptr : std::prev(byKey.end())->second;
    fFull = true;
  }
  bool HasKey(Key key, AreaRec* pList) {
    MakeFull(pList);
    return byKey.count(key) != 0;
  }
  // The area leads and takes the place of the leader of an equal key.
  void LeadsFirst(AreaRec* p) {
    Key key = KeyOfArea(p);
    if (fFull) {
      byKey.erase(key);
      byKey.emplace(key, p);
    }
    if (!pLast || !(key < KeyOfArea(pLast))) pLast = p;
  }
  // The area was placed by the walk that stops at the first area not below its key:
  // everything in front is below it, and the area it stands before (if any) was the
  // first leader not below it.
  void PlacedByWalk(AreaRec* p, bool fAppended) {
    fStale = false;
    if (!fAppended) {
      LeadsFirst(p);
      return;
    }
    pLast = p;  // the walk found it above all
    if (fFull) byKey.emplace_hint(byKey.end(), KeyOfArea(p), p);
  }
  // The first leader whose key is not below (fAbove: is above) the key; null when there
  // is none, so the new area goes to the end. The last leader is tried first.
  AreaRec* First(Key key, bool fAbove, AreaRec* pList) {
    if (!pLast) return nullptr;
    Key last = KeyOfArea(pLast);
    if (fAbove ? !(key < last) : last < key) return nullptr;
    MakeFull(pList);
    auto it = fAbove ? byKey.upper_bound(key) : byKey.lower_bound(key);
    return it == byKey.end() ? nullptr : it->second;
  }
};

// The tag index beside cfg.pAreas (keys point into the records' own tags), the tail,
// the leaders of each order, and whether the list is sorted by group and tag together.
struct AreaIndex {
  CfgTagIndex<AreaRec> byTag;
  AreaRec* pHead = nullptr;  // cfg.pAreas when the index was last in step
  AreaRec* pTail = nullptr;
  Leaders<TagKey> tagLeaders;
  Leaders<GroupKey> groupLeaders;
  Leaders<BothKey> bothLeaders;
  bool fSortedBoth = true;
  bool fTagTwice = false;         // some tag was entered twice since the index was built
  AreaRec* pLastFound = nullptr;  // the area the last lookup found, while in the list
};
// Never destroyed: it lives as long as the records it points to, and a large hub's
// index would only cost time to take apart at exit.
AreaIndex& g_areas = *new AreaIndex;
// Changes whenever an area enters or leaves the list (CfgAreaListVersion).
uint32_t g_dwAreaListVersion = 0;

void MarkLeadersStale() {
  g_areas.tagLeaders.fStale = g_areas.groupLeaders.fStale = g_areas.bothLeaders.fStale = true;
}

// a may stand in front of b in the list sorted by group and tag.
bool InBothOrder(const AreaRec* a, const AreaRec* b) {
  return !(Leaders<BothKey>::KeyOfArea(b) < Leaders<BothKey>::KeyOfArea(a));
}

// Enters the area in the tag table, noting when its tag is there already (unless the
// caller has just looked for it and found none).
void AddToTagIndex(AreaRec* pArea, uint32_t dwHash, bool fTagIsNew = false) {
  if (!fTagIsNew && !g_areas.fTagTwice && g_areas.byTag.Find(pArea->achTag, dwHash)) g_areas.fTagTwice = true;
  g_areas.byTag.Add(pArea, dwHash);
}

void RebuildAreaIndex() {
  ++g_dwAreaListVersion;
  g_areas = AreaIndex{};
  g_areas.pHead = cfg.pAreas;
  for (AreaRec* p = cfg.pAreas; p; p = p->pNext) {
    AddToTagIndex(p, CfgTagHash(p->achTag));
    if (p->pPrev && !InBothOrder(p->pPrev, p)) g_areas.fSortedBoth = false;
    g_areas.pTail = p;
  }
  MarkLeadersStale();
}

// Rebuilds the index when the list was changed behind its back (a new head).
void SyncAreaIndex() {
  if (g_areas.pHead != cfg.pAreas) RebuildAreaIndex();
}

// Where a new area goes, and how the leaders follow the insertion.
struct Placement {
  AreaRec* pBefore = nullptr;  // null: at the end
  SortOrder order = kOrderCount;
};

Placement PlaceOf(const AreaRec* pNew) {
  bool fTag = RunFlagSet(fSortAreaTag), fGroup = RunFlagSet(fSortAreaGroup);
  Placement place;
  if (!fTag && !fGroup) return place;
  place.order = fTag && fGroup ? kOrderBoth : fTag ? kOrderTag : kOrderGroup;
  AreaRec* pList = cfg.pAreas;
  switch (place.order) {
    case kOrderTag:
      g_areas.tagLeaders.Fresh(pList);
      place.pBefore = g_areas.tagLeaders.First(TagKey{pNew->achTag}, false, pList);
      return place;
    case kOrderGroup:
      g_areas.groupLeaders.Fresh(pList);
      place.pBefore = g_areas.groupLeaders.First(GroupKey{pNew->chGroup}, true, pList);
      return place;
    default:
      break;
  }
  if (g_areas.fSortedBoth) {
    // In a sorted list the two steps of the rule stop where one combined test does.
    g_areas.bothLeaders.Fresh(pList);
    place.pBefore = g_areas.bothLeaders.First(BothKey{pNew->chGroup, pNew->achTag}, false, pList);
    return place;
  }
  // The walk in its two steps: past the lower groups (the first area of a group not
  // below it is a group leader), then past the lower tags of the same group.
  g_areas.groupLeaders.Fresh(pList);
  AreaRec* p = g_areas.groupLeaders.First(GroupKey{pNew->chGroup}, false, pList);
  while (p && p->chGroup == pNew->chGroup && CompareTags(p, pNew->achTag) < 0) p = p->pNext;
  place.pBefore = p;
  return place;
}

// Brings the leaders of the order in force up to date after pArea was placed there;
// the leaders of the other orders are left stale until their order is in force.
void FollowPlacement(AreaRec* pArea, const Placement& place, bool fWasSortedBoth) {
  MarkLeadersStale();
  bool fAppended = !place.pBefore;
  // Placed by the group-and-tag walk into a sorted list, it keeps the list sorted.
  bool fStaysSorted = place.order == kOrderBoth && fWasSortedBoth;
  if (g_areas.fSortedBoth && !fStaysSorted &&
      ((pArea->pPrev && !InBothOrder(pArea->pPrev, pArea)) || (pArea->pNext && !InBothOrder(pArea, pArea->pNext)))) {
    g_areas.fSortedBoth = false;
  }
  switch (place.order) {
    case kOrderTag:
      g_areas.tagLeaders.PlacedByWalk(pArea, fAppended);
      break;
    case kOrderGroup:
      // Everything in front is not above it; it leads unless its group was there.
      g_areas.groupLeaders.fStale = false;
      if (!g_areas.groupLeaders.HasKey(GroupKey{pArea->chGroup}, cfg.pAreas)) g_areas.groupLeaders.LeadsFirst(pArea);
      break;
    case kOrderBoth:
      if (fWasSortedBoth) {
        g_areas.bothLeaders.PlacedByWalk(pArea, fAppended);
        break;
      }
      // In front: lower groups, then areas of its own group; it leads its group unless
      // the area just in front has that group.
      g_areas.groupLeaders.fStale = false;
      if (!pArea->pPrev || pArea->pPrev->chGroup != pArea->chGroup) g_areas.groupLeaders.LeadsFirst(pArea);
      break;
    default:
      break;
  }
}

// Links the area into cfg.pAreas in front of pBefore (at the end for null) and enters
// it in the index under the tag hash.
void LinkAreaBefore(AreaRec* pArea, AreaRec* pBefore, uint32_t dwHash, bool fTagIsNew) {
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
  AddToTagIndex(pArea, dwHash, fTagIsNew);
  ++g_dwAreaListVersion;
}

}  // namespace

namespace {

// Gives the new record its defaults and places it in the list and the index.
AreaRec* PlaceNewArea(AreaRec* pArea, char chGroup, uint32_t dwHash, bool fTagIsNew) {
  if (!pArea) {
    UtiLogMsg("! Insufficient memory (arealist)\n");
    UtiExit(255);
  }
  pArea->pszDescr = cfg.pszDefAreaDescr;
  pArea->flags = cfg.wDefAreaFlags;
  pArea->level = cfg.wDefAreaLevel;
  pArea->chGroup = chGroup;
  bool fWasSortedBoth = g_areas.fSortedBoth;
  Placement place = PlaceOf(pArea);
  LinkAreaBefore(pArea, place.pBefore, dwHash, fTagIsNew);
  FollowPlacement(pArea, place, fWasSortedBoth);
  return pArea;
}

}  // namespace

AreaRec* UtiCreateArea(const char* pszTag, char chGroup) {
  SyncAreaIndex();
  return PlaceNewArea(CfgAllocArea(pszTag), chGroup, CfgTagHash(pszTag ? pszTag : ""), false);
}

AreaRec* CfgCreateAreaHashed(const char* pszTag, char chGroup, uint32_t dwHash) {
  SyncAreaIndex();
  return PlaceNewArea(CfgAllocPoolArea(pszTag), chGroup, dwHash, true);
}

void CfgExpectAreas(size_t count) {
  SyncAreaIndex();
  g_areas.byTag.Reserve(count);
}

uint32_t CfgAreaListVersion() {
  SyncAreaIndex();
  return g_dwAreaListVersion;
}

AreaRec* UtiFindAreaIn(AreaRec* pList, const char* pszTag) {
  for (AreaRec* p = pList; p; p = p->pNext) {
    if (UtiStrEqualNoCase(p->achTag, pszTag)) return p;
  }
  return nullptr;
}

AreaRec* UtiFindArea(const char* pszTag) {
  uint32_t dwHash = 0;
  return pszTag ? CfgFindAreaHashed(pszTag, &dwHash) : nullptr;
}

AreaRec* CfgFindAreaHashed(const char* pszTag, uint32_t* pdwHash) {
  SyncAreaIndex();
  // Squish's file and the update list the areas mostly in the order of the list, so
  // the area after the one found last is tried first: with no tag in the list twice, an
  // equal tag there is the answer, and the table is not looked at.
  AreaRec* pNext = g_areas.pLastFound ? g_areas.pLastFound->pNext : nullptr;
  if (pNext && !g_areas.fTagTwice && UtiStrEqualNoCase(pNext->achTag, pszTag)) {
    return g_areas.pLastFound = pNext;
  }
  uint32_t dwHash = *pdwHash = CfgTagHash(pszTag);
  bool fMore = false;
  AreaRec* pFound = g_areas.byTag.Find(pszTag, dwHash, &fMore);
  // The same tag twice in the list: the walk decides which comes first.
  if (fMore) pFound = UtiFindAreaIn(cfg.pAreas, pszTag);
  if (pFound) g_areas.pLastFound = pFound;
  return pFound;
}

bool UtiUnlinkArea(AreaRec* pArea) {
  SyncAreaIndex();
  if (!g_areas.byTag.Remove(pArea, CfgTagHash(pArea->achTag))) return false;
  if (g_areas.pLastFound == pArea) g_areas.pLastFound = nullptr;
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
  MarkLeadersStale();
  ++g_dwAreaListVersion;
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
