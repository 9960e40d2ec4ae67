// The scan's own helpers; the scan itself is tested end to end (tests/e2e/scan_test.cc).
#include "mail/req_scan.h"

#include <gtest/gtest.h>

#include <string>

TEST(FixMaskSubject, HidesEveryWordThatMayBeAPasswordAndKeepsTheOptions) {
  struct {
    const char* pszSubj;
    const char* pszShown;
  } const cases[] = {
      {"Secret -l -q", "*** -l -q"},
      {"  Secret", "  ***"},
      {"S2345678901234567", "***"},
      {"", ""},
      {"   ", "   "},
      {"AreaFix Secret", "*** ***"},  // the password in the wrong place
      {"-l Secret -lq", "*** *** -lq"},
      {"Secret\t-l", "***\t-l"},
  };
  for (const auto& c : cases) {
    char achShown[80];
    FixMaskSubject(c.pszSubj, achShown, sizeof achShown);
    EXPECT_STREQ(achShown, c.pszShown) << c.pszSubj;
  }
}
