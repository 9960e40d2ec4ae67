// %INFO and the link limit end to end: the real binary answers a node's request for its
// settings (as the subject option -i and as a line, once), then links a mask up to the
// node's limit of E4, counting its passive link and the forwarded request that waits
// for it, and refuses a new forwarded request; the command line is held to the limit
// too unless /o is given. Squish's configuration, the queue and the netmail are checked
// afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/fido_system.h"
#include "testing/msg_files.h"
#include "testing/run_program.h"
#include "testing/text_match.h"

namespace {

const NetAddr kAnna{2, 5020, 1, 0};
const char kNow[] = "946728000";  // 2000-01-01 12:00 UTC

const char kOwnLines[] =
    "DetailedLog\n"
    "ForwardRequestTimeout 14\n"
    "NewAreaGroup A\n"
    "Node 2:5020/1 apple ABc +O2 +!C +E4 \"Anna Berg\"\n"
    "Node 2:5020/50 UpSecret\n"
    "UpLink 2:5020/50 AreaFix ECHO.*\n"
    "EchoArea DEMO.1 A \"One\"\n"
    "EchoArea DEMO.2 A \"Two\" 2:5020/1\n"
    "EchoArea DEMO.3 A \"Three\"\n"
    "EchoArea DEMO.4 A \"Four\"\n"
    "EchoArea DEMO.5 A \"Five\"\n"
    "EchoArea READ.ME C \"Read only\"\n";
const char kSqshLines[] =
    "EchoArea DEMO.1 /fido/d1 -$ 2:5020/1\n"
    "EchoArea DEMO.2 /fido/d2 -$\n"
    "EchoArea DEMO.3 /fido/d3 -$\n"
    "EchoArea DEMO.4 /fido/d4 -$\n"
    "EchoArea DEMO.5 /fido/d5 -$\n"
    "EchoArea READ.ME /fido/rm -$\n";
// Anna waits for ECHO.OLD from the uplink.
const char kQueue[] = "ECHO.OLD freq 2000-01-01@12:00:00 2000-01-15@12:00:00 2:5020/50 1\n";

const char kInfo[] =
    "\nSettings of node 2:5020/1\n"
    "-------------------------\n"
    "Groups ............. Ac\n"
    "Level .............. 0\n"
    "Forward requests ... Yes, at most 2 areas\n"
    "Rescan areas ....... No\n"
    "Create areas ....... Yes\n"
    "Destroy areas ...... No\n"
    "Act for others ..... No\n"
    "Packer ............. <none>\n"
    "Link limit ......... 4 areas\n"
    "Active links ....... 1\n"
    "Passive links ...... 1\n"
    "Waiting requests ... ECHO.OLD\n"
    "\n";

class InfoLimitRun : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_ = std::make_unique<FidoSystem>(kOwnLines);
    sys_->Dir().Write("squish.cfg", kSqshLines);
    sys_->Dir().Write("tarvik.que", kQueue);
  }
  RunResult Run(std::vector<std::string> args) {
    // the build that takes the test clock
    return RunTarvikWithFaultsIn(sys_->Root(), std::move(args), {{"TZ", "UTC0"}, {"TRVK_NOW", kNow}});
  }
  std::vector<MsgFile> To(const std::string& name) { return ReadMsgFilesTo(sys_->NetmailPath(), name); }
  // The active links of the area in Squish's file, after its "-$".
  std::string Links(const std::string& tag) const {
    std::string sqsh = sys_->Dir().Read("squish.cfg");
    size_t at = sqsh.find("EchoArea " + tag + " ");
    if (at == std::string::npos) return "?";
    std::string line = sqsh.substr(at, sqsh.find('\n', at) - at);
    size_t first = line.find_first_not_of(' ', line.find("-$") + 2);
    return first == std::string::npos ? "" : line.substr(first);
  }

  std::unique_ptr<FidoSystem> sys_;
};

TEST_F(InfoLimitRun, InfoThenAMaskAndAForwardedRequestStopAtTheLimit) {
  ASSERT_TRUE(sys_->PutRequest("Anna Berg", kAnna, "apple -i", {"%INFO", "+DEMO.*", "+ECHO.NEW"}));
  RunResult r = Run({"scan"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  std::vector<MsgFile> replies = To("Anna Berg");
  ASSERT_EQ(replies.size(), 1u);
  const std::string& reply = replies[0].text;
  EXPECT_EQ(reply.find(kInfo), reply.find("\nSettings of node")) << reply;
  EXPECT_TRUE(Contains(reply,
                       std::string(kInfo) + "\n%INFO was answered above\n"
                       "\nArea DEMO.1 is already linked to node 2:5020/1\n"
                       "\nArea DEMO.2 is already linked to node 2:5020/1 (passive)\n"
                       "\nLimit of 4 areas reached for node 2:5020/1, 2 more areas not linked\n"
                       "\nArea ECHO.NEW doesn't exist\n"
                       "\nArea ECHO.NEW is not linked: node 2:5020/1 has reached its limit of 4 areas\n"
                       "\nSummary of echo link changes for node 2:5020/1\n"))
      << reply;
  std::string upper = reply;
  for (char& ch : upper) ch = char(toupper(static_cast<unsigned char>(ch)));
  EXPECT_FALSE(Contains(upper, "APPLE")) << reply;

  EXPECT_EQ(Links("DEMO.3"), "2:5020/1");
  EXPECT_EQ(Links("DEMO.4"), "");
  EXPECT_EQ(Links("DEMO.5"), "");
  EXPECT_TRUE(To("AreaFix").empty());
  EXPECT_EQ(sys_->Dir().Read("tarvik.que"), kQueue);

  // The command line is held to the limit as well, unless /o lifts it.
  r = Run({"link", "2:5020/1", "DEMO.4"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "\nArea DEMO.4 is not linked: node 2:5020/1 has reached its "
                              "limit of 4 areas\n"))
      << r.out;
  EXPECT_EQ(Links("DEMO.4"), "");
  r = Run({"link", "2:5020/1", "DEMO.*", "/o"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(Contains(r.out, "limit")) << r.out;
  EXPECT_EQ(Links("DEMO.4"), "2:5020/1");
  EXPECT_EQ(Links("DEMO.5"), "2:5020/1");
}

}  // namespace
