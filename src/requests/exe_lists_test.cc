// The lists of one node, the list of uplink areas and the report of all links: which
// areas each shows with which status, the line layout with its wrapped descriptions,
// and the node's links found through the index after the links have changed.
#include "requests/exe_lists.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "config/cfg_descr.h"
#include "mail/mail_test_fixture.h"
#include "queue/que_file.h"
#include "requests/exe_link.h"
#include "requests/exe_traffic.h"

namespace {

// The records of a run live until the process ends; those of earlier cases stay
// reachable here, so that the leak checker does not take them for lost.
void KeepRecords() {
  static std::vector<CfgSettings>* pEarlier = new std::vector<CfgSettings>;
  pEarlier->push_back(cfg);
}

constexpr NetAddr kAddr{1, 234, 5, 0};
constexpr NetAddr kOther{1, 234, 6, 0};

class ListsTest : public MailTest {
 protected:
  void SetUp() override {
    KeepRecords();
    MailTest::SetUp();
    RunFlags = fConsoleEcho;
    pNode_ = AddNode(kAddr, "secret");
    SetGroups(pNode_, "Ab");
    pNode_->level = 10;
  }
  void TearDown() override {
    UtiFreeQueue();
    MailTest::TearDown();
  }

  static AreaRec* Area(const char* pszTag, char chGroup, const char* pszDescr = nullptr) {
    AreaRec* pArea = UtiCreateArea(pszTag, chGroup);
    pArea->pszDescr = pszDescr ? UtiStrDup(pszDescr) : nullptr;
    return pArea;
  }
  // A link as the configuration gives it: without the marks of a change in this run.
  static void Link(AreaRec* pArea, const NetAddr& addr, bool fActiveLink = true) {
    UtiAddLink(pArea, addr, fActiveLink);
    pArea->flags = uint16_t(pArea->flags & ~(fSqshChanged | fOwnChanged));
  }
  static void SetGroups(NodeRec* pNode, const char* pszGroups) {
    UtiFree(pNode->pszGroup);
    pNode->pszGroup = UtiStrDup(pszGroups);
  }
  std::string List(ExeHandler pfn, NodeRec* pNode = nullptr) {
    char achArg[1] = "";
    return Capture([&] { pfn(pNode ? pNode : pNode_, achArg); }).out;
  }
  // The list with words after the command, handed over as the request parser does: the
  // first word upper-cased, a zero, the rest of the line, a zero.
  std::string ListWith(ExeHandler pfn, const std::string& words) {
    std::string arg = words;
    size_t cchFirst = arg.find(' ');
    if (cchFirst == std::string::npos) cchFirst = arg.size();
    for (size_t i = 0; i < cchFirst; ++i) arg[i] = UtiToUpper(arg[i]);
    if (cchFirst < arg.size()) arg[cchFirst] = '\0';
    arg += std::string(2, '\0');
    return Capture([&] { pfn(pNode_, arg.data()); }).out;
  }

  NodeRec* pNode_ = nullptr;
};

// ---- Which areas, with which status --------------------------------------------------------

// The node 1:234/5 reads group A, group B read-only, and has level 10.
class AreaListsTest : public ListsTest {
 protected:
  void SetUp() override {
    ListsTest::SetUp();
    Link(Area("ECHO.TAG", 'A', "Echo area"), kAddr);
    Area("TWELVE.CHARS", 'B', "");
    Link(Area("PASSIVE.ONE", 'A'), kAddr, false);
    Area("FOREIGN", 'C', "Hidden one")->flags |= fAreaV;
    AreaRec* pHigh = Area("HIGH.LEVEL", 'A', "High");
    pHigh->level = 20;
    Link(pHigh, kAddr, false);
    Link(Area("NOGROUP", 0, "x"), kAddr);
    Area("CLOSED.TOO", 'C');
  }

