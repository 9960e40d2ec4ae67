// AreaFix requests to uplinks: the netmail to a robot (one message or one per request,
// the "+", "*" and "C" flags, parts by the part length), the external program (one
// request file or one run per request, only after the run's commit, the file removed
// afterwards), and an uplink of neither kind.
#include "queue/que_areafix.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "mail/mail_test_fixture.h"
#include "util/uti_commit.h"

namespace {

// The point is 0 here, so logs and arguments show this address as "2:5020/50"; kFromAddr has point
// 7 and comes out as "2:5020/9999.7".
constexpr NetAddr kUplinkAddr{2, 5020, 50, 0};
constexpr NetAddr kFromAddr{2, 5020, 9999, 7};

// The tag is borrowed, not copied: the string behind it has to live until Send has queued the
// request.
struct Request {
  const char* pszTag;
  uint16_t wOperation;
};

class AreaFixTest : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    // The commit state outlives a single test, so it is reset on both sides of each one; otherwise
    // programs handed to a commit that never came could run in a later test.
    UtiCommitReset();
    // The password and the crash flag given here are what the tests later expect as the netmail's
    // subject and as kAttrCrash.
    pNode_ = AddNode(kUplinkAddr, "UpPass", fNodeCrash);
  }
  void TearDown() override {
    // Goes before the loop below: request records point at their UplinkRec, so the list must be
    // emptied while the uplinks still exist.
    UtiFreeAreaFix();
    UtiCommitReset();
    // Set by the program tests' SetUp; removing it here, in the base class, covers them without a
    // TearDown of their own.
    unsetenv("TRVKTEMP");
    for (UplinkRec* p : uplinks_) {
      UtiFree(p->pszName);
      UtiFree(p);
    }
    MailTest::TearDown();
  }

  // The uplink is not put into the configuration; uplinks_ owns it and TearDown frees it, name
  // first. All uplinks share pNode_ until a test gives one another node.
  UplinkRec* Uplink(uint16_t flags, const std::string& name) {
    UplinkRec* p = UtiNewRec<UplinkRec>();
    p->flags = flags;
    p->pNode = pNode_;
    p->pszName = UtiStrDup(name.c_str());
    uplinks_.push_back(p);
    return p;
  }

  // Queues the requests and sends them; the log.
  std::string Send(UplinkRec* pUplink, const std::vector<Request>& requests) {
    // The log holds the lines of queueing and of sending together. The commit is left to Commit(),
    // so a program uplink has run nothing when this returns.
    return Capture([&] {
             for (const Request& r : requests) UtiQueueAreaFix(pUplink, r.pszTag, r.wOperation);
             UtiSendAreaFix();
           }).err;
  }
  std::string Commit() {
    return Capture([] { EXPECT_TRUE(UtiCommitRun()); }).err;
  }

  // The messages written since the last call.
  std::vector<TestMsg> NewNetmail() {
    std::vector<TestMsg> all = Netmail();
    // The smaller of the two counts keeps the start iterator inside the vector should there be
    // fewer messages than were seen before.
    std::vector<TestMsg> fresh(all.begin() + long(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    return fresh;
  }
  // Their texts, without the closing zero byte.
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (TestMsg& m : NewNetmail()) {
      EXPECT_EQ(m.text.back(), '\0');
      texts.push_back(m.text.substr(0, m.text.size() - 1));
    }
    return texts;
  }

  NodeRec* pNode_ = nullptr;
  std::vector<UplinkRec*> uplinks_;
  // How many messages NewNetmail has already handed out. Messages pile up within a test, so this
  // is what separates the netmail of one Send from that of the next.
  size_t seen_ = 0;
};

// ---- Netmail ---------------------------------------------------------------------------------

struct NetmailCase {
  const char* pszName;
  uint16_t flags;
  std::vector<Request> requests;
  std::vector<std::string> texts;
};

