// A Squish base as a whole: opening, creating and closing it, the byte lock shared with
// the tosser, the header update lock, the base header, frame headers and the free chain.
#include <cstring>
#include <string>

#include "msgbase/sq_int.h"

namespace {

constexpr int kLockTries = 5;
constexpr unsigned kLockWaitMs = 1000;

// The layer's list of open Squish areas, newest first.
AreaHandle* pSqOpenAreas = nullptr;

int16_t SqCloseArea(AreaHandle* pArea);
int16_t SqCloseAreaAs(AreaHandle* pArea, bool fForce);
int16_t SqLockArea(AreaHandle* pArea);
int16_t SqUnlockArea(AreaHandle* pArea);

const MbAreaOps kSqOps = {
    SqCloseArea,   SqOpenMsg,      SqCloseMsg,    SqReadMsg,      SqWriteMsg,     SqKillMsg,
    SqLockArea,    SqUnlockArea,   SqSetPosition, SqGetPosition,  SqNumberToUid,  SqUidToNumber,
    SqGetHighWater, SqSetHighWater, SqTextLength,  SqControlLength, SqNextUid,
};

void SqCloseFiles(SqArea* pSq) {
  pSq->fileData.Close();
  pSq->fileIndex.Close();
}

bool SqOpenExisting(SqArea* pSq, const char* pszPath) {
  if (!pSq->fileData.Open(SqDataPath(pszPath), kOsRead | kOsWrite) ||
      !pSq->fileIndex.Open(SqIndexPath(pszPath), kOsRead | kOsWrite)) {
    SqCloseFiles(pSq);
    MbSetError(kMbErrNoBase);
    return false;
  }
  SqBaseHeader hdr;
  if (!SqReadBaseHeader(pSq, hdr) || SqDataSize(pSq, true) < 0) {
    SqCloseFiles(pSq);
    return false;
  }
  SqLoadBaseHeader(pSq, hdr);
  SqRewind(pSq);
  return true;
}

bool SqCreate(SqArea* pSq, const char* pszPath) {
  const std::string dataPath = SqDataPath(pszPath);
  const std::string indexPath = SqIndexPath(pszPath);
  const unsigned mode = kOsRead | kOsWrite | kOsCreate | kOsTruncate;
  if (!pSq->fileData.Open(dataPath, mode) || !pSq->fileIndex.Open(indexPath, mode)) {
    MbSetError(kMbErrNoBase);
  } else {
    SqBaseHeader hdr{};
    hdr.wHeaderLen = kSqBaseHeaderSize;
    hdr.dwNextUid = 1;
    std::strncpy(hdr.achBase, pszPath, sizeof(hdr.achBase) - 1);
    hdr.dwEndOfData = kSqBaseHeaderSize;
    hdr.wFrameHeaderLen = kSqFrameHeaderSize;
    uint8_t buf[kSqBaseHeaderSize];
    SqEncodeBaseHeader(hdr, buf);
    if (SqDataWrite(pSq, 0, buf, sizeof buf)) {
      SqLoadBaseHeader(pSq, hdr);
      SqRewind(pSq);
      return true;
    }
  }
  // Delete only what this call made: a file that could not be opened is left alone.
  const bool fData = pSq->fileData.IsOpen();
  const bool fIndex = pSq->fileIndex.IsOpen();
  SqCloseFiles(pSq);
  if (fData) OsDelete(dataPath);
  if (fIndex) OsDelete(indexPath);
  return false;
}

void SqFreeArea(AreaHandle* pArea) {
  SqArea* pSq = SqData(pArea);
  if (pSq) {
    SqIndexFree(pSq->pIndex);
    MbDelete(pSq);
  }
  pArea->pKindData = nullptr;
  MbFreeAreaHandle(pArea);
}

void SqUnlinkArea(AreaHandle* pArea) {
  for (AreaHandle** pp = &pSqOpenAreas; *pp; pp = &SqData(*pp)->pNextOpen) {
    if (*pp == pArea) {
      *pp = SqData(pArea)->pNextOpen;
      return;
    }
  }
}

int16_t SqShutdown() {
  int16_t rc = 0;
  while (pSqOpenAreas) {
    // At the end of the run a base whose messages cannot be finished is closed anyway,
    // so that its lock and files are given back.
    if (SqCloseAreaAs(pSqOpenAreas, true) != 0) rc = -1;
  }
  return rc;
}

int16_t SqCloseArea(AreaHandle* pArea) { return SqCloseAreaAs(pArea, false); }

int16_t SqCloseAreaAs(AreaHandle* pArea, bool fForce) {
  SqArea* pSq = SqData(pArea);
  bool fAllClosed = true;
  while (pSq->pOpenMsgs) {
    if (SqCloseMsg(pSq->pOpenMsgs) != 0) {
      if (!fForce) {
        MbSetError(kMbErrMsgsOpen);
        return -1;
      }
      SqFreeMsg(pSq->pOpenMsgs);
      fAllClosed = false;
    }
  }
  if (pSq->fHeaderUpdate) SqHeaderUnlock(pSq);
  if (pSq->wAreaLockDepth != 0) {
    if (pSq->wFileLockDepth != 0) pSq->wFileLockDepth = 1;
    pSq->wAreaLockDepth = 1;
    SqUnlockArea(pArea);
  }
  while (SqIndexRelease(pSq)) {
  }
  SqDataFlush(pSq);
  SqCloseFiles(pSq);
  SqUnlinkArea(pArea);
  SqFreeArea(pArea);
  if (!fAllClosed) {
    MbSetError(kMbErrMsgsOpen);
    return -1;
  }
  MbSetError(kMbErrNone);
  return 0;
}

int16_t SqLockArea(AreaHandle* pArea) {
  SqArea* pSq = SqData(pArea);
  if (pSq->wAreaLockDepth++ > 0) return 0;
  if (!SqFileLock(pSq)) {
    --pSq->wAreaLockDepth;
    return -1;
  }
  if (!SqIndexLoad(pSq)) {
    SqFileUnlock(pSq);
    --pSq->wAreaLockDepth;
    return -1;
  }
  return 0;
}

int16_t SqUnlockArea(AreaHandle* pArea) {
  SqArea* pSq = SqData(pArea);
  if (pSq->wAreaLockDepth == 0) {
    MbSetError(kMbErrNotLocked);
    return -1;
  }
  if (--pSq->wAreaLockDepth > 0) return 0;
  // Without the area lock the base header counts new messages still open too: their
  // records go to the index file first, while the index is still in memory.
  bool fOk = SqDataFlush(pSq) && SqSyncDisk(pSq);
  fOk = SqIndexRelease(pSq) && fOk;
  fOk = SqFileUnlock(pSq) && fOk;
  return fOk ? 0 : -1;
}

}  // namespace

