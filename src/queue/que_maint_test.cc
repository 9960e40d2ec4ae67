// Queue maintenance on chosen days: forwarded requests fulfilled, retried with the next
// uplink, warned about and given up; idle passthru areas found, warned about, destroyed
// and remembered as Kill entries; entries whose nodes or areas went away.
#include "queue/que_maint.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/cfg_descr.h"
#include "mail/mail_test_fixture.h"
#include "queue/que_areafix.h"
#include "queue/que_destroy.h"
#include "queue/que_notify.h"
#include "requests/exe_autocreate.h"
#include "util/uti_commit.h"

namespace {

// Midnight UTC, so a whole day number lands on a midnight: day 14 is 2000-01-15@00:00:00 in the
// expected texts, and day 28 is 2000-01-29@00:00:00.
constexpr time_t kDayZero = 946684800;  // 2000-01-01 00:00 UTC
constexpr time_t kDay = 86400;

constexpr NetAddr kUp1{2, 5020, 101, 0};
constexpr NetAddr kUp2{2, 5020, 102, 0};
constexpr NetAddr kUp3{2, 5020, 103, 0};
constexpr NetAddr kN1{2, 5020, 1, 0};
constexpr NetAddr kN2{2, 5020, 2, 0};
constexpr NetAddr kGone{2, 5020, 77, 0};  // no node of the configuration

// Puts a copy of cfg into a vector that is never deleted, so the records it points to stay
// reachable after the settings are replaced. It has to run before the replacement; afterwards the
// copy would hold only the new pointers.
void KeepRecords() {
  static std::vector<CfgSettings>* pEarlier = new std::vector<CfgSettings>;
  pEarlier->push_back(cfg);
}

std::string Addr(const NetAddr& addr) { return UtiFormatAddr(addr); }

class MaintTest : public MailTest {
 protected:
  void SetUp() override {
    KeepRecords();
    // Local time becomes UTC for the test, since the expected log lines and records spell out
    // midnights in UTC. tzset makes the C library take up the changed variable.
    setenv("TZ", "UTC0", 1);
    tzset();
    MailTest::SetUp();
    // A plain assignment, so each test starts from this one flag; tests that need more add theirs
    // with |= afterwards.
    RunFlags = fDetailedLog;
    Forget();
    At(0);
  }
  // The order matters: queue entries and records go first because notification and AreaFix records
  // point to uplinks and nodes, then the masks and SysOp names that hang from the records, and
  // only then the uplink list itself. Freeing the list earlier would leave the mask loop walking
  // freed memory.
  void TearDown() override {
    Forget();
    for (UplinkRec* p = cfg.pUplinks; p; p = p->pNext) UtiListFree(&p->masks);
    for (NodeRec* p = cfg.pNodes; p; p = p->pNext) UtiFree(p->pszSysop);
    UtiListFree(&cfg.pUplinks);
    MailTest::TearDown();
    unsetenv("TZ");
    tzset();
  }
  // Empties the run-wide lists, which live outside the fixture and would otherwise carry entries,
  // requests and pending file deletions into the next test. The destruction test also calls it
  // between its rounds.
  static void Forget() {
    UtiFreeQueue();
    UtiFreeAreaFix();
    UtiFreeNotifies();
    UtiCommitReset();
    UtiForgetAreaDeletions();
  }

  // The clock on the day (fractions are parts of a day) after day zero.
  static void At(double days) { OsSetFixedTime(kDayZero + time_t(days * kDay)); }
  // Uses the same arithmetic as At, so a time stored by the code under test can be compared
  // exactly. The cast drops part seconds: 10.99 days is 949536 seconds, 864 short of day 11.
  static uint32_t Day(double days) { return uint32_t(kDayZero + time_t(days * kDay)); }

