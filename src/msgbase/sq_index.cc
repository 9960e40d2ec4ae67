// The index of a Squish base: one 12-byte record per message in the .sqi file, held in
// memory (in segments) while the area is locked so that lookups never read the file,
// and written back from the lowest to the highest changed record when it is released.
#include <cstring>

#include "msgbase/sq_int.h"

namespace {

// Records moved or converted per file access.
constexpr uint32_t kIdxChunkRecs = 32768 / kSqIndexRecSize;

int64_t IdxPos(uint32_t num) { return static_cast<int64_t>(num - 1) * kSqIndexRecSize; }

uint32_t IdxTotal(const SqIndexCache* pIdx) {
  uint32_t total = 0;
  for (uint32_t i = 0; i < pIdx->numSegs; ++i) total += pIdx->pSegs[i].numUsed;
  return total;
}

// The segment and the place in it of record n, or null when n is not in memory.
SqIndexSeg* IdxLocate(SqIndexCache* pIdx, uint32_t num, uint32_t& at) {
  if (num == 0) return nullptr;
  uint32_t left = num - 1;
  for (uint32_t i = 0; i < pIdx->numSegs; ++i) {
    SqIndexSeg* pSeg = &pIdx->pSegs[i];
    if (left < pSeg->numUsed) {
      at = left;
      return pSeg;
    }
    left -= pSeg->numUsed;
  }
  return nullptr;
}

void IdxWiden(SqIndexCache* pIdx, uint32_t low, uint32_t high) {
  if (pIdx->numLowChanged == kSqNoRecord || low < pIdx->numLowChanged) pIdx->numLowChanged = low;
  if (pIdx->numHighChanged == kSqNoRecord || high > pIdx->numHighChanged)
    pIdx->numHighChanged = high;
}

void IdxFreeSegments(SqIndexCache* pIdx) {
  for (uint32_t i = 0; i < pIdx->numSegs; ++i) MbBigFree(pIdx->pSegs[i].pRecs);
  MbFree(pIdx->pSegs);
  pIdx->pSegs = nullptr;
  pIdx->numSegs = 0;
  pIdx->dwLoadDepth = 0;
}

// Gives a segment room for `numAlloc` records, keeping those it holds.
bool IdxResize(SqIndexSeg* pSeg, uint32_t numAlloc) {
  auto* pRecs = static_cast<SqIndexRec*>(MbBigAlloc(size_t{numAlloc} * sizeof(SqIndexRec)));
  if (!pRecs) {
    MbSetError(kMbErrNoMem);
    return false;
  }
  if (pSeg->pRecs) {
    std::memcpy(pRecs, pSeg->pRecs, size_t{pSeg->numUsed} * sizeof(SqIndexRec));
    MbBigFree(pSeg->pRecs);
  }
  pSeg->pRecs = pRecs;
  pSeg->numAlloc = numAlloc;
  return true;
}

// Reads `count` records from record `first` of the file into `pRecs`.
bool IdxReadFile(SqArea* pSq, uint32_t first, uint32_t count, SqIndexRec* pRecs) {
  uint8_t buf[kIdxChunkRecs * kSqIndexRecSize];
  while (count > 0) {
    uint32_t n = count < kIdxChunkRecs ? count : kIdxChunkRecs;
    size_t cb = size_t{n} * kSqIndexRecSize;
    if (pSq->fileIndex.ReadAt(IdxPos(first), buf, cb) != static_cast<long>(cb)) {
      MbSetError(kMbErrBadBase);
      return false;
    }
    for (uint32_t i = 0; i < n; ++i) SqDecodeIndexRec(buf + i * kSqIndexRecSize, pRecs[i]);
    pRecs += n;
    first += n;
    count -= n;
  }
  return true;
}

// Writes records n.. of one segment run to the file.
bool IdxWriteFile(SqArea* pSq, uint32_t first, uint32_t count, const SqIndexRec* pRecs) {
  uint8_t buf[kIdxChunkRecs * kSqIndexRecSize];
  while (count > 0) {
    uint32_t n = count < kIdxChunkRecs ? count : kIdxChunkRecs;
    for (uint32_t i = 0; i < n; ++i) SqEncodeIndexRec(pRecs[i], buf + i * kSqIndexRecSize);
    if (!pSq->fileIndex.WriteAt(IdxPos(first), buf, size_t{n} * kSqIndexRecSize)) {
      MbSetError(kMbErrNoDisk);
      return false;
    }
    pRecs += n;
    first += n;
    count -= n;
  }
  return true;
}

bool IdxWriteOne(SqArea* pSq, uint32_t num, const SqIndexRec& rec) {
  return IdxWriteFile(pSq, num, 1, &rec);
}

// Adds a record after the last one in memory, growing the file ahead of need.
bool IdxAppend(SqArea* pSq, const SqIndexRec& rec) {
  SqIndexCache* pIdx = pSq->pIndex;
  const uint32_t numMsgs = pSq->pHandle->numMsgs;
  if (pIdx->numFileRecs < numMsgs) {
    if (!IdxWriteOne(pSq, numMsgs + kSqIndexAhead, SqEmptyIndexRec())) return false;
    pIdx->numFileRecs = numMsgs + kSqIndexAhead;
  }
  SqIndexSeg* pSeg = &pIdx->pSegs[pIdx->numSegs - 1];
  if (pSeg->numUsed == pSeg->numAlloc) {
    if (pSeg->numAlloc < kSqSegMaxRecs) {
      uint32_t grown = pSeg->numAlloc + kSqSegStep;
      if (!IdxResize(pSeg, grown < kSqSegMaxRecs ? grown : kSqSegMaxRecs)) return false;
    } else {
      size_t cb = size_t{pIdx->numSegs + 1} * sizeof(SqIndexSeg);
      auto* pSegs = static_cast<SqIndexSeg*>(MbAlloc(cb));
      if (!pSegs) {
        MbSetError(kMbErrNoMem);
        return false;
      }
      std::memcpy(pSegs, pIdx->pSegs, size_t{pIdx->numSegs} * sizeof(SqIndexSeg));
      MbFree(pIdx->pSegs);
      pIdx->pSegs = pSegs;
      pSeg = &pIdx->pSegs[pIdx->numSegs++];
      if (!IdxResize(pSeg, kSqSegStep)) {
        --pIdx->numSegs;
        return false;
      }
    }
  }
  pSeg->pRecs[pSeg->numUsed++] = rec;
  return true;
}

// Removes record n from the file: the later records move down, the last becomes empty.
bool IdxDeleteInFile(SqArea* pSq, uint32_t num) {
  int64_t size = pSq->fileIndex.Size();
  if (size < 0 || static_cast<uint64_t>(size) / kSqIndexRecSize < num) {
    MbSetError(kMbErrBadBase);
    return false;
  }
  const uint32_t numFile = static_cast<uint32_t>(static_cast<uint64_t>(size) / kSqIndexRecSize);
  SqIndexRec recs[kIdxChunkRecs];
  for (uint32_t from = num + 1; from <= numFile;) {
    uint32_t n = numFile - from + 1;
    if (n > kIdxChunkRecs) n = kIdxChunkRecs;
    if (!IdxReadFile(pSq, from, n, recs) || !IdxWriteFile(pSq, from - 1, n, recs)) return false;
    from += n;
  }
  return IdxWriteOne(pSq, numFile, SqEmptyIndexRec());
}

// Removes records n .. n + count - 1 of one segment from memory; the later ones move
// down. False when the run is not within one segment.
bool IdxDeleteInMemory(SqArea* pSq, uint32_t num, uint32_t count) {
  SqIndexCache* pIdx = pSq->pIndex;
  const uint32_t total = IdxTotal(pIdx);
  uint32_t at;
  SqIndexSeg* pSeg = IdxLocate(pIdx, num, at);
  if (!pSeg || pSeg->numUsed - at < count) return false;
  std::memmove(pSeg->pRecs + at, pSeg->pRecs + at + count,
               size_t{pSeg->numUsed - at - count} * sizeof(SqIndexRec));
  pSeg->numUsed -= count;
  // Every record from n on moved; the file is cut to the message count at release, so
  // the places the last ones left need no empty records.
  IdxWiden(pIdx, num, total);
  return true;
}

}  // namespace