std::string SqDataPath(const char* pszPath) { return std::string(pszPath) + ".sqd"; }
std::string SqIndexPath(const char* pszPath) { return std::string(pszPath) + ".sqi"; }

// ---- Entry points from the interface layer ---------------------------------------------

AreaHandle* SqOpenArea(const char* pszPath, uint16_t wMode, uint16_t wKind) {
  if (!pszPath) {
    MbSetError(kMbErrBadArg);
    return nullptr;
  }
  AreaHandle* pArea = MbNewAreaHandle(kSqOps, wKind & ~MbKindEcho, (wKind & MbKindEcho) != 0);
  if (!pArea) return nullptr;
  SqArea* pSq = MbNew<SqArea>();
  pArea->pKindData = pSq;
  if (!pSq || !(pSq->pIndex = SqIndexNew(pSq))) {
    MbSetError(kMbErrNoMem);
    SqFreeArea(pArea);
    return nullptr;
  }
  pSq->pHandle = pArea;
  pSq->path = pszPath;
  bool fOk = false;
  if (wMode == MbAreaOpen || wMode == MbAreaOpenOrCreate) {
    fOk = SqOpenExisting(pSq, pszPath);
    // A data file that exists keeps its messages even when its index is missing: only a
    // base without one is made anew.
    if (!fOk && wMode == MbAreaOpenOrCreate && MbLastError == kMbErrNoBase &&
        !OsExists(SqDataPath(pszPath)))
      fOk = SqCreate(pSq, pszPath);
  } else if (wMode == MbAreaCreate) {
    fOk = SqCreate(pSq, pszPath);
  } else {
    MbSetError(kMbErrNoBase);
  }
  if (!fOk) {
    SqFreeArea(pArea);
    return nullptr;
  }
  pSq->pNextOpen = pSqOpenAreas;
  pSqOpenAreas = pArea;
  pfnMbSquishShutdown = SqShutdown;
  MbSetError(kMbErrNone);
  return pArea;
}

int16_t SqSetLimits(AreaHandle* pArea, uint32_t dwMaxMsgs, uint32_t dwSkipMsgs,
                    uint32_t dwKeepDays) {
  SqArea* pSq = SqData(pArea);
  // Skip count and keep days are kept in 16 bits, so they compare in 16 bits.
  auto differs = [](uint32_t given, uint32_t stored, uint32_t mask) {
    return given != MbKeepLimit && (given & mask) != stored;
  };
  if (!differs(dwMaxMsgs, pSq->maxMsgs, 0xFFFFFFFF) && !differs(dwSkipMsgs, pSq->wSkip, 0xFFFF) &&
      !differs(dwKeepDays, pSq->wKeepDays, 0xFFFF))
    return 0;
  if (!SqHeaderLock(pSq)) return -1;
  if (dwMaxMsgs != MbKeepLimit) pSq->maxMsgs = dwMaxMsgs;
  if (dwSkipMsgs != MbKeepLimit) pSq->wSkip = static_cast<uint16_t>(dwSkipMsgs);
  if (dwKeepDays != MbKeepLimit) pSq->wKeepDays = static_cast<uint16_t>(dwKeepDays);
  return SqHeaderUnlock(pSq) ? 0 : -1;
}

