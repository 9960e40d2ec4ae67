// Checking a Squish base when the byte lock is taken, before anything is written into
// it: the base header against the files, the index against the message chain, the
// chain's links against each other. A damaged base is refused with code 2 and left as
// it is. A kill that a crash stopped halfway (its frames marked free while the chain or
// the index still holds them) is finished.
//
// Every frame header of the chain is read once: the index gives their offsets, and
// headers that lie close together in the data file come in one read.
#include <algorithm>
#include <vector>

#include "msgbase/sq_int.h"

namespace {

// Headers closer together than this are read with the bytes between them.
constexpr uint32_t kGapMax = 8192;
constexpr uint32_t kBlockMax = 65536;

bool Damaged() {
  MbSetError(kMbErrBadBase);
  return false;
}

// Frame headers read for the check, found by offset.
class SqFrameTable {
 public:
  // Reads the headers of the frames at the given offsets (sorted, distinct).
  bool Load(SqArea* pSq, std::vector<uint32_t> vecOfs) {
    ofs_ = std::move(vecOfs);
    frm_.assign(ofs_.size(), SqFrameHeader{});
    have_.assign(ofs_.size(), 0);
    std::vector<uint8_t> buf;
    for (size_t i = 0; i < ofs_.size();) {
      size_t j = i;
      while (j + 1 < ofs_.size() && ofs_[j + 1] - ofs_[j] <= kGapMax &&
             uint64_t{ofs_[j + 1]} + kSqFrameHeaderSize - ofs_[i] <= kBlockMax)
        ++j;
      buf.resize(size_t{ofs_[j]} + kSqFrameHeaderSize - ofs_[i]);
      const long got = SqDataReadSome(pSq, ofs_[i], buf.data(), buf.size());
      if (got < 0) return false;
      for (size_t k = i; k <= j; ++k) {
        const size_t at = ofs_[k] - ofs_[i];
        if (at + kSqFrameHeaderSize > static_cast<size_t>(got)) break;
        SqDecodeFrameHeader(buf.data() + at, frm_[k]);
        have_[k] = 1;
      }
      i = j + 1;
    }
    return true;
  }

  // The checked header at an offset: from the table, else read alone. False (code 2 or
  // 6) when it cannot be read or cannot be trusted.
  bool Get(SqArea* pSq, uint32_t dwOfs, SqFrameHeader& frm) const {
    return GetRaw(pSq, dwOfs, frm) && SqCheckFrameAt(pSq, dwOfs, frm);
  }

  // The header as the file holds it, unchecked.
  bool GetRaw(SqArea* pSq, uint32_t dwOfs, SqFrameHeader& frm) const {
    auto it = std::lower_bound(ofs_.begin(), ofs_.end(), dwOfs);
    if (it != ofs_.end() && *it == dwOfs) {
      const size_t k = static_cast<size_t>(it - ofs_.begin());
      frm = frm_[k];
      return have_[k] || Damaged();
    }
    uint8_t buf[kSqFrameHeaderSize];
    if (dwOfs < kSqBaseHeaderSize || !SqDataRead(pSq, dwOfs, buf, sizeof buf)) return Damaged();
    SqDecodeFrameHeader(buf, frm);
    return true;
  }

