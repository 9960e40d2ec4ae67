// Requests for another node (%FROM) and notes for the SysOp (%NOTE), end to end: the
// real binary scans requests on a system with a forwarding uplink, and the replies, who
// they went to, the links in Squish's configuration, the uplink's mail and the queue
// are checked afterwards, on a *.MSG folder and on a Squish netmail base.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/mail_system.h"
#include "testing/run_program.h"
#include "testing/text_match.h"
#include "util/uti_addr.h"

namespace {

const NetAddr kBoss{2, 5020, 10, 0};   // flags M and O, groups AB
const NetAddr kBen{2, 5020, 11, 0};    // group B only, no flag O
const NetAddr kFar{2, 234, 56, 0};     // group A, flag O
const NetAddr kJohn = MailSystem::kJohn;  // groups AB, no flag M
const NetAddr kUplink{2, 5020, 50, 0};

const char kOwnLines[] =
    "ForwardRequestTimeout 14\n"
    "NewAreaGroup A\n"
    "Node 2:5020/10 Boss AB +M +O \"Boss Hogg\"\n"
    "Node 2:5020/11 Ben B \"Ben Bolt\"\n"
    "Node 2:234/56 Far A +O \"Far Away\"\n"
    "Node 2:5020/50 UpSecret\n"
    "UpLink 2:5020/50 AreaFix *\n"
    "EchoArea CONF A \"Conference\"\n"
    "EchoArea DEMO.CHAT A \"Chat\"\n"
    "EchoArea DEMO.TECH B \"Tech\"\n";
const char kSqshLines[] =
    "EchoArea CONF /fido/conf -$\n"
    "EchoArea DEMO.CHAT /fido/chat -$\n"
    "EchoArea DEMO.TECH /fido/tech -$\n";

const char kReportSubj[] = "Remote request operation report";
const char kQuoteHead[] =
    "\nFollowing is the original message text\n--------------------------------------\n";

RunResult Scan(const MailSystem& sys) {
  return RunTarvikIn(sys.Root(), {"scan", "/c" + sys.OwnConfigPath()}, {{"TZ", "UTC0"}});
}

std::string Text(const TestMsg& m) {
  std::string text = Lf(m.text);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// The reports written to the address, in the order written.
std::vector<std::string> ReportsTo(const MailSystem& sys, const NetAddr& addr) {
  std::vector<std::string> out;
  for (const TestMsg& m : sys.Messages()) {
    if (m.hdr.netDest == addr && std::string(m.hdr.achSubj) == kReportSubj) out.push_back(Text(m));
  }
  return out;
}

// The links of the area's line in Squish's configuration: what follows the "-$" flag.
std::string Links(const MailSystem& sys, const std::string& tag) {
  std::string sqsh = sys.Read("squish.cfg");
  size_t at = sqsh.find("EchoArea " + tag + " ");
  if (at == std::string::npos) return "?";
  std::string line = sqsh.substr(at, sqsh.find('\n', at) - at);
  size_t flag = line.find("-$");
  if (flag == std::string::npos) return "?";
  size_t first = line.find_first_not_of(" \t", flag + 2);
  return first == std::string::npos ? "" : line.substr(first);
}

size_t MessagesTo(const MailSystem& sys, const NetAddr& addr) {
  size_t count = 0;
  for (const TestMsg& m : sys.Messages()) count += m.hdr.netDest == addr;
  return count;
}

class FromNoteTest : public ::testing::TestWithParam<bool> {};

TEST_P(FromNoteTest, FromCarriesOutTheLinesForTheNamedNodeOrRefusesThemAll) {
  struct {
    const char* pszName;
    NetAddr sender;
    const char* pszPassword;
    const char* pszBody;
    // The reply to the acting node: texts it holds, in order, and one it must not hold.
    NetAddr replyTo;
    std::vector<std::string> replyHolds;
    const char* pszNotInReply;
    bool fCopyToSender;  // the same text goes to the sender as well
    const char* pszConfLinks;
    const char* pszChatLinks;
    const char* pszTechLinks;
    const char* pszLog;
  } const cases[] = {
      {"the standard's example", kBoss, "Boss", "%FROM: 2:234/56\r+CONF\r", kFar,
       {"\nThese changes were requested for node 2:234/56 by node 2:5020/10\n",
        "\nSummary of echo link changes for node 2:234/56\n", "\nCONF ........ Linked\n"},
       "for node 2:5020/10\n-", true, "2:234/56", "", "",
       "- Msg #1 from 2:5020/10 is carried out for node 2:234/56\n"},
      {"relative address, the target's groups decide", kBoss, "Boss",
       "%from 11\r+DEMO.CHAT\r+DEMO.TECH\r", kBen,
       {"\nThese changes were requested for node 2:5020/11 by node 2:5020/10\n",
        "\nArea DEMO.CHAT is restricted for node 2:5020/11\n",
        "\nSummary of echo link changes for node 2:5020/11\n", "\nDEMO.TECH ... Linked\n"},
       "doesn't exist", true, "", "", "2:5020/11", "carried out for node 2:5020/11"},
      {"the target's forwarding rights: none", kBoss, "Boss", "%FROM 2:5020/11\r+ECHO.NEW\r",
       kBen, {"\nArea ECHO.NEW doesn't exist\n"}, "forwarded", true, "", "", "", ""},
      {"no flag M", kJohn, "Secret", "%FROM 2:5020/11\r+DEMO.TECH\r", kJohn,
       {"\nNode 2:5020/1 is not allowed to act for other nodes\n", kQuoteHead,
        "%FROM 2:5020/11\n"},
       "DEMO.TECH", false, "", "", "", "! Node 2:5020/1 may not act for other nodes\n"},
      {"unknown node", kBoss, "Boss", "%FROM 2:5020/77\r+DEMO.CHAT\r", kBoss,
       {"\nNode 2:5020/77 is not known here\n"}, "DEMO.CHAT", false, "", "", "",
       "! Node 2:5020/10 asks for node 2:5020/77, which is not known\n"},
      {"not an address", kBoss, "Boss", "%FROM: Ben\r+DEMO.CHAT\r", kBoss,
       {"\nNode Ben is not known here\n"}, "DEMO.CHAT", false, "", "", "", ""},
      {"after another line", kBoss, "Boss", "+DEMO.CHAT\r%FROM 2:5020/11\r+DEMO.TECH\r", kBoss,
       {"\n%FROM must be the first line of a request, the rest is ignored\n",
        "\nDEMO.CHAT ... Linked\n", kQuoteHead, "%FROM 2:5020/11\n"},
       "DEMO.TECH", false, "", "2:5020/10", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    MailSystem sys(GetParam(), kOwnLines, kSqshLines);
    ASSERT_TRUE(sys.PutRequest("Requester", c.sender, c.pszPassword, c.pszBody));
    RunResult r = Scan(sys);
    EXPECT_EQ(r.exitCode, 1) << r.err;

    std::vector<std::string> replies = ReportsTo(sys, c.replyTo);
    ASSERT_EQ(replies.size(), 1u) << r.err;
    size_t at = 0;
    for (const std::string& text : c.replyHolds) {
      at = replies[0].find(text, at);
      ASSERT_NE(at, std::string::npos) << text << " in\n" << replies[0];
    }
    EXPECT_FALSE(Contains(replies[0], c.pszNotInReply)) << replies[0];
    if (c.fCopyToSender) {
      // The report begins with who asked for what, and the sender gets the same text.
      std::string head = std::string("These changes were requested for node ") +
                         UtiFormatAddr(c.replyTo) + " by node " + UtiFormatAddr(c.sender) + "\n";
      EXPECT_EQ(replies[0].substr(replies[0].find_first_not_of('\n'), head.size()), head);
      EXPECT_EQ(ReportsTo(sys, c.sender), replies);
    }
    // A refused or ordinary request writes to no other node; an accepted one to two.
    size_t numWritten = sys.Messages().size();
    EXPECT_EQ(numWritten, c.fCopyToSender ? 2u : 1u) << r.err;
    EXPECT_EQ(MessagesTo(sys, kUplink), 0u);
    EXPECT_EQ(sys.Read("tarvik.que"), "");

    EXPECT_EQ(Links(sys, "CONF"), c.pszConfLinks);
    EXPECT_EQ(Links(sys, "DEMO.CHAT"), c.pszChatLinks);
    EXPECT_EQ(Links(sys, "DEMO.TECH"), c.pszTechLinks);
    EXPECT_TRUE(Contains(r.err, c.pszLog)) << r.err;
  }
}

TEST_P(FromNoteTest, NoteEndsTheCommandsSendsNothingUpstreamAndKeepsTheRequest) {
  MailSystem sys(GetParam(), kOwnLines, kSqshLines);
  ASSERT_TRUE(sys.PutRequest("Boss Hogg", kBoss, "Boss",
                             "+DEMO.CHAT\r%note for you\rDear SysOp, thanks\r+ECHO.NEW\r"
                             "%FROM 2:5020/11\r-DEMO.CHAT\r--- Editor\r"));
  RunResult r = Scan(sys);
  EXPECT_EQ(r.exitCode, 1) << r.err;

  std::vector<std::string> replies = ReportsTo(sys, kBoss);
  ASSERT_EQ(replies.size(), 1u) << r.err;
  const std::string& reply = replies[0];
  EXPECT_TRUE(Contains(reply, "\nDEMO.CHAT ... Linked\n")) << reply;
  EXPECT_TRUE(reply.ends_with(std::string(kQuoteHead) + "+DEMO.CHAT\n%note for you\n")) << reply;
  for (const char* pszNot : {"DEAR", "ECHO.NEW", "%FROM", "Invalid"}) {
    EXPECT_FALSE(Contains(reply, pszNot)) << pszNot;
  }
  EXPECT_EQ(Links(sys, "DEMO.CHAT"), "2:5020/10");
  EXPECT_EQ(MessagesTo(sys, kUplink), 0u);
  EXPECT_EQ(sys.Read("tarvik.que"), "");
  EXPECT_TRUE(Contains(r.err, "* Msg #1 from 2:5020/10 holds a note for the SysOp, kept\n")) << r.err;

  // The request stays, marked received, and the next run leaves it alone.
  std::vector<TestMsg> requests;
  for (const TestMsg& m : sys.Messages()) {
    if (std::string(m.hdr.achTo) == "Tarvik") requests.push_back(m);
  }
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].hdr.dwAttr & kMsgRecv);
  EXPECT_TRUE(Contains(Lf(requests[0].text), "Dear SysOp, thanks"));
  size_t numMessages = sys.Messages().size();
  r = Scan(sys);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(sys.Messages().size(), numMessages);
}

TEST_P(FromNoteTest, NoteInARequestForAnotherNodeKeepsItAndNamesTheSender) {
  MailSystem sys(GetParam(), kOwnLines, kSqshLines);
  ASSERT_TRUE(sys.PutRequest("Boss Hogg", kBoss, "Boss", "%FROM 2:234/56\r+CONF\r%NOTE\rBye\r"));
  RunResult r = Scan(sys);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Links(sys, "CONF"), "2:234/56");
  EXPECT_TRUE(Contains(r.err, "* Msg #1 from 2:5020/10 holds a note for the SysOp, kept\n")) << r.err;
  EXPECT_EQ(ReportsTo(sys, kFar), ReportsTo(sys, kBoss));
}

TEST(FromNodeFlag, DumpNodeShowsFlagM) {
  MailSystem sys(false, kOwnLines, kSqshLines);
  RunResult r = RunTarvikIn(sys.Root(), {"dumpnode", "/c" + sys.OwnConfigPath(), "2:5020/10", "2:5020/11"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "-  flags: -K -H -C -P -A +O -N -V -I -R -S -F -!C -!D -Y -Z +M -E\n"))
      << r.err;
  EXPECT_TRUE(Contains(r.err, "-  flags: -K -H -C -P -A -O -N -V -I -R -S -F -!C -!D -Y -Z -M -E\n"))
      << r.err;
}

INSTANTIATE_TEST_SUITE_P(NetmailKinds, FromNoteTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Squish" : "Msg"; });

}  // namespace