// ---- Base header -------------------------------------------------------------------------

bool SqReadBaseHeader(SqArea* pSq, SqBaseHeader& hdr) {
  uint8_t buf[kSqBaseHeaderSize];
  if (!SqDataRead(pSq, 0, buf, sizeof buf)) return false;
  SqDecodeBaseHeader(buf, hdr);
  if (!SqCheckBaseHeader(hdr)) {
    MbSetError(kMbErrBadBase);
    return false;
  }
  return true;
}

namespace {

// Writes a base header at offset 0 and remembers it as the one on disk.
bool SqPutBaseHeader(SqArea* pSq, const SqBaseHeader& hdr) {
  uint8_t buf[kSqBaseHeaderSize];
  SqEncodeBaseHeader(hdr, buf);
  if (!SqDataWrite(pSq, 0, buf, sizeof buf)) return false;
  pSq->hdrOnDisk = hdr;
  return true;
}

// Whether two headers hold the same base. The base name only tells who made the base:
// a header that differs in nothing else is not written again, so that reading a base
// changes nothing.
bool SqSameHeader(const SqBaseHeader& a, const SqBaseHeader& b) {
  uint8_t bufA[kSqBaseHeaderSize], bufB[kSqBaseHeaderSize];
  SqBaseHeader copyA = a, copyB = b;
  std::memset(copyA.achBase, 0, sizeof copyA.achBase);
  std::memset(copyB.achBase, 0, sizeof copyB.achBase);
  SqEncodeBaseHeader(copyA, bufA);
  SqEncodeBaseHeader(copyB, bufB);
  return std::memcmp(bufA, bufB, sizeof bufA) == 0;
}

// The base header from the area data, base name zeroed.
SqBaseHeader SqMemoryHeader(const SqArea* pSq) {
  SqBaseHeader hdr{};
  hdr.wHeaderLen = pSq->wHeaderLen;
  hdr.numMsgs = pSq->pHandle->numMsgs;
  hdr.numHighMsg = pSq->pHandle->numMsgs;
  hdr.dwSkip = pSq->wSkip;
  hdr.dwHighWater = pSq->dwHighWater;
  hdr.dwNextUid = pSq->dwNextUid;
  hdr.dwFirstFrame = pSq->dwFirstFrame;
  hdr.dwLastFrame = pSq->dwLastFrame;
  hdr.dwFirstFree = pSq->dwFirstFree;
  hdr.dwLastFree = pSq->dwLastFree;
  hdr.dwEndOfData = pSq->dwEndOfData;
  hdr.maxMsgs = pSq->maxMsgs;
  hdr.wKeepDays = pSq->wKeepDays;
  hdr.wFrameHeaderLen = pSq->wFrameHeaderLen;
  return hdr;
}

// Whether a message handle is a new message that does not count on disk yet.
bool SqIsUnfinished(const SqMsg* pm) {
  return pm->wMode == MbMsgCreate && pm->dwFrame == 0 && !pm->fCommitted && pm->numMsg != 0;
}

// The base header that the files support: while the area is locked, the count stops
// before the first new message still being written, and the end of data before the
// first frame appended for one. Without the area lock the header counts what the area
// data counts: a new message is reserved in the files from its open on.
bool SqDiskHeader(SqArea* pSq, SqBaseHeader& hdr) {
  hdr = SqMemoryHeader(pSq);
  if (pSq->wAreaLockDepth == 0 || !SqIndexLoaded(pSq)) return true;
  uint32_t numFirst = 0, dwFirstNew = 0;
  for (MsgHandle* p = pSq->pOpenMsgs; p; p = SqData(p)->pNextOpen) {
    const SqMsg* pm = SqData(p);
    if (!SqIsUnfinished(pm)) continue;
    if (numFirst == 0 || pm->numMsg < numFirst) numFirst = pm->numMsg;
    if (pm->fAppended && pm->dwNewFrame != 0 && (dwFirstNew == 0 || pm->dwNewFrame < dwFirstNew))
      dwFirstNew = pm->dwNewFrame;
  }
  if (dwFirstNew != 0) hdr.dwEndOfData = dwFirstNew;
  if (numFirst == 0 || numFirst > hdr.numMsgs) return true;
  const uint32_t count = numFirst - 1;
  SqIndexRec recFirst, recLast{};
  if (!SqIndexRead(pSq, numFirst, recFirst) || (count > 0 && !SqIndexRead(pSq, count, recLast)))
    return false;
  hdr.numMsgs = hdr.numHighMsg = count;
  hdr.dwNextUid = recFirst.dwUid;
  hdr.dwFirstFrame = count > 0 ? pSq->dwFirstFrame : 0;
  hdr.dwLastFrame = recLast.dwFrame;
  return true;
}

}  // namespace