  // The lines of the areas that the lists show the node.
  static constexpr char kEcho[] = "ECHO.TAG ....... Active     [A] \"Echo area\"\n";
  static constexpr char kTwelve[] = "TWELVE.CHARS ... Unlinked   [b] \n";
  static constexpr char kPassive[] = "PASSIVE.ONE .... Passive    [A] \n";
  static constexpr char kHigh[] = "HIGH.LEVEL ..... Passive    [A] \"High\"\n";
  static constexpr char kNoGroup[] = "NOGROUP ........ Active     [ ] \"x\"\n";

  static std::string TitleOf(ExeHandler pfn) {
    return pfn == ExeListAreas    ? "List of existing areas available for node 1:234/5"
           : pfn == ExeListLinked ? "List of all areas linked to node 1:234/5"
                                  : "List of unlinked areas available for node 1:234/5";
  }
};

TEST_F(AreaListsTest, EachListShowsItsAreasWithTheirStatus) {
  struct {
    const char* pszName;
    ExeHandler pfn;
    uint32_t runFlags;
    uint16_t nodeFlags;
    std::string lines;
  } const cases[] = {
      {"list", ExeListAreas, 0, 0, std::string(kEcho) + kTwelve + kPassive + kHigh + kNoGroup},
      {"list, both V", ExeListAreas, 0, fNodeSeeHidden,
       std::string(kEcho) + kTwelve + kPassive + "FOREIGN ........ Restricted [C] \"Hidden one\"\n" +
           kHigh + kNoGroup},
      {"list /o", ExeListAreas, fOverride, 0,
       std::string(kEcho) + kTwelve + kPassive + "FOREIGN ........ Unlinked   [C] \"Hidden one\"\n" +
           kHigh + kNoGroup + "CLOSED.TOO ..... Unlinked   [C] \n"},
      {"linked", ExeListLinked, 0, fNodeSeeHidden, std::string(kEcho) + kPassive + kHigh + kNoGroup},
      // The passive link of the level-20 area is left out with the area.
      {"unlinked", ExeListUnlinked, 0, fNodeSeeHidden, std::string(kTwelve) + kPassive},
      {"unlinked /o", ExeListUnlinked, fOverride, 0,
       std::string(kTwelve) + kPassive + "FOREIGN ........ Unlinked   [C] \"Hidden one\"\n" + kHigh +
           "CLOSED.TOO ..... Unlinked   [C] \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    RunFlags = fConsoleEcho | c.runFlags;
    pNode_->flags = c.nodeFlags;
    std::string title = TitleOf(c.pfn);
    std::string header = "\n" + title + "\n" + std::string(title.size(), '-') + "\n";
    EXPECT_EQ(List(c.pfn), header + c.lines + "\n");
  }
}

// Words choose the areas; the title says so, and its rule runs under the whole line.
TEST_F(AreaListsTest, WordsFilterTheAreasOfEachList) {
  struct {
    ExeHandler pfn;
    const char* pszWords;
    std::string lines;
  } const cases[] = {
      {ExeListAreas, "echo.*", kEcho},
      {ExeListAreas, "*.TAG  P*", std::string(kEcho) + kPassive},
      {ExeListAreas, "!*.* ", kNoGroup},
      {ExeListAreas, "* !E* !T*", std::string(kPassive) + kHigh + kNoGroup},
      // A text in quotes is looked for in the description, blanks and all, in any case.
      {ExeListAreas, "\"HO ar\"", kEcho},
      {ExeListAreas, "\"high\" \"x\"", std::string(kHigh) + kNoGroup},
      // Masks and texts must both be met; "!" leaves out by description too.
      {ExeListAreas, "*.* \"h\"", std::string(kEcho) + kHigh},
      {ExeListAreas, "!\"area\" *.*", std::string(kTwelve) + kPassive + kHigh},
      {ExeListAreas, "\"area", kEcho},  // an unclosed quote runs to the end
      {ExeListLinked, "*.* !ECHO.TAG", std::string(kPassive) + kHigh},
      {ExeListUnlinked, "TWELVE.CHARS", kTwelve},
      {ExeListAreas, "NO.SUCH.*", ""},
      {ExeListLinked, "\"nowhere\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszWords);
    std::string title = TitleOf(c.pfn) + " (filtered)";
    std::string header = "\n" + title + "\n" + std::string(title.size(), '-') + "\n";
    EXPECT_EQ(ListWith(c.pfn, c.pszWords), header + (c.lines.empty() ? "<none>\n" : c.lines + "\n"));
  }
  // No words, or the empty argument of the command line, leave the list as it was.
  std::string plain = List(ExeListAreas);
  EXPECT_EQ(plain.find("(filtered)"), std::string::npos);
  EXPECT_EQ(Capture([&] { ExeListAreas(pNode_, nullptr); }).out, plain);
}

// A filtered title longer than the 70 columns that a plain rule stops at is still ruled
// to its end.
TEST_F(ListsTest, FilteredTitleOfALongAddressIsRuledToItsEnd) {
  pNode_ = AddNode(NetAddr{32767, 32767, 32767, 32767}, "x");
  std::string title = "List of unlinked areas available for node 32767:32767/32767.32767 (filtered)";
  ASSERT_GT(title.size(), 70u);
  EXPECT_EQ(ListWith(ExeListUnlinked, "X"), "\n" + title + "\n" + std::string(title.size(), '-') + "\n<none>\n");
}

TEST_F(ListsTest, ListsWithoutAreasSayNone) {
  Link(Area("ECHO", 'A'), kOther);
  Area("CLOSED", 'Z');
  EXPECT_EQ(List(ExeListLinked),
            "\nList of all areas linked to node 1:234/5\n" + std::string(40, '-') + "\n<none>\n");
  // Every area the node may reach is linked actively: nothing is left to link.
  UtiAddLink(UtiFindArea("ECHO"), kAddr, true);
  EXPECT_EQ(List(ExeListUnlinked), "\nList of unlinked areas available for node 1:234/5\n" +
                                       std::string(49, '-') + "\n<none>\n");
}

// ---- Descriptions ---------------------------------------------------------------------------

// One linked area ECHO: the tag column is 8 wide, the description starts after 24
// characters (P), the opening quote in the 25th.
TEST_F(ListsTest, LongDescriptionsWrapAtBlanksOrAreCut) {
  const std::string kStart = "ECHO ... Active     [A] ";
  const std::string kIndent(25, ' ');  // one column right of the opening quote
  struct {
    const char* pszName;
    uint16_t wMaxLineLen;
    const char* pszDescr;
    std::string text;  // after kStart
  } const cases[] = {
      {"fits: P + 15 below 40", 40, "abcdefghijklmno", "\"abcdefghijklmno\"\n"},
      {"one more: 15 to a line", 40, "abcdefghijklmnop", "\"abcdefghijklmno\n" + kIndent + "p\"\n"},
      {"at the last blank", 40, "one two three four five six",
       "\"one two three\n" + kIndent + "four five six\"\n"},
      // Up to the last blank taken, so one of the run stays; the rest is skipped.
      {"blanks skipped", 40, "one two three    four five",
       "\"one two three \n" + kIndent + "four five\"\n"},
      {"a word too long is cut", 40, "abcdefghijklmnopqrstuvwxyz0123 end",
       "\"abcdefghijklmno\n" + kIndent + "pqrstuvwxyz0123\n" + kIndent + "end\"\n"},
      {"a long word after a short one", 40, "ab abcdefghijklmnopq",
       "\"ab\n" + kIndent + "abcdefghijklmno\n" + kIndent + "pq\"\n"},
      {"three lines", 40, "aaaa bbbb cccc dddd eeee ffff gggg",
       "\"aaaa bbbb cccc\n" + kIndent + "dddd eeee ffff\n" + kIndent + "gggg\"\n"},
      {"less than 10 left: whole", 33, "one two three four five six", "\"one two three four five six\"\n"},
      {"10 left: wrapped", 34, "one two three four",
       "\"one two\n" + kIndent + "three\n" + kIndent + "four\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    KeepRecords();
    CfgResetSettings();
    CfgClearIndexes();
    anetAddress[0] = kOwn;
    cfg.wMaxLineLen = c.wMaxLineLen;
    Link(Area("ECHO", 'A', c.pszDescr), kAddr);
    std::string list = List(ExeListLinked);
    size_t at = list.find(kStart);
    ASSERT_NE(at, std::string::npos) << list;
    EXPECT_EQ(list.substr(at + kStart.size()), c.text + "\n");
  }
}

// A tag too long for its column puts the rest of its line on a line of its own; the
// description wraps by the column where it starts there.
TEST_F(ListsTest, DescriptionAfterATagOfItsOwnLineWrapsByItsColumn) {
  cfg.wMaxLineLen = 60;  // W = 30, the column 34 wide
  const char kTag[] = "A.TAG.OF.THIRTY.FIVE.CHARACTERS.XY";
  Link(Area(kTag, 'A', "alpha beta gamma"), kAddr);
  std::string list = List(ExeListLinked);
  std::string start = std::string(kTag) + " \n" + std::string(34, '.') + " Active     [A] ";
  std::string indent(51, ' ');
  EXPECT_TRUE(Contains(list, start + "\"alpha\n" + indent + "beta\n" + indent + "gamma\"\n\n")) << list;
}

// ---- The report of all links -------------------------------------------------------------------

TEST_F(ListsTest, ReportGoesOnInLinesIndentedToTheTagColumn) {
  cfg.wMaxLineLen = 32;  // the tag column is 8 wide (W = 4)
  AreaRec* pEcho = Area("ECHO", 'A');
  for (NetAddr addr : {NetAddr{2, 5021, 12, 0}, NetAddr{2, 5020, 2, 1}, NetAddr{1, 1, 1, 0},
                       NetAddr{2, 5020, 1, 0}, NetAddr{2, 5020, 2, 0}, NetAddr{2, 5021, 7, 0},
                       NetAddr{3, 1, 1, 0}, NetAddr{2, 5021, 8, 0}, NetAddr{2, 5021, 9, 0},
                       NetAddr{2, 5021, 10, 0}, NetAddr{2, 5021, 11, 1}}) {
    Link(pEcho, addr, addr.node % 2 == 0);  // active and passive alike
  }
  Area("NONE", 'B');
  Link(Area("TWO", 'B'), NetAddr{2, 5020, 1, 0});
  std::string indent(8, ' ');
  EXPECT_EQ(Capture([] { ExeReportAllLinks(NetAddr{2, 5020, 9999, 0}); }).out,
            "\nFollowing is the list of all echo mail links at 2:5020/9999\n" + std::string(59, '-') +
                "\n"
                "ECHO ... 1:1/1 2:5020/1 2 .1\n" +     // " 5021/7" would reach column 35
                indent + " 2:5021/7 8 9 10 11.1 12\n" +  // in full again; 32 columns fit
                indent + " 3:1/1\n" +
                "NONE ... <none>\n"
                "TWO .... 2:5020/1\n");
}

// ---- Uplink areas ----------------------------------------------------------------------------

class UplinkAreasTest : public ListsTest {
 protected:
  void SetUp() override {
    ListsTest::SetUp();
    cfg.wFreqTimeout = 14;
    cfg.newAreaDefault.chGroup = 'N';
    cfg.pszDefAreaDescr = UtiStrDup("<no description>");
    pNode_->flags = fNodeForward;
    pNode_->pszGroupSpec = UtiStrDup("ANb");
  }
  void TearDown() override {
    UtiFree(pNode_->pszGroupSpec);
    ListsTest::TearDown();
  }

  UplinkRec* Uplink(const NetAddr& addr, uint16_t level, std::vector<const char*> masks) {
    UplinkRec* pUplink = UtiNewRec<UplinkRec>();
    pUplink->level = level;
    pUplink->pNode = AddNode(addr, "up");
    for (const char* pszMask : masks) UtiTagListAdd(&pUplink->masks, pszMask, -1, -1);
    UtiAppendUplink(pUplink);
    return pUplink;
  }
  static void Queue(const char* pszTag, std::vector<NetAddr> nodes) {
    QueueEntry* pEntry = UtiAddQueue(pszTag, kQueFReq, 86400);
    for (const NetAddr& addr : nodes) UtiAddQueueNode(pEntry, addr);
  }
  static void NewAreaGroup(const char* pszMask, char chGroup) {
    NewAreaInfo* pInfo = UtiNewRec<NewAreaInfo>();
    pInfo->pszMask = UtiStrDup(pszMask);
    pInfo->chGroup = chGroup;
    UtiListInsert(&cfg.pNewAreas, pInfo, -1);
  }
};

TEST_F(UplinkAreasTest, RefusedWithoutForwardingOrWithoutTheNodesFlag) {
  cfg.wFreqTimeout = 0;
  EXPECT_EQ(List(ExeListUplinkAreas), "\nSorry, this system is not set up for request forwarding\n");
  cfg.wFreqTimeout = 14;
  pNode_->flags = 0;
  EXPECT_EQ(List(ExeListUplinkAreas), "\nNode 1:234/5 is not allowed for request forwarding\n");
  char achArg[1] = "";
  EXPECT_FALSE(Capture([&] { EXPECT_FALSE(ExeListUplinkAreas(pNode_, achArg)); }).out.empty());
}

TEST_F(UplinkAreasTest, EachMaskOnceWithWhatTheNodeMayDoWithIt) {
  const NetAddr kUp1{1, 234, 100, 0}, kUp2{1, 234, 200, 0}, kUp3{1, 234, 300, 0};
  AreaRec* pEcho = Area("ECHO.TAG", 'A', "Echo area");
  Link(pEcho, kAddr);
  Area("CLOSED", 'Z');
  Area("OPEN", 'B');
  Area("LOW", 'A');
  NewAreaGroup("FOREIGN.*", 'F');
  NewAreaGroup("READ.*", 'B');
  CfgAddDescr("NEW.ONE", "A new one");
  Uplink(kUp1, 10, {"ECHO.TAG", "NEW.ONE", "SHARED.*", "CLOSED", "OPEN", "FOREIGN.AREA"});
  Uplink(kUp2, 0, {"SHARED.*", "QUEUED.AREA", "MINE.AREA", "new.one", "READ.ME"});
  Uplink(kUp3, 11, {"HIGH.ONLY", "LOW"});  // above the node's level: none of its areas
  Queue("QUEUED.AREA", {kUp2, kOther});
  Queue("MINE.AREA", {kUp2, kOther, kAddr});
  AreaRec* pRealHead = cfg.pAreas;
  // W = 8 (ECHO.TAG, of the real areas), so the tag column is 12 wide. The lines show
  // the uplink areas' groups and descriptions, those of new areas of their tags.
  const std::string kLines =
      "ECHO.TAG ... Receiving  [N] \"<no description>\"\n"
      "NEW.ONE .... Available  [N] \"A new one\"\n"
      "SHARED.* ... Available  [N] \"<no description>\"\n"
      "OPEN ....... Receiving  [N] \"<no description>\"\n"
      "QUEUED.AREA \n............ Requested  [N] \"<no description>\"\n"
      "MINE.AREA .. ReqForYou  [N] \"<no description>\"\n"
      "READ.ME .... Available  [b] \"<no description>\"\n";
  EXPECT_EQ(List(ExeListUplinkAreas), "\nList of uplink areas available for node 1:234/5\n" +
                                          std::string(47, '-') + "\n" + kLines + "\n");
  // The real list is back as it was; the uplink areas are gone.
  EXPECT_EQ(cfg.pAreas, pRealHead);
  EXPECT_EQ(UtiFindArea("ECHO.TAG"), pEcho);
  EXPECT_EQ(UtiFindArea("NEW.ONE"), nullptr);
  EXPECT_EQ(UtiListCount(cfg.pAreas), 4);

  // Words choose among the uplink areas too, by their tags and the descriptions shown.
  const std::string kFiltered = "\nList of uplink areas available for node 1:234/5 (filtered)\n" +
                                std::string(58, '-') + "\n";
  EXPECT_EQ(ListWith(ExeListUplinkAreas, "*.AREA !QUEUED.*"),
            kFiltered + "MINE.AREA .. ReqForYou  [N] \"<no description>\"\n\n");
  EXPECT_EQ(ListWith(ExeListUplinkAreas, "\"NEW ONE\""), kFiltered + "NEW.ONE .... Available  [N] \"A new one\"\n\n");

  // Placed by the sort settings, as new areas are; a "*" on the Node line lets
  // DefaultNodeGroups decide for groups the line does not name.
  RunFlags |= fSortAreaTag;
  UtiFree(pNode_->pszGroupSpec);
  pNode_->pszGroupSpec = UtiStrDup("*");
  cfg.pszDefNodeGroups = UtiStrDup("F");
  EXPECT_TRUE(Contains(List(ExeListUplinkAreas),
                       "ECHO.TAG ... Receiving  [N] \"<no description>\"\n"
                       "FOREIGN.AREA \n............ Available  [F] \"<no description>\"\n"
                       "MINE.AREA .. ReqForYou  [N] \"<no description>\"\n"
                       "OPEN ....... Receiving  [N] \"<no description>\"\n\n"));
}

TEST(ForwardGroupTest, NodeLineDecidesUnlessItIsMissingOrHoldsAStar) {
  struct {
    const char* pszSpec;
    const char* pszDefault;
    char chGroup;
    bool fAllowed;
  } const cases[] = {
      {"AB", "CD", 'B', true},  {"Ab", nullptr, 'B', true}, {"AB", "CD", 'C', false},
      {"A*", "CD", 'C', true},  {"A*", "CD", 'E', false},   {nullptr, "CD", 'D', true},
      {nullptr, "CD", 'A', false}, {nullptr, nullptr, 'A', false}, {"*", "cd", 'D', true},
  };
  CfgSettings saved = cfg;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pszSpec ? c.pszSpec : "-") + " " + (c.pszDefault ? c.pszDefault : "-") + " " +
                 c.chGroup);
    NodeRec node{};
    node.pszGroupSpec = const_cast<char*>(c.pszSpec);
    cfg.pszDefNodeGroups = const_cast<char*>(c.pszDefault);
    EXPECT_EQ(ExeForwardGroupAllowed(&node, c.chGroup), c.fAllowed);
  }
  cfg = saved;
}

// ---- The node's links through the index ---------------------------------------------------------

// Many nodes linked at random to many areas: %QUERY must show exactly the links that
// each area's own list holds, before and after links are added, removed and switched
// (also after the index was taken) and after an area is added.
TEST_F(ListsTest, LinkedAreasFollowEveryChangeOfTheLinks) {
  std::mt19937 random(7);
  std::vector<AreaRec*> areas;
  std::vector<NodeRec*> nodes = {pNode_};
  for (int i = 0; i < 300; ++i) {
    areas.push_back(Area(("AREA." + std::to_string(i)).c_str(), 'A'));
  }
  for (uint16_t n = 1; n <= 12; ++n) nodes.push_back(AddNode(NetAddr{1, 300, n, 0}, "pw"));
  auto randomLinks = [&](int count, bool fChange) {
    for (int i = 0; i < count; ++i) {
      AreaRec* pArea = areas[random() % areas.size()];
      NodeRec* pNode = nodes[random() % nodes.size()];
      LinkRec* pLink = UtiFindLink(pArea, pNode->netAddr);
      if (!fChange) {
        Link(pArea, pNode->netAddr, random() % 4 != 0);
      } else if (!pLink) {
        UtiAddLink(pArea, pNode->netAddr, true);
      } else if (random() % 2) {
        UtiRemoveLink(pArea, pNode->netAddr);
      } else {
        UtiSwitchLink(pArea, pLink, !(pLink->flags & fActive));
      }
    }
  };
  // The lines %QUERY must write for the node, from the links of each area.
  auto expected = [&](const NodeRec* pNode) {
    std::string lines;
    for (const AreaRec* p = cfg.pAreas; p; p = p->pNext) {
      const LinkRec* pLink = UtiFindLink(p, pNode->netAddr);
      if (!pLink) continue;
      std::string tag = p->achTag;
      lines += tag + " " + std::string(11 - tag.size(), '.') +
               ((pLink->flags & fActive) ? " Active     [A] \n" : " Passive    [A] \n");
    }
    return lines;
  };
  auto check = [&](const char* pszStage) {
    SCOPED_TRACE(pszStage);
    for (NodeRec* pNode : nodes) {
      std::string list = List(ExeListLinked, pNode);
      std::string lines = expected(pNode);
      EXPECT_TRUE(Contains(list, "-\n" + (lines.empty() ? "<none>\n" : lines + "\n"))) << UtiFormatAddr(pNode->netAddr);
    }
  };
  randomLinks(1500, false);
  check("as read");
  randomLinks(400, true);
  check("changed after the index was taken");
  randomLinks(400, true);
  check("changed again");
  AreaRec* pNew = Area("AREA.NEW", 'A');
  UtiAddLink(pNew, kAddr, true);
  check("an area added");
}

}  // namespace

