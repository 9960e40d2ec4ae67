// Request forwarding: the refusals, a forwarded request with its queue entry, AreaFix
// request and notification record, a second node joining it, the uplink choice, the
// resends ReLink, ReFReq and ReKill, the discarding by an unlink, and the count of the
// waiting requests at start-up.
#include "requests/exe_forward.h"

#include <string>
#include <vector>

#include "mail/mail_test_fixture.h"
#include "queue/que_areafix.h"
#include "queue/que_notify.h"
#include "requests/exe_link.h"
#include "requests/exe_remote.h"
#include "util/uti_strings.h"

namespace {

// Each case builds a small configuration in memory, calls the forwarding functions and compares
// the captured replies, the log and the lists they leave behind. ForwardTest supplies a fixed
// clock, the asking node Anna and builders for nodes, uplinks, links and queue entries. The
// settings, the run flags, the queue, the AreaFix list and the notifications are global, so SetUp
// and TearDown bracket each case and Fresh does the same between the rows of a table. Uplinks are
// appended as they are made, so the order of the Uplink calls is the order of choice.
constexpr time_t kNow = 946717200;  // 2000-01-01 09:00:00 UTC
// The last number is 0 for these addresses and is left out of the text, so this one prints as
// 2:5020/1.
constexpr NetAddr kAnna{2, 5020, 1, 0};
constexpr NetAddr kPiet{2, 5020, 2, 0};
constexpr NetAddr kU1{2, 5020, 51, 0};
constexpr NetAddr kU2{2, 5020, 52, 0};
constexpr NetAddr kU3{2, 5020, 53, 0};

// The records of a run live until the process ends; those of earlier cases stay
// reachable here, so that the leak checker does not take them for lost.
void KeepRecords() {
  static std::vector<CfgSettings>* pEarlier = new std::vector<CfgSettings>;
  // A copy of the struct is enough, since its list heads go on pointing to the old records. It has
  // to be taken before cfg is reset.
  pEarlier->push_back(cfg);
}

// Anna (flag O, groups AB) asks; the uplinks carry ECHO.* unless a case says otherwise.
class ForwardTest : public MailTest {
 protected:
  // KeepRecords comes first, while cfg still holds the records of the case before. Anna is made
  // after the settings and flags are in place.
  void SetUp() override {
    KeepRecords();
    MailTest::SetUp();
    RunFlags = fConsoleEcho | fDetailedLog;
    OsSetFixedTime(kNow);
    Settings();
    pAnna_ = Node(kAnna, "AB", fNodeForward);
    // The memories outlive a case; a new node record at an old address would pass for one that has
    // been told already.
    ExeForgetResendReports();
  }
  static void Settings() {
    // Any value but 0 turns forwarding on; 14 days also gives the expiry dates expected below.
    cfg.wFreqTimeout = 14;
    cfg.wIdleKill = 30;
    // A is one of Anna's groups, so the group test passes unless a case changes this.
    cfg.newAreaDefault.chGroup = 'A';
  }
  // Fresh settings, Anna and the uplink U1 for the next case of a table.
  void Fresh() {
    // The requests and notifications point to uplink and node records, so they go before the
    // settings are replaced.
    UtiFreeAreaFix();
    UtiFreeQueue();
    UtiFreeNotifies();
    KeepRecords();
    CfgResetSettings();
    CfgClearIndexes();
    anetAddress[0] = kOwn;
    RunFlags = fConsoleEcho | fDetailedLog;
    Settings();
    pAnna_ = Node(kAnna, "AB", fNodeForward);
    Uplink(kU1);
  }
  // A link as the configuration gives it.
  static void Link(AreaRec* pArea, const NetAddr& addr) {
    UtiAddLink(pArea, addr, true);
    // Clears both change marks, whichever of them adding the link has set, so the area looks
    // untouched by the run.
    pArea->flags = uint16_t(pArea->flags & ~(fSqshChanged | fOwnChanged));
  }
  void TearDown() override {
    UtiFreeAreaFix();
    UtiFreeQueue();
    UtiFreeNotifies();
    UtiChangeClear();
    // Node allocates this string, and it must be freed while cfg.pNodes still lists the nodes,
    // thus before the base class cleans up.
    for (NodeRec* p = cfg.pNodes; p; p = p->pNext) UtiFree(p->pszGroupSpec);
    MailTest::TearDown();
  }

