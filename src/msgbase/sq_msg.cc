// The message operations of a Squish base: finding frames, opening, reading, writing in
// pieces, killing, trimming to the maximum, and numbers against UIDs.
//
// Message n is the n-th frame of the message chain and the n-th index record; killing a
// message renumbers the later ones. The area remembers the frames around the current
// message, so reading message after message finds each frame without the index.
#include <cstring>
#include <vector>

#include "msgbase/sq_int.h"

namespace {

// Whether the message's open mode allows reading or writing; code 10 when it does not.
bool SqMayRead(const SqMsg* pm) {
  if (pm->wMode == MbMsgRead || pm->wMode == MbMsgReadWrite) return true;
  MbSetError(kMbErrAccess);
  return false;
}
bool SqMayWrite(const SqMsg* pm) {
  if (pm->wMode != MbMsgRead) return true;
  MbSetError(kMbErrAccess);
  return false;
}

// The frame of message n: from the frames around the current message when it is one of
// them, else from its index record. 0 with code 5 when it cannot be found.
uint32_t SqFrameOf(SqArea* pSq, uint32_t num) {
  const uint32_t cur = pSq->pHandle->numCur;
  uint32_t dwFrame = 0;
  if (cur != 0 && num == cur) {
    dwFrame = pSq->dwCurCache;
  } else if (cur > 1 && num == cur - 1) {
    dwFrame = pSq->dwPrevCache;
  } else if (num == cur + 1) {
    dwFrame = pSq->dwNextCache;
  }
  if (dwFrame != 0) return dwFrame;
  SqIndexRec rec;
  if (!SqIndexRead(pSq, num, rec) || rec.dwFrame == 0) {
    MbSetError(kMbErrNoBase);
    return 0;
  }
  return rec.dwFrame;
}

void SqMakeCurrent(SqArea* pSq, uint32_t num, uint32_t dwFrame, const SqFrameHeader& frm) {
  pSq->pHandle->numCur = num;
  pSq->dwCurCache = dwFrame;
  pSq->dwPrevCache = frm.dwPrev;
  pSq->dwNextCache = frm.dwNext;
}

// A frame that is to be used as a message: code 11 for a free frame, code 9 for one
// being rewritten.
bool SqIsMsgFrame(const SqFrameHeader& frm) {
  if (frm.wType == kSqFrameMsg) return true;
  MbSetError(frm.wType == kSqFrameFree ? kMbErrBadFrame : kMbErrInUse);
  return false;
}

bool SqReadMsgFrame(SqArea* pSq, uint32_t dwFrame, SqFrameHeader& frm) {
  return SqReadFrame(pSq, dwFrame, frm) && SqIsMsgFrame(frm);
}

// Reads the frame of a message opened for reading, with as much of its data as the
// prefetch holds, and checks it as SqReadMsgFrame does.
bool SqPrefetchFrame(SqArea* pSq, SqMsg* pm, uint32_t dwFrame, SqFrameHeader& frm) {
  if (dwFrame < kSqBaseHeaderSize || dwFrame >= pSq->dwEndOfData)
    return SqReadMsgFrame(pSq, dwFrame, frm);
  long got = SqDataReadSome(pSq, dwFrame, pm->abPre, sizeof pm->abPre);
  if (got < 0) return false;
  if (got < static_cast<long>(kSqFrameHeaderSize)) {
    MbSetError(kMbErrBadBase);
    return false;
  }
  SqDecodeFrameHeader(pm->abPre, frm);
  if (!SqCheckFrameAt(pSq, dwFrame, frm) || !SqIsMsgFrame(frm)) return false;
  // A message whose bytes the data file does not hold would report a text length that
  // no read can deliver; callers size their buffers by it.
  const int64_t end = SqMsgHeaderPos(pSq, dwFrame) + frm.dwMsgLen;
  const bool fShort = got < static_cast<long>(sizeof pm->abPre);
  if ((fShort && end > dwFrame + got) ||
      (!fShort && end > SqDataSize(pSq, false) && end > SqDataSize(pSq, true))) {
    MbSetError(kMbErrBadBase);
    return false;
  }
  pm->cbPre = static_cast<uint32_t>(got);
  pm->dwPreGen = pSq->dwWriteGen;
  return true;
}

// Reads message bytes at an offset from the frame's start: from the prefetched bytes
// while they are current, else from the file.
bool SqReadFrameBytes(SqArea* pSq, SqMsg* pm, uint64_t ofs, void* p, uint32_t cb) {
  if (pSq->wFileLockDepth > 0 && pm->dwPreGen == pSq->dwWriteGen && ofs + cb <= pm->cbPre) {
    std::memcpy(p, pm->abPre + ofs, cb);
    return true;
  }
  return SqDataRead(pSq, static_cast<int64_t>(pm->dwFrame + ofs), p, cb);
}

// Moves the area's position after messages s+1 .. s+c went; `before` and `after` are the
// frames that were around the removed run (already joined).
void SqTrimPosition(SqArea* pSq, uint32_t s, uint32_t c, uint32_t before, uint32_t after) {
  AreaHandle* pArea = pSq->pHandle;
  const uint32_t cur = pArea->numCur;
  if (cur == s + c + 1) {
    pSq->dwPrevCache = s == 0 ? 0 : before;
  } else if (cur == s) {
    pSq->dwNextCache = after;
  }
  if (cur > s + c) {
    pArea->numCur -= c;
  } else if (cur > s) {
    SqFrameHeader frm;
    if (s != 0 && SqReadFrame(pSq, before, frm)) {
      SqMakeCurrent(pSq, s, before, frm);
    } else {
      SqRewind(pSq);
    }
  }
}

// Takes `count` messages from number `num` on out of the index and the numbering. The
// index file changes in one write and the base header counts the rest next, so that a
// stop between them leaves the count holding empty records at its end, nothing worse.
bool SqDropFromIndex(SqArea* pSq, uint32_t num, uint32_t count, uint32_t before, uint32_t after) {
  AreaHandle* pArea = pSq->pHandle;
  const uint32_t numDisk = pSq->hdrOnDisk.numMsgs;
  const uint32_t numEnd = num + count - 1;
  if (!SqIndexDeleteRun(pSq, num, count)) return false;
  if (SqIndexLoaded(pSq) && numEnd < numDisk &&
      !SqIndexStore(pSq, num, numDisk, numDisk - count))
    return false;
  if (num == 1) pSq->dwFirstFrame = after;
  if (numEnd == pArea->numMsgs) pSq->dwLastFrame = before;
  pArea->numMsgs -= count;
  pArea->numHigh -= count;
  // Open messages after the run move down with their numbers.
  for (MsgHandle* p = pSq->pOpenMsgs; p; p = SqData(p)->pNextOpen) {
    if (SqData(p)->numMsg > numEnd) SqData(p)->numMsg -= count;
  }
  return SqSyncDisk(pSq) && (!SqIndexLoaded(pSq) || SqIndexCut(pSq, pSq->hdrOnDisk.numMsgs));
}

// Joins the message chain around a run that left it.
bool SqJoinChain(SqArea* pSq, uint32_t before, uint32_t after) {
  if (before == 0) pSq->dwFirstFrame = after;
  if (after == 0) pSq->dwLastFrame = before;
  if (before != 0 && !SqSetFrameNext(pSq, before, after)) return false;
  return after == 0 || SqSetFramePrev(pSq, after, before);
}

// Takes messages num .. num + count - 1 out of the index and the chain (before .. after
// joined); their frames are not put anywhere.
bool SqCutOut(SqArea* pSq, uint32_t num, uint32_t count, uint32_t before, uint32_t after) {
  if (count > 0 && !SqDropFromIndex(pSq, num, count, before, after)) return false;
  if (!SqJoinChain(pSq, before, after) || !SqSyncDisk(pSq)) return false;
  if (count > 0) SqTrimPosition(pSq, num - 1, count, before, after);
  return true;
}

// A message frame's header as it stands while the frame is taken out: marked free, so
// that readers that still reach it skip it, its links kept.
SqFrameHeader SqDeadFrame(const SqFrameHeader& frm) {
  SqFrameHeader dead = frm;
  dead.wType = kSqFrameFree;
  dead.dwMsgLen = 0;
  dead.dwCtrlLen = 0;
  return dead;
}

// Kills message n of a base whose header update lock is held.
bool SqKillLocked(SqArea* pSq, uint32_t numMsg) {
  if (numMsg == 0 || numMsg > pSq->pHandle->numMsgs) {
    MbSetError(kMbErrNoBase);
    return false;
  }
  if (!SqIndexLoad(pSq)) return false;
  const uint32_t dwFrame = SqFrameOf(pSq, numMsg);
  SqFrameHeader frm;
  // A free frame is already on the free chain (a second entry there would loop it), and
  // one being rewritten belongs to the writer.
  bool fOk = dwFrame != 0 && SqReadMsgFrame(pSq, dwFrame, frm) &&
             SqWriteFrame(pSq, dwFrame, SqDeadFrame(frm)) &&
             SqRemoveRun(pSq, numMsg, 1, frm.dwPrev, frm.dwNext, dwFrame, dwFrame);
  fOk = SqIndexRelease(pSq) && fOk;
  return fOk;
}

}  // namespace