// ---- Traffic ---------------------------------------------------------------------------------

// Areas with a base of each kind, all linked to the node: a Squish base and a *.MSG
// folder with messages, an empty base, a passthru area, a base that is missing and one
// that another process holds locked.
class TrafficListsTest : public ListsTest {
 protected:
  void SetUp() override {
    ListsTest::SetUp();
    ExeForgetTraffic();
    RunFlags |= fListTraffic;
    AreaRec* pSquish = Based("SQ.AREA", "sq", "-$", "Squish");
    WriteMessages(pSquish, MbKindSquish, {Stamp(2026, 3, 1), Stamp(2026, 12, 30)});
    WriteMessages(Based("MSG.AREA", "msgs", "", nullptr), MbKindFolder, {Stamp(2026, 11, 2)});
    WriteMessages(Based("EMPTY", "empty", "-$", nullptr), MbKindSquish, {});
    Based("PASS", "pass", "-0", nullptr);
    Based("GONE", "gone", "-$", nullptr);
    AreaRec* pLocked = Based("LOCKED", "locked", "-$", nullptr);
    WriteMessages(pLocked, MbKindSquish, {Stamp(2026, 1, 1)});
    ASSERT_TRUE(lock_.Open(dir_.File("locked.sqd"), kOsRead | kOsWrite));
    ASSERT_TRUE(lock_.LockByte(0));
  }
  void TearDown() override {
    ExeForgetTraffic();
    ListsTest::TearDown();
  }

