// Password-guess throttling as a SysOp meets it: a node guesses passwords over several
// runs on chosen days (PasswordFailLimit 2 24), and the replies, the links, the netmail
// folder, the log and the state file beside the queue file are checked after each run.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/mail_system.h"
#include "testing/run_program.h"
#include "testing/text_match.h"

namespace {

constexpr long kT0 = 1800000000;  // Fri Jan 15 08:00:00 2027 UTC
constexpr long kHour = 3600;
constexpr NetAddr kJohn = MailSystem::kJohn;

const char kInvalid[] = "Request failed -- invalid password";
const char kReport[] = "Remote request operation report";
const char kBanLine[] =
    "! Too many invalid passwords from 2:5020/1, requests ignored until Sat Jan 16 08:00:00 2027\n";
const char kLinked[] = "EchoArea ECHO.A /fido/a -$ 2:5020/1\n";
const char kUnlinked[] = "EchoArea ECHO.A /fido/a -$\n";

class ThrottleTest : public ::testing::Test {
 protected:
  ThrottleTest() { LayOut(); }
  void LayOut() {
    sys_ = std::make_unique<MailSystem>(false, "PasswordFailLimit 2 24\nEchoArea ECHO.A A\n", kUnlinked);
  }

  void Put(const std::string& password, const std::string& body) {
    ASSERT_TRUE(sys_->PutRequest("John Doe", kJohn, password, body));
  }
  RunResult Scan(long tAt, std::vector<std::string> extra = {}, RunEnv env = {}) {
    RunEnv clock = {{"TZ", "UTC0"}, {"TRVK_NOW", std::to_string(tAt)}};
    return RunTarvikWithFaultsIn(sys_->Root(), Appended({"scan", "/c" + sys_->OwnConfigPath()}, extra),
                                 Appended(clock, env));
  }
  // The subjects of the replies to John, in the folder's order.
  std::vector<std::string> Replies() const {
    std::vector<std::string> out;
    for (const TestMsg& m : sys_->Messages()) {
      if (std::string(m.hdr.achTo) == "John Doe") out.push_back(m.hdr.achSubj);
    }
    return out;
  }
  // John's requests still in the folder, each with its Recv attribute.
  std::vector<bool> Requests() const {
    std::vector<bool> out;
    for (const TestMsg& m : sys_->Messages()) {
      if (std::string(m.hdr.achTo) == "Tarvik") out.push_back((m.hdr.dwAttr & kMsgRecv) != 0);
    }
    return out;
  }
  std::string State() const { return sys_->Read("Tarvik.PWF"); }
  void AppendOwnLine(const std::string& line) {
    std::ofstream(sys_->OwnConfigPath(), std::ios::app) << line;
  }

  std::unique_ptr<MailSystem> sys_;
};

TEST_F(ThrottleTest, GuesserIsIgnoredUntilTheWindowOfItsFirstFailureEnds) {
  // A wrong password, then the right one: it is answered and counts nothing.
  Put("Guess", "+ECHO.A\r");
  Put("Secret", "+ECHO.A\r");
  RunResult r = Scan(kT0);
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Replies(), (std::vector<std::string>{kInvalid, kReport}));
  EXPECT_EQ(sys_->Read("squish.cfg"), std::string("Origin Test Station\n") + kLinked);
  EXPECT_EQ(State(), "2:5020/1 1800000000 1 0\n");

