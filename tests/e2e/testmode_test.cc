// Test mode through the real binary: the rescan command, a program uplink and a Maint
// command never run (each is a script that records its arguments), no AreaFix netmail
// goes to an uplink, no notify file is written and no message base is made, while the
// replies to nodes are written as in a real run. And the error lines of external
// programs that fail, written without DetailedLog.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/fido_system.h"
#include "testing/msg_files.h"
#include "testing/netmail_box.h"
#include "testing/run_program.h"
#include "testing/text_match.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const NetAddr kAnna{2, 5020, 1, 0};

// Anna may rescan and have requests forwarded: ECHO.* to the robot uplink 2:5020/50 (which
// may also autocreate), PROG.* to the program uplink 2:5020/60. New areas, and the one
// whose base does not exist yet, would be Squish bases under bases/; the new-area
// notification goes into the new area ECHO.BRAND and into a file, those of forwarded
// requests into a file.
class TestModeRun : public ::testing::Test {
 protected:
  void LayOut(bool fDetailedLog) {
    sys_ = std::make_unique<FidoSystem>();
    const std::string root = sys_->Root();
    fs::create_directories(sys_->File("tmp"));
    fs::create_directories(sys_->File("bases"));
    std::string rescan = Script("rescan.sh", 7);
    std::string uplink = Script("uplink.sh", 5);
    Script("maint.sh", 3);
    own_ = FidoSystem::OwnConfigText(root) + (fDetailedLog ? "DetailedLog\n" : "") +
           "RescanCommand " + rescan + "\n"
           "ForwardRequestTimeout 14\n"
           "ForwardRequestNotify @" + root + "/freq.txt\n"
           "NewAreaPath " + root + "/bases TREE\n"
           "NewAreaFlags -$\n"
           "NewAreaGroup A\n"
           "NewAreaNotify ECHO.BRAND @" + root + "/new.txt\n"
           "Node 2:5020/1 apple A +R+O \"Anna Berg\"\n"
           "Node 2:5020/50 UpSecret +A\n"
           "Node 2:5020/60 ProgPass\n"
           "UpLink 2:5020/50 AreaFix ECHO.*\n"
           "UpLink 2:5020/60 @" + uplink + " PROG.*\n"
           "EchoArea FIDO.TEST A \"Test area\" +R\n";
    sqsh_ = "EchoArea FIDO.TEST " + root + "/bases/test -$\n";
    sys_->Dir().Write("Tarvik.CFG", own_);
    sys_->Dir().Write("squish.cfg", sqsh_);
  }

  // A script that appends its name and arguments to the file "calls", then ends with the
  // code given.
  std::string Script(const std::string& name, int exitCode) {
    return sys_->Dir().WriteScript(name, "#!/bin/sh\necho \"" + name + " $*\" >> " +
                                             sys_->File("calls") + "\nexit " +
                                             std::to_string(exitCode) + "\n");
  }

  void Request(const std::vector<std::string>& lines) {
    ASSERT_TRUE(sys_->PutRequest("Anna Berg", kAnna, "apple", lines));
  }

  RunResult Run(const std::vector<std::string>& args, RunEnv env = {}) {
    return RunTarvikIn(sys_->Root(), args, Appended({{"TRVKTEMP", sys_->File("tmp")}}, env));
  }

  std::vector<std::string> Recipients() const {
    std::vector<std::string> out;
    for (const MsgFile& m : ReadMsgFiles(sys_->NetmailPath())) out.push_back(m.to);
    return out;
  }
  // The texts with "<root>" replaced by the test folder.
  std::vector<std::string> Rooted(std::vector<std::string> texts) const {
    for (std::string& text : texts) text = ReplacedAll(text, "<root>", sys_->Root());
    return texts;
  }
  bool Exists(const std::string& name) const { return fs::exists(sys_->File(name)); }
  std::string File(const std::string& name) const { return sys_->File(name); }

  std::unique_ptr<FidoSystem> sys_;
  std::string own_, sqsh_;
};

