#include "requests/exe_create.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/cfg_descr.h"
#include "config/cfg_ops.h"
#include "frame/alloc.h"
#include "frame/checked.h"
#include "frame/fatal.h"
#include "frame/log.h"
#include "frame/paths.h"
#include "frame/run_state.h"
#include "mail/mail_areas.h"
#include "mail/msg_writer.h"
#include "platform/os.h"
#include "queue/que_destroy.h"
#include "queue/que_file.h"
#include "queue/que_history.h"
#include "requests/exe_area_view.h"
#include "requests/exe_limit.h"
#include "requests/exe_link.h"
#include "requests/exe_remote.h"
#include "util/uti_addr.h"
#include "util/uti_commit.h"
#include "util/uti_wild.h"

TRV_MODULE("TRVEXE");

namespace {

const char kRobotName[] = "Tarvik";
constexpr size_t kMaxMemory = 127;  // characters a one-entry memory keeps of a tag
constexpr size_t kMaxName = 255;    // bytes of one name the file system takes
constexpr size_t kTreeTag = 126;
constexpr size_t kTreeLimit = 257;
constexpr size_t kNtfsLimit = 259;
constexpr size_t kNtfsDirLimit = 256;
constexpr size_t kMaxDefaultName = 8;
constexpr size_t kMaxTag = 255;

// ---- One-entry memories: a BadMail scan meets the same area again and again -----------

std::string g_lastRefused;   // refused by a refuse mask
std::string g_lastBadTag;    // a tag that no echo tag is
std::string g_lastNoPath;    // no unique file name could be made
std::string g_lastAutoTag;   // ExeAutoCreate's last report, with its address
NetAddr g_lastAutoAddr{};

std::string Remembered(const char* pszTag) { return std::string(pszTag).substr(0, kMaxMemory); }
bool IsRemembered(const std::string& memory, const char* pszTag) {
  return !memory.empty() && UtiStrEqualNoCase(memory.c_str(), Remembered(pszTag).c_str());
}

// True when this address and tag were reported last; remembers them otherwise.
bool RepeatAutoReport(const NetAddr& addr, const char* pszTag) {
  if (g_lastAutoAddr == addr && IsRemembered(g_lastAutoTag, pszTag)) return true;
  g_lastAutoAddr = addr;
  g_lastAutoTag = Remembered(pszTag);
  return false;
}

// ---- Folders made in this run ------------------------------------------------------------

// In the order made; removed again, the deepest first, when the run does not commit or
// only tries (test mode). A folder that holds anything by then stays.
std::vector<std::string>& MadeFolders() {
  static auto* pMade = new std::vector<std::string>;
  return *pMade;
}

void RemoveMadeFolders() {
  std::vector<std::string>& made = MadeFolders();
  for (auto it = made.rbegin(); it != made.rend(); ++it) OsRemoveDir(*it);
  made.clear();
}

void NoteMadeFolder(const std::string& folder) {
  std::vector<std::string>& made = MadeFolders();
  if (made.empty()) {
    UtiCommitOnRollback(RemoveMadeFolders);
    if (RunFlagSet(fTestMode)) UtiCommitOnCommit(RemoveMadeFolders);
  }
  made.push_back(folder);
  UtiCommitAddFolder(folder);
}

// The path and each folder it lies in, from the outermost: "/a/b" gives "/a" and "/a/b".
std::vector<std::string> FolderLevels(const std::string& path) {
  std::vector<std::string> levels;
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    levels.push_back(path.substr(0, at));
  }
  levels.push_back(path);
  return levels;
}

// Makes every missing folder of the path, one level at a time, each by its path as
// written (the current folder is never changed). On failure, logged with the base's path,
// the folders this call made are removed again.
bool MakeFolders(const std::string& path, const std::string& basePath) {
  std::vector<std::string>& made = MadeFolders();
  size_t numBefore = made.size();
  for (const std::string& level : FolderLevels(path)) {
    if (OsIsDir(level)) continue;
    if (!OsMakeDir(level) && !OsIsDir(level)) {
      UtiLogMsg("$ Can't make dir %s\n", basePath.c_str());
      while (made.size() > numBefore) {
        OsRemoveDir(made.back());
        made.pop_back();
      }
      return false;
    }
    NoteMadeFolder(level);
  }
  return true;
}

