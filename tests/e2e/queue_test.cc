// The queue file across a run: read at start-up, written back in its own form at the end
// (in test mode /x too, with /X not at all), created when missing, and a malformed one
// stops the run before anything else is done; a line that hundreds of waiting nodes make
// long is read by the next runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/fido_system.h"
#include "testing/msg_files.h"
#include "testing/run_program.h"
#include "testing/text_match.h"

namespace {

const char kQueueAsWritten[] =
    "; entries\n"
    "ECHO.TAG freq   2000-01-05@10:00:00 2000-01-19@10:00:00 1:234/5 1:234/6 7.1\n"
    "OLD.PASSTH Idle 1999-12-20@10:00:00 2000-01-19@10:00:00\n";
const char kQueueRewritten[] =
    "ECHO.TAG   freq 2000-01-05@10:00:00 2000-01-19@10:00:00 1:234/5 6 7.1\n"
    "OLD.PASSTH IDLE 1999-12-20@10:00:00 2000-01-19@10:00:00\n";

// The entries' nodes, uplink and idle area exist, so maintenance, run on a day before
// either entry expires, keeps both as they are.
const char kOwnLines[] =
    "Node 1:234/5 up\nNode 1:234/6 a\nNode 1:234/7.1 b\nUpLink 1:234/5 AreaFix *\n"
    "EchoArea OLD.PASSTH A\n";
const char kIdleArea[] = "EchoArea OLD.PASSTH /fido/old -0 1:234/5\n";
const char kBeforeExpiry[] = "947116800";  // 2000-01-06 00:00 UTC

RunResult RunIn(const FidoSystem& sys, std::vector<std::string> args, const char* pszNow = nullptr) {
  if (!pszNow) return RunTarvikIn(sys.Root(), std::move(args), {{"TZ", "UTC0"}});
  // Only the test build of the program reads the clock setting.
  return RunTarvikWithFaultsIn(sys.Root(), std::move(args), {{"TZ", "UTC0"}, {"TRVK_NOW", pszNow}});
}

TEST(QueueRun, QueueIsWrittenBackUnlessTestModeSaysNot) {
  struct Case {
    const char* pszOption;
    const char* pszAfter;
  } const kCases[] = {{nullptr, kQueueRewritten}, {"/x", kQueueRewritten}, {"/X", kQueueAsWritten}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszOption ? c.pszOption : "no option");
    FidoSystem sys(kOwnLines);
    sys.Dir().Write("squish.cfg", kIdleArea);
    sys.Dir().Write("tarvik.que", kQueueAsWritten);
    std::vector<std::string> args = {"scan"};
    if (c.pszOption) args.push_back(c.pszOption);
    RunResult r = RunIn(sys, args, kBeforeExpiry);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(sys.Dir().Read("tarvik.que"), c.pszAfter);
  }
}

