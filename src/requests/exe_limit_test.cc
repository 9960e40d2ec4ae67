// The link limit of a node: below, at and above it with single tags, masks, group links
// and forwarding, with passive links and waiting requests counted, and lifted by /o; the
// count of links following changes made by requests and behind their back.
#include "requests/exe_limit.h"

#include <string>
#include <vector>

#include "mail/mail_test_fixture.h"
#include "mail/req_items.h"
#include "queue/que_areafix.h"
#include "queue/que_notify.h"
#include "requests/exe_remote.h"

namespace {

constexpr time_t kNow = 946717200;  // 2000-01-01 09:00:00 UTC
constexpr NetAddr kPiet{2, 5020, 2, 0};
constexpr NetAddr kUplink{2, 5020, 51, 0};

// The records of a run live until the process ends; those of earlier cases stay
// reachable here, so that the leak checker does not take them for lost.
void KeepRecords() {
  static std::vector<CfgSettings>* pEarlier = new std::vector<CfgSettings>;
  pEarlier->push_back(cfg);
}

// Who else waits for NEW.AREA before the request: nobody, Piet, or the node itself.
enum class Entry { kNone, kPiet, kNode };

struct LimitCase {
  const char* pszName;
  bool fFlagE;
  uint16_t maxLinks;
  int active, passive, waiting;  // what the node has before the request
  Entry newArea;
  bool fOverride;
  const char* pszRequest;  // one item of a link line, or "%ALL A"
  const char* pszReply;
  unsigned usedAfter;      // links and waiting requests afterwards
};

// The node at kNode (groups AB, flag O) has links in the areas HAVE.1 to HAVE.4 (group
// B) and asks for the areas ECHO.1 to ECHO.5 (group A) or NEW.AREA, which the uplink
// carries.
class LimitTest : public MailTest {
 protected:
  void SetUp() override {
    KeepRecords();
    MailTest::SetUp();
    Lay();
  }
  void TearDown() override {
    Free();
    MailTest::TearDown();
  }
  void Lay() {
    RunFlags = fConsoleEcho | fDetailedLog;
    OsSetFixedTime(kNow);
    cfg.wFreqTimeout = 14;
    cfg.newAreaDefault.chGroup = 'A';
    pNode_ = AddNode(kNode, "secret", fNodeForward);
    pNode_->pszGroupSpec = UtiStrDup("AB");
    AddNode(kPiet, "pw");
    UplinkRec* pUplink = UtiNewRec<UplinkRec>();
    pUplink->pNode = AddNode(kUplink, "up");
    pUplink->flags = fUplinkAreaFix;
    pUplink->pszName = UtiStrDup("AreaFix");
    UtiTagListAdd(&pUplink->masks, "NEW.*", -1, -1);
    UtiAppendUplink(pUplink);
    for (int i = 1; i <= 4; ++i) UtiCreateArea(("HAVE." + std::to_string(i)).c_str(), 'B');
    for (int i = 1; i <= 5; ++i) UtiCreateArea(("ECHO." + std::to_string(i)).c_str(), 'A');
  }
  void Free() {
    UtiFreeAreaFix();
    UtiFreeQueue();
    UtiFreeNotifies();
    UtiChangeClear();
    UtiFree(pNode_->pszGroupSpec);
  }
  void Fresh() {
    Free();
    KeepRecords();
    CfgResetSettings();
    CfgClearIndexes();
    anetAddress[0] = kOwn;
    Lay();
  }

  void Prepare(const LimitCase& c) {
    if (c.fFlagE) pNode_->flags |= fNodeLinkLimit;
    pNode_->maxLinks = c.maxLinks;
    for (int i = 0; i < c.active + c.passive; ++i) {
      AreaRec* pArea = UtiFindArea(("HAVE." + std::to_string(i + 1)).c_str());
      UtiAddLink(pArea, kNode, i < c.active);
    }
    for (int i = 0; i < c.waiting; ++i) Waiting(("WAIT." + std::to_string(i + 1)).c_str(), kNode);
    if (c.newArea != Entry::kNone) Waiting("NEW.AREA", c.newArea == Entry::kPiet ? kPiet : kNode);
    if (c.fOverride) RunFlags |= fOverride;
  }
  static void Waiting(const char* pszTag, const NetAddr& addr) {
    QueueEntry* pEntry = UtiAddQueue(pszTag, kQueFReq, 86400);
    UtiAddQueueNode(pEntry, kUplink);
    UtiAddQueueNode(pEntry, addr);
  }