bool SqRemoveRun(SqArea* pSq, uint32_t num, uint32_t count, uint32_t dwBefore, uint32_t dwAfter,
                 uint32_t dwFirst, uint32_t dwLast) {
  return SqCutOut(pSq, num, count, dwBefore, dwAfter) &&
         SqFreeChainAppendRun(pSq, dwFirst, dwLast) && SqSyncDisk(pSq);
}

namespace {

// ---- Opening ---------------------------------------------------------------------------------

bool SqOpenExistingMsg(SqArea* pSq, SqMsg* pm, uint32_t num) {
  if (num == 0) SqRewind(pSq);
  if (num == 0 || num > pSq->pHandle->numMsgs) {
    MbSetError(kMbErrNoBase);
    return false;
  }
  const uint32_t dwFrame = SqFrameOf(pSq, num);
  SqFrameHeader frm;
  if (dwFrame == 0 || !SqPrefetchFrame(pSq, pm, dwFrame, frm)) return false;
  pm->numMsg = num;
  pm->dwFrame = dwFrame;
  pm->frm = frm;
  SqMakeCurrent(pSq, num, dwFrame, frm);
  return true;
}

// Reserves number, UID and index record of a new message after the last.
bool SqReserveNewMsg(SqArea* pSq, SqMsg* pm) {
  // The last UID would wrap the next one to 0, and no header with that count is valid.
  if (pSq->dwNextUid == 0xFFFFFFFF) {
    MbSetError(kMbErrBadBase);
    return false;
  }
  if (!SqTrimBase(pSq)) return false;
  AreaHandle* pArea = pSq->pHandle;
  const uint32_t num = pArea->numMsgs + 1;
  if (!SqIndexWrite(pSq, num, SqIndexRec{0, pSq->dwNextUid, kSqEmptyHash})) return false;
  pm->numMsg = num;
  pm->dwUid = pSq->dwNextUid++;
  ++pArea->numMsgs;
  ++pArea->numHigh;
  return true;
}

// Marks message n as being rewritten: its index record loses its frame until the first
// write gives it a new one.
bool SqMarkForReplace(SqArea* pSq, SqMsg* pm, uint32_t num) {
  SqIndexRec rec;
  if (!SqIndexRead(pSq, num, rec)) return false;
  if (rec.dwFrame == 0) {
    MbSetError(kMbErrBadBase);
    return false;
  }
  SqFrameHeader frm;
  if (!SqReadMsgFrame(pSq, rec.dwFrame, frm)) return false;
  if (!SqIndexWrite(pSq, num, SqIndexRec{0, rec.dwUid, kSqEmptyHash})) return false;
  pm->numMsg = num;
  pm->dwFrame = rec.dwFrame;
  pm->frm = frm;
  pm->dwUid = rec.dwUid;
  pm->recOld = rec;
  pm->fRestore = 1;
  SqFrameHeader marked = frm;
  marked.wType = kSqFrameUpdating;
  return SqWriteFrame(pSq, rec.dwFrame, marked);
}

// Whether new messages other than pm are open and not counted yet.
bool SqOthersBeingWritten(SqArea* pSq, const SqMsg* pm) {
  for (MsgHandle* p = pSq->pOpenMsgs; p; p = SqData(p)->pNextOpen) {
    const SqMsg* po = SqData(p);
    if (po != pm && po->wMode == MbMsgCreate && po->dwFrame == 0 && !po->fCommitted &&
        po->numMsg != 0)
      return true;
  }
  return false;
}

bool SqOpenForCreate(SqArea* pSq, SqMsg* pm, uint32_t num) {
  if (!SqHeaderLock(pSq)) return false;
  const uint32_t dwGen = pSq->dwWriteGen;
  bool fOk = (num == 0 || num > pSq->pHandle->numMsgs) ? SqReserveNewMsg(pSq, pm)
                                                       : SqMarkForReplace(pSq, pm, num);
  // A trim that failed halfway, as a kill would.
  if (!fOk && pSq->dwWriteGen != dwGen && !SqOthersBeingWritten(pSq, pm)) SqResync(pSq);
  fOk = SqHeaderUnlock(pSq) && fOk;
  return fOk;
}

// Puts a message opened for replacement and never written back as it was.
bool SqRestoreReplaced(SqArea* pSq, SqMsg* pm) {
  if (!SqHeaderLock(pSq)) return false;
  bool fOk = SqIndexWrite(pSq, pm->numMsg, pm->recOld) && SqWriteFrame(pSq, pm->dwFrame, pm->frm);
  fOk = SqHeaderUnlock(pSq) && fOk;
  if (fOk) pm->fRestore = 0;
  return fOk;
}

// Gives back the number of a new message that was never written. Messages made after it
// may already be written: its place then leaves the numbering as a killed one's would,
// so that no message without a frame stays behind.
bool SqDropNewMsg(SqArea* pSq, MsgHandle* pMsg) {
  if (!SqHeaderLock(pSq)) return false;
  const uint32_t num = SqData(pMsg)->numMsg;
  AreaHandle* pArea = pSq->pHandle;
  SqIndexRec rec;
  // Only its own record goes (the UID tells), should another writer have moved things.
  bool fOk = true;
  if (num <= pArea->numMsgs && SqIndexRead(pSq, num, rec) && rec.dwFrame == 0 &&
      rec.dwUid == SqData(pMsg)->dwUid) {
    fOk = SqIndexDeleteRun(pSq, num, 1);
    if (fOk) {
      --pArea->numMsgs;
      --pArea->numHigh;
      if (pArea->numCur > num) --pArea->numCur;
      for (MsgHandle* p = pSq->pOpenMsgs; p; p = SqData(p)->pNextOpen) {
        if (p != pMsg && SqData(p)->numMsg > num) --SqData(p)->numMsg;
      }
      // No number any more: the messages after it may count on disk now.
      SqData(pMsg)->numMsg = 0;
    }
  }
  fOk = SqHeaderUnlock(pSq) && fOk;
  return fOk;
}

// ---- Writing ---------------------------------------------------------------------------------

// Gives back a frame that no message took: one appended at the end of data comes off
// the file again (a refused extension may have left part of it there, and the data file
// must end where the data ends), any other goes to the free chain.
bool SqGiveBackFrame(SqArea* pSq, uint32_t dwOfs, const SqFrameHeader& frm, bool fAppended) {
  pSq->dwFrameCacheOfs = 0;
  if (fAppended &&
      uint64_t{pSq->dwEndOfData} == uint64_t{dwOfs} + pSq->wFrameHeaderLen + frm.dwFrameLen) {
    pSq->dwEndOfData = dwOfs;
    SqDropPendingFrom(pSq, dwOfs);
    const bool fCut = SqDataSize(pSq, true) <= dwOfs || SqSetFileLength(pSq, pSq->fileData, dwOfs);
    SqDataSize(pSq, true);
    return fCut;
  }
  return SqFreeChainAppend(pSq, dwOfs, frm);
}

// Reserves a frame for cbNeed bytes at the end of data; SqWriteHead extends the file.
bool SqReserveFrame(SqArea* pSq, uint32_t cbNeed, uint32_t& dwOfs) {
  const uint64_t end = uint64_t{pSq->dwEndOfData} + pSq->wFrameHeaderLen + cbNeed;
  if (end > 0xFFFFFFFFu) {
    MbSetError(kMbErrNoDisk);
    return false;
  }
  dwOfs = pSq->dwEndOfData;
  pSq->dwEndOfData = static_cast<uint32_t>(end);
  return true;
}

// The most control information written in one piece with the headers, and the largest
// new frame written whole (its unwritten text as zeros) in a single write.
constexpr uint32_t kHeadCtrlMax = 1024;
constexpr uint32_t kWholeFrameMax = 65536;

// Writes a new frame's header, the stored header and the control information, in one
// piece where they lie together. A frame appended at the end of data is written whole
// when it is small, else the file is extended to its last byte, so that the data file
// always reaches the end of data.
bool SqWriteHead(SqArea* pSq, uint32_t dwOfs, const SqFrameHeader& frm, bool fAppended,
                 bool fLater, const uint8_t* pbHdr, const char* pchCtrl, uint32_t cbCtrl) {
  static std::vector<uint8_t> buf;
  const uint32_t fhl = pSq->wFrameHeaderLen;
  const uint64_t cbFrame = uint64_t{fhl} + frm.dwFrameLen;
  const bool fWhole = fAppended && cbFrame <= kWholeFrameMax;
  const bool fTogether = fhl == kSqFrameHeaderSize || fWhole;
  const bool fCtrlToo = fTogether && (fWhole || cbCtrl <= kHeadCtrlMax);
  size_t cb = fWhole ? static_cast<size_t>(cbFrame)
                     : kSqFrameHeaderSize + (fTogether ? kMsgHeaderSize : 0) + (fCtrlToo ? cbCtrl : 0);
  buf.assign(cb, 0);
  SqEncodeFrameHeader(frm, buf.data());
  if (fTogether) std::memcpy(buf.data() + fhl, pbHdr, kMsgHeaderSize);
  if (fCtrlToo && cbCtrl != 0) std::memcpy(buf.data() + fhl + kMsgHeaderSize, pchCtrl, cbCtrl);
  if (fAppended && !fWhole) {
    const uint8_t zero = 0;
    if (!SqDataWrite(pSq, static_cast<int64_t>(dwOfs + cbFrame) - 1, &zero, 1)) return false;
  }
  if (!(fLater ? SqDataWriteLater(pSq, dwOfs, buf.data(), cb)
               : SqDataWrite(pSq, dwOfs, buf.data(), cb)))
    return false;
  pSq->dwFrameCacheOfs = dwOfs;
  pSq->frmCache = frm;
  const int64_t pos = SqMsgHeaderPos(pSq, dwOfs);
  if (!fTogether && !SqDataWrite(pSq, pos, pbHdr, kMsgHeaderSize)) return false;
  if (!fCtrlToo && cbCtrl != 0) return SqDataWrite(pSq, pos + kMsgHeaderSize, pchCtrl, cbCtrl);
  return true;
}

// Finds a frame for a new or replacing message, writes its head and links it into the
// message chain in the message's place.
bool SqPlaceFrame(SqArea* pSq, SqMsg* pm, uint32_t cbNeed, const uint8_t* pbHdr,
                  const char* pchCtrl, uint32_t cbCtrl) {
  const bool fReplace = pm->dwFrame != 0;
  if (fReplace) {
    if (!SqFreeChainAppend(pSq, pm->dwFrame, pm->frm)) return false;
    pm->fRestore = 0;
  }
  uint32_t dwOfs = 0;
  SqFrameHeader found{};
  bool fRoom = SqFreeChainTake(pSq, cbNeed, dwOfs, found);
  uint32_t cbFrame = found.dwFrameLen;
  const bool fAppended = fRoom && dwOfs == 0;
  if (fAppended) {
    fRoom = SqReserveFrame(pSq, cbNeed, dwOfs);
    cbFrame = cbNeed;
  }
  // The old frame of a replaced message is already free: when no new one takes its
  // place, the message cannot stay.
  auto fail = [&](const SqFrameHeader* pTaken) {
    const uint16_t wErr = MbLastError;
    if (pTaken) SqGiveBackFrame(pSq, dwOfs, *pTaken, fAppended);
    if (fReplace) SqCutOut(pSq, pm->numMsg, 1, pm->frm.dwPrev, pm->frm.dwNext);
    pm->fDeferred = 0;
    MbSetError(wErr);
    return false;
  };
  if (!fRoom) return fail(nullptr);
  SqFrameHeader frm{kSqFrameMark, 0, 0, cbFrame, cbNeed, cbCtrl, kSqFrameMsg, 0};
  if (fReplace) {
    frm.dwNext = pm->frm.dwNext;
    frm.dwPrev = pm->frm.dwPrev;
  } else {
    frm.dwPrev = pSq->dwLastFrame;
  }
  // Written before anything links to it (or, deferred, before the byte lock goes).
  pm->fDeferred = !fReplace && pSq->wAreaLockDepth > 0;
  pm->fAppended = fAppended;
  if (!SqWriteHead(pSq, dwOfs, frm, fAppended, pm->fDeferred, pbHdr, pchCtrl, cbCtrl))
    return fail(&frm);
  if (frm.dwNext != 0 && !SqSetFramePrev(pSq, frm.dwNext, dwOfs)) return false;
  if (frm.dwPrev != 0) {
    // A new frame that its predecessor could not be linked to is not in the chain yet.
    // The link to a frame whose bytes wait goes out after them.
    const bool fLinked = pm->fDeferred ? SqSetFrameNextLater(pSq, frm.dwPrev, dwOfs)
                                       : SqSetFrameNext(pSq, frm.dwPrev, dwOfs);
    if (!fLinked) return fReplace ? false : fail(&frm);
  } else {
    pSq->dwFirstFrame = dwOfs;
  }
  if (frm.dwNext == 0) pSq->dwLastFrame = dwOfs;
  pm->dwNewFrame = dwOfs;
  pm->frmNew = frm;
  pm->cbWritten = 0;
  const uint32_t cur = pSq->pHandle->numCur;
  if (cur != 0 && pm->numMsg == cur) {
    pSq->dwCurCache = dwOfs;
  } else if (pm->numMsg == cur + 1) {
    pSq->dwNextCache = dwOfs;
  } else if (cur > 1 && pm->numMsg == cur - 1) {
    pSq->dwPrevCache = dwOfs;
  }
  return true;
}

bool SqAllocFrame(SqArea* pSq, SqMsg* pm, uint32_t cbNeed, const uint8_t* pbHdr,
                  const char* pchCtrl, uint32_t cbCtrl) {
  if (pm->wMode == MbMsgCreate) return SqPlaceFrame(pSq, pm, cbNeed, pbHdr, pchCtrl, cbCtrl);
  // Rewriting in place: the message may not grow.
  if (cbNeed > pm->frm.dwMsgLen) {
    MbSetError(kMbErrTooLong);
    return false;
  }
  pm->dwNewFrame = pm->dwFrame;
  pm->frmNew = pm->frm;
  pm->cbWritten = 0;
  return true;
}

bool SqWriteAt(SqArea* pSq, int64_t pos, const void* p, uint32_t cb) {
  return cb == 0 || SqDataWrite(pSq, pos, p, cb);
}

// Takes back a new message whose frame could not be written: it is unlinked again, its
// frame returned, and the message is as after its open, so that closing it drops it.
void SqTakeBackFrame(SqArea* pSq, SqMsg* pm) {
  const uint16_t wErr = MbLastError;
  if (!SqHeaderLock(pSq)) return;
  const SqFrameHeader& frm = pm->frmNew;
  const uint32_t dwOfs = pm->dwNewFrame;
  pSq->dwFrameCacheOfs = 0;
  if (frm.dwPrev != 0) {
    SqSetFrameNext(pSq, frm.dwPrev, 0);
  } else {
    pSq->dwFirstFrame = 0;
  }
  pSq->dwLastFrame = frm.dwPrev;
  SqGiveBackFrame(pSq, dwOfs, frm, pm->fAppended);
  SqIndexWrite(pSq, pm->numMsg, SqIndexRec{0, pm->dwUid, kSqEmptyHash});
  if (pSq->dwCurCache == dwOfs || pSq->dwNextCache == dwOfs || pSq->dwPrevCache == dwOfs)
    SqRewind(pSq);
  pm->dwNewFrame = 0;
  pm->fWritten = 0;
  pm->cbWritten = 0;
  pm->fDeferred = 0;
  pm->fLost = 0;
  SqHeaderUnlock(pSq);
  MbSetError(wErr);
}

// SqResync after a write of pm failed; a new message whose number the files do not hold
// is left without one, so that further writes fail and its close has nothing to drop.
void SqResyncFor(SqArea* pSq, SqMsg* pm) {
  SqResync(pSq);
  if (pm->wMode == MbMsgCreate && pm->dwFrame == 0 && !pm->fCommitted &&
      pm->numMsg > pSq->pHandle->numMsgs)
    pm->numMsg = 0;
}

// Whether a message handle holds a new message whose frame is placed but which does not
// count yet.
bool SqIsPlacedNew(const SqMsg* pm) {
  return pm->wMode == MbMsgCreate && pm->dwFrame == 0 && pm->dwNewFrame != 0 && !pm->fCommitted;
}

// Counts a new message once its text is complete (or its handle closed): its waiting
// bytes and the link to it go out, then its index record names its frame, then the base
// header counts it. When any of that fails the message is taken back.
bool SqCommitNew(SqArea* pSq, SqMsg* pm) {
  if (!SqIsPlacedNew(pm)) return true;
  pm->fDeferred = 0;
  bool fOk = SqDataFlush(pSq) && !pm->fLost;
  if (!fOk && pm->fLost) MbSetError(kMbErrNoDisk);
  if (fOk) {
    pm->fCommitted = 1;
    fOk = SqIndexWrite(pSq, pm->numMsg, SqIndexRec{pm->dwNewFrame, pm->dwUid, pm->dwHash}) &&
          SqSyncDisk(pSq);
    if (!fOk) pm->fCommitted = 0;
  }
  if (!fOk) SqTakeBackFrame(pSq, pm);
  return fOk;
}

bool SqWriteTextAt(SqArea* pSq, SqMsg* pm, int64_t pos, const void* p, uint32_t cb) {
  if (cb == 0) return true;
  if (!pm->fDeferred) return SqDataWrite(pSq, pos, p, cb);
  if (SqDataWriteLater(pSq, pos, p, cb)) return true;
  // What waited, the frame among it, may be lost.
  SqTakeBackFrame(pSq, pm);
  return false;
}

// The stored form of a header: the own UID rides in the last reply entry when known.
void SqStoreHeader(SqArea* pSq, SqMsg* pm, const MsgHeader& hdr, uint8_t* buf) {
  MbEncodeHeader(hdr, buf);
  uint32_t dwUid = pm->dwUid;
  SqIndexRec rec;
  if (dwUid == 0 && SqIndexRead(pSq, pm->numMsg, rec)) dwUid = rec.dwUid;
  uint32_t dwAttr = MbGetLe32(buf + kMhAttr);
  dwAttr = dwUid != 0 ? (dwAttr | kSqAttrUid) : (dwAttr & ~kSqAttrUid);
  MbPutLe32(buf + kMhAttr, dwAttr);
  MbPutLe32(buf + kSqMsgUidOfs, dwUid);
}

}  // namespace

