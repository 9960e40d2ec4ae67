#include "mail/msg_serial.h"

#include <cstdio>

#include "frame/log.h"
#include "frame/paths.h"
#include "platform/os.h"
#include "util/uti_commit.h"
#include "util/uti_files.h"

namespace {

// Serials reserved at once: a run answering a thousand requests writes the file once.
constexpr uint32_t kReserveBlock = 4096;
constexpr size_t kStateDigits = 8;

struct SerialState {
  std::string path;         // empty: serials kept within the run only
  bool fLoaded = false;
  bool fWait = false;       // the file is not trusted: each serial waits for the clock
  bool fUsed = false;       // a serial was handed out
  uint32_t dwLast = 0;      // the last serial handed out, or the file's
  uint32_t dwReserved = 0;  // serials up to here are covered by the file
  unsigned msWait = 5000;
};
SerialState g_serial;

uint32_t ClockCandidate() {
  OsUtcTime now;
  UtiSystemTime(now);
  uint32_t dwSeconds = static_cast<uint32_t>(OsTimeNow());
  return (dwSeconds << 7) | ((now.millisecond / 10u) & 0x7Fu);
}

std::string StateText(uint32_t dwSerial) {
  char ach[kStateDigits + 2];
  std::snprintf(ach, sizeof ach, "%08lx\n", static_cast<unsigned long>(dwSerial));
  return ach;
}

// The file's serial; false when the text is not eight hexadecimal digits and a line end.
bool ParseState(const std::string& text, uint32_t& dwOut) {
  std::string digits = text;
  if (!digits.empty() && digits.back() == '\n') digits.pop_back();
  if (!digits.empty() && digits.back() == '\r') digits.pop_back();
  if (digits.size() != kStateDigits) return false;
  uint32_t dw = 0;
  for (char ch : digits) {
    int v = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                                             : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
    if (v < 0) return false;
    dw = (dw << 4) | static_cast<uint32_t>(v);
  }
  dwOut = dw;
  return true;
}

void Distrust(const char* pszWhy) {
  UtiLogMsg("! %s serial state file %s, MSGID serials wait for the clock\n", pszWhy,
            g_serial.path.c_str());
  g_serial.fWait = true;
}

void Load() {
  g_serial.fLoaded = true;
  if (g_serial.path.empty() || !OsExists(g_serial.path)) return;
  std::string text;
  if (!OsReadFile(g_serial.path, text)) {
    Distrust("Can't read");
  } else if (!ParseState(text, g_serial.dwLast)) {
    Distrust("Damaged");
  } else {
    g_serial.dwReserved = g_serial.dwLast;
  }
}

std::string TempPathOf(const std::string& path) {
  std::string tmp;
  UtiDefaultExt(tmp, path, ".SE$", true);
  return tmp;
}

// Writes the serial under the temporary name, whole and flushed. False (logged) on failure.
bool WriteTemp(const std::string& tmpPath, uint32_t dwSerial) {
  return UtiCommitWriteTemp(tmpPath, StateText(dwSerial));
}

// Moves the file's mark to the end of a new block before any serial of it goes out. The
// mark only ever grows, so it may replace the file at once, outside the run's commit.
bool Reserve(uint32_t dwFrom) {
  uint32_t dwEnd = dwFrom + kReserveBlock - 1;
  std::string tmpPath = TempPathOf(g_serial.path);
  if (!WriteTemp(tmpPath, dwEnd)) return false;
  if (!OsRename(tmpPath, g_serial.path) || !OsSyncDir(g_serial.path)) {
    UtiLogMsg("$ Can't write file: %s\n", g_serial.path.c_str());
    OsDelete(tmpPath);
    return false;
  }
  g_serial.dwReserved = dwEnd;
  return true;
}

// Waits up to msWait (or 5 s) for the clock to pass the last serial, then counts on.
uint32_t WaitForClock() {
  time_t start = OsTimeNow();
  unsigned msWaited = 0;
  uint32_t dwSerial = ClockCandidate();
  while (dwSerial <= g_serial.dwLast) {
    if (OsTimeNow() - start >= 5 || msWaited >= g_serial.msWait) return g_serial.dwLast + 1;
    OsSleepMs(1);
    ++msWaited;
    dwSerial = ClockCandidate();
  }
  return dwSerial;
}

}  // namespace

void MsgSerialSetStateFile(const std::string& path) {
  g_serial.path = path;
  g_serial.fLoaded = false;
}

uint32_t MsgNextSerial() {
  if (!g_serial.fLoaded) Load();
  uint32_t dwSerial = 0;
  if (!g_serial.fWait) {
    uint32_t dwCandidate = ClockCandidate();
    uint32_t dwNext = g_serial.dwLast + 1;
    dwSerial = dwCandidate > g_serial.dwLast ? dwCandidate : dwNext;
    bool fCovered = g_serial.path.empty() || dwSerial <= g_serial.dwReserved;
    if (!fCovered && !Reserve(dwSerial)) Distrust("Can't write");
  }
  if (g_serial.fWait) dwSerial = WaitForClock();
  g_serial.dwLast = dwSerial;
  g_serial.fUsed = true;
  return dwSerial;
}

void MsgSerialPrepareCommit() {
  if (!g_serial.fUsed || g_serial.path.empty()) return;
  std::string tmpPath = TempPathOf(g_serial.path);
  if (WriteTemp(tmpPath, g_serial.dwLast)) UtiCommitAddFile(tmpPath, g_serial.path, "", OsFileInfo{});
}

void MsgSerialReset(unsigned msWait) {
  g_serial = SerialState{};
  g_serial.msWait = msWait;
}
