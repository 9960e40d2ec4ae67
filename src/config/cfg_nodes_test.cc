// Node, UpLink and PasswordList lines, password list and area mask files, node groups.
#include "config/cfg_nodes.h"

#include <gtest/gtest.h>

#include "config/cfg_test_fixture.h"
#include "util/uti_list.h"

namespace {

class CfgNodesTest : public CfgTest {
 protected:
  void SetUp() override {
    CfgTest::SetUp();
    // Short addresses in the tests are completed from this one: "Node 1" means 2:345/1 and "Node
    // 1.5" means 2:345/1.5.
    netPrimary = A(2, 345, 6);
  }

  void ExpectFatal(const std::string& text, const std::string& message) {
    std::string path = dir_.Write("bad.cfg", text);
    EXPECT_EXIT(CfgReadFile(path, CfgOwnTable(), CfgFileKind::kOwn), testing::ExitedWithCode(255),
                Literal(InDir(message)))
        << text;
  }

  // Collects the masks in list order, so that comparisons also check the order in which they were
  // added.
  std::vector<std::string> Masks(const UplinkRec* pUplink) {
    std::vector<std::string> out;
    for (TagString* p = pUplink->masks; p; p = p->pNext) out.push_back(p->achText);
    return out;
  }
};

TEST_F(CfgNodesTest, NodeWithOnlyAddressAndPasswordTakesTheDefaults) {
  ReadOwn("DefaultNodeFlags +H +O9 -L3 +E40\nNode 1 SeCrEt\n");
  NodeRec* pNode = UtiFindNode(A(2, 345, 1));
  ASSERT_NE(pNode, nullptr);
  EXPECT_STREQ(pNode->achPassword, "SeCrEt");
  EXPECT_EQ(pNode->flags, fNodeHold | fNodeForward | fNodeLinkLimit);
  EXPECT_EQ(pNode->maxFreq, 9);
  EXPECT_EQ(pNode->maxLinks, 40);
  EXPECT_EQ(pNode->level, 3);
  EXPECT_EQ(pNode->pszGroupSpec, nullptr);
  EXPECT_EQ(pNode->pszSysop, nullptr);
}

TEST_F(CfgNodesTest, FullNodeLineWithPasswordFromTheList) {
  dir_.Write("pw.lst", "; passwords\nPassword 2:345/1 fromlist,ignored\n");
  ReadOwn("DefaultNodeFlags +H +E40\nPasswordList " + dir_.File("pw.lst") +
          "\nNode 2:345/1 * AB +K-H +O5 +R3 -E \"John Doe\" ; comment\nNode 2 x *bB +E12\n");
  NodeRec* pNode = UtiFindNode(A(2, 345, 1));
  ASSERT_NE(pNode, nullptr);
  EXPECT_STREQ(pNode->achPassword, "fromlist");
  EXPECT_STREQ(pNode->pszGroupSpec, "AB");
  EXPECT_EQ(pNode->flags, fNodeKill | fNodeForward | fNodeRescan);
  EXPECT_EQ(pNode->maxFreq, 5);
  EXPECT_EQ(pNode->maxRescan, 3);
  EXPECT_EQ(pNode->maxLinks, 0);
  EXPECT_EQ(UtiFindNode(A(2, 345, 2))->maxLinks, 12);
  EXPECT_STREQ(pNode->pszSysop, "John Doe");
  EXPECT_STREQ(UtiFindNode(A(2, 345, 2))->pszGroupSpec, "*b");
  EXPECT_EQ(cfg.pNodes->pNext, UtiFindNode(A(2, 345, 2)));
}

TEST_F(CfgNodesTest, NodeLineErrors) {
  const struct {
    const char* pszText;
    const char* pszMessage;
  } cases[] = {
      {"Node\n", "! Line 1 in bad.cfg: Node address missing\n"},
      {"Node 2:345/x pw\n", "! Line 1 in bad.cfg: Invalid address: '2:345/x'\n"},  // never the password
      {"Node 1 a\nNode 2:345/1 b\n", "! Line 2 in bad.cfg: Node 2:345/1 is already defined\n"},
      {"Node 1\n", "! Line 1 in bad.cfg: Password missing for node 2:345/1\n"},
      {"Node 1 12345678901234567\n", "! Line 1 in bad.cfg: Password is too long for node 2:345/1\n"},
      {"Node 1 *\n", "! Line 1 in bad.cfg: Password for node 2:345/1 is not found in password list\n"},
      {"Node 1 pw A1\n", "! Line 1 in bad.cfg: Invalid group character: '1'\n"},
      {"Node 1 pw +K +Q -H\n", "! Line 1 in bad.cfg: Unknown node flag: '+Q -H'\n"},
      {"Node 1 pw \"Name\" extra\n", "! Line 1 in bad.cfg: Extra characters: 'extra'\n"},
      {"Node 1 pw 5\n", "! Line 1 in bad.cfg: Extra characters: '5'\n"},
      {"Node 1.5 pw +A\n", "! Line 1 in bad.cfg: Autocreate flag can't be set for a point address 2:345/1.5\n"},
  };
  for (const auto& c : cases) ExpectFatal(c.pszText, c.pszMessage);
  ReadOwn("Node 1 1234567890123456\nNode 1.5 pw -A\n");
  EXPECT_NE(UtiFindNode(A(2, 345, 1, 5)), nullptr);
}

TEST_F(CfgNodesTest, NodeFlagLetters) {
  const struct {
    const char* pszFlags;
    uint32_t flags;
  } cases[] = {
      {"+K+H+C+P", fNodeKill | fNodeHold | fNodeCrash | fNodeKeepRequest},
      {"+a +f +n +v +i +s +y +z", fNodeAutoCreate | fNodeForceCreate | fNodeNoPassthru | fNodeSeeHidden |
                                      fNodeRules | fNodeSetPacker | fNodeNoNotify | fNodeNoHostReply},
      {"+!C+!D", fNodeCreate | fNodeDestroy},
      {"+m+K -M", fNodeKill},
      {"+M", fNodeActForOthers},
      {"+O -O7", 0},
      {"+E5", fNodeLinkLimit},
      {"+e -E7", 0},
      {"+R2+L4", fNodeRescan},
  };
  for (const auto& c : cases) {
    SetUp();
    ReadOwn(std::string("Node 1 pw ") + c.pszFlags + "\n");
    EXPECT_EQ(cfg.pNodes->flags, c.flags) << c.pszFlags;
  }
  EXPECT_EQ(cfg.pNodes->maxRescan, 2);
  EXPECT_EQ(cfg.pNodes->level, 4);
}

TEST_F(CfgNodesTest, UplinkLines) {
  // Just the first token of a line counts, and the comment and empty lines add nothing. The
  // lower-case mask must come out upper-cased.
  dir_.Write("masks.lst", "  fido.sysop  comment\n;skip\n\nLOCAL.*\n");
  // The first three uplinks share one node, which is allowed for uplinks though a node address may
  // be defined once only.
  ReadOwn("Node 2:345/1 pw\nUpLink 2:345/1 +L2 +P2:345/7.1 AreaFix FIDO.* @" + dir_.File("masks.lst") +
          " last\nUpLink 2:345/1 -A AreaMgr *\nUpLink 2:345/1 @C:\\BIN\\REQ.BAT\n"
          "UpLink 1 ++-*+C+N robot\n");
  UplinkRec* p = cfg.pUplinks;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->pNode, UtiFindNode(A(2, 345, 1)));
  EXPECT_EQ(p->level, 2);
  EXPECT_EQ(p->netFrom, A(2, 345, 7, 1));
  EXPECT_EQ(p->flags, fUplinkAreaFix);
  EXPECT_STREQ(p->pszName, "AreaFix");
  // The two masks from the file stand between "FIDO.*" and "LAST", exactly where the "@" token
  // was.
  EXPECT_EQ(Masks(p), (std::vector<std::string>{"FIDO.*", "FIDO.SYSOP", "LOCAL.*", "LAST"}));
  p = p->pNext;
  // Written as "-A" on this line: for uplink flags a minus sets the flag just as a plus does.
  EXPECT_EQ(p->flags, fUplinkAreaFix);
  EXPECT_STREQ(p->pszName, "AreaMgr");
  EXPECT_EQ(Masks(p), (std::vector<std::string>{"*"}));
  p = p->pNext;
  EXPECT_EQ(p->flags, fUplinkProgram);
  EXPECT_STREQ(p->pszName, "C:\\BIN\\REQ.BAT");
  EXPECT_EQ(p->masks, nullptr);
  p = p->pNext;
  // "++-*+C+N" is read in pairs of sign and letter, as "++", "-*", "+C" and "+N".
  EXPECT_EQ(p->flags, fUplinkNoPlus | fUplinkSingle | fUplinkLower | fUplinkNoPassthru);
  EXPECT_STREQ(p->pszName, "robot");
  // Of the three uplinks at this address both lookups must return the first in list order.
  EXPECT_EQ(UtiFindUplink(A(2, 345, 1)), cfg.pUplinks);
  EXPECT_EQ(UtiFindUplinkOfNode(cfg.pNodes), cfg.pUplinks);
}

