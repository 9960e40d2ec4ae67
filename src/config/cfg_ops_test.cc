// Area, link and node operations, and that the indexes answer as the list walks do.
#include "config/cfg_ops.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "config/cfg_test_fixture.h"
#include "frame/alloc.h"
#include "frame/checked.h"

// Calls the area, link, node, uplink and change list operations directly and checks what they
// leave in the globals cfg, RunFlags, netPrimary and pChanges. Most tests build a small list and
// compare the resulting order or record pointers with literal values. The random test instead
// keeps a second list of tags and groups, placed by RefPlace, and compares it with the real one
// after each creation. Areas stay linked in cfg.pAreas once created, so a test that runs several
// list cases calls SetUp again before each.
TRV_MODULE("TRVCFG");

namespace {

class CfgOpsTest : public CfgTest {
 protected:
  void SetUp() override {
    CfgTest::SetUp();
    // Set after the base SetUp so that this value stands whatever the base does. The address tests
    // expect 2:345/6 wherever an area's flags give no usable address.
    netPrimary = A(2, 345, 6);
  }

  // Gives the tags in the spelling they are stored in, so comparing with this list is exact in
  // case although the sorting is not.
  static std::vector<std::string> Tags() {
    std::vector<std::string> out;
    for (AreaRec* p = cfg.pAreas; p; p = p->pNext) out.push_back(p->achTag);
    return out;
  }

