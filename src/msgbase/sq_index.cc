// The index of a Squish base: one 12-byte record per message in the .sqi file, held in
// memory (in segments, in the file's own form) while the area is locked so that lookups
// never read the file. Changes of records that the file counts go to it at once; records
// of messages still being written wait in memory (the changed range) until SqSyncDisk or
// the release.
#include <algorithm>
#include <cstring>
#include <vector>

#include "msgbase/sq_int.h"

namespace {

// Records moved or converted per file access.
constexpr uint32_t kIdxChunkRecs = 32768 / kSqIndexRecSize;

int64_t IdxPos(uint32_t num) { return static_cast<int64_t>(num - 1) * kSqIndexRecSize; }

uint8_t* IdxAt(const SqIndexSeg* pSeg, uint32_t at) {
  return pSeg->pBytes + size_t{at} * kSqIndexRecSize;
}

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
  for (uint32_t i = 0; i < pIdx->numSegs; ++i) MbBigFree(pIdx->pSegs[i].pBytes);
  MbFree(pIdx->pSegs);
  pIdx->pSegs = nullptr;
  pIdx->numSegs = 0;
  pIdx->dwLoadDepth = 0;
}

// Gives a segment room for `numAlloc` records, keeping those it holds.
bool IdxResize(SqIndexSeg* pSeg, uint32_t numAlloc) {
  auto* pBytes = static_cast<uint8_t*>(MbBigAlloc(size_t{numAlloc} * kSqIndexRecSize));
  if (!pBytes) {
    MbSetError(kMbErrNoMem);
    return false;
  }
  if (pSeg->pBytes) {
    std::memcpy(pBytes, pSeg->pBytes, size_t{pSeg->numUsed} * kSqIndexRecSize);
    MbBigFree(pSeg->pBytes);
  }
  pSeg->pBytes = pBytes;
  pSeg->numAlloc = numAlloc;
  return true;
}

// Reads records first .. first + count - 1 of the file as they stand (code 2 when short).
bool IdxReadBytes(SqArea* pSq, uint32_t first, uint32_t count, uint8_t* pb) {
  const size_t cb = size_t{count} * kSqIndexRecSize;
  if (cb == 0 || pSq->fileIndex.ReadAt(IdxPos(first), pb, cb) == static_cast<long>(cb)) return true;
  MbSetError(kMbErrBadBase);
  return false;
}

// Writes records from record `first` on (code 4 when short).
bool IdxWriteBytes(SqArea* pSq, uint32_t first, uint32_t count, const uint8_t* pb) {
  SqNoteChanged(pSq);
  if (count == 0 || pSq->fileIndex.WriteAt(IdxPos(first), pb, size_t{count} * kSqIndexRecSize))
    return true;
  MbSetError(kMbErrNoDisk);
  return false;
}

bool IdxWriteOne(SqArea* pSq, uint32_t num, const SqIndexRec& rec) {
  uint8_t buf[kSqIndexRecSize];
  SqEncodeIndexRec(rec, buf);
  return IdxWriteBytes(pSq, num, 1, buf);
}

// Adds a record after the last one in memory. The file gets it when the message counts
// there, so it never holds records of zeros ahead of the count.
bool IdxAppend(SqArea* pSq, const SqIndexRec& rec) {
  SqIndexCache* pIdx = pSq->pIndex;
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
  SqEncodeIndexRec(rec, IdxAt(pSeg, pSeg->numUsed++));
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
  uint8_t buf[kIdxChunkRecs * kSqIndexRecSize];
  for (uint32_t from = num + 1; from <= numFile;) {
    uint32_t n = numFile - from + 1;
    if (n > kIdxChunkRecs) n = kIdxChunkRecs;
    if (!IdxReadBytes(pSq, from, n, buf) || !IdxWriteBytes(pSq, from - 1, n, buf)) return false;
    from += n;
  }
  return IdxWriteOne(pSq, numFile, SqEmptyIndexRec());
}