  // Without a name pszSysop stays null, the case in which the netmail is addressed to "SysOp". The
  // name is copied because TearDown frees it.
  NodeRec* Node(const NetAddr& addr, const char* pszSysop = nullptr) {
    NodeRec* pNode = AddNode(addr, "pw");
    pNode->pszSysop = pszSysop ? UtiStrDup(pszSysop) : nullptr;
    return pNode;
  }
  // Makes the node as well, so a test does not call Node for the same address. Uplinks are
  // appended, and the order of these calls is therefore the order in which an expired request
  // moves on. The default mask matches any tag.
  UplinkRec* Uplink(const NetAddr& addr, const char* pszMask = "*") {
    UplinkRec* pUplink = UtiNewRec<UplinkRec>();
    pUplink->flags = fUplinkAreaFix;
    pUplink->pNode = Node(addr);
    UtiTagListAdd(&pUplink->masks, pszMask, -1, -1);
    UtiAppendUplink(pUplink);
    return pUplink;
  }
  // An area with its links, all active unless given in `passive`, change marks cleared.
  static AreaRec* Area(const char* pszTag, const char* pszFlags, std::vector<NetAddr> links,
                       std::vector<NetAddr> passive = {}) {
    AreaRec* pArea = UtiCreateArea(pszTag, 'A');
    // The flags decide whether the area is passthru: the idle search picks up areas with "-0" and
    // passes over READ.HERE, which has only "-$".
    pArea->pszSqshFlags = UtiStrDup(pszFlags);
    for (const NetAddr& addr : links) UtiAddLink(pArea, addr, true);
    for (const NetAddr& addr : passive) UtiAddLink(pArea, addr, false);
    // Building the area may not count as a change: a test that later finds fSqshChanged set can
    // then put it down to the maintenance call.
    pArea->flags = uint16_t(pArea->flags & ~(fSqshChanged | fOwnChanged));
    return pArea;
  }
  // An entry made on day zero (the clock is left there).
  static QueueEntry* Entry(const char* pszTag, uint8_t chType, uint16_t wDays,
                           std::vector<NetAddr> nodes) {
    // An earlier step or table round may have moved the clock, and the entry's times are reckoned
    // from it: with 14 days, time1 is day 0 and time2 is day 14.
    At(0);
    QueueEntry* pEntry = UtiAddQueue(pszTag, chType, uint32_t(wDays) * kDay);
    // Order is kept, and it carries meaning: in FReq and Kill entries the first node is taken as
    // the uplink, and in an FReq those after it are the waiting nodes.
    for (const NetAddr& addr : nodes) UtiAddQueueNode(pEntry, addr);
    return pEntry;
  }
  // Maintains the entry on the day; what the log got.
  static std::string MaintainOn(double days, QueueEntry* pEntry, bool* pfKept) {
    At(days);
    // When *pfKept comes back false the entry has been freed, so the caller may not look at pEntry
    // again. Tests mostly preset the flag to the opposite of what they expect, so that a stale
    // value cannot pass.
    return Capture([&] { *pfKept = UtiMaintainQueueEntry(pEntry); }).err;
  }

