// Destroying an area: the area list and the destroyed-areas list, which bases may not be
// destroyed (shared with the system or another area), which files the deletion of a base
// takes (only the base's own, never through a link, never a root folder), now or after
// the run's commit, and which paths a new base may take.
#include "queue/que_destroy.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/cfg_test_fixture.h"
#include "mail/req_throttle.h"
#include "platform/os.h"
#include "util/uti_commit.h"
#include "util/uti_list.h"

namespace fs = std::filesystem;

namespace {

class DestroyTest : public CfgTest {
 protected:
  void SetUp() override {
    CfgTest::SetUp();
    // A plain assignment, so flags left by an earlier test, such as fUpdateConfigs or
    // fPreserveDestroyed, are dropped as well.
    RunFlags = fDetailedLog;
    // The commit's hooks and the list of waiting deletions are reset together.
    // UtiDeleteAreaFilesAtCommit registers its hooks only when that list is empty, so entries left
    // behind without their hooks would keep later deletions from ever running.
    UtiCommitReset();
    UtiForgetAreaDeletions();
  }
  void TearDown() override {
    UtiCommitReset();
    UtiForgetAreaDeletions();
  }

  // The area goes into the configuration's area list, where SharedWith and the check at the commit
  // find it. Flags with "-$" make it a Squish base; null or "-0" makes it a *.MSG folder.
  AreaRec* Area(const char* pszTag, const std::string& path, const char* pszFlags) {
    AreaRec* pArea = UtiCreateArea(pszTag, 'A');
    pArea->pszPath = UtiStrDup(path.c_str());
    pArea->pszSqshFlags = pszFlags ? UtiStrDup(pszFlags) : nullptr;
    return pArea;
  }
  // symlink_status looks at the link itself, so a link counts as present even when its target is
  // missing.
  bool Exists(const std::string& name) const {
    std::error_code ec;
    return fs::symlink_status(dir_.File(name), ec).type() != fs::file_type::not_found;
  }
};

// A Squish base and its neighbours, *.MSG folders, and things outside reached by links.
void LayOut(const TempDir& dir) {
  // Most names are near misses. "Fido.sqb" fits the listing pattern "Fido.sq?" but has none of the
  // three extensions; "Fido2.sqd" and "Fidox" only begin like the base; "x.msg" has no number and
  // "1.msg.bak" does not end in ".msg".
  for (const char* pszName :
       {"echo/Fido.sqd", "echo/FIDO.SQI", "echo/fido.sql", "echo/Fido.sqd.old", "echo/Fido2.sqd",
        "echo/Fidox", "echo/other.sqd", "echo/Fido.txt", "echo/Fido.sqb", "msgs/1.msg",
        "msgs/2.msg", "msgs/lastread", "msgs/sub/keep.msg", "msgs/notes.txt", "msgs/x.msg",
        "msgs/1.msg.bak", "msgs2/5.msg", "msgs3/7.MSG", "msgs3/LastRead", "outside/target.sqd",
        "outside/dir/x.msg"}) {
    dir.Write(pszName, "x");
  }
  // Two links carry names that a base would delete, "Link.sqd" and "2.msg": the link has to go
  // while outside/target.sqd stays. "msgs2/sub" leads to a folder and must survive, and "linked"
  // is itself the area's path.
  fs::create_symlink(dir.File("outside/target.sqd"), dir.File("echo/Link.sqd"));
  fs::create_symlink(dir.File("outside/target.sqd"), dir.File("msgs2/2.msg"));
  fs::create_symlink(dir.File("outside/dir"), dir.File("msgs2/sub"));
  fs::create_symlink(dir.File("outside/dir"), dir.File("linked"));
}

TEST_F(DestroyTest, OnlyTheBasesOwnFilesAreDeleted) {
  struct Case {
    const char* pszPath;  // inside the test folder; null: an empty path
    const char* pszFlags;
    bool fDeleted;
    // Names that must have vanished; each other name in kEverything must still be there, so a case
    // checks both what goes and what stays.
    std::vector<const char*> gone;
    const char* pszLog;  // the test folder's path stands for "@"
  } const kCases[] = {
      {"echo/Fido", "-$ -0", true, {"echo/Fido.sqd", "echo/FIDO.SQI", "echo/fido.sql"},
       "- Kill Squish files of @/echo/Fido\n"},
      {"echo\\Link", "-$", true, {"echo/Link.sqd"}, "- Kill Squish files of @/echo/Link\n"},
      {"msgs", "-0", true, {"msgs/1.msg", "msgs/2.msg", "msgs/lastread"},
       "- Kill msg files in @/msgs\n"},
      {"msgs2/", nullptr, true, {"msgs2/5.msg", "msgs2/2.msg"}, "- Kill msg files in @/msgs2\n"},
      {"msgs3", nullptr, true, {"msgs3/7.MSG", "msgs3/LastRead", "msgs3"},
       "- Kill msg files in @/msgs3\n- Kill msgs directory @/msgs3\n"},
      {"linked", nullptr, false, {},
       "! Area T path @/linked is a symbolic link, no files deleted\n"},
      {"echo/", "-$", false, {}, "! Area T path @/echo/ names no message base, no files deleted\n"},
      {"echo/*", "-$", false, {}, "! Area T path @/echo/* names no message base, no files deleted\n"},
      {nullptr, "-$", false, {}, "! Area T has no message base path, no files deleted\n"},
      {"missing", nullptr, false, {}, ""},
  };
  // Holds folders too: msgs3 disappears because its two files were all it had, while msgs2 stays
  // because the link "sub" is left in it.
  const std::vector<const char*> kEverything = {
      "echo/Fido.sqd", "echo/FIDO.SQI", "echo/fido.sql", "echo/Fido.sqd.old", "echo/Fido2.sqd",
      "echo/Fidox", "echo/other.sqd", "echo/Fido.txt", "echo/Fido.sqb", "echo/Link.sqd",
      "msgs/1.msg", "msgs/2.msg", "msgs/lastread", "msgs/sub/keep.msg", "msgs/notes.txt",
      "msgs/x.msg", "msgs/1.msg.bak", "msgs2/5.msg", "msgs2/2.msg", "msgs2/sub", "msgs2",
      "msgs3/7.MSG", "msgs3/LastRead", "msgs3", "outside/target.sqd", "outside/dir/x.msg",
      "linked"};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszPath ? c.pszPath : "(empty)");
    // A new folder for each case, since the deletions of one would change what the next one finds.
    TempDir dir;
    LayOut(dir);
    // This area is never put into the area list: UtiDeleteAreaFiles works from the record alone
    // and does not look for other users of the base.
    AreaRec* pArea = CfgAllocArea("T");
    CfgKeepArea(pArea);
    pArea->pszPath = c.pszPath ? UtiStrDup(dir.File(c.pszPath).c_str()) : nullptr;
    pArea->pszSqshFlags = c.pszFlags ? UtiStrDup(c.pszFlags) : nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(UtiDeleteAreaFiles(pArea), c.fDeleted);
    std::string log = testing::internal::GetCapturedStderr();
    std::string expected = c.pszLog;
    // Puts the real folder in place of each "@"; some expected logs hold it twice, as for msgs3
    // with its two lines.
    for (size_t at; (at = expected.find('@')) != std::string::npos;) {
      expected.replace(at, 1, dir.Path());
    }
    // The whole log is compared, so an extra line fails too. For "missing" it is empty: a folder
    // that cannot be listed gives false without a message.
    EXPECT_EQ(log, expected);
    for (const char* pszName : kEverything) {
      bool fGone = std::find_if(c.gone.begin(), c.gone.end(), [&](const char* p) {
                     return std::string(p) == pszName;
                   }) != c.gone.end();
      std::error_code ec;
      bool fThere = fs::symlink_status(dir.File(pszName), ec).type() != fs::file_type::not_found;
      EXPECT_EQ(fThere, !fGone) << pszName;
    }
  }
}

