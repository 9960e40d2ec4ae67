// The platform layer on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/os.h"

namespace {

// Maps the path spellings callers use, with either slash and letters in any case, onto names that
// exist on a case-sensitive file system, and wraps files, locks, child processes, time and the
// terminal. Operations on files and folders first resolve their path with OsResolvePath, which
// turns to FindNoCase and the cached listings when a name is not there as spelled. Calls that may
// add or remove a name are bracketed by a FolderChange, built before the system call and finished
// after it, so that the cache stays usable. The listings, the fixed time and the slept total
// belong to the whole process and have no lock.
time_t g_fixedTime = 0;
// Adds up the milliseconds asked for, not the time that really passed.
uint64_t g_sleptMs = 0;

// Writes all n bytes to the descriptor, again after an interruption; false on error.
bool WriteAll(int fd, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t put = ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

// Set in a copy of the process made by OsRunInCopy: nothing may change a file there.
bool g_fInCopy = false;

// False, with errno EROFS, where no file may change.
bool MayChangeFiles() {
  if (!g_fInCopy) return true;
  errno = EROFS;
  return false;
}

bool IsAsciiAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Folds ASCII letters to upper case: 'a' (97) becomes 'A' (65). Bytes from 128 up, as in UTF-8
// accented letters, stay as they are, so names that differ only in the case of such a letter do
// not match.
char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Splits a "/"-separated path into its components; empty ones are dropped.
std::vector<std::string> SplitComponents(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    // The test drops what lies between two slashes or beside an outer one: "/a//b/" gives "a" and
    // "b". A leading slash is lost here too, so callers have to note it themselves.
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The lstat makes a dangling link count as existing: its name is taken in the folder although stat
// fails on it.
bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 || ::stat(path.c_str(), &st) == 0;
}

// Case-insensitive lookups in a folder read the folder's names once and keep them, keyed
// by the folded name, for as long as the folder's own time stamps and inode stay the same;
// a hub's netmail folder holds thousands of messages and every new message is looked up.
// The changes this process makes itself bring a current listing up to date instead.
struct FolderListing {
  // Device and inode expose a folder that was replaced by another one at the same path.
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t mtimeNs = 0;
  // Catches a change after which the mtime was set back, since setting the mtime itself moves the
  // ctime.
  int64_t ctimeNs = 0;
  // One key can hold several names: "Mail" and "MAIL" both stand under "MAIL", with "MAIL" first
  // because capitals sort lower. A key is removed with its last name, so no list is ever empty.
  std::unordered_map<std::string, std::vector<std::string>> namesByFolded;  // each sorted
};

// The key is the folder's path as text, with "." for the current folder. FindNoCase and
// FolderChange must spell a folder alike, or a change would not find the listing it has to update.
std::unordered_map<std::string, FolderListing> g_listings;

// One number makes the stamps easy to compare: 2 seconds and 5 nanoseconds give 2000000005. The
// cast comes before the multiplication so that it is done in 64 bits.
int64_t StampNs(const struct timespec& ts) {
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string FoldName(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) c = FoldCase(c);
  return folded;
}

void ForgetListings() { g_listings.clear(); }

bool ListingIsCurrent(const FolderListing& listing, const struct stat& st) {
  return listing.dev == st.st_dev && listing.ino == st.st_ino &&
         listing.mtimeNs == StampNs(st.st_mtim) && listing.ctimeNs == StampNs(st.st_ctim);
}

void StampListing(FolderListing& listing, const struct stat& st) {
  listing.dev = st.st_dev;
  listing.ino = st.st_ino;
  listing.mtimeNs = StampNs(st.st_mtim);
  listing.ctimeNs = StampNs(st.st_ctim);
}

// Keeps the list sorted and free of duplicates. A name that is already there is normal, because
// opening an existing file with kOsCreate also reports an added name.
void AddName(FolderListing& listing, const std::string& name) {
  std::vector<std::string>& names = listing.namesByFolded[FoldName(name)];
  auto at = std::lower_bound(names.begin(), names.end(), name);
  if (at == names.end() || *at != name) names.insert(at, name);
}

void RemoveName(FolderListing& listing, const std::string& name) {
  auto it = listing.namesByFolded.find(FoldName(name));
  if (it == listing.namesByFolded.end()) return;
  std::vector<std::string>& names = it->second;
  names.erase(std::remove(names.begin(), names.end(), name), names.end());
  // FindNoCase takes front() of any list it finds, so an empty one must not stay behind.
  if (names.empty()) listing.namesByFolded.erase(it);
}

// Gives the kept listing when the folder's stamps still match, else reads the folder again and
// replaces it. Null means the path is no folder or cannot be opened. The pointer leads into
// g_listings and holds only until that entry is erased or the map is cleared.
const FolderListing* ListingOf(const std::string& dirPath) {
  struct stat st;
  if (::stat(dirPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  auto it = g_listings.find(dirPath);
  if (it != g_listings.end() && ListingIsCurrent(it->second, st)) return &it->second;
  DIR* dir = ::opendir(dirPath.c_str());
  if (!dir) return nullptr;
  FolderListing listing;
  // The stamps are those from before the reading. If the folder changes while it is read, its
  // newer stamps no longer match and the next lookup reads it again; stamps taken afterwards would
  // hide such a change.
  StampListing(listing, st);
  while (struct dirent* ent = ::readdir(dir)) AddName(listing, ent->d_name);
  ::closedir(dir);
  return &(g_listings[dirPath] = std::move(listing));
}

// A change this process makes to one name of a folder: a listing of the folder that was
// current just before the change is brought up to date after it; any other is dropped.
class FolderChange {
 public:
  enum Kind { kAdd, kRemove };
  // Has to be built before the system call, as only then can it tell whether the listing was
  // current. "in/1.msg" splits into "in" and "1.msg", "1.msg" into "." and "1.msg", and "/1.msg"
  // into "/" and "1.msg".
  FolderChange(const std::string& path, Kind kind) : kind_(kind) {
    size_t slash = path.rfind('/');
    folder_ = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    auto it = g_listings.find(folder_);
    struct stat st;
    fCurrent_ = it != g_listings.end() && ::stat(folder_.c_str(), &st) == 0 &&
                ListingIsCurrent(it->second, st);
    // A listing that is already behind has to go: adding this one name and stamping it anew would
    // pass it off as complete.
    if (!fCurrent_) g_listings.erase(folder_);
  }
  void Done(bool fChanged) {
    int savedErrno = errno;  // a failed call's error is still to be reported
    Update(fChanged);
    errno = savedErrno;
  }

 private:
  void Update(bool fChanged) {
    auto it = g_listings.find(folder_);
    // Either the folder was never listed or the constructor has dropped its stale listing; the
    // next lookup reads it from disk.
    if (it == g_listings.end()) return;
    struct stat st;
    if (!fCurrent_ || ::stat(folder_.c_str(), &st) != 0) {
      g_listings.erase(it);
      return;
    }
    if (fChanged) {
      if (kind_ == kAdd) {
        AddName(it->second, name_);
      } else {
        RemoveName(it->second, name_);
      }
    }
    // Takes over the stamps that the change itself gave the folder. Without this the listing would
    // look stale and the whole folder would be read again.
    StampListing(it->second, st);
  }

  Kind kind_;
  std::string folder_, name_;
  bool fCurrent_ = false;
};

// Finds the entry of `folder` that spells `name` without regard to case: the exact
// spelling wins (the callers test it first), then the first match in sorted order.
bool FindNoCase(const std::string& folder, const std::string& name, std::string& found) {
  const FolderListing* listing = ListingOf(folder.empty() ? "." : folder);
  if (!listing) return false;
  auto it = listing->namesByFolded.find(FoldName(name));
  if (it == listing->namesByFolded.end()) return false;
  found = it->second.front();
  return true;
}

// Avoids a doubled slash, so "/" and "a" give "/a", and leaves the name relative when the folder
// is empty.
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool IsDotName(const std::string& s) { return s == "." || s == ".."; }

}  // namespace

// ---- Paths -----------------------------------------------------------------------

std::string OsSlashes(const std::string& path) {
  // A backslash is a legal character in a POSIX name, but here it is taken as a separator
  // throughout.
  std::string out = path;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool OsHasDrive(const std::string& path) {
  return path.size() >= 2 && IsAsciiAlpha(path[0]) && path[1] == ':';
}

// Rewrites the path to the spelling found on disk, component by component. True does not mean that
// the path exists: what is missing is kept as the caller spelled it, so that new files can be
// named. With only the folder "Mail" on disk, "MAIL\new.msg" becomes "Mail/new.msg". False comes
// back just for a path with a drive letter.
bool OsResolvePath(const std::string& path, std::string& out) {
  if (OsHasDrive(path)) {
    errno = ENOENT;
    return false;
  }
  std::string slashed = OsSlashes(path);
  if (slashed.empty()) {
    out.clear();
    return true;
  }
  bool fAbsolute = slashed[0] == '/';
  std::vector<std::string> parts = SplitComponents(slashed);
  std::string current = fAbsolute ? "/" : "";
  // When the whole path, or its folder, exists as spelled, so does every component before
  // it: only what follows needs looking at, which saves a test per component.
  size_t first = 0;
  std::string joined = current;
  for (const std::string& part : parts) joined = JoinPath(joined, part);
  if (PathExists(joined)) {
    current = joined;
    first = parts.size();
  } else if (parts.size() > 1) {
    std::string folder = current;
    for (size_t i = 0; i + 1 < parts.size(); ++i) folder = JoinPath(folder, parts[i]);
    if (PathExists(folder)) {
      current = folder;
      first = parts.size() - 1;
    }
  }
  bool fStillExists = true;
  for (size_t i = first; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string candidate = JoinPath(current, part);
    // "." and ".." have no other spelling to search for. After the first component that is not
    // found, fStillExists stays false and the rest is appended as given, without further disk
    // access.
    if (fStillExists && !IsDotName(part) && !PathExists(candidate)) {
      std::string found;
      if (FindNoCase(current, part, found)) {
        candidate = JoinPath(current, found);
      } else {
        fStillExists = false;
      }
    }
    current = candidate;
  }
  // The split lost a final slash, so it is put back: "MAIL/" becomes "Mail/". The root already
  // ends in one and gets no second.
  if (slashed.size() > 1 && slashed.back() == '/' && !current.empty() && current.back() != '/')
    current += '/';
  out = current;
  return true;
}

bool OsCurrentDir(std::string& out) {
  char buf[4096];
  // A path that does not fit into the buffer with its closing zero makes getcwd fail with ERANGE.
  if (!::getcwd(buf, sizeof buf)) return false;
  out = buf;
  return true;
}

namespace {

// The components of an absolute path with "." and ".." folded as text, as a change of
// folder would fold them.
std::vector<std::string> FoldDots(const std::string& absolute) {
  std::vector<std::string> stack;
  for (const std::string& part : SplitComponents(absolute)) {
    if (part == ".") continue;
    if (part == "..") {
      // ".." at the root stays at the root: "/../a" gives "a", and "/a/b/../c" gives "a" and "c".
      if (!stack.empty()) stack.pop_back();
      continue;
    }
    stack.push_back(part);
  }
  return stack;
}

// The existing folder of the components, as the file system spells it. False when it
// does not exist or is no folder.
bool RealFolder(const std::vector<std::string>& parts, std::string& out) {
  std::string folder = "/";
  for (const std::string& part : parts) folder = JoinPath(folder, part);
  std::string resolved;
  // realpath matches case exactly, so the spelling on disk has to be found before it can follow
  // the links.
  if (!OsResolvePath(folder, resolved)) return false;
  char real[PATH_MAX];
  if (!::realpath(resolved.c_str(), real)) return false;
  struct stat st;
  if (::stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  out = real;
  return true;
}

}  // namespace

// Gives the absolute path with dots folded and the links of its folder followed. The folder must
// exist, the last component need not. With "/home/u" as current folder, "x/../New.txt" gives
// "/home/u/New.txt" even when "x" is missing, since dots are folded first. An empty path gives the
// current folder itself, without a final slash.
bool OsFullPath(const std::string& path, std::string& out) {
  if (OsHasDrive(path)) {
    errno = ENOENT;
    return false;
  }
  std::string slashed = OsSlashes(path);
  std::string absolute = slashed;
  if (slashed.empty() || slashed[0] != '/') {
    std::string cwd;
    if (!OsCurrentDir(cwd)) return false;
    absolute = JoinPath(cwd, slashed);
  }
  // The last component is kept apart: it need not exist.
  std::vector<std::string> parts = FoldDots(absolute);
  // With a final slash every component belongs to the folder, so all of them must exist and the
  // result ends in a slash too.
  bool fTrailingSlash = !slashed.empty() && slashed.back() == '/';
  std::string last;
  if (!fTrailingSlash && !parts.empty()) {
    last = parts.back();
    parts.pop_back();
  }
  std::string result;
  if (!RealFolder(parts, result)) return false;
  if (!last.empty()) {
    std::string found;
    // Only the folder went through realpath, so a link as the last component keeps its own name
    // instead of turning into its target.
    if (!PathExists(JoinPath(result, last)) && FindNoCase(result, last, found)) last = found;
    result = JoinPath(result, last);
  } else if (result.back() != '/') {
    result += '/';
  }
  out = result;
  return true;
}

// ---- Files and folders -------------------------------------------------------------

bool OsStat(const std::string& path, OsFileInfo& info) {
  // Reset first, so that a failure leaves no values of an earlier call behind. As stat follows
  // links, a dangling link fails here although PathExists accepts it.
  info = OsFileInfo{};
  std::string resolved;
  if (!OsResolvePath(path, resolved)) return false;
  struct stat st;
  if (::stat(resolved.c_str(), &st) != 0) return false;
  info.fExists = true;
  info.fDir = S_ISDIR(st.st_mode);
  info.size = st.st_size;
  info.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

bool OsExists(const std::string& path) {
  OsFileInfo info;
  return OsStat(path, info);
}

// Whatever exists and is no folder counts as a file, devices and pipes included.
bool OsIsFile(const std::string& path) {
  OsFileInfo info;
  return OsStat(path, info) && !info.fDir;
}

bool OsIsDir(const std::string& path) {
  OsFileInfo info;
  return OsStat(path, info) && info.fDir;
}

bool OsDelete(const std::string& path) {
  if (!MayChangeFiles()) return false;
  std::string resolved;
  if (!OsResolvePath(path, resolved)) return false;
  FolderChange change(resolved, FolderChange::kRemove);
  bool fDone = ::unlink(resolved.c_str()) == 0;
  change.Done(fDone);
  return fDone;
}

bool OsRename(const std::string& from, const std::string& to) {
  if (!MayChangeFiles()) return false;
  std::string src, dst;
  if (!OsResolvePath(from, src) || !OsResolvePath(to, dst)) return false;
  if (!OsFaultCheck()) return false;
  FolderChange leave(src, FolderChange::kRemove), arrive(dst, FolderChange::kAdd);
  bool fDone = ::rename(src.c_str(), dst.c_str()) == 0;
  leave.Done(fDone);
  arrive.Done(fDone);
  return fDone;
}

bool OsLink(const std::string& existing, const std::string& newPath) {
  if (!MayChangeFiles()) return false;
  std::string src, dst;
  if (!OsResolvePath(existing, src) || !OsResolvePath(newPath, dst)) return false;
  if (!OsFaultCheck()) return false;
  FolderChange change(dst, FolderChange::kAdd);
  bool fDone = ::link(src.c_str(), dst.c_str()) == 0;
  change.Done(fDone);
  return fDone;
}

// Holds the whole content in memory and refuses a target that exists or is a link. True means the
// data was synced; the new name in its folder needs OsSyncDir as well. A failure after the Open
// leaves the new file in place.
bool OsCopyFile(const std::string& from, const std::string& to) {
  std::string data;
  if (!OsReadFile(from, data)) return false;
  OsFile out;
  if (!out.Open(to, kOsWrite | kOsCreate | kOsExclusive | kOsNoFollow)) return false;
  OsCopyMode(from, to);  // before the first byte; fails only where there are no permissions
  return out.Write(data) && out.Sync();
}

bool OsIsLink(const std::string& path) {
  std::string resolved;
  if (!OsResolvePath(path, resolved)) return false;
  struct stat st;
  return ::lstat(resolved.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool OsCopyOwner(const std::string& from, const std::string& to) {
  if (!MayChangeFiles()) return false;
  std::string src, dst;
  if (!OsResolvePath(from, src) || !OsResolvePath(to, dst)) return false;
  struct stat old, now;
  if (::stat(src.c_str(), &old) != 0 || ::stat(dst.c_str(), &now) != 0) return false;
  if (old.st_uid == now.st_uid && old.st_gid == now.st_gid) return true;
  // Never through a link: the file itself gets the owner.
  return ::lchown(dst.c_str(), old.st_uid, old.st_gid) == 0;
}

bool OsCopyMode(const std::string& from, const std::string& to) {
  if (!MayChangeFiles()) return false;
  std::string src, dst;
  if (!OsResolvePath(from, src) || !OsResolvePath(to, dst)) return false;
  struct stat st;
  if (::stat(src.c_str(), &st) != 0) return false;
  return ::chmod(dst.c_str(), st.st_mode & 07777) == 0;
}

namespace {

// The folder part of a resolved path: "." for a bare name, "/" for a name at the root.
std::string FolderOfResolved(const std::string& resolved) {
  size_t slash = resolved.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : resolved.substr(0, slash);
}

int OpenToFlush(const std::string& path, int extraFlags = 0) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extraFlags);
}

// Applies the flush to an open descriptor (false when it is not open) and closes it,
// keeping the flush's error.
bool FlushAndClose(int fd, int (*pfnFlush)(int)) {
  if (fd < 0) return false;
  bool fOk = pfnFlush(fd) == 0;
  int savedErrno = errno;
  ::close(fd);
  errno = savedErrno;
  return fOk;
}

}  // namespace

bool OsSyncFileSystem(const std::string& path) {
  std::string resolved;
  if (!OsResolvePath(path, resolved)) return false;
  if (!OsFaultCheck()) return false;
  int fd = OpenToFlush(resolved);
  if (fd < 0) fd = OpenToFlush(FolderOfResolved(resolved), O_DIRECTORY);
  return FlushAndClose(fd, ::syncfs);
}

bool OsSyncDir(const std::string& path) {
  std::string resolved;
  if (!OsResolvePath(path, resolved)) return false;
  if (!OsFaultCheck()) return false;
  return FlushAndClose(OpenToFlush(FolderOfResolved(resolved), O_DIRECTORY), ::fsync);
}

bool OsSyncPath(const std::string& path) {
  std::string resolved;
  if (!OsResolvePath(path, resolved)) return false;
  if (!OsFaultCheck()) return false;
  return FlushAndClose(OpenToFlush(resolved), ::fsync);
}

bool OsMakeDir(const std::string& path) {
  if (g_fInCopy) return true;
  std::string resolved;
  if (!OsResolvePath(path, resolved)) return false;
  FolderChange change(resolved, FolderChange::kAdd);
  bool fDone = ::mkdir(resolved.c_str(), 0777) == 0;
  change.Done(fDone);
  return fDone;
}

bool OsRemoveDir(const std::string& path) {
  if (!MayChangeFiles()) return false;
  std::string resolved;
  if (!OsResolvePath(path, resolved)) return false;
  FolderChange change(resolved, FolderChange::kRemove);
  bool fDone = ::rmdir(resolved.c_str()) == 0;
  change.Done(fDone);
  return fDone;
}

// When the file cannot be opened, out keeps its old content; when a later read fails, it holds the
// part read so far.
bool OsReadFile(const std::string& path, std::string& out) {
  OsFile file;
  if (!file.Open(path, kOsRead)) return false;
  out.clear();
  char buf[65536];
  for (;;) {
    long n = file.Read(buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

OsFile::~OsFile() { Close(); }

OsFile::OsFile(OsFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  // Ownership moves with the descriptor; without this both objects would close it.
  other.fd_ = -1;
}

OsFile& OsFile::operator=(OsFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

bool OsFile::Open(const std::string& path, unsigned mode) {
  Close();
  std::string resolved;
  if (!OsResolvePath(path, resolved)) return false;
  int flags = O_CLOEXEC;
  if ((mode & kOsRead) && (mode & kOsWrite)) {
    flags |= O_RDWR;
  } else if (mode & kOsWrite) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  if (mode & kOsCreate) flags |= O_CREAT;
  if (mode & kOsTruncate) flags |= O_TRUNC;
  if (mode & kOsExclusive) flags |= O_EXCL;
  if (mode & kOsAppend) flags |= O_APPEND;
  if (mode & kOsNoFollow) flags |= O_NOFOLLOW;
  // In a copy of the process an existing file still opens to write (its writes are
  // refused), but none is made or emptied. Only there is it worth looking the file up.
  bool fChanges =
      g_fInCopy && ((mode & kOsTruncate) || ((mode & kOsCreate) && !PathExists(resolved)));
  if (fChanges && !MayChangeFiles()) return false;
  int fd;
  if (mode & kOsCreate) {
    FolderChange change(resolved, FolderChange::kAdd);
    fd = ::open(resolved.c_str(), flags, 0666);
    change.Done(fd >= 0);
  } else {
    fd = ::open(resolved.c_str(), flags, 0666);
  }
  if (fd < 0) return false;
  fd_ = fd;
  path_ = resolved;
  return true;
}

void OsFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second Close, such as the one from the destructor, do nothing.
  fd_ = -1;
}

// May return fewer bytes than asked for; 0 is the end of the file and -1 an error.
long OsFile::Read(void* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got < 0 && errno == EINTR) continue;
    return static_cast<long>(got);
  }
}

bool OsFile::Write(const void* buf, size_t n) {
  if (!MayChangeFiles()) return false;
  return OsFaultCheck() && WriteAll(fd_, buf, n);
}

// Leaves the file position alone. A count below n means the end of the file: from a 10-byte file,
// 8 bytes at offset 6 give 4. An error gives -1 even if some bytes had arrived.
long OsFile::ReadAt(int64_t offset, void* buf, size_t n) {
  char* p = static_cast<char*>(buf);
  size_t total = 0;
  while (total < n) {
    ssize_t got = ::pread(fd_, p + total, n - total, offset + static_cast<int64_t>(total));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  return static_cast<long>(total);
}

bool OsFile::WriteAt(int64_t offset, const void* buf, size_t n) {
  if (!MayChangeFiles()) return false;
  if (!OsFaultCheck()) return false;
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t put = ::pwrite(fd_, p, n, offset);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    offset += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

bool OsFile::Seek(int64_t offset) { return ::lseek(fd_, offset, SEEK_SET) >= 0; }

int64_t OsFile::Tell() { return ::lseek(fd_, 0, SEEK_CUR); }

int64_t OsFile::Size() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

bool OsFile::SetSize(int64_t size) { return MayChangeFiles() && ::ftruncate(fd_, size) == 0; }

bool OsFile::Sync() {
  if (!OsFaultCheck()) return false;
  return ::fsync(fd_) == 0;
}

void OsFile::StartSync() {
#ifdef SYNC_FILE_RANGE_WRITE
  if (fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

namespace {

// Does not wait: it returns false at once when another holder has the byte. The byte may lie
// beyond the end of the file.
bool ByteLock(int fd, int64_t offset, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
#ifdef F_OFD_SETLK
  // These locks belong to the open file, so two OsFile objects of one process that opened the same
  // file exclude each other. The F_SETLK locks used as a fallback belong to the process and do
  // not.
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
  // EINVAL means that the kernel does not know this kind of lock. Any other error, such as a byte
  // held elsewhere, is the answer and must not be tried again with the other kind.
  if (errno != EINVAL) return false;
  lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
#endif
  return ::fcntl(fd, F_SETLK, &lock) == 0;
}

}  // namespace

// An exclusive lock needs a file opened for writing.
bool OsFile::LockByte(int64_t offset) { return ByteLock(fd_, offset, F_WRLCK); }

bool OsFile::UnlockByte(int64_t offset) { return ByteLock(fd_, offset, F_UNLCK); }

bool OsNameMatch(const std::string& name, const std::string& pattern) {
  // Iterative "*" and "?" matching without regard to case.
  size_t n = 0, p = 0, starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string::npos) {
      // Goes back to the last "*" and lets it take one more character. For "abcbd" and "A*BD" the
      // star first takes nothing, "B" matches "b" but "D" fails on "c"; after the star has taken
      // "bc", "BD" matches the rest.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool OsListDir(const std::string& folder, const std::string& pattern,
               std::vector<OsDirEntry>& out) {
  out.clear();
  std::string resolved;
  if (!OsResolvePath(folder.empty() ? "." : folder, resolved)) return false;
  DIR* dir = ::opendir(resolved.empty() ? "." : resolved.c_str());
  if (!dir) return false;
  // "*.*" stands for all names here, those without a dot too; OsNameMatch would turn down "README"
  // for it.
  bool fAll = pattern.empty() || pattern == "*" || pattern == "*.*";
  while (struct dirent* ent = ::readdir(dir)) {
    std::string name = ent->d_name;
    if (IsDotName(name)) continue;
    if (!fAll && !OsNameMatch(name, pattern)) continue;
    OsDirEntry entry;
    entry.name = name;
    struct stat st;
    // An entry whose stat fails, such as a dangling link or a file deleted meanwhile, is still
    // listed, with its other fields left at their defaults.
    if (::stat(JoinPath(resolved, name).c_str(), &st) == 0) {
      entry.fDir = S_ISDIR(st.st_mode);
      entry.size = st.st_size;
      entry.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    out.push_back(std::move(entry));
  }
  ::closedir(dir);
  // readdir promises no order; sorting by bytes gives a stable one, with capitals before small
  // letters.
  std::sort(out.begin(), out.end(),
            [](const OsDirEntry& a, const OsDirEntry& b) { return a.name < b.name; });
  return true;
}

// ---- Environment and processes -----------------------------------------------------

const char* OsGetEnv(const char* name) { return std::getenv(name); }

std::string OsCommandInterpreter() {
  const char* comspec = OsGetEnv("COMSPEC");
  // An empty COMSPEC counts as unset. Whatever is named there is started with "-c" by OsRunProgram
  // and has to understand it.
  return (comspec && *comspec) ? comspec : "/bin/sh";
}

namespace {

// Starts the program with the arguments, found on PATH when its name has no "/". The
// child reports a failed exec through a pipe that the exec itself closes, so a failure
// to start is told apart from a program that exits with 127. 0 and the child's id on
// success, else the error number.
int SpawnProgram(std::vector<std::string>& argvStore, pid_t& pid) {
  std::vector<char*> argv;
  // The pointers lead into the strings of argvStore, which must stay unchanged until the exec.
  for (std::string& s : argvStore) argv.push_back(s.data());
  argv.push_back(nullptr);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  // Text still in the buffers has to come out ahead of what the program prints.
  std::fflush(stdout);
  std::fflush(stderr);
  pid = ::fork();
  if (pid < 0) {
    int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return err;
  }
  if (pid == 0) {
    ::execvp(argv[0], argv.data());
    int err = errno;
    ssize_t n = ::write(report[1], &err, sizeof err);
    (void)n;
    ::_exit(127);
  }
  ::close(report[1]);
  // The parent had to give up its write end before reading, or the pipe would never end and read
  // would wait forever.
  int childErr = 0;
  ssize_t got;
  while ((got = ::read(report[0], &childErr, sizeof childErr)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  // A successful exec closes the pipe with nothing in it, so got is 0. A full int is the child's
  // errno, and that child has ended but still has to be waited for.
  return got == static_cast<ssize_t>(sizeof childErr) ? childErr : 0;
}

// The exit status of the child: 0 to 255, 128 plus the signal number, -1 on error.
int WaitForChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A program killed by signal 9 gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The command text with "$@" after it, or false when "$@" would not reach the command
// as its arguments but stand as a command of its own, running the first argument as the
// program: after an empty text, a line end, or a final ";", "&" or "|".
bool ScriptWithArguments(const std::string& commandText, std::string& script) {
  size_t last = commandText.find_last_not_of(" \t\r\n");
  if (last == std::string::npos || std::strchr(";&|", commandText[last])) return false;
  // The blanks and line ends are cut off so that the arguments stand on the command's own line:
  // "view -q" with a line end becomes view -q "$@".
  script = commandText.substr(0, last + 1) + " \"$@\"";
  return true;
}

}  // namespace

int OsRunProgram(const std::string& commandText, const std::vector<std::string>& args) {
  if (!MayChangeFiles()) return -1;
  std::string script;
  if (!ScriptWithArguments(commandText, script)) {
    errno = EINVAL;
    return -1;
  }
  std::vector<std::string> argvStore = {OsCommandInterpreter(), "-c", script, "tarvik"};
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  pid_t pid = -1;
  if (int err = SpawnProgram(argvStore, pid)) {
    if (pid > 0) WaitForChild(pid);
    errno = err;
    return -1;
  }
  int status = WaitForChild(pid);
  ForgetListings();  // the program may have changed any folder
  return status;
}

// ---- A copy of the process ---------------------------------------------------------------

namespace {

// In the copy: runs fn, hands its bytes through the pipe and ends without a trace. An
// exception out of fn ends the copy as unfinished: unwound further, it would reach the
// caller's code and run on there as a second process.
[[noreturn]] void RunCopy(const std::function<void(std::string& out)>& fn, int fdOut) {
  g_fInCopy = true;
  std::string out;
  bool fSent = false;
  try {
    fn(out);
    fSent = WriteAll(fdOut, out.data(), out.size());
  } catch (...) {
  }
  std::fflush(nullptr);
  ::_exit(fSent ? 0 : 1);
}

}  // namespace

bool OsRunInCopy(const std::function<void(std::string& out)>& fn, std::string& out) {
  out.clear();
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    errno = err;
    return false;
  }
  if (pid == 0) {
    ::close(pipeFds[0]);
    RunCopy(fn, pipeFds[1]);
  }
  ::close(pipeFds[1]);
  char buf[65536];
  for (;;) {
    ssize_t got = ::read(pipeFds[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  ::close(pipeFds[0]);
  if (WaitForChild(pid) == 0) return true;
  out.clear();
  return false;
}

// ---- Time ------------------------------------------------------------------------------

time_t OsTimeNow() {
  // Zero means that no time is fixed, so OsSetFixedTime(0) returns to the running clock. A fixed
  // time is given as it is, without the test shift.
  return g_fixedTime ? g_fixedTime : static_cast<time_t>(::time(nullptr) + OsTestClockShift());
}

bool OsLocalTime(time_t t, struct tm& out) { return ::localtime_r(&t, &out) != nullptr; }

bool OsUtcTimeAt(time_t t, struct tm& out) { return ::gmtime_r(&t, &out) != nullptr; }

OsUtcTime OsUtcNow() {
  struct timeval tv {};
  ::gettimeofday(&tv, nullptr);
  tv.tv_sec = static_cast<time_t>(tv.tv_sec + OsTestClockShift());
  // Replaces the shifted time, as in OsTimeNow, and clears the fraction so that repeated calls
  // give the same result.
  if (g_fixedTime) {
    tv.tv_sec = g_fixedTime;
    tv.tv_usec = 0;
  }
  struct tm utc {};
  time_t secs = tv.tv_sec;
  ::gmtime_r(&secs, &utc);
  OsUtcTime out{};
  // tm_year counts from 1900 and tm_mon from 0: 124 and 0 become the year 2024 and month 1.
  out.year = static_cast<uint16_t>(utc.tm_year + 1900);
  out.month = static_cast<uint16_t>(utc.tm_mon + 1);
  out.dayOfWeek = static_cast<uint16_t>(utc.tm_wday);
  out.day = static_cast<uint16_t>(utc.tm_mday);
  out.hour = static_cast<uint16_t>(utc.tm_hour);
  out.minute = static_cast<uint16_t>(utc.tm_min);
  out.second = static_cast<uint16_t>(utc.tm_sec);
  out.millisecond = static_cast<uint16_t>(tv.tv_usec / 1000);
  return out;
}

// The sign is turned so that east is positive: one hour east of UTC, timezone is -3600 and the
// result 3600.
long OsTzOffsetSeconds() {
  ::tzset();
  // POSIX timezone is seconds west of UTC, without daylight saving.
  return -static_cast<long>(timezone);
}

void OsSleepMs(unsigned ms) {
  g_sleptMs += ms;
  ::usleep(static_cast<useconds_t>(ms) * 1000);
}

uint64_t OsSleptMs() { return g_sleptMs; }

void OsSetFixedTime(time_t t) { g_fixedTime = t; }

// ---- Console and memory -----------------------------------------------------------------

bool OsStdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

namespace {
int g_stdoutAside = -1;
}  // namespace

bool OsSetAsideStdout() {
  std::fflush(stdout);
  g_stdoutAside = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  return g_stdoutAside >= 0 && ::dup2(STDERR_FILENO, STDOUT_FILENO) >= 0;
}

bool OsWriteSetAsideStdout(const std::string& text) {
  return WriteAll(g_stdoutAside, text.data(), text.size());
}

// Gives the first byte typed within the time, or -1 when none comes or standard input is no
// terminal. Keys typed before the call are thrown away, so that they do not answer a question not
// yet seen. Once the mode is changed, the function must not return without restoring it.
int OsWaitKey(int seconds) {
  if (::isatty(STDIN_FILENO) != 1) return -1;
  struct termios saved {};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return -1;
  struct termios raw = saved;
  // Without ISIG, Ctrl-C is read as a key like any other instead of ending the process
  // with the terminal still in this mode.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
  // With both at 0, read returns at once; the waiting is left to poll, which has the time limit.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  int key = -1;
  struct pollfd pfd {STDIN_FILENO, POLLIN, 0};
  if (::poll(&pfd, 1, seconds * 1000) > 0) {
    // Unsigned, so that bytes from 128 up give 128 to 255 and are not mistaken for the -1 of no
    // key.
    unsigned char c;
    if (::read(STDIN_FILENO, &c, 1) == 1) key = c;
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return key;
}

namespace {

// The bytes of a "<name>: <n> kB" line of a /proc file; false when there is none.
bool ReadProcKb(const char* pszPath, const char* pszFormat, uint64_t* pcb) {
  std::FILE* f = std::fopen(pszPath, "r");
  if (!f) return false;
  char line[256];
  unsigned long long kb = 0;
  bool fFound = false;
  while (!fFound && std::fgets(line, sizeof line, f)) fFound = std::sscanf(line, pszFormat, &kb) == 1;
  std::fclose(f);
  if (fFound) *pcb = static_cast<uint64_t>(kb) * 1024;
  return fFound;
}

}  // namespace

uint64_t OsPeakMemory() {
  uint64_t cb = 0;
  if (ReadProcKb("/proc/self/status", "VmHWM: %llu kB", &cb)) return cb;
  struct rusage usage {};
  if (::getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss < 0) return 0;
#if defined(__APPLE__)
  return static_cast<uint64_t>(usage.ru_maxrss);  // counted in bytes there
#else
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // in kilobytes
#endif
}

uint64_t OsAvailableMemory() {
  uint64_t cb = 0;
  if (ReadProcKb("/proc/meminfo", "MemAvailable: %llu kB", &cb)) return cb;
  long pages = ::sysconf(_SC_AVPHYS_PAGES);
  long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages < 0 || pageSize < 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

// ---- The system itself ---------------------------------------------------------------

const char* OsPlatformName() {
#if defined(__linux__)
  return "LNX";
#else
  return "UNX";
#endif
}

std::string OsSystemConfigDir() {
  const char* pszTestDir = OsTestConfigDir();
  return pszTestDir ? pszTestDir : "/etc/tarvik";
}

// ---- Errors ----------------------------------------------------------------------------

int OsErrno() { return errno; }

const char* OsErrorText(int err) { return std::strerror(err); }
