// The request scan as a SysOp meets it: requests written into the netmail folder of a
// laid-out system (a *.MSG folder, or a Squish base), the tarvik binary run with Scan,
// and the replies and the folder checked afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os.h"
#include "testing/mail_system.h"
#include "testing/run_program.h"
#include "testing/text_match.h"

namespace {

// Addresses shared with the MailSystem fixture. In the checks below John appears as 2:5020/1, and
// a request from kKeeper stays in the netmail even when it is accepted.
constexpr NetAddr kOwn = MailSystem::kOwn;
constexpr NetAddr kJohn = MailSystem::kJohn;
constexpr NetAddr kKeeper = MailSystem::kKeeper;
constexpr NetAddr kHost = MailSystem::kHost;

// Subject of the answer to an accepted request. Refusals carry "Request failed -- ..." instead, so
// the subject alone tells the outcomes apart.
const char kReportSubj[] = "Remote request operation report";

// The text of a message as a reader sees it: line feeds for carriage returns, without the
// line ends a *.MSG folder drops from the start and without the final zero byte.
std::string Body(const TestMsg& m) {
  std::string text = Lf(m.text);
  // With text made up of nothing but line ends the search gives npos and the whole text goes;
  // "\n\nHi" loses its first two characters.
  size_t first = text.find_first_not_of('\n');
  text.erase(0, first == std::string::npos ? text.size() : first);
  // The empty test has to come first, because back() on an empty string is undefined. One zero
  // byte at most is removed.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// The messages of a folder with a given subject.
std::vector<TestMsg> WithSubject(const std::vector<TestMsg>& msgs, const std::string& subj) {
  // The matches are copied, so the result stays valid when the caller passes a temporary such as
  // sys.Messages(). Their order in the folder is kept.
  std::vector<TestMsg> out;
  for (const TestMsg& m : msgs) {
    // The whole subject must match, case included: "Secret" does not pick up a message whose
    // subject is "Secret -lq".
    if (subj == m.hdr.achSubj) out.push_back(m);
  }
  return out;
}

RunResult Scan(const MailSystem& sys, std::vector<std::string> extra = {}) {
  return RunTarvikIn(sys.Root(), Appended({"scan", "/c" + sys.OwnConfigPath()}, extra));
}

// Each test runs once on a *.MSG folder and once on a Squish netmail base.
class ScanTest : public ::testing::TestWithParam<bool> {};

// One request with an unknown command goes through the full cycle: it is received, answered with a
// report that quotes it, and deleted. The line that starts with "---" marks where the quote has to
// end.
TEST_P(ScanTest, AcceptedRequestIsAnsweredWithQuoteAndDeleted) {
  MailSystem sys(GetParam());
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "Secret", "%bogus word\r--- Some tosser\r"));
  RunResult r = Scan(sys);
  EXPECT_EQ(r.exitCode, 1) << r.err;  // netmail was written

  std::vector<TestMsg> msgs = sys.Messages();
  // One message means both that the reply was written and that the request is gone. The assertion
  // also guards the msgs[0] that follows.
  ASSERT_EQ(msgs.size(), 1u) << r.err;
  const TestMsg& reply = msgs[0];
  EXPECT_STREQ(reply.hdr.achSubj, kReportSubj);
  EXPECT_STREQ(reply.hdr.achFrom, "Tarvik");
  EXPECT_STREQ(reply.hdr.achTo, "John Doe");
  EXPECT_EQ(reply.hdr.netOrig, kOwn);
  EXPECT_EQ(reply.hdr.netDest, kJohn);
  // The low 16 bits are compared as a whole, so a further flag among them fails the test, while
  // bits above them are masked out.
  EXPECT_EQ(reply.hdr.dwAttr & 0xFFFF, kMsgPvt | kMsgLocal);
  EXPECT_TRUE(Contains(reply.ctrl, "\001PID: Tarvik v0.99a8/" + std::string(OsPlatformName())));
  EXPECT_TRUE(Contains(Lf(reply.text),
                       "Invalid command '%bogus', ignored\n\n"
                       "Following is the original message text\n"
                       "--------------------------------------\n"
                       "%bogus word\n"))
      << Lf(reply.text);
  // The quote stops before the tear line, so nothing the sender's mail software appended comes
  // back in the reply.
  EXPECT_FALSE(Contains(reply.text, "Some tosser"));
  EXPECT_TRUE(Contains(r.err, "- Recv msg #1 from John Doe, 2:5020/1\n"));
  EXPECT_TRUE(Contains(r.err, "- Kill msg #1\n"));
  EXPECT_TRUE(Contains(r.err, "- Sent msg #"));
  EXPECT_TRUE(Contains(r.out, "Scanning mail: " + sys.NetmailPath() +
                                  (GetParam() ? ".SQ?" : "/*.MSG") + "\n"));
}

