// Link changes: one tag, masks and groups, access by group and level, the Squish flag
// edits that go with a link, the hooks and the change summary.
#include "requests/exe_link.h"

#include <cstring>

#include "mail/mail_test_fixture.h"
#include "mail/req_parse.h"
#include "requests/exe_layout.h"
#include "util/uti_wild.h"

namespace {

// What the hooks were handed, one "<hook> <node> <tag>" per call.
std::vector<std::string> g_hookCalls;

// Gives one text line per hook call, for example "forward 2:5020/1 NEW.AREA", so a test can
// compare the number of calls, their order and their arguments with a single vector comparison.
std::string HookLine(const char* pszHook, const NodeRec* pNode, const char* pszTag) {
  return std::string(pszHook) + " " + UtiFormatAddr(pNode->netAddr) + " " + pszTag;
}
void RecordForward(NodeRec* pNode, char* pszTag) {
  g_hookCalls.push_back(HookLine("forward", pNode, pszTag));
}
void RecordDiscard(NodeRec* pNode, const char* pszTag) {
  g_hookCalls.push_back(HookLine("discard", pNode, pszTag));
}
bool RecordRescan(NodeRec* pNode, char* pszArg) {
  // The rest of the line after the tag's zero must be empty.
  std::string rest = pszArg + std::strlen(pszArg) + 1;
  // A zero-length rest adds nothing. Anything left behind the tag shows up as " +" and the text,
  // so the comparison with the expected line fails. Reading the rest requires a second zero behind
  // the tag's own zero in the argument buffer.
  g_hookCalls.push_back(HookLine("rescan", pNode, pszArg) + (rest.empty() ? "" : " +" + rest));
  return true;
}
void RecordRules(NodeRec* pNode, AreaRec* pArea) {
  g_hookCalls.push_back(HookLine("rules", pNode, pArea->achTag));
}

// The records of a run live until the process ends; those of earlier cases stay
// reachable here, so that the leak checker does not take them for lost.
void KeepRecords() {
  // The vector is created with new and held by a static pointer, so no destructor runs on it at
  // exit and the records it refers to stay reachable up to the leak check.
  static std::vector<CfgSettings>* pEarlier = new std::vector<CfgSettings>;
  pEarlier->push_back(cfg);
}

// Fixture for the link operations: one node with the address kNode, recording hooks in place of
// the real ones, and helpers that build areas and links, run an operation and read the result
// back. The hook table, the recorded calls and the change list are global, so set-up and tear-down
// between them put these back for the next case.
class LinkTest : public MailTest {
 protected:
  void SetUp() override {
    // Called before the base set-up, so that the copy holds the settings as the previous case left
    // them.
    KeepRecords();
    MailTest::SetUp();
    RunFlags = fConsoleEcho | fDetailedLog;
    saved_ = exeLinkHooks;
    // The recorders stand in for forwarding, discarding, rescanning and rules, so the tests see
    // that work was handed on without it being done. TearDown puts the saved table back.
    exeLinkHooks = {RecordForward, RecordDiscard, RecordRescan, RecordRules};
    g_hookCalls.clear();
    pNode_ = AddNode(kNode, "secret");
  }
  void TearDown() override {
    exeLinkHooks = saved_;
    // The change list is global. An entry left here would show up in the next case's summary or
    // pChanges check.
    UtiChangeClear();
    MailTest::TearDown();
  }

  // Creates an area with a heap copy of the flags, because the flag edits change that string and a
  // literal must not be written to. A null pszFlags gives an area without flags, which is a case
  // of its own in the edits.
  AreaRec* Area(const char* pszTag, char chGroup = 'A', const char* pszFlags = "-$ ") {
    AreaRec* pArea = UtiCreateArea(pszTag, chGroup);
    pArea->pszSqshFlags = pszFlags ? UtiStrDup(pszFlags) : nullptr;
    return pArea;
  }
  // Sets up a link that exists before the operation under test. The change marks are cleared
  // afterwards, so a mark seen later comes from the operation and not from this preparation.
  static void Link(AreaRec* pArea, const NetAddr& addr, bool fActiveLink = true) {
    UtiAddLink(pArea, addr, fActiveLink);
    pArea->flags = uint16_t(pArea->flags & ~(fSqshChanged | fOwnChanged));
  }
  // Fresh settings for the next case of a table.
  void Fresh() {
    // Keeps the old records first, since the reset replaces the lists that lead to them. pNode_
    // goes on being used after this call as the same record, so a case that depends on its groups
    // or level sets them itself.
    KeepRecords();
    CfgResetSettings();
    CfgClearIndexes();
    anetAddress[0] = kOwn;
    UtiChangeClear();
  }
  // Replaces the node's group list, which the record owns. The old string is freed before the new
  // one is copied, so pszGroups must not point into the node's present list.
  static void SetGroups(NodeRec* pNode, const char* pszGroups) {
    UtiFree(pNode->pszGroup);
    pNode->pszGroup = UtiStrDup(pszGroups);
  }

