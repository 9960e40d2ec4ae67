// Help and rules files through the binary: requests and command-line commands that ask
// for them, each file sent at the end of the run as a message of its own after the
// reply, read back from the netmail folder by a reader of its own.
#include <gtest/gtest.h>

#include <algorithm>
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

// Anna gets the rules of the I areas she links and may ask for rescans. DEMO.CHAT and
// DEMO.TECH have rules, DEMO.TECH in a file it names; DEMO.NEWS has none. The rescan
// command writes a line for each rescan it is run for.
const char kOwnLines[] =
    "DetailedLog\n"
    "AddTearLine\n"
    "HelpFileExt USE RUS\n"
    "RescanCommand echo >> %ROOT%/rescans.log\n"
    "Node 2:5020/1 apple AB +I +R \"Anna Berg\"\n"
    "EchoArea DEMO.CHAT A \"Anything goes\" +I\n"
    "EchoArea DEMO.TECH A \"Hardware and software\" +I%ROOT%/tech.txt +R\n"
    "EchoArea DEMO.NEWS A \"News from the hub\"\n";

const char kHelpText[] = "Tarvik help\r\n\r\n+TAG links an area.\r\n";
const char kRusText[] = "Help in another language\n";
const char kChatRules[] = "Be kind.\n";
const char kTechRules[] = "Stay on topic.\nNo flames.\n";

class HelpFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_ = std::make_unique<FidoSystem>("");
    std::string root = sys_->Root();
    std::string own = ReplacedAll(kOwnLines, "%ROOT%", root);
    sys_->Dir().Write("Tarvik.CFG", FidoSystem::OwnConfigText(root) + own);
    sys_->Dir().Write("squish.cfg",
                      "EchoArea DEMO.CHAT " + root + "/chat -$ 2:5020/1\n"
                      "EchoArea DEMO.TECH " + root + "/tech -$\n"
                      "EchoArea DEMO.NEWS " + root + "/news -$ 2:5020/1\n");
    sys_->Dir().Write("Tarvik.USE", kHelpText);
    sys_->Dir().Write("tarvik.rus", kRusText);
    sys_->Dir().Write("chat.RUL", kChatRules);
    sys_->Dir().Write("tech.txt", kTechRules);
  }

  void Request(const std::vector<std::string>& lines) {
    ASSERT_TRUE(sys_->PutRequest("A Node", kAnna, "apple", lines));
  }

  RunResult Run(std::vector<std::string> args) { return RunTarvikIn(sys_->Root(), std::move(args)); }

  std::vector<MsgFile> Written() const { return ReadMsgFiles(sys_->NetmailPath()); }

  // A message that sends a file: from the robot to Anna's SysOp name at her address,
  // private and local, the file's text (CR LF read as LF) with one more line end, then
  // the tear line.
  static void ExpectFileMessage(const MsgFile& m, const std::string& subject,
                                const std::string& fileText) {
    SCOPED_TRACE(subject);
    EXPECT_EQ(m.from, "Tarvik");
    EXPECT_EQ(m.to, "Anna Berg");
    EXPECT_EQ(m.subject, subject);
    EXPECT_EQ(m.destNet, 5020);
    EXPECT_EQ(m.destNode, 1);
    EXPECT_EQ(m.origNet, 5020);
    EXPECT_EQ(m.origNode, 9999);
    EXPECT_EQ(m.attr & 0x0101, 0x0101);  // Pvt, Local
    std::string expected = fileText;
    for (size_t at; (at = expected.find("\r\n")) != std::string::npos;) expected.erase(at, 1);
    EXPECT_EQ(m.text.substr(0, m.text.rfind("\n--- ")), expected + "\n") << m.text;
    EXPECT_TRUE(Contains(m.text, "\n--- Tarvik")) << m.text;
    bool fPid = false;
    for (const std::string& k : m.kludges) fPid |= k.rfind("PID: Tarvik", 0) == 0;
    EXPECT_TRUE(fPid);
  }

  std::unique_ptr<FidoSystem> sys_;
};