// Removes records n .. n + count - 1 of one segment from memory; the later ones move
// down and the places they leave after the used records hold empty records. False when
// the run is not within one segment.
bool IdxDeleteInMemory(SqArea* pSq, uint32_t num, uint32_t count) {
  SqIndexCache* pIdx = pSq->pIndex;
  const uint32_t total = IdxTotal(pIdx);
  uint32_t at;
  SqIndexSeg* pSeg = IdxLocate(pIdx, num, at);
  if (!pSeg || pSeg->numUsed - at < count) return false;
  std::memmove(IdxAt(pSeg, at), IdxAt(pSeg, at + count),
               size_t{pSeg->numUsed - at - count} * kSqIndexRecSize);
  pSeg->numUsed -= count;
  for (uint32_t i = 0; i < count; ++i) {
    SqEncodeIndexRec(SqEmptyIndexRec(), IdxAt(pSeg, pSeg->numUsed + i));
  }
  // The records the file counts are written by the caller, in one piece; those of
  // messages still being written moved in memory only.
  const uint32_t numDisk = pSq->hdrOnDisk.numMsgs;
  const uint32_t low = num > numDisk ? num : numDisk + 1;
  if (total - count >= low) IdxWiden(pIdx, low, total - count);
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
        !IdxReadBytes(pSq, next, take, pSeg->pBytes)) {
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

void SqIndexSynced(SqArea* pSq) {
  if (!SqIndexLoaded(pSq)) return;
  pSq->pIndex->numLowChanged = kSqNoRecord;
  pSq->pIndex->numHighChanged = kSqNoRecord;
}

uint32_t SqIndexForget(SqArea* pSq) {
  SqIndexCache* pIdx = pSq->pIndex;
  const uint32_t depth = pIdx->dwLoadDepth;
  IdxFreeSegments(pIdx);
  pIdx->numLowChanged = kSqNoRecord;
  pIdx->numHighChanged = kSqNoRecord;
  return depth;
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
        fOk = IdxWriteBytes(pSq, first, last - first + 1, IdxAt(&seg, first - num));
      num += seg.numUsed;
    }
  }
  // The length is set after the records are written: a file lengthened first would hold
  // records of zeros for a while. One already of the right length is left alone, so
  // reading a base changes nothing. It never drops below the count that the base header
  // on disk holds: a kill whose header could not be written leaves the records that the
  // next lock needs to finish it.
  const uint32_t numKept = std::max(pSq->pHandle->numMsgs, pSq->hdrOnDisk.numMsgs);
  const int64_t cbWant = static_cast<int64_t>(numKept) * kSqIndexRecSize;
  if (pSq->fileIndex.Size() != cbWant && !SqSetFileLength(pSq, pSq->fileIndex, cbWant)) {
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
  if (!SqIndexLoaded(pSq)) return SqIndexReadFile(pSq, num, 1, &rec);
  uint32_t at;
  SqIndexSeg* pSeg = IdxLocate(pSq->pIndex, num, at);
  if (!pSeg) {
    MbSetError(kMbErrNoBase);
    return false;
  }
  SqDecodeIndexRec(IdxAt(pSeg, at), rec);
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
    const bool fOnDisk = num <= pSq->hdrOnDisk.numMsgs;
    if (fOnDisk && !IdxWriteOne(pSq, num, rec)) return false;
    SqEncodeIndexRec(rec, IdxAt(pSeg, at));
    if (fOnDisk) return true;
  } else if (num == IdxTotal(pIdx) + 1) {
    if (!IdxAppend(pSq, rec)) return false;
  } else {
    MbSetError(kMbErrNoBase);
    return false;
  }
  IdxWiden(pIdx, num, num);
  return true;
}

namespace {

// Whether records first .. last can go out straight from memory: those up to lastReal
// end the index in one segment, and the places after them hold empty records.
const uint8_t* IdxWholeRun(SqIndexCache* pIdx, uint32_t first, uint32_t last, uint32_t lastReal) {
  uint32_t at;
  const SqIndexSeg* pSeg = IdxLocate(pIdx, first, at);
  if (!pSeg || lastReal < first || lastReal != IdxTotal(pIdx) ||
      at + (lastReal - first + 1) != pSeg->numUsed || uint64_t{at} + (last - first + 1) > pSeg->numAlloc)
    return nullptr;
  uint8_t empty[kSqIndexRecSize];
  SqEncodeIndexRec(SqEmptyIndexRec(), empty);
  for (uint32_t i = pSeg->numUsed; i < at + (last - first + 1); ++i) {
    if (std::memcmp(IdxAt(pSeg, i), empty, sizeof empty) != 0) return nullptr;
  }
  return IdxAt(pSeg, at);
}

}  // namespace

bool SqIndexStore(SqArea* pSq, uint32_t first, uint32_t last, uint32_t lastReal) {
  if (first == 0 || last < first) return true;
  const uint32_t count = last - first + 1;
  if (const uint8_t* pb = IdxWholeRun(pSq->pIndex, first, last, lastReal))
    return IdxWriteBytes(pSq, first, count, pb);
  std::vector<uint8_t> buf(size_t{count} * kSqIndexRecSize);
  for (uint32_t num = first; num <= last; ++num) {
    SqIndexRec rec = SqEmptyIndexRec();
    if (num <= lastReal && !SqIndexRead(pSq, num, rec)) return false;
    SqEncodeIndexRec(rec, buf.data() + size_t{num - first} * kSqIndexRecSize);
  }
  return IdxWriteBytes(pSq, first, count, buf.data());
}

bool SqIndexCut(SqArea* pSq, uint32_t count) {
  const int64_t cbWant = static_cast<int64_t>(count) * kSqIndexRecSize;
  const int64_t cbHave = pSq->fileIndex.Size();
  if (cbHave >= 0 && cbHave <= cbWant) return true;
  if (cbHave < 0 || !SqSetFileLength(pSq, pSq->fileIndex, cbWant)) {
    MbSetError(kMbErrNoDisk);
    return false;
  }
  return true;
}

bool SqIndexReadFile(SqArea* pSq, uint32_t first, uint32_t count, SqIndexRec* pRecs) {
  uint8_t buf[kIdxChunkRecs * kSqIndexRecSize];
  while (count > 0) {
    const uint32_t n = count < kIdxChunkRecs ? count : kIdxChunkRecs;
    if (!IdxReadBytes(pSq, first, n, buf)) return false;
    for (uint32_t i = 0; i < n; ++i) SqDecodeIndexRec(buf + i * kSqIndexRecSize, pRecs[i]);
    pRecs += n;
    first += n;
    count -= n;
  }
  return true;
}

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
