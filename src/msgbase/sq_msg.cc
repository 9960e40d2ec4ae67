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

// Takes message n (whose frame header is given) out of the message chain and the index,
// and moves the area's numbers and remembered frames to match.
bool SqUnlinkMsg(SqArea* pSq, uint32_t num, const SqFrameHeader& frm) {
  if (frm.dwPrev != 0 && !SqSetFrameNext(pSq, frm.dwPrev, frm.dwNext)) return false;
  if (frm.dwNext != 0 && !SqSetFramePrev(pSq, frm.dwNext, frm.dwPrev)) return false;
  if (!SqIndexDelete(pSq, num)) return false;
  AreaHandle* pArea = pSq->pHandle;
  if (num == 1) pSq->dwFirstFrame = frm.dwNext;
  if (num == pArea->numMsgs) pSq->dwLastFrame = frm.dwPrev;
  const uint32_t cur = pArea->numCur;
  if (num == cur + 1) {
    pSq->dwNextCache = frm.dwNext;
  } else if (cur > 1 && num == cur - 1) {
    pSq->dwPrevCache = frm.dwPrev;
  } else if (num == cur) {
    SqFrameHeader prev;
    if (frm.dwPrev != 0 && SqReadFrame(pSq, frm.dwPrev, prev)) {
      SqMakeCurrent(pSq, cur - 1, frm.dwPrev, prev);
    } else {
      SqRewind(pSq);
    }
  }
  if (cur > num) --pArea->numCur;
  --pArea->numMsgs;
  --pArea->numHigh;
  // The high water mark is a UID, and UIDs do not move when a message goes.
  return true;
}

// Kills message n of a base whose header update lock is held.
bool SqKillLocked(SqArea* pSq, uint32_t numMsg) {
  if (numMsg == 0 || numMsg > pSq->pHandle->numMsgs) {
    MbSetError(kMbErrNoBase);
    return false;
  }
  const uint32_t dwFrame = SqFrameOf(pSq, numMsg);
  SqFrameHeader frm;
  // A free frame is already on the free chain (a second entry there would loop it), and
  // one being rewritten belongs to the writer.
  return dwFrame != 0 && SqReadMsgFrame(pSq, dwFrame, frm) && SqUnlinkMsg(pSq, numMsg, frm) &&
         SqFreeChainAppend(pSq, dwFrame, frm);
}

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

