#include "util/uti_commit.h"

#include <algorithm>
#include <vector>

#include "frame/fatal.h"
#include "frame/log.h"
#include "util/uti_files.h"

namespace {

constexpr int kLockTries = 5;
constexpr unsigned kLockWaitMs = 1000;

const char kRecordHeader[] = "Tarvik commit record";
const char kRecordEnd[] = "end";

struct Replacement {
  std::string tmpPath;
  std::string path;
  std::string bakPath;
  OsFileInfo stamp;
};

struct CommitState {
  OsFile lock;  // held until the process ends
  std::string lockPath;
  std::string recordPath;
  std::vector<Replacement> files;
  std::vector<std::string> madeFolders;
  std::vector<UtiCommitAction> rollback;
  std::vector<UtiCommitAction> onCommitFirst;
  std::vector<UtiCommitAction> onCommit;
  bool fFailed = false;
  bool fDone = false;  // committed or taken back: nothing is left to do on the way out
};

CommitState& State() {
  static CommitState* pState = new CommitState;  // still there while the process exits
  return *pState;
}

void RollbackOnExit() { UtiCommitRollback(); }

// ---- Replacing one file ------------------------------------------------------------------

// Where a copied backup is written before it takes the backup's name.
std::string PartPath(const std::string& bakPath) { return bakPath + ".part"; }

// The folder part of a full path.
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Keeps the old file under the backup name: a hard link, or where the file system has
// none a copy made under a name of its own and renamed when complete, so a backup is
// never half written.
bool KeepBackup(const std::string& path, const std::string& bakPath) {
  if (!UtiDeleteFile(bakPath)) return false;
  if (OsLink(path, bakPath)) return true;
  std::string partPath = PartPath(bakPath);
  if (UtiCommitRemoveLeftover(partPath) && OsCopyFile(path, partPath)) {
    if (!OsCopyOwner(path, partPath)) {
      UtiLogMsg("$ Can't give %s the owner of %s\n", partPath.c_str(), path.c_str());
    }
    if (OsRename(partPath, bakPath)) return true;
  }
  UtiLogMsg("$ Can't write file: %s\n", bakPath.c_str());
  OsDelete(partPath);
  return false;
}

// Puts the temporary file in place of the file. Nothing to do when it is gone: a run that
// stopped after this rename left the new file in place already. Repeating the backup of
// an unreplaced file is harmless, so a replacement stopped anywhere can be done again.
bool Replace(const Replacement& r) {
  if (!OsExists(r.tmpPath)) return true;
  if (!r.bakPath.empty() && OsExists(r.path) && !KeepBackup(r.path, r.bakPath)) return false;
  return UtiRenameFile(r.tmpPath, r.path);
}

// Flushes the folders that hold the paths, each once.
bool SyncFoldersOf(const std::vector<std::string>& paths) {
  std::vector<std::string> done;
  bool fOk = true;
  for (const std::string& path : paths) {
    std::string dir = FolderOf(path);
    if (std::find(done.begin(), done.end(), dir) != done.end()) continue;
    done.push_back(dir);
    if (!OsSyncDir(path)) {
      UtiLogMsg("$ Can't write file: %s\n", path.c_str());
      fOk = false;
    }
  }
  return fOk;
}

// Flushes the folders of the replaced files and the record's.
bool SyncFolders(const std::vector<Replacement>& files, const std::string& recordPath) {
  std::vector<std::string> paths;
  for (const Replacement& r : files) paths.push_back(r.path);
  paths.push_back(recordPath);
  return SyncFoldersOf(paths);
}

bool ReplaceAll(const std::vector<Replacement>& files) {
  for (const Replacement& r : files) {
    if (!Replace(r)) return false;
  }
  return true;
}

bool RemoveRecord(const std::string& recordPath) {
  if ((OsIsFile(recordPath) && !OsDelete(recordPath)) || !OsSyncDir(recordPath)) {
    UtiLogMsg("$ Can't delete file: %s\n", recordPath.c_str());
    return false;
  }
  return true;
}

// The replacements a record names, from wherever an earlier try stopped, made to last.
bool PutInPlace(const std::vector<Replacement>& files, const std::string& recordPath) {
  return ReplaceAll(files) && SyncFolders(files, recordPath);
}

// Everything a record asks for.
bool FinishRecord(const std::vector<Replacement>& files, const std::string& recordPath) {
  return PutInPlace(files, recordPath) && RemoveRecord(recordPath);
}

// ---- The record ----------------------------------------------------------------------------

bool WriteRecord(const CommitState& s) {
  std::string text = std::string(kRecordHeader) + "\n";
  for (const Replacement& r : s.files) text += r.tmpPath + "\n" + r.path + "\n" + r.bakPath + "\n";
  text += std::string(kRecordEnd) + "\n";
  if (!UtiCommitWriteTemp(s.recordPath, text)) return false;
  if (!OsSyncDir(s.recordPath)) {
    UtiLogMsg("$ Can't write file: %s\n", s.recordPath.c_str());
    OsDelete(s.recordPath);
    return false;
  }
  return true;
}

// The replacements a record names; fComplete tells that it was written to its end (a
// record without its last line was never flushed whole, so its run never committed).
std::vector<Replacement> ReadRecord(const std::string& text, bool& fComplete) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a line cut short counts as not written
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::vector<Replacement> files;
  fComplete = false;
  if (lines.empty() || lines[0] != kRecordHeader) return files;
  size_t i = 1;
  for (; i + 3 <= lines.size() && lines[i] != kRecordEnd; i += 3) {
    files.push_back(Replacement{lines[i], lines[i + 1], lines[i + 2], OsFileInfo{}});
  }
  fComplete = i + 1 == lines.size() && lines[i] == kRecordEnd;
  return files;
}