TEST_P(ScanTest, LinkRequestChangesSquishsConfigurationAndIsReported) {
  MailSystem sys(GetParam(), "EchoArea ECHO.ONE A\n",
                 "EchoArea ECHO.ONE " + std::string("/fido/echo.one") + " -$ 2:5020/2\n");
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "Secret", "  +echo.one\r"));
  RunResult r = Scan(sys);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(Contains(sys.Read("squish.cfg"), "EchoArea ECHO.ONE /fido/echo.one -$ 2:5020/1 2\n"))
      << sys.Read("squish.cfg");
  std::vector<TestMsg> msgs = sys.Messages();
  ASSERT_EQ(msgs.size(), 1u) << r.err;
  EXPECT_TRUE(Contains(Body(msgs[0]), "ECHO.ONE")) << Body(msgs[0]);
  EXPECT_TRUE(Contains(Body(msgs[0]), "Following is the original message text\n"
                                      "--------------------------------------\n  +echo.one\n"));
}

TEST_P(ScanTest, UnknownNodeAndWrongPasswordAreAnsweredAndTheRequestsDeleted) {
  MailSystem sys(GetParam());
  ASSERT_TRUE(sys.PutRequest("Stranger", NetAddr{2, 5020, 77, 0}, "Secret", "%list\r"));
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "Wrong", "%list\r"));
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "sECRET", "%bogus\r"));  // case is ignored
  RunResult r = Scan(sys);
  EXPECT_EQ(r.exitCode, 1) << r.err;

  std::vector<TestMsg> msgs = sys.Messages();
  ASSERT_EQ(msgs.size(), 3u) << r.err;
  std::vector<TestMsg> unknown = WithSubject(msgs, "Request failed -- unknown node");
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_STREQ(unknown[0].hdr.achTo, "Stranger");
  EXPECT_EQ(unknown[0].hdr.netDest, (NetAddr{2, 5020, 77, 0}));
  EXPECT_EQ(Body(unknown[0]), "Sorry, node 2:5020/77 is not known to Tarvik at this system.\n"
                              "Contact the SysOp if you think that this is an error...\n");
  std::vector<TestMsg> invalid = WithSubject(msgs, "Request failed -- invalid password");
  ASSERT_EQ(invalid.size(), 1u);
  EXPECT_EQ(Body(invalid[0]), "Sorry, password '***' is invalid for node 2:5020/1.\n"
                              "Contact the SysOp if you think that this is an error...\n");
  ASSERT_EQ(WithSubject(msgs, kReportSubj).size(), 1u);
  EXPECT_TRUE(Contains(WithSubject(msgs, kReportSubj)[0].text, "Invalid command '%bogus'"));
}

