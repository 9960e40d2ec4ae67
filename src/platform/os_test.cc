#include "platform/os.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "testing/temp_dir.h"

TEST(OsPaths, ResolvesExistingComponentsWithoutRegardToCase) {
  TempDir dir;
  dir.Write("Fido/NetMail/1.msg", "x");
  std::string out;
  ASSERT_TRUE(OsResolvePath(dir.Path() + "/FIDO/netmail/1.MSG", out));
  EXPECT_EQ(out, dir.Path() + "/Fido/NetMail/1.msg");
  // A missing tail keeps its spelling inside the resolved folders.
  ASSERT_TRUE(OsResolvePath(dir.Path() + "\\fido\\NETMAIL\\New.MSG", out));
  EXPECT_EQ(out, dir.Path() + "/Fido/NetMail/New.MSG");
}

TEST(OsPaths, ExactSpellingWinsOverOtherCase) {
  TempDir dir;
  dir.Write("a.cfg", "lower");
  dir.Write("A.CFG", "upper");
  std::string out;
  ASSERT_TRUE(OsResolvePath(dir.Path() + "/A.CFG", out));
  EXPECT_EQ(out, dir.Path() + "/A.CFG");
  ASSERT_TRUE(OsResolvePath(dir.Path() + "/a.Cfg", out));
  EXPECT_EQ(out, dir.Path() + "/A.CFG");  // first in sorted order
}

TEST(OsPaths, DrivesDoNotExist) {
  std::string out;
  EXPECT_FALSE(OsResolvePath("C:\\SQUISH\\SQUISH.CFG", out));
  EXPECT_FALSE(OsFullPath("c:/x", out));
}

TEST(OsPaths, FullPathFoldsDotsAndSpellsFoldersAsOnDisk) {
  TempDir dir;
  dir.Write("Sub/file", "x");
  std::string out;
  ASSERT_TRUE(OsFullPath(dir.Path() + "/sub/../SUB/./Tarvik.CFG", out));
  EXPECT_EQ(out.substr(out.size() - 15), "/Sub/Tarvik.CFG");
  EXPECT_FALSE(OsFullPath(dir.Path() + "/missing/Tarvik.CFG", out));
}

TEST(OsFiles, ByteLockIsKeptOutOfOtherOpenFiles) {
  TempDir dir;
  std::string path = dir.Write("base.sqd", std::string(16, '\0'));
  OsFile a, b, c;
  ASSERT_TRUE(a.Open(path, kOsRead | kOsWrite));
  ASSERT_TRUE(b.Open(path, kOsRead | kOsWrite));
  ASSERT_TRUE(a.LockByte(0));
  EXPECT_FALSE(b.LockByte(0));
  // Closing an unrelated descriptor of the same file keeps a's lock.
  ASSERT_TRUE(c.Open(path, kOsRead));
  c.Close();
  EXPECT_FALSE(b.LockByte(0));
  ASSERT_TRUE(a.UnlockByte(0));
  EXPECT_TRUE(b.LockByte(0));
}

