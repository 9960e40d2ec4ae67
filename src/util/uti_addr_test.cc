/*
 * Checks the address and mask functions by their visible results: texts parsed from a known base,
 * exact printed strings, and printed text parsed back into the record it came from. The parse
 * tables for addresses and for masks go through one shared runner, which also checks where parsing
 * stopped and that a failure changed nothing. The short printed form depends on the global
 * RunFlags and the own-address lookups on the global anetAddress, so the tests concerned set that
 * state themselves before they look at results.
 */
#include "util/uti_addr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/run_state.h"

namespace {

// One line of a parse table. Zone 0 can mark a failure because a successful parse never yields it,
// so a plain {} is enough for the failing rows; their pszRest is not looked at.
struct ParseCase {
  const char* pszText;
  NetAddr expect;  // zone 0: the parse fails
  const char* pszRest;  // what follows the address
};

using ParseFn = const char* (*)(const char*, NetAddr*);

// Runs each case from the base; a failing parse must leave the record untouched.
template <size_t N>
void CheckParses(ParseFn parse, const NetAddr& base, const ParseCase (&cases)[N]) {
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.pszText);
    // Each case starts from a fresh copy, since a successful parse overwrites the record and would
    // otherwise become the base of the next case.
    NetAddr addr = base;
    const char* pEnd = parse(c.pszText, &addr);
    if (c.expect.zone == 0) {
      EXPECT_EQ(pEnd, nullptr);
      EXPECT_EQ(addr, base);
      continue;
    }
    // A failed ASSERT leaves only this helper: the rest of the table is skipped, but the calling
    // test goes on.
    ASSERT_NE(pEnd, nullptr);
    EXPECT_EQ(addr, c.expect);
    EXPECT_STREQ(pEnd, c.pszRest);
  }
}

TEST(UtiParseAddr, FillsMissingFieldsFromTheBase) {
  // The base has point 3 so that a point wrongly kept would show: "7" must give 1:100/7, not
  // 1:100/7.3.
  const NetAddr base = {1, 100, 1, 3};
  // A lone number is a node, but a written zone needs both net and node after it, so "1:100" and
  // "5:3" fail. An empty point ("6.") counts as 0, while an empty net or node is an error. 70000
  // fails because a field ends at 65535.
  const ParseCase cases[] = {
      {"100/6", {1, 100, 6, 0}, ""},
      {"7", {1, 100, 7, 0}, ""},
      {".1", {1, 100, 1, 1}, ""},
      {"  \t2:5020/52.1 rest", {2, 5020, 52, 1}, " rest"},
      {"3:200/1@fidonet tail", {3, 200, 1, 0}, " tail"},
      {"3:200/1.4@fidonet.org", {3, 200, 1, 4}, ""},
      {"1:100/6.0", {1, 100, 6, 0}, ""},
      {"1:100/0", {1, 100, 0, 0}, ""},
      {"65535:65535/65535.65535", {65535, 65535, 65535, 65535}, ""},
      {"100/6\r\n", {1, 100, 6, 0}, "\r\n"},
      {"0100/06.01", {1, 100, 6, 1}, ""},
      {"6.", {1, 100, 6, 0}, ""},
      {"1:100/6. x", {1, 100, 6, 0}, " x"},
      // Failing forms.
      {"1:100", {}, nullptr},
      {"0:100/6", {}, nullptr},
      {"1:0/6", {}, nullptr},
      {"1:100/6.1.2", {}, nullptr},
      {"5:3", {}, nullptr},
      {"7.70000", {}, nullptr},
      {"2:5020/1;note", {}, nullptr},
      {"1:100/6x", {}, nullptr},
      {"1:/6", {}, nullptr},
      {"1:100/", {}, nullptr},
      {":100/6", {}, nullptr},
      {"1:100/6/7", {}, nullptr},
      {"1:70000/6", {}, nullptr},
      {"1:100/99999999999999999999", {}, nullptr},
      {"abc", {}, nullptr},
      {"", {}, nullptr},
      {"   ", {}, nullptr},
      {"@fidonet", {}, nullptr},
  };
  // The parameter type ParseFn picks the const char* overload of UtiParseAddr.
  CheckParses(UtiParseAddr, base, cases);
}