 private:
  std::vector<uint32_t> ofs_;
  std::vector<SqFrameHeader> frm_;
  std::vector<uint8_t> have_;
};

// A run of frames marked free that a stopped kill left in or around the message chain.
struct SqDeadRun {
  uint32_t dwBefore = 0, dwAfter = 0;  // the message frames around it (0 = chain end)
  uint32_t dwFirst = 0, dwLast = 0;
  uint32_t numPos = 0;                 // the message number of its first frame
  uint32_t numIndexed = 0;             // how many of its frames the index still names
};

struct SqCheckState {
  SqArea* pSq;
  const std::vector<SqIndexRec>& idx;
  const SqFrameTable& table;
  uint64_t left;                       // frames the walks may still visit (loop guard)
  std::vector<SqDeadRun> runs;
};

// The message frames at the start of the index, before those not written yet (frame
// offset 0 at the end of the count: reserved by a writer without the area lock, or the
// empty places a stopped kill leaves), must be distinct, with growing UIDs below the
// next one.
bool SqCheckRecords(const SqCheckState& st, uint32_t numWritten, uint32_t numEmpty,
                    std::vector<uint32_t>& ofs) {
  const uint32_t dwNextUid = st.pSq->hdrOnDisk.dwNextUid;
  const uint32_t numUids = static_cast<uint32_t>(st.idx.size()) - numEmpty;
  uint32_t dwPrevUid = 0;
  for (uint32_t i = 0; i < numUids; ++i) {
    const SqIndexRec& rec = st.idx[i];
    if ((i > 0 && rec.dwUid <= dwPrevUid) || rec.dwUid >= dwNextUid) return Damaged();
    dwPrevUid = rec.dwUid;
    if (i < numWritten && rec.dwFrame != 0) ofs.push_back(rec.dwFrame);
  }
  std::sort(ofs.begin(), ofs.end());
  return std::adjacent_find(ofs.begin(), ofs.end()) == ofs.end() || Damaged();
}

// The frame after `before` names `dwStale` as its previous one, not `before`: a kill
// stopped after linking the frame before past the removed run. That run's frames are
// marked free, lead from `before` to `after` and still link to each other.
bool SqFindUnlinkedRun(SqCheckState& st, uint32_t before, uint32_t dwStale, uint32_t after) {
  SqDeadRun run;
  run.dwBefore = before;
  run.dwAfter = after;
  run.dwLast = dwStale;
  uint32_t next = after;
  for (uint32_t cur = dwStale;;) {
    SqFrameHeader frm;
    if (st.left-- == 0 || cur == 0 || !st.table.Get(st.pSq, cur, frm) ||
        frm.wType != kSqFrameFree || frm.dwNext != next)
      return Damaged();
    if (frm.dwPrev == before) {
      run.dwFirst = cur;
      break;
    }
    next = cur;
    cur = frm.dwPrev;
  }
  st.runs.push_back(run);
  return true;
}

// A message frame linked after the last written message and not counted yet: it may lie
// at the end of data, which the base header moves over it only when it counts.
bool SqIsNewFrame(SqArea* pSq, uint32_t dwOfs, const SqFrameHeader& frm) {
  const int64_t cbData = SqDataSize(pSq, false);
  const uint64_t end = uint64_t{dwOfs} + pSq->wFrameHeaderLen + frm.dwFrameLen;
  const uint64_t bound = end > pSq->dwEndOfData ? end : pSq->dwEndOfData;
  return frm.dwNext == 0 && end <= static_cast<uint64_t>(cbData) &&
         SqCheckFrame(frm, dwOfs, pSq->wFrameHeaderLen, static_cast<uint32_t>(bound)) &&
         frm.wType != kSqFrameFree;
}

// Walks the message chain from the first frame: its message frames must be the ones the
// index names, in order, with links that agree. Runs of frames marked free are stopped
// kills; a message frame after the last written one is a new message not counted yet.
bool SqWalkChain(SqCheckState& st, uint32_t numWritten) {
  const SqBaseHeader& hdr = st.pSq->hdrOnDisk;
  uint32_t prev = 0, cur = hdr.dwFirstFrame, pos = 0, lastMsg = 0, dwNew = 0;
  SqDeadRun* pRun = nullptr;
  while (cur != 0) {
    SqFrameHeader frm;
    if (st.left-- == 0 || !st.table.GetRaw(st.pSq, cur, frm) || frm.dwNext == cur)
      return Damaged();
    if (pos == numWritten && frm.dwPrev == prev && SqIsNewFrame(st.pSq, cur, frm)) {
      if (pRun) pRun->dwAfter = cur;
      dwNew = cur;
      break;
    }
    if (!SqCheckFrameAt(st.pSq, cur, frm)) return false;
    if (frm.dwPrev != prev && (pRun || !SqFindUnlinkedRun(st, prev, frm.dwPrev, cur)))
      return Damaged();
    if (frm.wType == kSqFrameFree) {
      const bool fIndexed = pos < numWritten && st.idx[pos].dwFrame == cur;
      if (!pRun) {
        st.runs.push_back(SqDeadRun{prev, 0, cur, cur, pos + 1, 0});
        pRun = &st.runs.back();
      } else if (fIndexed != (pRun->numIndexed > 0)) {
        return Damaged();
      }
      pRun->dwLast = cur;
      if (fIndexed) {
        ++pRun->numIndexed;
        ++pos;
      }
      prev = cur;
      cur = frm.dwNext;
      continue;
    }
    if (pRun) pRun->dwAfter = cur;
    pRun = nullptr;
    if (pos == numWritten) return Damaged();
    const uint32_t want = st.idx[pos].dwFrame;
    if (want != cur && !(want == 0 && frm.wType == kSqFrameUpdating)) return Damaged();
    ++pos;
    lastMsg = cur;
    prev = cur;
    cur = frm.dwNext;
  }
  if (pos != numWritten) return Damaged();
  // The header names the last message frame, or the last frame of a kill's run; a new
  // message's frame only while its index record is reserved within the count.
  if (dwNew != 0) {
    return hdr.dwLastFrame == lastMsg || (hdr.dwLastFrame == dwNew && numWritten < hdr.numMsgs) ||
           Damaged();
  }
  return hdr.dwLastFrame == lastMsg || hdr.dwLastFrame == prev || Damaged();
}

// The ends of the free chain must be free frames. The head has no previous one, unless
// a take from the head stopped before its back link was cleared: it then names the
// frame taken out, which still leads to the head. An append stopped before the header
// named its run leaves the tail's next link reaching that run: its end is the tail.
bool SqCheckFreeEnds(SqCheckState& st, uint32_t& dwTail) {
  const SqBaseHeader& hdr = st.pSq->hdrOnDisk;
  dwTail = hdr.dwLastFree;
  if ((hdr.dwFirstFree == 0) != (hdr.dwLastFree == 0)) return Damaged();
  if (hdr.dwFirstFree == 0) return true;
  SqFrameHeader first, last, gone;
  if (!st.table.Get(st.pSq, hdr.dwFirstFree, first) || first.wType != kSqFrameFree ||
      !st.table.Get(st.pSq, hdr.dwLastFree, last) || last.wType != kSqFrameFree)
    return Damaged();
  if (first.dwPrev != 0 &&
      !(st.table.Get(st.pSq, first.dwPrev, gone) && gone.wType == kSqFrameFree &&
        gone.dwNext == hdr.dwFirstFree && gone.dwPrev == 0))
    return Damaged();
  for (SqFrameHeader frm = last; frm.dwNext != 0;) {
    const uint32_t prev = dwTail;
    dwTail = frm.dwNext;
    if (st.left-- == 0 || dwTail == prev || !st.table.Get(st.pSq, dwTail, frm) ||
        frm.wType != kSqFrameFree || frm.dwPrev != prev)
      return Damaged();
  }
  return true;
}

// Finishes what stopped kills left: the free chain's tail, the empty places still
// counted, then each run.
bool SqFinishKills(SqArea* pSq, uint32_t dwTail, uint32_t numEmpty,
                   const std::vector<SqDeadRun>& runs) {
  if (!SqIndexLoad(pSq)) return false;
  AreaHandle* pArea = pSq->pHandle;
  pSq->dwLastFree = dwTail;
  bool fOk = SqSyncDisk(pSq);
  if (fOk && numEmpty > 0) {
    fOk = SqIndexDeleteRun(pSq, pArea->numMsgs - numEmpty + 1, numEmpty);
    if (fOk) {
      pArea->numMsgs -= numEmpty;
      pArea->numHigh -= numEmpty;
      fOk = SqSyncDisk(pSq) && SqIndexCut(pSq, pArea->numMsgs);
    }
  }
  // From the last run back, so that the numbers of the earlier ones still hold.
  for (auto it = runs.rbegin(); fOk && it != runs.rend(); ++it) {
    fOk = SqRemoveRun(pSq, it->numPos, it->numIndexed, it->dwBefore, it->dwAfter, it->dwFirst,
                      it->dwLast);
  }
  fOk = SqIndexRelease(pSq) && fOk;
  SqRewind(pSq);
  return fOk;
}

}  // namespace