// ---- Trimming --------------------------------------------------------------------------------

// Removes messages after the first `skip` ones until a new message fits the maximum.
bool SqTrimBase(SqArea* pSq) {
  AreaHandle* pArea = pSq->pHandle;
  const uint32_t max = pSq->maxMsgs;
  const uint32_t s = pSq->wSkip;
  if (max == 0 || pArea->numMsgs < max || pArea->numMsgs <= s) return true;
  if (!SqIndexLoad(pSq)) return false;
  // Messages within the skip count always stay, whatever the maximum says.
  const uint32_t c = pArea->numMsgs - max + 1 < pArea->numMsgs - s ? pArea->numMsgs - max + 1
                                                                 : pArea->numMsgs - s;
  // The run's frames must follow each other in the chain before any of them is touched.
  std::vector<uint32_t> frames(c);
  std::vector<SqFrameHeader> heads(c);
  bool fOk = true;
  for (uint32_t i = 0; i < c && fOk; ++i) {
    SqIndexRec rec;
    fOk = SqIndexRead(pSq, s + 1 + i, rec) && SqReadMsgFrame(pSq, rec.dwFrame, heads[i]);
    frames[i] = rec.dwFrame;
    if (fOk && i > 0 && (heads[i].dwPrev != frames[i - 1] || heads[i - 1].dwNext != frames[i])) {
      MbSetError(kMbErrBadBase);
      fOk = false;
    }
  }
  for (uint32_t i = 0; i < c && fOk; ++i) fOk = SqWriteFrame(pSq, frames[i], SqDeadFrame(heads[i]));
  fOk = fOk && SqRemoveRun(pSq, s + 1, c, heads[0].dwPrev, heads[c - 1].dwNext, frames[0],
                           frames[c - 1]);
  fOk = SqIndexRelease(pSq) && fOk;
  return fOk;
}