  static std::vector<NetAddr> Nodes(const QueueEntry* pEntry) {
    std::vector<NetAddr> nodes;
    for (const QueueNode* p = pEntry->pNodes; p; p = p->pNext) nodes.push_back(p->netAddr);
    return nodes;
  }
  static std::vector<NetAddr> Links(const AreaRec* pArea) {
    std::vector<NetAddr> links;
    for (const LinkRec* p = pArea->pLinks; p; p = p->pNext) links.push_back(p->netAddr);
    return links;
  }
  // The AreaFix requests queued, "<uplink> +TAG" or "<uplink> -TAG" each, then forgotten.
  static std::vector<std::string> TakeAreaFix() {
    // Lines come out grouped by uplink, not strictly in the order the requests were made. The list
    // is emptied afterwards, so the next call shows only what was queued since.
    std::vector<std::string> lines;
    for (const AreaFixUplink* pUp = pAreaFixList; pUp; pUp = pUp->pNext) {
      for (const AreaFixRequest* p = pUp->pRequests; p; p = p->pNext) {
        lines.push_back(Addr(pUp->pUplink->pNode->netAddr) +
                        (p->wOperation == kAfixLink ? " +" : " -") + p->achTag);
      }
    }
    UtiFreeAreaFix();
    return lines;
  }
  // The notification records made, "<type> TAG [up=..] [node=..] [\"descr\"] [@time]" each,
  // then forgotten.
  static std::vector<std::string> TakeNotifies() {
    std::vector<std::string> lines;
    for (const NotifyRec* p = pNotifies; p; p = p->pNext) {
      // to_string turns the type into digits; appended directly, the uint8_t would become a single
      // character. A warning reads "17 T up=2:5020/101 @2000-01-15@00:00:00", where the second @
      // belongs to the time format.
      std::string line = std::to_string(p->chType) + " " + p->achTag;
      if (p->pUplink) line += " up=" + Addr(p->pUplink->pNode->netAddr);
      if (p->pNode) line += " node=" + Addr(p->pNode->netAddr);
      if (p->pszDescr) line += std::string(" \"") + p->pszDescr + "\"";
      if (p->dwTime) line += std::string(" @") + UtiFormatTime(p->dwTime);
      lines.push_back(line);
    }
    UtiFreeNotifies();
    return lines;
  }
};

using Strings = std::vector<std::string>;
using Addrs = std::vector<NetAddr>;

// ---- Forwarded requests ----------------------------------------------------------------------

TEST_F(MaintTest, FreqForAnAreaMadeByHandLinksTheWaitingNodesNotTheUplink) {
  Uplink(kUp1);
  Node(kN1);
  Node(kN2);
  AreaRec* pArea = Area("NEW.AREA", "-$", {});
  // The entry's tag differs from the area's in case, yet it finds NEW.AREA. The nodes are queued
  // as kN2, kN1 but become links in the order kN1, kN2, and kUp1, being first, is left out.
  QueueEntry* pEntry = Entry("new.area", kQueFReq, 14, {kUp1, kN2, kN1});
  bool fKept = true;
  std::string log = MaintainOn(3, pEntry, &fKept);
  EXPECT_FALSE(fKept);
  EXPECT_EQ(pQueue, nullptr);
  EXPECT_EQ(Links(pArea), (Addrs{kN1, kN2}));
  EXPECT_TRUE(pArea->pLinks->flags & fActive);
  EXPECT_TRUE(pArea->flags & fSqshChanged);  // Squish's file gets the new links
  EXPECT_EQ(pChanges, nullptr);              // no request's change list
  EXPECT_TRUE(Contains(log, "- DelQ new.area freq for existing area\n")) << log;
  EXPECT_EQ(TakeAreaFix(), Strings{});
  EXPECT_EQ(TakeNotifies(), Strings{});
}

// Unknown nodes are dropped before the first node is checked as the uplink. In the second case
// kGone goes, kN1 moves to the front and is then reported as no uplink. The entry is kept each
// time, as day 1 is well before its expiry on day 14.
TEST_F(MaintTest, UnknownNodesLeaveTheFreqEntry) {
  struct Case {
    Addrs before;
    Addrs after;
    const char* pszLog;
  } const kCases[] = {
      {{kUp1, kGone, kN1}, {kUp1, kN1}, "- Kill 2:5020/77 in freq queue for T (unknown node)\n"},
      // The uplink itself went: the first waiting node comes first.
      {{kGone, kN1, kN2}, {kN1, kN2},
       "- Kill 2:5020/77 in freq queue for T (unknown node)\n"
       "- ChkQ T freq node 2:5020/1 is not an uplink\n"},
      {{kGone}, {},
       "- Kill 2:5020/77 in freq queue for T (unknown node)\n"
       "- ChkQ T freq with no uplink and links\n"},
  };
  Uplink(kUp1);
  Node(kN1);
  Node(kN2);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszLog);
    QueueEntry* pEntry = Entry("T", kQueFReq, 14, c.before);
    bool fKept = false;
    EXPECT_EQ(MaintainOn(1, pEntry, &fKept), c.pszLog);
    EXPECT_TRUE(fKept);
    EXPECT_EQ(Nodes(pEntry), c.after);
  }
}

TEST_F(MaintTest, ExpiredFreqWhoseUplinkIsUnknownStaysAsItIs) {
  struct Case {
    Addrs nodes;
    const char* pszLog;
  } const kCases[] = {
      {{}, "- ChkQ T freq with no uplink and links\n"
           "- ChkQ T freq timeout expired, but uplink is not known\n"},
      {{kN1, kN2}, "- ChkQ T freq node 2:5020/1 is not an uplink\n"
                   "- ChkQ T freq timeout expired, but uplink 2:5020/1 is not known\n"},
  };
  Uplink(kUp1);
  Node(kN1);
  Node(kN2);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszLog);
    QueueEntry* pEntry = Entry("T", kQueFReq, 14, c.nodes);
    bool fKept = false;
    // Two lines are expected because the node check and the expiry each report the problem.
    // Without a known uplink there is nobody to cancel with or to move on from, so the times stay
    // unchanged and no request is queued.
    EXPECT_EQ(MaintainOn(20, pEntry, &fKept), c.pszLog);
    EXPECT_TRUE(fKept);
    EXPECT_EQ(pEntry->time1, Day(0));
    EXPECT_EQ(pEntry->time2, Day(14));
    EXPECT_EQ(TakeAreaFix(), Strings{});
  }
}