// ---- Paths -----------------------------------------------------------------------------------

std::string WithoutChars(const char* pszTag, const char* pszDropped, bool fUpper) {
  std::string out;
  for (const char* p = pszTag; *p; ++p) {
    if (std::strchr(pszDropped, *p)) continue;
    out += fUpper ? UtiToUpper(*p) : *p;
  }
  return out;
}

// A name that stays where it is put and that the file system and both configuration
// lines take: not empty, not "." or "..", no blank or control character, not too long.
bool SafeName(const std::string& name, size_t cchExtra) {
  if (name.empty() || name == "." || name == ".." || name.size() + cchExtra > kMaxName) return false;
  for (unsigned char ch : name) {
    if (ch <= ' ' || ch == 0x7F || ch == '/' || ch == '\\') return false;
  }
  return true;
}

// The levels of a TREE path: the tag split at its dots, leading and repeated dots
// skipped. A trailing dot would leave the last level empty: no levels then.
std::vector<std::string> TreeLevels(const std::string& cleaned) {
  std::vector<std::string> levels;
  std::string level;
  for (char ch : cleaned) {
    if (ch != '.') {
      level += ch;
    } else if (!level.empty()) {
      levels.push_back(level);
      level.clear();
    }
  }
  if (level.empty()) return {};
  levels.push_back(level);
  return levels;
}

struct PathPlan {
  std::vector<std::string> levels;  // below the folder; for a Squish base the last is its name
  bool fSquish;
};

std::string Joined(const std::string& folder, const std::vector<std::string>& levels) {
  std::string path = folder;
  for (size_t i = 0; i < levels.size(); ++i) path += (i ? "/" : "") + levels[i];
  return path;
}

// A path the new area must not take (UtiBasePathInUse): another area's, one shared with
// the system, or one where something stands already.
bool IsTaken(const std::string& path, const PathPlan& plan) {
  return UtiBasePathInUse(path, plan.fSquish);
}

bool PlanIsSafe(const PathPlan& plan) {
  if (plan.levels.empty()) return false;
  for (size_t i = 0; i < plan.levels.size(); ++i) {
    bool fBaseName = plan.fSquish && i + 1 == plan.levels.size();
    if (!SafeName(plan.levels[i], fBaseName ? 4 : 0)) return false;  // ".sqd"
  }
  return true;
}

// Up to eight characters of the tag from each position in turn, until one is free.
bool PlanDefault(const char* pszTag, const std::string& folder, PathPlan& plan) {
  for (const char* p = pszTag; *p; ++p) {
    std::string name = WithoutChars(p, ".?*\\/:<>|+", false).substr(0, kMaxDefaultName);
    if (name.empty()) return false;
    plan.levels = {name};
    if (!PlanIsSafe(plan)) return false;
    if (!IsTaken(Joined(folder, plan.levels), plan)) return true;
  }
  return false;
}

bool PlanTree(const char* pszTag, bool fDir, const std::string& folder, PathPlan& plan) {
  std::string cleaned = WithoutChars(pszTag, "\\?*/:<>|&", true).substr(0, kTreeTag);
  plan.levels = TreeLevels(cleaned);
  if (plan.levels.empty()) return false;
  if (fDir && plan.fSquish) plan.levels.push_back("@");
  std::string path = Joined(folder, plan.levels);
  return path.size() <= kTreeLimit && PlanIsSafe(plan) && !IsTaken(path, plan);
}

bool PlanNtfs(const char* pszTag, bool fDir, const std::string& folder, PathPlan& plan) {
  bool fBaseFolder = fDir && plan.fSquish;
  size_t limit = fBaseFolder ? kNtfsDirLimit : kNtfsLimit;
  if (folder.size() >= limit) return false;
  std::string name = WithoutChars(pszTag, "\\?*/:<>|&", false).substr(0, limit - folder.size());
  plan.levels = {name};
  if (fBaseFolder) plan.levels.push_back("@");
  return PlanIsSafe(plan) && !IsTaken(Joined(folder, plan.levels), plan);
}

