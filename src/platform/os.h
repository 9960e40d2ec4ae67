// The platform layer: the only code that talks to the operating system.
//
// Paths read from configuration, the command line or the environment may use "\" or
// "/" as separators. There are no drives: a path that starts with a letter and a colon
// names a drive that does not exist, so resolving or opening it fails. Opening,
// testing, deleting, renaming or listing an existing file or folder finds it without
// regard to case, component by component, when the exact spelling does not exist
// (the exact spelling wins, then the first match in sorted order). A file or folder
// that does not exist yet is created with the spelling given, inside the resolved
// existing folders. Paths keep the case in which they were written.
//
// Every call that fails leaves errno set, so that a "$" log line written right after
// it carries the system's error text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

// ---- Paths -------------------------------------------------------------------------

// "\" becomes "/"; nothing else changes.
std::string OsSlashes(const std::string& path);

// True when the path begins with a drive letter and a colon ("C:...").
bool OsHasDrive(const std::string& path);

// Resolves the path against the file system without regard to case, component by
// component, as far as components exist; the rest is kept as written. The result uses
// "/" separators and is relative when the input was. False for a path with a drive.
bool OsResolvePath(const std::string& path, std::string& out);

// The absolute form of the path: "." and ".." resolved, the existing folders spelled as
// the file system spells them, the last component kept as written (it need not exist).
// False when the path has a drive or its folder does not exist. The process's current
// folder is never changed.
bool OsFullPath(const std::string& path, std::string& out);

// The current folder, absolute. False on failure.
bool OsCurrentDir(std::string& out);

// ---- Files and folders -----------------------------------------------------------

struct OsFileInfo {
  bool fExists = false;
  bool fDir = false;
  int64_t size = 0;
  int64_t mtimeNs = 0;  // modification time, nanoseconds since 1970
};

bool OsStat(const std::string& path, OsFileInfo& info);
bool OsExists(const std::string& path);       // a file or a folder
bool OsIsFile(const std::string& path);
bool OsIsDir(const std::string& path);
bool OsIsLink(const std::string& path);       // a symbolic link, whether its target exists or not
bool OsDelete(const std::string& path);       // a file
bool OsRename(const std::string& from, const std::string& to);  // replaces `to` atomically
bool OsLink(const std::string& existing, const std::string& newPath);  // hard link
// The copy is a new file (false when `to` exists, also as a symbolic link) with the
// permissions of the original before anything is written into it.
bool OsCopyFile(const std::string& from, const std::string& to);
// Gives the file `to` the access permissions of `from`, so that a file written anew in
// place of another is open to no more users than the one it replaces.
bool OsCopyMode(const std::string& from, const std::string& to);
// Gives the file `to` the owner and group of `from`. True when they are the same already
// or could be set; false (errno set) where the process may not give them.
bool OsCopyOwner(const std::string& from, const std::string& to);
// Flushes to the disk the folder that holds the file, so that a rename or link made in
// it survives a power cut. A sync for fault injection.
bool OsSyncDir(const std::string& path);
// Flushes to the disk everything written to the file system that holds the path (or, when
// it does not exist, its folder): one call in place of a flush per file for many small
// files, such as the messages of a run. A sync for fault injection.
bool OsSyncFileSystem(const std::string& path);
// Flushes to the disk the file or folder itself (a folder: its entries), not the folder
// that holds it. False (errno set) when it cannot be opened or flushed. A sync for fault
// injection.
bool OsSyncPath(const std::string& path);
bool OsMakeDir(const std::string& path);      // one level
bool OsRemoveDir(const std::string& path);    // an empty folder

// Reads a whole file as bytes. False when it cannot be opened or read.
bool OsReadFile(const std::string& path, std::string& out);

// Open modes of OsFile, combined with OR.
enum : unsigned {
  kOsRead = 0x01,
  kOsWrite = 0x02,
  kOsCreate = 0x04,     // create when missing
  kOsTruncate = 0x08,   // empty an existing file
  kOsExclusive = 0x10,  // with kOsCreate: fail when the file exists
  kOsAppend = 0x20,     // every write goes to the end
  kOsNoFollow = 0x40,   // fail when the path is a symbolic link
};