// A root folder is never emptied, however the path spells it. The child process runs
// inside the test folder as its root, so a fault could only harm the test's own files.
TEST_F(DestroyTest, RootFolderIsNeverEmptied) {
  dir_.Write("canary.msg", "x");
  dir_.Write("sub/inner.msg", "x");
  // A changed root cannot be undone for the process, so it happens in a child and the test process
  // keeps its own.
  pid_t pid = fork();
  if (pid == 0) {
    // Being in /sub is what makes ".." mean the root. Exit code 77 tells the parent that the
    // change was not permitted. The child leaves through _exit so that it runs none of the test
    // program's own cleanup.
    if (::chroot(dir_.Path().c_str()) != 0 || ::chdir("/sub") != 0) _exit(77);
    // Opened after the change of root, so "/err.log" lies in the test folder, where the parent
    // reads it below.
    std::FILE* pErr = std::freopen("/err.log", "w", stderr);
    int refused = 0;
    // A backslash becomes "/" and "//" is trimmed to "/", so both are logged as "/". The last two
    // keep their spelling and are recognised only when resolved to a full path.
    for (const char* pszPath : {"/", "\\", "//", "..", "/sub/.."}) {
      AreaRec* pArea = CfgAllocArea("ROOT");
      pArea->pszPath = UtiStrDup(pszPath);
      if (!UtiDeleteAreaFiles(pArea)) ++refused;
    }
    // _exit flushes no stdio buffers, so the log is closed before it.
    if (pErr) std::fclose(pErr);
    _exit(refused == 5 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The exit code means something only if the child ended by itself, so this is checked before it
  // is read.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no right to change the root folder";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(Exists("canary.msg"));
  EXPECT_TRUE(Exists("sub/inner.msg"));
  EXPECT_EQ(dir_.Read("err.log"),
            "! Area ROOT path / is a root folder, no files deleted\n"
            "! Area ROOT path / is a root folder, no files deleted\n"
            "! Area ROOT path / is a root folder, no files deleted\n"
            "! Area ROOT path .. is a root folder, no files deleted\n"
            "! Area ROOT path /sub/.. is a root folder, no files deleted\n");
}

// A system whose files lie in folders of their own, and two areas beside them.
class SharedFilesTest : public DestroyTest {
 protected:
  void SetUp() override {
    DestroyTest::SetUp();
    achCfgFile = dir_.Write("Tarvik.CFG", "x");
    achSqshCfgFile = dir_.Write("cfg/squish.cfg", "x");
    // The protection goes by path, so a folder is refused for a system file that does not exist
    // yet.
    achQueFile = dir_.File("q/tarvik.que");  // not made yet
    achLogFile = dir_.Write("log/tarvik.log", "x");
    cfg.pszAreaListFile = UtiStrDup(dir_.File("lists/AREAS.SQL").c_str());
    cfg.newAreaDefault.apszNotifyFile[0] = UtiStrDup(dir_.File("notify/new.txt").c_str());
    cfg.achHistoryFile = dir_.File("history/links.txt");
    cfg.aDescrSaveFiles = {dir_.File("saved/descr.txt")};
    // This path is kept outside cfg, which is why TearDown resets it separately.
    FixThrottleSetStateFile(dir_.File("state/Tarvik.PWF"));
    cfg.achNetMail = dir_.File("netmail");
    cfg.achBadMail = dir_.File("bad/bad");  // a Squish base
    OsMakeDir(dir_.File("netmail"));
    // The rules file lies apart from the area's base, so "@/rules" is refused for the file and
    // "@/bases/shared" for the area, each for one reason.
    Area("SHARED", dir_.File("bases/shared"), "-$")->pszRules =
        UtiStrDup(dir_.File("rules/shared.rul").c_str());
    Area("LOCAL", dir_.File("msgs/local"), nullptr);
  }
  void TearDown() override {
    FixThrottleReset();
    DestroyTest::TearDown();
  }
};

TEST_F(SharedFilesTest, BasesSharedWithTheSystemOrAnotherAreaAreRefused) {
  // A *.MSG folder is refused for what lies at or below it, not for what lies above: "@/msgs"
  // holds LOCAL's folder, but "@/netmail/sub" inside the netmail folder is free. Paths are
  // compared as full paths without case, so "@/Q" meets "q/tarvik.que" and "@/msgs/x/../local" is
  // LOCAL's own folder.
  struct Case {
    const char* pszPath;  // "@" stands for the test folder
    const char* pszFlags;
    // The first match is the one logged, with system files looked at before the mail areas and
    // those before other areas. "@" holds all of them and so names just the configuration file.
    const char* pszWith;  // what the log names; null: the area may be destroyed
  } const kCases[] = {
      {"@", nullptr, "file @/Tarvik.CFG"},
      {"@/cfg", "-0", "file @/cfg/squish.cfg"},
      {"@/Q", nullptr, "file @/q/tarvik.que"},
      {"@/log/", nullptr, "file @/log/tarvik.log"},
      {"@/rules", nullptr, "file @/rules/shared.rul"},
      {"@/notify", nullptr, "file @/notify/new.txt"},
      {"@/history", nullptr, "file @/history/links.txt"},
      {"@/state", nullptr, "file @/state/Tarvik.PWF"},
      {"@/saved", nullptr, "file @/saved/descr.txt"},
      {"@/lists/areas", "-$", "file @/lists/AREAS.SQL"},  // its .sql file
      {"@/netmail", nullptr, "the netmail area @/netmail"},
      {"@/bad", nullptr, "the BadMail area @/bad/bad"},
      {"@/BAD/bad", "-$", "the BadMail area @/bad/bad"},
      {"@/bases/Shared", "-$", "area SHARED"},
      {"@/bases/shared", nullptr, "area SHARED"},
      {"@/msgs", nullptr, "area LOCAL"},
      {"@/msgs/x/../local", nullptr, "area LOCAL"},
      // Beside the system's files a Squish base is its own: only its three files go.
      {"@/cfg/squish", "-$", nullptr},
      {"@/log/tarvik", "-$", nullptr},
      {"@/Tarvik", "-$", nullptr},
      {"@/bases/fido", "-$", nullptr},
      {"@/msgs/new", nullptr, nullptr},
      {"@/netmail/sub", nullptr, nullptr},
  };
  auto Expand = [&](std::string text) {
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir_.Path());
    return text;
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszPath);
    // T is in the area list while it is checked, which also shows that an area does not clash with
    // its own path.
    AreaRec* pArea = Area("T", Expand(c.pszPath), c.pszFlags);
    testing::internal::CaptureStderr();
    EXPECT_EQ(UtiMayDestroyArea(pArea), c.pszWith == nullptr);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, c.pszWith ? Expand("! Area T can't be destroyed, its files are shared with " +
                                      std::string(c.pszWith) + "\n")
                             : "");
    // With this flag the answer is true before any path is looked at. It is cleared again below,
    // or the remaining cases would all pass through it.
    RunFlags |= fPreserveDestroyed;  // nothing is deleted then
    EXPECT_TRUE(UtiMayDestroyArea(pArea));
    RunFlags &= ~fPreserveDestroyed;
    // A T left in the list would count as another area in the cases that follow.
    ASSERT_TRUE(UtiUnlinkArea(pArea));
    CfgKeepArea(pArea);
  }
}

