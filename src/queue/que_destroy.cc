#include "queue/que_destroy.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "config/cfg_ops.h"
#include "frame/alloc.h"
#include "frame/checked.h"
#include "frame/fatal.h"
#include "frame/log.h"
#include "frame/paths.h"
#include "frame/run_state.h"
#include "mail/req_throttle.h"
#include "platform/os.h"
#include "util/uti_commit.h"
#include "util/uti_list.h"
#include "util/uti_strings.h"
#include "util/uti_wild.h"

TRV_MODULE("TRVQUE");

namespace {

const char* const kSquishExts[] = {".sqd", ".sqi", ".sql"};

// Where an area's files are: the folder to list, and for a Squish base its name there.
struct BaseFiles {
  std::string folder;  // "" for the current folder
  std::string name;    // the Squish base's name; "" for a *.MSG folder
  bool fMsgFolder;
};

bool EndsWithNoCase(const std::string& text, const char* pszEnd) {
  size_t cch = std::strlen(pszEnd);
  return text.size() >= cch && UtiStrEqualNoCase(text.c_str() + text.size() - cch, pszEnd);
}

// "<number>.msg" or "lastread": the files a *.MSG folder's base consists of.
bool IsMsgFolderFile(const std::string& name) {
  if (UtiStrEqualNoCase(name.c_str(), "lastread")) return true;
  if (name.size() <= 4 || !EndsWithNoCase(name, ".msg")) return false;
  for (size_t i = 0; i + 4 < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

bool IsSquishFile(const std::string& name, const std::string& baseName) {
  if (name.size() != baseName.size() + 4) return false;
  if (!UtiStrEqualNoCase(name.substr(0, baseName.size()).c_str(), baseName.c_str())) return false;
  for (const char* pszExt : kSquishExts) {
    if (EndsWithNoCase(name, pszExt)) return true;
  }
  return false;
}

bool BelongsToBase(const BaseFiles& base, const std::string& name) {
  return base.fMsgFolder ? IsMsgFolderFile(name) : IsSquishFile(name, base.name);
}

// The deletions that wait for the commit, in the order asked for. The records stay
// alive in the destroyed-areas list until the process ends.
std::vector<const AreaRec*>& PendingDeletions() {
  static auto* pPending = new std::vector<const AreaRec*>;
  return *pPending;
}

std::string TrimmedPath(const char* pszPath) {
  std::string path = OsSlashes(pszPath ? pszPath : "");
  size_t first = path.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return path.substr(first, path.find_last_not_of(" \t") - first + 1);
}

bool IsRootFolder(const std::string& folder) {
  std::string full;
  return folder == "/" || (OsFullPath(folder, full) && full == "/");
}

// The area's base, or false after logging why nothing may be deleted for it.
bool FindBaseFiles(const AreaRec* pArea, BaseFiles& base) {
  std::string path = TrimmedPath(pArea->pszPath);
  if (path.empty()) {
    UtiLogMsg("! Area %s has no message base path, no files deleted\n", pArea->achTag);
    return false;
  }
  if (!UtiIsSquishBase(pArea->pszSqshFlags)) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (IsRootFolder(path)) {
      UtiLogMsg("! Area %s path %s is a root folder, no files deleted\n", pArea->achTag,
                path.c_str());
      return false;
    }
    if (OsIsLink(path)) {
      UtiLogMsg("! Area %s path %s is a symbolic link, no files deleted\n", pArea->achTag,
                path.c_str());
      return false;
    }
    base = BaseFiles{path, "", true};
    return true;
  }
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name.find_first_of("*?") != std::string::npos) {
    UtiLogMsg("! Area %s path %s names no message base, no files deleted\n", pArea->achTag,
              path.c_str());
    return false;
  }
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
  base = BaseFiles{folder, name, false};
  return true;
}

std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// ---- Files shared with the system or another area ---------------------------------------

void AddNamed(std::vector<std::string>& files, const char* const* apszNames, size_t n) {
  for (size_t i = 0; i < n && apszNames[i]; ++i) files.push_back(apszNames[i]);
}

// The files of the system that no base may be or hold. The help files, the run lock and
// the commit record lie beside the own configuration file: what holds it holds them.
std::vector<std::string> SystemFiles() {
  std::vector<std::string> files = {achCfgFile, achSqshCfgFile, achQueFile, achLogFile,
                                    cfg.achCompressCfg, cfg.achHistoryFile,
                                    FixThrottleStateFile()};
  files.insert(files.end(), cfg.aDescrSaveFiles.begin(), cfg.aDescrSaveFiles.end());
  if (cfg.pszAreaListFile) files.push_back(cfg.pszAreaListFile);
  if (cfg.pszDefRules) files.push_back(cfg.pszDefRules);
  for (const AreaRec* p = cfg.pAreas; p; p = p->pNext) {
    if (p->pszRules) files.push_back(p->pszRules);
  }
  AddNamed(files, cfg.apszFreqNotifyFile, kMaxList16);
  AddNamed(files, cfg.apszIdleNotifyFile, kMaxList16);
  for (const NewAreaInfo* p = cfg.pNewAreas; p; p = p->pNext) {
    AddNamed(files, p->apszNotifyFile, kMaxList16);
  }
  return files;
}

// Whether the path key `inner` is `outer` or lies inside it.
bool IsOrInside(const std::string& inner, const std::string& outer) {
  if (inner.compare(0, outer.size(), outer) != 0) return false;
  return inner.size() == outer.size() || outer.back() == '/' || inner[outer.size()] == '/';
}

// The key of an area's base path; empty when it has none.
std::string BaseKey(const AreaRec* pArea) {
  std::string path = TrimmedPath(pArea->pszPath);
  return path.empty() ? "" : UtiPathKey(path);
}

// The base of an area, as the keys of what it may not share.
struct BasePlace {
  std::string key;  // the path's key
  bool fMsgFolder;

