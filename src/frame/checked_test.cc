/*
 * These tests cover the checked wrappers and the allocator. The death tests run each failing call
 * in a child process and match its exit code and standard error, so the parent survives to try the
 * next row. The remaining tests run in the process itself and check results, in-place changes and
 * zero filling.
 */
#include "frame/checked.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "frame/alloc.h"
#include "frame/version.h"

namespace {

// Defines the name that the X_ macros below pass on; the table rows call the functions directly,
// with a fixed module and line.
TRV_MODULE("TRVUTI");

// One failing call and the label its report must carry. The call is stored rather than made, so
// that it runs only inside EXPECT_EXIT.
struct NullCase {
  const char* pszLabel;
  std::function<void()> call;
};

// A valid destination for rows whose source is null. It stays unwritten, since the check ends the
// process before any copy.
char g_buf[8] = "abc";

// Every checked argument of every wrapper, null in turn.
const NullCase kNullCases[] = {
    {"x_strlen: psz", [] { x_strlen("TRVUTI", 123, nullptr); }},
    {"x_strcpy: psz1", [] { x_strcpy("TRVUTI", 123, nullptr, "a"); }},
    {"x_strcpy: psz2", [] { x_strcpy("TRVUTI", 123, g_buf, nullptr); }},
    {"x_strncpy: psz1", [] { x_strncpy("TRVUTI", 123, nullptr, "a", 1); }},
    {"x_strncpy: psz2", [] { x_strncpy("TRVUTI", 123, g_buf, nullptr, 1); }},
    {"x_strcat: psz1", [] { x_strcat("TRVUTI", 123, nullptr, "a"); }},
    {"x_strcat: psz2", [] { x_strcat("TRVUTI", 123, g_buf, nullptr); }},
    {"x_strcmp: psz1", [] { x_strcmp("TRVUTI", 123, nullptr, "a"); }},
    {"x_strcmp: psz2", [] { x_strcmp("TRVUTI", 123, "a", nullptr); }},
    {"x_stricmp: psz1", [] { x_stricmp("TRVUTI", 123, nullptr, "a"); }},
    {"x_stricmp: psz2", [] { x_stricmp("TRVUTI", 123, "a", nullptr); }},
    {"x_strlwr: psz", [] { x_strlwr("TRVUTI", 123, nullptr); }},
    {"x_strupr: psz", [] { x_strupr("TRVUTI", 123, nullptr); }},
    {"x_strchr: psz", [] { x_strchr("TRVUTI", 123, nullptr, 'a'); }},
    {"x_strrchr: psz", [] { x_strrchr("TRVUTI", 123, nullptr, 'a'); }},
    {"x_strstr: psz1", [] { x_strstr("TRVUTI", 123, nullptr, "a"); }},
    {"x_strstr: psz2", [] { x_strstr("TRVUTI", 123, "a", nullptr); }},
    {"x_memchr: p", [] { x_memchr("TRVUTI", 123, nullptr, 'a', 1); }},
    {"x_memset: p", [] { x_memset("TRVUTI", 123, nullptr, 0, 1); }},
    {"x_memcmp: p1", [] { x_memcmp("TRVUTI", 123, nullptr, "a", 1); }},
    {"x_memcmp: p2", [] { x_memcmp("TRVUTI", 123, "a", nullptr, 1); }},
    {"x_memicmp: p1", [] { x_memicmp("TRVUTI", 123, nullptr, "a", 1); }},
    {"x_memicmp: p2", [] { x_memicmp("TRVUTI", 123, "a", nullptr, 1); }},
    {"x_memcpy: p1", [] { x_memcpy("TRVUTI", 123, nullptr, "a", 1); }},
    {"x_memcpy: p2", [] { x_memcpy("TRVUTI", 123, g_buf, nullptr, 1); }},
    {"x_memmove: p1", [] { x_memmove("TRVUTI", 123, nullptr, "a", 1); }},
    {"x_memmove: p2", [] { x_memmove("TRVUTI", 123, g_buf, nullptr, 1); }},
};

// gtest's simple regular expressions on this platform are POSIX extended ones.
std::string Quote(const std::string& text) {
  // A backslash goes before each special character, so "TRVUTI(123)" becomes "TRVUTI\(123\)";
  // unescaped, the parentheses would form a group and match no literal ones.
  std::string out;
  for (char ch : text) {
    if (std::strchr("\\^$.|?*+()[]{}", ch)) out += '\\';
    out += ch;
  }
  return out;
}

}  // namespace