bool PlanCrc(const char* pszTag, const std::string& folder, PathPlan& plan) {
  uint32_t dwCrc = ExeTagCrc(pszTag);
  // Fewer areas than numbers: a free one always comes.
  for (;; ++dwCrc) {
    char achName[9];
    std::snprintf(achName, sizeof achName, "%08lX", static_cast<unsigned long>(dwCrc));
    plan.levels = {achName};
    if (!IsTaken(Joined(folder, plan.levels), plan)) return true;
  }
}

bool PlanPath(const char* pszTag, const NewAreaInfo* pInfo, const std::string& folder,
              PathPlan& plan) {
  switch (pInfo->wConvert & kConvMask) {
    case kConvTree: return PlanTree(pszTag, false, folder, plan);
    case kConvTreeDir: return PlanTree(pszTag, true, folder, plan);
    case kConvNtfs: return PlanNtfs(pszTag, false, folder, plan);
    case kConvNtfsDir: return PlanNtfs(pszTag, true, folder, plan);
    case kConvCrc: return PlanCrc(pszTag, folder, plan);
    default: return PlanDefault(pszTag, folder, plan);  // 0, and the values no name has
  }
}

// The configured folder with "/" separators, ending in one unless empty.
std::string SettingsFolder(const NewAreaInfo* pInfo) {
  std::string folder = OsSlashes(pInfo->achPath);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

const char* BaseSuffix(const AreaRec* pArea) {
  return FixAreaSuffix(UtiIsSquishBase(pArea->pszSqshFlags));
}

// ---- New areas ---------------------------------------------------------------------------------

bool HasText(const char* psz) { return psz && *psz; }

// A word that an echo tag may be: not a mask, and nothing a robot or a configuration
// line would read as something else.
bool IsCreatableTag(const char* pszTag) {
  return !UtiHasWildcards(pszTag) && !UtiHasNonTagChar(pszTag);
}

void AddAutoLinks(AreaRec* pArea, const NewAreaInfo* pInfo) {
  for (const NetAddr& addr : pInfo->anetNodes) {
    if (addr.zone == 0) break;
    if (UtiAddLink(pArea, addr, true, "(autolink)")) UtiHistoryNote(kHistLink, pArea->achTag, addr);
  }
}

char* CopyOrDie(const char* psz, const char* pszWhat) {
  char* pszCopy = UtiStrDup(psz ? psz : "");
  if (!pszCopy) {
    UtiLogMsg("! Insufficient memory (%s)\n", pszWhat);
    UtiExit(255);
  }
  return pszCopy;
}

void SetPassthru(AreaRec* pArea, bool fPassthru) {
  if (char* p = UtiFindPassthruToken(pArea->pszSqshFlags)) {
    if (!fPassthru) p[0] = p[1] = ' ';
    return;
  }
  if (!fPassthru) return;
  std::string flags = std::string("-0 ") + pArea->pszSqshFlags;
  char* pszNew = UtiStrDup(flags.c_str());
  if (!pszNew) {
    UtiLogMsg("! Insufficient memory (sqsh area flags -0)\n");
    UtiExit(255);
  }
  UtiFree(pArea->pszSqshFlags);
  pArea->pszSqshFlags = pszNew;
}

// The highest level, not above `maxLevel`, of the creator's uplink entries that carry
// the tag; 0 when none.
uint16_t UplinkLevel(const NodeRec* pCreator, const char* pszTag, uint16_t maxLevel) {
  uint16_t level = 0;
  for (const UplinkRec* p = cfg.pUplinks; p; p = p->pNext) {
    if (!p->pNode || p->pNode->netAddr != pCreator->netAddr || p->level > maxLevel) continue;
    for (const TagString* pMask = p->masks; pMask; pMask = pMask->pNext) {
      if (UtiWildMatch(pszTag, pMask->achText)) {
        if (p->level > level) level = p->level;
        break;
      }
    }
  }
  return level;
}

const TagString* MatchingMask(const TagString* pMasks, const char* pszTag) {
  for (const TagString* p = pMasks; p; p = p->pNext) {
    if (UtiWildMatch(pszTag, p->achText)) return p;
  }
  return nullptr;
}

// The nodes that waited for the area through a forwarded request: linked, told as for a
// new link, and deciding its level and whether it is only passed through.
void FulfilForwardedRequest(AreaRec* pArea, NodeRec* pCreator, QueueEntry* pEntry) {
  const char* pszTag = pArea->achTag;
  bool fPassthru = true;
  bool fLevel = false;
  uint16_t lowest = 0;
  for (QueueNode* pq = pEntry->pNodes; pq; pq = pq->pNext) {
    const NetAddr& addr = pq->netAddr;
    if (pq == pEntry->pNodes) {
      if (addr != pCreator->netAddr) {
        UtiLogMsg("- Area %s created not by freq uplink %s\n", pszTag, UtiFormatAddr(addr));
      }
      const UplinkRec* pUplink = UtiFindUplink(addr);
      if (fPassthru && pUplink && (pUplink->flags & fUplinkNoPassthru)) {
        UtiLogMsg("- Area %s is not passthru due to uplink %s flag\n", pszTag, UtiFormatAddr(addr));
        fPassthru = false;
      }
      continue;
    }
    UtiAddLink(pArea, addr, true, "(freq node)");
    UtiHistoryNote(kHistFulfilled, pszTag, addr);
    if (fPassthru && UtiIsOwnAddr(addr)) {
      UtiLogMsg("- Area %s is not passthru due to linked aka %s\n", pszTag, UtiFormatAddr(addr));
      fPassthru = false;
    }
    NodeRec* pNode = UtiFindNode(addr);
    if (!pNode) continue;
    ExeSendNewLinkMessages(pNode, pArea);
    if (fPassthru && (pNode->flags & fNodeNoPassthru)) {
      UtiLogMsg("- Area %s is not passthru due to link %s flag\n", pszTag, UtiFormatAddr(addr));
      fPassthru = false;
    }
    if (!fLevel || pNode->level < lowest) lowest = pNode->level;
    fLevel = true;
  }
  if (fLevel) {
    uint16_t level = UplinkLevel(pCreator, pszTag, lowest);
    if (level > 0) pArea->level = level;
  }
  if (fPassthru) {
    if (const TagString* pKeep = MatchingMask(cfg.pFreqKeep, pszTag)) {
      UtiLogMsg("- Area %s is not passthru sinces it matches '%s'\n", pszTag, pKeep->achText);
      fPassthru = false;
    }
  }
  UtiRemoveQueue(pszTag);
  UtiLogMsg("- DelQ %s freq for autocreated area\n", pszTag);
  SetPassthru(pArea, fPassthru);
}

// ---- %CREATE -------------------------------------------------------------------------------------

// The description written after the tag of a remote %CREATE: empty for none; a text that
// is not in double quotes is refused with the reply that says so.
std::string RequestDescr(const char* pszRest) {
  if (!*pszRest) return "";
  if (*pszRest != '"') {
    UtiReplyPrintf("\nMissing leading double quota in area description\n");
    return "";
  }
  const char* pClose = std::strchr(pszRest + 1, '"');
  if (!pClose) {
    UtiReplyPrintf("\nMissing trailing double quota in area description\n");
    return "";
  }
  return std::string(pszRest + 1, pClose);
}

void ReplyWithDescr(const char* pszWithDescr, const char* pszWithout, const char* pszTag,
                    const char* pszDescr) {
  if (HasText(pszDescr)) {
    UtiReplyPrintf(pszWithDescr, pszTag, pszDescr);
  } else {
    UtiReplyPrintf(pszWithout, pszTag);
  }
}

// ---- %DESTROY --------------------------------------------------------------------------------------

void SendDestroyNotices(const AreaRec* pArea, const NodeRec* pDestroyer) {
  for (const LinkRec* pLink = pArea->pLinks; pLink; pLink = pLink->pNext) {
    const NodeRec* pNode = UtiFindNode(pLink->netAddr);
    if (pNode && (pNode->flags & fNodeNoNotify)) continue;
    NetAddr netOwn = UtiMatchOwnAddr(pLink->netAddr);
    char achText[512];
    if (HasText(pArea->pszDescr)) {
      std::snprintf(achText, sizeof achText, "\rArea %.128s \"%.128s\" destroyed at %s by node %s\r",
                    pArea->achTag, pArea->pszDescr, UtiFormatAddr(netOwn),
                    UtiFormatAddr(pDestroyer->netAddr));
    } else {
      std::snprintf(achText, sizeof achText, "\rArea %.128s destroyed at %s by node %s\r",
                    pArea->achTag, UtiFormatAddr(netOwn), UtiFormatAddr(pDestroyer->netAddr));
    }
    MsgSendNetmail(netOwn, kRobotName, pLink->netAddr, UtiNodeSysop(pNode), UtiNodeMsgAttr(pNode),
                   "Area destroyed notification", achText);
  }
}

// Sync's choice of settings: the first mask record matching the tag, else the default.
const NewAreaInfo* SyncAreaInfo(const char* pszTag) {
  for (const NewAreaInfo* p = cfg.pNewAreas; p; p = p->pNext) {
    if (p->pszMask && UtiWildMatch(pszTag, p->pszMask)) return p;
  }
  return &cfg.newAreaDefault;
}

}  // namespace

