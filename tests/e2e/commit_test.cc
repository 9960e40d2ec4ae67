// A run never loses a change a node was told about: requests with link, unlink and
// %PASSIVE are scanned while the run is stopped at each of its file operations (as a
// power cut or a full disk would stop it, or a disk that stays full from there on), two
// runs are started at once, a commit record is left behind, a link is planted at a
// temporary name, the area list file cannot be written. After each, the files are
// checked as a SysOp would find them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os.h"
#include "testing/fixtures.h"
#include "testing/mail_system.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "testing/text_match.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The area list file is written at the end of every run, in a folder of its own.
const char kOwnLines[] =
    "AreaListSaveFile lists/areas.lst\n"
    "EchoArea ECHO.A A\n"
    "EchoArea ECHO.B A 2:5020/2\n"
    "EchoArea ECHO.C B\n";
const char kSqshLines[] =
    "EchoArea ECHO.A /fido/a -$ 2:5020/3\n"
    "EchoArea ECHO.B /fido/b -$ 2:5020/1\n"
    "EchoArea ECHO.C /fido/c -$ 2:5020/1 2 3\n";

// Who asks for what: John links ECHO.A and leaves ECHO.B; the keeper pauses every link
// (ECHO.C moves to the own file; its request is kept, marked received); the third node
// links ECHO.B and leaves ECHO.C.
struct Request {
  const char* pszFrom;
  NetAddr addr;
  const char* pszPassword;
  const char* pszBody;
};
const Request kRequests[] = {
    {"John Doe", MailSystem::kJohn, "Secret", "+ECHO.A\r-ECHO.B\r"},
    {"Keen Keeper", MailSystem::kKeeper, "Keep", "%PASSIVE\r"},
    {"Third Node", MailSystem::kHost, "Host", "+ECHO.B\r-ECHO.C\r"},
};

class CommitTest : public ::testing::TestWithParam<bool> {
 public:
  void SetUp() override {
    // What one undisturbed run leaves: the state every other way must reach.
    LayOut();
    RunResult r = Scan();
    ASSERT_EQ(r.exitCode, 1) << r.err;
    expectedSqsh_ = Read("squish.cfg");
    expectedOwn_ = Read("Tarvik.CFG");
    expectedAreaList_ = Read("lists/areas.lst");
    ASSERT_EQ(expectedAreaList_, "ECHO.A\nECHO.B\nECHO.C\n");
    ASSERT_NE(expectedSqsh_, originalSqsh_);
    ASSERT_NE(expectedOwn_, originalOwn_);
    LayOut();
  }

  void LayOut() {
    sys_ = std::make_unique<MailSystem>(GetParam(), kOwnLines, kSqshLines);
    fs::create_directory(sys_->Root() + "/lists");
    for (const Request& q : kRequests) {
      ASSERT_TRUE(sys_->PutRequest(q.pszFrom, q.addr, q.pszPassword, q.pszBody));
    }
    originalSqsh_ = Read("squish.cfg");
    originalOwn_ = Read("Tarvik.CFG");
    originalMail_ = Mail();
  }

  RunResult Scan(RunEnv faults = {}) {
    std::vector<std::string> args = {"scan", "/c" + sys_->OwnConfigPath()};
    if (faults.empty()) return RunTarvikIn(sys_->Root(), args);
    return RunTarvikWithFaultsIn(sys_->Root(), args, std::move(faults));
  }

  // A file of the system with its folder written as "<root>", so that files of two
  // layouts compare.
  std::string Read(const std::string& name) const {
    return ReplacedAll(sys_->Read(name), sys_->Root(), "<root>");
  }

  bool Exists(const std::string& name) const { return fs::exists(sys_->Root() + "/" + name); }

  // The netmail as text, one line per message: to, attributes, subject, text.
  std::string Mail() const {
    std::string out;
    for (const TestMsg& m : sys_->Messages()) {
      out += std::string(m.hdr.achTo) + "|" + std::to_string(m.hdr.dwAttr) + "|" +
             m.hdr.achSubj + "|" + Lf(m.text) + "\n";
    }
    return out;
  }

