// The lookup table by tag that the area list and the description list keep beside
// them: records found by their tag without regard to case, without walking the list.
//
// An open-addressing table: a power-of-two array of slots, each holding a record and
// the hash of its tag, searched from the slot the hash gives onward until an empty
// slot. A removed entry leaves a marked slot behind, so that the entries after it stay
// reachable; growing the table drops the marks. The table only points at records, it
// never owns them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "util/uti_strings.h"

// The hash of a tag for the table; equal tags without regard to case hash alike.
// UtiStrHash is not used: it keeps few bits apart for long tags, so a large hub's tags
// would pile up under a handful of values.
inline uint32_t CfgTagHash(const char* pszTag) {
  uint32_t h = 0;
  for (const char* p = pszTag; *p; ++p) h = h * 31 + static_cast<unsigned char>(UtiToLower(*p));
  // Mix the bits, so that tags differing only in their last characters land far apart.
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

// Records of type Rec (which carry their tag in achTag) by tag. The same tag may be
// entered more than once; Find then tells the caller so.
template <class Rec>
class CfgTagIndex {
 public:
  // Forgets every entry.
  void Clear() {
    slots_.clear();
    numLive_ = numRemoved_ = 0;
  }

  // Makes room for `count` entries in all, so that entering many at once does not grow
  // the table step by step.
  void Reserve(size_t count) {
    if ((count + numRemoved_) * 2 > slots_.size()) Grow(count);
  }

  // Enters the record; dwHash is CfgTagHash of its tag.
  void Add(Rec* pRec, uint32_t dwHash) {
    if ((numLive_ + numRemoved_ + 1) * 2 > slots_.size()) Grow(2 * numLive_);
    Slot& slot = slots_[FreeSlotFor(dwHash)];
    if (slot.fRemoved) --numRemoved_;
    slot = Slot{pRec, dwHash, false};
    ++numLive_;
  }

  // Takes the record's entry out; false when it has none.
  bool Remove(const Rec* pRec, uint32_t dwHash) {
    if (slots_.empty()) return false;
    for (size_t i = dwHash & Mask();; i = (i + 1) & Mask()) {
      Slot& slot = slots_[i];
      if (!slot.pRec && !slot.fRemoved) return false;
      if (slot.pRec == pRec) {
        slot = Slot{nullptr, 0, true};
        --numLive_;
        ++numRemoved_;
        return true;
      }
    }
  }

  // Starts fetching the slot that entering or finding a tag of this hash reads first, so
  // that a loop over many tags waits for several slots at once.
  void Prefetch(uint32_t dwHash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[dwHash & Mask()]);
  }

  // An entry whose tag equals the tag without regard to case, or null. *pfMore (when
  // given) is set when more than one entry has that tag: which of them comes first in
  // the list is then for the list to say.
  Rec* Find(const char* pszTag, uint32_t dwHash, bool* pfMore = nullptr) const {
    if (pfMore) *pfMore = false;
    if (slots_.empty()) return nullptr;
    Rec* pFound = nullptr;
    for (size_t i = dwHash & Mask();; i = (i + 1) & Mask()) {
      const Slot& slot = slots_[i];
      if (!slot.pRec && !slot.fRemoved) return pFound;
      if (!slot.pRec || slot.dwHash != dwHash || !UtiStrEqualNoCase(slot.pRec->achTag, pszTag)) continue;
      if (pFound) {
        if (pfMore) *pfMore = true;
        return pFound;
      }
      pFound = slot.pRec;
      if (!pfMore) return pFound;
    }
  }

 private:
  struct Slot {
    Rec* pRec;  // null: empty, or removed when fRemoved
    uint32_t dwHash;
    bool fRemoved;
  };

  size_t Mask() const { return slots_.size() - 1; }

  // The first slot from the hash's place on that holds no entry.
  size_t FreeSlotFor(uint32_t dwHash) const {
    size_t i = dwHash & Mask();
    while (slots_[i].pRec) i = (i + 1) & Mask();
    return i;
  }

  // A new table that stays at most half full with `count` entries (at least 1024
  // slots), the entries entered anew and the removed marks dropped.
  void Grow(size_t count) {
    size_t size = 1024;
    while (size < (count + 1) * 2) size *= 2;
    std::vector<Slot> old(size, Slot{nullptr, 0, false});
    old.swap(slots_);
    numRemoved_ = 0;
    for (const Slot& slot : old) {
      if (slot.pRec) slots_[FreeSlotFor(slot.dwHash)] = slot;
    }
  }

  std::vector<Slot> slots_;
  size_t numLive_ = 0;     // slots holding an entry
  size_t numRemoved_ = 0;  // slots marked removed
};