TEST_F(MaintTest, ExpiredFreqTriesEachUplinkInTurnThenTellsTheWaitingNodes) {
  RunFlags |= fForwardRetryAll;
  // The length of a renewed period comes from this setting, while the first period is given to
  // Entry; both are 14 days here, so expiries fall on days 14, 28 and 42.
  cfg.wFreqTimeout = 14;
  Uplink(kUp1);
  Uplink(kUp2);
  Uplink(kUp3);
  Node(kN1, "John Doe");
  Node(kN2);
  CfgAddDescr("FIDO.NEW", "New things");
  QueueEntry* pEntry = Entry("FIDO.NEW", kQueFReq, 14, {kUp1, kN1, kN2});

  struct Step {
    double day;
    NetAddr from, to;
    const char* pszExpires;
  } const kSteps[] = {{14, kUp1, kUp2, "2000-01-29@00:00:00"}, {28, kUp2, kUp3, "2000-02-12@00:00:00"}};
  // One entry passes through both steps. On day 14, exactly its expiry, it moves from kUp1 to kUp2
  // and runs to day 28; on day 28 it moves to kUp3 and runs to day 42. The waiting nodes stay
  // behind the new uplink in their old order.
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.day);
    bool fKept = false;
    std::string log = MaintainOn(s.day, pEntry, &fKept);
    ASSERT_TRUE(fKept);
    EXPECT_EQ(Nodes(pEntry), (Addrs{s.to, kN1, kN2}));
    EXPECT_EQ(pEntry->time1, Day(s.day));
    EXPECT_EQ(pEntry->time2, Day(s.day + 14));
    EXPECT_FALSE(pEntry->fWarned);
    EXPECT_TRUE(Contains(log, "* FReq FIDO.NEW to " + Addr(s.to) + " (alternate uplink)\n"))
        << log;
    EXPECT_TRUE(Contains(log, std::string("- FixQ FIDO.NEW freq entry expires on ") +
                                  s.pszExpires + "\n"))
        << log;
    // The old uplink is asked to stop and the new one to start within the same call. The record of
    // the new request names just the first waiting node, although two are waiting.
    EXPECT_EQ(TakeAreaFix(), (Strings{Addr(s.from) + " -FIDO.NEW", Addr(s.to) + " +FIDO.NEW"}));
    EXPECT_EQ(TakeNotifies(), (Strings{"18 FIDO.NEW up=" + Addr(s.from) + " \"New things\"",
                                       "19 FIDO.NEW up=" + Addr(s.to) + " node=2:5020/1"}));
    EXPECT_TRUE(Netmail().empty());
  }

  // The last uplink had its turn: the waiting nodes are told, each by its SysOp's name.
  bool fKept = true;
  // Half a day past the expiry on day 42: 14.5 days have gone by since the renewal on day 28, and
  // the log and the netmail give the 14 whole days.
  std::string log = MaintainOn(42.5, pEntry, &fKept);
  EXPECT_FALSE(fKept);
  EXPECT_EQ(pQueue, nullptr);
  EXPECT_TRUE(Contains(log, "- DelQ FIDO.NEW freq timeout expired, 14 days elapsed\n")) << log;
  EXPECT_EQ(TakeAreaFix(), (Strings{Addr(kUp3) + " -FIDO.NEW"}));
  EXPECT_EQ(TakeNotifies(), (Strings{"18 FIDO.NEW up=" + Addr(kUp3) + " \"New things\""}));
  std::vector<TestMsg> mail = Netmail();
  // A fatal check, since the loop below indexes two messages.
  ASSERT_EQ(mail.size(), 2u);
  const char* const kTo[] = {"John Doe", "SysOp"};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_STREQ(mail[i].hdr.achTo, kTo[i]);
    EXPECT_STREQ(mail[i].hdr.achFrom, "Tarvik");
    EXPECT_STREQ(mail[i].hdr.achSubj, "Forwarded request timeout has been expired");
    EXPECT_EQ(mail[i].hdr.netDest.node, i == 0 ? kN1.node : kN2.node);
    // Searching backwards from position 0 can match only at the start, so this tests that the text
    // begins with the sentence. Message text ends its lines with \r.
    EXPECT_EQ(mail[i].text.rfind("\rForwarded request for area FIDO.NEW has been expired after "
                                 "14 days.\r",
                                 0),
              0u)
        << Lf(mail[i].text);
  }
}