TEST_F(AreaFixTest, NetmailLinesFollowTheUplinksFlags) {
  const std::vector<Request> kOneTwo = {{"ONE", kAfixLink}, {"TWO", kAfixLink}};
  // The same tag with both operations: nothing may be merged or reordered, so both lines have to
  // come out, the link first.
  const std::vector<Request> kBoth = {{"ECHO.Tag", kAfixLink}, {"ECHO.Tag", kAfixUnlink}};
  const NetmailCase cases[] = {
      {"one message", fUplinkAreaFix, kOneTwo, {"+ONE\r+TWO\r"}},
      {"no plus", fUplinkAreaFix | fUplinkNoPlus, kBoth, {"ECHO.Tag\r-ECHO.Tag\r"}},
      {"one per request", fUplinkAreaFix | fUplinkSingle, kOneTwo, {"+ONE\r", "+TWO\r"}},
      {"lower case", fUplinkAreaFix | fUplinkLower, kBoth, {"+echo.tag\r-echo.tag\r"}},
      {"link then unlink, in order", fUplinkAreaFix, kBoth, {"+ECHO.Tag\r-ECHO.Tag\r"}},
  };
  // The cases share one netmail area and one node; each makes a fresh uplink, and Texts() returns
  // just the messages this case added.
  for (const NetmailCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    UplinkRec* pUplink = Uplink(c.flags, "AreaFix");
    std::string log = Send(pUplink, c.requests);
    EXPECT_TRUE(Contains(log, "* Sending AreaFix requests to 2:5020/50\n")) << log;
    EXPECT_EQ(Texts(), c.texts);
    // An emptied list is also what the next case relies on: leftovers would be sent again with its
    // requests.
    EXPECT_EQ(pAreaFixList, nullptr);
  }
}

TEST_F(AreaFixTest, NetmailGoesFromTheHostToTheRobotWithThePasswordAsSubject) {
  UplinkRec* pUplink = Uplink(fUplinkAreaFix, "AreaMgr");
  pUplink->netFrom = kFromAddr;
  std::string log = Send(pUplink, {{"ONE", kAfixLink}});
  EXPECT_TRUE(Contains(log, "- AFix ONE link at 2:5020/50\n")) << log;
  std::vector<TestMsg> msgs = NewNetmail();
  ASSERT_EQ(msgs.size(), 1u);
  const MsgHeader& h = msgs[0].hdr;
  EXPECT_STREQ(h.achFrom, "TarvikHost");
  EXPECT_STREQ(h.achTo, "AreaMgr");
  EXPECT_STREQ(h.achSubj, "UpPass");
  EXPECT_EQ(h.netOrig, kFromAddr);
  EXPECT_EQ(h.netDest, kUplinkAddr);
  // The mask limits the comparison to these three bits, so other attributes may be set without
  // failing the test.
  EXPECT_EQ(h.dwAttr & (kAttrPvt | kAttrLocal | kAttrCrash), kAttrPvt | kAttrLocal | kAttrCrash);

  // Without a from-address of its own the uplink hears from the primary address.
  pUplink->netFrom = NetAddr{};
  Send(pUplink, {{"TWO", kAfixUnlink}});
  msgs = NewNetmail();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].hdr.netOrig, kOwn);
}

TEST_F(AreaFixTest, ManyRequestsAreSplitIntoPartsByThePartLength) {
  cfg.wMaxPartLen = 1024;
  UplinkRec* pUplink = Uplink(fUplinkAreaFix, "AreaFix");
  std::vector<std::string> tags;
  std::vector<Request> requests;
  std::string all;
  for (int i = 0; i < 40; ++i) {
    // "AREA." (5), 54 letters and a three-digit number make 62 characters; with "+" and the
    // carriage return a line is 64. Counting from 100 keeps the number at three digits for all 40
    // tags and makes each tag unique although the letters repeat after 26.
    tags.push_back("AREA." + std::string(54, 'A' + i % 26) + std::to_string(100 + i));
    all += "+" + tags.back() + "\r";  // 64 characters a line
  }
  // A loop of its own, run once tags is complete: a growing vector moves its strings, which could
  // leave pointers taken earlier dangling.
  for (const std::string& tag : tags) requests.push_back({tag.c_str(), kAfixLink});
  Send(pUplink, requests);
  // Fifteen lines make 960 characters; a sixteenth would reach the part length.
  std::vector<TestMsg> msgs = Netmail();
  // Forty lines at fifteen a part give 15 + 15 + 10, so three messages.
  ASSERT_EQ(msgs.size(), 3u);
  std::string joined;
  for (const TestMsg& m : msgs) {
    EXPECT_STREQ(m.hdr.achSubj, "UpPass");  // no part numbers
    EXPECT_FALSE(Contains(m.text, "continued"));
    joined += m.text.substr(0, m.text.size() - 1);
  }
  // 15 lines of 64 characters are 960, and the closing zero byte makes 961. A sixteenth line would
  // bring the text to exactly 1024, which already counts as too long.
  EXPECT_EQ(msgs[0].text.size(), 15u * 64 + 1);
  // Joined again, the parts must equal the whole list, which shows that no line was lost, repeated
  // or cut at a part's border.
  EXPECT_EQ(joined, all);
}