  NodeRec* Node(const NetAddr& addr, const char* pszGroups, uint16_t flags = 0) {
    NodeRec* pNode = AddNode(addr, "pw", flags);
    // AddNode has given the node a group string already; it is released before this one takes its
    // place.
    UtiFree(pNode->pszGroup);
    pNode->pszGroup = UtiStrDup(pszGroups);
    // A second copy and not the same pointer, because TearDown frees pszGroupSpec by itself.
    pNode->pszGroupSpec = UtiStrDup(pszGroups);
    return pNode;
  }
  // An uplink whose node is at the address (made when no node has it).
  UplinkRec* Uplink(const NetAddr& addr, const char* pszMask = "ECHO.*", uint16_t level = 0) {
    UplinkRec* p = UtiNewRec<UplinkRec>();
    // Reuses a node that exists, so that an uplink and a node of the same address share one record
    // and UtiFindUplinkOfNode can be asked about it.
    p->pNode = UtiFindNode(addr) ? UtiFindNode(addr) : Node(addr, "");
    p->flags = fUplinkAreaFix;
    p->level = level;
    p->pszName = UtiStrDup("AreaFix");
    UtiTagListAdd(&p->masks, pszMask, -1, -1);
    UtiAppendUplink(p);
    return p;
  }
  QueueEntry* Entry(const char* pszTag, uint8_t chType, std::vector<NetAddr> nodes) {
    // One day, unlike the 14 and 30 days of the settings, so a renewed expiry cannot be mistaken
    // for the first one.
    QueueEntry* pEntry = UtiAddQueue(pszTag, chType, 86400);
    // The order given is the order stored: the uplink first, then the nodes that asked.
    for (const NetAddr& a : nodes) UtiAddQueueNode(pEntry, a);
    return pEntry;
  }

  // The reply lands in out and the log in err. The result leaves through a pointer because Capture
  // hands back the texts.
  Captured Forward(NodeRec* pNode, const char* pszTag, bool* pfResult = nullptr) {
    return Capture([&] {
      bool f = ExeForwardRequest(pNode, pszTag);
      if (pfResult) *pfResult = f;
    });
  }

  // "TAG link|unlink at ADDR" for every AreaFix request queued, in order.
  static std::vector<std::string> Requests() {
    std::vector<std::string> out;
    // Goes uplink by uplink and then through the requests of each, so requests to different
    // uplinks come out grouped and not by time.
    for (const AreaFixUplink* u = pAreaFixList; u; u = u->pNext) {
      for (const AreaFixRequest* r = u->pRequests; r; r = r->pNext) {
        out.push_back(std::string(r->achTag) + (r->wOperation == kAfixLink ? " link at " : " unlink at ") +
                      UtiFormatAddr(u->pUplink->pNode->netAddr));
      }
    }
    return out;
  }
  static std::vector<std::string> Nodes(const QueueEntry* pEntry) {
    std::vector<std::string> out;
    // A null entry gives an empty list, so a missing entry fails the comparison instead of
    // crashing the test.
    for (const QueueNode* p = pEntry ? pEntry->pNodes : nullptr; p; p = p->pNext) {
      out.push_back(UtiFormatAddr(p->netAddr));
    }
    return out;
  }