// kUp2 could be asked, but without fForwardRetryAll it is not: on day 14 the request is cancelled
// at kUp1 and kN1, the one waiting node, gets its netmail.
TEST_F(MaintTest, WithoutRetryAllAnExpiredFreqIsGivenUpAtOnce) {
  cfg.wFreqTimeout = 14;
  Uplink(kUp1);
  Uplink(kUp2);
  Node(kN1);
  QueueEntry* pEntry = Entry("T", kQueFReq, 14, {kUp1, kN1});
  bool fKept = true;
  MaintainOn(14, pEntry, &fKept);
  EXPECT_FALSE(fKept);
  EXPECT_EQ(TakeAreaFix(), (Strings{Addr(kUp1) + " -T"}));
  EXPECT_EQ(Netmail().size(), 1u);
}

TEST_F(MaintTest, FreqWarningIsMadeOnceFromDayElevenOfFourteen) {
  cfg.wFreqTimeout = 14;
  cfg.wFreqWarn = 3;
  Uplink(kUp1);
  Node(kN1);
  // The same entry serves all steps because fWarned, stored in it, is what silences days 12 and
  // 13.99. The warning starts at 14 - 3 = day 11 and announces the expiry itself, not the day of
  // the warning.
  QueueEntry* pEntry = Entry("T", kQueFReq, 14, {kUp1, kN1});
  struct Step {
    double day;
    Strings notifies;
  } const kSteps[] = {
      {10.99, {}},
      {11, {"17 T up=" + Addr(kUp1) + " @2000-01-15@00:00:00"}},
      {12, {}},  // once warned, never again
      {13.99, {}},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.day);
    bool fKept = false;
    MaintainOn(s.day, pEntry, &fKept);
    EXPECT_TRUE(fKept);
    EXPECT_EQ(TakeNotifies(), s.notifies);
  }
  EXPECT_TRUE(pEntry->fWarned);
}

TEST_F(MaintTest, FreqThatCanMoveOnIsWarnedOnlyAtItsLastUplink) {
  RunFlags |= fForwardRetryAll;
  cfg.wFreqTimeout = 14;
  cfg.wFreqWarn = 3;
  Uplink(kUp1);
  Uplink(kUp2);
  Node(kN1);
  QueueEntry* pEntry = Entry("T", kQueFReq, 14, {kUp1, kN1});
  bool fKept = false;
  // Day 11 is inside the warning span, but kUp2 has not been asked yet, so expiry would only move
  // the request on.
  MaintainOn(11, pEntry, &fKept);
  EXPECT_EQ(TakeNotifies(), Strings{});  // another uplink may still be asked
  MaintainOn(14, pEntry, &fKept);
  // Throws away the two records of the move to kUp2, so that the next check sees the warning
  // alone. The renewed entry expires on day 28, which puts its warning at 28 - 3 = day 25.
  TakeNotifies();
  MaintainOn(25, pEntry, &fKept);  // day 11 of the renewed entry
  EXPECT_EQ(TakeNotifies(), (Strings{"17 T up=" + Addr(kUp2) + " @2000-01-29@00:00:00"}));
  EXPECT_TRUE(pEntry->fWarned);
}

// ---- Idle passthru areas ---------------------------------------------------------------------

TEST_F(MaintTest, IdleSearchFindsPassthruAreasWithOneCountedLink) {
  cfg.wIdleTimeout = 10;
  Uplink(kUp1);
  Node(kN1);
  // Only IDLE qualifies at first. The others fail one condition each: two active links, a passive
  // link that still counts, not passthru, a keep mask, no link at all, an Idle entry already
  // present, or destroyed in this run.
  Area("IDLE", "-$ -0", {kUp1});
  Area("TWO.LINKS", "-0", {kUp1, kN1});
  Area("PASSIVE", "-0", {kUp1}, {kN1});
  Area("READ.HERE", "-$", {kUp1});
  Area("KEEP.ME", "-0", {kUp1});
  Area("NOBODY", "-0", {});
  Area("QUEUED", "-0", {kUp1});
  UtiDestroyArea(Area("DESTROYED", "-0", {kUp1}));
  Entry("QUEUED", kQueIdle, 10, {});
  Entry("idle", kQueKill, 30, {kUp1});  // an Idle entry takes its place
  UtiTagListAdd(&cfg.pIdleKeep, "KEEP.*", -1, -1);
  auto IdleTags = [] {
    std::vector<std::string> tags;
    for (const QueueEntry* p = pQueue; p; p = p->pNext) {
      if (p->chType == kQueIdle) tags.push_back(p->achTag);
    }
    return tags;
  };

  // Set after the Entry calls, which put the clock back to day 0. The new entry therefore expires
  // on day 2 + 10 = 12, written as 2000-01-13.
  At(2);
  int added = 0;
  std::string log = Capture([&] { added = UtiFindIdleAreas(); }).err;
  EXPECT_EQ(added, 1);
  EXPECT_EQ(IdleTags(), (Strings{"QUEUED", "IDLE"}));
  EXPECT_EQ(UtiFindQueue("IDLE", kQueKill), nullptr);
  EXPECT_EQ(UtiFindQueue("IDLE", kQueIdle)->time2, Day(12));
  EXPECT_EQ(log, "- AddQ IDLE idle entry expires on 2000-01-13@00:00:00\n");

  // The second downlink's link stops counting once it is ignored; a passive one once only
  // active links count.
  cfg.anetIdleIgnore[0] = kN1;
  RunFlags |= fIdleIgnorePassive;
  EXPECT_EQ(Capture([&] { added = UtiFindIdleAreas(); }).err.empty(), false);
  // IDLE got its entry in the first search and is not added again, so the count covers TWO.LINKS
  // and PASSIVE alone.
  EXPECT_EQ(added, 2);
  EXPECT_EQ(IdleTags(), (Strings{"QUEUED", "IDLE", "TWO.LINKS", "PASSIVE"}));

  // The queue is emptied too, so areas that qualified a moment ago have no entries; the zero
  // timeout alone keeps them from being added.
  cfg.wIdleTimeout = 0;
  UtiFreeQueue();
  EXPECT_EQ(UtiFindIdleAreas(), 0);
  EXPECT_EQ(pQueue, nullptr);
}