SqIndexCache* SqIndexNew(SqArea* pSq) {
  auto* pIdx = static_cast<SqIndexCache*>(MbAlloc(sizeof(SqIndexCache)));
  if (!pIdx) {
    MbSetError(kMbErrNoMem);
    return nullptr;
  }
  pIdx->wMark = kSqIndexMark;
  pIdx->pOwner = pSq;
  pIdx->numLowChanged = kSqNoRecord;
  pIdx->numHighChanged = kSqNoRecord;
  return pIdx;
}

void SqIndexFree(SqIndexCache* pIdx) {
  if (!pIdx) return;
  IdxFreeSegments(pIdx);
  pIdx->wMark = 0;
  MbFree(pIdx);
}

bool SqIndexLoaded(const SqArea* pSq) { return pSq->pIndex && pSq->pIndex->dwLoadDepth > 0; }

bool SqIndexLoad(SqArea* pSq) {
  SqIndexCache* pIdx = pSq->pIndex;
  if (pIdx->dwLoadDepth > 0) {
    ++pIdx->dwLoadDepth;
    return true;
  }
  const uint32_t numMsgs = pSq->pHandle->numMsgs;
  const uint32_t numSegs = numMsgs / kSqSegMaxRecs + 1;
  pIdx->pSegs = static_cast<SqIndexSeg*>(MbAlloc(size_t{numSegs} * sizeof(SqIndexSeg)));
  if (!pIdx->pSegs) {
    MbSetError(kMbErrNoMem);
    return false;
  }
  pIdx->numSegs = numSegs;
  int64_t size = pSq->fileIndex.Size();
  if (size < 0) {
    MbSetError(kMbErrBadBase);
    IdxFreeSegments(pIdx);
    return false;
  }
  uint64_t numFile = static_cast<uint64_t>(size) / kSqIndexRecSize;
  pIdx->numFileRecs = numFile > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(numFile);
  uint32_t left = numMsgs;
  uint32_t next = 1;
  for (uint32_t i = 0; i < numSegs; ++i) {
    SqIndexSeg* pSeg = &pIdx->pSegs[i];
    uint64_t room = uint64_t{left} + kSqSegStep;
    uint32_t take = left < kSqSegMaxRecs ? left : kSqSegMaxRecs;
    if (!IdxResize(pSeg, room < kSqSegMaxRecs ? static_cast<uint32_t>(room) : kSqSegMaxRecs) ||
        !IdxReadFile(pSq, next, take, pSeg->pRecs)) {
      IdxFreeSegments(pIdx);
      return false;
    }
    pSeg->numUsed = take;
    next += take;
    left -= take;
  }
  pIdx->dwLoadDepth = 1;
  return true;
}