// Two separate reasons to keep a request meet here: the configuration keyword for the failed one
// from Stranger, and the node's own flag for the accepted one from Keeper.
TEST_P(ScanTest, KeepFailedRequestsAndFlagPKeepRequestsMarkedReceived) {
  MailSystem sys(GetParam(), "KeepFailedRequests\n");
  ASSERT_TRUE(sys.PutRequest("Stranger", NetAddr{2, 5020, 77, 0}, "Secret", "%list\r"));
  ASSERT_TRUE(sys.PutRequest("Keeper", kKeeper, "Keep", "%bogus\r"));
  RunResult r = Scan(sys);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  std::vector<TestMsg> msgs = sys.Messages();
  // Two kept requests and their two replies.
  ASSERT_EQ(msgs.size(), 4u) << r.err;
  for (const char* pszFrom : {"Stranger", "Keeper"}) {
    bool fFound = false;
    for (const TestMsg& m : msgs) {
      // The replies lie in the same folder but come from "Tarvik", so matching the sender picks
      // out the requests.
      if (std::strcmp(m.hdr.achFrom, pszFrom) != 0) continue;
      fFound = true;
      EXPECT_TRUE(m.hdr.dwAttr & kMsgRecv) << pszFrom;
      EXPECT_EQ(m.hdr.netOrig.zone, 2);  // the header is written back as it was read
    }
    EXPECT_TRUE(fFound) << pszFrom;
  }
  // A received request is not answered again.
  r = Scan(sys);
  // Exit code 0 says that no netmail was written in the second run, and the count of four confirms
  // it.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(sys.Messages().size(), 4u);
}

// Each row gives extra configuration lines, one request, and whether that request is still there
// after the run. Rows with the same request and different configuration show what the keyword
// changes.
TEST_P(ScanTest, FailedRequestsAreKeptOnlyAsAskedAndAcceptedOnesOnlyForFlagP) {
  const NetAddr kStranger{2, 5020, 77, 0};
  struct {
    const char* pszOwnLines;
    const char* pszFrom;
    NetAddr orig;
    const char* pszSubj;
    bool fKept;
  } const cases[] = {
      {"", "Stranger", kStranger, "Secret", false},
      {"KeepFailedRequests\n", "Stranger", kStranger, "Secret", true},
      {"", "John Doe", kJohn, "Wrong", false},
      {"KeepFailedRequests\n", "John Doe", kJohn, "Wrong", true},
      {"", "Keeper", kKeeper, "Wrong", true},  // flag P keeps even a refused request
      {"KeepFailedRequests\n", "John Doe", kJohn, "Secret -lq", true},
      {"KeepFailedRequests\nIgnoreMsgsFrom John\n", "John Doe", kJohn, "Secret", true},
      {"KeepFailedRequests\n", "John Doe", kJohn, "Secret", false},  // accepted
      {"", "Keeper", kKeeper, "Keep", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pszOwnLines) + c.pszFrom + " / " + c.pszSubj);
    // A new system for each row, so that no message or setting carries over from the row before.
    MailSystem sys(GetParam(), c.pszOwnLines);
    ASSERT_TRUE(sys.PutRequest(c.pszFrom, c.orig, c.pszSubj, "%bogus\r"));
    RunResult r = Scan(sys);
    // Searching by the request's own subject leaves out the reply. The exit code is not compared,
    // because a skipped request ends in 0 and an answered one in 1.
    std::vector<TestMsg> requests = WithSubject(sys.Messages(), c.pszSubj);
    ASSERT_EQ(requests.size(), c.fKept ? 1u : 0u) << r.err;
    if (c.fKept) {
      // The received mark is what keeps a later run from answering the same request again.
      EXPECT_TRUE(requests[0].hdr.dwAttr & kMsgRecv);
    }
  }
}

// Each message fails a different condition: the first is already received, the second goes to an
// address that is not the system's own, and the last two are addressed to names the robot does not
// answer to here.
TEST_P(ScanTest, MessagesThatAreNoRequestsAreLeftUntouched) {
  MailSystem sys(GetParam());
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "Secret", "%list\r", "Tarvik", kOwn, kMsgRecv));
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "Secret", "%list\r", "Tarvik", NetAddr{2, 5020, 8888, 0}));
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "Secret", "%list\r", "AreaFix"));
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "Secret", "hello there\r", "SysOp"));
  // The state before the run is the yardstick, so the test needs no assumption about the
  // attributes a stored message starts with.
  std::vector<TestMsg> before = sys.Messages();
  RunResult r = Scan(sys);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<TestMsg> after = sys.Messages();
  // Sizes must agree before the loop, which uses one index for both lists.
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].hdr.dwAttr, before[i].hdr.dwAttr);
    EXPECT_EQ(after[i].text, before[i].text);
    EXPECT_STREQ(after[i].hdr.achTo, before[i].hdr.achTo);
  }
  EXPECT_FALSE(Contains(r.err, "Recv msg"));
}

