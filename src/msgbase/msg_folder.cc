// The *.MSG folder kind: one file per message, numbered by its name.
#include "msgbase/msg_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/mb_int.h"

namespace {

// Offsets of the 190-byte stored header.
enum : size_t {
  kMfFrom = 0,
  kMfTo = 36,
  kMfSubj = 72,
  kMfDate = 144,
  kMfTimesRead = 164,
  kMfDestNode = 166,
  kMfOrigNode = 168,
  kMfCost = 170,
  kMfOrigNet = 172,
  kMfDestNet = 174,
  kMfWritten = 176,
  kMfArrived = 180,
  kMfReplyTo = 184,
  kMfAttr = 186,
  kMfNextReply = 188,
};
constexpr size_t kMfNameSize = 36;
constexpr size_t kMfSubjSize = 72;
constexpr size_t kMfDateSize = 20;

constexpr uint32_t kListGrowth = 256;
constexpr uint32_t kSplitWindow = 512;
constexpr uint32_t kUnread = 0xFFFFFFFF;
// The largest number a file may have: the next three are the relative numbers.
constexpr uint32_t kMaxMsgNumber = MbMsgNext - 1;

// The from and to name of the message that keeps an echo folder's high water mark.
constexpr char kHwmName[] = "-=|\xFFSquishMail\xFF|=-";
constexpr size_t kHwmNameLen = sizeof(kHwmName) - 1;  // 19
constexpr char kHwmSubject[] = "High wadda' mark";
constexpr uint32_t kHwmAttr = kMsgPvt | kMsgRecv | kMsgSent | kMsgLocal;
constexpr char kHwmBodyStart[] =
    "NOECHO\r\rPlease ignore.  This message is only used by the SquishMail system to store\r"
    "the high water mark for each conference area.";
constexpr char kHwmBodyRemark[] = "Regards, the Tarvik message base";

struct MsgAreaData {
  std::string strPath;       // the folder, ending in a separator
  uint32_t* pnumList = nullptr;  // message numbers present, ascending
  uint32_t cList = 0;
  uint32_t cCapacity = 0;
  bool fHighWaterChanged = false;
  uint32_t cOpenMsgs = 0;
};

struct MsgMsgData {
  OsFile file;
  uint32_t numMsg = 0;
  uint16_t wMode = MbMsgRead;
  bool fNew = false;         // a new number, created by this handle
  bool fWritten = false;     // something was written through this handle
  bool fWriteFailed = false; // a write through this handle failed
  uint32_t dwPos = 0;        // read position in the text
  int32_t cbCtrl = -1;       // control string length with its NUL; -1 until split
  char* pszCtrl = nullptr;
  int32_t cbText = -1;       // file size minus the header; -1 until known
  uint32_t cbPrefix = 0;     // bytes the control lines take at the start of the text
  uint16_t cbAddrLines = 0;  // INTL/FMPT/TOPT bytes written by this handle
  // The address kludges, once taken out of the control string, so that every header
  // read through this handle gets the same zones and points.
  bool fAddrTaken = false;
  bool fIntl = false;
  NetAddr netIntlDest = {0, 0, 0, 0};
  NetAddr netIntlOrig = {0, 0, 0, 0};
  bool fFmpt = false;
  uint16_t wFmpt = 0;
  bool fTopt = false;
  uint16_t wTopt = 0;
};

MsgAreaData* AreaData(AreaHandle* pArea) { return static_cast<MsgAreaData*>(pArea->pKindData); }
MsgMsgData* MsgData(MsgHandle* pMsg) { return static_cast<MsgMsgData*>(pMsg->pKindData); }

std::string MsgFileName(const MsgAreaData* pData, uint32_t numMsg) {
  return pData->strPath + std::to_string(numMsg) + ".msg";
}

// The number at the start of a file name; 0 when there is none (or it is too large).
uint32_t MsgNumberOfName(const std::string& strName) {
  uint64_t num = 0;
  for (char ch : strName) {
    if (ch < '0' || ch > '9') break;
    num = num * 10 + static_cast<uint64_t>(ch - '0');
    if (num > kMaxMsgNumber) return 0;
  }
  return static_cast<uint32_t>(num);
}

// ---- The number list ------------------------------------------------------------------

bool MsgListReserve(MsgAreaData* pData, uint32_t cNeeded) {
  if (cNeeded < pData->cCapacity) return true;
  uint32_t cNew = pData->cCapacity + kListGrowth;
  while (cNew <= cNeeded) cNew += kListGrowth;
  void* p = MbRealloc(pData->pnumList, static_cast<size_t>(cNew) * sizeof(uint32_t));
  if (!p) return false;
  pData->pnumList = static_cast<uint32_t*>(p);
  pData->cCapacity = cNew;
  return true;
}

void MsgSyncCounts(AreaHandle* pArea) {
  MsgAreaData* pData = AreaData(pArea);
  pArea->numMsgs = pData->cList;
  pArea->numHigh = pData->cList ? pData->pnumList[pData->cList - 1] : 0;
}

// Inserts a number at its sorted place unless it is there; false when memory ran out.
bool MsgListInsert(AreaHandle* pArea, uint32_t numMsg) {
  MsgAreaData* pData = AreaData(pArea);
  uint32_t* pEnd = pData->pnumList + pData->cList;
  uint32_t* pAt = std::lower_bound(pData->pnumList, pEnd, numMsg);
  if (pAt != pEnd && *pAt == numMsg) return true;
  size_t iAt = static_cast<size_t>(pAt - pData->pnumList);
  if (!MsgListReserve(pData, pData->cList + 1)) return false;
  std::memmove(pData->pnumList + iAt + 1, pData->pnumList + iAt,
               (pData->cList - iAt) * sizeof(uint32_t));
  pData->pnumList[iAt] = numMsg;
  ++pData->cList;
  MsgSyncCounts(pArea);
  return true;
}

void MsgListRemoveAt(AreaHandle* pArea, uint32_t iAt) {
  MsgAreaData* pData = AreaData(pArea);
  std::memmove(pData->pnumList + iAt, pData->pnumList + iAt + 1,
               (pData->cList - iAt - 1) * sizeof(uint32_t));
  --pData->cList;
  MsgSyncCounts(pArea);
}

bool MsgListFind(const MsgAreaData* pData, uint32_t numMsg, uint32_t* piAt) {
  const uint32_t* pBegin = pData->pnumList;
  const uint32_t* pEnd = pBegin + pData->cList;
  const uint32_t* pAt = std::lower_bound(pBegin, pEnd, numMsg);
  if (pAt == pEnd || *pAt != numMsg) return false;
  if (piAt) *piAt = static_cast<uint32_t>(pAt - pData->pnumList);
  return true;
}

// The smallest listed number not below num, or the largest not above it; 0 for none
// (0 is never a message number).
uint32_t MsgListAtOrAbove(const MsgAreaData* pData, uint32_t num) {
  const uint32_t* pBegin = pData->pnumList;
  const uint32_t* pEnd = pBegin + pData->cList;
  const uint32_t* pAt = std::lower_bound(pBegin, pEnd, num);
  return pAt != pEnd ? *pAt : 0;
}
uint32_t MsgListAtOrBelow(const MsgAreaData* pData, uint32_t num) {
  const uint32_t* pBegin = pData->pnumList;
  const uint32_t* pAt = std::upper_bound(pBegin, pBegin + pData->cList, num);
  return pAt != pBegin ? pAt[-1] : 0;
}

// The message number of a folder entry; 0 for a folder, a file shorter than a header
// (no message) or a name without a number.
uint32_t MsgEntryNumber(const OsDirEntry& entry) {
  if (entry.fDir || entry.size < static_cast<int64_t>(kMsgFileHeaderSize)) return 0;
  return MsgNumberOfName(entry.name);
}

// Reads the folder's message numbers afresh. False with the code set when the folder
// cannot be listed or memory ran out.
bool MsgScanFolder(AreaHandle* pArea) {
  MsgAreaData* pData = AreaData(pArea);
  pData->cList = 0;
  MsgSyncCounts(pArea);
  if (!MsgListReserve(pData, kListGrowth - 1)) {
    MbSetError(kMbErrNoMem);
    return false;
  }
  std::vector<OsDirEntry> entries;
  if (!OsListDir(pData->strPath, "*.msg", entries)) {
    MbSetError(kMbErrNoBase);
    return false;
  }
  for (const OsDirEntry& entry : entries) {
    uint32_t numMsg = MsgEntryNumber(entry);
    if (numMsg == 0) continue;
    if (!MsgListReserve(pData, pData->cList + 1)) {
      MbSetError(kMbErrNoMem);
      return false;
    }
    pData->pnumList[pData->cList++] = numMsg;
  }
  // Duplicates such as 7.msg and 007.msg both stay, so a stable sort is all it takes.
  std::stable_sort(pData->pnumList, pData->pnumList + pData->cList);
  MsgSyncCounts(pArea);
  return true;
}

// ---- Header conversion -------------------------------------------------------------------

// The stored header of an open message file, when it is there whole.
bool MsgReadFileHeader(OsFile& file, uint8_t* pbHeader) {
  return file.ReadAt(0, pbHeader, kMsgFileHeaderSize) == static_cast<long>(kMsgFileHeaderSize);
}

void MsgPutText(uint8_t* pb, const char* pch, size_t cbField) {
  // At most cbField - 1 characters; the rest of the field stays 0.
  std::memcpy(pb, pch, MbFieldLen(pch, cbField - 1));
}

// The text of a field, cut at its last byte, with control bytes made blanks. Bytes
// after the NUL (other writers leave garbage there) are not passed on.
void MsgGetName(const uint8_t* pb, char* pchOut, size_t cbField) {
  std::memset(pchOut, 0, cbField);
  for (size_t i = 0; i < cbField - 1 && pb[i]; ++i)
    pchOut[i] = pb[i] < 32 ? ' ' : static_cast<char>(pb[i]);
}

void MsgEncodeFileHeader(const MsgHeader& hdr, uint8_t* pb) {
  std::memset(pb, 0, kMsgFileHeaderSize);
  MsgPutText(pb + kMfFrom, hdr.achFrom, kMfNameSize);
  MsgPutText(pb + kMfTo, hdr.achTo, kMfNameSize);
  MsgPutText(pb + kMfSubj, hdr.achSubj, kMfSubjSize);
  if (hdr.achFtsDate[0]) {
    MsgPutText(pb + kMfDate, hdr.achFtsDate, kMfDateSize);
  } else {
    char achDate[kMfDateSize];
    MbStampToDateText(hdr.stampWritten, achDate);
    MsgPutText(pb + kMfDate, achDate, kMfDateSize);
  }
  uint16_t wPoint = hdr.netOrig.point;
  MbPutLe16(pb + kMfTimesRead, wPoint);
  MbPutLe16(pb + kMfCost, wPoint ? static_cast<uint16_t>(~wPoint) : 0);
  MbPutLe16(pb + kMfDestNode, hdr.netDest.node);
  MbPutLe16(pb + kMfOrigNode, hdr.netOrig.node);
  MbPutLe16(pb + kMfOrigNet, hdr.netOrig.net);
  MbPutLe16(pb + kMfDestNet, hdr.netDest.net);
  MbPutStamp(pb + kMfWritten, hdr.stampWritten);
  MbPutStamp(pb + kMfArrived, hdr.stampArrived);
  MbPutLe16(pb + kMfReplyTo, static_cast<uint16_t>(hdr.dwReplyTo));
  MbPutLe16(pb + kMfAttr, static_cast<uint16_t>(hdr.dwAttr));
  MbPutLe16(pb + kMfNextReply, static_cast<uint16_t>(hdr.adwReplies[0]));
}

void MsgDecodeFileHeader(const uint8_t* pb, MsgHeader& hdr) {
  std::memset(&hdr, 0, sizeof(hdr));
  MsgGetName(pb + kMfFrom, hdr.achFrom, kMfNameSize);
  MsgGetName(pb + kMfTo, hdr.achTo, kMfNameSize);
  MsgGetName(pb + kMfSubj, hdr.achSubj, kMfSubjSize);
  hdr.netDest = {mbInfo.wDefZone, MbGetLe16(pb + kMfDestNet), MbGetLe16(pb + kMfDestNode), 0};
  hdr.netOrig = {mbInfo.wDefZone, MbGetLe16(pb + kMfOrigNet), MbGetLe16(pb + kMfOrigNode), 0};
  uint16_t wTimesRead = MbGetLe16(pb + kMfTimesRead);
  uint16_t wCost = MbGetLe16(pb + kMfCost);
  if (wTimesRead != 0 && wTimesRead == static_cast<uint16_t>(~wCost))
    hdr.netOrig.point = wTimesRead;
  // The date text is checked first, so a text the check fills in is what callers get.
  char achDate[kMfDateSize];
  std::memcpy(achDate, pb + kMfDate, kMfDateSize);
  achDate[kMfDateSize - 1] = '\0';
  hdr.stampWritten = MbCheckStamp(MbGetStamp(pb + kMfWritten), achDate);
  hdr.stampArrived = MbCheckStamp(MbGetStamp(pb + kMfArrived), achDate);
  std::memcpy(hdr.achFtsDate, achDate, kMfDateSize);
  hdr.dwReplyTo = MbGetLe16(pb + kMfReplyTo);
  hdr.dwAttr = MbGetLe16(pb + kMfAttr);
  hdr.adwReplies[0] = MbGetLe16(pb + kMfNextReply);
}

// The INTL, FMPT and TOPT lines a header calls for, as they start the text.
std::string MsgAddressLines(const MsgHeader& hdr) {
  char ach[96];
  std::string strLines;
  const NetAddr& dest = hdr.netDest;
  const NetAddr& orig = hdr.netOrig;
  if (dest.zone != mbInfo.wDefZone || orig.zone != mbInfo.wDefZone) {
    std::snprintf(ach, sizeof(ach), "\x01INTL %u:%u/%u %u:%u/%u\r", dest.zone, dest.net,
                  dest.node, orig.zone, orig.net, orig.node);
    strLines += ach;
  }
  if (orig.point) {
    std::snprintf(ach, sizeof(ach), "\x01" "FMPT %u\r", orig.point);
    strLines += ach;
  }
  if (dest.point) {
    std::snprintf(ach, sizeof(ach), "\x01TOPT %u\r", dest.point);
    strLines += ach;
  }
  return strLines;
}

// The point number of a FMPT or TOPT kludge, if the string has one; the kludge is
// then removed.
bool MsgTakePointKludge(char* pszCtrl, const char* pszKeyword, uint16_t& wPoint) {
  char* pszKludge = MbFindKludge(pszCtrl, pszKeyword);
  if (!pszKludge) return false;
  NetAddr addr = {0, 0, 0, 0};
  MbParseKludgeAddr(pszKludge + std::strlen(pszKeyword), addr);
  wPoint = addr.node;
  MbFree(pszKludge);
  MbRemoveKludge(pszCtrl, pszKeyword);
  return true;
}

// Takes the address kludges out of the control string: an INTL line counts only when
// its nets and nodes are the header's.
void MsgTakeAddressKludges(MsgMsgData* pData, const MsgHeader& hdr) {
  char* pszCtrl = pData->pszCtrl;
  if (char* pszIntl = MbFindKludge(pszCtrl, "INTL")) {
    NetAddr dest = hdr.netDest;
    NetAddr orig = hdr.netOrig;
    const char* pszRest = MbParseKludgeAddr(pszIntl + 4, dest);
    if (const char* pszBlank = std::strchr(pszRest, ' ')) MbParseKludgeAddr(pszBlank + 1, orig);
    if (dest.net == hdr.netDest.net && dest.node == hdr.netDest.node &&
        orig.net == hdr.netOrig.net && orig.node == hdr.netOrig.node) {
      pData->fIntl = true;
      pData->netIntlDest = dest;
      pData->netIntlOrig = orig;
      MbRemoveKludge(pszCtrl, "INTL");
    }
    MbFree(pszIntl);
  }
  pData->fFmpt = MsgTakePointKludge(pszCtrl, "FMPT", pData->wFmpt);
  pData->fTopt = MsgTakePointKludge(pszCtrl, "TOPT", pData->wTopt);
  pData->cbCtrl = static_cast<int32_t>(std::strlen(pszCtrl) + 1);
  pData->fAddrTaken = true;
}

// Zones and points from the address kludges of the control string.
void MsgApplyAddressKludges(MsgMsgData* pData, MsgHeader& hdr) {
  if (!pData->fAddrTaken) MsgTakeAddressKludges(pData, hdr);
  if (pData->fIntl) {
    hdr.netDest = pData->netIntlDest;
    hdr.netOrig = pData->netIntlOrig;
  }
  if (pData->fFmpt) hdr.netOrig.point = pData->wFmpt;
  if (pData->fTopt) hdr.netDest.point = pData->wTopt;
}

// ---- Messages ------------------------------------------------------------------------------

// True when the bytes hold nothing but line ends (or nothing at all).
bool MsgOnlyLineEnds(const char* pch, uint32_t cb) {
  for (uint32_t i = 0; i < cb; ++i)
    if (!MbIsLineEnd(pch[i])) return false;
  return true;
}

// Splits the control lines off the start of the text, once. The window grows while
// control lines and line ends fill it, so no kludge is ever cut in two and a kludge
// after a run of line ends is found whatever the window. Nothing happens while the
// text is empty. False with the code set on failure.
bool MsgSplitOnce(MsgMsgData* pData) {
  if (pData->cbCtrl >= 0) return true;
  uint32_t cbWindow = kSplitWindow;
  for (;;) {
    char* pchBuf = static_cast<char*>(MbAlloc(cbWindow));
    if (!pchBuf) {
      MbSetError(kMbErrNoMem);
      return false;
    }
    long cbRead = pData->file.ReadAt(kMsgFileHeaderSize, pchBuf, cbWindow);
    if (cbRead < 0) {
      MbFree(pchBuf);
      MbSetError(kMbErrBadBase);
      return false;
    }
    if (cbRead == 0) {
      MbFree(pchBuf);
      return true;
    }
    uint32_t cbPrefix = 0;
    uint32_t cbGot = static_cast<uint32_t>(cbRead);
    char* pszCtrl = MbSplitControl(pchBuf, cbGot, &cbPrefix);
    bool fMayGoOn = MsgOnlyLineEnds(pchBuf + cbPrefix, cbGot - cbPrefix);
    MbFree(pchBuf);
    if (!pszCtrl) {
      MbSetError(kMbErrNoMem);
      return false;
    }
    if (fMayGoOn && cbGot == cbWindow && cbWindow < 0x40000000) {
      MbFree(pszCtrl);
      cbWindow *= 2;
      continue;
    }
    pData->pszCtrl = pszCtrl;
    pData->cbCtrl = static_cast<int32_t>(std::strlen(pszCtrl) + 1);
    pData->cbPrefix = cbPrefix;
    return true;
  }
}

bool MsgKnowTextLength(MsgMsgData* pData) {
  if (pData->cbText >= 0) return true;
  int64_t cbFile = pData->file.Size();
  if (cbFile < 0) {
    MbSetError(kMbErrBadBase);
    return false;
  }
  int64_t cbText = cbFile - static_cast<int64_t>(kMsgFileHeaderSize);
  pData->cbText = static_cast<int32_t>(std::clamp<int64_t>(cbText, 0, 0x7FFFFFFF));
  return true;
}

// Resolves the relative numbers against numCur; false with code 5 when none fits.
bool MsgResolveNumber(AreaHandle* pArea, uint32_t& numMsg) {
  const MsgAreaData* pData = AreaData(pArea);
  uint32_t numCur = pArea->numCur;
  if (numMsg == MbMsgCurrent) {
    numMsg = numCur;
  } else if (numMsg == MbMsgPrev || numMsg == MbMsgNext) {
    numMsg = numMsg == MbMsgPrev ? (numCur ? MsgListAtOrBelow(pData, numCur - 1) : 0)
                                 : MsgListAtOrAbove(pData, numCur + 1);
    if (numMsg == 0) {
      MbSetError(kMbErrNoBase);
      return false;
    }
  }
  return true;
}

// The number a new message gets. Another program may have written messages since the
// folder was scanned: the file for the next number is looked for first, and a create
// that still finds the file there (it is opened exclusively) scans again and moves on,
// so nobody else's message is ever overwritten.
bool MsgCreateNew(AreaHandle* pArea, OsFile& file, uint32_t& numNew) {
  MsgAreaData* pData = AreaData(pArea);
  if (!pArea->fLocked && OsExists(MsgFileName(pData, pArea->numHigh + 1)) &&
      !MsgScanFolder(pArea))
    return false;
  uint32_t numTried = 0;
  for (;;) {
    numNew = pArea->numHigh + 1;
    if (pArea->fEcho && pArea->numHigh == 0) numNew = 2;  // 1 keeps the high water mark
    // A file the scan skips (shorter than a header) still holds its name.
    if (numNew <= numTried) numNew = numTried + 1;
    if (numNew > kMaxMsgNumber) {
      MbSetError(kMbErrBadBase);
      return false;
    }
    std::string strFile = MsgFileName(pData, numNew);
    if (file.Open(strFile, kOsRead | kOsWrite | kOsCreate | kOsExclusive)) return true;
    if (!OsExists(strFile)) {
      MbSetError(kMbErrBadBase);
      return false;
    }
    numTried = numNew;
    if (!MsgScanFolder(pArea)) return false;
  }
}

bool MsgOpenFile(AreaHandle* pArea, uint16_t wMode, uint32_t numMsg, OsFile& file) {
  static const unsigned kModeFlags[] = {kOsRead | kOsWrite | kOsCreate | kOsTruncate,
                                        kOsRead, kOsWrite, kOsRead | kOsWrite};
  if (file.Open(MsgFileName(AreaData(pArea), numMsg), kModeFlags[wMode])) return true;
  MbSetError(wMode == MbMsgCreate ? kMbErrBadBase : kMbErrNoBase);
  return false;
}

// Opens or creates the file of a message into pData; for a create, enters the number
// in the list. False with the code set.
bool MsgOpenMsgFile(AreaHandle* pArea, uint16_t wMode, uint32_t& numMsg, MsgMsgData* pData) {
  bool fNew = (wMode == MbMsgCreate && numMsg == MbMsgNew);
  if (fNew ? !MsgCreateNew(pArea, pData->file, numMsg)
           : !MsgOpenFile(pArea, wMode, numMsg, pData->file))
    return false;
  if (wMode == MbMsgCreate && !MsgListInsert(pArea, numMsg)) {
    pData->file.Close();
    if (fNew) OsDelete(MsgFileName(AreaData(pArea), numMsg));
    MbSetError(kMbErrNoMem);
    return false;
  }
  pData->wMode = wMode;
  pData->fNew = fNew;
  return true;
}

MsgHandle* MsgOpenMsg(AreaHandle* pArea, uint16_t wMode, uint32_t numMsg) {
  MsgAreaData* pArData = AreaData(pArea);
  if (wMode > MbMsgReadWrite) {
    MbSetError(kMbErrBadArg);
    return nullptr;
  }
  if (!MsgResolveNumber(pArea, numMsg)) return nullptr;
  if (wMode != MbMsgCreate && !MsgListFind(pArData, numMsg, nullptr)) {
    MbSetError(kMbErrNoBase);
    return nullptr;
  }
  // Memory comes first: running out after the file was opened would leave a replaced
  // message truncated, or an empty new file behind.
  MsgHandle* pMsg = MbNewMsgHandle(pArea);
  MsgMsgData* pData = MbNew<MsgMsgData>();
  if (!pMsg || !pData) MbSetError(kMbErrNoMem);
  if (!pMsg || !pData || !MsgOpenMsgFile(pArea, wMode, numMsg, pData)) {
    MbFreeMsgHandle(pMsg);
    MbDelete(pData);
    return nullptr;
  }
  pArea->numCur = numMsg;
  pData->numMsg = numMsg;
  pMsg->pKindData = pData;
  ++pArData->cOpenMsgs;
  MbSetError(kMbErrNone);
  return pMsg;
}

int16_t MsgCloseMsg(MsgHandle* pMsg) {
  MsgMsgData* pData = MsgData(pMsg);
  AreaHandle* pArea = pMsg->pArea;
  MsgAreaData* pArData = AreaData(pArea);
  --pArData->cOpenMsgs;
  // A new message that was never written, or not written whole, would stay behind as an
  // empty or partial file that the tosser sends as it is.
  uint32_t iAt = 0;
  bool fUnfinished = !pData->fWritten || pData->fWriteFailed;
  if (pData->fNew && fUnfinished && MsgListFind(pArData, pData->numMsg, &iAt)) {
    pData->file.Close();
    if (OsDelete(MsgFileName(pArData, pData->numMsg))) MsgListRemoveAt(pArea, iAt);
  }
  MbFree(pData->pszCtrl);
  MbDelete(pData);
  MbFreeMsgHandle(pMsg);
  MbSetError(kMbErrNone);
  return 0;
}

int32_t MsgReadMsg(MsgHandle* pMsg, MsgHeader* pHdr, uint32_t dwOffset, uint32_t cbText,
                   char* pchText, uint32_t cbCtrl, char* pchCtrl) {
  MsgMsgData* pData = MsgData(pMsg);
  if (pData->wMode == MbMsgWrite) {
    MbSetError(kMbErrAccess);
    return -1;
  }
  bool fText = cbText && pchText;
  bool fCtrl = cbCtrl && pchCtrl;
  if (pHdr) {
    uint8_t abHeader[kMsgFileHeaderSize];
    if (!MsgReadFileHeader(pData->file, abHeader)) {
      MbSetError(kMbErrBadBase);
      return -1;
    }
    MsgDecodeFileHeader(abHeader, *pHdr);
  }
  if (!MsgSplitOnce(pData)) return -1;
  int32_t cbRead = 0;
  if (fText) {
    // The count is returned as a signed 32-bit number.
    uint32_t cbWant = std::min<uint32_t>(cbText, 0x7FFFFFFF);
    long cbGot = pData->file.ReadAt(
        static_cast<int64_t>(kMsgFileHeaderSize) + pData->cbPrefix + dwOffset, pchText, cbWant);
    if (cbGot < 0) {
      MbSetError(kMbErrBadBase);
      return -1;
    }
    cbRead = static_cast<int32_t>(cbGot);
  }
  pData->dwPos = dwOffset + static_cast<uint32_t>(cbRead);
  if (pHdr && pData->pszCtrl) MsgApplyAddressKludges(pData, *pHdr);
  if (fCtrl) {
    const char* pszCtrl = pData->pszCtrl ? pData->pszCtrl : "";
    size_t cbCopy = std::min<size_t>(cbCtrl, std::strlen(pszCtrl) + 1);
    std::memcpy(pchCtrl, pszCtrl, cbCopy);
  }
  MbSetError(kMbErrNone);
  return cbRead;
}

bool MsgWriteAll(OsFile& file, const void* p, size_t cb) {
  if (file.Write(p, cb)) return true;
  MbSetError(kMbErrNoDisk);
  return false;
}

// A seek for a write that fails, or a file size that could not be read, is code 4.
bool MsgSeekForWrite(OsFile& file, int64_t offset) {
  if (offset >= 0 && file.Seek(offset)) return true;
  MbSetError(kMbErrNoDisk);
  return false;
}

// The control information as lines, read no further than its given length.
bool MsgWriteControlLines(OsFile& file, const char* pchCtrl, uint32_t cbCtrl) {
  std::string strCtrl(pchCtrl, MbFieldLen(pchCtrl, cbCtrl));
  char* pszLines = MbBuildControlLines(strCtrl.c_str());
  if (!pszLines) {
    MbSetError(kMbErrNoMem);
    return false;
  }
  bool fOk = MsgWriteAll(file, pszLines, std::strlen(pszLines));
  MbFree(pszLines);
  return fOk;
}

int16_t MsgWriteParts(MsgMsgData* pData, uint16_t fAppend, const MsgHeader* pHdr,
                      const char* pchText, uint32_t cbText, uint32_t cbCtrl,
                      const char* pchCtrl) {
  OsFile& file = pData->file;
  bool fCtrl = cbCtrl && pchCtrl;
  if (!MsgSeekForWrite(file, 0)) return -1;
  if (pHdr) {
    uint8_t abHeader[kMsgFileHeaderSize];
    MsgEncodeFileHeader(*pHdr, abHeader);
    if (!MsgWriteAll(file, abHeader, sizeof(abHeader))) return -1;
    // Address lines start the text of a new message only: written over an existing
    // message they would replace the start of its text.
    if (!fAppend && pData->wMode == MbMsgCreate && pData->cbCtrl < 0 && pData->cbAddrLines == 0) {
      std::string strLines = MsgAddressLines(*pHdr);
      if (!MsgWriteAll(file, strLines.data(), strLines.size())) return -1;
      pData->cbAddrLines = static_cast<uint16_t>(strLines.size());
    }
  }
  // What is not appended goes after the address lines, also when the header is
  // written again: the control lines would otherwise replace them.
  if ((!fAppend || fCtrl) &&
      !MsgSeekForWrite(file, static_cast<int64_t>(kMsgFileHeaderSize) + pData->cbAddrLines))
    return -1;
  if (fCtrl && !MsgWriteControlLines(file, pchCtrl, cbCtrl)) return -1;
  if (fAppend && !MsgSeekForWrite(file, file.Size())) return -1;
  if (pchText && cbText && !MsgWriteAll(file, pchText, cbText)) return -1;
  MbSetError(kMbErrNone);
  return 0;
}

// Writes header, control lines and text as asked. A new message whose write failed is
// removed at close; an existing one keeps what the failed write left.
int16_t MsgWriteMsg(MsgHandle* pMsg, uint16_t fAppend, const MsgHeader* pHdr,
                    const char* pchText, uint32_t cbText, uint32_t, uint32_t cbCtrl,
                    const char* pchCtrl) {
  MsgMsgData* pData = MsgData(pMsg);
  if (pData->wMode == MbMsgRead) {
    MbSetError(kMbErrAccess);
    return -1;
  }
  if (!pData->fWritten) MbNoteWritten(MsgFileName(AreaData(pMsg->pArea), pData->numMsg));
  pData->fWritten = true;
  int16_t rc = MsgWriteParts(pData, fAppend, pHdr, pchText, cbText, cbCtrl, pchCtrl);
  if (rc != 0) pData->fWriteFailed = true;
  return rc;
}

uint32_t MsgGetHighWater(AreaHandle* pArea);

int16_t MsgKillMsg(AreaHandle* pArea, uint32_t numMsg) {
  MsgAreaData* pData = AreaData(pArea);
  uint32_t iAt = 0;
  if (!MsgListFind(pData, numMsg, &iAt) || !OsDelete(MsgFileName(pData, numMsg))) {
    MbSetError(kMbErrNoBase);
    return -1;
  }
  MsgListRemoveAt(pArea, iAt);
  if (MsgGetHighWater(pArea) == numMsg) {
    pArea->numHighWater = numMsg - 1;
    pData->fHighWaterChanged = true;
  }
  MbSetError(kMbErrNone);
  return 0;
}

int16_t MsgLockArea(AreaHandle*) {
  MbSetError(kMbErrNone);
  return 0;
}

int16_t MsgSetPosition(MsgHandle* pMsg, uint32_t dwPos) {
  MsgMsgData* pData = MsgData(pMsg);
  pData->dwPos = dwPos;
  pData->file.Seek(dwPos);
  MbSetError(kMbErrNone);
  return 0;
}

uint32_t MsgGetPosition(MsgHandle* pMsg) {
  MbSetError(kMbErrNone);
  return MsgData(pMsg)->dwPos;
}

uint32_t MsgNumberToUid(AreaHandle*, uint32_t numMsg) {
  MbSetError(kMbErrNone);
  return numMsg;
}

uint32_t MsgUidToNumber(AreaHandle* pArea, uint32_t dwUid, uint16_t wMode) {
  const MsgAreaData* pData = AreaData(pArea);
  uint32_t numFound = 0;
  if (MsgListFind(pData, dwUid, nullptr)) {
    numFound = dwUid;
  } else if (wMode == MbUidUp) {
    numFound = MsgListAtOrAbove(pData, dwUid);
  } else if (wMode == MbUidDown) {
    numFound = MsgListAtOrBelow(pData, dwUid);
  }
  MbSetError(numFound ? kMbErrNone : kMbErrNoBase);
  return numFound;
}

bool MsgIsHighWaterName(const void* pchFrom) {
  return std::memcmp(pchFrom, kHwmName, kHwmNameLen + 1) == 0;
}

// The mark may replace message 1 only when that holds a mark or is not there: in a
// netmail folder, or an echo folder that another program numbered from 1, message 1
// is a real message. A file too short to tell may be one being written.
bool MsgMayReplaceMessageOne(AreaHandle* pArea) {
  std::string strFile = MsgFileName(AreaData(pArea), 1);
  if (!OsExists(strFile)) return true;
  OsFile file;
  uint8_t abHeader[kMsgFileHeaderSize];
  return file.Open(strFile, kOsRead) && MsgReadFileHeader(file, abHeader) &&
         MsgIsHighWaterName(abHeader + kMfFrom);
}

// Reading message 1 for the mark is a query: the current message and the error word
// stay what they were. Without a message 1 the answer is 0, and asked again next time.
uint32_t MsgGetHighWater(AreaHandle* pArea) {
  if (pArea->numHighWater != kUnread) return pArea->numHighWater;
  MsgAreaData* pData = AreaData(pArea);
  OsFile file;
  if (!MsgListFind(pData, 1, nullptr) || !file.Open(MsgFileName(pData, 1), kOsRead)) return 0;
  uint8_t abHeader[kMsgFileHeaderSize];
  uint32_t numMark = 0;
  if (MsgReadFileHeader(file, abHeader) && MsgIsHighWaterName(abHeader + kMfFrom))
    numMark = MbGetLe16(abHeader + kMfReplyTo);
  pArea->numHighWater = numMark;
  return numMark;
}

int16_t MsgSetHighWater(AreaHandle* pArea, uint32_t numMsg) {
  if (pArea->numHighWater != numMsg) {
    pArea->numHighWater = numMsg;
    AreaData(pArea)->fHighWaterChanged = true;
  }
  return 0;
}

uint32_t MsgTextLength(MsgHandle* pMsg) {
  MsgMsgData* pData = MsgData(pMsg);
  if (!MsgKnowTextLength(pData) || !MsgSplitOnce(pData)) return 0;
  uint32_t cbText = static_cast<uint32_t>(pData->cbText);
  return cbText > pData->cbPrefix ? cbText - pData->cbPrefix : 0;
}

uint32_t MsgControlLength(MsgHandle* pMsg) {
  MsgMsgData* pData = MsgData(pMsg);
  if (!MsgSplitOnce(pData)) return 0;
  return pData->cbCtrl > 0 ? static_cast<uint32_t>(pData->cbCtrl) : 0;
}

uint32_t MsgNextUid(AreaHandle*) {
  MbSetError(kMbErrNotLocked);
  return 0;
}

// Writes message 1 with the area's high water mark; code 2 when message 1 is a real
// message, which stays as it is.
bool MsgWriteHighWater(AreaHandle* pArea) {
  if (!MsgMayReplaceMessageOne(pArea)) {
    MbSetError(kMbErrBadBase);
    return false;
  }
  MsgHeader hdr = {};
  std::memcpy(hdr.achFrom, kHwmName, kHwmNameLen);
  std::memcpy(hdr.achTo, kHwmName, kHwmNameLen);
  std::memcpy(hdr.achSubj, kHwmSubject, sizeof(kHwmSubject));
  hdr.dwAttr = kHwmAttr;
  hdr.netOrig = {mbInfo.wDefZone, 0, 0, 0};
  hdr.netDest = {mbInfo.wDefZone, 0, 0, 0};
  hdr.stampWritten = MbStampNow();
  hdr.stampArrived = hdr.stampWritten;
  hdr.dwReplyTo = pArea->numHighWater;
  std::string strBody = kHwmBodyStart;
  strBody.append(27, '\r');
  strBody += kHwmBodyRemark;
  strBody.append(3, '\r');
  strBody.push_back('\0');

  uint32_t numCur = pArea->numCur;
  MsgHandle* pMsg = MsgOpenMsg(pArea, MbMsgCreate, 1);
  pArea->numCur = numCur;
  if (!pMsg) return false;
  int16_t sWrite = MsgWriteMsg(pMsg, 0, &hdr, strBody.data(),
                               static_cast<uint32_t>(strBody.size()),
                               static_cast<uint32_t>(strBody.size()), 0, nullptr);
  uint16_t wError = MbLastError;
  MsgCloseMsg(pMsg);
  MbSetError(wError);
  return sWrite == 0;
}

int16_t MsgCloseArea(AreaHandle* pArea) {
  MsgAreaData* pData = AreaData(pArea);
  if (pData->fHighWaterChanged) {
    // Tried once: after a failure a second close frees the area instead of failing again.
    pData->fHighWaterChanged = false;
    if (!MsgWriteHighWater(pArea)) return -1;
  }
  if (pData->cOpenMsgs) {
    MbSetError(kMbErrMsgsOpen);
    return -1;
  }
  MbFree(pData->pnumList);
  MbDelete(pData);
  MbFreeAreaHandle(pArea);
  MbSetError(kMbErrNone);
  return 0;
}

const MbAreaOps kMsgAreaOps = {
    MsgCloseArea,    MsgOpenMsg,     MsgCloseMsg,       MsgReadMsg,     MsgWriteMsg,
    MsgKillMsg,      MsgLockArea,    MsgLockArea,       MsgSetPosition, MsgGetPosition,
    MsgNumberToUid,  MsgUidToNumber, MsgGetHighWater,   MsgSetHighWater, MsgTextLength,
    MsgControlLength, MsgNextUid,
};

bool MsgIsSeparator(char ch) { return ch == '/' || ch == '\\'; }

// The folder of an area path (not empty), ending in a separator.
std::string MsgFolderOf(const char* pszPath) {
  std::string strFolder = pszPath;
  if (!MsgIsSeparator(strFolder.back())) strFolder += '/';
  return strFolder;
}

// The folder exists, or is created (one level) when the mode allows it.
bool MsgEnsureFolder(const std::string& strPath, uint16_t wMode) {
  std::string strDir = strPath;
  while (strDir.size() > 1 && MsgIsSeparator(strDir.back())) strDir.pop_back();
  if (strDir.size() == 1 && MsgIsSeparator(strDir[0])) return true;
  if (OsIsDir(strDir)) return true;
  if (wMode != MbAreaOpen && OsMakeDir(strDir)) {
    MbNoteWritten(strDir);
    return true;
  }
  MbSetError(kMbErrNoBase);
  return false;
}

}  // namespace

