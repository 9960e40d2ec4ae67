// The public message base interface: layer state, start-up and shutdown, handle checks
// and the dispatch through each area's operation table.
#include <cstdlib>
#include <cstring>

#include "msgbase/mb_int.h"
#include "msgbase/msg_folder.h"

// Holds the code of the last failure noted through MbSetError. The dispatchers below leave it
// alone when a call gets through, so it means something only after a call has reported failure;
// MbReadSummary is the exception and resets it on success.
uint16_t MbLastError = kMbErrNone;

namespace {

void* MbHeapAlloc(size_t cb) { return std::malloc(cb); }
void MbHeapFree(void* p) { std::free(p); }
void* MbHeapRealloc(void* p, size_t cb) { return std::realloc(p, cb); }

// The big-block hooks fall back to the same heap as the ordinary ones, but a caller may replace
// either set alone. A block must therefore go back through the family it came from: MbBigAlloc
// with MbBigFree, MbAlloc with MbFree.
const MbInitInfo kMbDefaultInfo = {0, 0, 0, MbHeapAlloc, MbHeapFree, MbHeapRealloc,
                                   MbHeapAlloc, MbHeapFree, MbHeapRealloc, nullptr};

// Indexed directly by error code, so the order is fixed: code 3 must stay "not enough memory" and
// code 6 the bad argument. A new code needs its text at the matching place.
const char* const kMbErrorTexts[] = {
    "no error",
    "invalid handle",
    "base locked or damaged",
    "not enough memory",
    "not enough disk space",
    "base locked or does not exist",
    "bad argument passed to function",
    "messages still open",
    "base needs to be locked",
    "base in use by other process",
    "access denied",
    "bad message frame",
    "message text too long",
};

// A null hook keeps the default already in place. Hooks are taken one at a time, so a caller that
// supplies its own allocator must supply the matching free and realloc too, or its blocks would
// end up in std::free.
template <class Fn>
void MbTakeHook(Fn& pfnTarget, Fn pfnGiven) {
  if (pfnGiven) pfnTarget = pfnGiven;
}

bool MbCheckArea(AreaHandle* pArea) {
  if (MbAreaValid(pArea)) return true;
  MbSetError(kMbErrBadHandle);
  return false;
}

// Covers the owning area as well, which is what lets the message dispatchers follow
// pMsg->pArea->pOps without a further test.
bool MbCheckMsg(MsgHandle* pMsg) {
  if (MbMsgValid(pMsg)) return true;
  MbSetError(kMbErrBadHandle);
  return false;
}

}  // namespace

MbInitInfo mbInfo = kMbDefaultInfo;
int16_t (*pfnMbSquishShutdown)() = nullptr;

const char* MbErrorText(uint16_t wCode) {
  // With 13 texts, code 12 is the last one found here; 13 and above get the fallback, so the
  // result is never null.
  if (wCode < sizeof(kMbErrorTexts) / sizeof(kMbErrorTexts[0])) return kMbErrorTexts[wCode];
  return "error unknown";
}

// ---- Memory -----------------------------------------------------------------------------

void* MbAlloc(size_t cb) {
  // A request for 0 bytes asks the hook for 1, because an allocator may answer 0 with null and
  // callers take null to mean that memory ran out. The clearing still uses the size requested.
  void* p = mbInfo.pfnAlloc(cb ? cb : 1);
  if (p) std::memset(p, 0, cb);
  return p;
}
void MbFree(void* p) {
  if (p) mbInfo.pfnFree(p);
}
// Size 0 becomes 1 here too, since realloc with 0 may free the block. Unlike MbAlloc, nothing is
// cleared: bytes gained by growing are undefined.
void* MbRealloc(void* p, size_t cb) { return mbInfo.pfnRealloc(p, cb ? cb : 1); }
void* MbBigAlloc(size_t cb) { return mbInfo.pfnBigAlloc(cb ? cb : 1); }
void MbBigFree(void* p) {
  if (p) mbInfo.pfnBigFree(p);
}
// The public way to release a block of this layer; it has to pass through the hook, as the memory
// need not come from the C heap.
void MbFreeMem(void* p) { MbFree(p); }