TEST_F(CfgNodesTest, UplinkLineErrors) {
  const struct {
    const char* pszText;
    const char* pszMessage;
  } cases[] = {
      {"UpLink\n", "! Line 1 in bad.cfg: Uplink address missing\n"},
      {"UpLink x AreaFix\n", "! Line 1 in bad.cfg: Invalid uplink address: 'x AreaFix'\n"},
      {"UpLink 2:345/1 AreaFix FIDO.*\nNode 2:345/1 pw\n", "! Line 1 in bad.cfg: Uplink node 2:345/1 is not defined\n"},
      {"Node 1 pw\nUpLink 1 +Q AreaFix\n", "! Line 2 in bad.cfg: Unknown uplink flag: '+Q AreaFix'\n"},
      {"Node 1 pw\nUpLink 1 +Px AreaFix\n", "! Line 2 in bad.cfg: Invalid address: '+Px'\n"},
      {"Node 1 pw\nUpLink 1 +L2\n", "! Line 2 in bad.cfg: Invalid uplink areafix type: '1 +L2'\n"},
      {"Node 1 pw\nUpLink 1 @\n", "! Line 2 in bad.cfg: Missing file name after @\n"},
      {"Node 1 pw\nUpLink 1 AreaFix A.* @ B.*\n", "! Line 2 in bad.cfg: Missing file name after @\n"},
  };
  for (const auto& c : cases) ExpectFatal(c.pszText, c.pszMessage);
  std::string missing = dir_.File("none.lst");
  ExpectFatal("Node 1 pw\nUpLink 1 AreaFix @" + missing + "\n", "! Can't open file: " + missing + " (");
}