// ---- Paths ------------------------------------------------------------------------------------------

uint32_t ExeTagCrc(const char* pszTag) {
  uint32_t dwCrc = 0xFFFFFFFFu;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pszTag); *p; ++p) {
    dwCrc ^= *p;
    for (int bit = 0; bit < 8; ++bit) dwCrc = (dwCrc >> 1) ^ ((dwCrc & 1) ? 0xEDB88320u : 0);
  }
  return dwCrc;
}

bool ExeMakeAreaPath(const char* pszTag, const NewAreaInfo* pInfo, std::string& path) {
  // The tag goes into both configuration lines too, whatever the conversion: a blank or
  // a control character would break them, and so would a tag longer than a name may be.
  if (std::strlen(pszTag) > kMaxTag) return false;
  for (const char* p = pszTag; *p; ++p) {
    if (static_cast<unsigned char>(*p) <= ' ' || *p == 0x7F) return false;
  }
  PathPlan plan{{}, UtiIsSquishBase(pInfo->pszFlags)};
  std::string folder = SettingsFolder(pInfo);
  if (!PlanPath(pszTag, pInfo, folder, plan)) return false;
  path = Joined(folder, plan.levels);
  // A *.MSG base is a folder itself; a Squish base lives in the folder before its name.
  std::vector<std::string> folders = plan.levels;
  if (plan.fSquish) folders.pop_back();
  std::string deepest = Joined(folder, folders);
  while (deepest.size() > 1 && deepest.back() == '/') deepest.pop_back();
  return deepest.empty() || MakeFolders(deepest, path);
}