  // Appends, so list order is call order. The returned pointer is the record in the list itself,
  // which lets tests compare lookup results by address.
  NodeRec* AddNode(const NetAddr& addr, uint16_t flags = 0) {
    NodeRec* pNode = UtiNewRec<NodeRec>();
    pNode->netAddr = addr;
    pNode->flags = flags;
    UtiAppendNode(pNode);
    return pNode;
  }
};

// The placement rules written as the plain walk from the head, on a copy of the list.
struct RefArea {
  std::string tag;
  char group;
};
// Returns the index the new area must get. A walk by tag stops at the first tag not below the new
// one, so an equal tag goes in front of the old one; the walk by group alone passes equal groups,
// so the new area goes behind them. With groups A, A, B and a new A, the group walk gives 2.
size_t RefPlace(const std::vector<RefArea>& list, const RefArea& a, bool fTag, bool fGroup) {
  size_t i = 0;
  auto less = [](const std::string& x, const std::string& y) { return X_STRICMP(x.c_str(), y.c_str()) < 0; };
  // The second loop stops at the end of the group as well as at the tag. For b/A, C/A, A/B and a
  // new d/A it passes b and C and stops at group B, giving 2.
  if (fTag && fGroup) {
    while (i < list.size() && list[i].group < a.group) ++i;
    while (i < list.size() && list[i].group == a.group && less(list[i].tag, a.tag)) ++i;
  } else if (fGroup) {
    while (i < list.size() && a.group >= list[i].group) ++i;
  } else if (fTag) {
    while (i < list.size() && less(list[i].tag, a.tag)) ++i;
  } else {
    i = list.size();
  }
  return i;
}

TEST_F(CfgOpsTest, CreatedAreaTakesTheDefaults) {
  cfg.pszDefAreaDescr = UtiStrDup("default text");
  cfg.wDefAreaFlags = fAreaR;
  cfg.wDefAreaLevel = 4;
  AreaRec* pArea = UtiCreateArea("Fido.Sysop", 'B');
  EXPECT_STREQ(pArea->achTag, "Fido.Sysop");
  EXPECT_EQ(pArea->pszDescr, cfg.pszDefAreaDescr);
  EXPECT_EQ(pArea->flags, fAreaR);
  EXPECT_EQ(pArea->level, 4);
  EXPECT_EQ(pArea->chGroup, 'B');
  EXPECT_EQ(UtiFindArea("FIDO.SYSOP"), pArea);
  EXPECT_EQ(UtiFindArea("fido.sysop"), pArea);
  EXPECT_EQ(UtiFindArea("FIDO.SYSO"), nullptr);
}

TEST_F(CfgOpsTest, SortPlacementWithEachSetting) {
  const struct {
    uint32_t flags;
    std::vector<std::string> order;
  } cases[] = {
      {fSortAreaTag | fSortAreaGroup, {"b", "C", "a", "d"}},
      {fSortAreaGroup, {"C", "b", "A", "d"}},
      {fSortAreaTag, {"a", "b", "C", "d"}},
      {0, {"A", "C", "b", "d"}},
  };
  for (const auto& c : cases) {
    // Each case needs an empty list. RunFlags is assigned after this call so that the case's
    // setting is the one in force while the areas are created.
    SetUp();
    RunFlags = c.flags;
    UtiCreateArea("A", 'B');
    UtiCreateArea("C", 'A');
    UtiCreateArea("b", 'A');
    UtiCreateArea("d", 'C');
    std::vector<std::string> want;
    // The table may spell a tag in either case, but the list keeps the spelling given at creation,
    // so "a" and "c" are turned into "A" and "C" before the exact comparison.
    for (const std::string& tag : c.order) want.push_back(tag == "a" ? "A" : tag == "c" ? "C" : tag);
    EXPECT_EQ(Tags(), want) << c.flags;
  }
}

TEST_F(CfgOpsTest, AreasBeforeTheSortKeywordStayInFileOrder) {
  UtiCreateArea("Z", 'A');
  UtiCreateArea("M", 'A');
  // Setting the flag moves nothing; it only decides where later areas go. M therefore stays behind
  // Z to the end.
  RunFlags |= fSortAreaTag;
  UtiCreateArea("N", 'A');  // the walk stops at Z at once
  UtiCreateArea("A", 'A');
  EXPECT_EQ(Tags(), (std::vector<std::string>{"A", "N", "Z", "M"}));
}

TEST_F(CfgOpsTest, PlacementAndLookupMatchTheListWalks) {
  // Random tags from a few syllables (so equal tags in other case occur), groups, sort
  // settings switched now and then and areas taken out; the list must stay what the
  // plain walk gives and every lookup must find what a walk finds.
  const char* apszSyllables[] = {"a", "B", "c", "ab", "Ba", "_", "A"};
  const struct {
    unsigned seed;
    int switchPerMille;  // how often a sort setting is switched
    int removePerMille;
    bool fUniqueTags;  // no tag twice: lookups in list order take the short way
  } runs[] = {{12345, 30, 40, false}, {777, 3, 2, false}, {4242, 1, 0, false}, {99, 10, 30, true}};
  for (const auto& run : runs) {
    SetUp();
    // The seed is fixed, so the generator yields the same numbers on each run and a failing step
    // can be repeated.
    std::mt19937 rng(run.seed);
    std::vector<RefArea> ref;
    std::vector<AreaRec*> created;
    for (int step = 0; step < 2500; ++step) {
      // One number picks the action: low values switch a setting, values from 500 up remove an
      // area. In the first run 0 to 29 switch and 500 to 539 remove, so one step never does both.
      int action = int(rng() % 1000);
      if (action < run.switchPerMille) RunFlags ^= (rng() & 1) ? fSortAreaTag : fSortAreaGroup;
      if (action >= 500 && action < 500 + run.removePerMille && !created.empty()) {
        size_t k = rng() % created.size();
        AreaRec* pGone = created[k];
        ASSERT_TRUE(UtiUnlinkArea(pGone));
        // A second unlink must report that the area is no longer in the list. The record is freed
        // only after this call, which still needs a valid pointer.
        EXPECT_FALSE(UtiUnlinkArea(pGone));
        UtiFree(pGone);
        created.erase(created.begin() + long(k));
        ref.clear();
        // A RefArea does not know its AreaRec, and tags may occur twice, so the reference cannot
        // tell which entry went. It is rebuilt from the list instead, and later placements start
        // from that order.
        for (AreaRec* p = cfg.pAreas; p; p = p->pNext) ref.push_back({p->achTag, p->chGroup});
        continue;
      }
      std::string tag = std::string(apszSyllables[rng() % 7]) + apszSyllables[rng() % 7];
      // The syllables hold no digits, so the step number alone keeps two tags apart, whatever
      // their case.
      if (run.fUniqueTags) tag += std::to_string(step);
      RefArea a{tag, char('A' + rng() % 3)};
      // Uses the settings in force right now, the same ones UtiCreateArea sees below. The list may
      // hold areas placed under other settings, and the walk must stop at the same entry there
      // too.
      size_t at = RefPlace(ref, a, RunFlagSet(fSortAreaTag), RunFlagSet(fSortAreaGroup));
      ref.insert(ref.begin() + long(at), a);
      created.push_back(UtiCreateArea(tag.c_str(), a.group));
      std::vector<std::string> want;
      for (const RefArea& r : ref) want.push_back(r.tag);
      ASSERT_EQ(Tags(), want) << "seed " << run.seed << " step " << step;
      // The probe never carries a step number, so in the run with unique tags it matches no area
      // and checks the null answer.
      std::string probe = std::string(apszSyllables[rng() % 7]) + apszSyllables[rng() % 7];
      for (char& ch : probe) ch = (rng() & 1) ? UtiToUpper(ch) : UtiToLower(ch);
      ASSERT_EQ(UtiFindArea(probe.c_str()), UtiFindAreaIn(cfg.pAreas, probe.c_str())) << probe;
      // The full pass compares each lookup with a walk of the list, which is too slow for each of
      // 2500 steps. It runs at steps 0, 97, 194 and so on, unless that step removed an area.
      if (step % 97 != 0) continue;
      // Every tag looked up in list order, as Squish's file does it: the area after the
      // one found last is tried first, and a tag there twice must still give the first.
      for (AreaRec* p = cfg.pAreas; p; p = p->pNext) {
        std::string tag = p->achTag;
        for (char& ch : tag) ch = (rng() & 1) ? UtiToUpper(ch) : UtiToLower(ch);
        ASSERT_EQ(UtiFindArea(tag.c_str()), UtiFindAreaIn(cfg.pAreas, tag.c_str())) << tag;
      }
    }
  }
}

TEST_F(CfgOpsTest, LookupsInListOrderStayExactWhenTheListChanges) {
  // Squish's file finds its areas in list order; each answer must still be the first
  // area of the tag, also after an area was taken out or a tag entered twice.
  RunFlags = fSortAreaTag;
  AreaRec* pA = UtiCreateArea("A", 'A');
  AreaRec* pB = UtiCreateArea("B", 'A');
  AreaRec* pC = UtiCreateArea("C", 'A');
  EXPECT_EQ(UtiFindArea("a"), pA);
  EXPECT_EQ(UtiFindArea("B"), pB);
  EXPECT_EQ(UtiFindArea("C"), pC);
  // B again after C goes back in the list, so the area following the last one found is the wrong
  // guess here.
  EXPECT_EQ(UtiFindArea("B"), pB);
  EXPECT_EQ(UtiFindArea("D"), nullptr);
  ASSERT_TRUE(UtiUnlinkArea(pB));
  CfgKeepArea(pB);
  EXPECT_EQ(UtiFindArea("A"), pA);
  // A was found last and is now followed by C. The answer must be null, neither the record taken
  // out nor its successor.
  EXPECT_EQ(UtiFindArea("B"), nullptr);
  EXPECT_EQ(UtiFindArea("C"), pC);
  // "c" goes in front of C (the walk stops at the first tag not below it).
  AreaRec* pSecondC = UtiCreateArea("c", 'A');
  EXPECT_EQ(pSecondC->pNext, pC);
  EXPECT_EQ(UtiFindArea("A"), pA);
  // The entry spelled "c" is the first match, and it wins over the later one whose spelling is
  // exactly that of the lookup.
  EXPECT_EQ(UtiFindArea("C"), pSecondC);
  EXPECT_EQ(UtiFindArea("C"), UtiFindAreaIn(cfg.pAreas, "C"));
}

TEST_F(CfgOpsTest, TagOrderAcrossGroupsIsSortedIntoGroups) {
  // Tags in order across groups, with both settings: every area goes into the middle
  // of the list, at the end of its group (the benchmark times this case).
  RunFlags = fSortAreaTag | fSortAreaGroup;
  const int kAreas = 5000;
  char tag[32];
  for (int i = 0; i < kAreas; ++i) {
    // Zero padding makes text order equal number order. TAG0000008 is in group A, so it goes right
    // behind TAG0000000 and in front of TAG0000001, which is in group B.
    std::snprintf(tag, sizeof tag, "TAG%07d", i);
    UtiCreateArea(tag, char('A' + i % 8));
  }
  int count = 0;
  const AreaRec* pPrev = nullptr;
  for (const AreaRec* p = cfg.pAreas; p; pPrev = p, p = p->pNext, ++count) {
    if (pPrev) {
      ASSERT_TRUE(pPrev->chGroup < p->chGroup || X_STRICMP(pPrev->achTag, p->achTag) < 0);
    }
  }
  // The loop above only looks at neighbours; the count shows that no area was lost from the chain.
  EXPECT_EQ(count, kAreas);
}

TEST_F(CfgOpsTest, LinksKeepAscendingOrderWithoutDuplicates) {
  AreaRec* pArea = UtiCreateArea("X", 'A');
  EXPECT_TRUE(UtiAddLink(pArea, A(2, 345, 10), true));
  EXPECT_TRUE(UtiAddLink(pArea, A(1, 1, 1), false));
  EXPECT_TRUE(UtiAddLink(pArea, A(2, 345, 9, 1), true));
  EXPECT_TRUE(UtiAddLink(pArea, A(2, 345, 9), true));
  std::vector<std::string> order;
  for (LinkRec* p = pArea->pLinks; p; p = p->pNext) order.push_back(UtiFormatAddr(p->netAddr));
  // The parts are compared as numbers, so node 9 comes before 10, and a node comes before its own
  // points.
  EXPECT_EQ(order, (std::vector<std::string>{"1:1/1", "2:345/9", "2:345/9.1", "2:345/10"}));
  EXPECT_EQ(pArea->pLinks->pNext->pPrev, pArea->pLinks);
  EXPECT_EQ(pArea->flags, fSqshChanged | fOwnChanged);

  // Cleared so that the next checks see only what the following calls set.
  pArea->flags = 0;
  // The address is already there as an active link. Asking for it as passive is still a duplicate:
  // the call returns false and marks no change.
  EXPECT_FALSE(UtiAddLink(pArea, A(2, 345, 9), false));
  EXPECT_EQ(pArea->flags, 0);

  LinkRec* pLink = UtiFindLink(pArea, A(1, 1, 1));
  ASSERT_NE(pLink, nullptr);
  // The link was added as passive, so there is nothing to switch, and an unchanged area must not
  // be marked as changed.
  EXPECT_FALSE(UtiSwitchLink(pArea, pLink, false));
  EXPECT_EQ(pArea->flags, 0);
  EXPECT_TRUE(UtiSwitchLink(pArea, pLink, true));
  EXPECT_TRUE(pLink->flags & fActive);
  EXPECT_EQ(pArea->flags, fSqshChanged | fOwnChanged);

  pArea->flags = 0;
  EXPECT_TRUE(UtiRemoveLink(pArea, A(1, 1, 1)));
  EXPECT_EQ(pArea->flags, fSqshChanged);
  EXPECT_FALSE(UtiRemoveLink(pArea, A(1, 1, 1)));
  // The removed link was the head, so the link that took its place must have lost its back
  // pointer.
  EXPECT_EQ(pArea->pLinks->pPrev, nullptr);
  EXPECT_EQ(UtiFindLink(pArea, A(1, 1, 1)), nullptr);
}

TEST_F(CfgOpsTest, LinkWithReasonIsADetailLine) {
  RunFlags |= fDetailedLog;
  AreaRec* pArea = UtiCreateArea("FIDO.SYSOP", 'A');
  testing::internal::CaptureStderr();
  UtiAddLink(pArea, A(2, 345, 1), false, "by request");
  // The capture starts after the area is created and the whole text is compared, so the call may
  // log this one line and nothing else.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "- Link 2:345/1 to passive list for FIDO.SYSOP by request\n");
}

TEST_F(CfgOpsTest, ChangeListKeepsOneEntryPerArea) {
  AreaRec* pA = UtiCreateArea("A", 'A');
  AreaRec* pB = UtiCreateArea("B", 'A');
  UtiChangeMark(pA, 1);
  UtiChangeMark(pB, 2);
  // A is marked a second time: its entry keeps its place in front of B and takes the new kind 3 in
  // place of 1.
  UtiChangeMark(pA, 3);
  ASSERT_NE(pChanges, nullptr);
  EXPECT_EQ(pChanges->pArea, pA);
  EXPECT_EQ(pChanges->kind, 3);
  EXPECT_EQ(pChanges->pNext->pArea, pB);
  EXPECT_EQ(pChanges->pNext->pNext, nullptr);
  UtiChangeClear();
  EXPECT_EQ(pChanges, nullptr);
  // B had an entry before the clearing. Marking it again must make a new one, not update the entry
  // that is gone.
  UtiChangeMark(pB, 4);
  EXPECT_EQ(pChanges->pArea, pB);
  EXPECT_EQ(pChanges->pNext, nullptr);
}

TEST_F(CfgOpsTest, AreaAddressFromThePFlag) {
  const struct {
    const char* pszFlags;
    // Flags after a word without a dash are not read, so -p2:1/1 is passed over. A bare ".3" takes
    // zone, net and node from netPrimary and gives 2:345/6.3.
    NetAddr want;
    bool fLogged;
  } cases[] = {
      {"-$ -x2:345/1 -p2:345/7.1 -0", A(2, 345, 7, 1), false},
      {"-$-0", A(2, 345, 6), false},
      {"-$-P.3 ", A(2, 345, 6, 3), false},
      {"-$ word -p2:1/1", A(2, 345, 6), false},
      {"-$ -pxyz", A(2, 345, 6), true},
      {"", A(2, 345, 6), false},
  };
  AreaRec* pArea = UtiCreateArea("AREA", 'A');
  for (const auto& c : cases) {
    std::string flags = c.pszFlags;
    // The area only borrows this buffer, which ends with the loop pass.
    pArea->pszSqshFlags = flags.data();
    testing::internal::CaptureStderr();
    EXPECT_EQ(UtiAreaAddress(pArea), c.want) << c.pszFlags;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.fLogged ? "! Can't evaluate node address in -p<node> flag, area: AREA\n" : "");
  }
  // Replaces the pointer into the last pass's string and checks that an area without flags gets
  // the primary address.
  pArea->pszSqshFlags = nullptr;
  EXPECT_EQ(UtiAreaAddress(pArea), netPrimary);
}

