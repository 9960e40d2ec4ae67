#include "mail/req_throttle.h"

#include <charconv>
#include <ctime>
#include <vector>

#include "config/cfg_records.h"
#include "frame/log.h"
#include "frame/paths.h"
#include "frame/run_state.h"
#include "platform/os.h"
#include "util/uti_addr.h"
#include "util/uti_commit.h"

namespace {

constexpr time_t kSecondsPerHour = 3600;

// The wrong passwords of one address in its open window.
struct FailEntry {
  NetAddr netFrom;
  time_t tFirst;     // the first failure counted
  uint32_t cFails;
  bool fBanLogged;   // its ban has been logged once
};

struct ThrottleState {
  std::string path;  // empty: counts kept within the run only
  bool fLoaded = false;
  bool fChanged = false;  // the file no longer holds what the run knows
  std::vector<FailEntry> entries;
};
ThrottleState g_throttle;

bool IsOn() { return cfg.wPwFailLimit != 0; }

time_t WindowEnd(const FailEntry& e) {
  return e.tFirst + static_cast<time_t>(cfg.wPwFailHours) * kSecondsPerHour;
}

FailEntry* FindEntry(std::vector<FailEntry>& entries, const NetAddr& netFrom) {
  for (FailEntry& e : entries) {
    if (e.netFrom == netFrom) return &e;
  }
  return nullptr;
}

// A blank and a decimal number of at most dwMax after p; the position after it, or null.
const char* ReadField(const char* p, uint64_t dwMax, uint64_t& value) {
  if (!p || *p != ' ') return nullptr;
  ++p;
  const char* pEnd = p;
  while (*pEnd >= '0' && *pEnd <= '9') ++pEnd;
  auto [ptr, ec] = std::from_chars(p, pEnd, value);
  if (ec != std::errc() || ptr == p || value > dwMax) return nullptr;
  return ptr;
}

// One line of the file; false when it is not "<address> <time> <failures> <0|1>".
bool ParseEntry(const std::string& line, FailEntry& e) {
  NetAddr net{};
  uint64_t first = 0, fails = 0, logged = 0;
  const char* p = UtiParseAddr(line.c_str(), &net);
  p = ReadField(p, UINT32_MAX, first);
  p = ReadField(p, UINT32_MAX, fails);
  p = ReadField(p, 1, logged);
  if (!p || *p || fails == 0) return false;
  e = FailEntry{net, static_cast<time_t>(first), static_cast<uint32_t>(fails), logged != 0};
  return true;
}

// The file's entries in order; false when any line is damaged or an address repeats.
bool ParseState(const std::string& text, std::vector<FailEntry>& entries) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) return false;  // a file cut short
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    FailEntry e;
    if (!ParseEntry(line, e) || FindEntry(entries, e.netFrom)) return false;
    entries.push_back(e);
  }
  return true;
}

void StartAfresh(const char* pszWhy) {
  UtiLogMsg("! %s password failure file %s, counts start afresh\n", pszWhy,
            g_throttle.path.c_str());
  g_throttle.entries.clear();
  g_throttle.fChanged = true;
}

// Reads the file once; windows that have ended are dropped. A first failure later than
// now (a clock put back) counts as now, so no ban outlasts its window from now on.
void Load() {
  g_throttle.fLoaded = true;
  if (g_throttle.path.empty() || !OsExists(g_throttle.path)) return;
  std::string text;
  if (!OsReadFile(g_throttle.path, text)) return StartAfresh("Can't read");
  std::vector<FailEntry> entries;
  if (!ParseState(text, entries)) return StartAfresh("Damaged");
  time_t now = OsTimeNow();
  for (FailEntry& e : entries) {
    if (e.tFirst > now) {
      e.tFirst = now;
      g_throttle.fChanged = true;
    }
    if (WindowEnd(e) > now) {
      g_throttle.entries.push_back(e);
    } else {
      g_throttle.fChanged = true;
    }
  }
}

void EnsureLoaded() {
  if (!g_throttle.fLoaded) Load();
}

std::string StateText() {
  std::string text;
  time_t now = OsTimeNow();
  for (const FailEntry& e : g_throttle.entries) {
    if (WindowEnd(e) <= now) continue;
    text += UtiFormatAddr(e.netFrom);
    text += ' ' + std::to_string(static_cast<uint64_t>(e.tFirst)) + ' ' + std::to_string(e.cFails) +
            (e.fBanLogged ? " 1\n" : " 0\n");
  }
  return text;
}

}  // namespace

void FixThrottleSetStateFile(const std::string& path) {
  g_throttle.path = path;
  g_throttle.fLoaded = false;
}

const std::string& FixThrottleStateFile() { return g_throttle.path; }

bool FixThrottleIgnores(const NetAddr& netFrom) {
  if (!IsOn()) return false;
  EnsureLoaded();
  FailEntry* pEntry = FindEntry(g_throttle.entries, netFrom);
  if (!pEntry || pEntry->cFails < cfg.wPwFailLimit || WindowEnd(*pEntry) <= OsTimeNow()) {
    return false;
  }
  if (!pEntry->fBanLogged) {
    UtiLogMsg("! Too many invalid passwords from %s, requests ignored until %s\n",
              UtiFormatAddr(netFrom), UtiLogTime(WindowEnd(*pEntry)).c_str());
    pEntry->fBanLogged = true;
    g_throttle.fChanged = true;
  }
  return true;
}

void FixThrottleCountFailure(const NetAddr& netFrom) {
  if (!IsOn()) return;
  EnsureLoaded();
  time_t now = OsTimeNow();
  FailEntry* pEntry = FindEntry(g_throttle.entries, netFrom);
  if (!pEntry) {
    g_throttle.entries.push_back(FailEntry{netFrom, now, 0, false});
    pEntry = &g_throttle.entries.back();
  } else if (WindowEnd(*pEntry) <= now) {
    *pEntry = FailEntry{netFrom, now, 0, false};
  }
  if (pEntry->cFails < UINT32_MAX) ++pEntry->cFails;
  g_throttle.fChanged = true;
}

void FixThrottlePrepareCommit() {
  if (!IsOn() || !g_throttle.fChanged || g_throttle.path.empty() || RunFlagSet(fTestMode)) return;
  std::string tmpPath;
  UtiDefaultExt(tmpPath, g_throttle.path, ".PW$", true);
  // The counts belong with the replies that told of the wrong passwords: without them
  // the run does not commit, and the next one answers and counts those requests again.
  if (!UtiCommitWriteTemp(tmpPath, StateText())) return UtiCommitFail();
  UtiCommitAddFile(tmpPath, g_throttle.path, "", OsFileInfo{});
}

void FixThrottleReset() { g_throttle = ThrottleState{}; }