TEST_F(MaintTest, IdleEntryGoesWhenItsAreaIsGoneOrNoLongerIdle) {
  Uplink(kUp1);
  Node(kN1);
  Area("TWO.LINKS", "-0", {kUp1, kN1});
  Area("KEEP.ME", "-0", {kUp1});
  Area("STILL.IDLE", "-0", {kUp1});
  UtiTagListAdd(&cfg.pIdleKeep, "KEEP.*", -1, -1);
  struct Case {
    const char* pszTag;
    bool fKept;
    const char* pszLog;
  } const kCases[] = {
      {"MISSING", false, "- DelQ MISSING idle passthru area doesn't exist\n"},
      {"TWO.LINKS", false, "- DelQ TWO.LINKS not an idle area\n"},
      {"KEEP.ME", false, "- DelQ KEEP.ME not an idle area\n"},
      {"STILL.IDLE", true, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszTag);
    QueueEntry* pEntry = Entry(c.pszTag, kQueIdle, 10, {});
    // Starts as the opposite of the expected result, so the check fails if the call does not set
    // it.
    bool fKept = !c.fKept;
    EXPECT_EQ(MaintainOn(1, pEntry, &fKept), c.pszLog);
    EXPECT_EQ(fKept, c.fKept);
    EXPECT_EQ(UtiFindQueue(c.pszTag, kQueIdle) != nullptr, c.fKept);
  }
}

TEST_F(MaintTest, IdleWarningIsMadeOnceWithinItsDays) {
  cfg.wIdleTimeout = 10;
  cfg.wIdleWarn = 2;
  Uplink(kUp1);
  AreaRec* pArea = Area("OLD", "-0", {kUp1});
  pArea->pszDescr = UtiStrDup("Old stuff");
  QueueEntry* pEntry = Entry("OLD", kQueIdle, 10, {});
  bool fKept = false;
  // With 10 days and a warning of 2, the span opens on day 8, and day 7.9 is still outside it. Day
  // 9 is silent because the entry has been marked as warned.
  MaintainOn(7.9, pEntry, &fKept);
  EXPECT_EQ(TakeNotifies(), Strings{});
  MaintainOn(8, pEntry, &fKept);
  EXPECT_EQ(TakeNotifies(), (Strings{"33 OLD \"Old stuff\" @2000-01-11@00:00:00"}));
  MaintainOn(9, pEntry, &fKept);
  EXPECT_EQ(TakeNotifies(), Strings{});
  EXPECT_TRUE(fKept);
}