TEST_F(TestModeRun, NothingRunsNothingGoesToUplinksNoBaseOrNotifyFileIsMade) {
  struct Case {
    const char* pszName;
    Strings request;  // a request from Anna, when not empty
    Strings args;
    int exitCode;
    Strings recipients;  // of the netmail the run leaves
    Strings logLines;    // with "<root>" for the test folder
  } const kCases[] = {
      {"scan with rescans and forwarded requests",
       {"+FIDO.TEST,R", "%RESCAN FIDO.TEST", "+ECHO.NEW", "+PROG.ONE"},
       {"scan", "/x"},
       3,                           // the reply was written and areas were rescanned
       {"Tarvik", "Anna Berg"},  // the request, which stays, and the reply
       // One command for the area asked twice.
       {"(links updated)\n"
        "- Exec <root>/rescan.sh FIDO.TEST 2:5020/1 (test mode, not run)\n"
        "* Sending AreaFix requests to 2:5020/60\n",
        "* Sending AreaFix requests to 2:5020/50 (test mode, not sent)\n",
        "* Sending AreaFix requests to 2:5020/60\n"
        "- Exec <root>/uplink.sh * <root>/tmp/uplink.$$$ TarvikHost 2:5020/9999 AreaFix "
        "2:5020/60 ******** <root>/netmail (test mode, not run)\n",
        "- Make <root>/freq.txt (test mode, not written)\n",
        "* Requests to uplinks are not sent in test mode, the queue is not saved\n",
        "* TEST MODE -- REQUESTS NOT MARKED, CONFIGS NOT UPDATED, QUEUE NOT SAVED\n"}},
      {"link with a rescan",
       {},
       {"link", "2:5020/1", "FIDO.*,R", "/X"},
       2,
       {},
       {"- Exec <root>/rescan.sh FIDO.TEST 2:5020/1 (test mode, not run)\n"}},
      {"maint",
       {},
       {"maint", "/x", "--", "<root>/maint.sh"},
       0,
       {},
       {"- Limits of FIDO.TEST: 0 msgs, skip 0, 0 days (test mode, not written)\n",
        "- Exec <root>/maint.sh FIDO.TEST <root>/bases/test Squish NotPassThru "
        "(test mode, not run)\n"}},
      {"autocreate with a notification into the new area",
       {},
       {"autocreate", "/x", "2:5020/50", "ECHO.BRAND"},
       2,
       {},
       {"* Area ECHO.BRAND created by 2:5020/50 in <root>/bases/ECHO/BRAND.SQ?\n",
        "- Post to ECHO.BRAND, \"New area created at 2:5020/9999 by node 2:5020/50\" "
        "(test mode, not posted)\n",
        "- Make <root>/new.txt (test mode, not written)\n"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    LayOut(true);
    if (!c.request.empty()) Request(c.request);
    RunResult r = Run(Rooted(c.args));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    for (const std::string& line : Rooted(c.logLines)) {
      EXPECT_TRUE(Contains(r.err, line)) << line << r.err;
    }
    EXPECT_FALSE(Exists("calls")) << sys_->Dir().Read("calls");
    EXPECT_EQ(Recipients(), c.recipients);
    // No base, no folder, no notify file, no request file; the configurations and the
    // queue (which would remember requests to uplinks) as they were.
    EXPECT_EQ(sys_->Dir().Read("tarvik.que"), "");
    EXPECT_TRUE(fs::is_empty(File("bases")));
    EXPECT_TRUE(fs::is_empty(File("tmp")));
    EXPECT_FALSE(Exists("freq.txt"));
    EXPECT_FALSE(Exists("new.txt"));
    EXPECT_EQ(sys_->Dir().Read("Tarvik.CFG"), own_);
    EXPECT_EQ(sys_->Dir().Read("squish.cfg"), sqsh_);
  }
}

// The request a test run left is answered again by the real run, which rescans once and
// asks the uplink: the test run's queue did not claim that it was asked already.
TEST_F(TestModeRun, TheRealRunAfterATestRunRescansOnceAndAsksTheUplink) {
  LayOut(false);
  Request({"+FIDO.TEST,R", "+ECHO.NEW"});
  ASSERT_EQ(Run({"scan", "/x"}).exitCode, 3);
  EXPECT_FALSE(Exists("calls"));
  RunResult r = Run({"scan"});
  ASSERT_EQ(r.exitCode, 3) << r.err;
  EXPECT_EQ(sys_->Dir().Read("calls"), "rescan.sh FIDO.TEST 2:5020/1\n");
  std::vector<MsgFile> afix;
  for (MsgFile& m : ReadMsgFiles(sys_->NetmailPath())) {
    if (m.to == "AreaFix") afix.push_back(m);
  }
  ASSERT_EQ(afix.size(), 1u);
  EXPECT_EQ(afix[0].text, "+ECHO.NEW\n");
  EXPECT_TRUE(Contains(sys_->Dir().Read("tarvik.que"), "ECHO.NEW freq ")) << r.err;
}

// Without DetailedLog, a program that ends with a code other than 0 or cannot be started
// at all is an error line naming the command, what it ran for and the code; the run
// still commits with its usual exit code.
TEST_F(TestModeRun, FailingProgramsAreErrorLinesWithoutDetailedLog) {
  struct Case {
    const char* pszName;
    Strings request;
    Strings args;
    const char* pszShell;  // COMSPEC, when set
    int exitCode;
    Strings logLines;  // with "<root>" for the test folder
  } const kCases[] = {
      {"rescan and program uplink end with codes",
       {"+FIDO.TEST,R", "+PROG.ONE"},
       {"scan"},
       nullptr,
       3,
       {"! <root>/rescan.sh for FIDO.TEST ended with code 7\n",
        "! <root>/uplink.sh for 2:5020/60 ended with code 5\n"}},
      {"maint command ends with a code", {}, {"maint", "--", "<root>/maint.sh"}, nullptr, 0,
       {"! <root>/maint.sh for FIDO.TEST ended with code 3\n"}},
      {"rescan command can't be started",
       {},
       {"link", "2:5020/1", "FIDO.TEST,R"},
       "<root>/no-such-shell",
       2,
       {"! Can't run <root>/rescan.sh for FIDO.TEST ("}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    LayOut(false);
    if (!c.request.empty()) Request(c.request);
    std::vector<std::pair<std::string, std::string>> env;
    if (c.pszShell) env.emplace_back("COMSPEC", Rooted(Strings{c.pszShell})[0]);
    RunResult r = Run(Rooted(c.args), env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    for (const std::string& line : Rooted(c.logLines)) {
      EXPECT_TRUE(Contains(r.err, line)) << line << r.err;
    }
    EXPECT_FALSE(Contains(r.err, "\n- ")) << r.err;
    EXPECT_FALSE(Contains(r.err, "ProgPass")) << r.err;
    EXPECT_FALSE(Contains(r.err, "Run not committed")) << r.err;
  }
}

}  // namespace