TEST_F(DestroyTest, ANewBaseMayTakeOnlyAPathWhereNothingStands) {
  dir_.Write("full/x.txt", "x");
  OsMakeDir(dir_.File("empty"));
  dir_.Write("file", "x");
  // The extension is in upper case while the check asks for "base.sqd", so finding it depends on
  // the lookup ignoring case.
  dir_.Write("base.SQD", "x");
  dir_.Write("other.txt", "x");
  // A link whose target does not exist still occupies the name, so the path counts as taken.
  fs::create_symlink(dir_.File("nowhere"), dir_.File("broken"));
  cfg.achNetMail = dir_.File("netmail");
  // The folder is empty and would be free by its content; it is in use only because it is the
  // netmail area.
  OsMakeDir(cfg.achNetMail);
  OsMakeDir(dir_.File("echo"));
  // No file is made for this area, so its path is known to be taken from the area list alone. As a
  // *.MSG folder "echo" would hold this base and is refused, while a Squish base "echo" has files
  // of its own beside the empty folder and is allowed.
  Area("WAITING", dir_.File("echo/waiting"), "-$");  // its first writer has not come yet
  struct Case {
    const char* pszName;
    // The two answers differ for "base": its .SQD file blocks a Squish base, but nothing stands at
    // the path "base" itself, so a *.MSG folder may be made there. "FULL" blocks both kinds, since
    // a folder with content at the very path counts for either.
    bool fSquishInUse;
    bool fMsgInUse;
  } const kCases[] = {
      {"missing", false, false}, {"empty", false, false}, {"FULL", true, true},
      {"file", true, true},      {"broken", true, true},  {"base", true, false},
      {"other", false, false},   {"NETMAIL", true, true},  {"echo", false, true},
      {"echo/waiting", true, true},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(UtiBasePathInUse(dir_.File(c.pszName), true), c.fSquishInUse) << c.pszName;
    EXPECT_EQ(UtiBasePathInUse(dir_.File(c.pszName), false), c.fMsgInUse) << c.pszName;
  }
}