  // The second wrong password an hour later is still answered; every request after it,
  // with the right password too, is ignored and deleted, and only the first is logged.
  Put("Guess2", "-ECHO.A\r");
  Put("Secret", "-ECHO.A\r");
  Put("Guess3", "%LIST\r");
  ASSERT_TRUE(sys_->PutRequest("Keen Keeper", MailSystem::kKeeper, "Keep", "%bogus\r"));
  r = Scan(kT0 + kHour);
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Replies(), (std::vector<std::string>{kInvalid, kReport, kInvalid}));
  EXPECT_EQ(CountOf(r.err, "! Too many invalid passwords"), 1u) << r.err;
  EXPECT_TRUE(Contains(r.err, kBanLine)) << r.err;
  EXPECT_EQ(CountOf(r.err, "! Invalid password from 2:5020/1\n"), 1u) << r.err;
  EXPECT_TRUE(Contains(sys_->Read("squish.cfg"), kLinked));
  EXPECT_EQ(Requests(), std::vector<bool>{true});  // the keeper's, answered and kept
  EXPECT_EQ(State(), "2:5020/1 1800000000 2 1\n");

  // A later run inside the window: ignored without a line, kept with KeepFailedRequests.
  AppendOwnLine("KeepFailedRequests\n");
  Put("Secret", "-ECHO.A\r");
  r = Scan(kT0 + 23 * kHour);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(Contains(r.err, "! ")) << r.err;
  EXPECT_EQ(Replies().size(), 3u);
  EXPECT_EQ(Requests(), (std::vector<bool>{true, true}));
  EXPECT_TRUE(Contains(sys_->Read("squish.cfg"), kLinked));

  // The window is over: the request is carried out and the file forgets the address.
  Put("Secret", "-ECHO.A\r");
  r = Scan(kT0 + 24 * kHour);
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Replies(), (std::vector<std::string>{kInvalid, kReport, kInvalid, kReport}));
  EXPECT_EQ(sys_->Read("squish.cfg"), std::string("Origin Test Station\n") + kUnlinked);
  EXPECT_EQ(State(), "");
}

TEST_F(ThrottleTest, DamagedStateFileIsLoggedAndCountingStartsAfresh) {
  std::ofstream(sys_->Root() + "/Tarvik.PWF") << "2:5020/1 1800000000 9 1\nnot a line\n";
  Put("Secret", "%bogus\r");
  Put("Guess", "%bogus\r");
  RunResult r = Scan(kT0 + kHour);
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "! Damaged password failure file " + sys_->Root() +
                                  "/Tarvik.PWF, counts start afresh\n"))
      << r.err;
  EXPECT_EQ(Replies(), (std::vector<std::string>{kReport, kInvalid}));
  EXPECT_EQ(State(), "2:5020/1 1800003600 1 0\n");
}

TEST_F(ThrottleTest, TestModeAndARunThatDoesNotCommitLeaveTheStateFile) {
  const std::string before = "2:5020/1 1800000000 1 0\n";
  auto layOut = [&] {
    LayOut();
    std::ofstream(sys_->Root() + "/Tarvik.PWF") << before;
    Put("Guess", "%bogus\r");
    Put("Secret", "%bogus\r");  // ignored in the same run: the count is kept in the run
  };
  layOut();
  RunResult r = Scan(kT0 + kHour, {"/x"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, kBanLine)) << r.err;
  EXPECT_EQ(State(), before);
  EXPECT_EQ(sys_->Read("Tarvik.PW$"), "");

  // A full disk at each file operation in turn: a run that does not commit leaves the
  // file as it was, one that does holds the new count.
  bool fStateWriteFailed = false;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("full disk at operation " + std::to_string(n));
    ASSERT_LT(n, 400);
    layOut();
    r = Scan(kT0 + kHour, {}, {{"TRVK_FAIL_FILE_OP", std::to_string(n)}, {"TRVK_FAIL_MODE", "enospc"}});
    if (r.exitCode == 255) {
      EXPECT_EQ(State(), before);
      EXPECT_EQ(Requests().size(), 2u);
      EXPECT_EQ(sys_->Read("Tarvik.PW$"), "");
      fStateWriteFailed |= Contains(r.err, "Can't write file: " + sys_->Root() + "/Tarvik.PW$");
      continue;
    }
    ASSERT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(State(), "2:5020/1 1800000000 2 1\n");
    if (!Contains(r.err, "No space left on device")) break;
  }
  EXPECT_TRUE(fStateWriteFailed);
}

}  // namespace