bool SqCheckBase(SqArea* pSq) {
  const SqBaseHeader& hdr = pSq->hdrOnDisk;
  const uint32_t count = hdr.numMsgs;
  const int64_t cbData = SqDataSize(pSq, true);
  const int64_t cbIndex = pSq->fileIndex.Size();
  if (cbData < 0 || cbIndex < 0) return Damaged();
  if (hdr.dwEndOfData > cbData || static_cast<uint64_t>(cbIndex) / kSqIndexRecSize < count)
    return Damaged();
  if (count == 0) {
    if (hdr.dwFirstFrame != 0 || hdr.dwLastFrame != 0) return Damaged();
  }
  std::vector<SqIndexRec> idx(count);
  if (count > 0 && !SqIndexReadFile(pSq, 1, count, idx.data())) return false;
  uint32_t numWritten = count, numEmpty = 0;
  while (numWritten > 0 && idx[numWritten - 1].dwFrame == 0) --numWritten;
  while (numEmpty < count - numWritten && idx[count - 1 - numEmpty].dwUid == kSqEmptyUid)
    ++numEmpty;
  std::vector<uint32_t> ofs;
  ofs.reserve(numWritten);
  SqFrameTable table;
  SqCheckState st{pSq, idx, table,
                  (uint64_t{hdr.dwEndOfData} - kSqBaseHeaderSize) / kSqFrameHeaderSize + 2, {}};
  uint32_t dwTail = 0;
  if (!SqCheckRecords(st, numWritten, numEmpty, ofs) || !table.Load(pSq, std::move(ofs)) ||
      !SqWalkChain(st, numWritten) || !SqCheckFreeEnds(st, dwTail))
    return false;
  if (numEmpty == 0 && st.runs.empty() && dwTail == hdr.dwLastFree) return true;
  return SqFinishKills(pSq, dwTail, numEmpty, st.runs);
}
