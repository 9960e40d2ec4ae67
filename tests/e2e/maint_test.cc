// Queue maintenance across runs on chosen days (the test build's clock, TRVK_NOW): a
// forwarded request retried with each uplink in turn and finally given up, and an idle
// passthru area found, warned about, destroyed with its message base and remembered
// until its Kill entry expires; PreserveDestroyedAreas, test mode and a run that fails
// keep the base's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/fido_system.h"
#include "testing/netmail_box.h"
#include "testing/run_program.h"
#include "testing/text_match.h"

namespace {

namespace fs = std::filesystem;

constexpr long kDayZero = 946684800;  // Sat 2000-01-01 00:00 UTC
constexpr NetAddr kAnna{2, 5020, 1, 0};

// Three uplinks that carry everything, and two nodes that may have requests forwarded.
const char kNodes[] =
    "DetailedLog\n"
    "Node 2:5020/101 up1\n"
    "Node 2:5020/102 up2\n"
    "Node 2:5020/103 up3\n"
    "Node 2:5020/1 apple A +O \"Anna Berg\"\n"
    "Node 2:5020/2 pear A +O\n"
    "UpLink 2:5020/101 AreaFix *\n"
    "UpLink 2:5020/102 AreaFix *\n"
    "UpLink 2:5020/103 AreaFix *\n"
    "NewAreaGroup A\n"
    "EchoArea DEMO.CHAT A \"Anything goes\"\n";

class MaintRun : public ::testing::Test {
 protected:
  void LayOut(const std::string& ownLines, const std::string& sqshLines) {
    sys_ = std::make_unique<FidoSystem>(std::string(kNodes) + ownLines);
    std::string sqsh = "EchoArea DEMO.CHAT " + sys_->File("echo/chat") + " -$ 2:5020/1 101\n";
    sys_->Dir().Write("squish.cfg", sqsh + sqshLines);
  }

  // A run of the scan on the day after day zero (a fraction is a part of a day), in UTC.
  // Runs that must find an entry expired come half a day later than its expiry, so the
  // time a run takes never decides.
  RunResult RunOn(double day, std::vector<std::string> extra = {}, RunEnv env = {}) {
    RunEnv clock = {{"TZ", "UTC0"}, {"TRVK_NOW", std::to_string(kDayZero + long(day * 86400))}};
    return RunTarvikWithFaultsIn(sys_->Root(), Appended({"scan"}, extra), Appended(clock, env));
  }

  void Request(const NetAddr& from, const std::string& password, const std::string& line) {
    ASSERT_TRUE(sys_->PutRequest("A Node", from, password, {line}));
  }

  // The messages written since the last call, each "<to> at <address>: <text>" with
  // line feeds for carriage returns, the tear line left out.
  std::vector<std::string> NewMail() {
    std::vector<std::string> out;
    std::vector<TestMsg> msgs = ReadTestMsgs(sys_->NetmailPath(), false);
    for (size_t i = numSeen_; i < msgs.size(); ++i) {
      std::string text = Lf(msgs[i].text);
      text = text.substr(0, text.find('\0'));
      text = text.substr(0, text.find("\n---"));
      out.push_back(std::string(msgs[i].hdr.achTo) + " at " +
                    std::to_string(msgs[i].hdr.netDest.node) + ": " + text);
    }
    numSeen_ = msgs.size();
    return out;
  }

  std::string Read(const std::string& name) const { return sys_->Dir().Read(name); }
  // The queue file with the seconds of its stamps left out: the clock runs on from where
  // the run starts it, so a slow start may pass a second.
  std::string Queue() const {
    std::string text = Read("tarvik.que");
    for (size_t at = 0; (at = text.find('@', at)) != std::string::npos; at += 7) {
      if (at + 9 <= text.size()) text.replace(at + 7, 2, "ss");
    }
    return text;
  }
  bool Exists(const std::string& name) const { return fs::exists(sys_->File(name)); }

