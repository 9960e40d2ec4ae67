// The outgoing message writer: replies split into parts, kludges, tear and origin lines,
// single netmail messages, echomail posts, the sent list and the message dump.
#include "mail/msg_writer.h"

#include <algorithm>
#include <cstring>

#include "config/cfg_records.h"
#include "frame/alloc.h"
#include "mail/mail_test_fixture.h"
#include "mail/msg_dump.h"
#include "mail/msg_serial.h"
#include "msgbase/mb_int.h"
#include "util/uti_commit.h"
#include "platform/os.h"
#include "util/uti_strings.h"

namespace {

// The leading carriage return puts the note on a line of its own whatever the part ends with. The
// tests strip it by its size less one, because sizeof also counts the terminating zero.
const char kContinuedIn[] = "\r( continued in the next message )\r";
const char kContinuedFrom[] = "\r( continued from the previous message )\r\r";
// The program id of this build, as tear lines and the PID kludge show it.
const std::string kProgramId = std::string("Tarvik v0.99a8/") + OsPlatformName();

// Gives the tests a reply and a single message with fixed names and addresses, so that each test
// states only what it varies. MailTest supplies the folder, the settings and the capture of the
// output.
class WriterTest : public MailTest {
 protected:
  // ASSERT_TRUE leaves only this helper when the start fails. The calling test goes on, and fails
  // later on the missing messages.
  void StartReply(bool fSplit) {
    ASSERT_TRUE(MsgStartReply(kOwn, "Tarvik", kNode, "John Doe", kMsgPvt | kMsgLocal,
                              "Report", fSplit));
  }
  bool SendOne(const char* pszText = "Hello\r") {
    return MsgSendNetmail(kOwn, "Tarvik", kNode, "John Doe", kMsgPvt, "Subject", pszText);
  }
  // The serial of the MSGID kludge in the control information.
  static unsigned long Serial(const std::string& ctrl) {
    // The needle is 8 characters long with its 0x01, so at + 8 is the first character of the
    // address. The next blank ends the address, and the 8 hexadecimal digits after it are the
    // serial.
    size_t at = ctrl.find("\001MSGID: ");
    EXPECT_NE(at, std::string::npos) << ctrl;
    size_t blank = ctrl.find(' ', at + 8);
    return std::stoul(ctrl.substr(blank + 1, 8), nullptr, 16);
  }
};

// 2.5 times the part length in lines of 100 characters (99 and a line feed).
std::string ReportLines(std::vector<std::string>* pLines) {
  std::string all;
  // The limit is 16383 * 5 / 2 = 40957, so the loop stops after 410 lines with 41000 characters. A
  // part below 16383 holds at most 163 such lines (16300 characters): two parts are too few and
  // three are enough.
  for (int i = 0; all.size() < 16383 * 5 / 2; ++i) {
    std::string line = "line " + std::to_string(i) + " " + std::string(99 - 6 - std::to_string(i).size(), 'x');
    pLines->push_back(line);
    // The caller prints the lines with line feeds, but the joined text carries carriage returns,
    // the form in which the messages must store it.
    all += line + "\r";
  }
  return all;
}

// Sends the same text with and without splitting notes, strips the notes from each part and joins
// the rest. The joined text must equal the input, which catches a line lost, doubled or cut at a
// part boundary.
TEST_F(WriterTest, LongReplyBecomesThreeNumberedPartsWithContinuationLines) {
  for (bool fSplit : {true, false}) {
    SCOPED_TRACE(fSplit);
    MsgResetWriter(20);
    // Clears what the first round wrote, so that the second round again finds exactly its own
    // three messages. MbKillMsg takes a message number, so each UID is translated just before its
    // kill.
    for (const TestMsg& m : Netmail()) MbKillMsg(pNetMail, MbUidToNumber(pNetMail, m.dwUid, MbUidExact));
    StartReply(fSplit);
    std::vector<std::string> lines;
    std::string all = ReportLines(&lines);
    Captured c = Capture([&] {
      for (const std::string& line : lines) UtiReplyPrintf("%s\n", line.c_str());
      EXPECT_TRUE(MsgSendReply());
    });

    std::vector<TestMsg> msgs = Netmail();
    ASSERT_EQ(msgs.size(), 3u);
    std::string joined;
    for (size_t i = 0; i < msgs.size(); ++i) {
      std::string text = msgs[i].text;
      // The first part keeps the plain subject, and numbering starts with "(part 2)". Without
      // fSplit the later parts have the plain subject too.
      std::string subj = fSplit && i > 0 ? "Report (part " + std::to_string(i + 1) + ")" : "Report";
      EXPECT_STREQ(msgs[i].hdr.achSubj, subj.c_str());
      ASSERT_EQ(text.back(), '\0');  // no tear or origin asked for: only the zero byte
      text.pop_back();
      if (fSplit && i > 0) {
        // rfind with position 0 can match only at the very start, so this is a test for a prefix.
        // The other tests use the same form.
        ASSERT_EQ(text.rfind(kContinuedFrom, 0), 0u);
        text.erase(0, sizeof kContinuedFrom - 1);
      }
      // Only the first two of the three parts are continued, so the last must end with the text
      // itself. A note left there would break the comparison of the joined text.
      if (fSplit && i < 2) {
        ASSERT_GE(text.size(), sizeof kContinuedIn - 1);
        ASSERT_EQ(text.substr(text.size() - (sizeof kContinuedIn - 1)), kContinuedIn);
        text.resize(text.size() - (sizeof kContinuedIn - 1));
      }
      // Measured after the notes are stripped: the bound is on the collected text, and the
      // continuation lines come on top of it.
      EXPECT_LT(text.size(), 16383u);
      joined += text;
      EXPECT_TRUE(Contains(c.err, "- Sent msg #" + std::to_string(msgs[i].dwUid) +
                                      " to John Doe at 2:5020/1, \"" + subj + "\"\n"));
    }
    EXPECT_EQ(joined, all);  // nothing lost, line feeds turned into carriage returns
    // Writing a reply sets the netmail bit in the run's result. A reply without text must leave it
    // clear, which a later test checks.
    EXPECT_EQ(wResult & kResultNetmail, kResultNetmail);
  }
}

TEST_F(WriterTest, PartsFollowTheConfiguredPartLength) {
  cfg.wMaxPartLen = 1024;
  StartReply(true);
  std::string line = std::string(99, 'z') + "\n";
  Capture([&] {
    for (int i = 0; i < 30; ++i) UtiReplyPrintf("%s", line.c_str());
    MsgSendReply();
  });
  // Ten lines make 1000 characters; an eleventh would reach the part length.
  std::vector<TestMsg> msgs = Netmail();
  ASSERT_EQ(msgs.size(), 3u);
  // Counting only the letter z leaves out line ends and continuation notes, neither of which
  // contains one. Thirty lines at ten a part give the three messages.
  for (const TestMsg& m : msgs) EXPECT_EQ(std::count(m.text.begin(), m.text.end(), 'z'), 10 * 99);
}

// Fifteen lines of 100 characters at a part length of 1024 make a part of ten lines and one of
// five. With the copy that gives four messages, the two originals first and then the two copies.
TEST_F(WriterTest, CopyOfAReplyFollowsItWithItsOwnAddresseeAndPartNumbers) {
  const NetAddr kAsker{2, 5020, 10, 0};
  cfg.wMaxPartLen = 1024;
  EXPECT_FALSE(MsgCopyReplyTo(kAsker, "Asker", 0));  // no reply open
  StartReply(true);
  ASSERT_TRUE(MsgCopyReplyTo(kAsker, "Asker", kMsgPvt | kMsgCrash));
  std::string line = std::string(99, 'z') + "\n";
  Capture([&] {
    // The eleventh line would bring the text to 1100 characters, so it makes the first part go
    // out. From then on a copy is refused, as the next line checks.
    for (int i = 0; i < 15; ++i) UtiReplyPrintf("%s", line.c_str());
    EXPECT_FALSE(MsgCopyReplyTo(kAsker, "Asker", 0));  // a part is written already
    MsgSendReply();
  });
  std::vector<TestMsg> msgs = Netmail();
  ASSERT_EQ(msgs.size(), 4u);
  const char* apszSubj[] = {"Report", "Report (part 2)"};
  for (size_t i = 0; i < msgs.size(); ++i) {
    SCOPED_TRACE(i);
    bool fCopy = i >= 2;
    EXPECT_EQ(msgs[i].hdr.netDest, fCopy ? kAsker : kNode);
    EXPECT_STREQ(msgs[i].hdr.achTo, fCopy ? "Asker" : "John Doe");
    // The original was started without the crash attribute, so finding it only in the copy shows
    // that the copy uses its own attributes.
    EXPECT_EQ(msgs[i].hdr.dwAttr & kMsgCrash, fCopy ? kMsgCrash : 0u);
    EXPECT_STREQ(msgs[i].hdr.achSubj, apszSubj[i % 2]);
    // i % 2 pairs message 2 with message 0 and message 3 with message 1. The bodies must agree
    // although addressee and attributes differ.
    EXPECT_EQ(msgs[i].text, msgs[i % 2].text);
  }
  EXPECT_FALSE(MsgReplyOpen());
}

// A test request's reply, held while nothing is written, then written by the process
// that made the copy: the same messages as the reply written at once, and the same count
// of what the request makes the run write, another netmail message included.
TEST_F(WriterTest, HeldReplyIsWrittenAsTheReplyItselfAndCountsAlike) {
  const NetAddr kAsker{2, 5020, 10, 0};
  cfg.wMaxPartLen = 1024;
  std::string line = std::string(99, 'z') + "\n";
  std::string held;
  // Answers with three parts and a copy; true when past the limit.
  auto answer = [&](bool fHold, uint64_t cbLimit) {
    MsgResetWriter(20);
    // Comes after the reset so that it holds for this answer. An answer with fHold false relies on
    // the reset alone to write real messages again.
    if (fHold) MsgWriteNothing();
    StartReply(true);
    EXPECT_TRUE(MsgCopyReplyTo(kAsker, "Asker", kMsgPvt));
    MsgBeginRequest(cbLimit);
    bool fTooLarge = false;
    Capture([&] {
      // 2500 characters make parts of 1000, 1000 and 500.
      for (int i = 0; i < 25; ++i) UtiReplyPrintf("%s", line.c_str());
      SendOne();
      // Has to be asked before MsgEndRequest, since outside a request the answer is false whatever
      // was written.
      fTooLarge = MsgRequestTooLarge();
      MsgEndRequest();
      MsgSendReply();
    });
    if (fHold) held = MsgTakeHeldReply();
    return fTooLarge;
  };
  // The least limit that the answer stays within.
  auto cost = [&](bool fHold) {
    // A binary search over the limit. Limits below lo are known to be too small, and hi is taken
    // to be enough. As only more than the limit is too large, the result is the byte count itself:
    // an answer of N bytes fails with N - 1 and passes with N.
    uint64_t lo = 0, hi = 1 << 20;
    while (lo < hi) {
      uint64_t mid = (lo + hi) / 2;
      if (answer(fHold, mid)) lo = mid + 1; else hi = mid;
    }
    return lo;
  };
  // The holding answers run first, so that the empty folder on the next line proves that none of
  // them wrote a message.
  uint64_t cbHeld = cost(true);
  EXPECT_TRUE(Netmail().empty());
  EXPECT_EQ(cbHeld, cost(false));

  // Every answer wrote three parts, the other message and the copy's three parts.
  std::vector<TestMsg> direct = Netmail();
  // The search gives an answer for each limit it tries, so the folder holds a multiple of seven
  // messages and not just seven.
  ASSERT_EQ(direct.size() % 7, 0u);
  for (const TestMsg& m : direct) MbKillMsg(pNetMail, MbUidToNumber(pNetMail, m.dwUid, MbUidExact));
  // The folder has been emptied, but the vector still holds the messages it read. Only the last
  // answer's seven are kept for the comparison.
  direct.erase(direct.begin(), direct.end() - 7);
  MsgResetWriter(20);
  Capture([&] { EXPECT_TRUE(MsgWriteHeldReply(held)); });
  std::vector<TestMsg> written = Netmail();
  // The single message with the subject "Subject" is not part of the reply, so the held bytes do
  // not contain it. Without it six messages remain, three parts and three copies.
  std::erase_if(direct, [](const TestMsg& m) { return std::strcmp(m.hdr.achSubj, "Subject") == 0; });
  ASSERT_EQ(written.size(), direct.size());
  for (size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(written[i].hdr.achSubj, direct[i].hdr.achSubj);
    EXPECT_STREQ(written[i].hdr.achTo, direct[i].hdr.achTo);
    EXPECT_EQ(written[i].hdr.netDest, direct[i].hdr.netDest);
    EXPECT_EQ(written[i].hdr.dwAttr, direct[i].hdr.dwAttr);
    // The control information is not compared, because MSGIDs come from the process that writes
    // the message.
    EXPECT_EQ(written[i].text, direct[i].text);
  }
  EXPECT_FALSE(MsgReplyOpen());
  // Bytes that are not a held reply write nothing.
  EXPECT_FALSE(MsgWriteHeldReply(held.substr(0, held.size() - 1)));
  EXPECT_TRUE(MsgWriteHeldReply(""));
  EXPECT_FALSE(MsgReplyOpen());
  EXPECT_EQ(Netmail().size(), written.size());
}

// The limit of 1000 lies between the two results: 600 characters count as 600 without a copy and
// as 1200 with one.
TEST_F(WriterTest, TextOfAReplyWithACopyCountsTwiceForTheRequest) {
  for (bool fCopy : {false, true}) {
    SCOPED_TRACE(fCopy);
    StartReply(true);
    if (fCopy) {
      ASSERT_TRUE(MsgCopyReplyTo(NetAddr{2, 5020, 10, 0}, "Asker", 0));
    }
    MsgBeginRequest(1000);
    UtiReplyPrintf("%s", std::string(600, 'x').c_str());
    EXPECT_EQ(MsgRequestTooLarge(), fCopy);
    MsgEndRequest();
    // Closes the reply, since the next round could not open its own otherwise. It comes after
    // MsgEndRequest, so it adds nothing to the count.
    Capture([] { MsgSendReply(); });
  }
}

TEST_F(WriterTest, ReplyWithoutTextWritesNothingAndOnlyOneReplyIsOpen) {
  EXPECT_FALSE(MsgSendReply());
  StartReply(true);
  EXPECT_FALSE(MsgStartReply(kOwn, "Tarvik", kNode, "Other", 0, "Second", true));
  // Finishing a reply without text still succeeds. The false above came only from there being no
  // open reply.
  Captured c = Capture([] { EXPECT_TRUE(MsgSendReply()); });
  EXPECT_TRUE(Netmail().empty());
  EXPECT_FALSE(Contains(c.err, "Sent msg"));
  EXPECT_EQ(wResult, 0);
  EXPECT_FALSE(MsgReplyOpen());
}

TEST_F(WriterTest, TextSaidWithoutAnOpenReplyIsNotHandedToTheNextOne) {
  UtiReplyPrintf("for nobody\n");
  StartReply(true);
  UtiReplyPrintf("for John\n");
  Capture([] { MsgSendReply(); });
  std::vector<TestMsg> msgs = Netmail();
  ASSERT_EQ(msgs.size(), 1u);
  // The length 10 is given because the text includes its terminating zero: 8 characters, the
  // carriage return and the zero. Without a length the string would stop before the zero.
  EXPECT_EQ(msgs[0].text, std::string("for John\r\0", 10));
}

TEST_F(WriterTest, TextLongerThanTheWorkBufferIsReplacedButStillEchoed) {
  // The echo and the message part ways here: standard output must get all 20000 characters, while
  // the message gets only the replacement line.
  RunFlags |= fConsoleEcho;
  StartReply(true);
  std::string big(20000, 'z');
  Captured c = Capture([&] {
    UtiReplyPrintf("before\n");
    UtiReplyPrintf("%s", big.c_str());
    MsgSendReply();
  });
  EXPECT_TRUE(Contains(c.out, big));
  std::vector<TestMsg> msgs = Netmail();
  ASSERT_EQ(msgs.size(), 2u);  // what was collected goes first, as its own part
  EXPECT_EQ(msgs[1].text.rfind(kContinuedFrom, 0), 0u);
  EXPECT_TRUE(Contains(msgs[1].text, "\r*** TEXT IS TOO LONG TO SEND ***\r"));
  // No piece of the long text may be left in the message. It is replaced whole and not cut to fit.
  EXPECT_FALSE(Contains(msgs[1].text, "zzz"));
}

// The cases show that the origin line brings the tear line with it even when only fAddOrigin is
// set, and that the stored text ends with one zero byte whether or not lines were added.
TEST_F(WriterTest, TearAndOriginFollowTheSettings) {
  std::snprintf(cfg.achOrigin, sizeof cfg.achOrigin, "Test Station");
  struct {
    uint32_t flags;
    std::string tail;
  } const cases[] = {
      {0, std::string("Hello\r\0", 7)},
      {fAddTearLine, "Hello\r\r--- " + kProgramId + "\r" + '\0'},
      {fAddOrigin, "Hello\r\r--- " + kProgramId + "\r * Origin: Test Station (2:5020/9999)\r" + '\0'},
      {fAddOrigin | fAddTearLine,
       "Hello\r\r--- " + kProgramId + "\r * Origin: Test Station (2:5020/9999)\r" + '\0'},
  };
  for (const auto& c : cases) {
    // Assigned and not added with |=, so that the flags of the case before do not carry over.
    RunFlags = fMsgReport | c.flags;
    ASSERT_TRUE(SendOne());
    // The messages of earlier cases stay in the folder, so the one just sent is the last.
    EXPECT_EQ(Netmail().back().text, c.tail) << c.flags;
  }
}

TEST_F(WriterTest, KludgesOfNetmailFollowTheSettings) {
  // A REPLY needs fUseReply and a MSGID whose address is the destination itself. Zone, node and
  // point must all agree, while a domain such as "@fidonet" does not prevent the match.
  struct {
    uint32_t flags;
    const char* pszMsgid;  // the request's MSGID
    bool fIntl, fMsgid, fReply;
  } const cases[] = {
      {0, "2:5020/1 12345678", false, false, false},
      {fUseMsgid | fForceIntl, nullptr, true, true, false},
      {fUseReply, "2:5020/1 12345678", false, false, true},
      {fUseReply | fUseMsgid, "2:5020/1@fidonet 1234abcd", false, true, true},
      {fUseReply, "5020/1 12345678", false, false, false},      // no zone
      {fUseReply, "2:5020/2 12345678", false, false, false},    // another node
      {fUseReply, "2:5020/1.5 12345678", false, false, false},  // its point
      {fUseReply, "garbage", false, false, false},
  };
  MsgHeader hdr{};
  hdr.netOrig = kOwn;
  hdr.netDest = kNode;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszMsgid ? c.pszMsgid : "(none)");
    RunFlags = fMsgReport | c.flags;
    UtiFree(pszRequestMsgid);
    // The writer's variable gets a heap copy because it is released with UtiFree before the next
    // case sets it.
    pszRequestMsgid = c.pszMsgid ? UtiStrDup(c.pszMsgid) : nullptr;
    char achCtrl[kMsgCtrlSize];
    MsgBuildControl(hdr, false, achCtrl);
    std::string ctrl = achCtrl;
    // INTL names the destination first and the origin second, while the MSGID checked below
    // carries the origin's address.
    EXPECT_EQ(Contains(ctrl, "\001INTL 2:5020/1 2:5020/9999"), c.fIntl) << ctrl;
    EXPECT_EQ(Contains(ctrl, "\001MSGID: 2:5020/9999 "), c.fMsgid) << ctrl;
    // For a case without a MSGID the needle is just the REPLY keyword, so a REPLY with whatever
    // value would be noticed.
    EXPECT_EQ(Contains(ctrl, std::string("\001REPLY: ") + (c.pszMsgid ? c.pszMsgid : "")), c.fReply);
    const std::string pid = "\001PID: " + kProgramId;
    // Comparing the tail requires the PID to be the last kludge, with nothing after its value.
    EXPECT_EQ(ctrl.substr(ctrl.size() - pid.size()), pid);
    // An echomail post has its MSGID always, and neither INTL nor REPLY.
    MsgBuildControl(hdr, true, achCtrl);
    EXPECT_EQ(std::string(achCtrl).rfind("\001MSGID: 2:5020/9999 ", 0), 0u) << achCtrl;
    EXPECT_FALSE(Contains(achCtrl, "INTL") || Contains(achCtrl, "REPLY"));
  }
  // What the netmail folder stores carries the kludges too.
  RunFlags = fMsgReport | fUseMsgid;
  ASSERT_TRUE(SendOne());
  EXPECT_EQ(Netmail().back().ctrl.rfind("\001MSGID: 2:5020/9999 ", 0), 0u);
}

