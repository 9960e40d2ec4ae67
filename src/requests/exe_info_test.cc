// %INFO: the whole report of one node, and each item for nodes with and without the
// right it tells of; never the node's password.
#include "requests/exe_info.h"

#include <string>
#include <vector>

#include "config/cfg_handlers.h"
#include "mail/mail_test_fixture.h"
#include "queue/que_file.h"
#include "requests/exe_remote.h"

namespace {

// Checks the node report by its exact text. The fixture registers one node, the tests set its
// rights, limits, links and waiting requests directly in the records, and Info() captures what
// ExeNodeInfo prints. One test compares a whole report; the other runs a table of cases and looks
// for a single line in each. Settings, run flags and queue are process-wide, so Fresh() has to
// rebuild them between table cases.
constexpr NetAddr kPiet{2, 5020, 2, 0};
constexpr NetAddr kUplink{2, 5020, 51, 0};
const char kPassword[] = "Xyzzy42";

// Copies cfg into a heap vector that is never freed, so records of earlier cases stay reachable
// for a leak checker. It has to run before cfg is reset, while the pointers are still there.
void KeepRecords() {
  static std::vector<CfgSettings>* pEarlier = new std::vector<CfgSettings>;
  pEarlier->push_back(cfg);
}

class InfoTest : public MailTest {
 protected:
  void SetUp() override {
    KeepRecords();
    MailTest::SetUp();
    RunFlags = fConsoleEcho;
    pNode_ = AddNode(kNode, kPassword);
  }
  void TearDown() override {
    // KeepRecords saves only cfg; the queue is a separate list and has to be emptied here.
    UtiFreeQueue();
    MailTest::TearDown();
  }

  // Repeats the work of SetUp within one test. Assigning RunFlags anew also drops an fOverride
  // left by the previous case, and pNode_ must be replaced because the old node belongs to the
  // discarded settings.
  void Fresh() {
    UtiFreeQueue();
    KeepRecords();
    CfgResetSettings();
    CfgClearIndexes();
    anetAddress[0] = kOwn;
    RunFlags = fConsoleEcho;
    pNode_ = AddNode(kNode, kPassword);
  }
  // The order of nodes matters: the first is the uplink the request went to, and only those after
  // it count as waiting.
  static void Waiting(const char* pszTag, std::vector<NetAddr> nodes) {
    QueueEntry* pEntry = UtiAddQueue(pszTag, kQueFReq, 86400);
    for (const NetAddr& a : nodes) UtiAddQueueNode(pEntry, a);
  }
  std::string Info() {
    return Capture([&] { EXPECT_TRUE(ExeNodeInfo(pNode_, nullptr)); }).out;
  }