TEST_P(ScanTest, AliasNamesTheStandardNameAndCapitalsReachTheRobot) {
  // A full list of 15 Alias names: the standard's "ConfMgr" takes none of their places.
  std::string aliases = "Alias AreaFix\n";
  for (int i = 2; i <= 15; ++i) aliases += "Alias Robot" + std::to_string(i) + "\n";
  MailSystem sys(GetParam(), aliases);
  const char* const apszTo[] = {"areafix", "TARVIK", "confmgr", "ConfMgr", "Robot15"};
  for (size_t i = 0; i < std::size(apszTo); ++i) {
    ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "Secret", "%n" + std::to_string(i) + "\r",
                               apszTo[i]));
  }
  RunResult r = Scan(sys);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  std::vector<TestMsg> msgs = sys.Messages();
  ASSERT_EQ(msgs.size(), std::size(apszTo)) << r.err;
  for (size_t i = 0; i < msgs.size(); ++i) {
    SCOPED_TRACE(apszTo[i]);
    EXPECT_STREQ(msgs[i].hdr.achSubj, kReportSubj);
    EXPECT_STREQ(msgs[i].hdr.achFrom, "Tarvik");
    EXPECT_STREQ(msgs[i].hdr.achTo, "John Doe");
    EXPECT_TRUE(Contains(Body(msgs[i]), "Invalid command '%n" + std::to_string(i) + "'"));
  }
}

// What the answer to a subject that is no request says; it never repeats the subject,
// which may hold the password.
const char kInvalidSubjectText[] =
    "Sorry, the subject of your message to Tarvik is not a request.\n"
    "A request's subject holds your password, then options of one letter, each\n"
    "after a blank and a minus sign, as in: <password> -l -q\n"
    "The options are -? (help), -l (list), -q (query), -u (unlinked), -a (avail),\n"
    "-i (your settings) and -t (a test request, nothing is changed); the lines of\n"
    "the message hold the request itself.\n"
    "Contact the SysOp if you think that this is an error...\n";

TEST_P(ScanTest, IgnoredSendersAreSkippedAndInvalidSubjectsAnswered) {
  const NetAddr kStranger{2, 5020, 77, 0};
  MailSystem sys(GetParam(), "IgnoreMsgsFrom Robot\n");
  ASSERT_TRUE(sys.PutRequest("Robot of 5020/1", kJohn, "Secret", "%list\r"));
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "Secret -lq", "%list\r"));
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "S2345678901234567", "%list\r"));
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "AreaFix Secret", "%list\r"));
  ASSERT_TRUE(sys.PutRequest("Stranger", kStranger, "my links please", "%list\r"));
  RunResult r = Scan(sys);
  EXPECT_EQ(r.exitCode, 1) << r.err;

  // The requests are gone; a known node hears what a subject holds, an unknown one that
  // it is not known.
  std::vector<TestMsg> msgs = sys.Messages();
  std::vector<TestMsg> invalid = WithSubject(msgs, "Request failed -- invalid subject");
  ASSERT_EQ(invalid.size(), 3u) << r.err;
  for (const TestMsg& m : invalid) {
    EXPECT_STREQ(m.hdr.achFrom, "Tarvik");
    EXPECT_STREQ(m.hdr.achTo, "John Doe");
    EXPECT_EQ(m.hdr.netOrig, kOwn);
    EXPECT_EQ(m.hdr.netDest, kJohn);
    EXPECT_EQ(m.hdr.dwAttr & 0xFFFF, kMsgPvt | kMsgLocal);
    EXPECT_EQ(Body(m), kInvalidSubjectText);
  }
  std::vector<TestMsg> unknown = WithSubject(msgs, "Request failed -- unknown node");
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].hdr.netDest, kStranger);
  EXPECT_EQ(msgs.size(), 4u);

  EXPECT_TRUE(Contains(r.err, "- Skip msg #1 from ignored name\n"));
  // The log never shows the password.
  EXPECT_TRUE(Contains(r.err, "- Skip msg #2 with subject \"*** -lq\"\n")) << r.err;
  EXPECT_TRUE(Contains(r.err, "- Skip msg #3 with subject \"***\"\n"));
  EXPECT_TRUE(Contains(r.err, "- Skip msg #4 with subject \"*** ***\"\n"));
  EXPECT_TRUE(Contains(r.err, "- Skip msg #5 with subject \"*** *** ***\"\n"));
  EXPECT_FALSE(Contains(r.err, "Secret"));
}