// ---- The message slots -------------------------------------------------------------------------

MsgHandle* SqOpenMsg(AreaHandle* pArea, uint16_t wMode, uint32_t numMsg) {
  SqArea* pSq = SqData(pArea);
  if (wMode > MbMsgReadWrite) {
    MbSetError(kMbErrBadArg);
    return nullptr;
  }
  if (numMsg == MbMsgCurrent) {
    numMsg = pArea->numCur;
  } else if (numMsg == MbMsgPrev) {
    numMsg = pArea->numCur - 1;
  } else if (numMsg == MbMsgNext) {
    numMsg = pArea->numCur + 1;
  }
  MsgHandle* pMsg = MbNewMsgHandle(pArea);
  if (!pMsg) return nullptr;
  SqMsg* pm = MbNew<SqMsg>();
  if (!pm) {
    MbSetError(kMbErrNoMem);
    MbFreeMsgHandle(pMsg);
    return nullptr;
  }
  pMsg->pKindData = pm;
  pm->wMode = wMode;
  // In the area's list from the start: the header written while a new message is
  // reserved must know that it is not written yet.
  pm->pNextOpen = pSq->pOpenMsgs;
  pSq->pOpenMsgs = pMsg;
  bool fOk = wMode == MbMsgCreate ? SqOpenForCreate(pSq, pm, numMsg)
                                  : SqOpenExistingMsg(pSq, pm, numMsg);
  if (!fOk) {
    SqFreeMsg(pMsg);
    return nullptr;
  }
  return pMsg;
}