bool SqSyncDisk(SqArea* pSq) {
  SqBaseHeader hdr;
  if (!SqDiskHeader(pSq, hdr)) return false;
  // Records of messages finished since the last header go out before it counts them.
  const uint32_t numOld = pSq->hdrOnDisk.numMsgs;
  if (SqIndexLoaded(pSq) && hdr.numMsgs > numOld &&
      !SqIndexStore(pSq, numOld + 1, hdr.numMsgs, hdr.numMsgs))
    return false;
  if (!SqSameHeader(hdr, pSq->hdrOnDisk) && !SqPutBaseHeader(pSq, hdr)) return false;
  // Records the file counts go to it as they change: with every message counted, none
  // waits in memory.
  if (hdr.numMsgs == pSq->pHandle->numMsgs) SqIndexSynced(pSq);
  return true;
}

void SqLoadBaseHeader(SqArea* pSq, const SqBaseHeader& hdr) {
  pSq->hdrOnDisk = hdr;
  pSq->wHeaderLen = hdr.wHeaderLen;
  pSq->wFrameHeaderLen = hdr.wFrameHeaderLen;
  pSq->maxMsgs = hdr.maxMsgs;
  pSq->wKeepDays = hdr.wKeepDays;
  pSq->wSkip = static_cast<uint16_t>(hdr.dwSkip);
  pSq->dwHighWater = hdr.dwHighWater;
  pSq->dwNextUid = hdr.dwNextUid;
  pSq->dwFirstFrame = hdr.dwFirstFrame;
  pSq->dwLastFrame = hdr.dwLastFrame;
  pSq->dwFirstFree = hdr.dwFirstFree;
  pSq->dwLastFree = hdr.dwLastFree;
  pSq->dwEndOfData = hdr.dwEndOfData;
  AreaHandle* pArea = pSq->pHandle;
  pArea->numMsgs = hdr.numMsgs;
  pArea->numHigh = hdr.numMsgs;
  pArea->numHighWater = hdr.dwHighWater;
}

void SqRewind(SqArea* pSq) {
  pSq->dwNextCache = pSq->dwFirstFrame;
  pSq->dwPrevCache = 0;
  pSq->dwCurCache = 0;
  pSq->pHandle->numCur = 0;
  pSq->pHandle->wHeaderSize = kMsgHeaderSize;
}

// ---- Locks ---------------------------------------------------------------------------------

namespace {

// After the byte lock was taken: the base as the other processes left it, checked
// against its frames when its header is not the one last checked.
bool SqRefreshHeader(SqArea* pSq) {
  SqBaseHeader hdr;
  if (!SqReadBaseHeader(pSq, hdr) || SqDataSize(pSq, true) < 0) return false;
  const bool fKnown = pSq->fChecked && SqSameHeader(hdr, pSq->hdrOnDisk);
  const AreaHandle* pArea = pSq->pHandle;
  const bool fMoved = hdr.numMsgs != pArea->numMsgs || hdr.dwFirstFrame != pSq->dwFirstFrame ||
                      hdr.dwLastFrame != pSq->dwLastFrame || hdr.dwEndOfData != pSq->dwEndOfData ||
                      hdr.dwFirstFree != pSq->dwFirstFree || hdr.dwLastFree != pSq->dwLastFree;
  SqLoadBaseHeader(pSq, hdr);
  // What was read from the file before may have changed under another process's lock.
  pSq->dwFrameCacheOfs = 0;
  ++pSq->dwWriteGen;
  if (fMoved) SqRewind(pSq);
  if (fKnown) return true;
  pSq->fChecked = 0;
  bool fRepaired = false;
  if (!SqCheckBase(pSq, &fRepaired)) return false;
  pSq->fChecked = 1;
  if (fRepaired && mbInfo.pfnBaseRepaired) mbInfo.pfnBaseRepaired(pSq->path.c_str());
  return true;
}

}  // namespace

void SqResync(SqArea* pSq) {
  const uint16_t wErr = MbLastError;
  // UIDs handed out stay used, also those of messages that were never written.
  const uint32_t dwNextUid = pSq->dwNextUid;
  SqDataFlush(pSq);
  const uint32_t depth = SqIndexForget(pSq);
  SqBaseHeader hdr;
  pSq->fChecked = 0;
  if (SqReadBaseHeader(pSq, hdr) && SqDataSize(pSq, true) >= 0) {
    SqLoadBaseHeader(pSq, hdr);
    SqRewind(pSq);
    pSq->dwFrameCacheOfs = 0;
    ++pSq->dwWriteGen;
    pSq->fChecked = SqCheckBase(pSq) ? 1 : 0;
  }
  if (pSq->dwNextUid < dwNextUid) pSq->dwNextUid = dwNextUid;
  if (depth > 0 && SqIndexLoad(pSq)) pSq->pIndex->dwLoadDepth = depth;
  MbSetError(wErr);
}