// Without DetailedLog every request that is not run still leaves an error line, in the
// log file as on standard error, and none of them shows a password.
TEST_P(ScanTest, RefusedRequestsAreLoggedWithoutDetailedLog) {
  MailSystem sys(GetParam(), "IgnoreMsgsFrom Robot\nLogFile run.log\n");
  std::string own = sys.Read("Tarvik.CFG");
  own.erase(own.find("DetailedLog\n"), std::strlen("DetailedLog\n"));
  std::ofstream(sys.OwnConfigPath()) << own;
  ASSERT_TRUE(sys.PutRequest("Robot of 5020/1", kJohn, "Secret", "%list\r"));
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "Wrong", "%list\r"));
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "Secret links please", "%list\r"));
  ASSERT_TRUE(sys.PutRequest("Stranger", NetAddr{2, 5020, 77, 0}, "Secret", "%list\r"));
  RunResult r = Scan(sys);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::string lines =
      "! Ignored sender Robot of 5020/1, 2:5020/1\n"
      "! Invalid password from 2:5020/1\n"
      "! Invalid subject from 2:5020/1\n"
      "! Unknown node 2:5020/77\n";
  EXPECT_TRUE(Contains(r.err, lines)) << r.err;
  std::string log = sys.Read("run.log");
  EXPECT_TRUE(Contains(log, lines)) << log;
  for (const std::string& text : {r.err, log, r.out}) {
    EXPECT_FALSE(Contains(text, "\n- ")) << text;
    EXPECT_FALSE(Contains(text, "Secret")) << text;
    EXPECT_FALSE(Contains(text, "Wrong")) << text;
  }
}

TEST_P(ScanTest, HostRobotOfAZNodeGetsNoReply) {
  MailSystem sys(GetParam());
  // Address, password and text are the same as in the next request, so the sender's name alone
  // decides that this one gets no reply.
  ASSERT_TRUE(sys.PutRequest("TarvikHost", kHost, "Host", "%bogus\r"));
  ASSERT_TRUE(sys.PutRequest("Host SysOp", kHost, "Host", "%bogus\r"));
  RunResult r = Scan(sys);
  std::vector<TestMsg> msgs = sys.Messages();
  ASSERT_EQ(msgs.size(), 1u) << r.err;
  EXPECT_STREQ(msgs[0].hdr.achTo, "Host SysOp");
  EXPECT_EQ(Lf(msgs[0].text).find("Invalid command '%bogus', ignored\n"),
            Lf(msgs[0].text).rfind("Invalid command"));  // nothing of the first request
}

// The same request is scanned twice in test mode. As it is neither marked nor deleted, the second
// run answers it again.
TEST_P(ScanTest, TestModeAnswersButLeavesRequestsAsTheyWere) {
  MailSystem sys(GetParam());
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "Secret", "%bogus\r"));
  for (size_t run = 1; run <= 2; ++run) {
    RunResult r = Scan(sys, {"/x"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "* TEST MODE -- REQUESTS NOT MARKED, CONFIGS NOT UPDATED"));
    std::vector<TestMsg> msgs = sys.Messages();
    // The request stays and each run adds a reply: two messages after the first run, three after
    // the second.
    ASSERT_EQ(msgs.size(), 1 + run) << r.err;
    EXPECT_EQ(WithSubject(msgs, kReportSubj).size(), run);
    std::vector<TestMsg> requests = WithSubject(msgs, "Secret");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].hdr.dwAttr & kMsgRecv);
  }
}