// The request's MSGID has the destination's address, so only its length can keep the REPLY out.
// INTL takes at least 41 bytes, MSGID 40 and PID 21 before the platform name. The shortest REPLY
// here needs 8 + 18 + 4 = 30, which makes 132 where 127 and the zero fit.
TEST_F(WriterTest, ControlInformationNeverExceeds128Bytes) {
  RunFlags = fMsgReport | fUseReply | fUseMsgid | fForceIntl;
  MsgHeader hdr{};
  hdr.netOrig = NetAddr{65535, 65535, 65535, 65535};
  hdr.netDest = NetAddr{65535, 65535, 65535, 0};
  // INTL and MSGID at their longest leave no room for a REPLY.
  for (size_t cchSerial : {4u, 20u, 300u}) {
    std::string msgid = "65535:65535/65535 " + std::string(cchSerial, 'f');
    UtiFree(pszRequestMsgid);
    pszRequestMsgid = UtiStrDup(msgid.c_str());
    char achCtrl[kMsgCtrlSize + 16];
    // The buffer is 16 bytes longer than the writer may use and is filled with X, so a terminating
    // zero written too late shows as a length of 128 or more.
    std::memset(achCtrl, 'X', sizeof achCtrl);
    MsgBuildControl(hdr, false, achCtrl);
    size_t cch = std::strlen(achCtrl);
    EXPECT_LT(cch, size_t(kMsgCtrlSize));
    EXPECT_FALSE(Contains(achCtrl, "\001REPLY: ")) << achCtrl;
    EXPECT_TRUE(Contains(achCtrl, "\001PID: "));
  }
  // A usual MSGID fits beside the others.
  UtiFree(pszRequestMsgid);
  pszRequestMsgid = UtiStrDup("2:5020/1 12345678");
  hdr.netDest = kNode;
  hdr.netOrig = kOwn;
  char achCtrl[kMsgCtrlSize];
  MsgBuildControl(hdr, false, achCtrl);
  // The REPLY is found whole and directly before the PID. It is left out or written in full, as a
  // shortened MSGID would refer to no message.
  EXPECT_TRUE(Contains(achCtrl, "\001REPLY: 2:5020/1 12345678\001PID: "));
}

