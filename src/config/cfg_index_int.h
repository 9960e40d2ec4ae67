// What the indexes beside the record lists share: the address key, appending through
// a kept tail, the area lookups with a given tag hash, and the halves of
// CfgRebuildIndexes / CfgClearIndexes.
#pragma once

#include <cstdint>

#include "config/cfg_records.h"
#include "util/netaddr.h"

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

// UtiFindArea and UtiCreateArea with the tag's CfgTagHash given, so that a line that
// looks its tag up and then creates the area hashes the tag once.
AreaRec* CfgFindAreaHashed(const char* pszTag, uint32_t dwHash);
AreaRec* CfgCreateAreaHashed(const char* pszTag, char chGroup, uint32_t dwHash);

void CfgRebuildAreaIndex();
void CfgClearAreaIndex();
void CfgRebuildNodeIndex();
void CfgClearNodeIndex();