TEST_F(AreaFixTest, AnUplinkOfNeitherKindIsNotSupported) {
  UplinkRec* pUplink = Uplink(0, "Robot");
  std::string log = Send(pUplink, {{"ONE", kAfixLink}});
  EXPECT_TRUE(Contains(log, "! AFix Robot not supported\n")) << log;
  EXPECT_TRUE(Netmail().empty());
  EXPECT_EQ(pAreaFixList, nullptr);
  // The commit must still succeed, and it has no program to run for this uplink.
  EXPECT_FALSE(Contains(Commit(), "Exec"));
}

TEST_F(AreaFixTest, EachUplinkGetsItsOwnRequestsInTheOrderFirstAsked) {
  NodeRec* pOther = AddNode(NetAddr{2, 5020, 60, 0}, "Other");
  UplinkRec* pFirst = Uplink(fUplinkAreaFix, "AreaFix");
  UplinkRec* pSecond = Uplink(fUplinkAreaFix, "AreaFix");
  pSecond->pNode = pOther;
  std::string log = Capture([&] {
                      // The second uplink asks first, and its two requests stand on either side of
                      // the other's. That tells the order of first asking from the order of
                      // creation, and shows B2 joining the record B1 made.
                      UtiQueueAreaFix(pSecond, "B1", kAfixLink);
                      UtiQueueAreaFix(pFirst, "A1", kAfixUnlink);
                      UtiQueueAreaFix(pSecond, "B2", kAfixLink);
                      UtiSendAreaFix();
                    }).err;
  std::vector<TestMsg> msgs = Netmail();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].hdr.netDest, pOther->netAddr);
  // The length is given because the text holds a zero byte, at which the plain constructor would
  // stop: two lines of 4 characters and the zero make 9.
  EXPECT_EQ(msgs[0].text, std::string("+B1\r+B2\r\0", 9));
  EXPECT_EQ(msgs[1].text, std::string("-A1\r\0", 5));
  EXPECT_LT(log.find("to 2:5020/60\n"), log.find("to 2:5020/50\n"));
}

// ---- The external program -------------------------------------------------------------------

class AreaFixProgramTest : public AreaFixTest {
 protected:
  void SetUp() override {
    AreaFixTest::SetUp();
    tmp_ = dir_.File("tmp");
    mkdir(tmp_.c_str(), 0755);
    // The request file is made in this folder, which lets the tests name its full path, tmp_ +
    // "/afix.$$$".
    setenv("TRVKTEMP", tmp_.c_str(), 1);
    cfg.achNetMail = "/fido/netmail";
    // Each run appends its arguments as one line, and the request file it was given.
    script_ = dir_.WriteScript("afix.sh",
                         "echo \"$*\" >> " + dir_.File("runs") +
                             "\n"
                             "if [ \"$1\" = '*' ]; then cat \"$2\" >> " +
                             dir_.File("files") + "; fi\nexit 3\n");
  }
  std::string Runs() const { return dir_.Read("runs"); }
  std::string Files() const { return dir_.Read("files"); }

  std::string tmp_;
  std::string script_;
};