AreaHandle* MsgOpenArea(const char* pszPath, uint16_t wMode, uint16_t wKind) {
  if (!pszPath || !*pszPath) {
    MbSetError(kMbErrBadArg);
    return nullptr;
  }
  AreaHandle* pArea = MbNewAreaHandle(kMsgAreaOps, 0, (wKind & MbKindEcho) != 0);
  if (!pArea) return nullptr;
  MsgAreaData* pData = MbNew<MsgAreaData>();
  if (!pData) {
    MbFreeAreaHandle(pArea);
    MbSetError(kMbErrNoMem);
    return nullptr;
  }
  pArea->pKindData = pData;
  pArea->numHighWater = kUnread;
  pData->strPath = MsgFolderOf(pszPath);
  if (!MsgEnsureFolder(pData->strPath, wMode) || !MsgScanFolder(pArea)) {
    MbFree(pData->pnumList);
    MbDelete(pData);
    MbFreeAreaHandle(pArea);
    return nullptr;
  }
  MbSetError(kMbErrNone);
  return pArea;
}

// ---- Summary --------------------------------------------------------------------------------

namespace {

// The stored header of one message file; false when it cannot be read whole.
bool MsgReadHeaderOf(const std::string& strFile, uint8_t* pbHeader) {
  OsFile file;
  return file.Open(strFile, kOsRead) && MsgReadFileHeader(file, pbHeader);
}

}  // namespace