  // Runs the operation on a copy of the argument; the reply text and the log.
  Captured Run(ExeHandler pfn, const char* pszArg, NodeRec* pNode = nullptr) {
    // The operations take a writable argument and ExeFindArea upper-cases the tag in place, so a
    // literal cannot be passed on directly. The copy lives until the captured call has returned.
    std::string arg = pszArg;
    return Capture([&] { pfn(pNode ? pNode : pNode_, arg.data()); });
  }
  // Like Run, but the handler is called through ExeForEachArea, so the argument may also be a mask
  // such as "E*". Run hands the argument straight to the handler.
  Captured Walk(ExeHandler pfn, const char* pszArg, NodeRec* pNode = nullptr) {
    std::string arg = pszArg;
    return Capture([&] { ExeForEachArea(pNode ? pNode : pNode_, arg.data(), pfn); });
  }
  // The summary of the changes so far, as the reply holds it.
  std::string Summary() {
    // Writing the summary also empties the change list, so a second call without new changes gives
    // an empty string. A test that needs the text more than once has to keep it.
    return Capture([&] { ExeLinkSummary(pNode_); }).out;
  }

  static std::string LinkState(const AreaRec* pArea, const NetAddr& addr) {
    const LinkRec* pLink = UtiFindLink(pArea, addr);
    return !pLink ? "none" : (pLink->flags & fActive) ? "active" : "passive";
  }