TEST_P(ScanTest, ConsecutiveRequestsAreAllProcessedAndRepliesAreNeverTakenAsRequests) {
  // A node at the own address: its reply is addressed to the robot at an own address,
  // which would be a request if the scan did not know it had just written it.
  MailSystem sys(GetParam(), "Node 2:5020/9999 Self AB\n");
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "Secret", "%first\r"));
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "Secret", "%second\r"));
  ASSERT_TRUE(sys.PutRequest("Tarvik", kOwn, "Self", "%third\r"));
  RunResult r = Scan(sys);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  std::vector<TestMsg> msgs = sys.Messages();
  // The three requests are gone and three replies remain. Had deleting one message made the scan
  // pass over the next, a request would still be here.
  ASSERT_EQ(msgs.size(), 3u) << r.err;
  std::string all;
  for (const TestMsg& m : msgs) {
    EXPECT_STREQ(m.hdr.achSubj, kReportSubj);
    all += m.text;
  }
  for (const char* pszWord : {"'%first'", "'%second'", "'%third'"}) EXPECT_TRUE(Contains(all, pszWord)) << pszWord;
  // A reply taken for a request would carry a subject of several words, the kind that is skipped
  // with a log line, so the absence of such a line shows that none was read.
  EXPECT_FALSE(Contains(r.err, "Skip msg"));
}

// The two requests differ in their MSGID: the first address has a zone, the second has none. Only
// the first may be named in a REPLY line.
TEST_P(ScanTest, ReplyAnswersTheRequestsMsgid) {
  MailSystem sys(GetParam(), "UseMSGID\nUseREPLY\nAddOrigin\n");
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "Secret", "%x\r", "Tarvik", kOwn, 0,
                             "\001MSGID: 2:5020/1 1234abcd"));
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "Secret", "%y\r", "Tarvik", kOwn, 0,
                             "\001MSGID: 5020/1 1234abcd"));
  RunResult r = Scan(sys);
  std::vector<TestMsg> msgs = sys.Messages();
  ASSERT_EQ(msgs.size(), 2u) << r.err;
  for (const TestMsg& m : msgs) {
    // The command quoted in the reply tells which request it answers, so the test does not depend
    // on the order of the messages.
    bool fFirst = Contains(m.text, "'%x'");
    // One comparison covers both cases: the REPLY line must be there for the first request and
    // missing for the second.
    EXPECT_EQ(Contains(m.ctrl, "\001REPLY: 2:5020/1 1234abcd"), fFirst) << m.ctrl;
    EXPECT_FALSE(Contains(m.ctrl, "\001REPLY: 5020/1"));
    EXPECT_TRUE(Contains(m.ctrl, "\001MSGID: 2:5020/9999 "));
    // The raw text is checked here, so the line ends are carriage returns. The tear line has to
    // come directly before the origin line.
    EXPECT_TRUE(Contains(m.text, "\r--- Tarvik v0.99a8/" + std::string(OsPlatformName()) +
                                     "\r * Origin: Test Station (2:5020/9999)\r"));
  }
}

// The verbose dump shows both requests and both replies, so a password could show up in a subject
// or in the body of the refusal. The checks at the end search the whole log for either one.
TEST_P(ScanTest, VerboseRunDumpsRequestsWithoutTheirPassword) {
  MailSystem sys(GetParam());
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "Secret -l", "%bogus\r"));
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "Mistyped", "%bogus\r"));
  RunResult r = Scan(sys, {"/v"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "# Msg# 1 in NetMail\n# From John Doe, 2:5020/1\n"
                              "#   To Tarvik, 2:5020/9999\n# Subj *** -l\n")) << r.err;
  EXPECT_TRUE(Contains(r.err, "\n# Body\n%bogus\n"));
  EXPECT_TRUE(Contains(r.err, "# Subj Remote request operation report\n"));
  // Nor the password a node gave wrongly, which its answer repeats.
  EXPECT_TRUE(Contains(r.err, "# Subj Request failed -- invalid password\n"));
  EXPECT_FALSE(Contains(r.err, "Secret"));
  EXPECT_FALSE(Contains(r.err, "Mistyped"));
  EXPECT_TRUE(Contains(r.out, "Opened NetMail folder: "));
  EXPECT_TRUE(Contains(r.out, "Finished scan: "));
  EXPECT_TRUE(Contains(r.out, "Closed NetMail folder: "));
  EXPECT_TRUE(Contains(r.out, "\nInvalid command '%bogus', ignored\n"));  // echoed report text
}

