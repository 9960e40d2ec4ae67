// Making what the layer wrote last: the kinds note every file they write (and every
// folder they make), and MbSyncWritten flushes them all at once when the caller needs
// them on the disk.
#include <set>
#include <string>

#include "msgbase/mb_int.h"

namespace {

// Sorted, so that each is flushed once and in the same order every time.
std::set<std::string> g_written;

// The folder that holds the path: "." for a bare name, "/" for a name at the root.
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// A path that is gone was removed again after it was written: nothing of it is left to
// flush but its entry, which goes with its folder.
bool SyncOne(const std::string& path) { return OsSyncPath(path) || !OsExists(path); }

}  // namespace

uint32_t mbSyncEpoch = 1;

void MbNoteWritten(const std::string& path) { g_written.insert(path); }

int16_t MbSyncWritten() {
  std::set<std::string> written;
  written.swap(g_written);
  ++mbSyncEpoch;
  // The folders that hold them, but for those flushed as made already.
  std::set<std::string> folders;
  for (const std::string& path : written) {
    std::string folder = FolderOf(path);
    if (!written.count(folder)) folders.insert(folder);
  }
  bool fOk = true;
  if (written.size() + folders.size() <= kMbSyncEachMax) {
    // The files first, so that no entry on the disk names a file that is not.
    for (const std::string& path : written) fOk = SyncOne(path) && fOk;
    for (const std::string& folder : folders) fOk = SyncOne(folder) && fOk;
  } else {
    for (const std::string& folder : folders) fOk = OsSyncFileSystem(folder) && fOk;
  }
  if (fOk) return 0;
  MbSetError(kMbErrNoDisk);
  return -1;
}