// ---- Handles ----------------------------------------------------------------------------

bool MbAreaValid(const AreaHandle* pArea) {
  return pArea && pArea->dwSignature == kMbAreaSignature;
}

bool MbMsgValid(const MsgHandle* pMsg) {
  return pMsg && pMsg->dwSignature == kMbMsgSignature && MbAreaValid(pMsg->pArea);
}

// The handle gets its own copy of the table, so the caller's ops need not outlive the call. Both
// blocks are requested before either is tested; if one is missing, the other is freed, MbFree
// ignoring the null.
AreaHandle* MbNewAreaHandle(const MbAreaOps& ops, uint16_t wKind, bool fEcho) {
  AreaHandle* pArea = MbNew<AreaHandle>();
  MbAreaOps* pOps = MbNew<MbAreaOps>();
  if (!pArea || !pOps) {
    MbFree(pArea);
    MbFree(pOps);
    MbSetError(kMbErrNoMem);
    return nullptr;
  }
  *pOps = ops;
  pArea->dwSignature = kMbAreaSignature;
  pArea->wHandleSize = 36;
  pArea->wKind = wKind;
  pArea->wHeaderSize = kMsgHeaderSize;
  pArea->fEcho = fEcho ? 1 : 0;
  pArea->pOps = pOps;
  return pArea;
}

void MbFreeAreaHandle(AreaHandle* pArea) {
  if (!pArea) return;
  // The signature must be wiped while the block is still owned, and the table freed before the
  // handle that holds its only pointer.
  pArea->dwSignature = 0;
  MbFree(pArea->pOps);
  pArea->pOps = nullptr;
  MbFree(pArea);
}

MsgHandle* MbNewMsgHandle(AreaHandle* pArea) {
  MsgHandle* pMsg = MbNew<MsgHandle>();
  if (!pMsg) {
    MbSetError(kMbErrNoMem);
    return nullptr;
  }
  pMsg->pArea = pArea;
  pMsg->dwSignature = kMbMsgSignature;
  return pMsg;
}

void MbFreeMsgHandle(MsgHandle* pMsg) {
  if (!pMsg) return;
  pMsg->dwSignature = 0;
  MbFree(pMsg);
}

// ---- Header bytes -------------------------------------------------------------------------

NetAddr MbGetAddr(const uint8_t* pb) {
  // Eight bytes, each word low byte first: 2:5020/1 is stored as 02 00 9C 13 01 00 00 00.
  return {MbGetLe16(pb), MbGetLe16(pb + 2), MbGetLe16(pb + 4), MbGetLe16(pb + 6)};
}

void MbPutAddr(uint8_t* pb, const NetAddr& addr) {
  MbPutLe16(pb, addr.zone);
  MbPutLe16(pb + 2, addr.net);
  MbPutLe16(pb + 4, addr.node);
  MbPutLe16(pb + 6, addr.point);
}

// Writes field by field at fixed offsets, so the layout of MsgHeader in memory does not matter.
// Bytes of pbOut between or after the fields are left as they were. Any change here needs its
// mirror in MbDecodeHeader.
void MbEncodeHeader(const MsgHeader& hdr, uint8_t* pbOut) {
  MbPutLe32(pbOut + kMhAttr, hdr.dwAttr);
  std::memcpy(pbOut + kMhFrom, hdr.achFrom, sizeof(hdr.achFrom));
  std::memcpy(pbOut + kMhTo, hdr.achTo, sizeof(hdr.achTo));
  std::memcpy(pbOut + kMhSubj, hdr.achSubj, sizeof(hdr.achSubj));
  MbPutAddr(pbOut + kMhOrig, hdr.netOrig);
  MbPutAddr(pbOut + kMhDest, hdr.netDest);
  MbPutStamp(pbOut + kMhWritten, hdr.stampWritten);
  MbPutStamp(pbOut + kMhArrived, hdr.stampArrived);
  // The signed offset travels as its two's complement word: -60 is stored as 0xFFC4, and the cast
  // to int16_t in MbDecodeHeader restores it.
  MbPutLe16(pbOut + kMhUtcOfs, static_cast<uint16_t>(hdr.sUtcOfs));
  MbPutLe32(pbOut + kMhReplyTo, hdr.dwReplyTo);
  for (int i = 0; i < 10; ++i) MbPutLe32(pbOut + kMhReplies + 4 * i, hdr.adwReplies[i]);
  std::memcpy(pbOut + kMhFtsDate, hdr.achFtsDate, sizeof(hdr.achFtsDate));
}

