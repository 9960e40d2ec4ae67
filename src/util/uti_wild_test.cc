/*
 * Pins down the string helpers of uti_wild.h by calling them on literal input and comparing what
 * comes back. Rule-heavy helpers are driven by tables whose rows pair an input with its expected
 * answer, the others by single calls. The tests share no state, so they can run in any order.
 */
#include "util/uti_wild.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A star may take no characters, so "COMP." matches "COMP.*", yet an empty text fails even against
// "*". In "A*?" the question mark still needs a character of its own, so "A" alone fails.
TEST(UtiWildMatch, Table) {
  struct {
    const char* pszText;
    // A ']' right after '[' and a '-' at either end of a class are plain members: "[]a]" matches
    // "]", and "[a-]" matches "-".
    const char* pszPattern;
    bool fMatch;
  } cases[] = {
      {"COMP.LANG.C", "comp.lang.*", true},
      {"COMP.", "COMP.*", true},
      {"COMP", "COMP.*", false},
      {"ANY.TAG", "*", true},
      {"", "*", false},
      {"ABC", "", false},
      {"ABC", "A?C", true},
      {"AC", "A?C", false},
      {"ABCD", "A?C", false},
      {"abc", "ABC", true},
      {"ABC", "A*B*C", true},
      {"AXXBYYC", "a**b*c", true},
      {"ABCX", "A*C", false},
      {"A", "A*?", false},
      // Classes, ranges and negation.
      {"BX", "[A-C]X", true},
      {"bX", "[A-C]X", false},  // ranges compare raw codes
      {"BX", "[abc]X", true},   // single members ignore case
      {"AX", "[^A]X", false},
      {"BX", "[^A]X", true},
      {"-", "[-a]", true},
      {"a", "[-a]", true},
      {"b", "[-a]", false},
      {"]", "[]a]", true},
      {"a", "[]a]", true},
      {"b", "[]a]", false},
      {"-", "[a-]", true},
      {"E", "[A-CE]", true},
      {"D", "[A-CE]", false},
      {"ZZ", "*[0-9]", false},
      {"Z5", "*[0-9]", true},
      // Escapes.
      {"*", "\\*", true},
      {"A", "\\*", false},
      {"A?", "A\\?", true},
      {"AB", "A\\?", false},
      {"\\", "\\", true},  // a trailing backslash stands for itself
      // Malformed classes match nothing and read nothing past the pattern.
      {"A", "[", false},
      {"A", "[A", false},
      {"A", "[^", false},
      {"AB", "*[B", false},
      {"[", "[", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UtiWildMatch(c.pszText, c.pszPattern), c.fMatch)
        << "'" << c.pszText << "' vs '" << c.pszPattern << "'";
  }
  EXPECT_FALSE(UtiWildMatch(nullptr, "*"));
  EXPECT_FALSE(UtiWildMatch("A", nullptr));
}

// With no X in the text, a matcher that retried every way of sharing 5000 letters among 201 stars
// would practically never return. No time limit is asserted; such a matcher would show up as a
// hang.
TEST(UtiWildMatch, ManyStarsOnALongTextStopQuickly) {
  std::string text(5000, 'A');
  std::string pattern;
  for (int i = 0; i < 200; ++i) pattern += "*A";
  pattern += "*X";
  EXPECT_FALSE(UtiWildMatch(text.c_str(), pattern.c_str()));
  EXPECT_FALSE(UtiWildMatch(text.c_str(), "*X"));
  // The same pattern must match once an X is appended, so the quick refusal can't come from giving
  // up early.
  EXPECT_TRUE(UtiWildMatch((text + "X").c_str(), pattern.c_str()));
}

TEST(UtiHasWildcards, FourCharacters) {
  EXPECT_TRUE(UtiHasWildcards("COMP.*"));
  EXPECT_TRUE(UtiHasWildcards("A?"));
  EXPECT_TRUE(UtiHasWildcards("[A"));
  EXPECT_TRUE(UtiHasWildcards("A]"));
  // A backslash doesn't count as a wildcard here, although UtiWildMatch treats it as an escape.
  EXPECT_FALSE(UtiHasWildcards("PLAIN.TAG\\"));
  EXPECT_FALSE(UtiHasWildcards(nullptr));
}