  // Carries out a link line, or a group link.
  std::string Request(const char* pszRequest) {
    std::string text = pszRequest;
    return Capture([&] {
             if (text.rfind("%ALL ", 0) == 0) {
               ExeLinkGroups(pNode_, text.data() + 5);
             } else {
               for (const ReqItem& item : FixReadItems(text.c_str())) {
                 ExeForEachItem(pNode_, item, ExeLinkArea);
               }
             }
           }).out;
  }
  unsigned Used() {
    ExeLinkCounts counts = ExeCountLinks(pNode_);
    return counts.active + counts.passive + unsigned(ExeWaitingTags(pNode_).size());
  }

  NodeRec* pNode_ = nullptr;
};

TEST_F(LimitTest, LinksStopAtTheLimit) {
  const char kRefused[] = "\nArea ECHO.1 is not linked: node 2:5020/1 has reached its limit of 3 areas\n";
  const char kNew[] = "\nArea NEW.AREA doesn't exist\n";
  const std::string kForwarded = std::string(kNew) + "Request forwarded to an uplink node\n";
  const LimitCase cases[] = {
      // Single tags.
      {"below", true, 3, 1, 0, 0, Entry::kNone, false, "+ECHO.1", "", 2},
      {"up to the limit", true, 3, 2, 0, 0, Entry::kNone, false, "+ECHO.1", "", 3},
      {"at the limit", true, 3, 3, 0, 0, Entry::kNone, false, "+ECHO.1", kRefused, 3},
      {"passive links count", true, 3, 2, 1, 0, Entry::kNone, false, "+ECHO.1", kRefused, 3},
      {"waiting requests count", true, 3, 2, 0, 1, Entry::kNone, false, "ECHO.1", kRefused, 3},
      {"E0 is no limit", true, 0, 4, 0, 0, Entry::kNone, false, "+ECHO.1", "", 5},
      {"a number without the flag", false, 1, 1, 0, 0, Entry::kNone, false, "+ECHO.1", "", 2},
      {"lifted by /o", true, 3, 3, 0, 1, Entry::kNone, true, "+ECHO.1", "", 5},
      {"linked already", true, 1, 1, 0, 0, Entry::kNone, false, "+HAVE.1",
       "\nArea HAVE.1 is already linked to node 2:5020/1\n", 1},
      // Masks.
      {"mask below", true, 9, 0, 0, 0, Entry::kNone, false, "+ECHO.*", "", 5},
      {"mask up to the limit", true, 5, 0, 0, 0, Entry::kNone, false, "+ECHO.*", "", 5},
      {"mask beyond", true, 3, 1, 0, 0, Entry::kNone, false, "+ECHO.*",
       "\nLimit of 3 areas reached for node 2:5020/1, 3 more areas not linked\n", 3},
      {"mask at the limit", true, 2, 1, 0, 1, Entry::kNone, false, "+ECHO.?",
       "\nLimit of 2 areas reached for node 2:5020/1, 5 more areas not linked\n", 2},
      {"mask with a linked area", true, 2, 1, 0, 0, Entry::kNone, false, "+*.1",
       "\nArea HAVE.1 is already linked to node 2:5020/1\n", 2},
      {"mask lifted by /o", true, 1, 1, 0, 0, Entry::kNone, true, "+ECHO.*", "", 6},
      // Groups.
      {"%ALL below", true, 7, 1, 0, 0, Entry::kNone, false, "%ALL A", "", 6},
      {"%ALL up to the limit", true, 6, 1, 0, 0, Entry::kNone, false, "%ALL A", "", 6},
      {"%ALL beyond", true, 4, 1, 0, 0, Entry::kNone, false, "%ALL A",
       "\nLimit of 4 areas reached for node 2:5020/1, 2 more areas not linked\n", 4},
      {"%ALL lifted by /o", true, 1, 1, 0, 0, Entry::kNone, true, "%ALL A", "", 6},
      // Forwarding: the request that would wait counts.
      {"forward below", true, 3, 2, 0, 0, Entry::kNone, false, "+NEW.AREA", kForwarded.c_str(), 3},
      {"forward at the limit", true, 3, 2, 0, 1, Entry::kNone, false, "+NEW.AREA",
       "\nArea NEW.AREA doesn't exist\n"
       "\nArea NEW.AREA is not linked: node 2:5020/1 has reached its limit of 3 areas\n",
       3},
      {"join at the limit", true, 2, 2, 0, 0, Entry::kPiet, false, "+NEW.AREA",
       "\nArea NEW.AREA doesn't exist\n"
       "\nArea NEW.AREA is not linked: node 2:5020/1 has reached its limit of 2 areas\n",
       2},
      {"join below", true, 3, 2, 0, 0, Entry::kPiet, false, "+NEW.AREA", kForwarded.c_str(), 3},
      {"asked again while waiting", true, 2, 1, 0, 0, Entry::kNode, false, "+NEW.AREA",
       kForwarded.c_str(), 2},
      {"forward lifted by /o", true, 1, 1, 0, 0, Entry::kNone, true, "+NEW.AREA",
       kForwarded.c_str(), 2},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    Fresh();
    Prepare(c);
    EXPECT_EQ(Request(c.pszRequest), c.pszReply);
    EXPECT_EQ(Used(), c.usedAfter);
  }
}

// A created area is linked to its creator: at the limit nothing is created.
TEST_F(LimitTest, CreateAtTheLimitMakesNoArea) {
  Fresh();
  Prepare({"at the limit", true, 2, 2, 0, 0, Entry::kNone, false, "", "", 2});
  pNode_->flags |= fNodeCreate;
  std::string arg = "NEW.LOCAL";
  arg.push_back('\0');
  std::string reply = Capture([&] { ExeCreateArea(pNode_, arg.data()); }).out;
  EXPECT_EQ(reply, "\nArea NEW.LOCAL is not linked: node 2:5020/1 has reached its limit of 2 areas\n");
  EXPECT_EQ(UtiFindArea("NEW.LOCAL"), nullptr);
  EXPECT_EQ(Used(), 2u);
}

TEST_F(LimitTest, WalksLinkInListOrderAndLogTheirStop) {
  Prepare({"", true, 3, 1, 0, 0, Entry::kNone, false, "", "", 0});
  Captured c = Capture([&] { ExeForEachItem(pNode_, FixReadItem("ECHO.*", '+'), ExeLinkArea); });
  EXPECT_TRUE(Contains(c.err, "- Link limit 3 reached for 2:5020/1, 3 areas not linked\n")) << c.err;
  EXPECT_NE(UtiFindLink(UtiFindArea("ECHO.1"), kNode), nullptr);
  EXPECT_NE(UtiFindLink(UtiFindArea("ECHO.2"), kNode), nullptr);
  EXPECT_EQ(UtiFindLink(UtiFindArea("ECHO.3"), kNode), nullptr);
  // The next walk answers for itself.
  EXPECT_EQ(Request("+ECHO.[45]"),
            "\nLimit of 3 areas reached for node 2:5020/1, 2 more areas not linked\n");
  c = Capture([&] { ExeLinkArea(pNode_, std::string("ECHO.5").data()); });
  EXPECT_TRUE(Contains(c.err, "- Link ECHO.5 for 2:5020/1 exceeds limit 3\n")) << c.err;
}

// The count the limit keeps must follow the links of the request and every link that
// changes some other way (area creation, queue maintenance, the configuration).
TEST_F(LimitTest, CountFollowsEveryChange) {
  Prepare({"", true, 2, 0, 0, 0, Entry::kNone, false, "", "", 0});
  auto link = [&](const char* pszTag) { return ExeLinkArea(pNode_, std::string(pszTag).data()); };
  Capture([&] {
    EXPECT_TRUE(link("ECHO.1"));
    EXPECT_TRUE(ExeUnlinkArea(pNode_, std::string("ECHO.1").data()));
    EXPECT_TRUE(link("ECHO.2"));
    EXPECT_TRUE(ExePassiveArea(pNode_, std::string("ECHO.2").data()));
    EXPECT_TRUE(link("ECHO.3"));
    EXPECT_FALSE(link("ECHO.4"));
  });
  UtiRemoveLink(UtiFindArea("ECHO.2"), kNode);
  Capture([&] { EXPECT_TRUE(link("ECHO.4")); });
  UtiAddLink(UtiFindArea("HAVE.1"), kPiet, true);  // another node's link changes nothing
  Capture([&] { EXPECT_FALSE(link("ECHO.5")); });
  areas_.push_back(UtiFindArea("ECHO.3"));  // freed with the fixture
  UtiUnlinkArea(areas_.back());
  Capture([&] { EXPECT_TRUE(link("ECHO.5")); });
  Capture([&] { EXPECT_FALSE(link("ECHO.1")); });
}

}  // namespace