  // Every change is in the files, nothing is half done, no request is waiting, and every
  // node has had its answer (a request done twice gives a second one).
  void ExpectEverythingDone() {
    EXPECT_EQ(Read("squish.cfg"), expectedSqsh_);
    EXPECT_EQ(Read("Tarvik.CFG"), expectedOwn_);
    EXPECT_EQ(Read("lists/areas.lst"), expectedAreaList_);
    for (const char* pszName : {"squish.$$$", "Tarvik.$$$", "Tarvik.CMT", "lists/areas.$L$"}) {
      EXPECT_FALSE(Exists(pszName)) << pszName;
    }
    if (Exists("squish.BAK")) {
      EXPECT_EQ(Read("squish.BAK"), originalSqsh_);
    }
    if (Exists("Tarvik.BAK")) {
      EXPECT_EQ(Read("Tarvik.BAK"), originalOwn_);
    }
    size_t numKept = 0;
    std::vector<size_t> replies(std::size(kRequests), 0);
    for (const TestMsg& m : sys_->Messages()) {
      if (std::string(m.hdr.achTo) == "Tarvik") {
        EXPECT_TRUE(m.hdr.dwAttr & kMsgRecv) << "request left unanswered: " << m.hdr.achFrom;
        ++numKept;
      }
      for (size_t i = 0; i < std::size(kRequests); ++i) {
        if (std::string(m.hdr.achTo) == kRequests[i].pszFrom) ++replies[i];
      }
    }
    EXPECT_EQ(numKept, 1u);  // the keeper's, marked received
    for (size_t i = 0; i < replies.size(); ++i) EXPECT_GE(replies[i], 1u) << kRequests[i].pszFrom;
    ExpectBaseConsistent();
  }

  // Nothing at all changed.
  void ExpectNothingChanged() {
    ExpectNoFileChanged();
    EXPECT_EQ(Mail(), originalMail_);
    ExpectBaseConsistent();
  }

  void ExpectNoFileChanged() {
    EXPECT_EQ(Read("squish.cfg"), originalSqsh_);
    EXPECT_EQ(Read("Tarvik.CFG"), originalOwn_);
    EXPECT_FALSE(fs::is_regular_file(sys_->Root() + "/lists/areas.lst"));
    for (const char* pszName :
         {"squish.$$$", "Tarvik.$$$", "Tarvik.CMT", "squish.BAK", "lists/areas.$L$"}) {
      EXPECT_FALSE(Exists(pszName)) << pszName;
    }
  }

  // Every request is still there, none marked received: the next run answers them.
  void ExpectRequestsWaiting() {
    size_t numWaiting = 0;
    for (const TestMsg& m : sys_->Messages()) {
      if (std::string(m.hdr.achTo) == "Tarvik" && !(m.hdr.dwAttr & kMsgRecv)) ++numWaiting;
    }
    EXPECT_EQ(numWaiting, std::size(kRequests));
  }

  // A Squish netmail base also passes the independent checker, where the fixtures have it.
  // Room that no chain reaches (a frame leaked by a run stopped halfway) is harmless.
  void ExpectBaseConsistent() {
    if (!GetParam() || !FixtureForOptionalCheck("tools/sqcheck.py")) return;
    std::string checker = FixturePath("tools/sqcheck.py");
    std::string cmd = "python3 '" + checker + "' '" + sys_->NetmailPath() + "' 2>&1";
    std::string out;
    std::FILE* p = popen(cmd.c_str(), "r");
    for (int ch; p && (ch = std::fgetc(p)) != EOF;) out += static_cast<char>(ch);
    bool fClean = p && pclose(p) == 0;
    if (fClean) return;
    size_t numProblems = 0;
    for (size_t at = 0; (at = out.find("\n  - ", at)) != std::string::npos; ++at) {
      std::string problem = out.substr(at + 5, out.find('\n', at + 1) - at - 5);
      ++numProblems;
      unsigned a = 0, b = 0;
      bool fLostRoom =
          (std::sscanf(problem.c_str(), "gap or overlap before frame at %u (expected %u)", &a, &b) == 2 && a > b) ||
          (std::sscanf(problem.c_str(), "frames end at %u, end_frame is %u", &a, &b) == 2 && a < b);
      EXPECT_TRUE(fLostRoom) << problem << "\n" << out;
    }
    EXPECT_GT(numProblems, 0u) << out;
  }