int16_t SqCloseMsg(MsgHandle* pMsg) {
  SqArea* pSq = SqData(pMsg->pArea);
  SqMsg* pm = SqData(pMsg);
  // A new message whose text stayed short counts now; when that fails it is taken back
  // and the close fails once (the next close drops it).
  if (SqIsPlacedNew(pm)) {
    if (!SqFileLock(pSq)) return -1;
    bool fOk = SqCommitNew(pSq, pm);
    if (!fOk && !SqOthersBeingWritten(pSq, pm)) SqResyncFor(pSq, pm);
    fOk = SqFileUnlock(pSq) && fOk;
    if (!fOk && !pm->fCommitted) return -1;
  }
  if (pm->wMode == MbMsgCreate && !pm->fWritten) {
    if (pm->fRestore) {
      if (!SqRestoreReplaced(pSq, pm)) return -1;
    } else if (pm->dwFrame == 0 && pm->dwNewFrame == 0) {
      if (!SqDropNewMsg(pSq, pMsg)) return -1;
    }
  }
  SqFreeMsg(pMsg);
  return 0;
}

void SqFreeMsg(MsgHandle* pMsg) {
  SqArea* pSq = SqData(pMsg->pArea);
  SqMsg* pm = SqData(pMsg);
  for (MsgHandle** pp = &pSq->pOpenMsgs; *pp; pp = &SqData(*pp)->pNextOpen) {
    if (*pp == pMsg) {
      *pp = pm->pNextOpen;
      break;
    }
  }
  MbDelete(pm);
  pMsg->pKindData = nullptr;
  MbFreeMsgHandle(pMsg);
}