bool SqIndexRelease(SqArea* pSq) {
  SqIndexCache* pIdx = pSq->pIndex;
  if (!pIdx || pIdx->dwLoadDepth == 0) return false;
  if (--pIdx->dwLoadDepth > 0) return true;
  // Without the byte lock the index is only read (a UID search), and the message count
  // may be out of date: the tosser may have added records since, which a cut would lose.
  if (pSq->wFileLockDepth == 0) {
    IdxFreeSegments(pIdx);
    return true;
  }
  // Records may name new frames whose bytes, or the links to them, still wait: those go
  // out first, so that no record names a frame the data file does not hold.
  const bool fFlushed = SqDataFlush(pSq);
  bool fOk = true;
  if (pIdx->numLowChanged != kSqNoRecord) {
    // Write the changed run, segment by segment, as far as the records in memory reach.
    uint32_t num = 1;
    for (uint32_t i = 0; i < pIdx->numSegs && fOk; ++i) {
      const SqIndexSeg& seg = pIdx->pSegs[i];
      uint32_t first = num > pIdx->numLowChanged ? num : pIdx->numLowChanged;
      uint32_t segLast = num + seg.numUsed - 1;
      uint32_t last = segLast < pIdx->numHighChanged ? segLast : pIdx->numHighChanged;
      if (seg.numUsed > 0 && first <= last)
        fOk = IdxWriteFile(pSq, first, last - first + 1, seg.pRecs + (first - num));
      num += seg.numUsed;
    }
  }
  // The length is set after the records are written: a file lengthened first would hold
  // records of zeros for a while. One already of the right length is left alone, so
  // reading a base changes nothing.
  const int64_t cbWant = static_cast<int64_t>(pSq->pHandle->numMsgs) * kSqIndexRecSize;
  if (pSq->fileIndex.Size() != cbWant && !MbSetFileLength(pSq->fileIndex, cbWant)) {
    MbSetError(kMbErrNoDisk);
    fOk = false;
  }
  IdxFreeSegments(pIdx);
  return fFlushed && fOk;
}

bool SqIndexRead(SqArea* pSq, uint32_t num, SqIndexRec& rec) {
  if (num == 0) {
    MbSetError(kMbErrNoBase);
    return false;
  }
  if (!SqIndexLoaded(pSq)) return IdxReadFile(pSq, num, 1, &rec);
  uint32_t at;
  SqIndexSeg* pSeg = IdxLocate(pSq->pIndex, num, at);
  if (!pSeg) {
    MbSetError(kMbErrNoBase);
    return false;
  }
  rec = pSeg->pRecs[at];
  return true;
}

bool SqIndexWrite(SqArea* pSq, uint32_t num, const SqIndexRec& rec) {
  if (num == 0) {
    MbSetError(kMbErrNoBase);
    return false;
  }
  if (!SqIndexLoaded(pSq)) return IdxWriteOne(pSq, num, rec);
  SqIndexCache* pIdx = pSq->pIndex;
  uint32_t at;
  if (SqIndexSeg* pSeg = IdxLocate(pIdx, num, at)) {
    pSeg->pRecs[at] = rec;
  } else if (num == IdxTotal(pIdx) + 1) {
    if (!IdxAppend(pSq, rec)) return false;
  } else {
    MbSetError(kMbErrNoBase);
    return false;
  }
  IdxWiden(pIdx, num, num);
  return true;
}

bool SqIndexDelete(SqArea* pSq, uint32_t num) { return SqIndexDeleteRun(pSq, num, 1); }

bool SqIndexDeleteRun(SqArea* pSq, uint32_t num, uint32_t count) {
  if (SqIndexLoaded(pSq) && IdxDeleteInMemory(pSq, num, count)) return true;
  // Without the records in memory, or a run over segments: one record at a time.
  for (uint32_t i = 0; i < count; ++i) {
    bool fOk = SqIndexLoaded(pSq) ? IdxDeleteInMemory(pSq, num, 1) : IdxDeleteInFile(pSq, num);
    if (!fOk) {
      if (SqIndexLoaded(pSq)) MbSetError(kMbErrNoBase);
      return false;
    }
  }
  return true;
}
