// Checking a Squish base when the byte lock is taken, before anything is written into
// it: the base header against the files, the index against the message chain, the
// links of both chains against each other. A damaged base is refused with code 2 and
// left as it is.
//
// Every frame header is read once, in one pass over the data file where the frames lie
// one after the other (else those the index names), headers that lie close together in
// one read. What a stop left is put right, so that the base leaves the lock consistent:
// a kill stopped halfway is finished, a new message never counted is taken out, frames
// that no chain reaches go to the free chain.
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

// Frame headers read for the check, found by offset, with the attributes of the message
// frames and whether a chain reached each one.
class SqFrameTable {
 public:
  // Reads every frame from the end of the base header to the end of data, each one
  // right after the one before. False, with nothing kept, when the frames do not lie
  // that way (another writer may leave gaps).
  bool LoadTiled(SqArea* pSq) {
    const uint32_t fhl = pSq->wFrameHeaderLen;
    std::vector<uint8_t> buf(kBlockMax);
    uint64_t start = 0, end = 0;
    uint32_t lastLen = 0;
    for (uint64_t ofs = kSqBaseHeaderSize; ofs < pSq->dwEndOfData;) {
      if (ofs < start || ofs + fhl + 4 > end) {
        const size_t want = lastLen <= kGapMax ? kBlockMax : 4096;
        const long got = SqDataReadSome(pSq, static_cast<int64_t>(ofs), buf.data(), want);
        if (got < static_cast<long>(kSqFrameHeaderSize)) return Clear();
        start = ofs;
        end = ofs + static_cast<uint64_t>(got);
      }
      const uint8_t* pb = buf.data() + (ofs - start);
      SqFrameHeader frm;
      SqDecodeFrameHeader(pb, frm);
      const uint64_t next = ofs + fhl + frm.dwFrameLen;
      if (frm.dwMark != kSqFrameMark || next > pSq->dwEndOfData) return Clear();
      ofs_.push_back(static_cast<uint32_t>(ofs));
      frm_.push_back(frm);
      const bool fAttr = ofs + fhl + 4 <= end;
      attr_.push_back(fAttr ? MbGetLe32(pb + fhl) : 0);
      have_.push_back(fAttr ? kHaveAttr : kHaveHeader);
      lastLen = frm.dwFrameLen;
      ofs = next;
    }
    seen_.assign(ofs_.size(), 0);
    fTiled_ = true;
    return true;
  }

  // Reads the headers of the frames at the given offsets (sorted, distinct), in blocks
  // where they lie close together.
  bool Load(SqArea* pSq, std::vector<uint32_t> vecOfs) {
    ofs_ = std::move(vecOfs);
    frm_.assign(ofs_.size(), SqFrameHeader{});
    attr_.assign(ofs_.size(), 0);
    have_.assign(ofs_.size(), 0);
    seen_.assign(ofs_.size(), 0);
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
        have_[k] = kHaveHeader;
      }
      i = j + 1;
    }
    return true;
  }

  bool Tiled() const { return fTiled_; }

  // The checked header at an offset: from the table, else read alone. False (code 2 or
  // 6) when it cannot be read or cannot be trusted.
  bool Get(SqArea* pSq, uint32_t dwOfs, SqFrameHeader& frm) const {
    return GetRaw(pSq, dwOfs, frm) && SqCheckFrameAt(pSq, dwOfs, frm);
  }

  // The header as the file holds it, unchecked. With every frame read, an offset within
  // the data that starts none is damage.
  bool GetRaw(SqArea* pSq, uint32_t dwOfs, SqFrameHeader& frm) const {
    const size_t k = Find(dwOfs);
    if (k != kNone) {
      frm = frm_[k];
      return have_[k] != 0 || Damaged();
    }
    uint8_t buf[kSqFrameHeaderSize];
    if (dwOfs < kSqBaseHeaderSize || (fTiled_ && dwOfs < pSq->dwEndOfData) ||
        !SqDataRead(pSq, dwOfs, buf, sizeof buf))
      return Damaged();
    SqDecodeFrameHeader(buf, frm);
    return true;
  }

  // The attribute word of a message frame's stored header, when it was read.
  bool Attr(uint32_t dwOfs, uint32_t& dwAttr) const {
    const size_t k = Find(dwOfs);
    if (k == kNone || have_[k] != kHaveAttr) return false;
    dwAttr = attr_[k];
    return true;
  }

  // Notes that a chain reached a frame; false when one reached it before.
  bool Reach(uint32_t dwOfs) {
    const size_t k = Find(dwOfs);
    if (k == kNone) return true;
    if (seen_[k]) return false;
    seen_[k] = 1;
    return true;
  }

  // The frames no chain reached, with their headers.
  std::vector<std::pair<uint32_t, SqFrameHeader>> Unreached() const {
    std::vector<std::pair<uint32_t, SqFrameHeader>> out;
    for (size_t k = 0; fTiled_ && k < ofs_.size(); ++k) {
      if (!seen_[k]) out.emplace_back(ofs_[k], frm_[k]);
    }
    return out;
  }

 private:
  static constexpr size_t kNone = ~size_t{0};
  static constexpr uint8_t kHaveHeader = 1, kHaveAttr = 2;

  size_t Find(uint32_t dwOfs) const {
    auto it = std::lower_bound(ofs_.begin(), ofs_.end(), dwOfs);
    return it != ofs_.end() && *it == dwOfs ? static_cast<size_t>(it - ofs_.begin()) : kNone;
  }

  bool Clear() {
    ofs_.clear();
    frm_.clear();
    attr_.clear();
    have_.clear();
    return false;
  }

  std::vector<uint32_t> ofs_;
  std::vector<SqFrameHeader> frm_;
  std::vector<uint32_t> attr_;
  std::vector<uint8_t> have_;
  std::vector<uint8_t> seen_;
  bool fTiled_ = false;
};