  static MbStamp Stamp(unsigned year, unsigned month, unsigned day) {
    return MbStamp{uint16_t(((year - 1980) << 9) | (month << 5) | day), 0x6000};
  }
  AreaRec* Based(const char* pszTag, const char* pszName, const char* pszFlags, const char* pszDescr) {
    AreaRec* pArea = Area(pszTag, 'A', pszDescr);
    pArea->pszPath = UtiStrDup(dir_.File(pszName).c_str());
    pArea->pszSqshFlags = UtiStrDup(pszFlags);
    Link(pArea, kAddr);
    return pArea;
  }
  // Writes messages with these dates into a new base of the area, in order.
  static void WriteMessages(const AreaRec* pArea, uint16_t wKind, std::vector<MbStamp> stamps) {
    AreaHandle* pBase = MbOpenArea(pArea->pszPath, MbAreaCreate, uint16_t(wKind | MbKindEcho));
    ASSERT_NE(pBase, nullptr);
    for (MbStamp stamp : stamps) {
      MsgHeader hdr{};
      std::strcpy(hdr.achFrom, "Alice");
      std::strcpy(hdr.achTo, "All");
      hdr.stampWritten = hdr.stampArrived = stamp;
      MsgHandle* pMsg = MbOpenMsg(pBase, MbMsgCreate, MbMsgNew);
      ASSERT_NE(pMsg, nullptr);
      EXPECT_EQ(MbWriteMsg(pMsg, 0, &hdr, "Hi\r", 3, 3, 0, nullptr), 0);
      EXPECT_EQ(MbCloseMsg(pMsg), 0);
    }
    if (!(wKind & MbKindSquish)) MbSetHighWater(pBase, 0);  // an echo folder keeps its mark in 1.msg
    EXPECT_EQ(MbCloseArea(pBase), 0);
  }