bool SqOpenForCreate(SqArea* pSq, SqMsg* pm, uint32_t num) {
  if (!SqHeaderLock(pSq)) return false;
  bool fOk = (num == 0 || num > pSq->pHandle->numMsgs) ? SqReserveNewMsg(pSq, pm)
                                                       : SqMarkForReplace(pSq, pm, num);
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
    fOk = SqIndexDelete(pSq, num);
    if (fOk) {
      --pArea->numMsgs;
      --pArea->numHigh;
      if (pArea->numCur > num) --pArea->numCur;
      for (MsgHandle* p = pSq->pOpenMsgs; p; p = SqData(p)->pNextOpen) {
        if (p != pMsg && SqData(p)->numMsg > num) --SqData(p)->numMsg;
      }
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
    const bool fCut = SqDataSize(pSq, true) <= dwOfs || MbSetFileLength(pSq->fileData, dwOfs);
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
    if (fReplace) SqUnlinkMsg(pSq, pm->numMsg, pm->frm);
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

// Writes out a deferred message; when that fails the message is taken back.
bool SqFinishDeferred(SqArea* pSq, SqMsg* pm) {
  if (!pm->fDeferred || pm->dwNewFrame == 0) return true;
  pm->fDeferred = 0;
  if (SqDataFlush(pSq) && !pm->fLost) return true;
  if (pm->fLost) MbSetError(kMbErrNoDisk);
  SqTakeBackFrame(pSq, pm);
  return false;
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

// ---- Trimming --------------------------------------------------------------------------------

// Moves the area's position after messages s+1 .. s+c went; `before` and `after` are the
// frames that were around the removed run.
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

}  // namespace

// Removes messages after the first `skip` ones until a new message fits the maximum.
bool SqTrimBase(SqArea* pSq) {
  AreaHandle* pArea = pSq->pHandle;
  const uint32_t max = pSq->maxMsgs;
  const uint32_t s = pSq->wSkip;
  if (max == 0 || pArea->numMsgs < max || pArea->numMsgs <= s) return true;
  if (!SqIndexLoad(pSq)) return false;
  bool fOk = true;
  uint32_t c = 0, before = 0, after = 0;
  // Messages within the skip count always stay, whatever the maximum says.
  // The removed run's index records go at once when it is complete.
  while (pArea->numMsgs >= max && pArea->numMsgs > s) {
    SqIndexRec rec;
    SqFrameHeader frm;
    if (!SqIndexRead(pSq, s + 1 + c, rec) || !SqReadMsgFrame(pSq, rec.dwFrame, frm) ||
        !SqFreeChainAppend(pSq, rec.dwFrame, frm)) {
      fOk = false;
      break;
    }
    after = frm.dwNext;
    if (c++ == 0) before = frm.dwPrev;
    --pArea->numMsgs;
    --pArea->numHigh;
  }
  if (c > 0 && !SqIndexDeleteRun(pSq, s + 1, c)) fOk = false;
  if (c > 0) {
    if (s == 0) {
      pSq->dwFirstFrame = after;
    } else if (!SqSetFrameNext(pSq, before, after)) {
      fOk = false;
    }
    if (after != 0) {
      if (!SqSetFramePrev(pSq, after, s == 0 ? 0 : before)) fOk = false;
    } else {
      pSq->dwLastFrame = s == 0 ? 0 : before;
    }
    SqTrimPosition(pSq, s, c, before, after);
  }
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
  bool fOk = wMode == MbMsgCreate ? SqOpenForCreate(pSq, pm, numMsg)
                                  : SqOpenExistingMsg(pSq, pm, numMsg);
  if (!fOk) {
    MbDelete(pm);
    MbFreeMsgHandle(pMsg);
    return nullptr;
  }
  pm->pNextOpen = pSq->pOpenMsgs;
  pSq->pOpenMsgs = pMsg;
  return pMsg;
}

int16_t SqCloseMsg(MsgHandle* pMsg) {
  SqArea* pSq = SqData(pMsg->pArea);
  SqMsg* pm = SqData(pMsg);
  // A message whose text stayed short goes out now; when that fails it is taken back
  // and the close fails once (the next close drops it).
  if (!SqFinishDeferred(pSq, pm)) return -1;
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
  // A complete text is written out now, so a failure is reported by this call.
  if (pm->cbWritten >= SqFrameTextLength(pm->frmNew) && !SqFinishDeferred(pSq, pm)) return false;
  pm->fWritten = 1;
  if (pHdr) {
    SqIndexRec rec;
    if (!SqIndexRead(pSq, pm->numMsg, rec)) rec.dwUid = pm->dwUid;
    rec.dwFrame = pm->dwNewFrame;
    rec.dwHash = SqIndexHash(hdr);
    if (!SqIndexWrite(pSq, pm->numMsg, rec)) return false;
  }
  return true;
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
  bool fOk = SqWriteLocked(pSq, pm, fAppend, pHdr, pchText, cbText, cbTotal, cbCtrl, pchCtrl);
  fOk = SqFileUnlock(pSq) && fOk;
  return fOk ? 0 : -1;
}

int16_t SqKillMsg(AreaHandle* pArea, uint32_t numMsg) {
  SqArea* pSq = SqData(pArea);
  // The message is looked up under the lock: before it, another writer may still have
  // moved the messages, and the frames this handle remembers would name others.
  if (!SqHeaderLock(pSq)) return -1;
  bool fOk = SqKillLocked(pSq, numMsg);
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