TEST_F(WriterTest, MsgidSerialsIncreaseEvenWithinTheSameHundredth) {
  RunFlags |= fUseMsgid;
  ASSERT_TRUE(SendOne());
  ASSERT_TRUE(SendOne());
  std::vector<TestMsg> msgs = Netmail();
  EXPECT_GT(Serial(msgs[1].ctrl), Serial(msgs[0].ctrl));

  // A clock that stands still: after the wait the next serial is the last one plus one.
  OsSetFixedTime(OsTimeNow());
  // With the clock stopped, the wait for a later time cannot succeed. The serial then has to grow
  // by counting, or two messages would get the same MSGID.
  uint32_t dwFirst = MsgNextSerial();
  EXPECT_EQ(MsgNextSerial(), dwFirst + 1);
  EXPECT_EQ(MsgNextSerial(), dwFirst + 2);
  // Shifting by 7 leaves 25 of the 32 bits for the seconds, which is what the mask 0x01FFFFFF
  // keeps. The low 7 bits give 128 values within a second, enough for its hundredths.
  EXPECT_EQ(dwFirst >> 7, uint32_t(OsTimeNow()) & 0x01FFFFFF);  // seconds shifted left by 7
}

TEST_F(WriterTest, ReplyLineBufferHoldsAtMost511Characters) {
  EXPECT_EQ(ExeLineStart("%s", std::string(511, 'a').c_str()), 511);
  EXPECT_EQ(cchReplyLine, 511);
  // A text that does not fit must not leave the earlier line of a's standing, or a list would
  // print that line again.
  EXPECT_EQ(ExeLineStart("%s", std::string(512, 'b').c_str()), 0);
  EXPECT_STREQ(achReplyLine, "");
  EXPECT_EQ(ExeLineStart("%s", std::string(500, 'c').c_str()), 500);
  // 500 + 12 characters would fill all 512 bytes and leave no room for the zero. The refusal
  // leaves the line as it was, so that 11 more still fit and give 511.
  EXPECT_EQ(ExeLineAppend("%s", std::string(12, 'd').c_str()), 0);
  EXPECT_EQ(ExeLineAppend("%s", std::string(11, 'e').c_str()), 11);
  EXPECT_EQ(std::strlen(achReplyLine), 511u);
  EXPECT_EQ(ExeLineAppend("f"), 0);
}

