// Passwords as a SysOp's log must never show them: one verbose run with a detailed log
// file that sends the uplinks' robots their requests (one message, and one message per
// request), tells a node's robot to create an area, and refuses requests for a wrong
// password, a subject that is no request and an unknown node; then the dumps of nodes and
// uplinks. Neither the log file nor standard output or standard error holds a password.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/fido_system.h"
#include "testing/netmail_box.h"
#include "testing/run_program.h"
#include "testing/text_match.h"

namespace {

const NetAddr kAnna{2, 5020, 1, 0};

// Anna may have requests forwarded and has her robot create the areas she is linked to;
// 2:5020/50 takes all requests in one message, 2:5020/51 one message per request.
const char kOwnLines[] =
    "LogFile tarvik.log\n"
    "DetailedLog\n"
    "ForwardRequestTimeout 14\n"
    "NewAreaGroup A\n"
    "Node 2:5020/1 apple AB +O +F \"Anna Berg\"\n"
    "Node 2:5020/50 UpSecret\n"
    "Node 2:5020/51 SoloSecret\n"
    "UpLink 2:5020/50 AreaFix ECHO.*\n"
    "UpLink 2:5020/51 +* AreaFix SOLO.*\n"
    "EchoArea DEMO.NEWS A \"News\"\n";

const char* const kPasswords[] = {"apple", "UpSecret", "SoloSecret", "Wrong1"};

RunResult RunOn(const FidoSystem& sys, std::vector<std::string> args) {
  return RunTarvikIn(sys.Root(), std::move(args));
}

void Request(const FidoSystem& sys, const NetAddr& from, const std::string& subj,
             const std::string& text) {
  ASSERT_TRUE(sys.PutRequestText("Anna Berg", from, subj, text));
}

// The subjects of the messages written to the name.
std::vector<std::string> SubjectsTo(const FidoSystem& sys, const std::string& to) {
  std::vector<std::string> subjects;
  for (const TestMsg& m : ReadTestMsgsTo(sys.NetmailPath(), false, to)) subjects.push_back(m.hdr.achSubj);
  return subjects;
}

}  // namespace

TEST(Secrets, NoPasswordReachesTheLogOrTheConsole) {
  FidoSystem sys(kOwnLines);
  sys.Dir().Write("squish.cfg", "EchoArea DEMO.NEWS /fido/news -$ 2:5020/2\n");
  Request(sys, kAnna, "apple -q", "+DEMO.NEWS\r+ECHO.ONE\r+ECHO.TWO\r+SOLO.ONE\r+SOLO.TWO\r");
  Request(sys, kAnna, "Wrong1", "%list\r");
  Request(sys, kAnna, "apple links please", "%list\r");
  Request(sys, NetAddr{2, 5020, 77, 0}, "apple", "%list\r");
  RunResult scan = RunOn(sys, {"scan", "/v"});
  ASSERT_EQ(scan.exitCode, 1) << scan.err;

  // Each path that carries a password did run.
  EXPECT_EQ(SubjectsTo(sys, "AreaFix"),
            (std::vector<std::string>{"UpSecret", "SoloSecret", "SoloSecret"}));
  EXPECT_EQ(SubjectsTo(sys, "Tarvik"), std::vector<std::string>{"apple"});  // %CREATE
  std::vector<std::string> refused = SubjectsTo(sys, "Anna Berg");
  for (const char* pszSubj : {"Request failed -- invalid password",
                              "Request failed -- invalid subject",
                              "Request failed -- unknown node"}) {
    EXPECT_EQ(std::count(refused.begin(), refused.end(), pszSubj), 1) << pszSubj;
  }
  EXPECT_TRUE(Contains(scan.err, " to AreaFix at 2:5020/50, \"***\"\n")) << scan.err;
  EXPECT_TRUE(Contains(scan.err, " to Tarvik at 2:5020/1, \"***\"\n")) << scan.err;

  RunResult nodes = RunOn(sys, {"dumpnode"});
  RunResult uplinks = RunOn(sys, {"dumpuplink"});
  EXPECT_TRUE(Contains(nodes.err, "* Dump node\n")) << nodes.err;
  EXPECT_TRUE(Contains(uplinks.err, "* Dump uplink\n")) << uplinks.err;

  const std::string seen[] = {scan.out, scan.err, nodes.out, nodes.err,
                              uplinks.out, uplinks.err, sys.Dir().Read("tarvik.log")};
  for (const std::string& text : seen) {
    for (const char* pszPassword : kPasswords) {
      EXPECT_FALSE(Contains(Lower(text), Lower(pszPassword))) << pszPassword << " in:\n" << text;
    }
  }
}
