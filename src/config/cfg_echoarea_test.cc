// EchoArea lines of both files and their merge, and Squish's other keywords.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/cfg_descr.h"
#include "config/cfg_test_fixture.h"
#include "testing/fixtures.h"
#include "util/uti_addr.h"
#include "util/uti_list.h"
#include "util/uti_wild.h"

namespace {

// Own lines go in through ReadOwn and Squish's through ReadSqsh, and both fill the same area list.
// Tests of the merge read the own file first, because an area's group, passive links and warnings
// depend on what is already there when Squish's line arrives.
class CfgEchoAreaTest : public CfgTest {
 protected:
  void SetUp() override {
    CfgTest::SetUp();
    // Short addresses are completed from this one, so a bare 1 that starts a list of links means
    // 2:345/1. A first Address keyword in Squish's file must also agree with it, or reading ends
    // the program.
    netPrimary = A(2, 345, 6);
  }

  // Nothing is reset here: areas that ReadOwn or an earlier call left behind stay and are merged
  // with the new lines.
  void ReadSqsh(const std::string& text) {
    CfgReadFile(dir_.Write("squish.cfg", text), CfgSqshTable(), CfgFileKind::kSqsh);
  }

  // The reading runs in a child process, so a fatal line leaves this process and its area list as
  // they were. The own text is read before Squish's; a file that is not under test is passed as an
  // empty string.
  void ExpectFatal(const std::string& own, const std::string& sqsh, const std::string& message) {
    EXPECT_EXIT(
        {
          ReadOwn(own);
          ReadSqsh(sqsh);
          std::exit(0);
        },
        testing::ExitedWithCode(255), Literal(InDir(message)))
        << own << sqsh;
  }

  // The links of the area as "address" or "address passive", in list order.
  static std::vector<std::string> Links(const AreaRec* pArea) {
    std::vector<std::string> out;
    // Asking for the first link parses link texts that are still waiting, so a test of HasUnparsed
    // has to look before it calls this.
    for (const LinkRec* p = pArea->pLinks; p; p = p->pNext) {
      out.push_back(std::string(UtiFormatAddr(p->netAddr)) + ((p->flags & fActive) ? "" : " passive"));
    }
    return out;
  }

