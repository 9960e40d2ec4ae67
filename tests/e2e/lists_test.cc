// Lists as a node asks for them: one request with %LIST, %QUERY, %UNLINKED and %AVAIL
// put into the netmail folder of a laid-out system with uplinks and queued forwarded
// requests, `tarvik scan` run, and the reply compared line for line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/os.h"
#include "testing/fido_system.h"
#include "testing/netmail_box.h"
#include "testing/run_program.h"
#include "testing/text_match.h"

namespace {

const NetAddr kAnna{2, 5020, 1, 0};

// Anna reads groups A and B and group C read-only, and may have areas forwarded. Two
// uplinks share the mask FIDO.*; the first also carries DEMO.CHAT, which exists here.
const char kOwnLines[] =
    "ForwardRequestTimeout 14 7\n"
    "NewAreaGroup A\n"
    "NewAreaGroup =FIDO.OTHER C\n"
    "Node 2:5020/1 apple ABc +O \"Anna Berg\"\n"
    "Node 2:5020/100 north A \"North\"\n"
    "Node 2:5020/200 south A \"South\"\n"
    "UpLink 2:5020/100 AreaFix FIDO.NEW FIDO.OTHER DEMO.CHAT FIDO.*\n"
    "UpLink 2:5020/200 AreaFix FIDO.* LOCAL.NEW\n"
    "EchoArea DEMO.CHAT A \"Anything goes\"\n"
    "EchoArea DEMO.TECH B \"Hardware and software, and everything else that has to do with"
    " computers at home\" 2:5020/1\n"
    "EchoArea DEMO.NEWS C \"News from the hub\"\n"
    "EchoArea LOCAL.SYSOP Z \"Sysops only\"\n";

const char kSqsh[] =
    "Address 2:5020/9999\n"
    "EchoArea DEMO.CHAT /fido/chat -$ 2:5020/1 100\n"
    "EchoArea DEMO.TECH /fido/tech -$\n"
    "EchoArea DEMO.NEWS /fido/news -$ 2:5020/100\n"
    "EchoArea LOCAL.SYSOP /fido/sysop -$\n";

// FIDO.NEW was asked for by Anna, FIDO.OTHER by another node.
const char kQueue[] =
    "FIDO.NEW freq 2026-01-01@00:00:00 2099-01-01@00:00:00 2:5020/100 2:5020/1\n"
    "FIDO.OTHER freq 2026-01-01@00:00:00 2099-01-01@00:00:00 2:5020/100 2:5020/2\n";

// W = 11 (LOCAL.SYSOP), so the tag column is 15 wide and descriptions start after 31
// characters; the long one wraps at 77.
const char kLists[] =
    "\nList of existing areas available for node 2:5020/1\n"
    "--------------------------------------------------\n"
    "DEMO.CHAT ..... Active     [A] \"Anything goes\"\n"
    "DEMO.TECH ..... Passive    [B] \"Hardware and software, and everything else\n"
    "                                that has to do with computers at home\"\n"
    "DEMO.NEWS ..... Unlinked   [c] \"News from the hub\"\n"
    "\n"
    "\nList of all areas linked to node 2:5020/1\n"
    "-----------------------------------------\n"
    "DEMO.CHAT ..... Active     [A] \"Anything goes\"\n"
    "DEMO.TECH ..... Passive    [B] \"Hardware and software, and everything else\n"
    "                                that has to do with computers at home\"\n"
    "\n"
    "\nList of unlinked areas available for node 2:5020/1\n"
    "--------------------------------------------------\n"
    "DEMO.TECH ..... Passive    [B] \"Hardware and software, and everything else\n"
    "                                that has to do with computers at home\"\n"
    "DEMO.NEWS ..... Unlinked   [c] \"News from the hub\"\n"
    "\n"
    "\nList of uplink areas available for node 2:5020/1\n"
    "------------------------------------------------\n"
    "FIDO.NEW ...... ReqForYou  [A] \"<no description>\"\n"
    "FIDO.OTHER .... Requested  [c] \"<no description>\"\n"
    "DEMO.CHAT ..... Receiving  [A] \"<no description>\"\n"
    "FIDO.* ........ Available  [A] \"<no description>\"\n"
    "LOCAL.NEW ..... Available  [A] \"<no description>\"\n"
    "\n";

class ListsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_ = std::make_unique<FidoSystem>(kOwnLines);
    sys_->Dir().Write("squish.cfg", kSqsh);
    sys_->Dir().Write("tarvik.que", kQueue);
  }

  void Request(const std::vector<std::string>& lines) {
    ASSERT_TRUE(sys_->PutRequest("Anna Berg", kAnna, "apple", lines));
  }

  RunResult Scan() { return RunTarvikIn(sys_->Root(), {"scan"}); }

  // The replies to Anna, as she reads them (line feeds for carriage returns).
  std::vector<std::string> Replies() { return ReadTestTextsTo(sys_->NetmailPath(), false, "Anna Berg"); }

  std::unique_ptr<FidoSystem> sys_;
};

TEST_F(ListsE2eTest, OneRequestWithAllFourListsIsAnsweredInOrderAndChangesNothing) {
  std::string own = sys_->Dir().Read("Tarvik.CFG");
  Request({"%LIST", "%query", "%UNLINKED", "%Avail"});
  RunResult r = Scan();
  ASSERT_EQ(r.exitCode, 1) << r.err;
  std::vector<std::string> replies = Replies();
  ASSERT_EQ(replies.size(), 1u);
  const std::string& reply = replies[0];
  size_t quoted = reply.find("\nFollowing is the original message text\n");
  ASSERT_NE(quoted, std::string::npos) << reply;
  EXPECT_EQ(reply.substr(0, quoted), kLists);
  // Lists change no link: neither file is rewritten.
  EXPECT_EQ(sys_->Dir().Read("Tarvik.CFG"), own);
  EXPECT_EQ(sys_->Dir().Read("squish.cfg"), kSqsh);
}

