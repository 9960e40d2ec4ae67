// The rewrite of Squish's EchoArea lines with flags among the links: each line is read
// by the reader, its area changed as link requests change it, rewritten, and the new line
// read again.
#include "config/cfg_flagged_links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "config/cfg_flags.h"
#include "config/cfg_test_fixture.h"
#include "config/cfg_update.h"
#include "frame/alloc.h"
#include "util/uti_addr.h"
#include "util/uti_wild.h"

namespace {

// The line of a real node's file.
const char kStarinfo[] =
    "EchoArea 31.TEST d:\\tc\\echo\\starinfo -$ -$b300000 -$gL -$n\"Local echo\" -p2:5030/177.10 "
    ".2 .3 .4 .5 2:5030/31 -x51 .1 151 251 -y71 -y81 -y91 101 111 121 666:5030/184";

// What reading gives of an area: its active links, its flags (sorted, since a flag may
// stand elsewhere after a rewrite) with the nodes they name in full, read as the link
// changes read them (from the primary address), and the nodes made read-only.
struct AreaView {
  std::vector<std::string> links;
  std::vector<std::string> flags;
  std::vector<std::string> readOnly;
  bool operator==(const AreaView&) const = default;
};

void PrintTo(const AreaView& view, std::ostream* os) {
  for (const auto* list : {&view.links, &view.flags, &view.readOnly}) {
    *os << "[";
    for (const std::string& item : *list) *os << " " << item;
    *os << " ] ";
  }
}

AreaView ViewOf(const AreaRec* pArea) {
  AreaView view;
  for (const LinkRec* p = pArea->pLinks; p; p = p->pNext) {
    if (p->flags & fActive) view.links.push_back(UtiFormatAddr(p->netAddr));
  }
  const char* p = pArea->pszSqshFlags ? pArea->pszSqshFlags : "";
  while (UtiSkipBlanks(p)) {
    const char* pEnd = UtiFlagTokenEnd(p, false);
    std::string flag(p, pEnd);
    NetAddr addr = netPrimary;
    if (CfgSqshFlagNamesNode(p[1]) && UtiParseAddr(p + 2, &addr) == pEnd) {
      flag = flag.substr(0, 2) + UtiFormatAddr(addr);
      if (p[1] == 'x' || p[1] == 'X') view.readOnly.push_back(UtiFormatAddr(addr));
    }
    view.flags.push_back(flag);
    p = pEnd;
  }
  std::sort(view.flags.begin(), view.flags.end());
  std::sort(view.readOnly.begin(), view.readOnly.end());
  return view;
}

class CfgFlaggedLinksTest : public CfgTest {
 protected:
  void SetUp() override {
    CfgTest::SetUp();
    netPrimary = A(2, 345, 6);
  }

  AreaRec* Read(const std::string& line) {
    CfgReadFile(dir_.Write("squish.cfg", line + "\n"), CfgSqshTable(), CfgFileKind::kSqsh);
    return cfg.pAreas;
  }

  static std::string Rewrite(const AreaRec* pArea, const std::string& line, size_t cchRoom = 1000) {
    std::string withLf = line + "\n", out;
    CfgRewriteLinks(pArea, CfgFileKind::kSqsh, withLf.data(), withLf.size(), cchRoom, out);
    return out;
  }

