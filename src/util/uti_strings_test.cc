/*
 * Checks the intrusive list templates together with the string helpers, since tagged lists are
 * built on both. The list tests run tables of cases: each builds a fresh list with ids 1 to n,
 * performs one operation and compares the resulting order, written as a string of digits, with the
 * expected one. Heap copies and records are released within the tests, and a fixture does this for
 * the name lists.
 */
#include "util/uti_strings.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/alloc.h"
#include "util/uti_list.h"

namespace {

// The two links come first and carry these names because the list templates work on pPrev and
// pNext directly; id only tells the records apart.
struct TestRec {
  TestRec* pPrev;
  TestRec* pNext;
  int id;
};

// The ids in list order, checked against the back links on the way.
std::string Ids(TestRec* pList) {
  std::string out;
  TestRec* pPrev = nullptr;
  for (TestRec* p = pList; p; pPrev = p, p = p->pNext) {
    // A forward walk alone would miss a wrong pPrev, so each record is checked against the one
    // just visited, and the first against null.
    EXPECT_EQ(p->pPrev, pPrev) << "broken back link at " << p->id;
    // Ids stay below 10 in these tests, so "192" can only mean the records 1, 9 and 2.
    out += std::to_string(p->id);
  }
  return out;
}

TestRec* NewRec(int id) {
  TestRec* p = UtiNewRec<TestRec>();
  p->id = id;
  return p;
}

// Builds the list 1..n by appending.
TestRec* MakeList(int n) {
  TestRec* pList = nullptr;
  // Position -1 appends, so the ids come out ascending; with n = 0 the loop is skipped and the
  // list stays null, which is the empty list.
  for (int i = 1; i <= n; ++i) UtiListInsert(&pList, NewRec(i), -1);
  return pList;
}

TEST(UtiList, InsertPositionsAndResults) {
  struct {
    int nBefore, position, result;
    const char* pszAfter;
  } cases[] = {
      {0, -1, 0, "9"},     // appending to an empty list
      {0, 0, 0, "9"},
      {0, 1, -1, ""},      // after the first of none
      {2, 0, 0, "912"},
      {2, 1, 1, "192"},
      {2, 2, 2, "129"},    // after the last
      {2, 3, -1, "12"},    // too few records: unchanged
      {2, -1, 2, "129"},
      {3, -2, -1, "123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nBefore << " at " << c.position);
    TestRec* pList = MakeList(c.nBefore);
    // Id 9 is outside the 1 to 3 that MakeList hands out here, so the new record stands out in the
    // result.
    TestRec* pNew = NewRec(9);
    EXPECT_EQ(UtiListInsert(&pList, pNew, c.position), c.result);
    EXPECT_EQ(Ids(pList), c.pszAfter);
    // A refused record was never linked, so UtiListFree would not reach it and the test still owns
    // it.
    if (c.result < 0) UtiFree(pNew);
    UtiListFree(&pList);
    EXPECT_EQ(pList, nullptr);
  }
}

TEST(UtiList, RemoveIndexAndCount) {
  struct {
    int nBefore, position, idRemoved;
    const char* pszAfter;
  } cases[] = {
      {1, -1, 1, ""},  // removing the last of one empties the list
      {1, 0, 1, ""},
      {3, 0, 1, "23"},
      {3, 1, 2, "13"},
      {3, 2, 3, "12"},
      {3, -1, 3, "12"},
      {3, 3, 0, "123"},
      {0, 0, 0, ""},
      {0, -1, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nBefore << " at " << c.position);
    TestRec* pList = MakeList(c.nBefore);
    TestRec* pGone = UtiListRemove(&pList, c.position);
    // An idRemoved of 0 marks the cases where nothing may be removed; real ids start at 1.
    if (c.idRemoved) {
      // This must be an ASSERT, as the lines after it read through the pointer.
      ASSERT_NE(pGone, nullptr);
      EXPECT_EQ(pGone->id, c.idRemoved);
      EXPECT_EQ(pGone->pPrev, nullptr);
      EXPECT_EQ(pGone->pNext, nullptr);
      // The search compares addresses, so -1 shows that this very record has left the list.
      EXPECT_EQ(UtiListIndex(pList, pGone), -1);
      UtiFree(pGone);
    } else {
      EXPECT_EQ(pGone, nullptr);
    }
    EXPECT_EQ(Ids(pList), c.pszAfter);
    UtiListFree(&pList);
  }
  TestRec* pList = MakeList(3);
  EXPECT_EQ(UtiListIndex(pList, pList->pNext->pNext), 2);
  EXPECT_EQ(UtiListCount(pList), 3);
  UtiListFree(&pList);
}

// Every byte value: the six blanks and nothing else, whatever the sign of char.
TEST(UtiIsBlank, TheSixBlanksOnly) {
  const std::string blanks = " \t\n\r\v\f";
  // The counter is an int because a char could not reach 256 and the loop would not end.
  for (int i = 0; i < 256; ++i) {
    char ch = static_cast<char>(i);
    EXPECT_EQ(UtiIsBlank(ch), ch != 0 && blanks.find(ch) != std::string::npos) << i;
  }
}

// "[" and "{", like "@" and "`", differ only by 0x20, just as upper and lower case letters do, so
// folding that merely flipped this bit would wrongly call them equal.
TEST(UtiStrEqualNoCase, LettersOnlyFoldCase) {
  const struct {
    const char* psz1;
    const char* psz2;
    bool fEqual;
  } cases[] = {
      {"Fido.Sysop", "FIDO.SYSOP", true}, {"", "", true},       {"abc", "abd", false},
      {"ab", "abc", false},               {"abc", "ab", false}, {"a[", "A{", false},
      {"@", "`", false},                  {nullptr, "", false},
  };
  for (const auto& c : cases) {
    // Only psz1 is null in the table, so only it needs a substitute before it is streamed into the
    // message.
    EXPECT_EQ(UtiStrEqualNoCase(c.psz1, c.psz2), c.fEqual) << (c.psz1 ? c.psz1 : "null") << " " << c.psz2;
  }
}

TEST(UtiStrDup, CopiesAPrefixOrAll) {
  char* psz = UtiStrDup("Hello", 3);
  EXPECT_STREQ(psz, "Hel");
  UtiFree(psz);
  psz = UtiStrDup("Hi", 10);  // stops at the terminator
  EXPECT_STREQ(psz, "Hi");
  UtiFree(psz);
  psz = UtiStrDup("Whole");
  EXPECT_STREQ(psz, "Whole");
  UtiFree(psz);
  EXPECT_EQ(UtiStrDup(nullptr), nullptr);
}

TEST(UtiStrHash, CaseInsensitiveAndKnownValues) {
  EXPECT_EQ(UtiStrHash("abc"), 0x6783u);
  EXPECT_EQ(UtiStrHash("ABC"), 0x6783u);
  EXPECT_EQ(UtiStrHash(""), 0u);
  // Longer texts reach the top nibble, whose bits are folded back in and kept.
  EXPECT_EQ(UtiStrHash("EchoAreas"), 0x1F58EB93u);
  // The result stays below 0x80000000 because the hash drops its highest bit at the end.
  EXPECT_EQ(UtiStrHash("a.very.long.area.tag.name"), 0x6FA550F5u);
}

// Gives each test 16 empty slots and passes all of them to UtiFree afterwards, so names added by a
// test need no freeing there.
class NameList : public ::testing::Test {
 protected:
  char* apsz[16] = {};
  ~NameList() override {
    for (char* p : apsz) UtiFree(p);
  }
};

TEST_F(NameList, AddHasAndLimits) {
  EXPECT_TRUE(UtiNameListAdd(apsz, 16, "Tarvik"));
  EXPECT_TRUE(UtiNameListAdd(apsz, 16, "AREAFIX"));
  EXPECT_TRUE(UtiNameListAdd(apsz, 16, "tarvik"));  // already there: nothing added
  EXPECT_TRUE(UtiNameListAdd(apsz, 16, ""));        // empty: nothing added
  // Two names were really added, so slot 2 must still be the null that ends the list.
  EXPECT_EQ(apsz[2], nullptr);
  EXPECT_TRUE(UtiNameListHas(apsz, 16, "areafix"));
  EXPECT_FALSE(UtiNameListHas(apsz, 16, "AreaMgr"));
  // Slots 2 to 15 take Name2 to Name15, which fills the list exactly; the next new name has to be
  // refused.
  for (int i = 2; i < 16; ++i) {
    EXPECT_TRUE(UtiNameListAdd(apsz, 16, ("Name" + std::to_string(i)).c_str()));
  }
  EXPECT_FALSE(UtiNameListAdd(apsz, 16, "Seventeenth"));
  EXPECT_TRUE(UtiNameListHas(apsz, 16, "NAME15"));
}

TEST_F(NameList, Prefix) {
  UtiNameListAdd(apsz, 16, "RE");
  UtiNameListAdd(apsz, 16, "Fwd:");
  EXPECT_TRUE(UtiNameListPrefix(apsz, 16, "Re: hello"));
  EXPECT_TRUE(UtiNameListPrefix(apsz, 16, "re"));
  // The entry must fit into the text, not the other way round: "R" ends before "RE" does, as "Fw"
  // does before "Fwd:".
  EXPECT_FALSE(UtiNameListPrefix(apsz, 16, "R"));
  EXPECT_TRUE(UtiNameListPrefix(apsz, 16, "FWD: x"));
  EXPECT_FALSE(UtiNameListPrefix(apsz, 16, "Fw"));
}

TEST(TagList, AddFindAndPositions) {
  TagString* pList = nullptr;
  ASSERT_NE(UtiTagListAdd(&pList, "COMP.*", -1, -1), nullptr);
  // Length 9 cuts the text just before " rest", so stored text, length and hash must all describe
  // "FIDO.NEWS" alone.
  TagString* pSecond = UtiTagListAdd(&pList, "FIDO.NEWS rest", 9, -1);
  ASSERT_NE(pSecond, nullptr);
  EXPECT_STREQ(pSecond->achText, "FIDO.NEWS");
  EXPECT_EQ(pSecond->cchText, 9);
  EXPECT_EQ(pSecond->dwHash, UtiStrHash("fido.news"));
  ASSERT_NE(UtiTagListAdd(&pList, "FIRST", -1, 0), nullptr);
  // Two appended entries and one put first make three, so there is no seventh record to insert
  // after and the count below stays 3.
  EXPECT_EQ(UtiTagListAdd(&pList, "NOWHERE", -1, 7), nullptr);
  EXPECT_STREQ(pList->achText, "FIRST");
  EXPECT_EQ(UtiListCount(pList), 3);
  EXPECT_EQ(UtiTagListFind(pList, "fido.NEWS"), pSecond);
  // A shortened tag must not be found: lookup wants the whole text, unlike the name list's prefix
  // test.
  EXPECT_EQ(UtiTagListFind(pList, "FIDO.NEW"), nullptr);
  EXPECT_EQ(UtiTagListFind(pList, nullptr), nullptr);
  // Each entry holds its text inside its own block, so freeing the records releases the texts as
  // well.
  UtiListFree(&pList);
}

}  // namespace