// ---- Before the record ---------------------------------------------------------------------

// False, after its log line, when a file cannot be replaced: a folder stands under its
// name (a rename would fail after the record, and in every run after), or another
// program changed it since start-up read it.
bool FilesReplaceable(const std::vector<Replacement>& files) {
  for (const Replacement& r : files) {
    OsFileInfo now;
    bool fThere = OsStat(r.path, now);
    if (now.fDir) {
      UtiLogMsg("! %s is not a file, not updated\n", r.path.c_str());
      return false;
    }
    if (!r.stamp.fExists) continue;
    if (fThere && now.size == r.stamp.size && now.mtimeNs == r.stamp.mtimeNs) continue;
    UtiLogMsg("! File %s was changed by another program, not updated\n", r.path.c_str());
    return false;
  }
  return true;
}

void RemoveTempFiles(CommitState& s) {
  for (const Replacement& r : s.files) OsDelete(r.tmpPath);
  s.files.clear();
}

}  // namespace

bool UtiCommitLock(const std::string& lockPath, const std::string& recordPath) {
  CommitState& s = State();
  s.lockPath = lockPath;
  s.recordPath = recordPath;
  if (!s.lock.Open(lockPath, kOsRead | kOsWrite | kOsCreate)) {
    UtiLogMsg("$ Can't open file: %s\n", lockPath.c_str());
    return false;
  }
  for (int i = 0; i < kLockTries; ++i) {
    if (i > 0) OsSleepMs(kLockWaitMs);
    if (s.lock.LockByte(0)) {
      UtiSetExitHook(RollbackOnExit);
      return true;
    }
  }
  s.lock.Close();
  UtiLogMsg("! Another Tarvik run holds %s\n", lockPath.c_str());
  return false;
}

bool UtiCommitRecover() {
  CommitState& s = State();
  std::string text;
  if (!OsIsFile(s.recordPath) || !OsReadFile(s.recordPath, text)) return true;
  bool fComplete = false;
  std::vector<Replacement> files = ReadRecord(text, fComplete);
  if (!fComplete) {
    // Its run stopped before it committed: what it prepared is left over.
    for (const Replacement& r : files) UtiCommitRemoveLeftover(r.tmpPath);
    return RemoveRecord(s.recordPath);
  }
  UtiLogMsg("* Finishing the commit of an earlier run: %s\n", s.recordPath.c_str());
  if (!FinishRecord(files, s.recordPath)) {
    UtiLogMsg("! The commit of an earlier run can't be finished, see %s\n", s.recordPath.c_str());
    return false;
  }
  return true;
}