bool SqFileLock(SqArea* pSq) {
  if (pSq->wFileLockDepth == 0) {
    if (mbInfo.wLocking) {
      bool fLocked = false;
      for (int i = 0; i < kLockTries && !fLocked; ++i) {
        if (i > 0) MbWait(kLockWaitMs);
        fLocked = pSq->fileData.LockByte(0);
      }
      if (!fLocked) {
        pSq->fHeaderUpdate = 0;
        MbSetError(kMbErrInUse);
        return false;
      }
    }
    // Held while the base is checked, so that a kill it finishes writes as under the lock.
    pSq->wFileLockDepth = 1;
    if (!SqRefreshHeader(pSq)) {
      pSq->wFileLockDepth = 0;
      if (mbInfo.wLocking) pSq->fileData.UnlockByte(0);
      return false;
    }
    return true;
  }
  ++pSq->wFileLockDepth;
  return true;
}

bool SqFileUnlock(SqArea* pSq) {
  if (pSq->wFileLockDepth == 0) return false;
  bool fOk = true;
  if (pSq->wFileLockDepth == 1) {
    fOk = SqDataFlush(pSq);
    fOk = SqSyncDisk(pSq) && fOk;
  }
  if (--pSq->wFileLockDepth == 0 && mbInfo.wLocking) fOk = pSq->fileData.UnlockByte(0) && fOk;
  return fOk;
}

bool SqHeaderLock(SqArea* pSq) {
  if (pSq->fHeaderUpdate) {
    MbSetError(kMbErrInUse);
    return false;
  }
  if (!SqFileLock(pSq)) return false;
  pSq->fHeaderUpdate = 1;
  return true;
}

bool SqHeaderUnlock(SqArea* pSq) {
  if (!pSq->fHeaderUpdate) {
    MbSetError(kMbErrNotLocked);
    return false;
  }
  bool fOk = SqSyncDisk(pSq);
  fOk = SqFileUnlock(pSq) && fOk;
  pSq->fHeaderUpdate = 0;
  return fOk;
}

// ---- Data file access ----------------------------------------------------------------------

namespace {

// The most bytes kept waiting: a whole small frame.
constexpr size_t kPendingMax = 65536 + 1024;

bool SqRangesOverlap(int64_t pos, size_t cb, int64_t start, size_t cbStart) {
  return pos < start + static_cast<int64_t>(cbStart) && pos + static_cast<int64_t>(cb) > start;
}

// Whether [pos, pos + cb) touches the waiting bytes or the frame header that waits.
bool SqPendingOverlaps(const SqArea* pSq, int64_t pos, size_t cb) {
  return (!pSq->vecPending.empty() &&
          SqRangesOverlap(pos, cb, pSq->posPending, pSq->vecPending.size())) ||
         (pSq->dwLinkLater != 0 && SqRangesOverlap(pos, cb, pSq->dwLinkLater, kSqFrameHeaderSize));
}

// Notes a write of [pos, pos + cb) for the frame cache, the prefetches, the size and
// the layer's flush.
void SqNoteWrite(SqArea* pSq, int64_t pos, size_t cb) {
  SqNoteChanged(pSq);
  ++pSq->dwWriteGen;
  const int64_t end = pos + static_cast<int64_t>(cb);
  const int64_t cached = pSq->dwFrameCacheOfs;
  if (cached != 0 && pos < cached + kSqFrameHeaderSize && end > cached) pSq->dwFrameCacheOfs = 0;
  if (end > pSq->cbDataFile) pSq->cbDataFile = end;
}

}  // namespace

namespace {

// After a failed write of what waited: every new message whose frame lay among it, or
// whose link waited, is marked, so that it is taken back instead of counting as written.
void SqMarkPendingLost(SqArea* pSq) {
  const int64_t start = pSq->posPending;
  const size_t cb = pSq->vecPending.size();
  for (MsgHandle* p = pSq->pOpenMsgs; p; p = SqData(p)->pNextOpen) {
    SqMsg* pm = SqData(p);
    if (!pm->fDeferred || pm->dwNewFrame == 0) continue;
    const size_t cbFrame = size_t{pSq->wFrameHeaderLen} + pm->frmNew.dwFrameLen;
    if ((cb != 0 && SqRangesOverlap(pm->dwNewFrame, cbFrame, start, cb)) ||
        (pSq->dwLinkLater != 0 && pSq->frmLinkLater.dwNext == pm->dwNewFrame))
      pm->fLost = 1;
  }
}

// Writes out the waiting bytes, not the link that waits for them. On failure both are
// dropped (code 4).
bool SqWritePending(SqArea* pSq) {
  std::vector<uint8_t>& pending = pSq->vecPending;
  bool fOk = pending.empty() || pSq->fileData.WriteAt(pSq->posPending, pending.data(), pending.size());
  if (!fOk) {
    SqMarkPendingLost(pSq);
    pSq->dwLinkLater = 0;
    MbSetError(kMbErrNoDisk);
  }
  pending.clear();
  return fOk;
}

}  // namespace