// An open file, shared with other processes, denying nothing. Closed by the destructor.
class OsFile {
 public:
  OsFile() = default;
  ~OsFile();
  OsFile(OsFile&& other) noexcept;
  OsFile& operator=(OsFile&& other) noexcept;
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;

  bool Open(const std::string& path, unsigned mode);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }  // as resolved when opened

  // Reads up to n bytes at the current position; the count read, 0 at the end, -1 on error.
  long Read(void* buf, size_t n);
  // Writes all n bytes at the current position; false on error (a short write is one).
  bool Write(const void* buf, size_t n);
  bool Write(const std::string& text) { return Write(text.data(), text.size()); }
  // Positioned forms that leave the current position alone.
  long ReadAt(int64_t offset, void* buf, size_t n);
  bool WriteAt(int64_t offset, const void* buf, size_t n);

  bool Seek(int64_t offset);  // from the start
  int64_t Tell();             // -1 on error
  int64_t Size();             // -1 on error
  bool SetSize(int64_t size);
  bool Sync();                // flush to the disk
  // Starts writing what the file holds to the disk without waiting for it, so that the
  // Sync that must follow has less left to wait for. Where the system has no way to, or
  // it fails, nothing happens: only Sync makes the data durable.
  void StartSync();

    // A non-waiting exclusive lock on one byte, kept by this open file only: closing
  // another descriptor of the same file does not drop it. False when another holder has it.
  bool LockByte(int64_t offset);
  bool UnlockByte(int64_t offset);

 private:
  int fd_ = -1;
  std::string path_;
};

// One entry of a folder listing.
struct OsDirEntry {
  std::string name;
  bool fDir = false;
  int64_t size = 0;
  int64_t mtimeNs = 0;
};

// Lists the entries of a folder whose names match a pattern of "*" and "?" without
// regard to case ("*" alone, or an empty pattern, lists everything; "." and ".." never
// appear). Entries come in sorted order.
bool OsListDir(const std::string& folder, const std::string& pattern,
               std::vector<OsDirEntry>& out);

// The DOS-style name pattern test used by OsListDir.
bool OsNameMatch(const std::string& name, const std::string& pattern);

// ---- Environment and processes ---------------------------------------------------

// The value of an environment variable, or null when it is not set.
const char* OsGetEnv(const char* name);

// The command interpreter for external programs: COMSPEC when set and not empty, else
// /bin/sh. A name without "/" is looked for on PATH.
std::string OsCommandInterpreter();

// Runs the SysOp's command text through OsCommandInterpreter() as
//   interpreter -c '<commandText> "$@"' tarvik <args...>
// so every argument reaches the command as one word, unchanged, and none of them is
// ever interpreted by the shell. Waits for it. Returns its exit status (0 to 255; 128 plus
// the signal number when killed), or -1 when it could not be started. A command text
// that is empty or ends in ";", "&" or "|" is refused (-1): "$@" would then stand alone
// and run the first argument as the program. Blanks and line ends after the command are
// dropped for the same reason.
int OsRunProgram(const std::string& commandText, const std::vector<std::string>& args);

// ---- A copy of the process -----------------------------------------------------------

// Runs fn in a copy of this process (fork) and hands back in `out` the bytes fn put into
// its argument. Standard output and error are flushed before the copy is made and again
// before it ends with _exit, so its output and log lines appear once and in order; no
// exit handler or destructor runs in it, and nothing of its memory reaches this process.
// The copy changes no file: every call of this layer that would create, write, rename,
// delete, link or run fails in it with EROFS, except OsMakeDir, which reports the folder
// made without making it (so that work which would make folders answers as it would).
// Files opened before stay open and readable; an existing file may be opened to write,
// but every write to it fails. False, with `out` empty, when the copy could
// not be made or did not finish fn.
bool OsRunInCopy(const std::function<void(std::string& out)>& fn, std::string& out);