  OsFile lock_;
};

TEST_F(TrafficListsTest, EachKindOfBaseShowsItsCountAndNewestDate) {
  const std::string kLines =
      "SQ.AREA .... Active     [A] [     2 msgs, last 2026-12-30] \"Squish\"\n"
      "MSG.AREA ... Active     [A] [     1 msgs, last 2026-11-02] \n"
      "EMPTY ...... Active     [A] [     0 msgs                 ] \n"
      "PASS ....... Active     [A] [passthru                    ] \n"
      "GONE ....... Active     [A] [no base                     ] \n"
      "LOCKED ..... Active     [A] [no base                     ] \n";
  ASSERT_TRUE(OsIsFile(dir_.File("msgs/1.msg")));  // the high water mark, which is no message
  Captured first = Capture([&] { ExeListLinked(pNode_, nullptr); });
  EXPECT_EQ(first.out, "\nList of all areas linked to node 1:234/5\n" + std::string(40, '-') + "\n" + kLines + "\n");
  // The missing and the locked base are logged, each once in the run.
  EXPECT_EQ(first.err,
            "Can't read GONE area message base for the list -- base locked or does not exist: '" +
                dir_.File("gone") + ".SQD'\n"
                "Can't read LOCKED area message base for the list -- base in use by other process: '" +
                dir_.File("locked") + ".SQD'\n");
  Captured again = Capture([&] { ExeListAreas(pNode_, nullptr); });
  EXPECT_NE(again.out.find(kLines), std::string::npos) << again.out;
  EXPECT_EQ(again.err, "");
  // %UNLINKED shows the column too; %AVAIL, whose areas need not exist, never does.
  UtiFindLink(UtiFindArea("PASS"), kAddr)->flags &= uint16_t(~fActive);
  std::string unlinked = List(ExeListUnlinked);
  EXPECT_NE(unlinked.find("PASS ....... Passive    [A] [passthru                    ] \n"), std::string::npos)
      << unlinked;
  cfg.wFreqTimeout = 14;
  pNode_->flags = fNodeForward;
  EXPECT_EQ(List(ExeListUplinkAreas).find("[passthru"), std::string::npos);
}