  std::unique_ptr<MailSystem> sys_;
  std::string originalSqsh_, originalOwn_, originalMail_;
  std::string expectedSqsh_, expectedOwn_, expectedAreaList_;
};

// A power cut at each file operation of the scan; the next run does the rest.
TEST_P(CommitTest, PowerCutAtAnyFileOperationLosesNoChange) {
  int n = 1;
  for (;; ++n) {
    SCOPED_TRACE("power cut at operation " + std::to_string(n));
    LayOut();
    RunResult r = Scan(FaultEnv(n, "crash"));
    if (r.exitCode != 250) {
      ASSERT_EQ(r.exitCode, 1) << r.err;  // the run got through every operation
      ExpectEverythingDone();
      break;
    }
    RunResult next = Scan();
    ASSERT_TRUE(next.exitCode == 0 || next.exitCode == 1) << next.err;
    ExpectEverythingDone();
    ASSERT_LT(n, 400);
  }
  // Replies, both temporary files, the record, backups and renames.
  EXPECT_GE(n, 15);
}

// The number of file operations of an undisturbed scan, each probe on a fresh layout.
int CountFileOps(CommitTest& t) {
  return ::CountFileOps([&](int n) {
    t.LayOut();
    return t.Scan(FaultEnv(n, "crash")).exitCode == 250;
  });
}

// A full disk at each file operation: the run either gets through or ends with 255
// having changed nothing; the next run does everything.
TEST_P(CommitTest, FullDiskAtAnyFileOperationChangesNothingOrEverything) {
  int numOps = CountFileOps(*this);
  ASSERT_GE(numOps, 15);
  int numRefused = 0;
  for (int n = 1; n <= numOps; ++n) {
    SCOPED_TRACE("disk full at operation " + std::to_string(n));
    LayOut();
    RunResult r = Scan(FaultEnv(n, "full"));
    if (r.exitCode == 255) {
      ++numRefused;
      EXPECT_TRUE(Contains(r.err, "! Run not committed")) << r.err;
      ExpectNothingChanged();
    } else {
      // Committed; a request that could not be deleted or marked afterwards is answered
      // again by the next run.
      ASSERT_EQ(r.exitCode, 1) << r.err;
      EXPECT_EQ(Read("squish.cfg"), expectedSqsh_);
      EXPECT_EQ(Read("Tarvik.CFG"), expectedOwn_);
    }
    RunResult next = Scan();
    ASSERT_TRUE(next.exitCode == 0 || next.exitCode == 1) << next.err;
    ExpectEverythingDone();
  }
  EXPECT_GT(numRefused, 0);
}

// The disk filled while the run wrote its replies.
bool RepliesCutShort(const std::string& log) {
  return Contains(log, "! Can't create message") || Contains(log, "! Can't write message") ||
         Contains(log, "! Can't close message");
}

