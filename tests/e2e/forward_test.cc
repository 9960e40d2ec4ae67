// Forwarded requests end to end: a node asks for areas this system lacks, the real
// binary answers it, asks the uplinks for them (a robot by netmail, a program through a
// request file once the run has committed) and remembers them in the queue file; a
// second node joins a waiting request. The AreaFix netmail is read back with the tests'
// own *.MSG reader, not through the program's message base layer.
#include <gtest/gtest.h>


#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/fido_system.h"
#include "testing/msg_files.h"
#include "testing/netmail_box.h"
#include "testing/run_program.h"
#include "testing/text_match.h"

namespace {

const NetAddr kAnna{2, 5020, 1, 0};
const NetAddr kPiet{2, 5020, 2, 0};
const char kNow[] = "946728000";  // 2000-01-01 12:00 UTC

// ---- The system ------------------------------------------------------------------------------

// Anna and Piet may have requests forwarded; the robot uplink 2:5020/50 carries ECHO.*,
// the program uplink 2:5020/60 carries PROG.*. New areas would be of group A.
class ForwardRun : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_ = std::make_unique<FidoSystem>();
    std::filesystem::create_directories(sys_->File("tmp"));
    script_ = sys_->Dir().WriteScript("afix.sh", "echo \"$*\" >> " + sys_->File("runs") +
                                                     "\nif [ \"$1\" = '*' ]; then cat \"$2\" >> " +
                                                     sys_->File("files") + "; fi\n");
    sys_->Dir().Write("Tarvik.CFG", FidoSystem::OwnConfigText(sys_->Root()) +
                                        "DetailedLog\n"
                                        "ForwardRequestTimeout 14\n"
                                        "NewAreaGroup A\n"
                                        "Node 2:5020/1 apple AB +O \"Anna Berg\"\n"
                                        "Node 2:5020/2 pear A +O\n"
                                        "Node 2:5020/50 UpSecret\n"
                                        "Node 2:5020/60 ProgPass\n"
                                        "UpLink 2:5020/50 AreaFix ECHO.*\n"
                                        "UpLink 2:5020/60 @" + script_ + " PROG.*\n"
                                        "EchoArea DEMO.CHAT A \"Chat\"\n"
                                        "EchoArea DEMO.TECH B \"Tech\"\n");
    sys_->Dir().Write("squish.cfg",
                      "EchoArea DEMO.CHAT /fido/chat -$ 2:5020/1\n"
                      "EchoArea DEMO.TECH /fido/tech -$ 2:5020/1\n");
  }

  void Request(const NetAddr& from, const std::string& password,
               const std::vector<std::string>& lines) {
    ASSERT_TRUE(sys_->PutRequest("A Node", from, password, lines));
  }
  RunResult Scan(RunEnv env = {}) {
    RunEnv fixed = {{"TZ", "UTC0"}, {"TRVK_NOW", kNow}, {"TRVKTEMP", sys_->File("tmp")}};
    return RunTarvikWithFaultsIn(sys_->Root(), {"scan"}, Appended(fixed, env));
  }
  std::vector<MsgFile> To(const std::string& name) { return ReadMsgFilesTo(sys_->NetmailPath(), name); }
  std::string Read(const std::string& name) const { return sys_->Dir().Read(name); }

  std::unique_ptr<FidoSystem> sys_;
  std::string script_;
};

const char kQueueAfterAnna[] =
    "ECHO.NEW freq 2000-01-01@12:00:00 2000-01-15@12:00:00 2:5020/50 1\n"
    "ECHO.TWO freq 2000-01-01@12:00:00 2000-01-15@12:00:00 2:5020/50 1\n"
    "PROG.ONE freq 2000-01-01@12:00:00 2000-01-15@12:00:00 2:5020/60 1\n";

