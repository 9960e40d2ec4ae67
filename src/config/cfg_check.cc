#include "config/cfg_check.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "config/cfg_descr.h"
#include "config/cfg_index_int.h"
#include "config/cfg_ops.h"
#include "config/cfg_records.h"
#include "frame/log.h"
#include "frame/paths.h"
#include "platform/os.h"
#include "util/uti_addr.h"
#include "util/uti_wild.h"

namespace {

constexpr unsigned kNamesShown = 5;

// One kind of warning: how often it was found and the first names it was found for.
class Finding {
 public:
  explicit Finding(const char* pszWhat) : pszWhat_(pszWhat) {}

  void Add(const char* pszName) {
    if (count_++ >= kNamesShown) return;
    if (!names_.empty()) names_ += ", ";
    names_ += pszName;
  }

  void Log() const {
    if (count_ == 0) return;
    UtiLogMsg("! Warning: %s: %u (%s%s)\n", pszWhat_, count_, names_.c_str(),
              count_ > kNamesShown ? ", ..." : "");
  }

 private:
  const char* pszWhat_;
  unsigned count_ = 0;
  std::string names_;
};

// The folder a message base lives in: a *.MSG area's path is the folder itself, a
// Squish base's path names its files, so its folder is the folder part of the path.
std::string BaseFolder(const AreaRec* pArea) {
  if (!UtiIsSquishBase(pArea->pszSqshFlags)) return pArea->pszPath;
  std::string drive, dir;
  UtiSplitPath(pArea->pszPath, &drive, &dir, nullptr, nullptr);
  return drive.empty() && dir.empty() ? "." : drive + dir;
}

// Many areas keep their bases in one folder: each folder is looked at once.
class FolderCheck {
 public:
  bool HasNoBaseFolder(const AreaRec* pArea) {
    // A passthru area keeps no messages, so it needs no folder.
    if (!pArea->pszPath || !*pArea->pszPath || UtiIsPassthru(pArea->pszSqshFlags)) return false;
    std::string folder = BaseFolder(pArea);
    auto it = existsByFolder_.find(folder);
    if (it == existsByFolder_.end()) it = existsByFolder_.emplace(folder, OsIsDir(folder)).first;
    return !it->second;
  }

 private:
  std::unordered_map<std::string, bool> existsByFolder_;
};

// True when some area, or some entry of the echo lists that give descriptions, has a
// tag that the uplink mask matches. A tag without wildcards is looked up, so a mask
// file of thousands of tags costs no walk over the areas for each.
bool MaskFindsTag(const char* pszMask) {
  if (!UtiHasWildcards(pszMask)) return UtiFindArea(pszMask) || UtiFindDescr(pszMask);
  for (const AreaRec* pArea = cfg.pAreas; pArea; pArea = pArea->pNext) {
    if (UtiWildMatch(pArea->achTag, pszMask)) return true;
  }
  for (const DescrRec* pDescr = cfg.pDescrs; pDescr; pDescr = pDescr->pNext) {
    if (UtiWildMatch(pDescr->achTag, pszMask)) return true;
  }
  return false;
}

bool UplinkFindsTag(const UplinkRec* pUplink) {
  for (const TagString* pMask = pUplink->masks; pMask; pMask = pMask->pNext) {
    if (MaskFindsTag(pMask->achText)) return true;
  }
  return false;
}

// The node's Node line names groups, and none of them (nor the default groups that a
// "*" among them adds) is the group of an area: the effective groups keep only the
// letters that areas use, so they are empty.
bool GroupsMatchNoArea(const NodeRec* pNode) {
  bool fNamesGroups = pNode->pszGroupSpec && *pNode->pszGroupSpec;
  return fNamesGroups && (!pNode->pszGroup || !*pNode->pszGroup);
}

}  // namespace

CfgTotals CfgCheckConfig() {
  CfgTotals totals{};
  Finding noFolder("areas whose message base folder does not exist");
  FolderCheck folders;
  std::unordered_set<uint64_t> linked;
  for (const AreaRec* pArea = cfg.pAreas; pArea; pArea = pArea->pNext) {
    ++totals.numAreas;
    if (folders.HasNoBaseFolder(pArea)) noFolder.Add(pArea->achTag);
    for (const LinkRec* pLink = pArea->pLinks; pLink; pLink = pLink->pNext) {
      ++totals.numLinks;
      linked.insert(CfgAddrKey(pLink->netAddr));
    }
  }

  Finding noLinks("nodes without any link");
  Finding noGroups("nodes whose groups match no area");
  for (const NodeRec* pNode = cfg.pNodes; pNode; pNode = pNode->pNext) {
    ++totals.numNodes;
    if (!linked.count(CfgAddrKey(pNode->netAddr))) noLinks.Add(UtiFormatAddr(pNode->netAddr));
    if (GroupsMatchNoArea(pNode)) noGroups.Add(UtiFormatAddr(pNode->netAddr));
  }

  Finding noTags("uplinks whose masks match no area and no echo list entry");
  for (const UplinkRec* pUplink = cfg.pUplinks; pUplink; pUplink = pUplink->pNext) {
    ++totals.numUplinks;
    if (!UplinkFindsTag(pUplink) && pUplink->pNode) noTags.Add(UtiFormatAddr(pUplink->pNode->netAddr));
  }

  noFolder.Log();
  noLinks.Log();
  noTags.Log();
  noGroups.Log();
  return totals;
}
