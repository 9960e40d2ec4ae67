// A *.MSG folder of arbitrary files read as the scans read one: the folder opened (as
// netmail, or as an echo folder with its high water mark in message 1), every message
// found by number read whole (header, control information, the text in pieces), one
// killed and a new one written, the folder closed and opened again. Nothing may read past
// its buffer, crash or loop; every number found opens, the new message gets the number
// after the highest, and the folder opened again holds the same numbers less the killed
// one plus the new one.
//
// Input: files separated by the bytes "\n#\n". Each file begins with its name, up to the
// first line feed ("12.msg", "0001.MSG", "x.msg", ...); names with a "/" are skipped.
// The first byte of the input also picks the folder kind (odd: echo).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "fuzz_folder.h"
#include "platform/os.h"

namespace {

std::string strFolder;

void ClearFolder() {
  std::vector<OsDirEntry> entries;
  if (OsListDir(strFolder, "*", entries)) {
    for (const OsDirEntry& entry : entries) OsDelete(strFolder + "/" + entry.name);
  }
}

void RemoveFolder() {
  ClearFolder();
  OsRemoveDir(strFolder);
}

void SetUpOnce() {
  if (!strFolder.empty()) return;
  strFolder = FuzzNewFolder("msgdir");
  std::atexit(RemoveFolder);
}

// True for "<n>.msg" (any case) with no leading zero: the name the folder opens for n.
bool IsOwnName(const std::string& name) {
  size_t cDigits = 0;
  while (cDigits < name.size() && name[cDigits] >= '0' && name[cDigits] <= '9') ++cDigits;
  if (cDigits == 0 || name[0] == '0' || name.size() != cDigits + 4) return false;
  std::string ext = name.substr(cDigits);
  for (char& ch : ext) ch = char(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
  return ext == ".msg";
}

// Writes the files; true when every name ending in ".msg" is a message's own name.
bool LayOut(const std::string& input) {
  bool fOwnNames = true;
  const std::string kCut = "\n#\n";
  size_t pos = 1;
  int cFiles = 0;
  while (pos <= input.size() && cFiles < 32) {
    size_t end = input.find(kCut, pos);
    if (end == std::string::npos) end = input.size();
    std::string part = input.substr(pos, end - pos);
    pos = end + kCut.size();
    size_t lf = part.find('\n');
    std::string name = part.substr(0, lf).c_str();
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
      continue;
    OsFile file;
    if (!file.Open(strFolder + "/" + name, kOsWrite | kOsCreate | kOsTruncate)) continue;
    std::string folded = name;
    for (char& ch : folded) ch = char(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    bool fListed = folded.size() >= 4 && folded.compare(folded.size() - 4, 4, ".msg") == 0;
    if (fListed && !IsOwnName(name)) fOwnNames = false;
    if (lf != std::string::npos && lf + 1 < part.size()) file.Write(part.substr(lf + 1));
    ++cFiles;
  }
  return fOwnNames;
}

// Header, control information and text in pieces of 300 bytes, as the scans read them.
void ReadWhole(AreaHandle* pArea, uint32_t num) {
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgRead, num);
  if (!pMsg) {
    // The number of "007.msg" or "7x.msg" is 7, and it opens "7.msg": a folder holding
    // only the other name lists a number that does not open, which callers log. A
    // message under its own name must open.
    OsFileInfo info;
    std::string own = strFolder + "/" + std::to_string(num) + ".msg";
    if (OsStat(own, info) && info.size >= 190) {
      std::fprintf(stderr, "Message %u does not open: %s\n", unsigned(num),
                   MbErrorText(MbLastError));
      std::abort();
    }
    return;
  }
  MsgHeader hdr;
  char achCtrl[512];
  if (MbReadMsg(pMsg, &hdr, 0, 0, nullptr, sizeof achCtrl, achCtrl) >= 0) {
    if (hdr.achFrom[35] || hdr.achTo[35] || hdr.achSubj[71] || hdr.achFtsDate[19]) std::abort();
    uint32_t cbText = MbTextLength(pMsg);
    uint32_t cbCtrl = MbControlLength(pMsg);
    if (cbText > (1u << 24) || cbCtrl > (1u << 24)) std::abort();
    char achPiece[300];
    uint32_t ofs = 0;
    while (ofs < cbText) {
      int32_t got = MbReadMsg(pMsg, nullptr, ofs, sizeof achPiece, achPiece, 0, nullptr);
      if (got <= 0) break;
      if (uint32_t(got) > sizeof achPiece) std::abort();
      ofs += uint32_t(got);
    }
    if (ofs > cbText) std::abort();
  }
  MbCloseMsg(pMsg);
}

// The numbers in ascending order. Names such as "7.msg" and "007.msg" both count, as
// one number, so the folder may count more messages than it has numbers.
std::set<uint32_t> Numbers(AreaHandle* pArea) {
  std::set<uint32_t> numbers;
  uint32_t prev = 0;
  for (uint32_t num = MbNextNumber(pArea, 0); num; num = MbNextNumber(pArea, num)) {
    if (num <= prev || num > pArea->numHigh) std::abort();  // ascending, within the high
    prev = num;
    numbers.insert(num);
  }
  if (numbers.size() > pArea->numMsgs || (numbers.empty() && pArea->numMsgs)) std::abort();
  return numbers;
}

uint32_t WriteNew(AreaHandle* pArea) {
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, MbMsgNew);
  if (!pMsg) return 0;
  uint32_t num = pArea->numCur;
  MsgHeader hdr = {};
  std::strcpy(hdr.achFrom, "Tarvik");
  std::strcpy(hdr.achTo, "Sysop");
  std::strcpy(hdr.achSubj, "Fuzz");
  hdr.netOrig = {2, 5020, 9999, 0};
  hdr.netDest = {2, 5020, 1, 0};
  static const char kText[] = "A reply.\r";
  static const char kCtrl[] = "\x01MSGID: 2:5020/9999 1";
  int16_t rc =
      MbWriteMsg(pMsg, 0, &hdr, kText, sizeof kText - 1, sizeof kText - 1, sizeof kCtrl, kCtrl);
  if (MbCloseMsg(pMsg) != 0 || rc != 0) return 0;
  return num;
}

// fOwnNames: every file is under its own name. Otherwise one number may stand for two
// files ("7.msg", "007.msg", "7x.msg") and the folder acts on "<n>.msg" alone, so only
// the calls returning, not the numbers read again, are checked.
void Run(uint16_t wKind, bool fOwnNames) {
  AreaHandle* pArea = MbOpenArea(strFolder.c_str(), MbAreaOpen, wKind);
  if (!pArea) return;
  std::set<uint32_t> numbers = Numbers(pArea);
  for (uint32_t num : numbers) {
    MbNumberToUid(pArea, num);
    ReadWhole(pArea, num);
  }
  if (!numbers.empty()) {
    uint32_t numKill = *numbers.rbegin();
    if (MbKillMsg(pArea, numKill) == 0 &&
        OsExists(strFolder + "/" + std::to_string(numKill) + ".msg")) {
      std::abort();
    }
  }
  // A netmail folder numbers on from its highest message; an echo folder keeps 1.
  uint32_t numHigh = pArea->numHigh;
  if ((wKind & MbKindEcho) && numHigh == 0) numHigh = 1;
  uint32_t numNew = WriteNew(pArea);
  if (numNew) {
    // Past the highest (further when a file the scan skipped, shorter than a header,
    // holds the next name, or the folder scanned again finds more).
    if (numNew <= numHigh) {
      std::fprintf(stderr, "New message %u after the highest %u\n", unsigned(numNew),
                   unsigned(numHigh));
      std::abort();
    }
  }
  numbers = Numbers(pArea);
  if (numNew) {
    if (!numbers.count(numNew)) std::abort();
    ReadWhole(pArea, numNew);
  }
  // An echo folder's close writes the high water mark into message 1, unless message 1
  // holds something else (then the close fails once and frees the area when called again).
  if (MbCloseArea(pArea) != 0 && MbCloseArea(pArea) != 0) std::abort();

  pArea = MbOpenArea(strFolder.c_str(), MbAreaOpen, wKind);
  if (!pArea) std::abort();
  std::set<uint32_t> again = Numbers(pArea);
  if (wKind & MbKindEcho) {
    again.erase(1);
    numbers.erase(1);
  }
  if (fOwnNames && again != numbers) {
    std::string report = "Numbers before the close:";
    for (uint32_t num : numbers) report += " " + std::to_string(num);
    report += "\nNumbers opened again:";
    for (uint32_t num : again) report += " " + std::to_string(num);
    std::fprintf(stderr, "%s\n", report.c_str());
    std::abort();
  }
  if (MbCloseArea(pArea) != 0) MbCloseArea(pArea);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t cbData) {
  if (cbData == 0) return 0;
  SetUpOnce();
  std::string input(reinterpret_cast<const char*>(pbData), cbData);
  bool fOwnNames = LayOut(input);
  MbInitInfo info = {};
  info.wDefZone = 2;
  MbStartup(&info);
  Run(uint16_t(MbKindFolder | ((pbData[0] & 1) ? MbKindEcho : 0)), fOwnNames);
  MbShutdown();
  ClearFolder();
  return 0;
}