  std::unique_ptr<FidoSystem> sys_;
  size_t numSeen_ = 0;
};

using Strings = std::vector<std::string>;

TEST_F(MaintRun, ForwardedRequestMovesToEachUplinkThenTheWaitingNodeIsTold) {
  LayOut("ForwardRequestTimeout 14 3\nForwardRequestRetryAll\n", "");
  Request(kAnna, "apple", "+FIDO.NEW");
  RunResult r = RunOn(0);
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Queue(),
            "FIDO.NEW freq 2000-01-01@00:00:ss 2000-01-15@00:00:ss 2:5020/101 1\n");
  Strings mail = NewMail();
  EXPECT_TRUE(std::find(mail.begin(), mail.end(), "AreaFix at 101: +FIDO.NEW\n") != mail.end())
      << testing::PrintToString(mail);

  // Each later run past the expiry asks the next uplink and starts the lifetime anew.
  struct Step {
    int day;
    int from, to;
    const char* pszQueue;
  } const kSteps[] = {
      {15, 101, 102, "FIDO.NEW freq 2000-01-16@00:00:ss 2000-01-30@00:00:ss 2:5020/102 1\n"},
      {30, 102, 103, "FIDO.NEW freq 2000-01-31@00:00:ss 2000-02-14@00:00:ss 2:5020/103 1\n"},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.day);
    RunResult again = RunOn(s.day);
    ASSERT_EQ(again.exitCode, 1) << again.err;
    EXPECT_TRUE(Contains(again.err, "* FReq FIDO.NEW to 2:5020/" + std::to_string(s.to) +
                                        " (alternate uplink)\n"))
        << again.err;
    EXPECT_EQ(Queue(), s.pszQueue);
    EXPECT_EQ(NewMail(), (Strings{"AreaFix at " + std::to_string(s.from) + ": -FIDO.NEW\n",
                                  "AreaFix at " + std::to_string(s.to) + ": +FIDO.NEW\n"}));
  }

  // After the last uplink's turn the request is given up and Anna is told.
  RunResult last = RunOn(45);
  ASSERT_EQ(last.exitCode, 1) << last.err;
  EXPECT_EQ(Queue(), "");
  EXPECT_EQ(NewMail(), (Strings{"Anna Berg at 1: \nForwarded request for area FIDO.NEW has been "
                                "expired after 15 days.\n",
                                "AreaFix at 103: -FIDO.NEW\n"}));
}

// The idle area's base is a Squish base of two files beside another base's file.
const char kIdleOwn[] =
    "IdlePassthruTimeout 10 2 30\n"
    "EchoArea OLD.PASS A \"Nobody reads this\"\n";
std::string IdleSqsh(const FidoSystem& sys) {
  return "EchoArea OLD.PASS " + sys.File("echo/oldpass") + " -$ -0 2:5020/101\n";
}

class IdleRun : public MaintRun {
 protected:
  void SetUp() override {
    LayOut(kIdleOwn, "");
    sys_->Dir().Write("squish.cfg", Read("squish.cfg") + IdleSqsh(*sys_));
    for (const char* pszName : {"echo/oldpass.sqd", "echo/oldpass.sqi", "echo/chat.sqd"}) {
      sys_->Dir().Write(pszName, "base");
    }
    // Found idle at the end of a run on day zero, warned about two days before it expires.
    RunResult first = RunOn(0);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ASSERT_EQ(Queue(), "OLD.PASS idle 2000-01-01@00:00:ss 2000-01-11@00:00:ss\n");
    RunResult warned = RunOn(8.5);
    ASSERT_EQ(warned.exitCode, 0) << warned.err;
    ASSERT_EQ(Queue(), "OLD.PASS IDLE 2000-01-01@00:00:ss 2000-01-11@00:00:ss\n");
    own_ = Read("Tarvik.CFG");
    sqsh_ = Read("squish.cfg");
  }

  bool BaseThere() const { return Exists("echo/oldpass.sqd") && Exists("echo/oldpass.sqi"); }