bool ExeMakeAreaBase(AreaRec* pArea) {
  const NewAreaInfo* pInfo = SyncAreaInfo(pArea->achTag);
  std::string path;
  if (!ExeMakeAreaPath(pArea->achTag, pInfo, path)) {
    UtiLogMsg("! Can't make unique file name for area %s\n", pArea->achTag);
    return false;
  }
  pArea->pszPath = CopyOrDie(path.c_str(), "sqsh area path");
  pArea->pszSqshFlags = CopyOrDie(pInfo->pszFlags, "sqsh area flags");
  AddAutoLinks(pArea, pInfo);
  return true;
}

// ---- Creation -----------------------------------------------------------------------------------------

int ExeNewArea(const char* pszTag, const char* pszDescr, NodeRec* pCreator) {
  if (!IsCreatableTag(pszTag)) {
    if (!IsRemembered(g_lastBadTag, pszTag)) {
      UtiLogMsg("- Area %s can't be created: the tag is not valid\n", pszTag);
    }
    g_lastBadTag = Remembered(pszTag);
    return kNewAreaBadTag;
  }
  NewAreaInfo* pInfo = CfgNewAreaInfo(pszTag, pCreator);
  if (const TagString* pMask = MatchingMask(pInfo->pRefuse, pszTag)) {
    if (!IsRemembered(g_lastRefused, pszTag)) {
      UtiLogMsg("- Area %s matches refuse create mask %s\n", pszTag, pMask->achText);
    }
    g_lastRefused = Remembered(pszTag);
    return kNewAreaRefused;
  }
  if (IsRemembered(g_lastNoPath, pszTag)) return kNewAreaFailed;
  std::string path;
  if (!ExeMakeAreaPath(pszTag, pInfo, path)) {
    UtiLogMsg("! Can't make unique file name for new area %s\n", pszTag);
    g_lastNoPath = Remembered(pszTag);
    return kNewAreaFailed;
  }
  char* pszFlags = CopyOrDie(pInfo->pszFlags, "sqsh area flags");

  AreaRec* pArea = UtiCreateArea(pszTag, pInfo->chGroup);
  pArea->flags |= fCreated;
  pArea->pnodeCreator = pCreator;
  pArea->pszPath = CopyOrDie(path.c_str(), "sqsh area path");
  pArea->pszDescr = HasText(pszDescr) ? CopyOrDie(pszDescr, "area descr") : nullptr;
  pArea->pszSqshFlags = pszFlags;
  UtiLogMsg("* Area %s created by %s in %s%s\n", pArea->achTag, UtiFormatAddr(pCreator->netAddr),
            path.c_str(), BaseSuffix(pArea));
  if (HasText(pArea->pszDescr)) UtiLogMsg("* Desc \"%s\"\n", pArea->pszDescr);

  UtiHistoryNote(kHistCreate, pArea->achTag, pCreator->netAddr);
  UtiAddLink(pArea, pCreator->netAddr, true, "(autouplink)");
  UtiHistoryNote(kHistLink, pArea->achTag, pCreator->netAddr);
  AddAutoLinks(pArea, pInfo);
  if (QueueEntry* pEntry = UtiFindQueue(pszTag, kQueFReq)) {
    FulfilForwardedRequest(pArea, pCreator, pEntry);
  }
  pArea->flags |= fSqshChanged | fOwnChanged;
  wResult |= kResultArea;
  return kNewAreaCreated;
}