bool MsgReadSummary(const char* pszPath, bool fEcho, MbSummary& summary) {
  std::string strFolder = MsgFolderOf(pszPath);
  std::vector<OsDirEntry> entries;
  if (!OsListDir(strFolder, "*.msg", entries)) {
    MbSetError(kMbErrNoBase);
    return false;
  }
  const OsDirEntry* pHighest = nullptr;
  const OsDirEntry* pFirst = nullptr;
  uint32_t numHighest = 0;
  for (const OsDirEntry& entry : entries) {
    uint32_t numMsg = MsgEntryNumber(entry);
    if (numMsg == 0) continue;
    ++summary.numMsgs;
    if (numMsg == 1) pFirst = &entry;
    if (numMsg > numHighest) {
      numHighest = numMsg;
      pHighest = &entry;
    }
  }
  uint8_t abHeader[kMsgFileHeaderSize];
  if (fEcho && pFirst && MsgReadHeaderOf(strFolder + pFirst->name, abHeader) &&
      MsgIsHighWaterName(abHeader + kMfFrom)) {
    --summary.numMsgs;
    if (pHighest == pFirst) pHighest = nullptr;
  }
  if (!pHighest) return true;
  if (!MsgReadHeaderOf(strFolder + pHighest->name, abHeader)) {
    MbSetError(kMbErrBadBase);
    return false;
  }
  MsgHeader hdr;
  MsgDecodeFileHeader(abHeader, hdr);
  summary.stampNewest = hdr.stampWritten;
  return true;
}