TEST_F(ForwardRun, ForwardedRequestsReachTheUplinksAndTheQueue) {
  Request(kAnna, "APPLE", {"+ECHO.NEW", "+echo.two", "+PROG.ONE", "+NOBODY.HAS"});
  RunResult r = Scan();
  ASSERT_EQ(r.exitCode, 1) << r.err;

  std::vector<MsgFile> replies = To("A Node");
  ASSERT_EQ(replies.size(), 1u);
  const std::string& reply = replies[0].text;
  EXPECT_TRUE(Contains(reply,
                       "\nArea ECHO.NEW doesn't exist\nRequest forwarded to an uplink node\n"
                       "\nArea ECHO.TWO doesn't exist\nRequest forwarded to an uplink node\n"
                       "\nArea PROG.ONE doesn't exist\nRequest forwarded to an uplink node\n"
                       "\nArea NOBODY.HAS doesn't exist\n"
                       "No uplink found to forward this request to\n"))
      << reply;

  // One message to the robot with both tags, the uplink's password as subject.
  std::vector<MsgFile> afix = To("AreaFix");
  ASSERT_EQ(afix.size(), 1u);
  EXPECT_EQ(afix[0].from, "TarvikHost");
  EXPECT_EQ(afix[0].subject, "UpSecret");
  EXPECT_EQ(afix[0].origNet, 5020u);
  EXPECT_EQ(afix[0].origNode, 9999u);
  EXPECT_EQ(afix[0].destNet, 5020u);
  EXPECT_EQ(afix[0].destNode, 50u);
  EXPECT_EQ(afix[0].text, "+ECHO.NEW\n+ECHO.TWO\n");
  EXPECT_TRUE(Contains(r.err, " to AreaFix at 2:5020/50, \"***\"\n")) << r.err;
  EXPECT_FALSE(Contains(r.err, "UpSecret")) << r.err;

  // The program ran once, after the commit, for a file that is gone again.
  std::string file = sys_->File("tmp") + "/afix.$$$";
  EXPECT_EQ(Read("runs"), "* " + file + " TarvikHost 2:5020/9999 AreaFix 2:5020/60 ProgPass " +
                              sys_->NetmailPath() + "\n");
  EXPECT_EQ(Read("files"), "+ PROG.ONE\n");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(Contains(r.err, "ProgPass")) << r.err;
  EXPECT_TRUE(Contains(r.err, " 2:5020/60 ******** ")) << r.err;
  EXPECT_LT(r.err.find("* Sending AreaFix requests to 2:5020/50"),
            r.err.find("* Sending AreaFix requests to 2:5020/60"));

  EXPECT_EQ(Read("tarvik.que"), kQueueAfterAnna);
}

TEST_F(ForwardRun, ASecondNodeJoinsWithoutASecondRequestToTheUplink) {
  Request(kAnna, "APPLE", {"+ECHO.NEW", "+ECHO.TWO", "+PROG.ONE"});
  ASSERT_EQ(Scan().exitCode, 1);
  std::filesystem::remove(sys_->File("runs"));
  size_t numAfix = To("AreaFix").size();

  Request(kPiet, "pear", {"+ECHO.NEW", "+PROG.ONE"});
  RunResult r = Scan();
  ASSERT_EQ(r.exitCode, 1) << r.err;
  std::vector<MsgFile> replies = To("A Node");
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_TRUE(Contains(replies[1].text, "\nArea ECHO.NEW doesn't exist\nRequest forwarded to an uplink node\n"));
  EXPECT_EQ(To("AreaFix").size(), numAfix);
  EXPECT_FALSE(std::filesystem::exists(sys_->File("runs")));
  EXPECT_EQ(Read("tarvik.que"),
            "ECHO.NEW freq 2000-01-01@12:00:00 2000-01-15@12:00:00 2:5020/50 1 2\n"
            "ECHO.TWO freq 2000-01-01@12:00:00 2000-01-15@12:00:00 2:5020/50 1\n"
            "PROG.ONE freq 2000-01-01@12:00:00 2000-01-15@12:00:00 2:5020/60 1 2\n");
}

// A full disk at each file operation of the run: whatever the uplinks were asked for, the
// queue remembers.
TEST_F(ForwardRun, NoUplinkIsAskedForWhatTheQueueDoesNotRemember) {
  auto layOut = [&] {
    SetUp();
    Request(kAnna, "APPLE", {"+ECHO.NEW", "+ECHO.TWO", "+PROG.ONE"});
  };
  int numOps = CountFileOps([&](int n) {
    layOut();
    return Scan(FaultEnv(n, "crash")).exitCode == 250;
  });
  ASSERT_GE(numOps, 10);

  int numRefused = 0;
  for (int n = 1; n <= numOps; ++n) {
    SCOPED_TRACE("disk full at operation " + std::to_string(n));
    layOut();
    RunResult r = Scan(FaultEnv(n, "full"));
    bool fQueued = Read("tarvik.que") == kQueueAfterAnna;
    if (r.exitCode == 255) {
      ++numRefused;
      EXPECT_FALSE(fQueued);
    } else {
      ASSERT_EQ(r.exitCode, 1) << r.err;
      EXPECT_TRUE(fQueued) << r.err;
    }
    if (fQueued && Read("runs").empty()) {
      // Committed, but the request file could not be written: said so, nothing ran.
      EXPECT_TRUE(Contains(r.err, "! Can't create file: ") || Contains(r.err, "! Can't write file: "))
          << r.err;
    }
    if (!fQueued) {
      EXPECT_TRUE(To("AreaFix").empty()) << r.err;
      EXPECT_EQ(Read("runs"), "") << r.err;
    }
  }
  EXPECT_GT(numRefused, 0);
}

}  // namespace