int32_t SqReadMsg(MsgHandle* pMsg, MsgHeader* pHdr, uint32_t dwOffset, uint32_t cbText,
                  char* pchText, uint32_t cbCtrl, char* pchCtrl) {
  SqArea* pSq = SqData(pMsg->pArea);
  SqMsg* pm = SqData(pMsg);
  if (!SqMayRead(pm)) return -1;
  const uint64_t hdrOfs = pSq->wFrameHeaderLen;
  if (pHdr) {
    uint8_t buf[kMsgHeaderSize];
    if (!SqReadFrameBytes(pSq, pm, hdrOfs, buf, sizeof buf)) return -1;
    uint32_t dwAttr = MbGetLe32(buf + kMhAttr);
    if (dwAttr & kSqAttrUid) {
      pm->dwUid = MbGetLe32(buf + kSqMsgUidOfs);
      MbPutLe32(buf + kSqMsgUidOfs, 0);
      MbPutLe32(buf + kMhAttr, dwAttr & ~kSqAttrUid);
    }
    MbDecodeHeader(buf, *pHdr);
  }
  if (pchCtrl && cbCtrl != 0) {
    uint32_t cb = cbCtrl < pm->frm.dwCtrlLen ? cbCtrl : pm->frm.dwCtrlLen;
    if (!SqReadFrameBytes(pSq, pm, hdrOfs + kMsgHeaderSize, pchCtrl, cb)) return -1;
  }
  if (!pchText || cbText == 0) return 0;
  const uint32_t cbLen = SqFrameTextLength(pm->frm);
  pm->dwPos = dwOffset < cbLen ? dwOffset : cbLen;
  uint32_t cb = cbLen - pm->dwPos;
  if (cb > cbText) cb = cbText;
  // Reads never go beyond what a 32-bit count can report.
  if (cb > 0x7FFFFFFFu) cb = 0x7FFFFFFFu;
  if (!SqReadFrameBytes(pSq, pm, hdrOfs + kMsgHeaderSize + pm->frm.dwCtrlLen + pm->dwPos,
                        pchText, cb))
    return -1;
  pm->dwPos += cb;
  return static_cast<int32_t>(cb);
}