TEST(UtiParseAddr, NeedsAZoneAndNetFromSomewhere) {
  // With an all-zero base "100/6" still lacks a zone and fails; the full address then supplies
  // everything itself.
  NetAddr addr = {};
  EXPECT_EQ(UtiParseAddr("100/6", &addr), nullptr);
  ASSERT_NE(UtiParseAddr("2:100/6", &addr), nullptr);
  EXPECT_EQ(addr, (NetAddr{2, 100, 6, 0}));
}

TEST(UtiFormatAddr, FullFormAndRotatingBuffers) {
  EXPECT_STREQ(UtiFormatAddr({2, 5020, 52, 0}), "2:5020/52");
  EXPECT_STREQ(UtiFormatAddr({2, 5020, 52, 7}), "2:5020/52.7");
  EXPECT_STREQ(UtiFormatAddr({0, 100, 0, 0}), "100/0");
  EXPECT_STREQ(UtiFormatAddr({65535, 65535, 65535, 65535}), "65535:65535/65535.65535");
  const char* apsz[5];
  // The node carries the call number, so the text shows which call last wrote a buffer. Only five
  // calls in a row matter, not where the rotation stood before them.
  for (uint16_t i = 0; i < 5; ++i) apsz[i] = UtiFormatAddr({1, 1, i, 0});
  EXPECT_STREQ(apsz[1], "1:1/1");
  EXPECT_STREQ(apsz[3], "1:1/3");
  EXPECT_EQ(apsz[4], apsz[0]);  // the fifth reuses the first buffer
  EXPECT_STREQ(apsz[0], "1:1/4");
}

TEST(UtiCompareAddr, LevelAndSignOfTheFirstDifference) {
  EXPECT_EQ(UtiCompareAddr({1, 2, 3, 4}, {1, 2, 3, 4}), 0);
  EXPECT_EQ(UtiCompareAddr({1, 9, 9, 9}, {2, 0, 0, 0}), -1);
  EXPECT_EQ(UtiCompareAddr({1, 3, 0, 0}, {1, 2, 9, 9}), 2);
  EXPECT_EQ(UtiCompareAddr({1, 2, 3, 0}, {1, 2, 4, 0}), -3);
  // 65535 against 1 catches a comparison in signed 16-bit numbers, where 65535 would become -1 and
  // turn the sign round.
  EXPECT_EQ(UtiCompareAddr({1, 2, 3, 65535}, {1, 2, 3, 1}), 4);
}

// Joins the short forms of a list, with "|" after each so that a lone blank stays visible. The
// zeroed prev makes the first entry differ in zone and print in full; each call then moves prev
// on. Every result is copied at once because the next call overwrites the single static buffer.
std::string ShortList(const NetAddr* anet, int count) {
  NetAddr prev = {};
  std::string out;
  for (int i = 0; i < count; ++i) out += std::string(UtiFormatAddrShort(anet[i], &prev)) + "|";
  return out;
}

TEST(UtiFormatAddrShort, PrintsRelativeToThePrevious) {
  const NetAddr list[] = {{1, 100, 6, 0}, {1, 100, 7, 1}, {1, 101, 1, 0},
                          {1, 101, 1, 2}, {3, 1, 1, 0},   {3, 1, 1, 0},
                          {3, 1, 2, 5},   {3, 1, 2, 5}};
  uint32_t saved = RunFlags;
  RunFlags &= ~fUseFullAddr;
  // An equal entry prints as a lone blank, but the last one, equal and with point 5, prints " .5":
  // a point that is not 0 is written every time.
  EXPECT_EQ(ShortList(list, 8), " 1:100/6| 7.1| 101/1| .2| 3:1/1| | 2.5| .5|");
  RunFlags |= fUseFullAddr;
  EXPECT_EQ(ShortList(list, 8),
            " 1:100/6| 1:100/7.1| 1:101/1| 1:101/1.2| 3:1/1| 3:1/1| 3:1/2.5| 3:1/2.5|");
  RunFlags = saved;
}