  // Fresh replaces this node, so a pointer copied before the call belongs to the earlier row.
  NodeRec* pAnna_ = nullptr;
};

// ---- Refusals --------------------------------------------------------------------------------

struct RefusalCase {
  const char* pszName;
  // A plain function pointer, so the lambdas in the table cannot capture; Anna is handed in and
  // the rest is reached through the globals.
  void (*pfnSetUp)(NodeRec* pAnna);
  const char* pszTag;
  // The whole reply, compared exactly; an empty text means the request is refused in silence.
  const char* pszReply;
};

TEST_F(ForwardTest, RefusedRequestsChangeNothing) {
  const RefusalCase cases[] = {
      {"forwarding off", [](NodeRec*) { cfg.wFreqTimeout = 0; }, "ECHO.TAG", ""},
      {"no flag O", [](NodeRec* p) { p->flags = 0; }, "ECHO.TAG", ""},
      {"option /f", [](NodeRec*) { RunFlags |= fNoForward; }, "ECHO.TAG", ""},
      {"a mask", [](NodeRec*) {}, "ECHO.*", ""},
      {"a class", [](NodeRec*) {}, "ECHO.[AB]", ""},
      {"refused by mask",
       [](NodeRec*) {
         // The first mask does not match ECHO.TAG, so the reply proves that the matching mask is
         // named and not the head of the list.
         UtiTagListAdd(&cfg.pFreqRefuse, "OTHER.*", -1, -1);
         UtiTagListAdd(&cfg.pFreqRefuse, "ECHO.T*", -1, -1);
       },
       "ECHO.TAG", "Request forwarding for areas matching ECHO.T* is not allowed\n"},
      {"no uplink carries it", [](NodeRec*) {}, "OTHER.TAG",
       "No uplink found to forward this request to\n"},
      {"level too low", [](NodeRec*) { cfg.pUplinks->level = 5; }, "ECHO.TAG",
       "No uplink found to forward this request to\n"},
      {"restricted group", [](NodeRec*) { cfg.newAreaDefault.chGroup = 'X'; }, "ECHO.TAG",
       "Request forwarding for area ECHO.TAG is restricted for node 2:5020/1\n"},
      {"limit reached",
       [](NodeRec* p) {
         // Two requests of two allowed: the limit is reached when the counts are equal, not when
         // the count is above it.
         p->maxFreq = 2;
         p->numFreq = 2;
       },
       "ECHO.TAG", "Request forwarding for more than 2 areas is not allowed\n"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    Fresh();
    c.pfnSetUp(pAnna_);
    // Read after the row's set-up, since the limit case puts it at 2.
    uint16_t numFreq = pAnna_->numFreq;
    // Starts as true so that the check below proves the call returned false.
    bool fResult = true;
    Captured r = Forward(pAnna_, c.pszTag, &fResult);
    EXPECT_FALSE(fResult);
    EXPECT_EQ(r.out, c.pszReply);
    EXPECT_EQ(pQueue, nullptr);
    EXPECT_EQ(pAreaFixList, nullptr);
    EXPECT_EQ(pNotifies, nullptr);
    EXPECT_EQ(pAnna_->numFreq, numFreq);
  }
  // Depends on the limit case being the last row: Anna is still at 2 of 2 here. The refusal is
  // logged as well as answered, and the log is not part of the table.
  EXPECT_TRUE(Contains(Forward(pAnna_, "ECHO.TAG").err,
                       "- FReq ECHO.TAG to 2:5020/51 for 2:5020/1 exceeds limit 2\n"));
}

TEST_F(ForwardTest, OverrideLetsARestrictedGroupThrough) {
  Uplink(kU1);
  // The same group that the table above sees refused, so the override flag alone makes the
  // difference.
  cfg.newAreaDefault.chGroup = 'X';
  RunFlags |= fOverride;
  bool fResult = false;
  EXPECT_EQ(Forward(pAnna_, "ECHO.TAG", &fResult).out, "Request forwarded to an uplink node\n");
  EXPECT_TRUE(fResult);
}

// ---- Forwarding and joining -------------------------------------------------------------------

TEST_F(ForwardTest, AForwardedRequestIsQueuedAskedForAndRecorded) {
  Uplink(kU1);
  // Carries the tag too, so the checks below show that the first uplink is taken and the second is
  // not asked as well.
  UplinkRec* pU2 = Uplink(kU2);
  bool fResult = false;
  Captured r = Forward(pAnna_, "ECHO.TAG", &fResult);
  EXPECT_TRUE(fResult);
  EXPECT_EQ(r.out, "Request forwarded to an uplink node\n");
  // One text for all five lines pins their order: the AreaFix request goes out before the entry is
  // made, and the uplink is linked before the node. Fourteen days from 1 January 09:00 is 15
  // January 09:00.
  EXPECT_TRUE(Contains(r.err,
                       "* FReq ECHO.TAG to 2:5020/51 for 2:5020/1\n"
                       "- AFix ECHO.TAG link at 2:5020/51\n"
                       "- AddQ ECHO.TAG freq entry expires on 2000-01-15@09:00:00\n"
                       "- LnkQ 2:5020/51 to ECHO.TAG (uplink node)\n"
                       "- LnkQ 2:5020/1 to ECHO.TAG (freq node)\n"))
      << r.err;
  EXPECT_EQ(Requests(), std::vector<std::string>{"ECHO.TAG link at 2:5020/51"});
  // Looked up in lower case on purpose; the search ignores case.
  const QueueEntry* pEntry = UtiFindQueue("echo.tag", kQueFReq);
  ASSERT_NE(pEntry, nullptr);
  EXPECT_EQ(Nodes(pEntry), (std::vector<std::string>{"2:5020/51", "2:5020/1"}));
  EXPECT_EQ(pEntry->time1, uint32_t(kNow));
  EXPECT_EQ(pEntry->time2, uint32_t(kNow + 14 * 86400));
  EXPECT_EQ(pAnna_->numFreq, 1);
  ASSERT_NE(pNotifies, nullptr);
  EXPECT_EQ(pNotifies->chType, kNotifyFreqSent);
  EXPECT_STREQ(pNotifies->achTag, "ECHO.TAG");
  EXPECT_EQ(pNotifies->pUplink, cfg.pUplinks);
  EXPECT_NE(pNotifies->pUplink, pU2);
  EXPECT_EQ(pNotifies->pNode, pAnna_);
}

TEST_F(ForwardTest, ASecondNodeJoinsTheWaitingRequest) {
  Uplink(kU1);
  NodeRec* pPiet = Node(kPiet, "A", fNodeForward);
  pPiet->maxFreq = 1;
  pPiet->numFreq = 1;  // the limit is not tested for a join
  Forward(pAnna_, "ECHO.TAG");
  Captured r = Forward(pPiet, "ECHO.TAG");
  EXPECT_EQ(r.out, "Request forwarded to an uplink node\n");
  EXPECT_TRUE(Contains(r.err, "- LnkQ 2:5020/2 to ECHO.TAG freq to 2:5020/51\n")) << r.err;
  // Still one request, Anna's: joining asks the uplink nothing.
  EXPECT_EQ(Requests().size(), 1u);
  EXPECT_EQ(pPiet->numFreq, 1);
  EXPECT_EQ(Nodes(UtiFindQueue("ECHO.TAG", kQueFReq)),
            (std::vector<std::string>{"2:5020/51", "2:5020/1", "2:5020/2"}));

  // Asking again adds nobody and logs nothing.
  r = Forward(pPiet, "ECHO.TAG");
  EXPECT_EQ(r.out, "Request forwarded to an uplink node\n");
  // The reply is the same for a node that is in the entry already, so the log is what tells the
  // two apart.
  EXPECT_FALSE(Contains(r.err, "LnkQ"));
  EXPECT_EQ(pNotifies->pNext, nullptr);  // only the first request is recorded
}

TEST_F(ForwardTest, AnEntryWithoutNodesGetsTheChosenUplinkFirst) {
  Uplink(kU1);
  Entry("ECHO.TAG", kQueFReq, {});
  Captured r = Forward(pAnna_, "ECHO.TAG");
  EXPECT_TRUE(Contains(r.err,
                       "- LnkQ 2:5020/51 to ECHO.TAG (assumed uplink node)\n"
                       "- LnkQ 2:5020/1 to ECHO.TAG freq to 2:5020/51\n"))
      << r.err;
  EXPECT_EQ(Nodes(UtiFindQueue("ECHO.TAG", kQueFReq)),
            (std::vector<std::string>{"2:5020/51", "2:5020/1"}));
  // The entry counts as a request that is out already, so naming its uplink does not send another.
  EXPECT_TRUE(Requests().empty());
}

TEST_F(ForwardTest, ALinkRequestForAMissingAreaIsForwarded) {
  Uplink(kU1);
  // A string object because ExeLinkArea takes writable text; the lower-case tag also shows that
  // the reply and the entry use the upper-cased one.
  std::string arg = "echo.tag";
  Captured r = Capture([&] { ExeLinkArea(pAnna_, arg.data()); });
  EXPECT_EQ(r.out, "\nArea ECHO.TAG doesn't exist\nRequest forwarded to an uplink node\n");
  EXPECT_NE(UtiFindQueue("ECHO.TAG", kQueFReq), nullptr);
}

// ---- The uplink choice -----------------------------------------------------------------------

TEST_F(ForwardTest, UplinksAreChosenInOrderSkippingTheNodeAndHigherLevels) {
  Uplink(kU1);
  Uplink(kU2);
  Uplink(kU3);
  struct Case {
    const char* pszName;
    const NetAddr* pCurrent;
    const char* pszChosen;
  };
  // The search does not wrap round: after U3 there is nothing, though U1 and U2 carry the tag. An
  // address that is not an uplink is never passed, so it gives nothing either.
  const Case cases[] = {
      {"first choice", nullptr, "2:5020/51"}, {"after U1", &kU1, "2:5020/52"},
      {"after U2", &kU2, "2:5020/53"},        {"after U3", &kU3, ""},
      {"not an uplink", &kPiet, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    UplinkRec* p = UtiChooseUplink(pAnna_, "ECHO.TAG", c.pCurrent);
    EXPECT_EQ(p ? UtiFormatAddr(p->pNode->netAddr) : "", std::string(c.pszChosen));
  }

  // U1 is above Anna's level; U2 is Anna's own system, which never asks itself.
  cfg.pUplinks->level = 5;
  cfg.pUplinks->pNext->pNode = pAnna_;
  // U1 fails on its level, U2 is the asking node, so U3 is left. The lower-case tag matches the
  // upper-case mask.
  UplinkRec* p = UtiChooseUplink(pAnna_, "echo.tag", nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->pNode->netAddr, kU3);
  // A node reaches an uplink whose level equals its own, so U1 is open again.
  pAnna_->level = 5;
  EXPECT_EQ(UtiChooseUplink(pAnna_, "ECHO.TAG", nullptr), cfg.pUplinks);
  // After U1 comes U2, which is Anna herself and is skipped, leaving U3.
  EXPECT_EQ(UtiChooseUplink(pAnna_, "ECHO.TAG", &kU1), cfg.pUplinks->pNext->pNext);
}

TEST_F(ForwardTest, AnAlternateNeedsRetryAllAndAKnownFirstRequester) {
  Uplink(kU1);
  Uplink(kU2);
  QueueEntry* pEntry = Entry("ECHO.TAG", kQueFReq, {kU1, kAnna});
  NodeRec* pNode = nullptr;
  EXPECT_EQ(UtiChooseAltUplink(pEntry, &pNode), nullptr);  // without ForwardRequestRetryAll
  RunFlags |= fForwardRetryAll;
  UplinkRec* pAlt = UtiChooseAltUplink(pEntry, &pNode);
  ASSERT_NE(pAlt, nullptr);
  // U1 stands first in the entry and is therefore the one tried last; the search goes on behind
  // it.
  EXPECT_EQ(pAlt->pNode->netAddr, kU2);
  EXPECT_EQ(pNode, pAnna_);
  EXPECT_EQ(UtiChooseAltUplink(Entry("ONE.NODE", kQueFReq, {kU1}), &pNode), nullptr);
  // Piet has no node record in this case, so his address leads nowhere and no uplink is looked
  // for.
  EXPECT_EQ(UtiChooseAltUplink(Entry("ECHO.X", kQueFReq, {kU1, kPiet}), &pNode), nullptr);
}

// ---- Resends ---------------------------------------------------------------------------------

TEST_F(ForwardTest, ReFReqResendsOnlyTheUplinksOwnEntries) {
  UplinkRec* pU1 = Uplink(kU1);
  Uplink(kU2);
  QueueEntry* pMine = Entry("ECHO.MINE", kQueFReq, {kU1, kAnna});
  Entry("ECHO.THEIRS", kQueFReq, {kU2, kAnna});
  // The mask matches this tag too, but the operation looks for a FReq entry and finds none.
  Entry("ECHO.IDLE", kQueIdle, {});
  // Three days pass before the resend, so the new expiry is day 3 + 14 = day 17, counted from the
  // resend and not from the old expiry.
  OsSetFixedTime(kNow + 3 * 86400);
  std::string arg = "ECHO.*";
  Captured r = Capture([&] { ExeForEachQueued(pU1->pNode, arg.data(), ExeReFReqArea); });
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Requests(), std::vector<std::string>{"ECHO.MINE link at 2:5020/51"});
  EXPECT_EQ(pMine->time1, uint32_t(kNow));
  EXPECT_EQ(pMine->time2, uint32_t(kNow + 17 * 86400));

  // Another uplink's entry, asked for by its tag: nothing at all.
  arg = "ECHO.THEIRS";
  r = Capture([&] { ExeForEachQueued(pU1->pNode, arg.data(), ExeReFReqArea); });
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(ForwardTest, ReKillResendsTheUnlinkAndRenewsTheKillEntry) {
  UplinkRec* pU1 = Uplink(kU1);
  QueueEntry* pKill = Entry("OLD.AREA", kQueKill, {kU1});
  // Belongs to the same uplink and matches the mask, yet stays untouched: the type decides.
  Entry("OLD.FREQ", kQueFReq, {kU1, kAnna});
  std::string arg = "old.*";
  Capture([&] { ExeForEachQueued(pU1->pNode, arg.data(), ExeReKillArea); });
  EXPECT_EQ(Requests(), std::vector<std::string>{"OLD.AREA unlink at 2:5020/51"});
  // Thirty days from wIdleKill in place of the single day Entry gave it.
  EXPECT_EQ(pKill->time2, uint32_t(kNow + 30 * 86400));
}

TEST_F(ForwardTest, ANodeThatIsNoUplinkIsToldOncePerRunOfCalls) {
  Uplink(kU1);
  Link(UtiCreateArea("ECHO.ONE", 'A'), kU1);
  Link(UtiCreateArea("ECHO.TWO", 'A'), kU1);
  // Two queue entries and two areas, so every walk below calls its operation at least twice and a
  // single message proves that the repeats are held back.
  Entry("ECHO.Q1", kQueFReq, {kU1, kAnna});
  Entry("ECHO.Q2", kQueFReq, {kU1, kAnna});
  const char kNotUplink[] = "\nNode 2:5020/1 is not an uplink\n";
  struct Case {
    const char* pszName;
    bool (*pfnWalk)(NodeRec*, char*);
  };
  // The lambdas give the area walk and the queue walk one signature. ReKill has no entry of its
  // own type here and still reports, because the node is tested before the entry.
  const Case cases[] = {
      {"ReLink", [](NodeRec* p, char* psz) { return ExeForEachArea(p, psz, ExeReLinkArea); }},
      {"ReFReq", [](NodeRec* p, char* psz) { return ExeForEachQueued(p, psz, ExeReFReqArea); }},
      {"ReKill", [](NodeRec* p, char* psz) { return ExeForEachQueued(p, psz, ExeReKillArea); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    std::string arg = "ECHO.*";
    // Every row starts with the message although the rows before have written it, which shows that
    // the three memories are separate.
    EXPECT_EQ(Capture([&] { c.pfnWalk(pAnna_, arg.data()); }).out, kNotUplink);
    arg = "ECHO.ONE";
    // A new call with a single tag is still about the same node, so it adds nothing.
    EXPECT_EQ(Capture([&] { c.pfnWalk(pAnna_, arg.data()); }).out, "");
  }
  EXPECT_TRUE(Requests().empty());
}

TEST_F(ForwardTest, ReLinkAsksAgainForTheLinkedAreasThatAreNotIdle) {
  UplinkRec* pU1 = Uplink(kU1);
  Link(UtiCreateArea("ECHO.LINKED", 'A'), kU1);
  // Not linked to U1: skipped quietly under the mask and answered when it is named alone.
  UtiCreateArea("ECHO.OTHER", 'A');
  Link(UtiCreateArea("ECHO.IDLE", 'A'), kU1);
  Entry("ECHO.IDLE", kQueIdle, {});
  struct Case {
    const char* pszArg;
    const char* pszReply;
    std::vector<std::string> requests;
  };
  const Case cases[] = {
      {"ECHO.*", "", {"ECHO.LINKED link at 2:5020/51"}},
      {"echo.linked", "", {"ECHO.LINKED link at 2:5020/51"}},
      {"ECHO.OTHER", "\nArea ECHO.OTHER is not linked to node 2:5020/51\n", {}},
      {"ECHO.IDLE", "", {}},
      {"NO.SUCH", "\nArea NO.SUCH doesn't exist\n", {}},
      {"", "\nInvalid area specification\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszArg);
    // Empties the list so that the requests compared belong to this row's argument.
    UtiFreeAreaFix();
    std::string arg = c.pszArg;
    Captured r = Capture([&] { ExeForEachArea(pU1->pNode, arg.data(), ExeReLinkArea); });
    EXPECT_EQ(r.out, c.pszReply);
    EXPECT_EQ(Requests(), c.requests);
  }
}

TEST_F(ForwardTest, AnEmptyQueueArgumentIsInvalid) {
  UplinkRec* pU1 = Uplink(kU1);
  // Empty text and a null pointer are separate conditions in the code, so both are tried.
  char achEmpty[1] = "";
  EXPECT_EQ(Capture([&] { ExeForEachQueued(pU1->pNode, achEmpty, ExeReFReqArea); }).out,
            "\nInvalid area specification\n");
  EXPECT_EQ(Capture([&] { ExeForEachQueued(pU1->pNode, nullptr, ExeReKillArea); }).out,
            "\nInvalid area specification\n");
}

// ---- Unlinking a waiting request, and the count at start-up -----------------------------------

TEST_F(ForwardTest, UnlinkingAMissingAreaDiscardsTheNodesWaitingRequest) {
  Uplink(kU1);
  Node(kPiet, "A", fNodeForward);
  Entry("ECHO.TAG", kQueFReq, {kU1, kAnna, kPiet});
  pAnna_->numFreq = 1;
  std::string arg = "echo.tag";
  Captured r = Capture([&] { ExeUnlinkArea(pAnna_, arg.data()); });
  EXPECT_EQ(r.out, "\nArea ECHO.TAG doesn't exist\nRequest forwarded earlier has been discarded\n");
  EXPECT_TRUE(Contains(r.err, "- UnlQ 2:5020/1 from ECHO.TAG (freq node)\n")) << r.err;
  // Anna leaves from the middle: the uplink keeps the first place and Piet moves up to be the
  // first node that asked.
  EXPECT_EQ(Nodes(UtiFindQueue("ECHO.TAG", kQueFReq)),
            (std::vector<std::string>{"2:5020/51", "2:5020/2"}));
  EXPECT_EQ(pAnna_->numFreq, 1);  // not lowered

  // Asking again, and the uplink itself: nothing to discard.
  arg = "ECHO.TAG";
  EXPECT_EQ(Capture([&] { ExeUnlinkArea(pAnna_, arg.data()); }).out,
            "\nArea ECHO.TAG doesn't exist\n");
  // The uplink is in the entry too, but as its first address, which does not count as having
  // asked.
  EXPECT_EQ(Capture([&] { ExeUnlinkArea(cfg.pUplinks->pNode, arg.data()); }).out,
            "\nArea ECHO.TAG doesn't exist\n");
  EXPECT_EQ(Nodes(UtiFindQueue("ECHO.TAG", kQueFReq)).size(), 2u);
}

TEST_F(ForwardTest, StartUpCountsTheRequestsEachNodeAskedForFirst) {
  NodeRec* pPiet = Node(kPiet, "A", fNodeForward);
  Entry("ONE", kQueFReq, {kU1, kAnna, kPiet});
  Entry("TWO", kQueFReq, {kU1, kAnna});
  Entry("THREE", kQueFReq, {kU1, kPiet, kAnna});
  Entry("KILLED", kQueKill, {kU1, kAnna});
  Entry("LONELY", kQueFReq, {kU1});
  Entry("GONE", kQueFReq, {kU1, NetAddr{2, 5020, 77, 0}});
  // Starts at 1 to show that the count adds and does not overwrite: 1 + ONE + TWO = 3. Piet gets
  // THREE alone, since in ONE he stands behind Anna. KILLED has the wrong type, LONELY no asking
  // node, and GONE an address no node has.
  pAnna_->numFreq = 1;
  FixCountQueuedFreqs();
  EXPECT_EQ(pAnna_->numFreq, 3);
  EXPECT_EQ(pPiet->numFreq, 1);
}

}  // namespace