namespace {

// MbWriteMsg with the byte lock held.
bool SqWriteLocked(SqArea* pSq, SqMsg* pm, uint16_t fAppend, const MsgHeader* pHdr,
                   const char* pchText, uint32_t cbText, uint32_t cbTotal, uint32_t cbCtrl,
                   const char* pchCtrl) {
  uint8_t hdr[kMsgHeaderSize];
  if (pHdr) SqStoreHeader(pSq, pm, *pHdr, hdr);
  bool fHeadDone = false;
  if (pm->dwNewFrame == 0) {
    if (!pHdr) {
      MbSetError(kMbErrBadArg);
      return false;
    }
    const uint64_t cbNeed = uint64_t{cbTotal} + cbCtrl + kMsgHeaderSize;
    if (cbNeed > 0xFFFFFFFFu) {
      MbSetError(kMbErrTooLong);
      return false;
    }
    if (!SqHeaderLock(pSq)) return false;
    bool fOk = SqAllocFrame(pSq, pm, static_cast<uint32_t>(cbNeed), hdr, pchCtrl, cbCtrl);
    fHeadDone = pm->wMode == MbMsgCreate;
    fOk = SqHeaderUnlock(pSq) && fOk;
    if (!fOk) return false;
  }
  const int64_t pos = SqMsgHeaderPos(pSq, pm->dwNewFrame);
  if (pHdr && !fHeadDone && !SqWriteAt(pSq, pos, hdr, sizeof hdr)) return false;
  const uint32_t cbCtrlRoom = pm->frmNew.dwCtrlLen;
  if (cbCtrl != 0 && !pm->fWritten && !fHeadDone &&
      !SqWriteAt(pSq, pos + kMsgHeaderSize, pchCtrl, cbCtrl < cbCtrlRoom ? cbCtrl : cbCtrlRoom))
    return false;
  if (cbText != 0) {
    const uint32_t cbCap = SqFrameTextLength(pm->frmNew);
    const uint32_t at = fAppend ? pm->cbWritten : 0;
    const uint32_t cbRoom = cbCap > at ? cbCap - at : 0;
    const uint32_t cb = cbText < cbRoom ? cbText : cbRoom;
    if (!SqWriteTextAt(pSq, pm, pos + kMsgHeaderSize + cbCtrlRoom + at, pchText, cb)) return false;
    pm->cbWritten = at + cb;
  }
  pm->fWritten = 1;
  if (pHdr && SqIsPlacedNew(pm)) {
    // Its index record names the frame once the message is complete.
    pm->dwHash = SqIndexHash(hdr);
  } else if (pHdr) {
    SqIndexRec rec;
    if (!SqIndexRead(pSq, pm->numMsg, rec)) rec.dwUid = pm->dwUid;
    rec.dwFrame = pm->dwNewFrame;
    rec.dwHash = SqIndexHash(hdr);
    if (!SqIndexWrite(pSq, pm->numMsg, rec)) return false;
  }
  // A complete text counts now, so a failure is reported by this call.
  return pm->cbWritten < SqFrameTextLength(pm->frmNew) || SqCommitNew(pSq, pm);
}

}  // namespace