int ExeAutoCreate(const char* pszTag, const NetAddr& netSender) {
  NetAddr addr{0, netSender.net, netSender.node, 0};
  if (!UtiEvalZone(&addr)) return kAutoNotCreated;
  NodeRec* pNode = UtiFindNode(addr);
  if (!pNode || !(pNode->flags & fNodeAutoCreate)) {
    if (!RepeatAutoReport(addr, pszTag)) {
      UtiLogMsg("- Node %s is not allowed to create area %s\n", UtiFormatAddr(addr), pszTag);
    }
    return kAutoNotCreated;
  }
  if (const QueueEntry* pKill = UtiFindQueue(pszTag, kQueKill)) {
    if (!RepeatAutoReport(addr, pszTag)) {
      UtiLogMsg("- Area %s was idle passthru, no autocreate until %s for %s\n", pszTag,
                UtiFormatTime(pKill->time2), UtiFormatAddr(addr));
    }
    return kAutoRefused;
  }
  if (UtiFindArea(pszTag)) return kAutoNotCreated;
  switch (ExeNewArea(pszTag, UtiFindDescr(pszTag), pNode)) {
    case kNewAreaCreated: return kAutoCreated;
    case kNewAreaRefused: return kAutoRefused;
    default: return kAutoNotCreated;
  }
}

