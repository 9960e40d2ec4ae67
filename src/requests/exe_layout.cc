// List header and tag column.
#include "requests/exe_layout.h"

#include <string>

#include "config/cfg_records.h"
#include "frame/checked.h"
#include "mail/msg_writer.h"
#include "requests/exe_area_view.h"

TRV_MODULE("TRVEXE");

namespace {

constexpr int kTagGap = 4;  // the blank and at least three dots between tag and text
constexpr char kFiltered[] = " (filtered)";

// The width of the tag column; -1 until it is taken after a list header.
int g_cchColumn = -1;

// Appends cch dots to the reply line; more than the line holds would not fit anyway.
void AppendDots(int cch) {
  static char achDots[kReplyLineSize];
  if (!achDots[0]) X_MEMSET(achDots, '.', sizeof achDots);
  ExeLineAppend("%.*s", cch < kReplyLineSize ? cch : kReplyLineSize, achDots);
}

}  // namespace

void ExeListHeader(const char* pszAddress, const char* pszTitle, bool fFiltered) {
  int cchTitle = int(X_STRLEN(pszTitle) + 1 + X_STRLEN(pszAddress));
  if (fFiltered) {
    UtiReplyPrintf("\n%s %s%s\n", pszTitle, pszAddress, kFiltered);
    cchTitle += int(sizeof kFiltered - 1);
    UtiReplyPrintf("%s\n", std::string(size_t(cchTitle), '-').c_str());
  } else {
    UtiReplyPrintf("\n%s %s\n", pszTitle, pszAddress);
    UtiReplyRule(cchTitle, '-', true);
  }
  g_cchColumn = -1;
}

int ExeTagColumnWidth() {
  if (g_cchColumn < 0) {
    int cchLongest = ExeLongestTag();
    int cchLimit = cfg.wMaxLineLen / 2;
    g_cchColumn = cchLongest < cchLimit ? cchLongest : cchLimit;
  }
  return g_cchColumn;
}

void ExeTagColumn(const char* pszTag) { ExeItemColumn(pszTag, ExeTagColumnWidth()); }

void ExeItemColumn(const char* pszName, int cchWidth) {
  int cchColumn = cchWidth + kTagGap;
  int cch = ExeLineStart("%s ", pszName);
  if (cch < cchColumn) {
    AppendDots(cchColumn - cch);
  } else {
    ExeLineAppend("\n");
    AppendDots(cchColumn);
  }
}
