// What the record operations share with each other and with the reader: the address
// key, a filter of keys, appending through a kept tail, the area lookups with a given
// tag hash, adding links in file order, and the halves of CfgRebuildIndexes /
// CfgClearIndexes.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>

#include "config/cfg_records.h"
#include "util/netaddr.h"
#include "util/uti_addr.h"
#include "util/uti_strings.h"

// The address as one number, for hashing (equal keys: equal addresses).
inline uint64_t CfgAddrKey(const NetAddr& addr) {
  return (uint64_t(addr.zone) << 48) | (uint64_t(addr.net) << 32) | (uint64_t(addr.node) << 16) |
         addr.point;
}

// Appends the record after pTail (the list's last record, or null when it is empty)
// and makes it the new tail.
template <class T>
void CfgAppendAt(T** ppHead, T*& pTail, T* pRec) {
  pRec->pPrev = pTail;
  pRec->pNext = nullptr;
  if (pTail) {
    pTail->pNext = pRec;
  } else {
    *ppHead = pRec;
  }
  pTail = pRec;
}

// Keys as bits of a filter, for skipping work on what was never added: a key whose bit
// is clear was not added; a set bit may belong to another key as well.
class CfgKeyFilter {
 public:
  void Add(uint64_t key) { bits_.set(BitOf(key)); }
  bool MayHold(uint64_t key) const { return bits_.test(BitOf(key)); }

 private:
  static constexpr int kBits = 16;
  static size_t BitOf(uint64_t key) {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kBits));
  }
  std::bitset<size_t{1} << kBits> bits_;
};

// UtiFindArea, and UtiCreateArea with the tag's CfgTagHash given, so that a line that
// looks its tag up and then creates the area hashes the tag once: whenever no area is
// found, *pdwHash holds the hash. The area after the one found last is tried before
// the tag is hashed at all. The areas the configuration lines create this way come out
// of the pool (CfgAllocPoolArea).
AreaRec* CfgFindAreaHashed(const char* pszTag, uint32_t* pdwHash);
AreaRec* CfgCreateAreaHashed(const char* pszTag, char chGroup, uint32_t dwHash);

// Makes the tag index ready for `count` areas in all, so that reading a large hub's
// lines does not grow it step by step.
void CfgExpectAreas(size_t count);

// UtiAddLink without a reason, the walk for the link's place starting at *ppNear (a
// link of the area, or null for the first one) when its address is below the new one.
// *ppNear is left at the link of the address, new or already there, so that the next
// address of a line in ascending order is placed without walking the list again.
bool CfgAddLinkNear(AreaRec* pArea, const NetAddr& addr, bool fActiveLink, LinkRec** ppNear);

// The links of a link text: each word that parses as an address, the first relative to
// *pBase and each next relative to the one before, handed to addLink. Returns where the
// first other word begins, or the end of the text.
template <class Ch, class AddLink>
Ch* CfgReadLinks(Ch* p, NetAddr* pBase, AddLink addLink) {
  while (UtiSkipBlanks(p)) {
    NetAddr addr = *pBase;
    const char* pEnd = UtiParseAddr(p, &addr);
    if (!pEnd) break;
    addLink(addr);
    *pBase = addr;
    p += pEnd - p;
  }
  return p;
}

void CfgRebuildAreaIndex();
void CfgClearAreaIndex();
void CfgRebuildNodeIndex();
void CfgClearNodeIndex();