  NodeRec* pNode_ = nullptr;
};

TEST_F(InfoTest, WholeReport) {
  // A timeout and a rescan command make forwarding and rescans available; without them the report
  // says "not set up at this system" even for a node with the right.
  cfg.wFreqTimeout = 14;
  cfg.pszRescanCmd = UtiStrDup("rescan.sh");
  cfg.pszDefPacker = UtiStrDup("ZIP");
  // CfgSqshPack takes a writable buffer, hence the string. The node's own ARJ must win over the
  // default ZIP.
  std::string pack = "ARJ 2:5020/1";
  CfgSqshPack(pack.data());
  UtiFree(pNode_->pszGroup);
  pNode_->pszGroup = UtiStrDup("ABc");
  pNode_->level = 7;
  pNode_->flags = fNodeForward | fNodeRescan | fNodeLinkLimit | fNodeCreate;
  pNode_->maxFreq = 5;
  // One checks the singular "1 area a run", against the plural of the other limits.
  pNode_->maxRescan = 1;
  pNode_->maxLinks = 40;
  const char* apszTags[] = {"ONE", "TWO", "THREE"};
  // i != 1 makes TWO the passive link, giving 2 active and 1 passive; FOUR belongs to another node
  // and adds nothing.
  for (int i = 0; i < 3; ++i) UtiAddLink(UtiCreateArea(apszTags[i], 'A'), kNode, i != 1);
  UtiAddLink(UtiCreateArea("FOUR", 'A'), kPiet, true);
  // Waiting for the node: not the entries it is the uplink of, nor those of others.
  Waiting("FIDO.WAITING.FIRST", {kUplink, kNode});
  Waiting("OTHER.ONE", {kUplink, kPiet});
  Waiting("SU.WAITING.SECOND", {kUplink, kPiet, kNode});
  Waiting("UPLINK.OF", {kNode, kPiet});
  Waiting("RU.WAITING.THIRD.AND.LONG", {kUplink, kNode});
  // Only entries of kind kQueFReq count as waiting requests, so this one must not be listed.
  QueueEntry* pIdle = UtiAddQueue("IDLE.AREA", kQueIdle, 86400);
  UtiAddQueueNode(pIdle, kNode);
  // The rule is 25 dashes: 16 for the title, a blank and 8 for the address. The third waiting tag
  // would end at column 83, so it moves to an indented line.
  EXPECT_EQ(Info(),
            "\nSettings of node 2:5020/1\n"
            "-------------------------\n"
            "Groups ............. ABc\n"
            "Level .............. 7\n"
            "Forward requests ... Yes, at most 5 areas\n"
            "Rescan areas ....... Yes, at most 1 area a run\n"
            "Create areas ....... Yes\n"
            "Destroy areas ...... No\n"
            "Act for others ..... No\n"
            "Packer ............. ARJ\n"
            "Link limit ......... 40 areas\n"
            "Active links ....... 2\n"
            "Passive links ...... 1\n"
            "Waiting requests ... FIDO.WAITING.FIRST SU.WAITING.SECOND\n"
            "                     RU.WAITING.THIRD.AND.LONG\n"
            "\n");
}

// One item of the report for a node with or without the right it tells of.
struct ItemCase {
  const char* pszName;
  uint32_t flags;
  // With the matching flag, 0 means no limit; without the flag the number has no effect, as the
  // cases with 3 and flags 0 show.
  uint16_t maxFreq, maxRescan, maxLinks;
  bool fSystemOffers;  // forwarding and rescans are set up, ZIP is the default packer
  bool fOverride;
  // Searched for as part of the report; the closing newline keeps "Yes" from matching "Yes, no
  // limit".
  const char* pszLine;
};

TEST_F(InfoTest, EachItemWithAndWithoutItsRight) {
  const ItemCase cases[] = {
      {"no groups", 0, 0, 0, 0, true, false, "Groups ............. <none>\n"},
      {"no forwarding", 0, 3, 0, 0, true, false, "Forward requests ... No\n"},
      {"forwarding not set up", fNodeForward, 3, 0, 0, false, false,
       "Forward requests ... No (not set up at this system)\n"},
      {"forwarding without limit", fNodeForward, 0, 0, 0, true, false,
       "Forward requests ... Yes, no limit\n"},
      {"no rescans", 0, 0, 2, 0, true, false, "Rescan areas ....... No\n"},
      {"rescans not set up", fNodeRescan, 0, 2, 0, false, false,
       "Rescan areas ....... No (not set up at this system)\n"},
      {"rescans without limit", fNodeRescan, 0, 0, 0, true, false, "Rescan areas ....... Yes, no limit\n"},
      {"rescans with limit", fNodeRescan, 0, 2, 0, true, false,
       "Rescan areas ....... Yes, at most 2 areas a run\n"},
      {"no creation", fNodeDestroy, 0, 0, 0, true, false, "Create areas ....... No\n"},
      {"destruction", fNodeDestroy, 0, 0, 0, true, false, "Destroy areas ...... Yes\n"},
      {"no destruction", fNodeCreate, 0, 0, 0, true, false, "Destroy areas ...... No\n"},
      {"acts for others", fNodeActForOthers, 0, 0, 0, true, false, "Act for others ..... Yes\n"},
      {"the default packer", 0, 0, 0, 0, true, false, "Packer ............. ZIP (default)\n"},
      {"no packer at all", 0, 0, 0, 0, false, false, "Packer ............. <none>\n"},
      {"no link limit", 0, 0, 0, 9, true, false, "Link limit ......... None\n"},
      {"E0", fNodeLinkLimit, 0, 0, 0, true, false, "Link limit ......... None\n"},
      {"link limit of one", fNodeLinkLimit, 0, 0, 1, true, false, "Link limit ......... 1 area\n"},
      {"link limit lifted by /o", fNodeLinkLimit, 0, 0, 9, true, true, "Link limit ......... None\n"},
      {"no links", 0, 0, 0, 0, true, false, "Active links ....... 0\nPassive links ...... 0\n"},
      {"nothing waiting", 0, 0, 0, 0, true, false, "Waiting requests ... <none>\n"},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    Fresh();
    UtiFree(pNode_->pszGroup);
    pNode_->pszGroup = UtiStrDup("");
    pNode_->flags = c.flags;
    pNode_->maxFreq = c.maxFreq;
    pNode_->maxRescan = c.maxRescan;
    pNode_->maxLinks = c.maxLinks;
    if (c.fSystemOffers) {
      cfg.wFreqTimeout = 14;
      cfg.pszRescanCmd = UtiStrDup("rescan.sh");
      cfg.pszDefPacker = UtiStrDup("ZIP");
    }
    if (c.fOverride) RunFlags |= fOverride;
    std::string info = Info();
    EXPECT_TRUE(Contains(info, c.pszLine)) << info;
    // Upper-casing a copy finds the password's letters in whatever case they might be printed.
    std::string upper = info;
    for (char& ch : upper) ch = UtiToUpper(ch);
    EXPECT_FALSE(Contains(upper, "XYZZY")) << info;
  }
}

}  // namespace