// In the first row zone 0 on both addresses is read as zone 2, so the answer goes to 2:5020/1. In
// the second, 2:20000/1.7 lies in the configured point net and is answered at 2:20000/1.
TEST(ScanSquishHeader, ZoneZeroIsThePrimaryZoneAndThePointNetDropsThePoint) {
  struct {
    NetAddr orig, dest;  // as the request's header holds them
    NetAddr replyTo;
  } const cases[] = {
      {{0, 5020, 1, 0}, {0, 5020, 9999, 0}, kJohn},
      {{2, 20000, 1, 7}, kOwn, {2, 20000, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orig.net);
    MailSystem sys(true, "Node 2:20000/1 Point AB\n", "PointNet 20000\n");
    // The net in the header selects the node, and each of the two nodes has its own password.
    const char* pszPassword = c.orig.net == 20000 ? "Point" : "Secret";
    ASSERT_TRUE(sys.PutRequest("John Doe", c.orig, pszPassword, "%bogus\r", "Tarvik", c.dest));
    RunResult r = Scan(sys);
    std::vector<TestMsg> msgs = sys.Messages();
    ASSERT_EQ(msgs.size(), 1u) << r.err;
    EXPECT_STREQ(msgs[0].hdr.achSubj, kReportSubj);
    EXPECT_EQ(msgs[0].hdr.netDest, c.replyTo);
  }
}

TEST(ScanSquishHeader, NamesAreReadWithinTheirFieldsAndWithoutControlCharacters) {
  // A Squish header keeps its names as they were stored, so a field may lack its zero.
  MailSystem sys(true);
  TestMsg msg = MakeTestMsg("", kJohn, "Tarvik", kOwn, "Secret", "%bogus\r");
  // Fills the field to its last byte, leaving no zero to end the name. The empty name given above
  // is just a placeholder.
  std::memset(msg.hdr.achFrom, 'J', sizeof msg.hdr.achFrom);
  ASSERT_TRUE(sys.Put(msg));
  // Nor may a name write lines of its own into the log.
  ASSERT_TRUE(sys.PutRequest("John\r\n* Forged entry", kJohn, "Secret", "%bogus\r"));
  RunResult r = Scan(sys);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // The name is cut at 35 characters, and the log line goes on normally after it instead of
  // running into the next field.
  EXPECT_TRUE(Contains(r.err, "- Recv msg #1 from " + std::string(35, 'J') + ", 2:5020/1\n"))
      << r.err;
  // Carriage return and line feed each become a blank, hence the two blanks after "John", and the
  // rest stays on the same log line.
  EXPECT_TRUE(Contains(r.err, "- Recv msg #2 from John  * Forged entry, 2:5020/1\n"));
  EXPECT_FALSE(Contains(r.err, "\n* Forged entry"));
  std::vector<TestMsg> msgs = sys.Messages();
  ASSERT_EQ(msgs.size(), 2u);
  // The reply is addressed with the same shortened name, this time properly ended within its
  // field.
  EXPECT_EQ(std::string(msgs[0].hdr.achTo), std::string(35, 'J'));
}

TEST(ScanStartup, NetmailBaseThatCannotBeOpenedStopsTheRun) {
  MailSystem sys(true);
  // A folder where the base's data file belongs can be neither opened nor created.
  std::filesystem::create_directories(sys.NetmailPath() + ".sqd");
  RunResult r = Scan(sys);
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_TRUE(Contains(r.err, "! Can't open NetMail folder -- base locked or does not exist\n"))
      << r.err;
  // The run stops before the scan is announced, so a base that cannot be opened is not mistaken
  // for an empty one.
  EXPECT_FALSE(Contains(r.out, "Scanning mail"));
}

// A damaged Squish netmail base (here the first frame's back link names a frame that is
// not there) is refused before anything is written into it, and the run ends with 255.
TEST(ScanStartup, DamagedNetmailBaseIsRefusedUntouched) {
  MailSystem sys(true);
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "Secret", "%bogus\r"));
  std::string sqd = sys.NetmailPath() + ".sqd";
  std::string bytes;
  {
    // The block closes the reader before the same file is opened for writing.
    std::ifstream in(sqd, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Makes sure that the byte changed next, at offset 264, lies inside the file.
  ASSERT_GT(bytes.size(), 300u);
  bytes[256 + 8] = '\x39';  // the first frame's prev link, 0 in a sound base
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the program starts.
  std::ofstream(sqd, std::ios::binary) << bytes;
  std::string sqi = sys.Read("netmail/netmail.sqi");
  RunResult r = Scan(sys);
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_TRUE(Contains(r.err, "! Can't open NetMail folder -- base locked or damaged\n")) << r.err;
  std::ifstream after(sqd, std::ios::binary);
  // The data file must equal the damaged bytes, not the sound ones: refusing the base includes not
  // repairing it. The index file is held to the same rule.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), {}), bytes);
  EXPECT_EQ(sys.Read("netmail/netmail.sqi"), sqi);
}

// A writer stopped halfway left bytes past the base's end of data: the run's lock puts
// that right, says so once in the log, and the scan goes on as usual.
TEST(ScanStartup, HalfWrittenNetmailBaseIsPutRightAndLogged) {
  MailSystem sys(true);
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "Secret", "%bogus\r"));
  const std::string sqd = sys.NetmailPath() + ".sqd";
  std::ofstream(sqd, std::ios::binary | std::ios::app) << std::string(300, 'x');
  RunResult r = Scan(sys);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::string line = "* Squish base " + sys.NetmailPath() + " put right after an interrupted write\n";
  const size_t at = r.err.find(line);
  EXPECT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << r.err;
  std::vector<TestMsg> msgs = sys.Messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_STREQ(msgs[0].hdr.achSubj, kReportSubj);
  // The next run finds the base sound.
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "Secret", "%bogus\r"));
  RunResult again = Scan(sys);
  EXPECT_EQ(again.exitCode, 1) << again.err;
  EXPECT_FALSE(Contains(again.err, "put right")) << again.err;
}

