// The traffic column: the base summaries of the message base layer, cached by base.
#include "requests/exe_traffic.h"

#include <cstdio>
#include <string>
#include <unordered_map>

#include "frame/log.h"
#include "msgbase/msgbase.h"
#include "util/uti_wild.h"

namespace {

// The column text of each base read in this run, by kind and path.
std::unordered_map<std::string, std::string>& g_columns = *new std::unordered_map<std::string, std::string>;

// "[<text>" padded to the closing "]" of the column.
std::string Padded(const char* pszText) {
  char ach[kTrafficColumnWidth + 1];
  std::snprintf(ach, sizeof ach, "[%-*s]", kTrafficColumnWidth - 2, pszText);
  return ach;
}

// The date of a stamp as YYYY-MM-DD; false when its day or month is not one.
bool DateText(MbStamp stamp, char* pszOut, size_t cbOut) {
  unsigned day = stamp.wDate & 0x1F;
  unsigned month = (stamp.wDate >> 5) & 0x0F;
  unsigned year = 1980 + (stamp.wDate >> 9);
  if (day < 1 || month < 1 || month > 12) return false;
  std::snprintf(pszOut, cbOut, "%04u-%02u-%02u", year, month, day);
  return true;
}

std::string SummaryColumn(const MbSummary& summary) {
  char achDate[16];
  char ach[64];
  if (summary.numMsgs && DateText(summary.stampNewest, achDate, sizeof achDate)) {
    std::snprintf(ach, sizeof ach, "[%6u msgs, last %s]", unsigned(summary.numMsgs), achDate);
    return ach;
  }
  std::snprintf(ach, sizeof ach, "%6u msgs", unsigned(summary.numMsgs));
  return Padded(ach);
}

std::string ReadColumn(const AreaRec* pArea, bool fSquish) {
  const char* pszPath = pArea->pszPath ? pArea->pszPath : "";
  MbSummary summary{};
  uint16_t wKind = uint16_t(MbKindEcho | (fSquish ? MbKindSquish : MbKindFolder));
  if (MbReadSummary(pszPath, wKind, &summary) == 0) return SummaryColumn(summary);
  // A plain line: a base that is busy or not made yet is no error of the run.
  UtiLogMsg("Can't read %s area message base for the list -- %s: '%s%s'\n", pArea->achTag,
            MbErrorText(MbLastError), pszPath, fSquish ? ".SQD" : "/*.MSG");
  return Padded("no base");
}

}  // namespace

const char* ExeTrafficColumn(const AreaRec* pArea) {
  static const std::string kPassthru = Padded("passthru");
  if (UtiIsPassthru(pArea->pszSqshFlags)) return kPassthru.c_str();
  bool fSquish = UtiIsSquishBase(pArea->pszSqshFlags);
  // An area without a path has no base: it is known by its tag instead.
  bool fPath = pArea->pszPath && *pArea->pszPath;
  std::string key = fPath ? std::string(fSquish ? "S" : "M") + pArea->pszPath : "T" + std::string(pArea->achTag);
  auto it = g_columns.find(key);
  if (it == g_columns.end()) it = g_columns.emplace(key, ReadColumn(pArea, fSquish)).first;
  return it->second.c_str();
}

void ExeForgetTraffic() { g_columns.clear(); }