TEST_F(HelpFilesTest, OneRequestGetsTheReplyThenTheRulesThenTheHelpAndOneRescan) {
  // Linking DEMO.TECH queues its rules; %RULES asks for them again: sent once.
  Request({"+DEMO.TECH,R", "%HELP", "%RULES"});
  RunResult r = Run({"scan"});
  ASSERT_EQ(r.exitCode, 3) << r.err;  // netmail written, an area rescanned
  std::vector<MsgFile> msgs = Written();
  ASSERT_EQ(msgs.size(), 3u) << r.err;

  const MsgFile& reply = msgs[0];
  EXPECT_EQ(reply.to, "A Node");
  EXPECT_TRUE(Contains(reply.text,
                       "\nRules for area DEMO.TECH will be sent in a separate message\n"))
      << reply.text;
  EXPECT_TRUE(Contains(reply.text,
                       "\nUsage help will be sent in a separate message\n"
                       "\nSending rules for all areas linked during this session ...\n"
                       "\nRules for area DEMO.TECH will be sent in a separate message\n"
                       "\n... sent rules for 1 area\n"))
      << reply.text;
  EXPECT_TRUE(Contains(reply.text, "DEMO.TECH ... Linked\n")) << reply.text;

  ExpectFileMessage(msgs[1], "Rules for area DEMO.TECH", kTechRules);
  ExpectFileMessage(msgs[2], "Tarvik remote request help", kHelpText);
  EXPECT_TRUE(Contains(r.err, "* Sending out files\n")) << r.err;
  EXPECT_TRUE(Contains(sys_->Dir().Read("squish.cfg"), "/tech -$ 2:5020/1\n"))
      << sys_->Dir().Read("squish.cfg");
  // The rescan of the link ran once, after the messages were written.
  std::string rescans = sys_->Dir().Read("rescans.log");
  EXPECT_EQ(std::count(rescans.begin(), rescans.end(), '\n'), 1) << rescans;
  EXPECT_TRUE(Contains(rescans, "DEMO.TECH")) << rescans;
}

TEST_F(HelpFilesTest, EachRequestGetsTheFilesItAskedFor) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> replyParts;
    std::vector<std::pair<std::string, std::string>> files;  // subject, text
  } const kCases[] = {
      {{"%HELP rus"}, {"\nUsage help will be sent in a separate message\n"},
       {{"Tarvik remote request help", kRusText}}},
      {{"%HELP DE"},
       {"\nThe usage help file with extension .DE was not found at this system\n"},
       {}},
      {{"%RULES DEMO.*"},
       {"\nSending rules for all linked areas matching mask 'DEMO.*' ...\n"
        "\nRules for area DEMO.CHAT will be sent in a separate message\n"
        "\nRules for area DEMO.NEWS are not available at this system\n"
        "\n... sent rules for 1 area\n"},
       {{"Rules for area DEMO.CHAT", kChatRules}}},
      {{"%RULES demo.tech", "%HELP", "%RULES DEMO.TECH"},
       {"\nRules for area DEMO.TECH will be sent in a separate message\n"},
       {{"Rules for area DEMO.TECH", kTechRules}, {"Tarvik remote request help", kHelpText}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.lines[0]);
    SetUp();
    Request(c.lines);
    RunResult r = Run({"scan"});
    ASSERT_EQ(r.exitCode, 1) << r.err;
    std::vector<MsgFile> msgs = Written();
    ASSERT_EQ(msgs.size(), 1 + c.files.size()) << r.err;
    for (const std::string& part : c.replyParts) {
      EXPECT_TRUE(Contains(msgs[0].text, part)) << msgs[0].text;
    }
    for (size_t i = 0; i < c.files.size(); ++i) {
      ExpectFileMessage(msgs[1 + i], c.files[i].first, c.files[i].second);
    }
  }
}

TEST_F(HelpFilesTest, HelpAndRulesFromTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    const char* pszReport;  // the manual report's text; "" when it has none
    std::vector<std::pair<std::string, std::string>> files;
  } const kCases[] = {
      {{"help", "2:5020/1"}, "", {{"Tarvik remote request help", kHelpText}}},
      // DEMO.TECH is not linked: said for the tag, passed over by the mask.
      {{"rules", "2:5020/1", "DEMO.TECH"}, "\nArea DEMO.TECH is not linked to node 2:5020/1\n", {}},
      {{"rules", "2:5020/1", "demo.*"}, "", {{"Rules for area DEMO.CHAT", kChatRules}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    SetUp();
    RunResult r = Run(c.args);
    ASSERT_EQ(r.exitCode, *c.pszReport || !c.files.empty() ? 1 : 0) << r.err;
    std::vector<MsgFile> msgs = Written();
    size_t first = 0;
    if (*c.pszReport) {
      ASSERT_FALSE(msgs.empty());
      EXPECT_EQ(msgs[0].subject, "Manual mode operation report");
      EXPECT_TRUE(Contains(msgs[0].text, c.pszReport)) << msgs[0].text;
      first = 1;
    }
    ASSERT_EQ(msgs.size(), first + c.files.size()) << r.err;
    for (size_t i = 0; i < c.files.size(); ++i) {
      ExpectFileMessage(msgs[first + i], c.files[i].first, c.files[i].second);
    }
  }
}

}  // namespace