void SqNoteChanged(SqArea* pSq) {
  if (pSq->dwNotedEpoch == mbSyncEpoch) return;
  pSq->dwNotedEpoch = mbSyncEpoch;
  MbNoteWritten(SqDataPath(pSq->path.c_str()));
  MbNoteWritten(SqIndexPath(pSq->path.c_str()));
}

bool SqSetFileLength(SqArea* pSq, OsFile& file, int64_t cbLength) {
  SqNoteChanged(pSq);
  return MbSetFileLength(file, cbLength);
}

bool SqDataFlush(SqArea* pSq) {
  if (!SqWritePending(pSq)) return false;
  if (pSq->dwLinkLater == 0) return true;
  uint8_t buf[kSqFrameHeaderSize];
  SqEncodeFrameHeader(pSq->frmLinkLater, buf);
  const bool fOk = pSq->fileData.WriteAt(pSq->dwLinkLater, buf, sizeof buf);
  if (!fOk) {
    SqMarkPendingLost(pSq);
    MbSetError(kMbErrNoDisk);
  }
  pSq->dwLinkLater = 0;
  return fOk;
}

void SqDropPendingFrom(SqArea* pSq, int64_t pos) {
  std::vector<uint8_t>& pending = pSq->vecPending;
  if (pending.empty() || pSq->posPending + static_cast<int64_t>(pending.size()) <= pos) return;
  pending.resize(pos > pSq->posPending ? static_cast<size_t>(pos - pSq->posPending) : 0);
}

bool SqDataRead(SqArea* pSq, int64_t pos, void* p, size_t cb) {
  if (SqPendingOverlaps(pSq, pos, cb) && !SqDataFlush(pSq)) return false;
  if (cb == 0 || pSq->fileData.ReadAt(pos, p, cb) == static_cast<long>(cb)) return true;
  MbSetError(kMbErrBadBase);
  return false;
}

long SqDataReadSome(SqArea* pSq, int64_t pos, void* p, size_t cb) {
  if (SqPendingOverlaps(pSq, pos, cb) && !SqDataFlush(pSq)) return -1;
  long got = pSq->fileData.ReadAt(pos, p, cb);
  if (got < 0) MbSetError(kMbErrBadBase);
  return got;
}

bool SqDataWrite(SqArea* pSq, int64_t pos, const void* p, size_t cb) {
  if (SqPendingOverlaps(pSq, pos, cb) && !SqDataFlush(pSq)) return false;
  SqNoteWrite(pSq, pos, cb);
  if (!pSq->fileData.WriteAt(pos, p, cb)) {
    MbSetError(kMbErrNoDisk);
    return false;
  }
  return true;
}

bool SqDataWriteLater(SqArea* pSq, int64_t pos, const void* p, size_t cb) {
  std::vector<uint8_t>& pending = pSq->vecPending;
  if (!pending.empty()) {
    const int64_t at = pos - pSq->posPending;
    const bool fJoins = at >= 0 && at <= static_cast<int64_t>(pending.size());
    if (fJoins && at + cb <= kPendingMax) {
      SqNoteWrite(pSq, pos, cb);
      if (at + cb > pending.size()) pending.resize(at + cb);
      std::memcpy(pending.data() + at, p, cb);
      return true;
    }
    // A frame too large to wait whole goes out piece by piece, in order; the link to it
    // still waits for the rest.
    if (!(fJoins ? SqWritePending(pSq) : SqDataFlush(pSq))) return false;
  }
  if (pSq->wFileLockDepth == 0 || cb > kPendingMax) return SqDataWrite(pSq, pos, p, cb);
  SqNoteWrite(pSq, pos, cb);
  const uint8_t* pb = static_cast<const uint8_t*>(p);
  pending.assign(pb, pb + cb);
  pSq->posPending = pos;
  return true;
}

int64_t SqDataSize(SqArea* pSq, bool fFresh) {
  if (fFresh) {
    if (!SqDataFlush(pSq)) return -1;
    pSq->cbDataFile = pSq->fileData.Size();
    if (pSq->cbDataFile < 0) MbSetError(kMbErrBadBase);
  }
  return pSq->cbDataFile;
}

// ---- Frames and the free chain -------------------------------------------------------------