// Filtered lists and the traffic column, as Anna and the SysOp see them. With
// ListTraffic, DEMO.CHAT has a Squish base with two messages, DEMO.TECH a *.MSG folder
// with one, DEMO.NEWS is passthru, LOCAL.SYSOP's base was never made and LOCAL.BUSY's
// is held locked by another process during the run.
class TrafficE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_ = std::make_unique<FidoSystem>(
        "ListTraffic\n"
        "Node 2:5020/1 apple ABZ \"Anna Berg\"\n"
        "EchoArea DEMO.CHAT A \"Anything goes\"\n"
        "EchoArea DEMO.TECH B \"Hard and soft\"\n"
        "EchoArea DEMO.NEWS A \"Hub news\"\n"
        "EchoArea LOCAL.SYSOP Z \"Sysops only\"\n"
        "EchoArea LOCAL.BUSY Z \"Busy\"\n");
    const std::string root = sys_->Root();
    sys_->Dir().Write("squish.cfg", "Address 2:5020/9999\n"
                                    "EchoArea DEMO.CHAT " + root + "/chat -$ 2:5020/1\n"
                                    "EchoArea DEMO.TECH " + root + "/tech 2:5020/1\n"
                                    "EchoArea DEMO.NEWS " + root + "/news -0 2:5020/1\n"
                                    "EchoArea LOCAL.SYSOP " + root + "/sysop -$ 2:5020/1\n"
                                    "EchoArea LOCAL.BUSY " + root + "/busy -$ 2:5020/1\n");
    Post(root + "/chat", true, 0x5C2F);  // 2026-01-15
    Post(root + "/chat", true, 0x5D9E);  // 2026-12-30
    Post(root + "/tech", false, 0x5D62);  // 2026-11-02
    Post(root + "/busy", true, 0x5C2F);
  }

  static void Post(const std::string& path, bool fSquish, uint16_t wDate) {
    TestMsg msg = MakeTestMsg("Bob", NetAddr{2, 5020, 2, 0}, "All", NetAddr{2, 5020, 9999, 0}, "Hi", "Hi\r");
    msg.hdr.stampWritten = msg.hdr.stampArrived = MbStamp{wDate, 0};
    ASSERT_TRUE(WriteTestMsg(path, fSquish, msg));
  }

  std::unique_ptr<FidoSystem> sys_;
};

TEST_F(TrafficE2eTest, RequestAndCommandLineListsShowTheFilterAndTheTraffic) {
  const std::string kChat = "DEMO.CHAT ..... Active     [A] [     2 msgs, last 2026-12-30] \"Anything goes\"\n";
  const std::string kTech = "DEMO.TECH ..... Active     [B] [     1 msgs, last 2026-11-02] \"Hard and soft\"\n";
  const std::string kNews = "DEMO.NEWS ..... Active     [A] [passthru                    ] \"Hub news\"\n";
  const std::string kSysop = "LOCAL.SYSOP ... Active     [Z] [no base                     ] \"Sysops only\"\n";
  const std::string kBusy = "LOCAL.BUSY .... Active     [Z] [no base                     ] \"Busy\"\n";
  const std::string kTitle = "List of all areas linked to node 2:5020/1";
  const std::string kFiltered = "List of existing areas available for node 2:5020/1 (filtered)";
  OsFile holder;
  ASSERT_TRUE(holder.Open(sys_->File("busy.sqd"), kOsRead | kOsWrite));
  ASSERT_TRUE(holder.LockByte(0));

  ASSERT_TRUE(sys_->PutRequest("Anna Berg", kAnna, "apple",
                               {"%QUERY", "%LIST demo.* !*.NEWS", "%list \"SOFT\" \"only\"", "%LIST NOTHING.*"}));
  RunResult r = RunTarvikIn(sys_->Root(), {"scan"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  std::string reply;
  for (const std::string& text : ReadTestTextsTo(sys_->NetmailPath(), false, "Anna Berg")) reply += text;
  const std::string kListed =
      "\n" + kTitle + "\n" + std::string(kTitle.size(), '-') + "\n" + kChat + kTech + kNews + kSysop + kBusy + "\n" +
      "\n" + kFiltered + "\n" + std::string(kFiltered.size(), '-') + "\n" + kChat + kTech + "\n" +
      "\n" + kFiltered + "\n" + std::string(kFiltered.size(), '-') + "\n" + kTech + kSysop + "\n" +
      "\n" + kFiltered + "\n" + std::string(kFiltered.size(), '-') + "\n<none>\n";
  EXPECT_EQ(reply.substr(0, kListed.size()), kListed) << reply;
  // Each base that could not be read is logged once, however many lists showed it.
  EXPECT_EQ(CountOf(r.err, "Can't read LOCAL.SYSOP area message base for the list"), 1u) << r.err;
  EXPECT_EQ(CountOf(r.err, "Can't read LOCAL.BUSY area message base for the list -- base in use"), 1u) << r.err;

  // The command line takes the same words after the address.
  holder.Close();
  r = RunTarvikIn(sys_->Root(), {"linked", "2:5020/1", "LOCAL.*", "!\"sysops\""});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string kBusyNow = "LOCAL.BUSY .... Active     [Z] [     1 msgs, last 2026-01-15] \"Busy\"\n";
  const std::string kTitleNow = kTitle + " (filtered)";
  EXPECT_NE(r.out.find("\n" + kTitleNow + "\n" + std::string(kTitleNow.size(), '-') + "\n" + kBusyNow + "\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