// A run of frames marked free that a stopped kill left in or around the message chain.
struct SqDeadRun {
  uint32_t dwBefore = 0, dwAfter = 0;  // the message frames around it (0 = chain end)
  uint32_t dwFirst = 0, dwLast = 0;
  uint32_t numPos = 0;                 // the message number of its first frame
  uint32_t numIndexed = 0;             // how many of its frames the index still names
};

// What the check found to put right once the whole base has passed.
struct SqRepairs {
  std::vector<SqDeadRun> runs;         // stopped kills
  uint32_t numEmpty = 0;               // empty records a stopped kill left in the count
  uint32_t dwNew = 0, dwBeforeNew = 0; // a new message's frame not counted, and its predecessor
  uint32_t dwTail = 0;                 // the free chain's real tail
  std::vector<std::pair<uint32_t, uint32_t>> backLinks;  // free frame, its right previous one
  std::vector<std::pair<uint32_t, uint32_t>> hashes;     // message number, its right hash
};

struct SqCheckState {
  SqArea* pSq;
  const std::vector<SqIndexRec>& idx;
  SqFrameTable& table;
  uint64_t left;                       // frames the walks may still visit (loop guard)
  SqRepairs fix;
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

// Reads a frame of a walk: each frame belongs to one chain, once.
bool SqVisit(SqCheckState& st, uint32_t dwOfs, SqFrameHeader& frm) {
  return st.left-- > 0 && st.table.Get(st.pSq, dwOfs, frm) && (st.table.Reach(dwOfs) || Damaged());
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
    if (cur == 0 || !SqVisit(st, cur, frm) || frm.wType != kSqFrameFree || frm.dwNext != next)
      return Damaged();
    if (frm.dwPrev == before) {
      run.dwFirst = cur;
      break;
    }
    next = cur;
    cur = frm.dwPrev;
  }
  st.fix.runs.push_back(run);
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

// The index hash of a message must show its Recv bit; a stop after its header was
// rewritten can leave the record without it.
void SqCheckHash(SqCheckState& st, uint32_t num, uint32_t dwOfs) {
  uint32_t dwAttr;
  if (!st.table.Attr(dwOfs, dwAttr)) return;
  const uint32_t dwHash = st.idx[num - 1].dwHash;
  const uint32_t dwWant = (dwHash & ~uint32_t{kSqHashRecv}) | ((dwAttr & kMsgRecv) ? uint32_t{kSqHashRecv} : 0u);
  if (dwHash != dwWant) st.fix.hashes.emplace_back(num, dwWant);
}

// Walks the message chain from the first frame: its message frames must be the ones the
// index names, in order, with links that agree. Runs of frames marked free are stopped
// kills; a message frame after the last written one is a new message not counted yet.
bool SqWalkChain(SqCheckState& st, uint32_t numWritten) {
  const SqBaseHeader& hdr = st.pSq->hdrOnDisk;
  uint32_t prev = 0, cur = hdr.dwFirstFrame, pos = 0, lastMsg = 0;
  SqDeadRun* pRun = nullptr;
  while (cur != 0) {
    SqFrameHeader frm;
    if (st.left-- == 0 || !st.table.GetRaw(st.pSq, cur, frm) || frm.dwNext == cur)
      return Damaged();
    if (pos == numWritten && frm.dwPrev == prev && SqIsNewFrame(st.pSq, cur, frm)) {
      if (pRun) pRun->dwAfter = cur;
      st.table.Reach(cur);
      st.fix.dwNew = cur;
      st.fix.dwBeforeNew = prev;
      break;
    }
    if (!SqCheckFrameAt(st.pSq, cur, frm) || !st.table.Reach(cur)) return Damaged();
    if (frm.dwPrev != prev && (pRun || !SqFindUnlinkedRun(st, prev, frm.dwPrev, cur)))
      return Damaged();
    if (frm.wType == kSqFrameFree) {
      const bool fIndexed = pos < numWritten && st.idx[pos].dwFrame == cur;
      if (!pRun) {
        st.fix.runs.push_back(SqDeadRun{prev, 0, cur, cur, pos + 1, 0});
        pRun = &st.fix.runs.back();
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
    if (frm.wType == kSqFrameMsg) SqCheckHash(st, pos, cur);
    lastMsg = cur;
    prev = cur;
    cur = frm.dwNext;
  }
  if (pos != numWritten) return Damaged();
  // The header names the last message frame, or the last frame of a kill's run; a new
  // message's frame only while its index record is reserved within the count.
  if (st.fix.dwNew != 0) {
    return hdr.dwLastFrame == lastMsg ||
           (hdr.dwLastFrame == st.fix.dwNew && numWritten < hdr.numMsgs) || Damaged();
  }
  return hdr.dwLastFrame == lastMsg || hdr.dwLastFrame == prev || Damaged();
}

// Walks the free chain from its head: free frames only, each reached once, links that
// agree. A take stopped between its two link writes leaves a back link naming the frame
// taken out, which still leads from the frame before to this one; an append stopped
// before the header named its run leaves the chain going on past the header's tail.
bool SqWalkFree(SqCheckState& st) {
  const SqBaseHeader& hdr = st.pSq->hdrOnDisk;
  if ((hdr.dwFirstFree == 0) != (hdr.dwLastFree == 0)) return Damaged();
  bool fTailSeen = hdr.dwLastFree == 0;
  uint32_t prev = 0;
  for (uint32_t cur = hdr.dwFirstFree; cur != 0;) {
    SqFrameHeader frm, gone;
    if (!SqVisit(st, cur, frm) || frm.wType != kSqFrameFree || frm.dwNext == cur) return Damaged();
    if (frm.dwPrev != prev) {
      if (!st.table.GetRaw(st.pSq, frm.dwPrev, gone) || gone.dwMark != kSqFrameMark ||
          gone.wType != kSqFrameFree || gone.dwNext != cur || gone.dwPrev != prev)
        return Damaged();
      st.fix.backLinks.emplace_back(cur, prev);
    }
    fTailSeen = fTailSeen || cur == hdr.dwLastFree;
    prev = cur;
    cur = frm.dwNext;
  }
  st.fix.dwTail = prev;
  return fTailSeen || Damaged();
}

bool SqNeedsRepair(const SqBaseHeader& hdr, const SqRepairs& fix, bool fLeaks, bool fLong) {
  return !fix.runs.empty() || fix.numEmpty != 0 || fix.dwNew != 0 || fix.dwTail != hdr.dwLastFree ||
         !fix.backLinks.empty() || !fix.hashes.empty() || fLeaks || fLong;
}

// Puts right what stops left, each step leaving a base the check passes: hashes and back
// links, the free chain's tail, the empty places still counted, stopped kills, a new
// message never counted (unlinked; its frame freed when it lies within the data),
// frames no chain reaches (freed) and bytes past the end of data (cut off). A new
// message reserved in the count by a writer without the area lock is left alone.
bool SqRepair(SqArea* pSq, SqRepairs& fix, std::vector<std::pair<uint32_t, SqFrameHeader>> leaks,
              bool fReserved) {
  AreaHandle* pArea = pSq->pHandle;
  bool fOk = SqIndexLoad(pSq);
  for (size_t i = 0; fOk && i < fix.hashes.size(); ++i) {
    SqIndexRec rec;
    fOk = SqIndexRead(pSq, fix.hashes[i].first, rec);
    rec.dwHash = fix.hashes[i].second;
    fOk = fOk && SqIndexWrite(pSq, fix.hashes[i].first, rec);
  }
  for (size_t i = 0; fOk && i < fix.backLinks.size(); ++i) {
    fOk = SqSetFramePrev(pSq, fix.backLinks[i].first, fix.backLinks[i].second);
  }
  pSq->dwLastFree = fix.dwTail;
  fOk = fOk && SqSyncDisk(pSq);
  if (fOk && fix.numEmpty > 0) {
    fOk = SqIndexDeleteRun(pSq, pArea->numMsgs - fix.numEmpty + 1, fix.numEmpty);
    if (fOk) {
      pArea->numMsgs -= fix.numEmpty;
      pArea->numHigh -= fix.numEmpty;
      fOk = SqSyncDisk(pSq) && SqIndexCut(pSq, pArea->numMsgs);
    }
  }
  if (fOk && fix.dwNew != 0 && !fReserved) {
    fOk = fix.dwBeforeNew == 0 || SqSetFrameNext(pSq, fix.dwBeforeNew, 0);
    for (SqDeadRun& run : fix.runs) {
      if (run.dwAfter == fix.dwNew) run.dwAfter = 0;
    }
    SqFrameHeader frm;
    if (fOk && fix.dwNew < pSq->dwEndOfData && SqReadFrame(pSq, fix.dwNew, frm))
      leaks.emplace_back(fix.dwNew, frm);
  }
  // From the last run back, so that the numbers of the earlier ones still hold.
  for (auto it = fix.runs.rbegin(); fOk && it != fix.runs.rend(); ++it) {
    fOk = SqRemoveRun(pSq, it->numPos, it->numIndexed, it->dwBefore, it->dwAfter, it->dwFirst,
                      it->dwLast);
  }
  for (size_t i = 0; fOk && i < leaks.size(); ++i) {
    fOk = SqFreeChainAppend(pSq, leaks[i].first, leaks[i].second) && SqSyncDisk(pSq);
  }
  if (fOk && !fReserved && SqDataSize(pSq, true) > pSq->dwEndOfData) {
    fOk = SqSetFileLength(pSq, pSq->fileData, pSq->dwEndOfData);
    SqDataSize(pSq, true);
  }
  fOk = SqIndexRelease(pSq) && fOk;
  SqRewind(pSq);
  return fOk;
}

}  // namespace

bool SqCheckBase(SqArea* pSq, bool* pfRepaired) {
  if (pfRepaired) *pfRepaired = false;
  const SqBaseHeader& hdr = pSq->hdrOnDisk;
  const uint32_t count = hdr.numMsgs;
  const int64_t cbData = SqDataSize(pSq, true);
  const int64_t cbIndex = pSq->fileIndex.Size();
  if (cbData < 0 || cbIndex < 0) return Damaged();
  if (hdr.dwEndOfData > cbData || static_cast<uint64_t>(cbIndex) / kSqIndexRecSize < count)
    return Damaged();
  if (count == 0 && (hdr.dwFirstFrame != 0 || hdr.dwLastFrame != 0)) return Damaged();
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
  st.fix.numEmpty = numEmpty;
  if (!SqCheckRecords(st, numWritten, numEmpty, ofs)) return false;
  // Every frame in one pass where they lie one after the other; else those the index names.
  if (!table.LoadTiled(pSq) && !table.Load(pSq, std::move(ofs))) return false;
  if (!SqWalkChain(st, numWritten) || !SqWalkFree(st)) return false;
  const bool fReserved = count - numWritten > numEmpty;
  const auto leaks = table.Unreached();
  const bool fLong = !fReserved && cbData > hdr.dwEndOfData;
  if (!SqNeedsRepair(hdr, st.fix, !leaks.empty(), fLong)) return true;
  if (!SqRepair(pSq, st.fix, leaks, fReserved)) return false;
  if (pfRepaired) *pfRepaired = true;
  return true;
}