  AreaRec* Area(const char* pszTag) {
    // A missing area is reported but null still comes back, because an ASSERT can't be used in a
    // function that returns a value. A caller that goes on to use many fields asserts on the
    // pointer itself.
    AreaRec* pArea = UtiFindArea(pszTag);
    EXPECT_NE(pArea, nullptr) << pszTag;
    return pArea;
  }
};

// The text of the line from an offset on: where the offset points.
std::string From(const std::string& line, uint32_t ofs) { return line.substr(ofs); }

TEST_F(CfgEchoAreaTest, OwnLineWithEveryPart) {
  const std::string line = "  EchoArea FIDO.SYSOP A \"Sysop chat\" +R -L2 2:345/1 2 3 ; moderated";
  ReadOwn(line + "\nEchoArea FIDO.OTHER b\n");
  AreaRec* pArea = Area("FIDO.SYSOP");
  ASSERT_NE(pArea, nullptr);
  EXPECT_EQ(pArea->chGroup, 'A');
  EXPECT_STREQ(pArea->pszDescr, "Sysop chat");
  // The mask takes in the flags that must stay clear too: +R sets neither V nor I, and no Squish
  // line has been seen yet.
  EXPECT_EQ(pArea->flags & (fAreaR | fAreaV | fAreaI | fOwnDefined | fSqshDefined), fAreaR | fOwnDefined);
  EXPECT_EQ(pArea->level, 2);
  // Links of the own file are passive. The bare 2 and 3 take zone and net from the address before
  // them.
  EXPECT_EQ(Links(pArea), (std::vector<std::string>{"2:345/1 passive", "2:345/2 passive", "2:345/3 passive"}));
  // Offsets count from the start of the line, its leading blanks included, and the links offset
  // runs through to the comment.
  EXPECT_EQ(From(line, pArea->ofsOwnLinks), "2:345/1 2 3 ; moderated");
  EXPECT_EQ(From(line, pArea->ofsOwnComment), "; moderated");
  // The group letter b is stored in upper case, and each new group is added to the list of all
  // groups.
  EXPECT_EQ(Area("FIDO.OTHER")->chGroup, 'B');
  EXPECT_EQ(achAllGroups, "AB");
}

TEST_F(CfgEchoAreaTest, OwnLineFlagsAndOffsetsWithoutLinks) {
  ReadOwn("DefaultAreaFlags +V -L1\nDefaultAreaDescr \"none\"\n"
          "EchoArea PLAIN C\n"
          "EchoArea FLAGS C +R+V -v +Irules/flags.rul -L7\n"
          "EchoArea NOTE C \"\" ;Rules are posted weekly\n"
          "EchoArea BLANKS C    %  comment\n");
  // A line that gives neither flags nor description takes both from the Default keywords above it.
  AreaRec* pPlain = Area("PLAIN");
  EXPECT_EQ(pPlain->flags & fAreaV, fAreaV);
  EXPECT_EQ(pPlain->level, 1);
  EXPECT_STREQ(pPlain->pszDescr, "none");
  // Offset 0 means that there is no comment; a real one can't start there, since the keyword comes
  // first.
  EXPECT_EQ(pPlain->ofsOwnComment, 0u);
  // Without links the offset is the place where they would go, here the end of the line: 8 + 1 + 5
  // + 1 + 1 = 16.
  EXPECT_EQ(pPlain->ofsOwnLinks, std::string("EchoArea PLAIN C").size());
  AreaRec* pFlags = Area("FLAGS");
  EXPECT_EQ(pFlags->flags & (fAreaR | fAreaV | fAreaI), fAreaR | fAreaI);
  EXPECT_STREQ(pFlags->pszRules, "rules/flags.rul");
  EXPECT_EQ(pFlags->level, 7);
  // A comment that begins with a flag letter is still the comment.
  AreaRec* pNote = Area("NOTE");
  // An empty description in quotes counts as not given, so the default fills it.
  EXPECT_STREQ(pNote->pszDescr, "none");
  EXPECT_EQ(pNote->flags & fAreaR, 0);
  // With a comment but no links both offsets are the same, 19 here, so links put in there come
  // before the comment.
  EXPECT_EQ(pNote->ofsOwnComment, pNote->ofsOwnLinks);
  EXPECT_EQ(pNote->ofsOwnComment, std::string("EchoArea NOTE C \"\" ").size());
  AreaRec* pBlanks = Area("BLANKS");
  // All four blanks are skipped, which gives 21, the place of the percent sign. That sign starts a
  // comment as the semicolon does, otherwise the text after it would be an invalid address.
  EXPECT_EQ(pBlanks->ofsOwnLinks, std::string("EchoArea BLANKS C    ").size());
}

// The tag is matched without regard to case and keeps its first spelling. From a repeated line
// just the links are taken, so group, description, flags, level and offsets remain those of the
// first line.
TEST_F(CfgEchoAreaTest, RepeatedLinesOnlyAddLinks) {
  ReadOwn("EchoArea FIDO.SYSOP A \"first\" +R 2:345/1 ; c\n"
          "EchoArea fido.sysop B \"second\" +V -L9 2:345/2 1\n");
  AreaRec* pArea = Area("FIDO.SYSOP");
  EXPECT_STREQ(pArea->achTag, "FIDO.SYSOP");
  EXPECT_EQ(pArea->chGroup, 'A');
  EXPECT_STREQ(pArea->pszDescr, "first");
  EXPECT_EQ(pArea->flags & (fAreaR | fAreaV), fAreaR);
  EXPECT_EQ(pArea->level, 0);
  EXPECT_EQ(pArea->ofsOwnLinks, std::string("EchoArea FIDO.SYSOP A \"first\" +R ").size());
  // The second line gives 2 and then 1: the list is kept in address order and the 1 that is
  // already there is not added again.
  EXPECT_EQ(Links(pArea), (std::vector<std::string>{"2:345/1 passive", "2:345/2 passive"}));
  // The B of the repeated line was dropped, so it must not show up as a group in use either.
  EXPECT_EQ(achAllGroups, "A");

  // The same rule holds for Squish's lines: P2 and -0 are dropped while the link 4 is added, read
  // as 2:345/4 from the primary address.
  ReadSqsh("EchoArea FIDO.SYSOP P1 -$ 2:345/3 ; first\nEchoArea FIDO.SYSOP P2 -0 4\n");
  EXPECT_STREQ(pArea->pszPath, "P1");
  // The flags are kept as the text up to the first link, with the blank that ends it.
  EXPECT_STREQ(pArea->pszSqshFlags, "-$ ");
  EXPECT_EQ(pArea->ofsSqshComment, std::string("EchoArea FIDO.SYSOP P1 -$ 2:345/3 ").size());
  EXPECT_EQ(Links(pArea).size(), 4u);
  EXPECT_NE(UtiFindLink(pArea, A(2, 345, 4)), nullptr);
}

TEST_F(CfgEchoAreaTest, OwnLineErrors) {
  struct Case {
    const char* pszLine;
    const char* pszMessage;
  };
  // A message quotes the rest of the line from the point where reading stopped, so an open quote
  // takes the links after it along. Flags are allowed before the links alone, which makes a later
  // +R an invalid address. The last two cases show that a repeated line is still checked although
  // its group and description are not used.
  const Case cases[] = {
      {"EchoArea", "! Line 1 in own.cfg: Echo area tag missing\n"},
      {"EchoArea FIDO.SYSOP", "! Line 1 in own.cfg: Echo area group missing\n"},
      {"EchoArea FIDO.SYSOP 1 2:345/1", "! Line 1 in own.cfg: Invalid echo area group: '1 2:345/1'\n"},
      {"EchoArea FIDO.SYSOP A 2:345/1x", "! Line 1 in own.cfg: Invalid address: '2:345/1x'\n"},
      {"EchoArea FIDO.SYSOP A \"Sysop chat 2:345/1", "! Line 1 in own.cfg: Invalid echo area description: 'Sysop chat 2:345/1'\n"},
      {"EchoArea FIDO.SYSOP A +X 2:345/1", "! Line 1 in own.cfg: Invalid address: '+X 2:345/1'\n"},
      {"EchoArea FIDO.SYSOP A 2:345/1 +R", "! Line 1 in own.cfg: Invalid address: '+R'\n"},
      {"EchoArea FIDO.SYSOP A\nEchoArea FIDO.SYSOP 1", "! Line 2 in own.cfg: Invalid echo area group: '1'\n"},
      {"EchoArea FIDO.SYSOP A\nEchoArea FIDO.SYSOP A \"open", "! Line 2 in own.cfg: Invalid echo area description: 'open'\n"},
  };
  for (const Case& c : cases) ExpectFatal(std::string(c.pszLine) + "\n", "", c.pszMessage);
}

TEST_F(CfgEchoAreaTest, SquishLineWithFlagsLinksAndComment) {
  const std::string line = "EchoArea FIDO.SYSOP D:\\ECHO\\SYSOP -$ -p2:345/7.1 2:345/1 5 ; c";
  ReadSqsh(line + "\n");
  AreaRec* pArea = Area("FIDO.SYSOP");
  EXPECT_STREQ(pArea->pszPath, "D:\\ECHO\\SYSOP");
  // The flag text ends where the first address without a dash begins, so -p and its address belong
  // to it and 2:345/7.1 does not become a link.
  EXPECT_STREQ(pArea->pszSqshFlags, "-$ -p2:345/7.1 ");
  EXPECT_EQ(Links(pArea), (std::vector<std::string>{"2:345/1", "2:345/5"}));
  EXPECT_EQ(From(line, pArea->ofsSqshFlags), "-$ -p2:345/7.1 2:345/1 5 ; c");
  EXPECT_EQ(From(line, pArea->ofsSqshLinks), "2:345/1 5 ; c");
  EXPECT_EQ(From(line, pArea->ofsSqshComment), "; c");
  EXPECT_EQ(pArea->flags & (fOwnDefined | fSqshDefined), fSqshDefined);
  // The -p flag overrides the primary address 2:345/6 as the area's own address.
  EXPECT_EQ(UtiAreaAddress(pArea), A(2, 345, 7, 1));
}

TEST_F(CfgEchoAreaTest, SquishFlagAddressesAreTheBaseOfTheLinks) {
  ReadSqsh("EchoArea X1 P -x1:2/3 4 .5\n"
           "EchoArea X2 P -+3:4/5.6 -$ 7 ; no links from here 8\n"
           "EchoArea X4 P\n");
  // The base moves with each address: after -x1:2/3 the 4 is 1:2/4, and .5 is then a point of that
  // node, 1:2/4.5. Had the base stayed at the primary address, the 4 would be 2:345/4.
  EXPECT_EQ(Links(Area("X1")), (std::vector<std::string>{"1:2/4", "1:2/4.5"}));
  // The point of the base 3:4/5.6 is not carried over to the 7, and the 8 is part of the comment.
  EXPECT_EQ(Links(Area("X2")), (std::vector<std::string>{"3:4/7"}));
  AreaRec* pX4 = Area("X4");
  // No flags is a null pointer and not an empty text, so readers of the flags must test for it.
  EXPECT_EQ(pX4->pszSqshFlags, nullptr);
  // With neither flags nor links both offsets are the end of the line, 13.
  EXPECT_EQ(pX4->ofsSqshFlags, pX4->ofsSqshLinks);
  EXPECT_EQ(pX4->ofsSqshLinks, std::string("EchoArea X4 P").size());
  EXPECT_EQ(pX4->pLinks, nullptr);
}

TEST_F(CfgEchoAreaTest, SquishLineErrors) {
  struct Case {
    const char* pszLine;
    const char* pszMessage;
  };
  // An address must follow -x, -p or -+ directly: in "-+ 1" the blank leaves the flag without one.
  // A flag among the links is held to the same rule, and so are the flags of a repeated line,
  // although they are not kept. Address wants a zone, unlike a link. The rejected origin has 60
  // characters, one more than the longest that is accepted.
  const Case cases[] = {
      {"EchoArea A P -p2:345/x 2:345/1", "! Line 1 in squish.cfg: Invalid address: '-p2:345/x 2:345/1'\n"},
      {"EchoArea A P -$ -X", "! Line 1 in squish.cfg: Invalid address: '-X'\n"},
      {"EchoArea A P -+ 1", "! Line 1 in squish.cfg: Invalid address: '-+ 1'\n"},
      {"EchoArea A P 2:345/1 -x51x 7", "! Line 1 in squish.cfg: Invalid address: '-x51x 7'\n"},
      {"EchoArea A P 2:345/1 -X 7", "! Line 1 in squish.cfg: Invalid address: '-X 7'\n"},
      {"EchoArea A P 2:345/1 -$n\"open 7", "! Line 1 in squish.cfg: Invalid address: '-$n\"open 7'\n"},
      {"EchoArea A P 1:1/1\nEchoArea A P2 1:1/2 -p1:x", "! Line 2 in squish.cfg: Invalid address: '-p1:x'\n"},
      {"EchoArea A P 2:345/1 junk ; c", "! Line 1 in squish.cfg: Invalid address: 'junk ; c'\n"},
      {"EchoArea A P -$ 0:1/2", "! Line 1 in squish.cfg: Invalid address: '0:1/2'\n"},
      {"EchoArea", "! Line 1 in squish.cfg: Echo area tag missing\n"},
      {"EchoArea DEMO.CHAT", "! Line 1 in squish.cfg: Echo area path missing\n"},
      {"EchoArea DEMO.CHAT   ", "! Line 1 in squish.cfg: Echo area path missing\n"},
      {"AreasBBS C:\\SQUISH\\AREAS.BBS", "! Line 1 in squish.cfg: Squish AreasBBS mode can't be used with Tarvik\n"},
      {"Address 2:345/7", "! Line 1 in squish.cfg: Different primary address specified for Squish and Tarvik\n"},
      {"Address 345/6", "! Line 1 in squish.cfg: Invalid address: '345/6'\n"},
      {"Origin", "! Line 1 in squish.cfg: Missing origin line: ''\n"},
      {"Origin 123456789012345678901234567890123456789012345678901234567890",
       "! Line 1 in squish.cfg: Invalid origin line: '123456789012345678901234567890123456789012345678901234567890'\n"},
  };
  for (const Case& c : cases) ExpectFatal("", std::string(c.pszLine) + "\n", c.pszMessage);
}

// The nodes that the flags make read-only, found the way the link changes find them:
// each "-x" token of the flags text with its address read from the primary address.
std::vector<std::string> ReadOnlyNodes(const AreaRec* pArea) {
  std::vector<std::string> out;
  const char* p = pArea->pszSqshFlags;
  // An area without flags holds null here.
  if (!p) return out;
  // UtiSkipBlanks moves p to the next token and returns its first character, so the loop ends with
  // the text or at a token that has no dash.
  while (UtiSkipBlanks(p) == '-') {
    // Each token starts again from the primary address, so the flag text has to hold full
    // addresses. A kept "-x51" would be read as 2:345/51 instead of 2:5030/51.
    NetAddr addr = netPrimary;
    if ((p[1] == 'x' || p[1] == 'X') && UtiParseAddr(p + 2, &addr)) out.push_back(UtiFormatAddr(addr));
    // The step goes over a quoted value as a whole, which keeps an "-x" inside quotes from being
    // taken for a flag.
    p = UtiFlagTokenEnd(p, false);
  }
  return out;
}

// The line of a real node's file, flags among the links: each is a flag of the area, and
// one naming a node is the base of the link after it.
TEST_F(CfgEchoAreaTest, SquishLineWithFlagsAmongTheLinks) {
  // The base moves along the line: -p makes .2 to .5 points of 2:5030/177, and -x51 turns .1 into
  // 2:5030/51.1. The -y flags leave it alone, so 101, 111 and 121 are still nodes of 2:5030.
  const std::string line =
      "EchoArea 31.TEST d:\\tc\\echo\\starinfo -$ -$b300000 -$gL -$n\"Local echo\" -p2:5030/177.10 "
      ".2 .3 .4 .5 2:5030/31 -x51 .1 151 251 -y71 -y81 -y91 101 111 121 666:5030/184";
  ReadSqsh(line + "\n");
  AreaRec* pArea = Area("31.TEST");
  ASSERT_NE(pArea, nullptr);
  // The order is by the numbers of the address and not by place in the line, so 51.1 comes before
  // 101 and the points of 177 follow 151.
  EXPECT_EQ(Links(pArea), (std::vector<std::string>{
                              "2:5030/31", "2:5030/51.1", "2:5030/101", "2:5030/111", "2:5030/121",
                              "2:5030/151", "2:5030/177.2", "2:5030/177.3", "2:5030/177.4",
                              "2:5030/177.5", "2:5030/251", "666:5030/184"}));
  // Flags found among the links are added behind those in front. The address of -x51 is written
  // out in full, because the links that gave it its zone and net are not part of this text.
  EXPECT_STREQ(pArea->pszSqshFlags,
               "-$ -$b300000 -$gL -$n\"Local echo\" -p2:5030/177.10 -x2:5030/51 -y71 -y81 -y91");
  EXPECT_EQ(ReadOnlyNodes(pArea), (std::vector<std::string>{"2:5030/51"}));
  EXPECT_EQ(UtiAreaAddress(pArea), A(2, 5030, 177, 10));
  EXPECT_TRUE(UtiIsSquishBase(pArea->pszSqshFlags));
  EXPECT_EQ(From(line, pArea->ofsSqshFlags).substr(0, 12), "-$ -$b300000");
  // This offset marks the first link; the text after it still contains the flags that stand among
  // the links.
  EXPECT_EQ(From(line, pArea->ofsSqshLinks).substr(0, 8), ".2 .3 .4");
  EXPECT_EQ(pArea->ofsSqshComment, 0u);
}

TEST_F(CfgEchoAreaTest, SmallerFormsOfFlagsAmongTheLinks) {
  struct Case {
    const char* pszRest;                 // after "EchoArea T PATH "
    std::vector<std::string> links;
    const char* pszFlags;                // the area's flags text; null: none
    std::vector<std::string> readOnly;
    const char* pszFlagsAt;              // the text from the flags offset on
    const char* pszLinksAt;              // from the links offset on
    const char* pszCommentAt;            // from the comment offset on; null: none
  };
  const Case cases[] = {
      // Right after the first link: the node it names is the base of the next link.
      {"2:345/1 -x346/2 3", {"2:345/1", "2:346/3"}, "-x2:346/2", {"2:346/2"},
       "2:345/1 -x346/2 3", "2:345/1 -x346/2 3", nullptr},
      // In the middle, behind flags in front: one blank between the two kinds.
      {"-$  2:345/1 -$m200 .5 7", {"2:345/1", "2:345/1.5", "2:345/7"}, "-$  -$m200", {},
       "-$  2:345/1 -$m200 .5 7", "2:345/1 -$m200 .5 7", nullptr},
      {"-$\t2:345/1 -$m200 7", {"2:345/1", "2:345/7"}, "-$\t-$m200", {}, "-$\t2:345/1 -$m200 7",
       "2:345/1 -$m200 7", nullptr},
      // At the end, before the comment.
      {"2:345/1 2 -0 -X3 ; c", {"2:345/1", "2:345/2"}, "-0 -X2:345/3", {"2:345/3"},
       "2:345/1 2 -0 -X3 ; c", "2:345/1 2 -0 -X3 ; c", "; c"},
      // A point form: a point of the address before it, then the base of what follows.
      {"2:5030/51 -x.1 .2", {"2:5030/51", "2:5030/51.2"}, "-x2:5030/51.1", {"2:5030/51.1"},
       "2:5030/51 -x.1 .2", "2:5030/51 -x.1 .2", nullptr},
      // A flag of another letter with digits is not an address and moves nothing.
      {"2:5030/31 -y71 .1 -y1:2/3 4", {"2:5030/4", "2:5030/31", "2:5030/31.1"}, "-y71 -y1:2/3", {},
       "2:5030/31 -y71 .1 -y1:2/3 4", "2:5030/31 -y71 .1 -y1:2/3 4", nullptr},
      // A quoted value is one flag, the "-x" inside it too.
      {"-$ 2:345/1 -$n\"a -x9 b\" 2", {"2:345/1", "2:345/2"}, "-$ -$n\"a -x9 b\"", {},
       "-$ 2:345/1 -$n\"a -x9 b\" 2", "2:345/1 -$n\"a -x9 b\" 2", nullptr},
      // The area's own address and its passthru mark, read from among the links as well.
      {"2:345/1 -p7.1 .2 -0", {"2:345/1", "2:345/7.2"}, "-p2:345/7.1 -0", {}, "2:345/1 -p7.1 .2 -0",
       "2:345/1 -p7.1 .2 -0", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszRest);
    // Each case uses the same tag, so the state is set up afresh. Otherwise the line would count
    // as a repeat and its flags would be dropped.
    SetUp();
    const std::string line = std::string("EchoArea T PATH ") + c.pszRest;
    ReadSqsh(line + "\n");
    AreaRec* pArea = Area("T");
    ASSERT_NE(pArea, nullptr);
    // In the -y case the last link is 2:5030/4 and not 1:2/4, because -y1:2/3 is no base.
    EXPECT_EQ(Links(pArea), c.links);
    // Blanks or a tab that end the front flags already part them from the added ones, so "-$  "
    // and "-$m200" join without another blank.
    EXPECT_STREQ(pArea->pszSqshFlags, c.pszFlags);
    EXPECT_EQ(ReadOnlyNodes(pArea), c.readOnly);
    EXPECT_EQ(From(line, pArea->ofsSqshFlags), c.pszFlagsAt);
    EXPECT_EQ(From(line, pArea->ofsSqshLinks), c.pszLinksAt);
    // Offset 0 and a null expectation both turn into the same word, so neither is used as a
    // position or a text.
    EXPECT_EQ(pArea->ofsSqshComment ? From(line, pArea->ofsSqshComment) : "(none)",
              c.pszCommentAt ? c.pszCommentAt : "(none)");
  }
  SetUp();
  ReadSqsh("EchoArea T PATH 2:345/1 -p7.1 .2 -0\n");
  // The 7.1 after -p is completed from the link before it, 2:345/1.
  EXPECT_EQ(UtiAreaAddress(Area("T")), A(2, 345, 7, 1));
  EXPECT_TRUE(UtiIsPassthru(Area("T")->pszSqshFlags));
  // A repeated line only adds links: its flags, among the links or not, stay unread.
  SetUp();
  ReadSqsh("EchoArea T P1 -$ 2:345/1\nEchoArea T P2 -0 2:345/2 -x3 .4\n");
  EXPECT_STREQ(Area("T")->pszSqshFlags, "-$ ");
  // The -x3 of the repeated line is not kept as a flag, yet it is still the base that makes .4 the
  // link 2:345/3.4.
  EXPECT_EQ(Links(Area("T")), (std::vector<std::string>{"2:345/1", "2:345/2", "2:345/3.4"}));
}

// A flag value in double quotes is one flag, blanks and all.
TEST_F(CfgEchoAreaTest, QuotedFlagValues) {
  struct Case {
    const char* pszFlagsAndLinks;  // after "EchoArea Q PATH "
    const char* pszFlags;          // the flags text kept
    const char* pszLinks;          // from the links offset on
  };
  // A quote may open in the middle of a value, as in It"s, and a second quoted part that follows
  // without a blank belongs to the same flag. An apostrophe is an ordinary character. The -p
  // behind a quoted value still counts as a flag and is the base for the bare 8.
  const Case cases[] = {
      {"-$ -$n\"Husky-project (hpt htick fidoconfig)\" -$gA -p2:5020/9696 2:5020/9696.128 2:5020/715",
       "-$ -$n\"Husky-project (hpt htick fidoconfig)\" -$gA -p2:5020/9696 ", "2:5020/9696.128 2:5020/715"},
      {"-$n\"\" 2:345/1", "-$n\"\" ", "2:345/1"},
      {"-$n\"one two\" -$d\"three  four\"\t2:345/1 ; c", "-$n\"one two\" -$d\"three  four\"\t",
       "2:345/1 ; c"},
      {"-$n\"a b\"\"c d\"  2:345/1", "-$n\"a b\"\"c d\"  ", "2:345/1"},
      {"-$nIt\"s a -0 test\" -p2:345/7 8", "-$nIt\"s a -0 test\" -p2:345/7 ", "8"},
      {"-$nO'Neil 2:345/1", "-$nO'Neil ", "2:345/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszFlagsAndLinks);
    SetUp();
    const std::string line = std::string("EchoArea Q PATH ") + c.pszFlagsAndLinks;
    ReadSqsh(line + "\n");
    AreaRec* pArea = Area("Q");
    ASSERT_NE(pArea, nullptr);
    EXPECT_STREQ(pArea->pszSqshFlags, c.pszFlags);
    // With flags in front, their offset is the start of everything that follows the path.
    EXPECT_EQ(From(line, pArea->ofsSqshFlags), c.pszFlagsAndLinks);
    EXPECT_EQ(From(line, pArea->ofsSqshLinks), c.pszLinks);
    EXPECT_NE(pArea->pLinks, nullptr);
  }
  SetUp();
  ReadSqsh("EchoArea Q PATH -$nIt\"s a -0 test\" -p2:345/7 8\n");
  // The -0 stands inside the quotes and must not make the area passthru.
  EXPECT_FALSE(UtiIsPassthru(Area("Q")->pszSqshFlags));
  EXPECT_EQ(UtiAreaAddress(Area("Q")), A(2, 345, 7));
  EXPECT_EQ(Links(Area("Q")), (std::vector<std::string>{"2:345/8"}));
  // Without a closing quote the flag has no end, so the message quotes from that flag on and not
  // from the -$ before it.
  ExpectFatal("", "EchoArea Q PATH -$ -$n\"open quote 2:345/1\n",
              "! Line 1 in squish.cfg: Invalid address: '-$n\"open quote 2:345/1'\n");
}

TEST_F(CfgEchoAreaTest, BothActiveAndPassiveBecomesOneActiveLinkAndAWarning) {
  ReadOwn("EchoArea FIDO.SYSOP A 2:345/1 2\n");
  AreaRec* pArea = Area("FIDO.SYSOP");
  // Reading the own line may have set marks already; they are cleared so that those seen below
  // come from the merge.
  pArea->flags &= static_cast<uint16_t>(~(fSqshChanged | fOwnChanged));
  testing::internal::CaptureStderr();
  ReadSqsh("\n\nEchoArea FIDO.SYSOP P 2:345/2 3\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            InDir("! Line 3 in squish.cfg: Warning -- 2:345/2 is both active and passive for area 'FIDO.SYSOP'\n"));
  // The active side wins: 2:345/2 is listed once and without the passive mark.
  EXPECT_EQ(Links(pArea), (std::vector<std::string>{"2:345/1 passive", "2:345/2", "2:345/3"}));
  EXPECT_EQ(pArea->flags & (fSqshChanged | fOwnChanged), fSqshChanged | fOwnChanged);
  EXPECT_EQ(pArea->flags & (fOwnDefined | fSqshDefined), fOwnDefined | fSqshDefined);
}

// Link texts are checked when read and parsed when the links are first asked for: the
// warnings and change marks come from reading, and asking later (after the run cleared
// the marks) gives the links reading the lines at once gave, and changes no mark.
TEST_F(CfgEchoAreaTest, LinksAskedForLaterAreThoseOfTheLines) {
  const uint16_t kMarks = fSqshChanged | fOwnChanged;
  struct Case {
    const char* pszOwn;
    const char* pszSqsh;
    std::vector<std::string> links;
    uint16_t marks;
    const char* pszWarnings;
  } cases[] = {
      {"EchoArea A A\n", "EchoArea A P\n", {}, 0, ""},
      {"EchoArea A A ; none\n", "EchoArea A P -$ ; none\n", {}, 0, ""},
      {"EchoArea A A 2:345/7 1 ; c\n", "EchoArea A P -p2:345/9 5 10.1\n",
       {"2:345/1 passive", "2:345/5", "2:345/7 passive", "2:345/10.1"}, kMarks, ""},
      {"EchoArea A A 1 1\n", "EchoArea A P\n", {"2:345/1 passive"}, fOwnChanged, ""},
      // A node both passive and active, written twice in Squish's line: one warning.
      {"EchoArea A A 2:345/3 4\n", "EchoArea A P 2:345/4 4 3\n", {"2:345/3", "2:345/4"}, kMarks,
       "! Line 1 in squish.cfg: Warning -- 2:345/4 is both active and passive for area 'A'\n"
       "! Line 1 in squish.cfg: Warning -- 2:345/3 is both active and passive for area 'A'\n"},
      // Lines read at once: a repeated own line, and flags among Squish's links.
      {"EchoArea A A 2:345/3\nEchoArea A A 2:345/2\n", "EchoArea A P 2:345/3\n",
       {"2:345/2 passive", "2:345/3"}, kMarks,
       "! Line 1 in squish.cfg: Warning -- 2:345/3 is both active and passive for area 'A'\n"},
      {"EchoArea A A 2:345/3\n", "EchoArea A P 2:345/3 -x4 5\n", {"2:345/3", "2:345/5"}, kMarks,
       "! Line 1 in squish.cfg: Warning -- 2:345/3 is both active and passive for area 'A'\n"},
  };
  // The order inside the loop matters. Warnings and marks are checked before the links are asked
  // for, then the marks are cleared, and after the parsing they must still be clear. A mark set by
  // the late parsing would otherwise look like one from reading.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pszOwn) + c.pszSqsh);
    SetUp();
    testing::internal::CaptureStderr();
    ReadOwn(c.pszOwn);
    ReadSqsh(c.pszSqsh);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), InDir(c.pszWarnings));
    AreaRec* pArea = Area("A");
    ASSERT_NE(pArea, nullptr);
    EXPECT_EQ(pArea->flags & kMarks, c.marks);
    pArea->flags &= static_cast<uint16_t>(~kMarks);
    EXPECT_EQ(Links(pArea), c.links);
    EXPECT_EQ(pArea->flags & kMarks, 0);
    // Asking for the links must have used up each waiting text, those from both files.
    EXPECT_FALSE(pArea->pLinks.HasUnparsed());
  }
}