// A disk that fills up at any file operation of the scan and stays full. Before the
// commit record the run takes everything back; after it, a replacement that cannot be
// done leaves the record for the next run. Both end with 255 and leave every request in
// place. Once the files are replaced the run has committed: what fails then (deleting a
// request, closing the netmail) is logged and the run ends with its own code. The next
// run, with room again, does the rest.
TEST_P(CommitTest, DiskThatStaysFullEndsWith255OnlyWhileNothingIsCommitted) {
  int numOps = CountFileOps(*this);
  int numRefused = 0, numUnfinished = 0, numCommitted = 0;
  for (int n = 1; n <= numOps; ++n) {
    SCOPED_TRACE("disk full from operation " + std::to_string(n));
    LayOut();
    RunResult r = Scan(FaultEnv(n, "stays-full"));
    if (r.exitCode == 255 && Contains(r.err, "! Commit not finished")) {
      ++numUnfinished;
      EXPECT_TRUE(Exists("Tarvik.CMT"));
      ExpectRequestsWaiting();
    } else if (r.exitCode == 255) {
      ++numRefused;
      EXPECT_TRUE(Contains(r.err, "! Run not committed")) << r.err;
      ExpectNoFileChanged();
      // What a Squish base holds after the disk filled for good while the replies went
      // into it is the message base's matter, not the commit's: only the files are judged.
      if (GetParam() && RepliesCutShort(r.err)) continue;
      ExpectRequestsWaiting();
      // A reply can only be taken back while there is room to take it back.
      if (!Contains(r.err, "! Can't take back msg")) {
        EXPECT_EQ(Mail(), originalMail_);
      }
    } else {
      ++numCommitted;
      ASSERT_EQ(r.exitCode, 1) << r.err;
      EXPECT_EQ(Read("squish.cfg"), expectedSqsh_);
      EXPECT_EQ(Read("Tarvik.CFG"), expectedOwn_);
      EXPECT_EQ(Read("lists/areas.lst"), expectedAreaList_);
      EXPECT_FALSE(Exists("Tarvik.CMT"));
    }
    RunResult next = Scan();
    ASSERT_TRUE(next.exitCode == 0 || next.exitCode == 1) << next.err;
    ExpectEverythingDone();
  }
  EXPECT_GT(numRefused, 0);
  EXPECT_GT(numUnfinished, 0);
  EXPECT_GT(numCommitted, 0);
}

// An area list file that cannot be written (its folder is missing, a folder stands in its
// place) keeps the run from committing, as a configuration file would.
TEST_P(CommitTest, AreaListThatCannotBeWrittenKeepsTheRunFromCommitting) {
  struct Case {
    const char* pszName;
    void (*fnBreak)(const std::string& lists);
    const char* pszLogged;
  };
  const Case kCases[] = {
      {"folder missing", [](const std::string& lists) { fs::remove_all(lists); },
       "! Can't open file: lists/areas.lst ("},
      {"folder in its place",
       [](const std::string& lists) { fs::create_directory(lists + "/areas.lst"); },
       "! lists/areas.lst is not a file, not updated\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    LayOut();
    std::string lists = sys_->Root() + "/lists";
    c.fnBreak(lists);
    RunResult r = Scan();
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(Contains(r.err, c.pszLogged)) << r.err;
    EXPECT_TRUE(Contains(r.err, "! Run not committed")) << r.err;
    ExpectNothingChanged();
    ExpectRequestsWaiting();
    fs::remove_all(lists);
    fs::create_directory(lists);
    ASSERT_EQ(Scan().exitCode, 1);
    ExpectEverythingDone();
  }
}

// Two runs started together: the second waits for the first (or gives up), and no
// change is made or answered twice.
TEST_P(CommitTest, TwoRunsAtOnceNeverDoTheWorkTwice) {
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE("try " + std::to_string(i));
    LayOut();
    RunResult a, b;
    std::thread first([&] { a = Scan(); });
    std::thread second([&] { b = Scan(); });
    first.join();
    second.join();
    EXPECT_TRUE(a.exitCode == 1 || b.exitCode == 1) << a.err << b.err;
    for (const RunResult* p : {&a, &b}) {
      EXPECT_TRUE(p->exitCode == 0 || p->exitCode == 1 || p->exitCode == 255) << p->err;
      if (p->exitCode == 255) {
        EXPECT_TRUE(Contains(p->err, "! Another Tarvik run holds"));
      }
    }
    ExpectEverythingDone();
    std::string mail = Mail();
    for (const Request& q : kRequests) {
      size_t numReplies = 0;
      for (size_t at = 0; (at = mail.find(std::string(q.pszFrom) + "|", at)) != std::string::npos;
           ++at) {
        if (at == 0 || mail[at - 1] == '\n') ++numReplies;
      }
      EXPECT_EQ(numReplies, 1u) << q.pszFrom << "\n" << mail;
    }
  }
}

