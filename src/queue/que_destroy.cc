#include "queue/que_destroy.h"

#include <string>
#include <vector>

#include "config/cfg_ops.h"
#include "frame/alloc.h"
#include "frame/checked.h"
#include "frame/fatal.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "platform/os.h"
#include "util/uti_commit.h"
#include "util/uti_list.h"
#include "util/uti_wild.h"

TRV_MODULE("TRVQUE");

namespace {

// Where an area's files are: the folder to list, and the names in it that belong to the
// base.
struct BaseFiles {
  std::string folder;   // "" for the current folder
  std::string pattern;  // "<name>.???" for a Squish base, "*" for a *.MSG folder
  bool fMsgFolder;
};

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
    base = BaseFiles{path, "*", true};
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
  base = BaseFiles{folder, name + ".???", false};
  return true;
}

std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// After the commit: each area asked for, unless an area of the list has its base now.
void DeletePendingAreaFiles() {
  for (const AreaRec* pArea : PendingDeletions()) {
    if (const AreaRec* pUser = pArea->pszPath ? UtiFindAreaByPath(pArea->pszPath) : nullptr) {
      UtiLogMsg("! Area %s base %s is used by area %s, no files deleted\n", pArea->achTag,
                pArea->pszPath, pUser->achTag);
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
  if (!OsListDir(base.folder, base.pattern, entries)) return false;
  UtiLogMsg("- Kill files matching %s/%s\n", base.folder.empty() ? "." : base.folder.c_str(),
            base.fMsgFolder ? "*.*" : base.pattern.c_str());
  for (const OsDirEntry& entry : entries) {
    std::string path = InFolder(base.folder, entry.name);
    // A folder inside is not the base's; a link is removed as the link it is.
    if (entry.fDir && !OsIsLink(path)) continue;
    OsDelete(path);
  }
  if (base.fMsgFolder && OsRemoveDir(base.folder)) {
    UtiLogMsg("- Kill msgs directory %s\n", base.folder.c_str());
  }
  return true;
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