int16_t SqWriteMsg(MsgHandle* pMsg, uint16_t fAppend, const MsgHeader* pHdr,
                   const char* pchText, uint32_t cbText, uint32_t cbTotal, uint32_t cbCtrl,
                   const char* pchCtrl) {
  SqArea* pSq = SqData(pMsg->pArea);
  SqMsg* pm = SqData(pMsg);
  if (!SqMayWrite(pm)) return -1;
  if (!pchText) cbText = 0;
  if (!pchCtrl) cbCtrl = 0;
  // Also outside an area lock (a header rewritten in place, the text of a new message)
  // nothing reaches the base while another process may be changing it.
  if (!SqFileLock(pSq)) return -1;
  const uint32_t dwGen = pSq->dwWriteGen;
  bool fOk = SqWriteLocked(pSq, pm, fAppend, pHdr, pchText, cbText, cbTotal, cbCtrl, pchCtrl);
  // What a write refused halfway left (a frame taken from the free chain and not used,
  // a hash without its Recv bit) is put right at once, unless other new messages are
  // being written, whose frames the area data alone knows yet.
  if (!fOk && pSq->dwWriteGen != dwGen && !SqOthersBeingWritten(pSq, pm)) SqResyncFor(pSq, pm);
  fOk = SqFileUnlock(pSq) && fOk;
  return fOk ? 0 : -1;
}

int16_t SqKillMsg(AreaHandle* pArea, uint32_t numMsg) {
  SqArea* pSq = SqData(pArea);
  // The message is looked up under the lock: before it, another writer may still have
  // moved the messages, and the frames this handle remembers would name others.
  if (!SqHeaderLock(pSq)) return -1;
  const uint32_t dwGen = pSq->dwWriteGen;
  const uint32_t numBefore = pArea->numMsgs;
  bool fOk = SqKillLocked(pSq, numMsg);
  // A kill that failed halfway leaves the files in a state the next lock would finish:
  // it is finished now, and the area data follows the files. When that took the message
  // out, the kill is done.
  if (!fOk && pSq->dwWriteGen != dwGen && !SqOthersBeingWritten(pSq, nullptr)) {
    SqResync(pSq);
    fOk = pArea->numMsgs + 1 == numBefore;
  }
  fOk = SqHeaderUnlock(pSq) && fOk;
  return fOk ? 0 : -1;
}

int16_t SqSetPosition(MsgHandle* pMsg, uint32_t dwPos) {
  SqMsg* pm = SqData(pMsg);
  if (!SqMayRead(pm)) return -1;
  pm->dwPos = dwPos;
  return 0;
}

uint32_t SqGetPosition(MsgHandle* pMsg) {
  SqMsg* pm = SqData(pMsg);
  if (!SqMayRead(pm)) return 0xFFFFFFFF;
  return pm->dwPos;
}

uint32_t SqNumberToUid(AreaHandle* pArea, uint32_t numMsg) {
  SqIndexRec rec;
  if (numMsg == 0 || numMsg > pArea->numMsgs) {
    MbSetError(kMbErrNoBase);
    return 0;
  }
  return SqIndexRead(SqData(pArea), numMsg, rec) ? rec.dwUid : 0;
}

uint32_t SqUidToNumber(AreaHandle* pArea, uint32_t dwUid, uint16_t wMode) {
  SqArea* pSq = SqData(pArea);
  if (dwUid == 0) {
    MbSetError(kMbErrNoBase);
    return 0;
  }
  if (!SqIndexLoad(pSq)) return 0;
  uint32_t low = 1, high = pArea->numMsgs, mid = 0, lastUid = 0, result = 0;
  bool fFound = false, fRead = false;
  while (low <= high) {
    mid = low + (high - low) / 2;
    SqIndexRec rec;
    if (!SqIndexRead(pSq, mid, rec)) break;
    fRead = true;
    lastUid = rec.dwUid;
    if (lastUid == dwUid) {
      fFound = true;
      break;
    }
    if (lastUid < dwUid) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  if (fFound) {
    result = mid;
  } else if (fRead && wMode == MbUidDown) {
    result = lastUid < dwUid ? mid : mid - 1;
  } else if (fRead && wMode == MbUidUp && (lastUid > dwUid || mid < pArea->numMsgs)) {
    result = lastUid > dwUid ? mid : mid + 1;
  } else {
    // No exact match, nothing at or above a UID beyond every stored one, or no records.
    MbSetError(kMbErrNoBase);
  }
  if (!SqIndexRelease(pSq)) return 0;
  return result;
}

uint32_t SqGetHighWater(AreaHandle* pArea) {
  SqArea* pSq = SqData(pArea);
  return pSq->dwHighWater == 0 ? 0 : SqUidToNumber(pArea, pSq->dwHighWater, MbUidDown);
}

int16_t SqSetHighWater(AreaHandle* pArea, uint32_t numMsg) {
  SqArea* pSq = SqData(pArea);
  // The number is taken to its UID under the lock, against the messages as they are.
  if (!SqHeaderLock(pSq)) return -1;
  uint32_t dwUid = 0;
  bool fOk = true;
  if (numMsg > pArea->numMsgs) {
    MbSetError(kMbErrNoBase);
    fOk = false;
  } else if (numMsg != 0) {
    fOk = (dwUid = SqNumberToUid(pArea, numMsg)) != 0;
  }
  if (fOk) {
    pSq->dwHighWater = dwUid;
    pArea->numHighWater = dwUid;
  }
  fOk = SqHeaderUnlock(pSq) && fOk;
  return fOk ? 0 : -1;
}

uint32_t SqTextLength(MsgHandle* pMsg) {
  SqMsg* pm = SqData(pMsg);
  if (!SqMayRead(pm)) return 0xFFFFFFFF;
  return SqFrameTextLength(pm->frm);
}

uint32_t SqControlLength(MsgHandle* pMsg) {
  SqMsg* pm = SqData(pMsg);
  if (!SqMayRead(pm)) return 0xFFFFFFFF;
  return pm->frm.dwCtrlLen;
}

uint32_t SqNextUid(AreaHandle* pArea) { return SqData(pArea)->dwNextUid; }