TEST_F(CfgNodesTest, PasswordListFiles) {
  // The last line repeats the first address with the password in another case, which is tolerated.
  // The other lines cover an absent prefix, prefixes in different case and extra blanks.
  dir_.Write("a.lst", "  2:345/1   first,rest of line  \n\n; comment\npassword 2:345/2 second\n"
                      "PASSWORD   3 third\n2:345/1 FIRST\n");
  ReadOwn("PasswordList " + dir_.File("a.lst") + "\n");
  ASSERT_NE(UtiFindPassword(A(2, 345, 1)), nullptr);
  EXPECT_STREQ(UtiFindPassword(A(2, 345, 1))->achPassword, "first");
  EXPECT_STREQ(UtiFindPassword(A(2, 345, 2))->achPassword, "second");
  EXPECT_STREQ(UtiFindPassword(A(2, 345, 3))->achPassword, "third");
  EXPECT_EQ(UtiFindPassword(A(2, 345, 4)), nullptr);
  // Three records in all: the repeated address added none.
  EXPECT_EQ(cfg.pPasswords->pNext->pNext->pNext, nullptr);
}

TEST_F(CfgNodesTest, PasswordListFileErrors) {
  const struct {
    const char* pszFile;
    const char* pszMessage;  // the file's path follows
  } cases[] = {
      {"2:345/1 a\n2:345/1 b\n", "! Duplicate password for node 2:345/1 in line 2 file: "},
      {"Password\n", "! Missing node address in line 1 file: "},
      {"; x\n1:x pw\n", "! Invalid node address in line 2 file: "},
      {"2:345/1\n", "! Missing password in line 1 file: "},
      {"2:345/1 ,x\n", "! Missing password in line 1 file: "},
      {"2:345/1 12345678901234567\n", "! Password is too long in line 1 file: "},
  };
  for (const auto& c : cases) {
    std::string path = dir_.Write("bad.lst", c.pszFile);
    // The path is joined on here because the file is written anew for each case.
    ExpectFatal("PasswordList " + path + "\n", c.pszMessage + path + "\n");
  }
  // A line of 1022 characters is too long. The one below has 8 + 1011 + 2 = 1021 characters before
  // its line end and must still load, so the pair marks the exact limit.
  std::string longLine = dir_.Write("long.lst", "2:345/1 pw\n" + std::string(1022, 'x') + "\n");
  ExpectFatal("PasswordList " + longLine + "\n", "! Line 2 is too long in file '" + longLine + "'\n");
  std::string fits = dir_.Write("fits.lst", "2:345/1 " + std::string(1011, ' ') + "pw\n");
  ReadOwn("PasswordList " + fits + "\n");
  EXPECT_STREQ(UtiFindPassword(A(2, 345, 1))->achPassword, "pw");
}