// The text fields are copied whole, with no terminator added. A field filled to its last byte has
// no NUL, so its length should be taken with MbFieldLen.
void MbDecodeHeader(const uint8_t* pbIn, MsgHeader& hdr) {
  hdr.dwAttr = MbGetLe32(pbIn + kMhAttr);
  std::memcpy(hdr.achFrom, pbIn + kMhFrom, sizeof(hdr.achFrom));
  std::memcpy(hdr.achTo, pbIn + kMhTo, sizeof(hdr.achTo));
  std::memcpy(hdr.achSubj, pbIn + kMhSubj, sizeof(hdr.achSubj));
  hdr.netOrig = MbGetAddr(pbIn + kMhOrig);
  hdr.netDest = MbGetAddr(pbIn + kMhDest);
  hdr.stampWritten = MbGetStamp(pbIn + kMhWritten);
  hdr.stampArrived = MbGetStamp(pbIn + kMhArrived);
  hdr.sUtcOfs = static_cast<int16_t>(MbGetLe16(pbIn + kMhUtcOfs));
  hdr.dwReplyTo = MbGetLe32(pbIn + kMhReplyTo);
  for (int i = 0; i < 10; ++i) hdr.adwReplies[i] = MbGetLe32(pbIn + kMhReplies + 4 * i);
  std::memcpy(hdr.achFtsDate, pbIn + kMhFtsDate, sizeof(hdr.achFtsDate));
}

// ---- Start-up and shutdown -------------------------------------------------------------

int16_t MbStartup(MbInitInfo* pInfo) {
  // Starting from the defaults drops the hooks of an earlier call. Blocks still held from those
  // hooks would then be freed through the wrong ones, so this belongs before any allocation.
  mbInfo = kMbDefaultInfo;
  if (pInfo) {
    // Written into the caller's record, to tell it that locking is on whatever it asked for.
    pInfo->wLocking = 1;
    mbInfo.wLevel = pInfo->wLevel;
    mbInfo.wDefZone = pInfo->wDefZone;
    mbInfo.pfnBaseRepaired = pInfo->pfnBaseRepaired;
    // At level 0 the memory hooks are ignored even when filled in, while pfnBaseRepaired above is
    // taken at every level.
    if (pInfo->wLevel >= 1) {
      MbTakeHook(mbInfo.pfnAlloc, pInfo->pfnAlloc);
      MbTakeHook(mbInfo.pfnFree, pInfo->pfnFree);
      MbTakeHook(mbInfo.pfnRealloc, pInfo->pfnRealloc);
      MbTakeHook(mbInfo.pfnBigAlloc, pInfo->pfnBigAlloc);
      MbTakeHook(mbInfo.pfnBigFree, pInfo->pfnBigFree);
      MbTakeHook(mbInfo.pfnBigRealloc, pInfo->pfnBigRealloc);
    }
  }
  mbInfo.wLocking = 1;
  return 0;
}

int16_t MbShutdown() {
  // Null until the Squish kind fills it in, in which case there is nothing to close and the result
  // is 0.
  if (pfnMbSquishShutdown) return pfnMbSquishShutdown();
  return 0;
}

// ---- Dispatch ----------------------------------------------------------------------------