TEST_F(MaintTest, ExpiredIdleAreaIsDestroyedItsUplinkToldAndItsTagRemembered) {
  struct Case {
    uint32_t flags;
    uint16_t wKillDays;
    bool fFilesGo;
  } const kCases[] = {
      {0, 30, true},
      {0, 0, true},
      {fPreserveDestroyed, 30, false},
      {fTestMode, 30, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.flags << " " << c.wKillDays);
    // Each round builds its own configuration. The old records are kept reachable first, then
    // settings and indexes are cleared so that looking up OLD cannot find the area of an earlier
    // round. RunFlags is assigned afresh, so fUpdateConfigs found later was set in this round.
    KeepRecords();
    CfgResetSettings();
    CfgClearIndexes();
    anetAddress[0] = kOwn;
    RunFlags = fDetailedLog | c.flags;
    cfg.wIdleKill = c.wKillDays;
    Uplink(kUp1);
    Node(kN1);
    std::string base = dir_.Write("echo/Old.sqd", "x");
    dir_.Write("echo/Old.sqi", "x");
    AreaRec* pArea = Area("OLD", "-$ -0", {kN1, kUp1});
    // With kN1 ignored the area counts as having one link, kUp1, and is idle. The uplink to be
    // told is thus kUp1, although kN1 comes first among the links given.
    cfg.anetIdleIgnore[0] = kN1;
    pArea->pszPath = UtiStrDup(dir_.File("echo/Old").c_str());
    pArea->pszDescr = UtiStrDup("Old stuff");
    QueueEntry* pEntry = Entry("OLD", kQueIdle, 10, {});

    bool fKept = true;
    std::string log = MaintainOn(10, pEntry, &fKept);
    EXPECT_FALSE(fKept);
    EXPECT_TRUE(Contains(log, "- DelQ OLD idle timeout expired, 10 days elapsed\n")) << log;
    EXPECT_TRUE(Contains(log, "* Area OLD destroyed in " + dir_.File("echo/Old") +
                                  ".SQ?\n* Desc \"Old stuff\"\n"))
        << log;
    EXPECT_EQ(TakeAreaFix(), (Strings{Addr(kUp1) + " -OLD"}));
    EXPECT_EQ(TakeNotifies(), (Strings{"34 OLD \"Old stuff\""}));
    EXPECT_EQ(UtiFindArea("OLD"), nullptr);
    ASSERT_NE(UtiFindDestroyedArea("OLD"), nullptr);
    // No node asked for this destruction, so none is recorded.
    EXPECT_EQ(UtiFindDestroyedArea("OLD")->pnodeBy, nullptr);
    EXPECT_TRUE(RunFlagSet(fUpdateConfigs));
    EXPECT_EQ(UtiFindQueue("OLD", kQueIdle), nullptr);
    QueueEntry* pKill = UtiFindQueue("OLD", kQueKill);
    if (c.wKillDays == 0) {
      EXPECT_EQ(pKill, nullptr);
    } else {
      ASSERT_NE(pKill, nullptr);
      EXPECT_EQ(Nodes(pKill), Addrs{kUp1});
      // The Kill period starts at the destruction, not when the Idle entry was made: day 10 + 30 =
      // day 40, which is 2000-02-10. With 0 days no Kill entry is made at all.
      EXPECT_EQ(pKill->time2, Day(40));
      EXPECT_TRUE(Contains(log, "- AddQ OLD kill entry expires on 2000-02-10@00:00:00\n"
                                "- LnkQ 2:5020/101 to OLD (uplink node)\n"))
          << log;
    }
    // The files go with the commit, or not at all.
    EXPECT_TRUE(std::filesystem::exists(base));
    ASSERT_TRUE(UtiCommitLock(dir_.File("Tarvik.LCK"), dir_.File("Tarvik.CMT")));
    Capture([] { EXPECT_TRUE(UtiCommitRun()); });
    EXPECT_EQ(std::filesystem::exists(base), !c.fFilesGo);
    EXPECT_EQ(std::filesystem::exists(dir_.File("echo/Old.sqi")), !c.fFilesGo);
    // Clears the Kill entry and the pending deletions before the next round replaces the
    // configuration they came from.
    Forget();
  }
}

TEST_F(MaintTest, ExpiredIdleAreaWithoutAnUplinkStays) {
  Node(kN1);
  // One link makes the area idle, but kN1 is a plain node and no uplink. With nobody to send the
  // cancellation to, the area and its entry are left alone.
  AreaRec* pArea = Area("OLD", "-0", {kN1});
  QueueEntry* pEntry = Entry("OLD", kQueIdle, 10, {});
  bool fKept = false;
  EXPECT_EQ(MaintainOn(11, pEntry, &fKept),
            "- ChkQ OLD idle timeout expired, but uplink 2:5020/1 is not known\n");
  EXPECT_TRUE(fKept);
  EXPECT_EQ(UtiFindArea("OLD"), pArea);
  EXPECT_EQ(TakeAreaFix(), Strings{});
}

