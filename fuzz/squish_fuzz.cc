// A Squish base of arbitrary bytes, used as the program uses its bases: open, lock, read
// every message whole, kill one, trim, replace one, write a new one, look up UIDs, then
// kill and write once more without the area lock, and close. Whatever the files hold,
// every call must return (no crash, no endless loop) and nothing may be written outside
// the base's two files.
//
// Input: three bytes giving the length of the .sqd part (modulo what is left), the
// .sqd bytes, then the .sqi bytes. The first .sqd byte also picks the limits and the
// message to kill.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_folder.h"
#include "msgbase/msgbase.h"
#include "platform/os.h"

namespace {

std::string strFuzzFolder;

void RemoveFolder() {
  OsDelete(strFuzzFolder + "/area.sqd");
  OsDelete(strFuzzFolder + "/area.sqi");
  OsRemoveDir(strFuzzFolder);
}

const std::string& Folder() {
  static std::string strFolder = [] {
    std::string str = FuzzNewFolder("sq");
    MbInitInfo info = {};
    info.wDefZone = 2;
    MbStartup(&info);
    strFuzzFolder = str;
    std::atexit(RemoveFolder);
    return str;
  }();
  return strFolder;
}

bool WriteFile(const std::string& path, const uint8_t* p, size_t n) {
  OsFile f;
  return f.Open(path, kOsWrite | kOsCreate | kOsTruncate) && (n == 0 || f.Write(p, n));
}

MsgHeader SampleHeader() {
  MsgHeader hdr = {};
  std::strcpy(hdr.achFrom, "Tarvik");
  std::strcpy(hdr.achTo, "Sysop");
  std::strcpy(hdr.achSubj, "Fuzz");
  hdr.netOrig = {2, 5020, 1, 0};
  hdr.netDest = {2, 5020, 2, 0};
  return hdr;
}

// Reads header, control information and the whole text as the scans do (the text in
// pieces, so a claimed length never decides how much memory is taken).
void ReadWhole(AreaHandle* pArea, uint32_t num) {
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgRead, num);
  if (!pMsg) return;
  MbNumberToUid(pArea, num);
  MsgHeader hdr;
  char achCtrl[511];
  MbReadMsg(pMsg, &hdr, 0, 0, nullptr, sizeof achCtrl, achCtrl);
  uint32_t cbText = MbTextLength(pMsg);
  MbControlLength(pMsg);
  static char achText[65536];
  uint32_t ofs = 0;
  while (ofs < cbText && ofs < (1u << 22)) {
    int32_t got = MbReadMsg(pMsg, nullptr, ofs, sizeof achText, achText, 0, nullptr);
    if (got < 0) break;
    if (got == 0 || static_cast<uint32_t>(got) > sizeof achText) {
      if (got != 0) std::abort();
      break;
    }
    ofs += static_cast<uint32_t>(got);
  }
  MbCloseMsg(pMsg);
}

void WriteNew(AreaHandle* pArea, uint32_t num) {
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, num);
  if (!pMsg) return;
  MsgHeader hdr = SampleHeader();
  static const char kCtrl[] = "\x01MSGID: 2:5020/1 12345678\x01PID: Tarvik";
  static const char kText[] = "Hello, Sysop!\r\rA line of text.\r";
  const uint32_t cbText = sizeof kText - 1;
  if (MbWriteMsg(pMsg, 0, &hdr, nullptr, 0, 2 * cbText, sizeof kCtrl, kCtrl) == 0) {
    MbWriteMsg(pMsg, 1, nullptr, kText, cbText, 0, 0, nullptr);
    MbWriteMsg(pMsg, 1, nullptr, kText, cbText, 0, 0, nullptr);
  }
  MbCloseMsg(pMsg);
}

// Only the base's own two files may exist in the folder afterwards.
void CheckFolder() {
  std::vector<OsDirEntry> entries;
  if (!OsListDir(Folder(), "*", entries)) return;
  for (const OsDirEntry& e : entries) {
    if (e.name != "area.sqd" && e.name != "area.sqi") std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const std::string base = Folder() + "/area";
  size_t cbSqd = (data[0] | (data[1] << 8) | (data[2] << 16)) % (size - 3 + 1);
  const uint8_t* pSqd = data + 3;
  if (!WriteFile(base + ".sqd", pSqd, cbSqd) ||
      !WriteFile(base + ".sqi", pSqd + cbSqd, size - 3 - cbSqd))
    return 0;
  const uint8_t seed = cbSqd > 0 ? pSqd[0] : 0;

  AreaHandle* pArea = MbOpenArea(base.c_str(), MbAreaOpen, MbKindSquish | MbKindEcho);
  if (pArea) {
    bool fLocked = MbLockArea(pArea) == 0;
    const uint32_t numScan = pArea->numHigh < 4000 ? pArea->numHigh : 4000;
    for (uint32_t n = 1; n <= numScan && n <= pArea->numHigh; ++n) ReadWhole(pArea, n);
    ReadWhole(pArea, MbMsgNext);
    if (pArea->numMsgs > 0) MbKillMsg(pArea, 1 + seed % pArea->numMsgs);
    MbSetLimits(pArea, seed & 7, (seed >> 3) & 3, MbKeepLimit);
    WriteNew(pArea, 0);
    if (pArea->numMsgs > 0) WriteNew(pArea, 1 + (seed >> 2) % pArea->numMsgs);
    MbUidToNumber(pArea, 1 + seed, MbUidUp);
    MbUidToNumber(pArea, 1 + seed, MbUidDown);
    MbSetHighWater(pArea, pArea->numMsgs);
    MbGetHighWater(pArea);
    ReadWhole(pArea, pArea->numHigh);
    if (fLocked) MbUnlockArea(pArea);
    // The same without the area lock: each change takes the byte lock on its own.
    if (pArea->numMsgs > 0) MbKillMsg(pArea, pArea->numMsgs);
    WriteNew(pArea, 0);
    MbUidToNumber(pArea, 1 + seed, MbUidExact);
    // A close fails (code 7) when a message cannot be finished; shutdown then frees it.
    if (MbCloseArea(pArea) != 0 && MbLastError != kMbErrMsgsOpen) std::abort();
  }
  MbShutdown();
  CheckFolder();
  return 0;
}
