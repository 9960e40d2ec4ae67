// Link requests as a node sends them: a request put into the netmail folder of a laid-out
// system, `tarvik scan` run, and the reply and both configuration files checked.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/fido_system.h"
#include "testing/netmail_box.h"
#include "testing/run_program.h"
#include "testing/text_match.h"

namespace {

const NetAddr kHubPoint{2, 5020, 9999, 1};
const NetAddr kAnna{2, 5020, 1, 0};

// Anna reads groups A and B and group C read-only; Piet has level 5 and group A; the
// hub's point is the SysOp reading at home. FIDO.SYSOP is closed below level 10.
const char kOwnLines[] =
    "Address 2:5020/9999.1\n"
    "DetailedLog\n"
    "Node 2:5020/1 apple ABc +F \"Anna Berg\"\n"
    "Node 2:5020/2 pear A +L5 \"Piet Meer\"\n"
    "Node 2:5020/9999.1 home ABC \"The SysOp\"\n"
    "EchoArea FIDO.SYSOP A \"Talk among sysops\" +L10\n"
    "EchoArea DEMO.CHAT A \"Anything goes\"\n"
    "EchoArea DEMO.TECH B \"Hardware and software\" 2:5020/2\n"
    "EchoArea DEMO.NEWS C \"News from the hub\"\n";

const char kSqsh[] =
    "Address 2:5020/9999\n"
    "EchoArea FIDO.SYSOP /fido/sysop -$ 2:5020/2\n"
    "EchoArea DEMO.CHAT /fido/chat -$ 2:5020/1 9999.1 ; the chat\n"
    "EchoArea DEMO.TECH /fido/tech -$ 2:5020/1\n"
    "EchoArea DEMO.NEWS /fido/news -$ -0 2:5020/2\n";

class LinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_ = std::make_unique<FidoSystem>(kOwnLines);
    own_ = FidoSystem::OwnConfigText(sys_->Root()) + kOwnLines;
    sys_->Dir().Write("squish.cfg", kSqsh);
  }

  // Puts a request from the address with the password and lines into the netmail folder.
  void Request(const NetAddr& from, const std::string& password,
               const std::vector<std::string>& lines) {
    ASSERT_TRUE(sys_->PutRequest("A Node", from, password, lines));
  }

  RunResult Scan(std::vector<std::string> extra = {}) {
    return RunTarvikIn(sys_->Root(), Appended({"scan"}, extra));
  }

  // The messages that tarvik wrote, by their to-name.
  std::vector<TestMsg> Written(const std::string& to) {
    return ReadTestMsgsTo(sys_->NetmailPath(), false, to);
  }
  // The one reply, as the node reads it (line feeds for carriage returns).
  std::string Reply(const std::string& to = "A Node") {
    std::vector<TestMsg> msgs = Written(to);
    EXPECT_EQ(msgs.size(), 1u);
    return msgs.empty() ? "" : Lf(msgs[0].text);
  }

  std::string Own() const { return sys_->Dir().Read("Tarvik.CFG"); }
  std::string Sqsh() const { return sys_->Dir().Read("squish.cfg"); }
  // The own file with one line replaced.
  std::string OwnWith(const std::string& from, const std::string& to) const {
    std::string text = own_;
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  }
  static std::string SqshWith(std::vector<std::pair<std::string, std::string>> lines) {
    std::string text = kSqsh;
    for (auto& [from, to] : lines) {
      size_t at = text.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    return text;
  }

  std::unique_ptr<FidoSystem> sys_;
  std::string own_;
};

TEST_F(LinksTest, LinkAndUnlinkRewriteTheLinksOfSquishsFile) {
  Request(kAnna, "APPLE", {"-demo.chat", "+DEMO.NEWS", "demo.tech", "+FIDO.SYSOP", "+NO.SUCH",
                           "---", "+DEMO.CHAT"});
  RunResult r = Scan();
  ASSERT_EQ(r.exitCode, 1) << r.err;
  std::string reply = Reply();
  EXPECT_TRUE(Contains(reply,
                       "Area DEMO.TECH is already linked to node 2:5020/1\n"
                       "\nArea FIDO.SYSOP is restricted for node 2:5020/1\n"
                       "\nArea NO.SUCH doesn't exist\n"
                       "\nSummary of echo link changes for node 2:5020/1\n"
                       "----------------------------------------------\n"
                       "DEMO.CHAT .... Unlinked\n"
                       "DEMO.NEWS .... Linked (read-only)\n\n"))
      << reply;
  // Read-only for group C: the node's -x flag; the tear line ended the request.
  EXPECT_EQ(Sqsh(), SqshWith({{"/fido/chat -$ 2:5020/1 9999.1 ; the chat",
                               "/fido/chat -$ 2:5020/9999.1 ; the chat"},
                              {"/fido/news -$ -0 2:5020/2", "/fido/news -$ -0 -x2:5020/1 2:5020/1 2"}}));
  EXPECT_EQ(Own(), own_);  // no passive link changed
  EXPECT_TRUE(Contains(r.err, "- Link 2:5020/1 to active list for DEMO.NEWS (readonly)\n")) << r.err;
  EXPECT_EQ(sys_->Dir().Read("squish.BAK"), kSqsh);

  // Linked by the F flag: the node's robot is told to create the area.
  std::vector<TestMsg> create = Written("Tarvik");
  ASSERT_EQ(create.size(), 1u);  // the request itself is gone
  EXPECT_EQ(create.back().text.substr(0, create.back().text.find('\0')),
            "%CREATE DEMO.NEWS \"News from the hub\"\r");
  EXPECT_STREQ(create.back().hdr.achFrom, "TarvikHost");
  EXPECT_STREQ(create.back().hdr.achSubj, "apple");
}