  // The flags text as the link changes leave it.
  static void SetFlags(AreaRec* pArea, const std::string& flags) {
    UtiFree(pArea->pszSqshFlags);
    pArea->pszSqshFlags = UtiStrDup(flags.c_str());
    pArea->flags |= fSqshChanged | fSqshFlagsChanged;
  }
};

TEST_F(CfgFlaggedLinksTest, LinksAndFlagsStayWhereTheyStood) {
  struct Case {
    std::string line;
    std::vector<NetAddr> linked;    // active links added
    std::vector<NetAddr> unlinked;  // and removed
    const char* pszFlags;           // the flags text after the change; null: unchanged
    std::string expect;
  };
  const std::string kFront =
      "EchoArea 31.TEST d:\\tc\\echo\\starinfo -$ -$b300000 -$gL -$n\"Local echo\" -p2:5030/177.10 ";
  const std::string kFlagsLess51 = "-$ -$b300000 -$gL -$n\"Local echo\" -p2:5030/177.10 -y71 -y81 -y91";
  const Case cases[] = {
      // Rewritten without a change (option /u), the line comes out as it was.
      {kStarinfo, {}, {}, nullptr, std::string(kStarinfo) + "\n"},
      {"EchoArea T P 2:345/1 -$n\"a  b\"\t 2 ;  c  ", {}, {}, nullptr,
       "EchoArea T P 2:345/1 -$n\"a  b\"\t 2 ;  c  \n"},
      // A link that goes takes its blank with it; "251" still names 2:5030/251.
      {kStarinfo, {}, {A(2, 5030, 151)}, nullptr,
       kFront + ".2 .3 .4 .5 2:5030/31 -x51 .1 251 -y71 -y81 -y91 101 111 121 666:5030/184\n"},
      // A new link after the link below it, before the flag that followed that link.
      {kStarinfo, {A(2, 5030, 40)}, {}, nullptr,
       kFront + ".2 .3 .4 .5 2:5030/31 40 -x51 .1 151 251 -y71 -y81 -y91 101 111 121 666:5030/184\n"},
      // Below every link: first, and ".2" after them would name 2:5030/25.2.
      {kStarinfo, {A(2, 5030, 20), A(2, 5030, 25)}, {}, nullptr,
       kFront + "20 25 177.2 .3 .4 .5 2:5030/31 -x51 .1 151 251 -y71 -y81 -y91 101 111 121 666:5030/184\n"},
      // The first link goes: ".3" still follows the node of the -p flag.
      {kStarinfo, {}, {A(2, 5030, 177, 2)}, nullptr,
       kFront + ".3 .4 .5 2:5030/31 -x51 .1 151 251 -y71 -y81 -y91 101 111 121 666:5030/184\n"},
      // The read-only node left the flags: its flag leaves the line, and ".1", which now
      // follows 2:5030/31, is written out.
      {kStarinfo, {}, {}, kFlagsLess51.c_str(),
       kFront + ".2 .3 .4 .5 2:5030/31 51.1 151 251 -y71 -y81 -y91 101 111 121 666:5030/184\n"},
      {kStarinfo, {}, {A(2, 5030, 51, 1)}, kFlagsLess51.c_str(),
       kFront + ".2 .3 .4 .5 2:5030/31 151 251 -y71 -y81 -y91 101 111 121 666:5030/184\n"},
      // A new read-only node: its flag goes in front of the links, after the flags there,
      // and the first link, relative to the node before it, is written out.
      {kStarinfo, {A(2, 5030, 52)}, {},
       "-$ -$b300000 -$gL -$n\"Local echo\" -p2:5030/177.10 -x2:5030/51 -y71 -y81 -y91 -x2:5030/52",
       kFront + "-x2:5030/52 177.2 .3 .4 .5 2:5030/31 -x51 .1 52 151 251 -y71 -y81 -y91 101 111 121 "
                "666:5030/184\n"},
      // The comment stays at its column, or follows a single blank as it did.
      {"EchoArea T P 2:345/1 -x2 3   ; note", {}, {A(2, 345, 3)}, nullptr,
       "EchoArea T P 2:345/1 -x2     ; note\n"},
      {"EchoArea T P 2:345/1 -x2 3 ; note", {A(2, 345, 4)}, {}, nullptr,
       "EchoArea T P 2:345/1 -x2 3 4 ; note\n"},
      // Fewer flags in front (the area read now): the links stay at their column.
      {"EchoArea T P -$ -0     2:345/1 -x2", {}, {}, "-$ -x2:345/2",
       "EchoArea T P -$        2:345/1 -x2\n"},
      // No link left: the flags among the links stay, nothing else is added.
      {"EchoArea T P 2:345/1 -0 ; c", {}, {A(2, 345, 1)}, nullptr, "EchoArea T P -0 ; c\n"},
      {"EchoArea T P 2:345/1 -x1", {}, {A(2, 345, 1)}, "", "EchoArea T P\n"},
      {"EchoArea T P -$ 2:345/1 -x1 ; c", {}, {A(2, 345, 1)}, "-$ ", "EchoArea T P -$ ; c\n"},
      // A new link after a link written as a point of the one before, the flags before
      // the links changed too: a read-only node gone from in front, another added.
      {"EchoArea T P -$ -x9 2:345/1 .1 -$m200 2", {A(2, 345, 1, 5)}, {}, "-$ -$m200 -x2:345/3",
       "EchoArea T P -$ -x2:345/3 2:345/1 .1 .5 -$m200 2\n"},
      // The new link is the node the flag after it names, which ".1" still does.
      {"EchoArea T P 2:345/1 -x.1 2", {A(2, 345, 1, 1)}, {}, nullptr,
       "EchoArea T P 2:345/1 .1 -x.1 2\n"},
      // A relative flag that comes to follow another address is written out; in front
      // of every link, in full.
      {"EchoArea T P 1:1/1 2:345/1 -x.1 2", {}, {A(2, 345, 1)}, nullptr,
       "EchoArea T P 1:1/1 -x2:345/1.1 2\n"},
      {"EchoArea T P 2:345/1 -x.1 2", {}, {A(2, 345, 1)}, nullptr, "EchoArea T P -x2:345/1.1 2\n"},
      {"EchoArea T P -p3:3/3 2:345/1 -x.1 2", {}, {A(2, 345, 1)}, nullptr,
       "EchoArea T P -p3:3/3 -x2:345/1.1 2\n"},
      {"EchoArea T P 2:345/1 -x7 2", {}, {A(2, 345, 1)}, nullptr, "EchoArea T P -x7 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    AreaRec* pArea = Read(c.line);
    ASSERT_NE(pArea, nullptr);
    for (const NetAddr& addr : c.linked) UtiAddLink(pArea, addr, true);
    for (const NetAddr& addr : c.unlinked) UtiRemoveLink(pArea, addr);
    if (c.pszFlags) SetFlags(pArea, c.pszFlags);
    std::string out = Rewrite(pArea, c.line);
    EXPECT_EQ(out, c.expect);
    AreaView before = ViewOf(pArea);
    SetUp();
    AreaRec* pAgain = Read(out.substr(0, out.size() - 1));
    ASSERT_NE(pAgain, nullptr);
    EXPECT_EQ(ViewOf(pAgain), before);
  }
}

// Lines of every shape, changed at random as requests change them: the rewritten line
// always reads back with the links asked for and the same flags naming the same nodes.
TEST_F(CfgFlaggedLinksTest, RandomLinesReadBackAsTheyWereChanged) {
  std::mt19937 rng(20261224);
  auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
  const char* const kFronts[] = {"", "-$ ", "-$ -0  ", "-p2:5030/177.10 ", "-$n\"a -x b\"\t-x2:5030/9 "};
  const char* const kFlags[] = {"-y71", "-$m200", "-0", "-$n\"q r\""};
  for (int round = 0; round < 1500; ++round) {
    std::string line = std::string("EchoArea T P ") + kFronts[pick(5)] + "2:5030/31";
    for (int i = pick(12); i > 0; --i) {
      switch (pick(7)) {
        case 0: line += " " + std::to_string(1 + pick(300)); break;
        case 1: line += " ." + std::to_string(1 + pick(4)); break;
        case 2: line += " 2:5030/" + std::to_string(1 + pick(300)); break;
        case 3: line += " -x" + std::to_string(1 + pick(300)); break;
        case 4: line += " -x." + std::to_string(1 + pick(4)); break;
        case 5: line += std::string(" ") + kFlags[pick(4)]; break;
        default: line += "  -p" + std::to_string(1 + pick(300)) + ".1"; break;
      }
    }
    if (pick(3) == 0) line += "   ; comment";
    SCOPED_TRACE(line);
    SetUp();
    AreaRec* pArea = Read(line);
    ASSERT_NE(pArea, nullptr);
    for (int i = pick(3); i > 0; --i) {
      UtiAddLink(pArea, A(2, 5030, uint16_t(1 + pick(300)), uint16_t(pick(2) * pick(4))), true);
    }
    for (int i = pick(4); i > 0 && pArea->pLinks; --i) {
      LinkRec* pLink = pArea->pLinks;
      for (int skip = pick(6); skip > 0 && pLink->pNext; --skip) pLink = pLink->pNext;
      UtiRemoveLink(pArea, pLink->netAddr);
    }
    std::string flags = pArea->pszSqshFlags ? pArea->pszSqshFlags : "";
    if (size_t at = flags.rfind(" -x"); pick(2) == 0 && at != std::string::npos) {
      flags.erase(at + 1, UtiFlagTokenEnd(flags.c_str() + at + 1, false) - (flags.c_str() + at + 1));
      SetFlags(pArea, flags);
    }
    if (pick(3) == 0) SetFlags(pArea, flags + " -x2:5030/" + std::to_string(1 + pick(300)));
    std::string out = Rewrite(pArea, line);
    AreaView before = ViewOf(pArea);
    SetUp();
    AreaRec* pAgain = Read(out.substr(0, out.size() - 1));
    ASSERT_NE(pAgain, nullptr) << out;
    ASSERT_EQ(ViewOf(pAgain), before) << out;
  }
}

TEST_F(CfgFlaggedLinksTest, ALineBeyondItsRoomIsFatal) {
  const std::string line = "EchoArea T P 2:345/1 -x2 3 ; note";
  AreaRec* pArea = Read(line);
  ASSERT_NE(pArea, nullptr);
  UtiAddLink(pArea, A(2, 345, 4), true);
  EXPECT_EQ(Rewrite(pArea, line, 36), "EchoArea T P 2:345/1 -x2 3 4 ; note\n");
  EXPECT_EXIT(Rewrite(pArea, line, 20), testing::ExitedWithCode(255),
              Literal("! The linked node list is too long\n"));
  // The links fit (28 characters and the line feed), the comment after them does not.
  EXPECT_EXIT(Rewrite(pArea, line, 35), testing::ExitedWithCode(255),
              Literal("! The inline comment text is too long for area 'T'\n"));
}

}  // namespace