// A change to one area parses that area's links alone.
TEST_F(CfgEchoAreaTest, ChangingOneAreaLeavesTheOthersUnparsed) {
  ReadOwn("EchoArea A A 2:345/1\nEchoArea B A 2:345/1\n");
  ReadSqsh("EchoArea A P 2:345/2\nEchoArea B P 2:345/2\n");
  // The last argument makes the new link active, as the list below shows.
  EXPECT_TRUE(UtiAddLink(Area("A"), A(2, 345, 3), true));
  EXPECT_TRUE(UtiRemoveLink(Area("A"), A(2, 345, 1)));
  EXPECT_EQ(Links(Area("A")), (std::vector<std::string>{"2:345/2", "2:345/3"}));
  // This has to come before Links is called for B, since that call parses its texts.
  EXPECT_TRUE(Area("B")->pLinks.HasUnparsed());
  EXPECT_EQ(Links(Area("B")), (std::vector<std::string>{"2:345/1 passive", "2:345/2"}));
}

TEST_F(CfgEchoAreaTest, SquishOnlyAreaTakesItsGroupFromTheNewAreaMasks) {
  ReadOwn("NewAreaGroup =OTHER.* G\nNewAreaPath =FIDO.* /tmp\nNewAreaGroup =FIDO.* F\n");
  ReadSqsh("EchoArea FIDO.NEW P\nEchoArea LOCAL.NEW P\n");
  // The path line creates the record for the mask FIDO.* and the later group line fills in its
  // group, so the order of the two doesn't matter here.
  EXPECT_EQ(Area("FIDO.NEW")->chGroup, 'F');
  // No mask fits and no NewAreaGroup without a mask was given, which leaves the built-in group N.
  EXPECT_EQ(Area("LOCAL.NEW")->chGroup, 'N');
  SetUp();
  ReadOwn("NewAreaGroup D\nNewAreaPath =FIDO.* /tmp\n");
  ReadSqsh("EchoArea FIDO.NEW P\n");
  EXPECT_EQ(Area("FIDO.NEW")->chGroup, 'D');  // the mask record has no group of its own
}