// A link list written in short form reads back as the same addresses when each entry is
// parsed with the one before it as the base, as the configuration reader does.
TEST(UtiFormatAddrShort, ParsesBackEntryByEntry) {
  // No two neighbours are equal here, because an equal pair without a point prints as a lone blank
  // and leaves nothing to parse. The step from 1:101/1.2 to 1:101/2.2 needs its point written
  // again, as parsing resets it to 0.
  const NetAddr list[] = {{1, 100, 6, 3}, {1, 100, 6, 0}, {1, 100, 7, 1}, {1, 101, 1, 0},
                          {1, 101, 1, 2}, {1, 101, 2, 2}, {3, 1, 1, 0},   {3, 1, 1, 9}};
  uint32_t saved = RunFlags;
  for (uint32_t flags : {0u, uint32_t(fUseFullAddr)}) {
    RunFlags = flags;
    std::string text;
    NetAddr prev = {};
    for (const NetAddr& addr : list) text += UtiFormatAddrShort(addr, &prev);
    SCOPED_TRACE(text);
    // The base is in another zone than the first entry, so that entry reads back correctly only if
    // its zone and net were printed.
    NetAddr base = {2, 5020, 52, 0};
    const char* p = text.c_str();
    for (const NetAddr& want : list) {
      // The record is both result and next base, and p stops at the blank that begins the next
      // entry, which the next call skips.
      p = UtiParseAddr(p, &base);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(base, want);
    }
    EXPECT_STREQ(p, "");
  }
  RunFlags = saved;
}

// Empties the own-address array before and after each test, as it is shared by the whole process.
// Zeroed entries make an empty list because zone 0 ends it.
class OwnAddr : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    for (NetAddr& a : anetAddress) a = NetAddr{};
  }
};

TEST_F(OwnAddr, PrimaryIsEntryZero) {
  anetAddress[0] = {2, 5020, 52, 0};
  EXPECT_EQ(netPrimary, (NetAddr{2, 5020, 52, 0}));
  netPrimary.point = 1;
  EXPECT_EQ(anetAddress[0].point, 1);
}

TEST_F(OwnAddr, MatchPrefersExactThenLongestSharedPrefix) {
  anetAddress[0] = {2, 100, 6, 0};
  anetAddress[1] = {2, 100, 6, 1};
  anetAddress[2] = {2, 200, 1, 0};
  anetAddress[3] = {1, 300, 1, 0};
  anetAddress[5] = {3, 1, 1, 0};  // behind the end of the list (entry 4 has zone 0)
  struct {
    NetAddr remote, expect;
  } cases[] = {
      {{2, 100, 6, 1}, {2, 100, 6, 1}},  // exact
      {{1, 100, 1, 0}, {1, 300, 1, 0}},  // same zone
      {{2, 200, 7, 0}, {2, 200, 1, 0}},  // same net
      {{2, 100, 6, 2}, {2, 100, 6, 0}},  // same node: the first of the two
      {{4, 1, 1, 0}, {2, 100, 6, 0}},    // nothing in common: the first
      {{3, 1, 1, 0}, {2, 100, 6, 0}},    // entries after the end are not looked at
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(UtiFormatAddr(c.remote));
    EXPECT_EQ(UtiMatchOwnAddr(c.remote), c.expect);
  }
  EXPECT_TRUE(UtiIsOwnAddr({2, 200, 1, 0}));
  EXPECT_FALSE(UtiIsOwnAddr({3, 1, 1, 0}));
  EXPECT_FALSE(UtiIsAddrInList(anetAddress, 2, {2, 200, 1, 0}));  // only the first count
}