  std::string own_;
  std::string sqsh_;
};

TEST_F(IdleRun, ExpiredAreaIsDestroyedWithItsBaseAndRememberedUntilItsKillEntryExpires) {
  RunResult r = RunOn(10.5);
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "* Area OLD.PASS destroyed in " + sys_->File("echo/oldpass") +
                                  ".SQ?\n* Desc \"Nobody reads this\"\n"))
      << r.err;
  EXPECT_FALSE(Exists("echo/oldpass.sqd"));
  EXPECT_FALSE(Exists("echo/oldpass.sqi"));
  EXPECT_TRUE(Exists("echo/chat.sqd"));
  EXPECT_FALSE(Contains(Read("squish.cfg"), "OLD.PASS"));
  EXPECT_FALSE(Contains(Read("Tarvik.CFG"), "OLD.PASS"));
  EXPECT_TRUE(Contains(Read("squish.cfg"), "EchoArea DEMO.CHAT"));
  EXPECT_EQ(NewMail(), Strings{"AreaFix at 101: -OLD.PASS\n"});
  EXPECT_EQ(Queue(), "OLD.PASS kill 2000-01-11@12:00:ss 2000-02-10@12:00:ss 2:5020/101\n");

  RunResult before = RunOn(40);
  ASSERT_EQ(before.exitCode, 0) << before.err;
  EXPECT_EQ(Queue(), "OLD.PASS kill 2000-01-11@12:00:ss 2000-02-10@12:00:ss 2:5020/101\n");
  RunResult expired = RunOn(41);
  ASSERT_EQ(expired.exitCode, 0) << expired.err;
  EXPECT_TRUE(Contains(expired.err,
                       "- DelQ OLD.PASS killed idle passthru timeout expired, 30 days elapsed\n"))
      << expired.err;
  EXPECT_EQ(Queue(), "");
}

TEST_F(IdleRun, PreservedAreaIsCommentedOutInBothFilesAndKeepsItsBase) {
  sys_->Dir().Write("Tarvik.CFG", own_ + "PreserveDestroyedAreas\n");
  RunResult r = RunOn(10.5);
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(BaseThere());
  const std::string kComment = "; Destroyed idle passthru area, Tue Jan 11 12:00:";
  std::string sqsh = Read("squish.cfg");
  std::string own = Read("Tarvik.CFG");
  EXPECT_TRUE(Contains(sqsh, kComment)) << sqsh;
  EXPECT_TRUE(Contains(sqsh, " 2000\n; " + IdleSqsh(*sys_))) << sqsh;
  EXPECT_TRUE(Contains(own, kComment)) << own;
  EXPECT_TRUE(Contains(own, " 2000\n; EchoArea OLD.PASS A \"Nobody reads this\"\n")) << own;
}

TEST_F(IdleRun, TestModeAndAFailedRunKeepTheBaseAndTheConfiguration) {
  struct Case {
    const char* pszWhy;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    int exitCode;
  } const kCases[] = {
      // No AreaFix netmail goes to the uplink in test mode: nothing written, exit 0.
      {"test mode", {"/x"}, {}, 0},
      // The first file write of the run fails as on a full disk: nothing is committed.
      {"failed run", {}, {{"TRVK_FAIL_FILE_OP", "1"}}, 255},
  };
  const std::string queue = Read("tarvik.que");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszWhy);
    RunResult r = RunOn(10.5, c.args, c.env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_TRUE(Contains(r.err, "* Area OLD.PASS destroyed in ")) << r.err;
    EXPECT_TRUE(BaseThere());
    EXPECT_EQ(NewMail(), Strings{});
    EXPECT_EQ(Read("squish.cfg"), sqsh_);
    EXPECT_EQ(Read("Tarvik.CFG"), own_);
    if (c.exitCode == 255) {
      EXPECT_EQ(Read("tarvik.que"), queue);
    }
    sys_->Dir().Write("tarvik.que", queue);
  }
}

}  // namespace