TEST(OsFiles, ListDirMatchesPatternsWithoutCase) {
  TempDir dir;
  dir.Write("2.MSG", "");
  dir.Write("1.msg", "");
  dir.Write("notes.txt", "");
  std::vector<OsDirEntry> entries;
  ASSERT_TRUE(OsListDir(dir.Path(), "*.msg", entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "1.msg");
  EXPECT_EQ(entries[1].name, "2.MSG");
}

TEST(OsFiles, SyncDirFlushesTheFolderOfAFile) {
  TempDir dir;
  std::string path = dir.Write("Squish.cfg", "x");
  EXPECT_TRUE(OsSyncDir(path));
  EXPECT_TRUE(OsSyncDir(dir.File("not-yet.$$$")));  // the folder is what counts
  EXPECT_FALSE(OsSyncDir(dir.File("missing/Squish.cfg")));
}

TEST(OsFiles, CopyModeAndCopyFileGiveThePermissionsOfTheOriginal) {
  TempDir dir;
  std::string secret = dir.Write("Tarvik.CFG", "Node 2:5020/1 apple\n");
  std::string fresh = dir.Write("Tarvik.$$$", "");
  for (mode_t mode : {0600, 0640}) {
    ASSERT_EQ(::chmod(secret.c_str(), mode), 0);
    EXPECT_TRUE(OsCopyMode(dir.File("tarvik.cfg"), fresh));  // found without regard to case
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
  EXPECT_FALSE(OsCopyMode(dir.File("missing.cfg"), fresh));

  ASSERT_TRUE(OsCopyFile(secret, dir.File("Tarvik.BA$")));
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("Tarvik.BA$").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640);
  EXPECT_EQ(dir.Read("Tarvik.BA$"), "Node 2:5020/1 apple\n");
}

TEST(OsProcesses, ArgumentsReachTheCommandUnchanged) {
  TempDir dir;
  std::string out = dir.File("args.txt");
  const std::vector<std::string> args = {"A&B", "x;rm -rf /", "$(echo hi)", "two words"};
  int rc = OsRunProgram("printf '%s\\n' > '" + out + "'", args);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(dir.Read("args.txt"), "A&B\nx;rm -rf /\n$(echo hi)\ntwo words\n");
  EXPECT_EQ(OsRunProgram("exit 3", {}), 3);
  // A command that is not found is the command's own exit status, not a start failure.
  EXPECT_EQ(OsRunProgram("no-such-command-here 2>/dev/null", {}), 127);
  // The first argument is never run as a program of its own: not without a command, nor
  // after a command that ends in an operator or a line end.
  struct {
    const char* pszCommand;
    int rc;
  } const cases[] = {{"", -1},          {"  \t", -1},     {"true;", -1}, {"true &", -1},
                     {"true | ", -1},   {"true &&", -1},  {"true\n", 0}, {"true \r\n\t", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(OsRunProgram(c.pszCommand, {"touch", out + ".ran"}), c.rc) << c.pszCommand;
    EXPECT_FALSE(OsExists(out + ".ran")) << c.pszCommand;
  }
}

TEST(OsProcesses, InterpreterFromComspecFoundOnPathOrNotStarted) {
  const char* pszOld = OsGetEnv("COMSPEC");
  bool fHadOld = pszOld != nullptr;
  std::string old = fHadOld ? pszOld : "";
  struct {
    const char* pszComspec;
    int rc;
  } const cases[] = {{"sh", 4}, {"/bin/sh", 4}, {"no-such-shell", -1}, {"/no/such/shell", -1}};
  for (const auto& c : cases) {
    ::setenv("COMSPEC", c.pszComspec, 1);
    errno = 0;
    EXPECT_EQ(OsRunProgram("exit 4", {}), c.rc) << c.pszComspec;
    if (c.rc < 0) {
      EXPECT_EQ(errno, ENOENT) << c.pszComspec;
    }
  }
  if (fHadOld) {
    ::setenv("COMSPEC", old.c_str(), 1);
  } else {
    ::unsetenv("COMSPEC");
  }
}

TEST(OsMemory, ReportsAvailableMemory) { EXPECT_GT(OsAvailableMemory(), 0u); }

// The peak counts memory the process touched, in bytes: while 64 MB are written it is at
// least about that much, and not orders of magnitude more.
TEST(OsMemory, PeakGrowsWithTouchedMemory) {
  const uint64_t before = OsPeakMemory();
  ASSERT_GT(before, 0u);
  constexpr size_t kBytes = size_t{64} << 20;
  char* p = static_cast<char*>(std::malloc(kBytes));
  ASSERT_NE(p, nullptr);
  volatile char* pTouch = p;  // the writes must happen
  for (size_t i = 0; i < kBytes; i += 4096) pTouch[i] = static_cast<char>(i);
  const uint64_t during = OsPeakMemory();
  std::free(p);
  EXPECT_GE(during, kBytes - (kBytes >> 3));
  EXPECT_LT(during, before + 4 * kBytes);
}

// The program id names the system the build is for; a Linux build never says "W32".
TEST(OsSystem, PlatformNameIsTheBuildsSystem) {
#if defined(__linux__)
  EXPECT_STREQ(OsPlatformName(), "LNX");
#else
  EXPECT_STREQ(OsPlatformName(), "UNX");
#endif
}

TEST(OsPaths, CaseLookupsSeeFilesCreatedSinceTheFolderWasRead) {
  TempDir dir;
  dir.Write("box/1.msg", "x");
  std::string out;
  ASSERT_TRUE(OsResolvePath(dir.Path() + "/box/1.MSG", out));  // the folder is read here
  // A file made by this process is found in another case at once.
  OsFile made;
  ASSERT_TRUE(made.Open(dir.Path() + "/box/2.msg", kOsWrite | kOsCreate | kOsExclusive));
  ASSERT_TRUE(OsResolvePath(dir.Path() + "/box/2.MSG", out));
  EXPECT_EQ(out, dir.Path() + "/box/2.msg");
  // So is one made behind the platform layer's back, as another program would.
  for (int i = 3; i < 40; ++i) dir.Write("box/" + std::to_string(i) + ".msg", "x");
  ASSERT_TRUE(OsResolvePath(dir.Path() + "/box/39.MSG", out));
  EXPECT_EQ(out, dir.Path() + "/box/39.msg");
  // And a deleted one is gone.
  ASSERT_TRUE(OsDelete(dir.Path() + "/box/2.MSG"));
  ASSERT_TRUE(OsResolvePath(dir.Path() + "/box/2.MSG", out));
  EXPECT_EQ(out, dir.Path() + "/box/2.MSG");
  EXPECT_FALSE(OsExists(out));
}

// 8-bit text to UTF-8: each row converts after the others, so the kept conversion must
// follow a change of character set; the long row outgrows one output buffer.
TEST(OsCharsets, ConvertsToUtf8AndReplacesWhatHasNoCharacter) {
  const struct {
    const char* pszCharset;
    std::string in;
    std::string out;
  } cases[] = {
      {"CP437", "Gr\x81\xE1 \xC9\xCD", "Gr\xC3\xBC\xC3\x9F \xE2\x95\x94\xE2\x95\x90"},
      {"CP866", "\x8F\xE0\xA8\xA2\xA5\xE2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"CP437", "\x8F", "\xC3\x85"},
      {"UTF-8", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"UTF-8", "ab\xD0", "ab\xEF\xBF\xBD"},
      {"CP866", "", ""},
      {"CP866", std::string(300, '\xA0'), [] {
         std::string s;
         for (int i = 0; i < 300; ++i) s += "\xD0\xB0";
         return s;
       }()},
  };
  for (const auto& c : cases) {
    std::string out = "old";
    ASSERT_TRUE(OsToUtf8(c.pszCharset, c.in, out)) << c.pszCharset;
    EXPECT_EQ(out, c.out) << c.pszCharset << " " << c.in;
  }
  std::string out = "old";
  EXPECT_FALSE(OsCharsetKnown("NO-SUCH-CHARSET"));
  EXPECT_FALSE(OsToUtf8("NO-SUCH-CHARSET", "abc", out));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(OsCharsetKnown("CP866"));
}

// What a copy of the process does stays in it: its memory, and every change it tries to
// make to a file; only its bytes come back.
TEST(OsCopy, HandsBackBytesAndLeavesMemoryAndFilesAlone) {
  TempDir dir;
  std::string existing = dir.Write("tarvik.que", "queue");
  std::string made = dir.File("made");
  int numChanged = 0;
  std::string out;
  ASSERT_TRUE(OsRunInCopy(
      [&](std::string& bytes) {
        ++numChanged;
        OsFile file;
        bool fCreated = file.Open(made, kOsWrite | kOsCreate);
        bool fTruncated = file.Open(existing, kOsWrite | kOsTruncate);
        // An existing file opens to write, but no write reaches it.
        bool fOpened = file.Open(existing, kOsRead | kOsWrite | kOsCreate);
        bool fWritten = fOpened && (file.Write("x", 1) || file.WriteAt(0, "x", 1) ||
                                    file.SetSize(0));
        bool fChanged = OsDelete(existing) || OsRename(existing, made) ||
                        OsLink(existing, made) || OsCopyFile(existing, made) ||
                        OsRunProgram("touch", {made}) != -1;
        bool fErrno = errno == EROFS;
        bool fDir = OsMakeDir(made);
        char achRead[6] = {};
        bool fRead = fOpened && file.ReadAt(0, achRead, 5) == 5;
        bytes = std::to_string(fCreated) + std::to_string(fTruncated) + std::to_string(fOpened) +
                std::to_string(fWritten) + std::to_string(fChanged) + std::to_string(fErrno) +
                std::to_string(fDir) + std::to_string(fRead) + achRead;
      },
      out));
  EXPECT_EQ(out, "00100111queue");
  EXPECT_EQ(numChanged, 0);
  EXPECT_EQ(dir.Read("tarvik.que"), "queue");
  EXPECT_FALSE(OsExists(made));
  // Out here files change again.
  EXPECT_TRUE(OsMakeDir(made));
  EXPECT_TRUE(OsIsDir(made));
}

TEST(OsCopy, CopyThatDoesNotFinishGivesNothing) {
  std::string out = "old";
  EXPECT_FALSE(OsRunInCopy([](std::string& bytes) {
    bytes = "half";
    std::abort();
  }, out));
  EXPECT_EQ(out, "");
  // An exception that leaves fn ends the copy too: it never unwinds into this caller's
  // code, which would go on running there as if it were this process.
  bool fFinished = true;
  try {
    fFinished = OsRunInCopy([](std::string& bytes) {
      bytes = "half";
      throw std::runtime_error("in the copy");
    }, out);
  } catch (...) {
    ::_exit(0);  // only a copy that let the exception out gets here: it ends as if done
  }
  EXPECT_FALSE(fFinished);
  EXPECT_EQ(out, "");
  // Bytes far beyond a pipe's buffer come back whole.
  ASSERT_TRUE(OsRunInCopy([](std::string& bytes) { bytes.assign(1 << 20, 'r'); }, out));
  EXPECT_EQ(out, std::string(1 << 20, 'r'));
}