bool SqCheckFrameAt(SqArea* pSq, uint32_t dwOfs, const SqFrameHeader& frm) {
  if (dwOfs < kSqBaseHeaderSize) {
    MbSetError(kMbErrBadArg);
    return false;
  }
  if (dwOfs >= pSq->dwEndOfData ||
      !SqCheckFrame(frm, dwOfs, pSq->wFrameHeaderLen, pSq->dwEndOfData)) {
    MbSetError(kMbErrBadBase);
    return false;
  }
  return true;
}

bool SqReadFrame(SqArea* pSq, uint32_t dwOfs, SqFrameHeader& frm) {
  // The cached header is only trusted while nobody else can write the base.
  if (dwOfs != 0 && dwOfs == pSq->dwFrameCacheOfs && pSq->wFileLockDepth > 0) {
    frm = pSq->frmCache;
    return SqCheckFrameAt(pSq, dwOfs, frm);
  }
  uint8_t buf[kSqFrameHeaderSize];
  if (dwOfs < kSqBaseHeaderSize || dwOfs >= pSq->dwEndOfData) {
    frm = SqFrameHeader{};
    return SqCheckFrameAt(pSq, dwOfs, frm);
  }
  if (!SqDataRead(pSq, dwOfs, buf, sizeof buf)) return false;
  SqDecodeFrameHeader(buf, frm);
  if (!SqCheckFrameAt(pSq, dwOfs, frm)) return false;
  pSq->dwFrameCacheOfs = dwOfs;
  pSq->frmCache = frm;
  return true;
}

bool SqWriteFrame(SqArea* pSq, uint32_t dwOfs, const SqFrameHeader& frm) {
  if (dwOfs < kSqBaseHeaderSize) {
    MbSetError(kMbErrBadArg);
    return false;
  }
  uint8_t buf[kSqFrameHeaderSize];
  SqEncodeFrameHeader(frm, buf);
  if (!SqDataWrite(pSq, dwOfs, buf, sizeof buf)) return false;
  pSq->dwFrameCacheOfs = dwOfs;
  pSq->frmCache = frm;
  return true;
}

bool SqSetFrameNext(SqArea* pSq, uint32_t dwOfs, uint32_t dwNext) {
  SqFrameHeader frm;
  if (!SqReadFrame(pSq, dwOfs, frm)) return false;
  if (frm.dwNext == dwNext) return true;
  frm.dwNext = dwNext;
  return SqWriteFrame(pSq, dwOfs, frm);
}

bool SqSetFrameNextLater(SqArea* pSq, uint32_t dwOfs, uint32_t dwNext) {
  SqFrameHeader frm;
  if (!SqReadFrame(pSq, dwOfs, frm)) return false;
  frm.dwNext = dwNext;
  if (pSq->vecPending.empty()) return SqWriteFrame(pSq, dwOfs, frm);
  // Only one link waits: another one that waited goes out first, with the bytes.
  if (pSq->dwLinkLater != 0 && pSq->dwLinkLater != dwOfs && !SqDataFlush(pSq)) return false;
  if (pSq->vecPending.empty()) return SqWriteFrame(pSq, dwOfs, frm);
  SqNoteWrite(pSq, dwOfs, kSqFrameHeaderSize);
  pSq->dwLinkLater = dwOfs;
  pSq->frmLinkLater = frm;
  pSq->dwFrameCacheOfs = dwOfs;
  pSq->frmCache = frm;
  return true;
}

bool SqSetFramePrev(SqArea* pSq, uint32_t dwOfs, uint32_t dwPrev) {
  SqFrameHeader frm;
  if (!SqReadFrame(pSq, dwOfs, frm)) return false;
  if (frm.dwPrev == dwPrev) return true;
  frm.dwPrev = dwPrev;
  return SqWriteFrame(pSq, dwOfs, frm);
}