bool ExeCreateArea(NodeRec* pNode, char* pszArg) {
  if (!(pNode->flags & fNodeCreate)) {
    UtiReplyPrintf("\nArea creation is not allowed for node %s\n", UtiFormatAddr(pNode->netAddr));
    return false;
  }
  if (!HasText(pszArg)) {
    UtiReplyPrintf("\nMissing tag of the area to create\n");
    return false;
  }
  std::string tag = ExeUpperCopy(pszArg);
  if (UtiFindArea(tag.c_str())) {
    UtiReplyPrintf("\nArea %s already exists\n", tag.c_str());
    return false;
  }
  // The new area is linked to the node that creates it: a node at its link limit gets
  // the limit's answer and no area.
  if (!ExeLimitAllowsLink(pNode, tag.c_str())) return false;
  // A remote request may name the description after the tag; the command line takes it
  // from the area description files.
  std::string descr;
  const char* pszRest = pszArg + std::strlen(pszArg) + 1;
  if (numManualOp == 0 && *pszRest) {
    descr = RequestDescr(pszRest);
  } else if (const char* pszListed = UtiFindDescr(tag.c_str())) {
    descr = pszListed;
  }
  int result = ExeNewArea(tag.c_str(), descr.c_str(), pNode);
  if (result == kNewAreaBadTag) {
    UtiReplyPrintf("\nArea %s can't be created: the tag is not valid\n", tag.c_str());
    return false;
  }
  if (result != kNewAreaCreated) {
    ReplyWithDescr("\nCan't create area %s \"%s\"\n", "\nCan't create area %s\n", tag.c_str(),
                   descr.c_str());
    return false;
  }
  if (RunFlagSet(fMsgReport)) {
    ReplyWithDescr("\nCreated area %s \"%s\"\n", "\nCreated area %s\n", tag.c_str(), descr.c_str());
  }
  wResult |= kResultArea;
  return true;
}

bool ExeDestroyArea(NodeRec* pNode, char* pszArg) {
  if (!(pNode->flags & fNodeDestroy)) {
    UtiReplyPrintf("\nArea destroy is not allowed for node %s\n", UtiFormatAddr(pNode->netAddr));
    return false;
  }
  if (!HasText(pszArg)) {
    UtiReplyPrintf("\nMissing tag of the area to destroy\n");
    return false;
  }
  std::string tag = ExeUpperCopy(pszArg);
  AreaRec* pArea = UtiFindArea(tag.c_str());
  if (!pArea) {
    UtiReplyPrintf("\nArea %s does not exists\n", tag.c_str());
    return false;
  }
  if (!UtiMayDestroyArea(pArea)) {
    UtiReplyPrintf("\nArea %s can't be destroyed here: its files are shared with the system\n",
                   pArea->achTag);
    return false;
  }
  DestroyedRec* pDead = UtiDestroyArea(pArea);
  if (!pDead) {
    ReplyWithDescr("\nCan't destroy area %s \"%s\"\n", "\nCan't destroy area %s\n", pArea->achTag,
                   pArea->pszDescr);
    return false;
  }
  if (RunFlagSet(fMsgReport)) {
    ReplyWithDescr("\nDestroyed area %s \"%s\"\n", "\nDestroyed area %s\n", pArea->achTag,
                   pArea->pszDescr);
  }
  pDead->pnodeBy = pNode;
  UtiHistoryNote(kHistDestroy, pArea->achTag, pNode->netAddr);
  // The files go once the run has committed: a run that stops before keeps the area.
  if (!RunFlagSet(fTestMode | fPreserveDestroyed)) UtiDeleteAreaFilesAtCommit(pArea);
  UtiLogMsg("* Area %s destroyed by %s in %s%s\n", pArea->achTag, UtiFormatAddr(pNode->netAddr),
            pArea->pszPath ? pArea->pszPath : "", BaseSuffix(pArea));
  if (HasText(pArea->pszDescr)) UtiLogMsg("* Desc \"%s\"\n", pArea->pszDescr);
  SendDestroyNotices(pArea, pNode);
  return true;
}

bool ExeRenameArea(NodeRec*, char* pszArg) {
  if (HasText(pszArg)) {
    UtiReplyPrintf("\nRenaming areas is not offered here, request for %s ignored\n",
                   ExeUpperCopy(pszArg).c_str());
  }
  return false;
}

void ExeForgetCreations() {
  g_lastRefused.clear();
  g_lastBadTag.clear();
  g_lastNoPath.clear();
  g_lastAutoTag.clear();
  g_lastAutoAddr = NetAddr{};
  MadeFolders().clear();
  UtiForgetPathKeys();
}