TEST(CheckedWrappersDeathTest, NullArgumentNamesCallSiteAndLabelThenStops) {
  for (const NullCase& c : kNullCases) {
    // The blank line in the middle comes from two places: CheckArg ends its line with a newline
    // and UtiFatalExit starts its text with another. The pattern may match part of the output, so
    // the rest of the fatal text is left out.
    std::string report = "\nTRVUTI(123): " + std::string(c.pszLabel) + " == NULL in v" +
                         TrvVersion() + " " + kTrvBuildStamp +
                         "\a\n\nFatal error, please send the line above to\n";
    EXPECT_EXIT(c.call(), testing::ExitedWithCode(255), Quote(report)) << c.pszLabel;
  }
}

TEST(CheckedWrappersDeathTest, MacrosPassTheModuleAndLine) {
  const char* pszNull = nullptr;
  // The EXPECT_EXIT statement must stay directly below, or the expected number no longer fits.
  int line = __LINE__ + 1;
  EXPECT_EXIT(X_STRLEN(pszNull), testing::ExitedWithCode(255),
              Quote("TRVUTI(" + std::to_string(line) + "): x_strlen: psz == NULL"));
}

TEST(CheckedWrappers, BehaveAsTheLibraryFunctions) {
  char dst[64];
  // The filler makes a byte that the copy did not write recognisable.
  std::memset(dst, '#', sizeof dst);
  const std::string forty(40, 'a');
  X_STRNCPY(dst, forty.c_str(), 35);
  EXPECT_EQ(dst[35], '#');  // no terminator when the source is longer than the count
  // X_STRLEN needs this terminator; without it the count would run on into the filler.
  dst[35] = '\0';
  EXPECT_EQ(X_STRLEN(dst), 35u);

  EXPECT_EQ(X_STRCMP("abc", "abd"), -1);
  EXPECT_EQ(X_STRCMP("abc", "abc"), 0);
  EXPECT_EQ(X_STRCMP("\xE0", "a"), 1);  // bytes compare as unsigned
  // Read as signed, 0xE0 would be -32 and sort below 1, turning the result round.
  EXPECT_EQ(X_MEMCMP("ab\xE0", "ab\x01", 3), 1);
  EXPECT_EQ(X_MEMCMP("ab", "ac", 1), 0);
  EXPECT_EQ(X_STRICMP("EchoArea", "ECHOAREA"), 0);
  EXPECT_EQ(X_STRICMP("Area[", "areaz"), -1);  // '[' sorts before 'z' once folded
  EXPECT_EQ(X_STRICMP("b", "A"), 1);
  // Six bytes cover "netmai" in both; the seventh sets 'l' against 'x', hence -1 on the next line.
  EXPECT_EQ(X_MEMICMP("NetMail", "NETMAIX", 6), 0);
  EXPECT_EQ(X_MEMICMP("NetMail", "NETMAIX", 7), -1);

  // An array, not a pointer to a literal, because the conversions write into it.
  char word[] = "Tarvik.Cfg";
  EXPECT_EQ(X_STRUPR(word), word);
  EXPECT_STREQ(word, "TARVIK.CFG");
  EXPECT_STREQ(X_STRLWR(word), "tarvik.cfg");

  char over[] = "abcdef";
  // Source bytes 0 to 3 overlap destination bytes 2 to 5, so copying forward byte by byte would
  // give "ababab".
  X_MEMMOVE(over + 2, over, 4);
  EXPECT_STREQ(over, "ababcd");
  EXPECT_EQ(X_STRRCHR("a/b/c", '/'), std::strrchr("a/b/c", '/'));
  EXPECT_EQ(X_STRSTR("EchoArea", "Area"), std::strstr("EchoArea", "Area"));
}

TEST(UtiAllocNode, RefusesSizesBelowTwoLinksAndZeroFills) {
  // Seven is the largest refused size and eight the smallest accepted.
  EXPECT_EQ(UtiAllocNode(7), nullptr);
  unsigned char* p = static_cast<unsigned char*>(UtiAllocNode(8));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0);
  UtiFree(p);
  UtiFree(nullptr);
  unsigned char* q = static_cast<unsigned char*>(UtiAlloc(32, kAllocZero));
  ASSERT_NE(q, nullptr);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(q[i], 0);
  UtiFree(q);
}