namespace {

// The tail of the free chain that a new run [first, last] can follow. A stop between an
// append's writes can leave the chain reaching a run of free frames past the tail the
// header names: those are taken in. The tail gets a next link: when the header names a
// message frame there, or a frame of the run, that link would cut the message chain or
// loop the free one (code 2).
bool SqFreeChainTail(SqArea* pSq, uint32_t dwFirst, uint32_t dwLast, uint32_t& dwTail) {
  dwTail = pSq->dwLastFree;
  if (dwTail == 0) {
    if (pSq->dwFirstFree == 0) return true;
    MbSetError(kMbErrBadBase);
    return false;
  }
  uint64_t left = (uint64_t{pSq->dwEndOfData} - kSqBaseHeaderSize) / kSqFrameHeaderSize + 1;
  SqFrameHeader frm;
  for (uint32_t prev = 0;; prev = dwTail, dwTail = frm.dwNext) {
    if (left-- == 0 || dwTail == dwFirst || dwTail == dwLast || !SqReadFrame(pSq, dwTail, frm) ||
        frm.wType != kSqFrameFree || (prev != 0 && frm.dwPrev != prev) || frm.dwNext == dwTail) {
      MbSetError(kMbErrBadBase);
      return false;
    }
    if (frm.dwNext == 0) break;
  }
  pSq->dwLastFree = dwTail;
  return true;
}

// Writes a frame as a free one with the given links.
bool SqWriteFreeFrame(SqArea* pSq, uint32_t dwOfs, const SqFrameHeader& frmOld, uint32_t dwPrev,
                      uint32_t dwNext) {
  SqFrameHeader frm = frmOld;
  frm.dwNext = dwNext;
  frm.dwPrev = dwPrev;
  frm.dwMsgLen = 0;
  frm.dwCtrlLen = 0;
  frm.wType = kSqFrameFree;
  return SqWriteFrame(pSq, dwOfs, frm);
}

// Links a run that already points back to the tail at the end of the free chain.
bool SqFreeChainLink(SqArea* pSq, uint32_t dwTail, uint32_t dwFirst, uint32_t dwLast) {
  if (dwTail != 0) {
    if (!SqSetFrameNext(pSq, dwTail, dwFirst)) return false;
  } else {
    pSq->dwFirstFree = dwFirst;
  }
  pSq->dwLastFree = dwLast;
  return true;
}

}  // namespace

bool SqFreeChainAppend(SqArea* pSq, uint32_t dwOfs, const SqFrameHeader& frmOld) {
  uint32_t dwTail;
  return SqFreeChainTail(pSq, dwOfs, dwOfs, dwTail) &&
         SqWriteFreeFrame(pSq, dwOfs, frmOld, dwTail, 0) &&
         SqFreeChainLink(pSq, dwTail, dwOfs, dwOfs);
}

bool SqFreeChainAppendRun(SqArea* pSq, uint32_t dwFirst, uint32_t dwLast) {
  uint32_t dwTail;
  SqFrameHeader first, last;
  if (!SqFreeChainTail(pSq, dwFirst, dwLast, dwTail) || !SqReadFrame(pSq, dwFirst, first))
    return false;
  if (dwFirst == dwLast) {
    return SqWriteFreeFrame(pSq, dwFirst, first, dwTail, 0) &&
           SqFreeChainLink(pSq, dwTail, dwFirst, dwLast);
  }
  return SqWriteFreeFrame(pSq, dwFirst, first, dwTail, first.dwNext) &&
         SqReadFrame(pSq, dwLast, last) && SqWriteFreeFrame(pSq, dwLast, last, last.dwPrev, 0) &&
         SqFreeChainLink(pSq, dwTail, dwFirst, dwLast);
}

bool SqFreeChainTake(SqArea* pSq, uint32_t cbNeed, uint32_t& dwOfs, SqFrameHeader& frm) {
  dwOfs = 0;
  uint32_t prev = 0;
  // No chain can hold more frames than fit between the header and the end of data.
  uint64_t left = (uint64_t{pSq->dwEndOfData} - kSqBaseHeaderSize) / kSqFrameHeaderSize + 1;
  for (uint32_t cur = pSq->dwFirstFree; cur != 0; cur = frm.dwNext) {
    if (left-- == 0 || !SqReadFrame(pSq, cur, frm) || frm.wType != kSqFrameFree ||
        frm.dwNext == cur) {
      MbSetError(kMbErrBadBase);
      return false;
    }
    // A take stopped between its two link writes leaves the back link of the frame
    // after naming the frame taken out, whose own links still lead from the frame walked
    // before to this one: that link is put right. Any other is damage.
    if (frm.dwPrev != prev) {
      SqFrameHeader gone;
      if (!SqReadFrame(pSq, frm.dwPrev, gone) || gone.wType != kSqFrameFree ||
          gone.dwNext != cur || gone.dwPrev != prev) {
        MbSetError(kMbErrBadBase);
        return false;
      }
      if (!SqSetFramePrev(pSq, cur, prev)) return false;
      frm.dwPrev = prev;
    }
    if (frm.dwFrameLen >= cbNeed) {
      dwOfs = cur;
      break;
    }
    prev = cur;
  }
  if (dwOfs == 0) return true;
  // The header on disk gets the chain's new ends first, before the frame can be written
  // over: otherwise the chain on disk would start or end at a frame that is no longer
  // free. A stop before the links follow leaves the frame after naming the one taken
  // out (put right by the next walk) or the tail's next link reaching it (taken back in
  // as still free by the next append).
  if (frm.dwPrev == 0) pSq->dwFirstFree = frm.dwNext;
  if (frm.dwNext == 0) pSq->dwLastFree = frm.dwPrev;
  if (!SqSyncDisk(pSq)) return false;
  if (frm.dwPrev != 0 && !SqSetFrameNext(pSq, frm.dwPrev, frm.dwNext)) return false;
  return frm.dwNext == 0 || SqSetFramePrev(pSq, frm.dwNext, frm.dwPrev);
}