TEST(UtiHasNonTagChar, PunctuationBlanksBytesOutsidePrintableAsciiAndRobotCommands) {
  for (const char* psz : {"FIDO.TEST", "SU.*", "A[BC]?", "R-U_1@#$^&~`+.", "RU.ANTI-SPAM", "C++",
                          "NEW.A~B", "NEW.A&B", "*", ""}) {
    EXPECT_FALSE(UtiHasNonTagChar(psz)) << psz;
  }
  // Each character is put in the third position, so these are refused inside a tag and not just at
  // its start.
  for (char ch : std::string("\"'(){}<>|\\/:;,=%! \t\x01\x7f\x80\xff")) {
    std::string tag = std::string("AB") + ch + "C";
    EXPECT_TRUE(UtiHasNonTagChar(tag.c_str())) << int(static_cast<unsigned char>(ch));
  }
  // A first character that a robot reads as a command.
  for (char ch : std::string("%~&#=!+-")) {
    // Of these, '~', '&', '#', '+' and '-' pass inside a tag, as the first loop shows; only the
    // leading position makes them fail.
    std::string tag = ch + std::string("ALL");
    EXPECT_TRUE(UtiHasNonTagChar(tag.c_str())) << tag;
  }
  EXPECT_FALSE(UtiHasNonTagChar(nullptr));
}

TEST(UtiHasGroup, CaseAndReadOnlyFlag) {
  bool fLower = false;
  // The flag tells the case of the letter stored in the list, not of the one asked for: 'c' and
  // 'C' both find the "c" of "ABc" and set it.
  EXPECT_TRUE(UtiHasGroup("ABc", 'c', &fLower));
  EXPECT_TRUE(fLower);
  EXPECT_TRUE(UtiHasGroup("ABc", 'C', &fLower));
  EXPECT_TRUE(fLower);
  EXPECT_TRUE(UtiHasGroup("ABC", 'c', &fLower));
  EXPECT_FALSE(fLower);
  // Set beforehand so that the check after the miss proves the call clears it.
  fLower = true;
  EXPECT_FALSE(UtiHasGroup("AB", 'C', &fLower));
  EXPECT_FALSE(fLower);
  EXPECT_TRUE(UtiHasGroup("A*", '*'));
  EXPECT_FALSE(UtiHasGroup(nullptr, 'A'));
}

// A dash inside an unquoted word starts another flag, so "-p-0" is passthru. An unclosed quote
// swallows the rest, which hides the -0 in "-n\"open -0".
TEST(UtiSquishFlags, TokenTests) {
  struct {
    const char* pszFlags;
    bool fBase, fPassthru;
  } cases[] = {
      {"-$m300 -p", true, false},
      {"-$ -0", true, true},
      {" -0", false, true},
      {"-p-0", false, true},
      {"-$ X -0", true, false},  // a word that is not a flag ends the scan
      {"-p2:5020/52 -$", true, false},
      {"--0", false, true},
      {"-", false, false},
      {"", false, false},
      {"   ", false, false},
      {"$ 0", false, false},
      // A quoted value is one token: its blanks and dashes start nothing.
      {"-$n\"Husky-project (hpt htick)\" -0", true, true},
      {"-n\"a -0 b\" -$", true, false},
      {"-n\"open -0", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszFlags);
    EXPECT_EQ(UtiIsSquishBase(c.pszFlags), c.fBase);
    EXPECT_EQ(UtiIsPassthru(c.pszFlags), c.fPassthru);
  }
  EXPECT_FALSE(UtiIsSquishBase(nullptr));
  EXPECT_FALSE(UtiIsPassthru(nullptr));
}

TEST(UtiSkipBlanks, MovesToTheNextCharacter) {
  const char* p = " \t\r\nX";
  EXPECT_EQ(UtiSkipBlanks(p), 'X');
  EXPECT_STREQ(p, "X");
  char buf[] = "   ";
  char* q = buf;
  // On blanks alone the skip stops at the terminator, returning 0 with the pointer on it.
  EXPECT_EQ(UtiSkipBlanks(q), 0);
  EXPECT_EQ(q, buf + 3);
}

}  // namespace
