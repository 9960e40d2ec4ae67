// The column arithmetic of lined-up EchoArea lines, and the fields found in lines of
// both files.
#include "config/cfg_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The blanks that a field written after `before` gets, when in the old line it stood
// after the blanks that end `old` (the field begins right after them).
TEST(CfgLayout, GapsPutTheFieldAtItsOldColumn) {
  struct {
    const char* pszOld;
    const char* pszBefore;
    const char* pszExpect;
  } const cases[] = {
      {"-$      ", "-$ -0", "   "},            // spaces up to the column
      {"-$      ", "-$ -0 -$gA", " "},         // past it: one blank
      {"-$      ", "-$ -0 -p", " "},           // right at it: still one blank
      {"-$ ", "-$ -0 -p2:5020/1", " "},        // a single blank stays one
      {"-$\t\t", "-$ -0", "\t\t"},             // tabs: stops 8 and 16
      {"-$\t\t", "-$ -0 -$gA", "\t"},          // from column 10 one stop is left
      {"-$\t\t", "-$ -0 -$gA -p2:5020/9", "\t"},  // past the column: one tab
      {"ab \t  ", "ab", " \t  "},              // from the same column, as they were
      {"abcdefghij\t  ", "a", "\t\t  "},       // tabs as far as they go, then blanks
  };
  for (const auto& c : cases) {
    std::string old = c.pszOld;
    std::string line = c.pszBefore;
    CfgAppendGap(line, CfgGapBefore(old.c_str(), old.size()));
    EXPECT_EQ(line.substr(std::string(c.pszBefore).size()), c.pszExpect) << '"' << c.pszOld << '"';
  }
  std::string line = "EchoArea";
  CfgAppendGap(line, CfgGap{});
  EXPECT_EQ(line, "EchoArea ");
}

TEST(CfgLayout, FieldsOfBothKindsOfLine) {
  struct {
    CfgFileKind kind;
    const char* pszLine;
    int cols[kNumFields];  // where tag, path or group, description, flags and links begin
  } const cases[] = {
      {CfgFileKind::kSqsh, "EchoArea T  /p   -$n\"a -b  c\" -0   2:5020/1 ; c", {9, 12, -1, 17, 35}},
      {CfgFileKind::kSqsh, "EchoArea T /p ; 2:5020/1", {9, 11, -1, -1, -1}},
      {CfgFileKind::kSqsh, "  EchoArea\tT\t/p\t2:5020/1", {16, 24, -1, -1, 32}},
      {CfgFileKind::kOwn, "EchoArea T  A  \"one two\"  +R -L2  2:5020/1", {9, 12, 15, 26, 34}},
      {CfgFileKind::kOwn, "EchoArea T A +R", {9, 11, -1, 13, -1}},
      {CfgFileKind::kOwn, "EchoArea T A \"open", {9, 11, 13, -1, -1}},
      {CfgFileKind::kOwn, "", {-1, -1, -1, -1, -1}},
  };
  for (const auto& c : cases) {
    CfgLineLayout layout = CfgLayoutOf(c.pszLine, c.kind);
    for (int field = 0; field < kNumFields; ++field) {
      const CfgGap& gap = layout.gaps[field];
      EXPECT_EQ(gap.blanks.empty() ? -1 : int(gap.colField), c.cols[field])
          << c.pszLine << ", field " << field;
    }
  }
}

}  // namespace