TEST_F(WriterTest, RuleIsCutAt70) {
  // Without fMsgReport the rule goes only to standard output, where it is captured.
  RunFlags = fConsoleEcho;
  Captured c = Capture([] {
    UtiReplyRule(0, '-', true);
    UtiReplyRule(3, '=', false);
    UtiReplyRule(100, '-', true);
  });
  // The rule of length 0 gives nothing, not even the newline it asks for. The second ends without
  // a newline, so the third follows it on the same line, cut from 100 to 70.
  EXPECT_EQ(c.out, "===" + std::string(70, '-') + "\n");
}

// The cases also fix the difference between a keyword that is missing, which gives null, and one
// without a value, which gives an empty string. Blanks within a value are kept, as in "b c".
TEST(MsgGetKludge, TakesTheLastOccurrenceUpToTheLineEnd) {
  struct {
    const char* pszKey;
    std::string ctrl;
    uint32_t cb;  // 0: the whole string
    const char* pszValue;
  } const cases[] = {
      {"MSGID:", "\001MSGID: 2:5020/1 abcd\001PID: x", 0, "2:5020/1 abcd"},
      {"MSGID:", "\001MSGID: a\001MSGID:   b c", 0, "b c"},
      {"MSGID:", "\001PID: x", 0, nullptr},
      {"MSGID:", "MSGID: no 0x01 before it", 0, nullptr},
      {"PATH:", "\001PATH: 5020/1 2\r\001PATH: 5030/7\rtext", 0, "5030/7"},
      {"MSGID:", "\001MSGID: 2:5020/1 abcd", 10, "2:"},
      {"AREA:", "\001AREA:", 0, ""},
  };
  for (const auto& c : cases) {
    // The whole string is passed with its terminating zero, hence size() + 1. A count of 10 covers
    // the 8 characters up to the value and two of the value itself, which gives "2:".
    char* psz = MsgGetKludge(c.pszKey, c.ctrl.c_str(), c.cb ? c.cb : uint32_t(c.ctrl.size() + 1));
    if (!c.pszValue) {
      EXPECT_EQ(psz, nullptr) << c.ctrl;
    } else {
      ASSERT_NE(psz, nullptr) << c.ctrl;
      EXPECT_STREQ(psz, c.pszValue);
    }
    UtiFree(psz);
  }
}