// ---- Time ----------------------------------------------------------------------------

struct OsUtcTime {
  uint16_t year, month, dayOfWeek, day, hour, minute, second, millisecond;
};

time_t OsTimeNow();                       // seconds since 1970 (UTC)
bool OsLocalTime(time_t t, struct tm& out);
bool OsUtcTimeAt(time_t t, struct tm& out);  // the calendar time in UTC
OsUtcTime OsUtcNow();
long OsTzOffsetSeconds();                 // standard (non-daylight) offset east of UTC
void OsSleepMs(unsigned ms);
// The milliseconds the process has asked OsSleepMs to sleep so far (tests check that a
// run never waited).
uint64_t OsSleptMs();

// Tests may freeze the clock; 0 lets it run again. Affects OsTimeNow and OsUtcNow.
void OsSetFixedTime(time_t t);

// ---- Character sets ------------------------------------------------------------------

// True when the system can convert text from the character set (an iconv name such as
// "CP437" or "CP866") to UTF-8.
bool OsCharsetKnown(const char* pszCharset);

// The 8-bit text in the character set, as UTF-8. A byte that cannot be converted becomes
// U+FFFD and the conversion goes on after it. False, with nothing in `out`, when the
// character set is not known.
bool OsToUtf8(const char* pszCharset, const std::string& text, std::string& out);

// ---- Console and memory -------------------------------------------------------------

bool OsStdoutIsTerminal();
// Keeps standard output for one document: from then on everything the program prints
// to standard output goes to standard error, and OsWriteSetAsideStdout writes to the
// standard output the process was given. False when that cannot be arranged.
bool OsSetAsideStdout();
// Writes all of the text to the standard output set aside; false on error.
bool OsWriteSetAsideStdout(const std::string& text);
// Discards typed keys, then waits up to `seconds` for one key on a terminal standard
// input; returns its code, or -1 when none came (or input is not a terminal). The
// terminal's mode is restored on every path.
int OsWaitKey(int seconds);

uint64_t OsAvailableMemory();  // bytes: MemAvailable, else the free physical pages
// Bytes: the most this process has held in physical memory so far (its peak resident
// set); 0 when the system does not tell.
uint64_t OsPeakMemory();

// ---- The system itself ---------------------------------------------------------------

// The short name of the system this build is for, as the program id shows it after the
// version: "LNX" on Linux, "UNX" on other POSIX systems ("W32" belongs to a Windows build).
const char* OsPlatformName();

// The folder where this system keeps the program's configuration when the SysOp names
// none: "/etc/tarvik" on POSIX systems (a Windows build's is the program's own folder).
// Test binaries take TRVK_CONFIG_DIR instead when it is set (OsTestConfigDir).
std::string OsSystemConfigDir();

// ---- Errors --------------------------------------------------------------------------

int OsErrno();
const char* OsErrorText(int err);

// ---- Fault injection (test builds) ---------------------------------------------------

// In builds with TRV_FAULT_INJECTION, the environment variable TRVK_FAIL_FILE_OP=N
// makes the Nth fallible file operation of the run (write, sync, link, rename) fail:
// TRVK_FAIL_MODE=crash ends the process at once with exit code 250 as a power cut
// would, anything else makes the call fail with ENOSPC as a full disk would;
// TRVK_FAIL_MODE=stays-full fails that operation and every later one, as a disk that
// fills up for good and refuses every write from then on.
// Returns true when the operation may go ahead.
bool OsFaultCheck();

// In the same builds, TRVK_NOW=<seconds since 1970> starts the clock of the run at that
// moment, from where it runs on (OsTimeNow, OsUtcNow), so that tests can run the program
// on chosen days. Returns the seconds to add to the system's clock: 0 in the program.
int64_t OsTestClockShift();

// In the same builds, TRVK_CONFIG_DIR names the folder that OsSystemConfigDir gives, so
// that tests can lay one out. Null in the program, which never reads it.
const char* OsTestConfigDir();