TEST_F(DestroyTest, DestroyedAreaLeavesTheListForTheDestroyedList) {
  AreaRec* pOne = Area("ONE", "one", "-$");
  AreaRec* pTwo = Area("TWO", "two", "-$");
  // TWO is destroyed first although it was created second, so the checks at the end show that the
  // destroyed list keeps the order of destruction.
  DestroyedRec* pDead = UtiDestroyArea(pTwo);
  ASSERT_NE(pDead, nullptr);
  EXPECT_EQ(pDead->pArea, pTwo);
  // UtiDestroyArea leaves the node empty; filling it in is up to the caller.
  EXPECT_EQ(pDead->pnodeBy, nullptr);
  EXPECT_TRUE(RunFlagSet(fUpdateConfigs));
  EXPECT_EQ(UtiFindArea("TWO"), nullptr);
  EXPECT_EQ(UtiFindDestroyedArea("two"), pDead);
  ASSERT_NE(UtiDestroyArea(pOne), nullptr);
  EXPECT_EQ(cfg.pAreas, nullptr);
  // An area that is not in the list is turned down before a record is made, so the count below
  // stays at 2.
  EXPECT_EQ(UtiDestroyArea(pOne), nullptr);  // no longer in the list
  ASSERT_EQ(UtiListCount(cfg.pDestroyed), 2);
  EXPECT_EQ(cfg.pDestroyed->pArea, pTwo);
  EXPECT_EQ(cfg.pDestroyed->pNext->pArea, pOne);
}