AreaHandle* MbOpenArea(const char* pszPath, uint16_t wMode, uint16_t wKind) {
  // Only the Squish bit is tested; any other kind opens as a folder. The path goes on unchecked,
  // so each kind must deal with a null one.
  if (wKind & MbKindSquish) return SqOpenArea(pszPath, wMode, wKind);
  return MsgOpenArea(pszPath, wMode, wKind);
}

int16_t MbReadSummary(const char* pszPath, uint16_t wKind, MbSummary* pSummary) {
  if (!pszPath || !*pszPath || !pSummary) {
    MbSetError(kMbErrBadArg);
    return -1;
  }
  *pSummary = MbSummary{};
  bool fRead = (wKind & MbKindSquish) ? SqReadSummary(pszPath, *pSummary)
                                      : MsgReadSummary(pszPath, (wKind & MbKindEcho) != 0, *pSummary);
  // The summary is cleared a second time because a reader may have filled part of it before
  // failing; the caller sees either a full result or an empty one.
  if (!fRead) {
    *pSummary = MbSummary{};
    return -1;
  }
  MbSetError(kMbErrNone);
  return 0;
}

int16_t MbSetLimits(AreaHandle* pArea, uint32_t dwMaxMsgs, uint32_t dwSkipMsgs,
                    uint32_t dwKeepDays) {
  if (!MbCheckArea(pArea)) return -1;
  // An exact comparison, not a bit test: a Squish area must keep the bare kind in wKind, with the
  // echo property in fEcho alone.
  if (pArea->wKind != MbKindSquish) {
    // Folders keep no limits; calling the Squish code on one would misread its data.
    MbSetError(kMbErrBadArg);
    return -1;
  }
  return SqSetLimits(pArea, dwMaxMsgs, dwSkipMsgs, dwKeepDays);
}

int16_t MbCloseArea(AreaHandle* pArea) {
  if (!MbCheckArea(pArea)) return -1;
  return pArea->pOps->pfnCloseArea(pArea);
}

MsgHandle* MbOpenMsg(AreaHandle* pArea, uint16_t wMode, uint32_t numMsg) {
  if (!MbCheckArea(pArea)) return nullptr;
  return pArea->pOps->pfnOpenMsg(pArea, wMode, numMsg);
}

int16_t MbCloseMsg(MsgHandle* pMsg) {
  if (!MbCheckMsg(pMsg)) return -1;
  return pMsg->pArea->pOps->pfnCloseMsg(pMsg);
}

int32_t MbReadMsg(MsgHandle* pMsg, MsgHeader* pHdr, uint32_t dwOffset, uint32_t cbText,
                  char* pchText, uint32_t cbCtrl, char* pchCtrl) {
  if (!MbCheckMsg(pMsg)) return -1;
  return pMsg->pArea->pOps->pfnReadMsg(pMsg, pHdr, dwOffset, cbText, pchText, cbCtrl,
                                       pchCtrl);
}

int16_t MbWriteMsg(MsgHandle* pMsg, uint16_t fAppend, const MsgHeader* pHdr,
                   const char* pchText, uint32_t cbText, uint32_t cbTotal, uint32_t cbCtrl,
                   const char* pchCtrl) {
  if (!MbCheckMsg(pMsg)) return -1;
  return pMsg->pArea->pOps->pfnWriteMsg(pMsg, fAppend, pHdr, pchText, cbText, cbTotal,
                                        cbCtrl, pchCtrl);
}

int16_t MbKillMsg(AreaHandle* pArea, uint32_t numMsg) {
  if (!MbCheckArea(pArea)) return -1;
  return pArea->pOps->pfnKillMsg(pArea, numMsg);
}

int16_t MbLockArea(AreaHandle* pArea) {
  if (!MbCheckArea(pArea)) return -1;
  return pArea->pOps->pfnLockArea(pArea);
}

int16_t MbUnlockArea(AreaHandle* pArea) {
  if (!MbCheckArea(pArea)) return -1;
  return pArea->pOps->pfnUnlockArea(pArea);
}