  // Another base or folder at the path: the same, or (for a *.MSG folder) inside it.
  bool Meets(const std::string& path) const {
    return MeetsKey(UtiPathKey(TrimmedPath(path.c_str())));
  }
  bool MeetsKey(const std::string& other) const {
    return fMsgFolder ? IsOrInside(other, key) : other == key;
  }
  // A file at the path: inside a *.MSG folder, or one of a Squish base's files.
  bool HoldsFile(const std::string& path) const {
    std::string other = UtiPathKey(TrimmedPath(path.c_str()));
    if (fMsgFolder) return IsOrInside(other, key);
    for (const char* pszExt : kSquishExts) {
      if (other == key + pszExt) return true;
    }
    return false;
  }
};

// What a base at the path is shared with ("file <path>", "the netmail area <path>",
// "area <tag>"); empty when nothing. The area pSelf, when given, is the base's own.
std::string SharedWith(const std::string& path, bool fMsgFolder, const AreaRec* pSelf) {
  if (path.empty()) return "";
  const BasePlace place{UtiPathKey(path), fMsgFolder};
  for (const std::string& file : SystemFiles()) {
    if (!file.empty() && place.HoldsFile(file)) return "file " + file;
  }
  const struct {
    const std::string& path;
    const char* pszName;
  } kMail[] = {{cfg.achNetMail, "the netmail area "}, {cfg.achBadMail, "the BadMail area "}};
  for (const auto& mail : kMail) {
    if (!mail.path.empty() && place.Meets(mail.path)) return mail.pszName + mail.path;
  }
  for (const AreaRec* p = cfg.pAreas; p; p = p->pNext) {
    if (p != pSelf && p->pszPath && place.Meets(p->pszPath)) return std::string("area ") + p->achTag;
  }
  return "";
}

// After the commit: each area asked for, unless an area of the list has its base now
// there or, for a *.MSG folder, inside it (an area made in this run, whose folder would
// go with the emptied one). The bases of the list are looked at once for all deletions.
void DeletePendingAreaFiles() {
  std::vector<std::pair<std::string, const AreaRec*>> bases;
  for (const AreaRec* p = cfg.pAreas; p; p = p->pNext) {
    if (std::string key = BaseKey(p); !key.empty()) bases.emplace_back(std::move(key), p);
  }
  for (const AreaRec* pArea : PendingDeletions()) {
    const BasePlace place{BaseKey(pArea), !UtiIsSquishBase(pArea->pszSqshFlags)};
    auto it = place.key.empty() ? bases.end()
                                : std::find_if(bases.begin(), bases.end(), [&](const auto& base) {
                                    return place.MeetsKey(base.first);
                                  });
    if (it != bases.end()) {
      UtiLogMsg("! Area %s base %s is used by area %s, no files deleted\n", pArea->achTag,
                pArea->pszPath, it->second->achTag);
      continue;
    }
    UtiDeleteAreaFiles(pArea);
  }
  PendingDeletions().clear();
}

}  // namespace