TEST_F(DestroyTest, FilesGoOnlyOnceTheRunHasCommitted) {
  // The destroyed area OLD, and an area of the list that has its base by the commit (made
  // anew on the same path, or a Squish base made inside the destroyed *.MSG folder).
  struct Case {
    const char* pszPath;
    const char* pszFlags;
    const char* pszFile;  // a file of the base
    bool fCommits;
    const char* pszNewTag;  // null: no area has the base
    // Differs in case from the old path, or lies inside the old folder: "ECHO/OLD" is the same
    // base as "echo/Old", and "msgs/SUB" would go with the emptied "msgs".
    const char* pszNewPath;
    bool fGone;
  } const kCases[] = {
      {"echo/Old", "-$", "echo/Old.sqd", true, nullptr, nullptr, true},
      {"echo/Old", "-$", "echo/Old.sqd", false, nullptr, nullptr, false},
      {"echo/Old", "-$", "echo/Old.sqd", true, "OLD", "ECHO/OLD", false},
      {"msgs", nullptr, "msgs/1.msg", true, nullptr, nullptr, true},
      {"msgs", nullptr, "msgs/1.msg", true, "OLD.SUB", "msgs/SUB", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.pszFile << " " << c.fCommits << " "
                                    << (c.pszNewTag ? c.pszNewTag : ""));
    dir_.Write(c.pszFile, "x");
    AreaRec* pArea = Area("OLD", dir_.File(c.pszPath), c.pszFlags);
    ASSERT_NE(UtiDestroyArea(pArea), nullptr);
    // Asked for after the area has left the list; had it stayed there, the check at the commit
    // would find the area itself using its base.
    UtiDeleteAreaFilesAtCommit(pArea);
    EXPECT_TRUE(Exists(c.pszFile));  // nothing before the commit
    // Made after the deletion was asked for and before the commit. It protects the files because
    // the area list is read when the commit runs, not when the deletion is queued.
    if (c.pszNewTag) Area(c.pszNewTag, dir_.File(c.pszNewPath), "-$");
    ASSERT_TRUE(UtiCommitLock(dir_.File("Tarvik.LCK"), dir_.File("Tarvik.CMT")));
    // The failed commit runs the rollback hook, which forgets the waiting deletion, so the file
    // stays.
    if (!c.fCommits) UtiCommitFail();
    testing::internal::CaptureStderr();
    EXPECT_EQ(UtiCommitRun(), c.fCommits);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Exists(c.pszFile), !c.fGone);
    // Null flags mean a *.MSG folder, whose path is something on disk. A Squish path is only the
    // stem of file names, so there is nothing to look for at it.
    if (!c.pszFlags) {
      EXPECT_EQ(Exists(c.pszPath), !c.fGone);  // an emptied *.MSG folder goes
    }
    if (c.pszNewTag) {
      EXPECT_NE(log.find("! Area OLD base " + dir_.File(c.pszPath) + " is used by area " +
                         c.pszNewTag + ", no files deleted\n"),
                std::string::npos)
          << log;
    }
    // Each case uses the tag OLD again and takes the commit lock anew, so the commit state, the
    // area records and the indexes of this case have to be gone before the next one starts.
    UtiCommitReset();
    CfgKeepRecords();
    CfgResetSettings();
    CfgClearIndexes();
  }
}

}  // namespace
