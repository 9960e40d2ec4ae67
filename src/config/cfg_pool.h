// Memory for records and texts that live until the process ends (links, description
// entries), carved out of large zero-filled blocks: a large hub's hundreds of
// thousands of links then cost a few allocations instead of one each, and no heap
// bookkeeping per record. Nothing carved out is given back to the heap; a record that
// is dropped may be kept for reuse by its owner (see UtiRemoveLink).
#pragma once

#include <cstddef>
#include <vector>

// One pool. A pool is used by one thread at a time; what it hands out may be read by any.
class CfgPool {
 public:
  // A zero-filled block of `size` bytes, aligned for any record. Null when memory runs
  // out (the caller logs its own "! Insufficient memory (...)" line).
  void* Alloc(size_t size);
  // The same, aligned to `align` (a power of two up to that of any record) only.
  void* Alloc(size_t size, size_t align);
  // A copy of the first `cch` characters of the text with a terminator, or null.
  char* StrDup(const char* psz, size_t cch);

 private:
  std::vector<char*> blocks_;  // every block, so they stay reachable for the leak checker
  char* pNext_ = nullptr;      // the free part of the newest block
  size_t cbLeft_ = 0;
};

// CfgPool::Alloc of the configuration's pool.
void* CfgPoolAlloc(size_t size);

// The same for an area record (CfgAllocPoolArea), aligned as one, from blocks that
// hold area records only.
void* CfgPoolAllocArea(size_t size);

// CfgPool::StrDup of the configuration's pool.
char* CfgPoolStrDup(const char* psz, size_t cch);