bool UtiCommitRemoveLeftover(const std::string& tmpPath) {
  OsFileInfo info;
  if (!OsStat(tmpPath, info) && !OsIsLink(tmpPath)) return true;
  if (OsDelete(tmpPath)) return true;
  UtiLogMsg("$ Delete failed: %s\n", tmpPath.c_str());
  return false;
}

bool UtiCommitCreateTemp(OsFile& file, const std::string& tmpPath) {
  if (!UtiCommitRemoveLeftover(tmpPath)) return false;
  return file.Open(tmpPath, kOsWrite | kOsCreate | kOsExclusive | kOsNoFollow);
}

bool UtiCommitWriteTemp(const std::string& tmpPath, const std::string& text) {
  OsFile file;
  bool fOk = UtiCommitCreateTemp(file, tmpPath) && file.Write(text) && file.Sync();
  file.Close();
  if (!fOk) {
    UtiLogMsg("$ Can't write file: %s\n", tmpPath.c_str());
    OsDelete(tmpPath);
  }
  return fOk;
}

void UtiCommitAddFile(const std::string& tmpPath, const std::string& path,
                      const std::string& bakPath, const OsFileInfo& stamp) {
  State().files.push_back(Replacement{tmpPath, path, bakPath, stamp});
}

void UtiCommitAddFolder(const std::string& path) { State().madeFolders.push_back(path); }

void UtiCommitFail() { State().fFailed = true; }

bool UtiCommitFailed() { return State().fFailed; }

void UtiCommitOnRollback(UtiCommitAction fn) { State().rollback.push_back(fn); }

void UtiCommitOnCommitFirst(UtiCommitAction fn) { State().onCommitFirst.push_back(fn); }

void UtiCommitOnCommit(UtiCommitAction fn) { State().onCommit.push_back(fn); }

bool UtiCommitRun() {
  CommitState& s = State();
  if (s.fDone) return true;
  if (s.fFailed || !FilesReplaceable(s.files)) {
    UtiCommitRollback();
    return false;
  }
  if (!s.files.empty()) {
    if (!SyncFoldersOf(s.madeFolders) || !WriteRecord(s)) {
      UtiCommitRollback();
      return false;
    }
    // From here on the change is decided. A step that fails is tried once more from
    // where it stopped (a full disk may have room again); what cannot be done now, the
    // next run finishes from the record.
    s.fDone = true;
    if (!PutInPlace(s.files, s.recordPath) && !PutInPlace(s.files, s.recordPath)) {
      UtiLogMsg("! Commit not finished, the next run finishes it from %s\n",
                s.recordPath.c_str());
      return false;
    }
    // Committed. A record that stays names nothing left to do; the next run removes it
    // at start-up, before it prepares anything of its own.
    RemoveRecord(s.recordPath);
  }
  s.fDone = true;
  s.files.clear();
  s.madeFolders.clear();
  s.rollback.clear();
  // An action may register another (a deletion that needs a base deleted after it): it
  // runs too, in its turn.
  for (size_t i = 0; i < s.onCommitFirst.size(); ++i) s.onCommitFirst[i]();
  for (size_t i = 0; i < s.onCommit.size(); ++i) s.onCommit[i]();
  s.onCommitFirst.clear();
  s.onCommit.clear();
  return true;
}

void UtiCommitRollback() {
  CommitState& s = State();
  if (s.fDone) return;
  s.fDone = true;
  bool fPrepared = s.fFailed || !s.rollback.empty() || !s.files.empty();
  for (size_t i = s.rollback.size(); i > 0; --i) s.rollback[i - 1]();
  s.rollback.clear();
  s.onCommitFirst.clear();
  s.onCommit.clear();
  RemoveTempFiles(s);
  s.madeFolders.clear();
  if (fPrepared) UtiLogMsg("! Run not committed: nothing changed, requests left for the next run\n");
}

void UtiCommitReset() {
  UtiSetExitHook(nullptr);
  CommitState& s = State();
  s.lock.Close();
  s.lockPath.clear();
  s.recordPath.clear();
  s.files.clear();
  s.madeFolders.clear();
  s.rollback.clear();
  s.onCommitFirst.clear();
  s.onCommit.clear();
  s.fFailed = false;
  s.fDone = false;
}