TEST_F(AreaFixProgramTest, OneRunForARequestFileThatIsDeletedAfterwards) {
  UplinkRec* pUplink = Uplink(fUplinkProgram, script_);
  std::string log = Send(pUplink, {{"ONE", kAfixLink}, {"TWO", kAfixUnlink}});
  EXPECT_EQ(Runs(), "");  // nothing before the commit
  // A robot uplink logs this line while sending; for a program uplink it appears at the commit, as
  // checked below.
  EXPECT_FALSE(Contains(log, "Sending"));
  log = Commit();

  std::string file = tmp_ + "/afix.$$$";
  EXPECT_EQ(Files(), "+ ONE\n- TWO\n");
  // The program gets the real password among its arguments, while the log line of the same call
  // shows asterisks.
  EXPECT_EQ(Runs(), "* " + file + " TarvikHost 2:5020/9999 AreaFix 2:5020/50 UpPass /fido/netmail\n");
  EXPECT_FALSE(OsExists(file));
  EXPECT_TRUE(Contains(log, "* Sending AreaFix requests to 2:5020/50\n")) << log;
  EXPECT_TRUE(Contains(log, "- Make " + file + "\n")) << log;
  EXPECT_TRUE(Contains(log, "- Exec " + script_ + " * " + file +
                                " TarvikHost 2:5020/9999 AreaFix 2:5020/50 ******** /fido/netmail\n"))
      << log;
  EXPECT_TRUE(Contains(log, "- Exec " + script_ + " exit code (3)\n")) << log;
  EXPECT_TRUE(Contains(log, "- Kill " + file + "\n")) << log;
  EXPECT_FALSE(Contains(log, "UpPass"));
  EXPECT_TRUE(Netmail().empty());
}

TEST_F(AreaFixProgramTest, OneRunPerRequestWithTheFlagStar) {
  UplinkRec* pUplink = Uplink(fUplinkProgram | fUplinkSingle | fUplinkLower, script_);
  pUplink->netFrom = kFromAddr;
  // A tag with a double quote is never handed to a program.
  std::string log = Send(pUplink, {{"ONE", kAfixLink}, {"BAD\"TAG", kAfixLink},
                                   {"Two|<&", kAfixUnlink}});
  // Both logs are joined, so the test does not depend on whether the bad tag is refused when
  // sending or at the commit.
  log += Commit();
  // Two runs for three requests: the refused tag does not stop the one after it. The characters
  // "|<&" arrive as they were, in one argument list, so no shell has interpreted them.
  EXPECT_EQ(Runs(),
            "+ one TarvikHost 2:5020/9999.7 AreaFix 2:5020/50 UpPass /fido/netmail\n"
            "- two|<& TarvikHost 2:5020/9999.7 AreaFix 2:5020/50 UpPass /fido/netmail\n");
  EXPECT_EQ(Files(), "");
  // The message shows the tag as it was queued, although the uplink asks for lower case.
  EXPECT_TRUE(Contains(log, "! Can't run " + script_ + " for BAD\"TAG (Invalid argument)")) << log;
  EXPECT_FALSE(Contains(log, "- Make")) << log;
}

TEST_F(AreaFixProgramTest, TheRequestFileIsInLowerCaseWithTheFlagC) {
  Send(Uplink(fUplinkProgram | fUplinkLower, script_), {{"ECHO.One", kAfixLink}});
  Commit();
  EXPECT_EQ(Files(), "+ echo.one\n");
}

TEST_F(AreaFixProgramTest, ARunThatDoesNotCommitRunsNoProgram) {
  Send(Uplink(fUplinkProgram, script_), {{"ONE", kAfixLink}});
  // Marks the run as failed after the program was handed to the commit, so the commit has
  // something to drop.
  UtiCommitFail();
  Capture([] { EXPECT_FALSE(UtiCommitRun()); });
  EXPECT_EQ(Runs(), "");
  EXPECT_FALSE(OsExists(tmp_ + "/afix.$$$"));
}

TEST_F(AreaFixProgramTest, ARequestFileThatCannotBeCreatedRunsNothing) {
  // Replaces the folder set in SetUp with one that does not exist, so creating the request file
  // fails.
  setenv("TRVKTEMP", dir_.File("missing").c_str(), 1);
  Send(Uplink(fUplinkProgram, script_), {{"ONE", kAfixLink}});
  // Commit() expects success here too: a request file that cannot be made loses its requests but
  // does not fail the run.
  std::string log = Commit();
  EXPECT_TRUE(Contains(log, "! Can't create file: " + dir_.File("missing") + "/afix.$$$ (")) << log;
  EXPECT_EQ(Runs(), "");
}

}  // namespace