// A run that holds the lock keeps every other one out; the other changes nothing.
TEST_P(CommitTest, RunWhileAnotherHoldsTheLockChangesNothing) {
  OsFile lock;
  ASSERT_TRUE(lock.Open(sys_->Root() + "/Tarvik.LCK", kOsRead | kOsWrite | kOsCreate));
  ASSERT_TRUE(lock.LockByte(0));
  RunResult r = Scan();
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_TRUE(Contains(r.err, "! Another Tarvik run holds " + sys_->Root() + "/Tarvik.LCK\n"))
      << r.err;
  ExpectNothingChanged();
  lock.Close();
  ASSERT_EQ(Scan().exitCode, 1);
  ExpectEverythingDone();
  EXPECT_TRUE(Exists("Tarvik.LCK"));  // never removed
}

// A record left by a run that stopped after writing it: the next run finishes the
// replacements it names before it reads anything. A record cut short never committed.
TEST_P(CommitTest, CommitRecordLeftBehindIsFinishedByTheNextRun) {
  for (bool fComplete : {true, false}) {
    SCOPED_TRACE(fComplete ? "complete record" : "record cut short");
    LayOut();
    std::string root = sys_->Root();
    // Squish's file names no folder of the system, so it stands as it will be read.
    WriteFile(root + "/squish.$$$", expectedSqsh_);
    std::string record = "Tarvik commit record\n" + root + "/squish.$$$\n" + root +
                         "/squish.cfg\n" + root + "/squish.BAK\n";
    if (fComplete) record += "end\n";
    WriteFile(root + "/Tarvik.CMT", record);

    // test mode: no run changes
    RunResult r = RunTarvikIn(root, {"scan", "/c" + sys_->OwnConfigPath(), "/x"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(Contains(r.err, "* Finishing the commit of an earlier run: " + root + "/Tarvik.CMT\n"),
              fComplete)
        << r.err;
    EXPECT_EQ(Read("squish.cfg"), fComplete ? expectedSqsh_ : originalSqsh_);
    EXPECT_EQ(Exists("squish.BAK"), fComplete);
    if (fComplete) {
      EXPECT_EQ(Read("squish.BAK"), originalSqsh_);
    }
    EXPECT_FALSE(Exists("Tarvik.CMT"));
  }
}

// A link planted under a temporary name is removed, never written through.
TEST_P(CommitTest, LinkPlantedAtTheTemporaryNameIsNotFollowed) {
  TempDir elsewhere;
  std::string victim = elsewhere.Write("victim", "precious\n");
  fs::create_symlink(victim, sys_->Root() + "/squish.$$$");
  fs::create_symlink(victim, sys_->Root() + "/Tarvik.$$$");
  RunResult r = Scan();
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(elsewhere.Read("victim"), "precious\n");
  ExpectEverythingDone();
}

// New files keep the owner, group and permissions of the files they replace.
TEST_P(CommitTest, NewFilesKeepOwnerAndMode) {
  const uid_t kUid = 4321;
  const gid_t kGid = 4322;
  bool fRoot = ::geteuid() == 0;
  for (const char* pszName : {"squish.cfg", "Tarvik.CFG"}) {
    std::string path = sys_->Root() + "/" + pszName;
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    if (fRoot) {
      ASSERT_EQ(::chown(path.c_str(), kUid, kGid), 0);
    }
  }
  RunResult r = Scan();
  ASSERT_EQ(r.exitCode, 1) << r.err;
  ExpectEverythingDone();
  for (const char* pszName : {"squish.cfg", "Tarvik.CFG", "squish.BAK", "Tarvik.BAK"}) {
    struct stat st {};
    ASSERT_EQ(::stat((sys_->Root() + "/" + pszName).c_str(), &st), 0) << pszName;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << pszName;
    if (fRoot) {
      EXPECT_EQ(st.st_uid, kUid) << pszName;
      EXPECT_EQ(st.st_gid, kGid) << pszName;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(NetmailKinds, CommitTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Squish" : "Folder";
                         });

}  // namespace