TEST_F(CfgNodesTest, MaskFileLoaderKeepsOrderAndRefusesEmptyName) {
  TagString* pList = nullptr;
  EXPECT_FALSE(UtiLoadMaskFile("", &pList));
  // An entry made beforehand shows that loading adds to the list instead of replacing it.
  ASSERT_TRUE(UtiTagListAdd(&pList, "FIRST", -1, -1));
  // The first line ends in a carriage return and a line feed, and neither may end up in the mask.
  ASSERT_TRUE(UtiLoadMaskFile(dir_.Write("m.lst", "b.*\r\n  c  d\n"), &pList));
  std::vector<std::string> out;
  for (TagString* p = pList; p; p = p->pNext) out.push_back(p->achText);
  EXPECT_EQ(out, (std::vector<std::string>{"FIRST", "B.*", "C"}));
  // This list is not part of cfg, so the test frees it itself.
  UtiListFree(&pList);
}

TEST_F(CfgNodesTest, NodeGroupsFromSpecDefaultsAndUsedGroups) {
  ReadOwn("DefaultNodeGroups AB\nNode 1 pw *C\nNode 2 pw\nNode 3 pw cAa*\nNode 4 pw D\n");
  // The configuration read here defines no areas, so the used groups are set by hand before the
  // groups are computed.
  achAllGroups = "AC";
  CfgNodeGroups();
  // Own letters come first, then the defaults that "*" brings in; "B" is missing because no area
  // uses it.
  EXPECT_STREQ(UtiFindNode(A(2, 345, 1))->pszGroup, "CA");
  EXPECT_STREQ(UtiFindNode(A(2, 345, 2))->pszGroup, "A");
  EXPECT_STREQ(UtiFindNode(A(2, 345, 3))->pszGroup, "cA");
  // "D" is not among the used groups and there is no "*" to add the defaults, so nothing is left.
  EXPECT_STREQ(UtiFindNode(A(2, 345, 4))->pszGroup, "");
}

}  // namespace