TEST(QueueRun, MissingQueueIsCreatedEmpty) {
  FidoSystem sys;
  RunResult r = RunIn(sys, {"scan"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(sys.QueuePath()));
  EXPECT_EQ(sys.Dir().Read("tarvik.que"), "");
}

// A run that saves no queue makes none either.
TEST(QueueRun, MissingQueueIsNotMadeByARunThatSavesNone) {
  FidoSystem sys;
  RunResult r = RunIn(sys, {"scan", "/X"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(sys.QueuePath()));
}

TEST(QueueRun, MalformedQueueStopsTheRunAndStaysAsItWas) {
  FidoSystem sys;
  const std::string kBad = "ECHO.TAG freq 2000-01-05@10:00:00\n";
  sys.Dir().Write("tarvik.que", kBad);
  RunResult r = RunIn(sys, {"scan"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_NE(r.err.find("! Incomplete queue entry 1: ECHO.TAG\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Scanning mail"), std::string::npos);
  EXPECT_EQ(sys.Dir().Read("tarvik.que"), kBad);
}

}  // namespace

namespace {

// Test builds start the clock where TRVK_NOW says, so a run can happen on a chosen day.
TEST(QueueRun, TestBuildsRunOnTheDayTheClockIsSetTo) {
  FidoSystem sys;
  sys.Dir().Write("Tarvik.CFG", sys.Dir().Read("Tarvik.CFG") + "DetailedLog\nLogFile " +
                                    sys.File("run.log") + "\n");
  RunResult r = RunIn(sys, {"scan"}, "946728000");  // 2000-01-01 12:00 UTC
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string log = sys.Dir().Read("run.log");
  EXPECT_NE(log.find("--- Sat Jan  1 12:00:"), std::string::npos) << log;
  EXPECT_NE(log.find(" 2000 ("), std::string::npos) << log;
}

}  // namespace

namespace {

// ---- A forwarded request that hundreds of nodes wait for -----------------------------------

const NetAddr kBoss{2, 5020, 10, 0};  // flags M and O
constexpr int kWaiting = 400;         // nodes 2:5021/1 to 400, flag O
const char kClock[] = "946728000";    // 2000-01-01 12:00 UTC

// The uplink 2:5020/50 carries ECHO.*.
std::string ManyNodesLines() {
  std::string lines = "ForwardRequestTimeout 14\n"
                      "NewAreaGroup A\n"
                      "Node 2:5020/10 Boss AB +M +O \"Boss Hogg\"\n"
                      "Node 2:5020/50 UpSecret\n"
                      "UpLink 2:5020/50 AreaFix ECHO.*\n";
  for (int node = 1; node <= kWaiting; ++node) {
    lines += "Node 2:5021/" + std::to_string(node) + " pw A +O\n";
  }
  return lines;
}

std::vector<MsgFile> NetmailTo(const FidoSystem& sys, const std::string& name) {
  return ReadMsgFilesTo(sys.NetmailPath(), name);
}

// Every node asks for the area itself, or the boss asks for each with %FROM. The queue's
// line for it is then some 1,600 characters long; the next run reads it and lets the boss
// join the waiting request.
TEST(QueueRun, ARequestHundredsOfNodesWaitForIsReadByTheNextRuns) {
  for (bool fThroughFrom : {false, true}) {
    SCOPED_TRACE(fThroughFrom ? "through %FROM" : "each node itself");
    FidoSystem sys;
    sys.Dir().Write("Tarvik.CFG", FidoSystem::OwnConfigText(sys.Root()) + ManyNodesLines());
    std::string waiting;
    for (int node = 1; node <= kWaiting; ++node) {
      std::string addr = "2:5021/" + std::to_string(node);
      waiting += node == 1 ? " 5021/1" : " " + std::to_string(node);
      ASSERT_TRUE(fThroughFrom
                      ? sys.PutRequest("Boss Hogg", kBoss, "Boss", {"%FROM " + addr, "+ECHO.MANY"})
                      : sys.PutRequest("Node", NetAddr{2, 5021, uint16_t(node), 0}, "pw", {"+ECHO.MANY"}));
    }
    RunResult r = RunIn(sys, {"scan"}, kClock);
    ASSERT_EQ(r.exitCode, 1) << r.err;
    const std::string kEntry = "ECHO.MANY freq 2000-01-01@12:00:00 2000-01-15@12:00:00 2:5020/50";
    ASSERT_EQ(sys.Dir().Read("tarvik.que"), kEntry + waiting + "\n");
    EXPECT_GT(kEntry.size() + waiting.size(), 1022u);
    EXPECT_EQ(NetmailTo(sys, "AreaFix").size(), 1u);

    // The boss joins the waiting request: no second request to the uplink.
    ASSERT_TRUE(sys.PutRequest("Boss Hogg", kBoss, "Boss", {"+ECHO.MANY"}));
    r = RunIn(sys, {"scan"}, kClock);
    ASSERT_EQ(r.exitCode, 1) << r.err;
    std::vector<MsgFile> toBoss = NetmailTo(sys, "Boss Hogg");
    ASSERT_FALSE(toBoss.empty());
    EXPECT_TRUE(Contains(toBoss.back().text,
                         "\nArea ECHO.MANY doesn't exist\nRequest forwarded to an uplink node\n"))
        << toBoss.back().text;
    EXPECT_EQ(NetmailTo(sys, "AreaFix").size(), 1u);
    EXPECT_EQ(sys.Dir().Read("tarvik.que"), kEntry + waiting + " 5020/10\n");
  }
}

}  // namespace