DestroyedRec* UtiDestroyArea(AreaRec* pArea) {
  if (!UtiUnlinkArea(pArea)) return nullptr;
  DestroyedRec* pDead = UtiNewRec<DestroyedRec>();
  if (!pDead) {
    UtiLogMsg("! Insufficient memory (destroyed area)\n");
    UtiExit(255);
  }
  pDead->pArea = pArea;
  UtiListInsert(&cfg.pDestroyed, pDead, -1);
  RunFlags |= fUpdateConfigs;
  return pDead;
}

bool UtiDeleteAreaFiles(const AreaRec* pArea) {
  BaseFiles base;
  if (!FindBaseFiles(pArea, base)) return false;
  std::vector<OsDirEntry> entries;
  if (!OsListDir(base.folder, base.fMsgFolder ? "*" : base.name + ".sq?", entries)) return false;
  if (base.fMsgFolder) {
    UtiLogMsg("- Kill msg files in %s\n", base.folder.c_str());
  } else {
    UtiLogMsg("- Kill Squish files of %s\n", InFolder(base.folder, base.name).c_str());
  }
  for (const OsDirEntry& entry : entries) {
    std::string path = InFolder(base.folder, entry.name);
    // A folder inside is not the base's; a link is removed as the link it is.
    if (!BelongsToBase(base, entry.name) || (entry.fDir && !OsIsLink(path))) continue;
    OsDelete(path);
  }
  if (base.fMsgFolder && OsRemoveDir(base.folder)) {
    UtiLogMsg("- Kill msgs directory %s\n", base.folder.c_str());
  }
  return true;
}

bool UtiMayDestroyArea(const AreaRec* pArea) {
  if (RunFlagSet(fPreserveDestroyed)) return true;
  std::string what =
      SharedWith(TrimmedPath(pArea->pszPath), !UtiIsSquishBase(pArea->pszSqshFlags), pArea);
  if (what.empty()) return true;
  UtiLogMsg("! Area %s can't be destroyed, its files are shared with %s\n", pArea->achTag,
            what.c_str());
  return false;
}

bool UtiBasePathInUse(const std::string& path, bool fSquish) {
  if (!SharedWith(TrimmedPath(path.c_str()), !fSquish, nullptr).empty()) return true;
  if (fSquish) {
    for (const char* pszExt : kSquishExts) {
      if (OsExists(path + pszExt) || OsIsLink(path + pszExt)) return true;
    }
  }
  if (!OsIsDir(path)) return OsExists(path) || OsIsLink(path);
  std::vector<OsDirEntry> entries;
  return !OsListDir(path, "*", entries) || !entries.empty();
}

void UtiDeleteAreaFilesAtCommit(const AreaRec* pArea) {
  std::vector<const AreaRec*>& pending = PendingDeletions();
  if (pending.empty()) {
    UtiCommitOnCommit(DeletePendingAreaFiles);
    UtiCommitOnRollback(UtiForgetAreaDeletions);
  }
  pending.push_back(pArea);
}

void UtiForgetAreaDeletions() { PendingDeletions().clear(); }