TEST_F(CfgEchoAreaTest, AreaDefinitionCheckNamesEachMissingFile) {
  // The messages name the files by these two variables, so they are set to known paths first.
  achCfgFile = "/fido/Tarvik.CFG";
  achSqshCfgFile = "/fido/squish.cfg";
  ReadOwn("EchoArea BOTH A\nEchoArea OWN.ONLY A\n");
  ReadSqsh("EchoArea BOTH P\nEchoArea SQSH.ONLY P\n");
  // Both missing areas are reported before the program ends, not just the first.
  EXPECT_EXIT(CfgCheckAreaDefinitions(), testing::ExitedWithCode(255),
              "! Area OWN.ONLY is not defined in /fido/squish.cfg\n"
              "! Area SQSH.ONLY is not defined in /fido/Tarvik.CFG\n");
  // Under this command an area known to one file alone is no error: the check returns and prints
  // nothing.
  wCommand = kCmdSync;
  testing::internal::CaptureStderr();
  CfgCheckAreaDefinitions();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(CfgEchoAreaTest, SquishSettingsKeywords) {
  // Just the first address of the first Address line is compared with the primary one; a domain
  // after it does no harm, and 2:345/7 and 1:1/1 pass. PointNet takes the leading digits of
  // 12345x. The NewAreaPlace mark is found although it stands in a comment.
  ReadSqsh("Address 2:345/6@fidonet 2:345/7\nAddress 1:1/1\nPointNet 12345x\n"
           "Origin   My BBS, somewhere   \n;NewAreaPlace here\nInclude other.cfg\n");
  EXPECT_EQ(cfg.wPointNet, 12345);
  EXPECT_STREQ(cfg.achOrigin, "My BBS, somewhere");
  EXPECT_TRUE(RunFlagSet(fSqshPlaceMark));
  SetUp();
  const std::string longest(59, 'o');
  // A PointNet without digits gives 0, and of several Origin lines the last one counts. Its 59
  // characters are the most that are accepted.
  ReadSqsh("PointNet none\nOrigin x\nOrigin " + longest + "\n");
  EXPECT_EQ(cfg.wPointNet, 0);
  EXPECT_EQ(std::string(cfg.achOrigin), longest);
  EXPECT_FALSE(RunFlagSet(fSqshPlaceMark));
}

TEST_F(CfgEchoAreaTest, BadAreaPathAndSquishFlag) {
  struct Case {
    const char* pszLine;
    const char* pszPath;
    bool fSquish;
  };
  // The -$ may stand anywhere among the flags after the path, but the flags end at the first word
  // without a dash, so the one behind X is not seen.
  const Case cases[] = {
      {"BadArea BADZ /var/spool/ftn/mail/bad -$ -p2:5020/9696", "/var/spool/ftn/mail/bad", true},
      {"BadArea BAD_MSGS C:\\Squish\\Bad", "C:\\Squish\\Bad", false},
      {"BadArea BAD /bad -p2:1/1 -$", "/bad", true},
      {"BadArea BAD /bad X -$", "/bad", false},
  };
  for (const Case& c : cases) {
    SetUp();
    ReadSqsh(std::string(c.pszLine) + "\n");
    EXPECT_EQ(cfg.achBadMail, c.pszPath) << c.pszLine;
    EXPECT_EQ(RunFlagSet(fBadMailSquish), c.fSquish) << c.pszLine;
  }
  // A deep path is taken whole: cut short it would name another folder.
  SetUp();
  // The path is 6 + 300 + 4 = 310 characters long.
  const std::string deep = "/fido/" + std::string(300, 'd') + "/bad";
  ReadSqsh("BadArea BAD " + deep + " -$\n");
  EXPECT_EQ(cfg.achBadMail, deep);
  SetUp();
  testing::internal::CaptureStderr();
  // A missing path is just a warning here, unlike that of an EchoArea line, and the bad mail path
  // stays empty.
  ReadSqsh("BadArea BADZ\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            InDir("! Line 1 in squish.cfg: Warning -- bad messages path missing\n"));
  EXPECT_EQ(cfg.achBadMail, "");
}

// A Squish configuration from a real system: every area with its path, flags and links.
TEST_F(CfgEchoAreaTest, RealSquishConfigurationReadsWhole) {
  TRV_NEED_FIXTURE("config/squish.cfg");
  // This must be set before the file is read, since a different primary address in an Address line
  // is fatal.
  netPrimary = A(2, 5020, 9696);
  CfgReadFile(FixturePath("config/squish.cfg"), CfgSqshTable(), CfgFileKind::kSqsh);
  EXPECT_EQ(UtiListCount(cfg.pAreas), 72);
  EXPECT_EQ(cfg.achBadMail, "/var/spool/ftn/mail/bad");
  EXPECT_TRUE(RunFlagSet(fBadMailSquish));
  for (const char* pszTag : {"ru.husky", "ru.unix.ftn"}) {
    SCOPED_TRACE(pszTag);
    AreaRec* pArea = Area(pszTag);
    ASSERT_NE(pArea, nullptr);
    EXPECT_EQ(Links(pArea), (std::vector<std::string>{"2:5020/715", "2:5020/9696.128"}));
    EXPECT_EQ(UtiAreaAddress(pArea), A(2, 5020, 9696));
    EXPECT_TRUE(UtiIsSquishBase(pArea->pszSqshFlags));
    EXPECT_FALSE(UtiIsPassthru(pArea->pszSqshFlags));
  }
  EXPECT_STREQ(Area("ru.husky")->pszSqshFlags, "-$ -$n\"Husky-project (hpt htick fidoconfig)\" -$gA -p2:5020/9696 ");
  // The apostrophe inside the double quotes does not end the value, so the flags behind it are
  // kept as well.
  EXPECT_STREQ(Area("ru.unix.ftn")->pszSqshFlags, "-$ -$n\"FTN-soft under Unix-like OS's\" -$gA -p2:5020/9696 ");
  EXPECT_STREQ(Area("ru.husky")->pszPath, "/var/spool/ftn/mail/ru.husky");
  AreaRec* pForward = Area("sdn.forward");
  ASSERT_NE(pForward, nullptr);
  EXPECT_TRUE(UtiIsPassthru(pForward->pszSqshFlags));
  EXPECT_EQ(pForward->pLinks->netAddr, A(2, 5020, 9696));
  // Every area names its own address: two areas of another network, the rest this one.
  int numOtherNet = 0;
  // Each area must have one of the two addresses; a third one fails with the tag of its area, and
  // the areas of the other network are counted.
  for (AreaRec* p = cfg.pAreas; p; p = p->pNext) {
    NetAddr addr = UtiAreaAddress(p);
    if (addr == A(10, 701, 22)) ++numOtherNet;
    else EXPECT_EQ(addr, A(2, 5020, 9696)) << p->achTag;
  }
  EXPECT_EQ(numOtherNet, 2);
  // Zone comes first in the order, then net and node: 22.666 stands before 987 because node 22 is
  // lower, whatever its point.
  EXPECT_EQ(Links(Area("moscow.on-line")),
            (std::vector<std::string>{"10:701/22.666", "10:701/987", "38:83/777"}));
}

}  // namespace