TEST_F(OwnAddr, MatchSpecExample) {
  anetAddress[0] = {2, 100, 6, 0};
  anetAddress[1] = {2, 100, 6, 1};
  EXPECT_EQ(UtiMatchOwnAddr({2, 100, 6, 1}), anetAddress[1]);
  // Net 100 is the same but the zone is not, so no leading field is shared and the first entry is
  // returned.
  EXPECT_EQ(UtiMatchOwnAddr({1, 100, 1, 0}), anetAddress[0]);
}

constexpr uint16_t A = kAddrAll;

TEST(UtiParseAddrMask, WordsAndNumericForms) {
  const AddrMask base = {2, 100, 6, 0};
  // A lone "All" widens all four fields, though a lone number is only a node; "All/All" keeps zone
  // 2 from the base. Once a field is All, whatever follows must be All too, so "All/All.5" fails,
  // and the words must end where they end: "Alligator" is no mask.
  const ParseCase cases[] = {
      {"World", {A, A, A, A}, ""},
      {"WORLD rest", {A, A, A, A}, " rest"},
      {"all:all/all.all", {A, A, A, A}, ""},
      {"All:All/All", {A, A, A, A}, ""},
      {"All:All", {A, A, A, A}, ""},
      {"All", {A, A, A, A}, ""},
      {" All/All.All", {2, A, A, A}, ""},
      {"All/All", {2, A, A, A}, ""},
      {"2:All", {2, A, A, A}, ""},
      {"3:All/All.All", {3, A, A, A}, ""},
      {"2:100/All", {2, 100, A, A}, ""},
      {"2:100/All.All", {2, 100, A, A}, ""},
      {"2:100/6.All", {2, 100, 6, A}, ""},
      {"5020/All", {2, 5020, A, A}, ""},
      {"1:100/7", {1, 100, 7, 0}, ""},
      {"7.3", {2, 100, 7, 3}, ""},
      // Failing forms.
      {"AllX", {}, nullptr},
      {"Alligator", {}, nullptr},
      {"Worlds", {}, nullptr},
      {"All:", {}, nullptr},
      {"All:Allx", {}, nullptr},
      {"All/", {}, nullptr},
      {"All/All.5", {}, nullptr},
      {"2:Al", {}, nullptr},
      {"2:100/Allx", {}, nullptr},
      {"0:100/All", {}, nullptr},
      {"1:0/6", {}, nullptr},
      {"", {}, nullptr},
  };
  // This compiles only while AddrMask and NetAddr are the same type, since function pointers do
  // not convert.
  CheckParses(UtiParseAddrMask, base, cases);
}

TEST(UtiParseAddrMask, WildTestAndPrintedFormParsesBack) {
  // The four masks with an All field come first; the check i < 4 below relies on that order.
  const AddrMask masks[] = {{A, A, A, A}, {2, A, A, A}, {2, 100, A, A},
                            {2, 100, 6, A}, {2, 100, 6, 0}, {2, 100, 6, 3}};
  const char* expect[] = {" All", " 2:All/All.All", " 2:100/All.All",
                          " 2:100/6.All", " 2:100/6", " 2:100/6.3"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_STREQ(UtiFormatAddrMask(masks[i]), expect[i]);
    // None of the numbers in the masks is 1, so a field left over from this base would show: "
    // 2:100/6" must read back with point 0.
    AddrMask back = {1, 1, 1, 1};
    ASSERT_NE(UtiParseAddrMask(expect[i], &back), nullptr) << expect[i];
    EXPECT_EQ(back, masks[i]);
    EXPECT_EQ(UtiIsMaskWild(masks[i]), i < 4);
  }
}

}  // namespace