int16_t MbSetPosition(MsgHandle* pMsg, uint32_t dwPos) {
  if (!MbCheckMsg(pMsg)) return -1;
  return pMsg->pArea->pOps->pfnSetPosition(pMsg, dwPos);
}

uint32_t MbGetPosition(MsgHandle* pMsg) {
  // Position 0 is a valid answer, so failure is all ones; the length functions below do the same,
  // as a text may be empty.
  if (!MbCheckMsg(pMsg)) return 0xFFFFFFFF;
  return pMsg->pArea->pOps->pfnGetPosition(pMsg);
}

uint32_t MbNumberToUid(AreaHandle* pArea, uint32_t numMsg) {
  if (!MbCheckArea(pArea)) return 0;
  return pArea->pOps->pfnNumberToUid(pArea, numMsg);
}

uint32_t MbUidToNumber(AreaHandle* pArea, uint32_t dwUid, uint16_t wMode) {
  if (!MbCheckArea(pArea)) return 0;
  return pArea->pOps->pfnUidToNumber(pArea, dwUid, wMode);
}

uint32_t MbNextNumber(AreaHandle* pArea, uint32_t numMsg) {
  // Also keeps numMsg + 1 from wrapping, since 0xFFFFFFFF is never below numHigh. Squish numbers
  // have no gaps: with numHigh 5, 4 gives 5 and 5 gives 0. A folder may hold 1, 2 and 7, so after
  // 2 the lookup starts at 3 and searches upward.
  if (!MbCheckArea(pArea) || numMsg >= pArea->numHigh) return 0;
  if (pArea->wKind == MbKindSquish) return numMsg + 1;
  // A folder's numbers are its UIDs.
  return pArea->pOps->pfnUidToNumber(pArea, numMsg + 1, MbUidUp);
}

uint32_t MbGetHighWater(AreaHandle* pArea) {
  if (!MbCheckArea(pArea)) return 0;
  return pArea->pOps->pfnGetHighWater(pArea);
}

int16_t MbSetHighWater(AreaHandle* pArea, uint32_t numMsg) {
  if (!MbCheckArea(pArea)) return -1;
  return pArea->pOps->pfnSetHighWater(pArea, numMsg);
}

uint32_t MbTextLength(MsgHandle* pMsg) {
  if (!MbCheckMsg(pMsg)) return 0xFFFFFFFF;
  return pMsg->pArea->pOps->pfnTextLength(pMsg);
}

uint32_t MbControlLength(MsgHandle* pMsg) {
  if (!MbCheckMsg(pMsg)) return 0xFFFFFFFF;
  return pMsg->pArea->pOps->pfnControlLength(pMsg);
}

uint32_t MbNextUid(AreaHandle* pArea) {
  if (!MbCheckArea(pArea)) return 0;
  return pArea->pOps->pfnNextUid(pArea);
}

// ---- File helpers ------------------------------------------------------------------------

int MbLockRange(OsFile& file, int64_t offset, uint32_t cbLength) {
  // Bytes are locked one by one, so a refusal midway must undo the earlier ones: if byte 3 of 5 is
  // refused, 2, 1 and 0 are released and the caller holds nothing.
  for (uint32_t i = 0; i < cbLength; ++i) {
    if (!file.LockByte(offset + i)) {
      while (i > 0) file.UnlockByte(offset + --i);
      return -1;
    }
  }
  return 0;
}

int MbUnlockRange(OsFile& file, int64_t offset, uint32_t cbLength) {
  bool fOk = true;
  // UnlockByte stands left of the && so that it runs for every byte, even after one has failed;
  // swapped, the first failure would leave the rest locked.
  for (uint32_t i = 0; i < cbLength; ++i) fOk = file.UnlockByte(offset + i) && fOk;
  return fOk ? 0 : -1;
}

bool MbSetFileLength(OsFile& file, int64_t cbLength) { return file.SetSize(cbLength); }

void MbWait(unsigned ms) { OsSleepMs(ms); }