// A folder holds only the numbers that exist, however far apart: the scan visits those
// and nothing between them.
TEST(ScanFolder, MessagesFarApartAreEachAnswered) {
  MailSystem sys(false);
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "Secret", "%bogus\r"));
  ASSERT_TRUE(sys.PutRequest("John Doe", kJohn, "Secret", "%other\r"));
  // The new number still fits an unsigned 32-bit value but is beyond a signed one, whose limit is
  // 2147483647.
  std::filesystem::rename(sys.NetmailPath() + "/2.msg", sys.NetmailPath() + "/4000000000.msg");
  RunSpec spec;
  spec.cwd = sys.Root();
  spec.args = {"scan", "/c" + sys.OwnConfigPath()};
  // The limit is the real check on speed: trying each number between 1 and 4000000000 would not
  // finish in 20 seconds. Scan() sets no limit, so the run is put together here.
  spec.timeoutSeconds = 20;
  RunResult r = RunTarvik(spec);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "- Kill msg #1\n")) << r.err;
  EXPECT_TRUE(Contains(r.err, "- Kill msg #4000000000\n")) << r.err;
  EXPECT_EQ(sys.Messages().size(), 2u);  // the two replies
}

// Runs the ScanTest cases with false for a *.MSG folder and true for a Squish base. The function
// turns the value into a readable suffix, which googletest requires to be unique and free of
// blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(NetmailKinds, ScanTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Squish") : std::string("Folder");
                         });

}  // namespace