TEST_F(CfgOpsTest, ZoneEvaluationFromAutocreateNodes) {
  AddNode(A(1, 100, 1), fNodeAutoCreate);
  AddNode(A(2, 100, 2), 0);
  AddNode(A(2, 100, 3), fNodeAutoCreate);
  AddNode(A(3, 100, 3), fNodeAutoCreate);
  NetAddr addr{0, 100, 1, 7};
  EXPECT_TRUE(UtiEvalZone(&addr));
  // The whole address of the node found is taken over, so point 7 is gone too.
  EXPECT_EQ(addr, A(1, 100, 1));
  addr = {0, 100, 2, 0};
  EXPECT_TRUE(UtiEvalZone(&addr));
  // Node 2:100/2 lacks fNodeAutoCreate and is not considered. The call still returns true, so true
  // alone does not mean that a zone was found.
  EXPECT_EQ(addr.zone, 0);
  addr = {0, 100, 3, 0};
  testing::internal::CaptureStderr();
  // Two autocreate nodes share 100/3 in different zones. Only this ambiguity makes the call fail.
  EXPECT_FALSE(UtiEvalZone(&addr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "! Can't evaluate zone: 100/3 is both in zone 2 and 3\n");
}

TEST_F(CfgOpsTest, NodeLookupsSysopAndAttributes) {
  NodeRec* p1 = AddNode(A(2, 345, 1), fNodeKill | fNodeCrash);
  NodeRec* p2 = AddNode(A(2, 345, 2), fNodeHold);
  p2->pszSysop = UtiStrDup("John Doe");
  EXPECT_EQ(UtiFindNode(A(2, 345, 1)), p1);
  EXPECT_EQ(UtiFindNode(A(2, 345, 1, 1)), nullptr);
  EXPECT_STREQ(UtiNodeSysop(p1), "SysOp");
  EXPECT_STREQ(UtiNodeSysop(p2), "John Doe");
  EXPECT_STREQ(UtiNodeSysop(nullptr), "SysOp");
  EXPECT_EQ(UtiNodeMsgAttr(p1), 0x0001 | 0x0100 | 0x0080 | 0x0002);
  EXPECT_EQ(UtiNodeMsgAttr(p2), 0x0001 | 0x0100 | 0x0200);
  cfg.dwDefNodeFlags = fNodeKill;
  EXPECT_EQ(UtiNodeMsgAttr(nullptr), 0x0001 | 0x0100 | 0x0080);

  UplinkRec* pUp = UtiNewRec<UplinkRec>();
  pUp->pNode = p2;
  UtiAppendUplink(pUp);
  UplinkRec* pUp2 = UtiNewRec<UplinkRec>();
  pUp2->pNode = p2;
  UtiAppendUplink(pUp2);
  EXPECT_EQ(UtiFindUplink(A(2, 345, 2)), pUp);
  EXPECT_EQ(UtiFindUplink(A(2, 345, 1)), nullptr);
  EXPECT_EQ(UtiFindUplinkOfNode(p2), pUp);
  EXPECT_EQ(UtiFindUplinkOfNode(p1), nullptr);
}

TEST_F(CfgOpsTest, IdleCandidateAndAreaUplink) {
  NodeRec* pUpNode = AddNode(A(2, 345, 1));
  UplinkRec* pUp = UtiNewRec<UplinkRec>();
  pUp->pNode = pUpNode;
  UtiAppendUplink(pUp);
  AreaRec* pArea = UtiCreateArea("PASS", 'A');
  char achPassthru[] = "-0 ", achSquish[] = "-$";
  pArea->pszSqshFlags = achPassthru;
  UtiAddLink(pArea, A(2, 345, 1), false);
  UtiAddLink(pArea, A(2, 345, 9), true);
  EXPECT_FALSE(UtiIdleCandidate(pArea));  // two links count
  EXPECT_EQ(UtiAreaUplink(pArea), pUp);
  RunFlags |= fIdleIgnorePassive;
  EXPECT_TRUE(UtiIdleCandidate(pArea));  // only the active one counts
  // The area's link to the uplink is passive, so with fIdleIgnorePassive it no longer counts as
  // the area's uplink.
  EXPECT_EQ(UtiAreaUplink(pArea), nullptr);
  RunFlags = 0;
  // With RunFlags cleared the passive link counts again, but 2:345/9 is now ignored, which leaves
  // one link.
  cfg.anetIdleIgnore[0] = A(2, 345, 9);
  EXPECT_TRUE(UtiIdleCandidate(pArea));
  pArea->pszSqshFlags = achSquish;
  // The links are as before; without -0 in its flags the area is no candidate whatever their
  // number.
  EXPECT_FALSE(UtiIdleCandidate(pArea));
}

TEST_F(CfgOpsTest, NewAreaInfoChoosesUplinkThenMaskThenDefault) {
  // FIDO.SYSOP fits both tag masks. The node's own line wins although it comes second; for a node
  // without a line the first fitting mask in file order decides, so F and not S.
  ReadOwn("Address 2:345/6\nNewAreaGroup =FIDO.* F\nNewAreaGroup =2:345/1 U\nNewAreaGroup =*.SYSOP S\n");
  NodeRec* pNode = AddNode(A(2, 345, 1));
  NodeRec* pOther = AddNode(A(2, 345, 2));
  EXPECT_EQ(CfgNewAreaInfo("FIDO.SYSOP", pNode)->chGroup, 'U');
  EXPECT_EQ(CfgNewAreaInfo("FIDO.SYSOP", pOther)->chGroup, 'F');
  EXPECT_EQ(CfgNewAreaInfo("LOCAL.SYSOP", nullptr)->chGroup, 'S');
  EXPECT_EQ(CfgNewAreaInfo("LOCAL.CHAT", pOther), &cfg.newAreaDefault);
}

TEST_F(CfgOpsTest, FindAreaByPathComparesFullPathsWithoutCase) {
  AreaRec* pA = UtiCreateArea("A", 'A');
  pA->pszPath = UtiStrDup("C:\\NO\\DRIVE");
  AreaRec* pB = UtiCreateArea("B", 'A');
  pB->pszPath = UtiStrDup((dir_.Path() + "/Echo/Sub/../Base").c_str());
  // Puts a file into Echo so that the folder both spellings lead to exists before the lookup.
  dir_.Write("Echo/x", "");
  testing::internal::CaptureStderr();
  // Area A's path cannot be resolved. It is logged and passed over, and the search goes on to B.
  EXPECT_EQ(UtiFindAreaByPath((dir_.Path() + "/ECHO/BASE").c_str()), pB);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "! Can't make full path: C:\\NO\\DRIVE (area A)\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(UtiFindAreaByPath("D:\\X"), nullptr);
  // When the path asked for fails itself, no area is tried: the line about area A does not appear
  // again.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "! Can't make full path: D:\\X\n");
}

}  // namespace