TEST_F(MaintTest, ExpiredIdleAreaWhoseBaseIsSharedStaysWithItsEntry) {
  Uplink(kUp1);
  Node(kN1);
  cfg.anetIdleIgnore[0] = kN1;
  cfg.achNetMail = dir_.File("netmail");
  AreaRec* pArea = Area("OLD", "-0", {kN1, kUp1});
  // The area's path is the netmail area's own, so deleting its files would take the netmail along.
  // The refusal comes before anything else is done: no request, no record and no Kill entry
  // follow.
  pArea->pszPath = UtiStrDup(cfg.achNetMail.c_str());
  QueueEntry* pEntry = Entry("OLD", kQueIdle, 10, {});
  bool fKept = false;
  EXPECT_EQ(MaintainOn(11, pEntry, &fKept),
            "! Area OLD can't be destroyed, its files are shared with the netmail area " +
                cfg.achNetMail + "\n");
  EXPECT_TRUE(fKept);
  EXPECT_EQ(UtiFindArea("OLD"), pArea);
  EXPECT_EQ(TakeAreaFix(), Strings{});
  EXPECT_EQ(TakeNotifies(), Strings{});
  EXPECT_EQ(UtiFindQueue("OLD", kQueKill), nullptr);
}

// ---- Deleted idle areas ------------------------------------------------------------------------

TEST_F(MaintTest, KillEntryLosesExtraNodesAndBlocksAutocreationUntilItExpires) {
  // The uplink may autocreate areas from its echomail; new bases go below the test folder.
  Uplink(kUp1)->pNode->flags |= fNodeAutoCreate;
  Node(kN1);
  Node(kN2);
  std::snprintf(cfg.newAreaDefault.achPath, kMaxPathLen, "%s/", dir_.File("bases").c_str());
  cfg.newAreaDefault.pszFlags = UtiStrDup("-$");
  // Attempts the creation at whatever day the clock shows, so each call reflects the queue as the
  // last maintenance left it.
  auto AutoCreate = [] {
    int result = 0;
    Capture([&] { result = ExeAutoCreate("GONE", kUp1); });
    return result;
  };
  QueueEntry* pEntry = Entry("GONE", kQueKill, 30, {kUp1, kN1, kN2});
  bool fKept = false;
  // A Kill entry keeps only its uplink, so the nodes behind the first are removed. That happens
  // once: the run on day 29.99 finds nothing to log.
  EXPECT_EQ(MaintainOn(5, pEntry, &fKept),
            "- ChkQ GONE kill node 2:5020/1 removed\n- ChkQ GONE kill node 2:5020/2 removed\n");
  EXPECT_TRUE(fKept);
  EXPECT_EQ(Nodes(pEntry), Addrs{kUp1});
  EXPECT_EQ(AutoCreate(), kAutoRefused);
  EXPECT_EQ(MaintainOn(29.99, pEntry, &fKept), "");
  EXPECT_TRUE(fKept);
  EXPECT_EQ(AutoCreate(), kAutoRefused);
  // Expiry includes the exact moment: day 29.99 keeps the entry, day 30 removes it. The same
  // creation that was refused twice then succeeds.
  EXPECT_EQ(MaintainOn(30, pEntry, &fKept),
            "- DelQ GONE killed idle passthru timeout expired, 30 days elapsed\n");
  EXPECT_FALSE(fKept);
  EXPECT_EQ(pQueue, nullptr);
  EXPECT_EQ(AutoCreate(), kAutoCreated);
  EXPECT_NE(UtiFindArea("GONE"), nullptr);
}

TEST_F(MaintTest, KillEntryChecksItsUplinkAndGoesWhenTheAreaIsBack) {
  Uplink(kUp1);
  Node(kN1);
  Area("BACK", "-0", {kUp1});
  struct Case {
    const char* pszTag;
    Addrs nodes;
    bool fKept;
    const char* pszLog;
  } const kCases[] = {
      {"T", {}, true, "- ChkQ T kill with no uplink\n"},
      {"T", {kN1}, true, "- ChkQ T kill node 2:5020/1 is not an uplink\n"},
      {"BACK", {kUp1}, false, "- DelQ BACK kill for existing area\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszLog);
    QueueEntry* pEntry = Entry(c.pszTag, kQueKill, 30, c.nodes);
    bool fKept = !c.fKept;
    EXPECT_EQ(MaintainOn(1, pEntry, &fKept), c.pszLog);
    EXPECT_EQ(fKept, c.fKept);
  }
}

}  // namespace
