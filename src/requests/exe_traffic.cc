// The traffic of the areas: the base summaries of the message base layer, cached by base
// together with the column text the lists show.
#include "requests/exe_traffic.h"

#include <cstdio>
#include <string>
#include <unordered_map>

#include "frame/log.h"
#include "msgbase/msgbase.h"
#include "util/uti_wild.h"

namespace {

// What was read of one base, and its column.
struct TrafficEntry {
  ExeTraffic traffic;
  std::string column;
};

// The bases read in this run, by kind and path. The entries never move: callers keep
// references to them.
std::unordered_map<std::string, TrafficEntry>& g_entries = *new std::unordered_map<std::string, TrafficEntry>;

// "[<text>" padded to the closing "]" of the column.
std::string Padded(const char* pszText) {
  char ach[kTrafficColumnWidth + 1];
  std::snprintf(ach, sizeof ach, "[%-*s]", kTrafficColumnWidth - 2, pszText);
  return ach;
}

// The date of a stamp as YYYY-MM-DD; empty when its day or month is not one.
void DateText(MbStamp stamp, char (&achOut)[11]) {
  unsigned day = stamp.wDate & 0x1F;
  unsigned month = (stamp.wDate >> 5) & 0x0F;
  unsigned year = 1980 + (stamp.wDate >> 9);
  achOut[0] = '\0';
  if (day < 1 || month < 1 || month > 12) return;
  std::snprintf(achOut, sizeof achOut, "%04u-%02u-%02u", year, month, day);
}

std::string ColumnOf(const ExeTraffic& traffic) {
  switch (traffic.kind) {
    case ExeTraffic::Kind::kPassthru: return Padded("passthru");
    case ExeTraffic::Kind::kNoBase: return Padded("no base");
    case ExeTraffic::Kind::kCounted: break;
  }
  char ach[64];
  if (traffic.achNewest[0]) {
    std::snprintf(ach, sizeof ach, "[%6u msgs, last %s]", unsigned(traffic.numMsgs), traffic.achNewest);
    return ach;
  }
  std::snprintf(ach, sizeof ach, "%6u msgs", unsigned(traffic.numMsgs));
  return Padded(ach);
}

TrafficEntry MakeEntry(const ExeTraffic& traffic) { return {traffic, ColumnOf(traffic)}; }

ExeTraffic ReadTraffic(const AreaRec* pArea, bool fSquish) {
  const char* pszPath = pArea->pszPath ? pArea->pszPath : "";
  MbSummary summary{};
  uint16_t wKind = uint16_t(MbKindEcho | (fSquish ? MbKindSquish : MbKindFolder));
  ExeTraffic traffic{ExeTraffic::Kind::kCounted, 0, ""};
  if (MbReadSummary(pszPath, wKind, &summary) == 0) {
    traffic.numMsgs = summary.numMsgs;
    if (summary.numMsgs) DateText(summary.stampNewest, traffic.achNewest);
    return traffic;
  }
  // A plain line: a base that is busy or not made yet is no error of the run.
  UtiLogMsg("Can't read %s area message base for the list -- %s: '%s%s'\n", pArea->achTag,
            MbErrorText(MbLastError), pszPath, fSquish ? ".SQD" : "/*.MSG");
  traffic.kind = ExeTraffic::Kind::kNoBase;
  return traffic;
}

const TrafficEntry& EntryOf(const AreaRec* pArea) {
  static const TrafficEntry kPassthru = MakeEntry({ExeTraffic::Kind::kPassthru, 0, ""});
  if (UtiIsPassthru(pArea->pszSqshFlags)) return kPassthru;
  bool fSquish = UtiIsSquishBase(pArea->pszSqshFlags);
  // An area without a path has no base: it is known by its tag instead.
  bool fPath = pArea->pszPath && *pArea->pszPath;
  std::string key = fPath ? std::string(fSquish ? "S" : "M") + pArea->pszPath : "T" + std::string(pArea->achTag);
  auto it = g_entries.find(key);
  if (it == g_entries.end()) it = g_entries.emplace(key, MakeEntry(ReadTraffic(pArea, fSquish))).first;
  return it->second;
}

}  // namespace

const ExeTraffic& ExeAreaTraffic(const AreaRec* pArea) { return EntryOf(pArea).traffic; }

const char* ExeTrafficColumn(const AreaRec* pArea) { return EntryOf(pArea).column.c_str(); }

void ExeForgetTraffic() { g_entries.clear(); }