  // The hook table as it was before the case, put back by TearDown.
  ExeLinkHooks saved_{};
  NodeRec* pNode_ = nullptr;
};

// The link the node has before the operation: none, an active one or a paused one.
enum class Had { kNone, kActive, kPassive };

// One operation on one area: the node's groups and level, the area's group and level,
// the link the node had, and what the reply says and the link is afterwards.
struct OneAreaCase {
  const char* pszName;
  ExeHandler pfn;
  const char* pszArg;
  const char* pszGroups;
  uint16_t nodeLevel;
  uint16_t areaLevel;
  Had had;
  // Sets /o for the case, which lifts both the level check and the group check.
  bool fOverride;
  const char* pszReply;
  const char* pszAfter;
  int changeKind;  // 0: nothing recorded
};

// Each row starts from one area ECHO in group A. A node of level 10 is refused an area of level
// 20, and a node with only group B is refused as well; with /o both get the link. A refusal
// applies to unlinking, pausing and resuming too, and leaves the link in the state it had.
TEST_F(LinkTest, OneAreaOperationsAnswerAsTheLinkAndTheAccessSay) {
  const char kRestricted[] = "\nArea ECHO is restricted for node 2:5020/1\n";
  const char kNotLinked[] = "\nArea ECHO is not linked to node 2:5020/1\n";
  const OneAreaCase cases[] = {
      {"link", ExeLinkArea, "echo", "AB", 0, 0, Had::kNone, false, "", "active", 1},
      {"link linked", ExeLinkArea, "ECHO", "AB", 0, 0, Had::kActive, false,
       "\nArea ECHO is already linked to node 2:5020/1\n", "active", 0},
      {"link passive", ExeLinkArea, "ECHO", "AB", 0, 0, Had::kPassive, false,
       "\nArea ECHO is already linked to node 2:5020/1 (passive)\n", "passive", 0},
      {"link other group", ExeLinkArea, "ECHO", "B", 0, 0, Had::kNone, false, kRestricted,
       "none", 0},
      {"link low level", ExeLinkArea, "ECHO", "AB", 10, 20, Had::kNone, false, kRestricted,
       "none", 0},
      {"link low level /o", ExeLinkArea, "ECHO", "AB", 10, 20, Had::kNone, true, "", "active", 1},
      {"link other group /o", ExeLinkArea, "ECHO", "B", 0, 0, Had::kNone, true, "", "active", 1},
      {"unlink", ExeUnlinkArea, "Echo", "AB", 0, 0, Had::kActive, false, "", "none", 2},
      {"unlink passive", ExeUnlinkArea, "ECHO", "AB", 0, 0, Had::kPassive, false, "", "none", 2},
      {"unlink not linked", ExeUnlinkArea, "ECHO", "AB", 0, 0, Had::kNone, false, kNotLinked,
       "none", 0},
      {"unlink low level", ExeUnlinkArea, "ECHO", "AB", 10, 20, Had::kActive, false,
       kRestricted, "active", 0},
      {"passive", ExePassiveArea, "ECHO", "AB", 0, 0, Had::kActive, false, "", "passive", 4},
      {"passive passive", ExePassiveArea, "ECHO", "AB", 0, 0, Had::kPassive, false,
       "\nArea ECHO is already passive for node 2:5020/1\n", "passive", 0},
      {"passive not linked", ExePassiveArea, "ECHO", "AB", 0, 0, Had::kNone, false, kNotLinked,
       "none", 0},
      {"passive other group", ExePassiveArea, "ECHO", "B", 0, 0, Had::kActive, false,
       kRestricted, "active", 0},
      {"active", ExeActiveArea, "ECHO", "AB", 0, 0, Had::kPassive, false, "", "active", 8},
      {"active active", ExeActiveArea, "ECHO", "AB", 0, 0, Had::kActive, false,
       "\nArea ECHO is already active for node 2:5020/1\n", "active", 0},
      {"active not linked", ExeActiveArea, "ECHO", "AB", 0, 0, Had::kNone, false, kNotLinked,
       "none", 0},
      {"active low level", ExeActiveArea, "ECHO", "AB", 10, 20, Had::kPassive, false,
       kRestricted, "passive", 0},
  };
  for (const OneAreaCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    // Without new settings for each row, the ECHO areas of earlier rows would still be found by
    // the tag.
    Fresh();
    // Assigned rather than added to, so that /o from one row does not carry over to the next.
    RunFlags = fConsoleEcho | (c.fOverride ? uint32_t(fOverride) : 0u);
    SetGroups(pNode_, c.pszGroups);
    pNode_->level = c.nodeLevel;
    AreaRec* pArea = Area("ECHO");
    pArea->level = c.areaLevel;
    if (c.had != Had::kNone) Link(pArea, kNode, c.had == Had::kActive);

    Captured run = Run(c.pfn, c.pszArg);
    EXPECT_EQ(run.out, c.pszReply);
    EXPECT_EQ(LinkState(pArea, kNode), c.pszAfter);
    // An operation on one area records at most one change, so looking at the head of the list is
    // enough. An empty list counts as 0, which is no kind of the enum.
    EXPECT_EQ(pChanges ? int(pChanges->kind) : 0, c.changeKind);
    // A refused or needless operation must not mark the area as changed. Link has cleared the
    // marks of the preparation, so a bit found here was set by the operation.
    if (!c.changeKind) {
      EXPECT_EQ(pArea->flags & (fSqshChanged | fOwnChanged), 0);
    }
  }
}

// Only linking and unlinking hand an unknown tag on: linking to forwarding, unlinking to the
// queued requests. Pausing an unknown area gives the reply alone, which is why the recorded calls
// hold two entries and not three.
TEST_F(LinkTest, MissingAreaGoesToForwardingOrToTheQueuedRequests) {
  Area("ECHO");
  EXPECT_EQ(Walk(ExeLinkArea, "new.area").out, "\nArea NEW.AREA doesn't exist\n");
  EXPECT_EQ(Walk(ExeUnlinkArea, "old.area").out, "\nArea OLD.AREA doesn't exist\n");
  EXPECT_EQ(Walk(ExePassiveArea, "gone").out, "\nArea GONE doesn't exist\n");
  // An empty argument and one that has only an option, with no tag before the comma, are refused
  // before a hook is called.
  EXPECT_EQ(Walk(ExeLinkArea, "").out, "\nInvalid area specification\n");
  EXPECT_EQ(Walk(ExeLinkArea, ",R").out, "\nInvalid area specification\n");
  // A mask never goes to forwarding, and one that matches nothing says nothing.
  EXPECT_EQ(Walk(ExeLinkArea, "NEW.*").out, "");
  EXPECT_EQ(g_hookCalls,
            (std::vector<std::string>{"forward 2:5020/1 NEW.AREA", "discard 2:5020/1 OLD.AREA"}));
  EXPECT_EQ(pChanges, nullptr);
}

// Follows masks through linking, resuming, unlinking and pausing. Linking reports areas that are
// linked already or restricted, while the other three stay silent about areas that need no change.
TEST_F(LinkTest, MasksReportOnlyWhatTheyCannotDo) {
  AreaRec* pLinked = Area("ECHO.LINKED");
  AreaRec* pPassive = Area("ECHO.PAUSED");
  AreaRec* pFree = Area("Echo.Free");
  AreaRec* pClosed = Area("ECHO.CLOSED", 'C');
  AreaRec* pOther = Area("OTHER");
  Link(pLinked, kNode);
  Link(pPassive, kNode, false);
  Link(pClosed, kNode);

  // ECHO.CLOSED is in a group the node may not reach, yet the reply says it is already linked: an
  // existing link is reported ahead of missing access. The two areas that get a new link,
  // Echo.Free and OTHER, add nothing to the reply.
  EXPECT_EQ(Walk(ExeLinkArea, "*").out,
            "\nArea ECHO.LINKED is already linked to node 2:5020/1\n"
            "\nArea ECHO.PAUSED is already linked to node 2:5020/1 (passive)\n"
            "\nArea ECHO.CLOSED is already linked to node 2:5020/1\n");
  EXPECT_EQ(LinkState(pFree, kNode), "active");
  EXPECT_EQ(LinkState(pOther, kNode), "active");
  EXPECT_STREQ(pFree->achTag, "Echo.Free");  // the area keeps the case it was read in

  Link(pClosed, NetAddr{2, 5020, 2, 0});
  // Takes the link away directly instead of by a request. With no link left to report, the same
  // area now answers that it is restricted.
  UtiRemoveLink(pClosed, kNode);
  EXPECT_EQ(Walk(ExeLinkArea, "echo.c*").out, "\nArea ECHO.CLOSED is restricted for node 2:5020/1\n");
  EXPECT_EQ(Walk(ExeActiveArea, "ECHO.*").out, "");  // already active or not linked: silent
  EXPECT_EQ(LinkState(pPassive, kNode), "active");
  EXPECT_EQ(Walk(ExeUnlinkArea, "*").out, "");
  for (AreaRec* p : {pLinked, pPassive, pFree, pClosed, pOther}) EXPECT_EQ(LinkState(p, kNode), "none");
  EXPECT_EQ(Walk(ExePassiveArea, "*").out, "");
  EXPECT_TRUE(g_hookCalls.empty());
}

// The option follows the tag after a comma, and r, R and the word Rescan all ask for a rescan. The
// hook gets the upper-cased tag without the option, once for each area that the mask links.
TEST_F(LinkTest, RescanOptionOfATagAndOfAMask) {
  AreaRec* pEcho = Area("ECHO");
  Area("ECHO.TWO");
  Area("OTHER");
  Walk(ExeLinkArea, "echo,r");
  EXPECT_EQ(g_hookCalls, std::vector<std::string>{"rescan 2:5020/1 ECHO"});
  g_hookCalls.clear();
  // ECHO is unlinked first, so that the mask has two areas to link and both rescans can be
  // expected.
  Walk(ExeUnlinkArea, "ECHO");
  Walk(ExeLinkArea, "E*,R");
  EXPECT_EQ(g_hookCalls,
            (std::vector<std::string>{"rescan 2:5020/1 ECHO", "rescan 2:5020/1 ECHO.TWO"}));
  g_hookCalls.clear();
  Walk(ExeLinkArea, "OTHER,x");  // an option that is not R
  ExeMakePassive(pNode_, pEcho, UtiFindLink(pEcho, kNode));
  // Resuming takes the option as well. The single call expected below also proves that ",x" on
  // OTHER asked for no rescan.
  Walk(ExeActiveArea, "ECHO,Rescan");
  EXPECT_EQ(g_hookCalls, std::vector<std::string>{"rescan 2:5020/1 ECHO"});
  EXPECT_EQ(LinkState(pEcho, kNode), "active");
}

// Takes a read-only link through linking, unlinking, pausing and resuming, and compares it at the
// end with a link that has full access.
TEST_F(LinkTest, ReadOnlyLinkAddsTheNodesFlagOnceAndUnlinkingRemovesIt) {
  // The case of the letter decides: A gives full access to group A, while b gives group B
  // read-only.
  SetGroups(pNode_, "Ab");
  AreaRec* pArea = Area("ECHO.B", 'B', "-$ ");
  Captured first = Walk(ExeLinkArea, "ECHO.B");
  EXPECT_EQ(first.out, "");
  EXPECT_TRUE(Contains(first.err, "- Link 2:5020/1 to active list for ECHO.B (readonly)\n"));
  EXPECT_STREQ(pArea->pszSqshFlags, "-$ -x2:5020/1");
  EXPECT_EQ(pArea->flags & (fSqshChanged | fSqshFlagsChanged), fSqshChanged | fSqshFlagsChanged);
  const std::string summary = Summary();
  EXPECT_TRUE(Contains(summary, "ECHO.B ... Linked (read-only)\n\n")) << summary;

  Walk(ExeUnlinkArea, "ECHO.B");
  // The blank that stood at the end before linking is gone too, because removal cuts all blanks
  // that end the flags: "-$ " became "-$ -x2:5020/1" and is now "-$".
  EXPECT_STREQ(pArea->pszSqshFlags, "-$");
  Walk(ExeLinkArea, "ECHO.B");
  // The second request finds the link in place and changes nothing, so the flag must not appear
  // twice.
  Walk(ExeLinkArea, "ECHO.B");
  EXPECT_STREQ(pArea->pszSqshFlags, "-$ -x2:5020/1");
  // Pausing and resuming leave the flags alone.
  Walk(ExePassiveArea, "ECHO.B");
  Walk(ExeActiveArea, "ECHO.B");
  EXPECT_STREQ(pArea->pszSqshFlags, "-$ -x2:5020/1");
  // A passive link written without the flag gets it when it becomes active, by the tag
  // or by the group.
  const std::pair<ExeHandler, const char*> kResumes[] = {{ExeActiveArea, "PAUSED.B1"},
                                                         {ExeActiveGroups, "B"}};
  for (auto [pfn, pszArg] : kResumes) {
    // Each pass uses an area of its own, so that both ways of resuming start from a passive link
    // whose area lacks the flag.
    AreaRec* pPaused = Area(pfn == ExeActiveArea ? "PAUSED.B1" : "PAUSED.B2", 'B', "-$");
    Link(pPaused, kNode, false);
    Walk(pfn, pszArg);
    EXPECT_EQ(LinkState(pPaused, kNode), "active");
    EXPECT_STREQ(pPaused->pszSqshFlags, "-$ -x2:5020/1");
    EXPECT_EQ(pPaused->flags & fSqshFlagsChanged, fSqshFlagsChanged);
  }

  // Full access: an ordinary link, logged with an empty reason.
  AreaRec* pFull = Area("ECHO.A", 'A', "-$");
  UtiChangeClear();
  EXPECT_TRUE(Contains(Walk(ExeLinkArea, "ECHO.A").err, "- Link 2:5020/1 to active list for ECHO.A \n"));
  EXPECT_STREQ(pFull->pszSqshFlags, "-$");
  const std::string fullSummary = Summary();
  // The dots reach as far as the longest tag among the areas, not just among the changed ones.
  // PAUSED.B1 has 9 characters and 3 dots, which makes 12, so ECHO.A with 6 characters gets 6
  // dots.
  EXPECT_TRUE(Contains(fullSummary, "ECHO.A ...... Linked\n\n")) << fullSummary;
}

// Adds and then removes the flag " -x2:5020/1", which is 11 characters with its blank. Twelve
// blanks between -$ and -0 take it and still leave one blank before -0. Eleven would join it to
// -0, so there it goes to the end instead. Removing it from the middle leaves the blanks on both
// sides, hence "-$  -0".
TEST_F(LinkTest, ReadOnlyFlagEdits) {
  const NetAddr kPoint{2, 5020, 1, 7};
  struct {
    const char* pszFlags;  // null: none
    NetAddr addr;
    const char* pszAdded;
    const char* pszRemoved;  // after removing the flag again
    const char* pszLog;      // a log line the scan writes, or ""
  } const cases[] = {
      {nullptr, kNode, " -x2:5020/1", "", ""},
      {"", kNode, " -x2:5020/1", "", ""},
      {"-$ ", kNode, "-$ -x2:5020/1", "-$", ""},
      {"-$", kPoint, "-$ -x2:5020/1.7", "-$", ""},
      // A run of blanks at the end that is long enough takes the flag in place.
      {"-$            ", kNode, "-$ -x2:5020/1 ", "-$", ""},
      // A run inside the flags must be longer than the flag, so a blank stays after it.
      {"-$            -0", kNode, "-$ -x2:5020/1 -0", "-$  -0", ""},
      {"-$           -0", kNode, "-$           -0 -x2:5020/1", "-$           -0", ""},
      // Already there, also written without the zone: nothing changes.
      {"-$ -x2:5020/1 -0", kNode, "-$ -x2:5020/1 -0", "-$  -0", ""},
      {"-$ -X5020/1", kNode, "-$ -X5020/1", "-$", ""},
      {"-$ -x2:5020/2", kNode, "-$ -x2:5020/2 -x2:5020/1", "-$ -x2:5020/2", ""},
      // A token that is no flag ends the scan; the flag is added all the same.
      {"-$ junk", kNode, "-$ junk -x2:5020/1", "-$ junk -x2:5020/1",
       "- Area ECHO has invalid Squish flag: junk -x2:5020/1\n"},
      {"-$ -xnode", kNode, "-$ -xnode -x2:5020/1", "-$ -xnode -x2:5020/1",
       "- Area ECHO has invalid Squish -x flag address: -xnode -x2:5020/1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszFlags ? c.pszFlags : "(none)");
    Fresh();
    // The edits need only the address, so a bare record that is not in the configuration will do.
    NodeRec node{};
    node.netAddr = c.addr;
    AreaRec* pArea = Area("ECHO", 'A', c.pszFlags);
    // The flags come out unchanged exactly when they held the node's flag before. In that case the
    // area must not be marked as changed.
    bool fAlready = c.pszFlags && std::strcmp(c.pszFlags, c.pszAdded) == 0;
    Capture([&] { ExeAddReadOnlyFlag(&node, pArea); });
    EXPECT_STREQ(pArea->pszSqshFlags, c.pszAdded);
    EXPECT_EQ((pArea->flags & fSqshFlagsChanged) != 0, !fAlready);
    Captured removed = Capture([&] { ExeRemoveReadOnlyFlag(&node, pArea); });
    // Flags that were null before adding are an empty string after removal, not null again;
    // EXPECT_STREQ tells the two apart.
    EXPECT_STREQ(pArea->pszSqshFlags, c.pszRemoved);
    // The line is looked for in the log of the removal, since it quotes the rest of the flags
    // including the flag just added. The scan stops at the bad token, so the flag behind it is not
    // found and stays, and pszRemoved equals pszAdded in these rows.
    if (*c.pszLog) {
      EXPECT_TRUE(Contains(removed.err, c.pszLog)) << removed.err;
    }
  }
}

// The area turns passthru (-0) when the last active link of an own address goes, and is read again
// when an own address links. In the row with four blanks before -p, the three characters of " -0"
// go into the run and leave one blank before -p.
TEST_F(LinkTest, OwnAddressesSwitchTheAreaBetweenPassthruAndRead) {
  const NetAddr kOwnPoint{2, 5020, 9999, 1};
  anetAddress[1] = kOwnPoint;
  NodeRec* pOwn = AddNode(kOwn, "own");
  NodeRec* pOwnPoint = AddNode(kOwnPoint, "point");
  struct {
    const char* pszFlags;
    const char* pszPassthru;
  } const cases[] = {
      {nullptr, " -0"},
      {"-$", "-$ -0"},
      {"-$ ", "-$ -0"},
      {"-$    -p2:5020/9999.1", "-$ -0 -p2:5020/9999.1"},
      {"-$ -0", "-$ -0"},  // passthru already: not twice
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszFlags ? c.pszFlags : "(none)");
    UtiChangeClear();
    // The row's index makes the tag, PT.0 to PT.4. The settings are not reset between rows, so
    // each row needs an area of its own.
    std::string tag = "PT." + std::to_string(&c - cases);
    AreaRec* pArea = Area(tag.c_str(), 'A', c.pszFlags);
    // This link stays throughout, which shows that links of other nodes do not keep the area from
    // turning passthru.
    Link(pArea, kNode);
    Link(pArea, kOwn);
    Link(pArea, kOwnPoint);

    Walk(ExeUnlinkArea, tag.c_str(), pOwn);  // the point still reads it
    // With the flags null in the first row, both sides are null here, which EXPECT_STREQ accepts
    // as equal.
    EXPECT_STREQ(pArea->pszSqshFlags, c.pszFlags);
    Captured last = Walk(ExeUnlinkArea, tag.c_str(), pOwnPoint);
    EXPECT_STREQ(pArea->pszSqshFlags, c.pszPassthru);
    EXPECT_TRUE(UtiIsPassthru(pArea->pszSqshFlags));
    // An area that was passthru from the start gets neither the log line nor the change mark, so
    // these are checked for the other rows only.
    if (!UtiIsPassthru(c.pszFlags)) {
      EXPECT_TRUE(Contains(last.err, "- Area " + tag + " has been made passthru\n"));
      EXPECT_EQ(pArea->flags & fSqshFlagsChanged, fSqshFlagsChanged);
    }

    Captured back = Walk(ExeLinkArea, tag.c_str(), pOwn);
    EXPECT_FALSE(UtiIsPassthru(pArea->pszSqshFlags)) << pArea->pszSqshFlags;
    EXPECT_TRUE(Contains(back.err, "- Area " + tag + " has been made non passthru\n"));
  }
  // Unlinking a passive own link, or a node that is not the system, leaves the flags.
  AreaRec* pArea = Area("PT.PASSIVE", 'A', "-$");
  Link(pArea, kOwn, false);
  Link(pArea, kNode);
  Walk(ExeUnlinkArea, "PT.PASSIVE", pOwn);
  Walk(ExeUnlinkArea, "PT.PASSIVE");
  EXPECT_STREQ(pArea->pszSqshFlags, "-$");
  EXPECT_EQ(Netmail().size(), 0u);  // own addresses never get an area creation command
}

// Linking two areas gives two creation commands, and later links to the same areas add none. Rules
// go out only where node and area both carry the flag, so ECHO.PLAIN gets the command alone.
TEST_F(LinkTest, LinkingSendsTheCreationCommandAndTheRules) {
  pNode_->flags = fNodeForceCreate | fNodeRules | fNodeKill;
  AreaRec* pDescribed = Area("ECHO.DESCR");
  pDescribed->pszDescr = UtiStrDup("The \"best\" echo");
  pDescribed->flags |= fAreaI;
  AreaRec* pPlain = Area("ECHO.PLAIN");
  // An empty description must leave the command without the quoted part, not with a pair of empty
  // quotes.
  pPlain->pszDescr = UtiStrDup("");
  Walk(ExeLinkArea, "ECHO.DESCR");
  Walk(ExeLinkArea, "ECHO.PLAIN");
  Walk(ExeLinkArea, "ECHO.PLAIN");  // linked already: nothing sent
  // Linked again after an unlink: the robot has the command of this run already.
  Walk(ExeUnlinkArea, "ECHO.PLAIN");
  Walk(ExeLinkArea, "echo.plain");

  std::vector<TestMsg> msgs = Netmail();
  ASSERT_EQ(msgs.size(), 2u);
  // The text is compared up to its first zero only. Quotes inside the description go into the
  // command as they are, without being escaped.
  EXPECT_EQ(msgs[0].text.substr(0, msgs[0].text.find('\0')), "%CREATE ECHO.DESCR \"The \"best\" echo\"\r");
  EXPECT_EQ(msgs[1].text.substr(0, msgs[1].text.find('\0')), "%CREATE ECHO.PLAIN\r");
  EXPECT_STREQ(msgs[0].hdr.achFrom, "TarvikHost");
  EXPECT_STREQ(msgs[0].hdr.achTo, "Tarvik");
  EXPECT_STREQ(msgs[0].hdr.achSubj, "secret");
  EXPECT_EQ(msgs[0].hdr.netDest, kNode);
  EXPECT_EQ(msgs[0].hdr.netOrig, kOwn);
  EXPECT_EQ(msgs[0].hdr.dwAttr & 0xFFFF, kAttrPvt | kAttrLocal | kAttrKill);
  EXPECT_EQ(g_hookCalls, std::vector<std::string>{"rules 2:5020/1 ECHO.DESCR"});

  // /n turns the command off.
  RunFlags |= fNoForceFlags;
  // A new area is needed here: one that had its command earlier in the run would get none anyway,
  // and /n would not be tested.
  Area("ECHO.QUIET");
  Walk(ExeLinkArea, "ECHO.QUIET");
  EXPECT_EQ(Netmail().size(), 2u);
}

// Letters are handled one at a time, so "B?" links b1 and still reports the question mark.
// Repeated letters give no extra reply. With the node's own list "ABc" as the argument, c1 is not
// linked: the lower-case letter is passed over without a reply.
TEST_F(LinkTest, GroupOperations) {
  struct {
    const char* pszName;
    ExeHandler pfn;
    const char* pszNodeGroups;
    const char* pszArg;  // null: the node's own group list
    const char* pszReply;
    const char* pszLinked;  // the tags linked afterwards, one letter per area
  } const cases[] = {
      // Areas: a1 a2 (A), b1 (B), c1 (C), d1 (D); the node starts linked to d1.
      {"all own groups", ExeLinkGroups, "ABc", nullptr, "", "a1 a2 b1 d1"},
      {"all given", ExeLinkGroups, "ABC", "CA", "", "a1 a2 c1 d1"},
      {"all restricted", ExeLinkGroups, "AB", "XZ",
       "\nGroup X is restricted for node 2:5020/1\n\nGroup Z is restricted for node 2:5020/1\n",
       "d1"},
      {"all invalid", ExeLinkGroups, "AB", "1", "\nInvalid group: 1\n", "d1"},
      {"all mixed", ExeLinkGroups, "AB", "B?", "\nInvalid group: ?\n", "b1 d1"},
      {"all repeated", ExeLinkGroups, "AB", "BABBA", "", "a1 a2 b1 d1"},
      {"unlink repeated", ExeUnlinkGroups, "ABCD", "DDD", "", ""},
      {"unlink", ExeUnlinkGroups, "ABCD", "D", "", ""},
      {"unlink not linked", ExeUnlinkGroups, "ABCD", "A", "", "d1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    Fresh();
    SetGroups(pNode_, c.pszNodeGroups);
    for (auto [tag, group] : {std::pair{"a1", 'A'}, {"a2", 'A'}, {"b1", 'B'}, {"c1", 'C'}, {"d1", 'D'}}) {
      AreaRec* pArea = Area(tag, group);
      // d1 is linked beforehand, so the rows that unlink have something to remove and the others
      // show that a link outside the named groups stays.
      if (group == 'D') Link(pArea, kNode);
    }
    std::string arg = c.pszArg ? c.pszArg : "";
    // The handler returns true even when every letter was refused. In the first row it works on
    // the node's own group string, which must come out unaltered, as the check at the end of the
    // loop confirms.
    Captured run = Capture([&] { EXPECT_TRUE(c.pfn(pNode_, c.pszArg ? arg.data() : pNode_->pszGroup)); });
    EXPECT_EQ(run.out, c.pszReply);
    std::string linked;
    // Walks the areas in list order, so the tags in pszLinked have to be written in the order in
    // which the areas are created above.
    for (AreaRec* p = cfg.pAreas; p; p = p->pNext) {
      if (UtiFindLink(p, kNode)) linked += (linked.empty() ? "" : " ") + std::string(p->achTag);
    }
    EXPECT_EQ(linked, c.pszLinked);
    EXPECT_STREQ(pNode_->pszGroup, c.pszNodeGroups);
  }
}

// The node has level 10 and HIGH has level 20, so group operations pass HIGH by although its group
// matches, and its link stays active until /o is set.
TEST_F(LinkTest, GroupsPauseAndResumeAndRespectLevels) {
  AreaRec* pLow = Area("LOW", 'A');
  AreaRec* pHigh = Area("HIGH", 'A');
  pHigh->level = 20;
  pNode_->level = 10;
  Link(pLow, kNode);
  Link(pHigh, kNode);
  char achA[] = "A";
  Capture([&] { ExePassiveGroups(pNode_, achA); });
  EXPECT_EQ(LinkState(pLow, kNode), "passive");
  EXPECT_EQ(LinkState(pHigh, kNode), "active");
  Capture([&] { ExePassiveGroups(pNode_, achA); });  // already passive: silently nothing
  Capture([&] { ExeActiveGroups(pNode_, achA); });
  EXPECT_EQ(LinkState(pLow, kNode), "active");
  Capture([&] { ExeUnlinkGroups(pNode_, achA); });
  EXPECT_EQ(LinkState(pHigh, kNode), "active");
  RunFlags |= fOverride;
  // Without /o the X would be answered as a restricted group; the empty reply shows that the check
  // is off.
  char achX[] = "AX";  // with /o the letters are not checked either
  EXPECT_EQ(Capture([&] { ExeUnlinkGroups(pNode_, achX); }).out, "");
  EXPECT_EQ(LinkState(pHigh, kNode), "none");
}

// ECHO is linked and then unlinked but has one line, with the later change. The longest tag has 13
// characters and gets 3 dots, 16 together, so ECHO with 4 characters gets 12 dots.
TEST_F(LinkTest, SummaryHasOneLinePerAreaWithItsLastChange) {
  Area("ECHO");
  Area("LONGER.TAG.12");
  AreaRec* pPaused = Area("PAUSED");
  Link(pPaused, kNode);
  Walk(ExeLinkArea, "ECHO");
  Walk(ExeLinkArea, "LONGER.TAG.12");
  Walk(ExePassiveArea, "PAUSED");
  Walk(ExeUnlinkArea, "ECHO");
  EXPECT_EQ(Summary(),
            "\nSummary of echo link changes for node 2:5020/1\n"
            "----------------------------------------------\n"
            "ECHO ............ Unlinked\n"
            "LONGER.TAG.12 ... Linked\n"
            "PAUSED .......... Passive\n"
            "\n");
  // The summary has used up the list. With nothing recorded, the next call writes no heading
  // either and returns false.
  EXPECT_EQ(pChanges, nullptr);
  EXPECT_EQ(Summary(), "");
  EXPECT_FALSE(ExeLinkSummary(pNode_));
}

// Runs a whole request body through the parser, with the reply going into a message instead of the
// console.
TEST_F(LinkTest, RequestLinesReachTheOperationsAndEndWithTheSummary) {
  RunFlags = fMsgReport | fDetailedLog;
  AreaRec* pEcho = Area("ECHO");
  Area("ECHO.TWO");
  Area("OTHER", 'C');
  // The reply has to be open before the lines are handled and is sent after them, since the
  // replies and the summary are written into it.
  ASSERT_TRUE(MsgStartReply(kOwn, "Tarvik", kNode, "John", 0, "Report", true));
  // ECHO is linked, unlinked, linked again by %ALL and paused by %PASSIVE, yet appears once as
  // Passive. A bare tag links like one with a plus sign. OTHER is in group C, which the node may
  // not reach, so it is refused and has no line in the summary.
  char achBody[] = "+echo\r-ECHO\rECHO.TWO\r%ALL\r+OTHER\r%PASSIVE a\r";
  Capture([&] { FixProcessText(pNode_, achBody); });
  MsgSendReply();
  std::vector<TestMsg> msgs = Netmail();
  ASSERT_EQ(msgs.size(), 1u);
  std::string text = Lf(msgs[0].text);
  EXPECT_TRUE(Contains(text,
                       "Area OTHER is restricted for node 2:5020/1\n"
                       "\nSummary of echo link changes for node 2:5020/1\n"
                       "----------------------------------------------\n"
                       "ECHO ....... Passive\n"
                       "ECHO.TWO ... Passive\n\n"))
      << testing::PrintToString(text);
  EXPECT_EQ(LinkState(pEcho, kNode), "passive");
}

}  // namespace