// Beside the traffic column too little of the line is left to wrap a description in:
// one that does not fit there starts on a line of its own under the status word, and
// wraps at the line's end from there.
TEST_F(TrafficListsTest, ADescriptionThatDoesNotFitBesideTheColumnStartsOnItsOwnLine) {
  cfg.wMaxLineLen = 78;
  Based("LONG", "long", "-0", "Talk about the history and the future of networks that use modems");
  std::string list = List(ExeListLinked);
  EXPECT_NE(list.find("LONG ....... Active     [A] [passthru                    ] \n"
                      "             \"Talk about the history and the future of networks that use\n"
                      "              modems\"\n"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find("SQ.AREA .... Active     [A] [     2 msgs, last 2026-12-30] \"Squish\"\n"),
            std::string::npos)
      << list;
}

TEST_F(TrafficListsTest, WithoutTheKeywordTheListsHaveNoColumnAndReadNoBase) {
  RunFlags &= ~uint32_t(fListTraffic);
  Captured c = Capture([&] { ExeListLinked(pNode_, nullptr); });
  EXPECT_NE(c.out.find("SQ.AREA .... Active     [A] \"Squish\"\n"), std::string::npos) << c.out;
  EXPECT_EQ(c.out.find("[no base"), std::string::npos);
  EXPECT_EQ(c.err, "");
}