TEST_F(LinksTest, PauseAndResumeMoveTheLinkBetweenTheFiles) {
  Request(kAnna, "apple", {"%PAUSE"});
  ASSERT_EQ(Scan().exitCode, 1);
  EXPECT_TRUE(Contains(Reply(), "DEMO.CHAT .... Passive\nDEMO.TECH .... Passive\n\n"));
  // FIDO.SYSOP is closed to the node's level, so it stays as it was.
  EXPECT_EQ(Sqsh(), SqshWith({{"/fido/chat -$ 2:5020/1 9999.1 ;", "/fido/chat -$ 2:5020/9999.1 ;"},
                              {"/fido/tech -$ 2:5020/1", "/fido/tech -$"}}));
  std::string ownPaused = OwnWith("\"Anything goes\"\n", "\"Anything goes\" 2:5020/1\n");
  size_t at = ownPaused.find("\"Hardware and software\" 2:5020/2");
  ownPaused.replace(at, std::string("\"Hardware and software\" 2:5020/2").size(),
                    "\"Hardware and software\" 2:5020/1 2");
  EXPECT_EQ(Own(), ownPaused);

  // Resuming one group puts the link back where it was.
  Request(kAnna, "apple", {"%RESUME b"});
  ASSERT_EQ(Scan().exitCode, 1);
  EXPECT_TRUE(Contains(Sqsh(), "/fido/tech -$ 2:5020/1\n")) << Sqsh();
  EXPECT_TRUE(Contains(Own(), "\"Hardware and software\" 2:5020/2\n")) << Own();
}

TEST_F(LinksTest, TheSystemsOwnAddressSwitchesPassthru) {
  Request(kHubPoint, "home", {"-DEMO.CHAT", "+DEMO.NEWS"});
  ASSERT_EQ(Scan().exitCode, 1);
  EXPECT_EQ(Sqsh(), SqshWith({{"/fido/chat -$ 2:5020/1 9999.1 ;", "/fido/chat -$ -0 2:5020/1 ;"},
                              {"/fido/news -$ -0 2:5020/2", "/fido/news -$ 2:5020/2 9999.1"}}));
  // No area creation command to the system itself.
  EXPECT_TRUE(Written("Tarvik").empty());
}

TEST_F(LinksTest, MasksAndGroupsInOneRequest) {
  Request(kAnna, "apple", {"-*", "%ALL xA", "+demo.*,r"});
  ASSERT_EQ(Scan().exitCode, 1);
  std::string reply = Reply();
  EXPECT_TRUE(Contains(reply, "Group X is restricted for node 2:5020/1\n")) << reply;
  // DEMO.NEWS is linked only by the mask: %ALL leaves out groups not given. The option R
  // asks for a rescan of each area the mask links, which this system does not offer.
  EXPECT_TRUE(Contains(reply,
                       "\nArea DEMO.CHAT is already linked to node 2:5020/1\n"
                       "\nSorry, this system is not set up for remote rescan requests\n"
                       "\nSorry, this system is not set up for remote rescan requests\n"
                       "\nSummary of echo link changes for node 2:5020/1\n"
                       "----------------------------------------------\n"
                       "DEMO.CHAT .... Linked\n"
                       "DEMO.TECH .... Linked\n"
                       "DEMO.NEWS .... Linked (read-only)\n\n"))
      << reply;
}

TEST_F(LinksTest, TestModeChangesNoFile) {
  Request(kAnna, "apple", {"-DEMO.CHAT"});
  RunResult r = Scan({"/x"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(Contains(Reply(), "DEMO.CHAT .... Unlinked\n"));
  EXPECT_EQ(Sqsh(), kSqsh);
  EXPECT_TRUE(Contains(sys_->Dir().Read("squish.$$$"), "/fido/chat -$ 2:5020/9999.1 ; the chat\n"));
}

}  // namespace