TEST_F(WriterTest, RequestCountsTheReplyTheMessagesAndWhatItQueued) {
  // Outside a request nothing is counted.
  StartReply(true);
  // These 2000 characters are past the limit used below, but they come before MsgBeginRequest. The
  // request opened later must start from zero although the same reply is still open.
  UtiReplyPrintf("%s", std::string(2000, 'x').c_str());
  SendOne();
  EXPECT_FALSE(MsgRequestTooLarge());

  // A netmail message of 6 bytes text counts its header and kludges too.
  static void (*const pfnNetmail)() = [] {
    MsgSendNetmail(kOwn, "Tarvik", kNode, "John Doe", kMsgPvt, "Subject", "Hello\r");
  };
  // The limit itself is allowed: 1000 characters pass and 1001 do not, just as 600 + 401 queued
  // bytes do not. Four messages have only 24 bytes of text, so going past 1000 shows that at least
  // 251 bytes are counted for each; one message plus 100 must still fit.
  struct {
    const char* pszName;
    void (*pfnWrite)();
    bool fTooLarge;  // with a limit of 1000 bytes
  } const cases[] = {
      {"reply text up to the limit",
       [] { UtiReplyPrintf("%s", std::string(1000, 'x').c_str()); }, false},
      {"reply text past it", [] { UtiReplyPrintf("%s", std::string(1001, 'x').c_str()); }, true},
      {"four netmail messages", [] { for (int i = 0; i < 4; ++i) pfnNetmail(); }, true},
      {"queued for later", [] { MsgChargeRequest(600); MsgChargeRequest(401); }, true},
      {"a little of each", [] { pfnNetmail(); MsgChargeRequest(100); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    MsgBeginRequest(1000);
    c.pfnWrite();
    EXPECT_EQ(MsgRequestTooLarge(), c.fTooLarge);
    MsgEndRequest();
    // Ending the request clears the answer also for the cases that went past the limit, so one
    // request cannot make the next look too large.
    EXPECT_FALSE(MsgRequestTooLarge());
  }
  MsgSendReply();
}

TEST_F(WriterTest, SentListRemembersEveryUid) {
  // Records 40 UIDs, the multiples of 3 from 3 to 120. The next loop also asks for the numbers
  // between them, so a list that says yes to a UID it never got fails.
  for (uint32_t dw = 1; dw <= 40; ++dw) MsgRecordSent(dw * 3);
  for (uint32_t dw = 1; dw <= 120; ++dw) EXPECT_EQ(MsgWasSent(dw), dw % 3 == 0) << dw;
  ASSERT_TRUE(SendOne());
  EXPECT_TRUE(MsgWasSent(Netmail().back().dwUid));
}

TEST_F(WriterTest, EchoPostCarriesMsgidPidTearAndOrigin) {
  std::snprintf(cfg.achOrigin, sizeof cfg.achOrigin, "Test Station");
  std::string path = dir_.File("echo");
  AreaRec* pArea = MakeArea("TEST.ECHO", path);
  // Neither fAddTearLine nor fAddOrigin is set, yet the post must have both lines: the settings
  // that govern netmail do not apply to echomail.
  RunFlags = fMsgReport | fDetailedLog;  // no MSGID for netmail: echomail has one anyway
  Captured c = Capture([&] {
    EXPECT_TRUE(MsgPostEcho(pArea, NetAddr{2, 5020, 9999, 3}, "Tarvik", NetAddr{2, 5020, 1, 4},
                            "All", 0, "New areas", "Hello\r"));
  });
  EXPECT_TRUE(Contains(c.err, "- Post msg #"));
  EXPECT_TRUE(Contains(c.err, " to TEST.ECHO, \"New areas\"\n"));
  bool fFound = false;
  // Other messages in the area are passed over by subject. fFound is needed because a loop that
  // finds no post would otherwise pass without checking a thing.
  for (const TestMsg& m : ReadTestMsgs(path, false)) {
    if (std::strcmp(m.hdr.achSubj, "New areas") != 0) continue;
    fFound = true;
    EXPECT_TRUE(Contains(m.ctrl, "\001MSGID: 2:5020/9999.3 ")) << m.ctrl;
    EXPECT_TRUE(Contains(m.ctrl, "\001PID: " + kProgramId));
    EXPECT_FALSE(Contains(m.ctrl, "INTL"));
    EXPECT_EQ(m.text, "Hello\r\r--- " + kProgramId + "\r * Origin: Test Station (2:5020/9999.3)\r" +
                          '\0');
    // The post was addressed to point 4. The stored destination has no point, while the origin's
    // point 3 stays in the MSGID and the origin line.
    EXPECT_EQ(m.hdr.netDest.point, 0);
  }
  EXPECT_TRUE(fFound);
  // A post, unlike a netmail message, does not set the netmail bit in the result.
  EXPECT_EQ(wResult, 0);
}

// A run that posts and sends no netmail still has its post flushed before it commits.
TEST_F(WriterTest, PostWithoutNetmailIsFlushedWithTheRun) {
  AreaRec* pArea = MakeArea("TEST.ECHO", dir_.File("echo"));
  Captured c = Capture([&] {
    EXPECT_TRUE(MsgPostEcho(pArea, kOwn, "Tarvik", kNode, "All", 0, "Posted", "Hello\r"));
  });
  // Read after the post and just before the flush, so that a change can come only from
  // MsgFlushSent.
  uint32_t epochBefore = mbSyncEpoch;
  EXPECT_TRUE(MsgFlushSent());
  EXPECT_NE(mbSyncEpoch, epochBefore);  // MbSyncWritten ran
}

// A run that does not commit takes back its netmail and its echomail posts.
TEST_F(WriterTest, RunThatDoesNotCommitTakesBackItsMessages) {
  std::string path = dir_.File("echo");
  AreaRec* pArea = MakeArea("TEST.ECHO", path);
  UtiCommitReset();
  Captured c = Capture([&] {
    EXPECT_TRUE(MsgPostEcho(pArea, kOwn, "Tarvik", kNode, "All", 0, "Posted", "Hello\r"));
    EXPECT_TRUE(SendOne());
    // Runs while both messages are already in their folders, so the rollback has to kill stored
    // messages and not merely drop waiting ones.
    UtiCommitRollback();
  });
  EXPECT_TRUE(Contains(c.err, "- Take back msg #")) << c.err;
  EXPECT_TRUE(Contains(c.err, " in TEST.ECHO\n")) << c.err;
  EXPECT_TRUE(Netmail().empty());
  // The area may hold other messages, so only the post itself is required to be gone.
  for (const TestMsg& m : ReadTestMsgs(path, false)) EXPECT_STRNE(m.hdr.achSubj, "Posted");
  UtiCommitReset();
}

// Requests to another system's robot carry its password as the subject: the log and a
// verbose dump never show it, whether the request is one message or a reply of parts.
TEST_F(WriterTest, PasswordSubjectNeverReachesTheLog) {
  RunFlags |= fVerbose;
  cfg.wMaxPartLen = 1024;
  void (*const ways[])() = {
      [] { EXPECT_TRUE(MsgSendPasswordSubject(kOwn, "TarvikHost", kNode, "AreaFix", 0, "Sesame", "+ECHO\r")); },
      [] {
        // fSplit is false because the subject is the password: a part number would turn it into
        // "Sesame (part 2)", which the robot would not accept.
        ASSERT_TRUE(MsgStartPasswordReply(kOwn, "TarvikHost", kNode, "AreaFix", 0, "Sesame", false));
        // Each text is 1001 characters with its line feed. One stays below 1024 and two do not, so
        // the second begins a new part.
        for (int i = 0; i < 2; ++i) UtiReplyPrintf("%s\n", std::string(1000, 'x').c_str());
        MsgSendReply();
      },
  };
  size_t numBefore = 0;
  for (auto fnSend : ways) {
    Captured c = Capture(fnSend);
    std::vector<TestMsg> msgs = Netmail();
    ASSERT_GT(msgs.size(), numBefore);
    // Only the log is masked. The stored message must carry the real password, as the robot reads
    // it from the subject.
    for (size_t i = numBefore; i < msgs.size(); ++i) EXPECT_STREQ(msgs[i].hdr.achSubj, "Sesame");
    size_t numSent = msgs.size() - numBefore;
    numBefore = msgs.size();
    size_t numMasked = 0;
    // Moving on by one character after each match lets the search find the next log line. The
    // number found must equal the number of messages, so a part logged without the mask is
    // noticed.
    for (size_t at = 0; (at = c.err.find(" to AreaFix at 2:5020/1, \"***\"\n", at)) != std::string::npos; ++at) {
      ++numMasked;
    }
    EXPECT_EQ(numMasked, numSent) << c.err;
    EXPECT_TRUE(Contains(c.err, "# Subj ***\n")) << c.err;
    EXPECT_FALSE(Contains(c.err, "Sesame")) << c.err;
  }
  EXPECT_EQ(numBefore, 3u);  // the reply took two parts
}

TEST_F(WriterTest, EchoPostIntoAnAreaThatCannotBeOpenedFails) {
  AreaRec* pArea = MakeArea("NO.SUCH", "/no/such/folder/at/all/echo");
  Captured c = Capture([&] {
    EXPECT_FALSE(MsgPostEcho(pArea, kOwn, "Tarvik", kNode, "All", 0, "S", "T\r"));
  });
  // Checked in two pieces because the reason for the failure stands between them, and its wording
  // is not part of the test.
  EXPECT_TRUE(Contains(c.err, "! Can't open NO.SUCH area mail folder -- "));
  EXPECT_TRUE(Contains(c.err, ": '/no/such/folder/at/all/echo/*.MSG'\n"));
}

TEST_F(WriterTest, DumpShowsHeaderAttributesControlAndBodyLines) {
  // A CR LF that falls across the 511-byte pieces of the body is still one line end.
  std::string first = std::string(510, 'a');
  TestMsg msg = MakeTestMsg("John Doe", kNode, "Tarvik", kOwn, "pw -l",
                            first + "\r\nsecond\n\rthird\r\nrest", "\001MSGID: 2:5020/1 1");
  msg.hdr.dwAttr = kMsgPvt | kMsgKill | kMsgHold;
  ASSERT_TRUE(WriteTestMsg(pNetMail, msg));
  uint32_t dwUid = Netmail().back().dwUid;
  Captured c = Capture([&] { MsgDump(pNetMail, nullptr, nullptr, dwUid, "NetMail", kDumpControl | kDumpBody); });
  std::string uid = std::to_string(dwUid);
  // In the body CR LF gives one line end, but LF CR gives two, hence the empty line between
  // "second" and "third".
  EXPECT_EQ(c.err, "# Msg# " + uid + " in NetMail\n# From John Doe, 2:5020/1\n"
                   "#   To Tarvik, 2:5020/9999\n# Subj pw -l\n# Attr Pvt Kill Hold\n"
                   "# Ctrl \001MSGID: 2:5020/1 1\n\n# Body\n" + first + "\nsecond\n\nthird\nrest"
                   "\n# End# " + uid + " in NetMail\n");

  char achNames[160];
  MsgAttrNames(0, achNames, sizeof achNames);
  EXPECT_STREQ(achNames, " <none>");
  // 0x1FFFF sets the lowest 17 bits, one for each of the 17 names expected.
  MsgAttrNames(0x1FFFF, achNames, sizeof achNames);
  EXPECT_STREQ(achNames, " Pvt Crash Recv Sent File Transit Orphan Kill Local Hold Rsvd2 Frq "
                         "Rrq Cpt Arq Urq Scan");
  // A UID that does not exist is passed over.
  c = Capture([] { MsgDump(pNetMail, nullptr, nullptr, 999, "NetMail", kDumpControl | kDumpBody); });
  EXPECT_EQ(c.err, "");
}

TEST_F(WriterTest, DumpOfARequestHidesTheNewPasswordAlsoAcrossTwoPieces) {
  // The second %PWD line starts in the first 511-byte piece and ends in the second.
  std::string filler = std::string(490, 'f');
  TestMsg msg = MakeTestMsg("John Doe", kNode, "Tarvik", kOwn, "pw",
                            "%pwd Early1\r" + filler + "\r%PWD Split12\r%PWD\r%LIST x");
  ASSERT_TRUE(WriteTestMsg(pNetMail, msg));
  uint32_t dwUid = Netmail().back().dwUid;
  Captured c = Capture([&] { MsgDump(pNetMail, nullptr, nullptr, dwUid, "NetMail", kDumpBody | kDumpHideSecrets); });
  // The mask has eight stars for passwords of six and of seven characters, so it does not give
  // away their length. The keyword matches in lower case too, and a %PWD without a value stays as
  // it is.
  EXPECT_TRUE(Contains(c.err, "\n# Body\n%pwd ********\n" + filler + "\n%PWD ********\n%PWD\n%LIST x\n# End# "))
      << c.err;
  // Other messages are dumped as they stand.
  c = Capture([&] { MsgDump(pNetMail, nullptr, nullptr, dwUid, "NetMail", kDumpBody); });
  EXPECT_TRUE(Contains(c.err, "\n%PWD Split12\n")) << c.err;
}

}  // namespace
