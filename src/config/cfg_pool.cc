#include "config/cfg_pool.h"

#include <cstring>
#include <vector>

#include "frame/alloc.h"

namespace {

constexpr size_t kBlockSize = size_t(1) << 20;
constexpr size_t kAlign = alignof(std::max_align_t);

struct Pool {
  std::vector<char*> blocks;  // every block, so they stay reachable for the leak checker
  char* pNext = nullptr;      // the free part of the newest block
  size_t cbLeft = 0;
};
Pool& g_pool = *new Pool;  // never destroyed, as what it hands out

}  // namespace

void* CfgPoolAlloc(size_t size) {
  size = (size + kAlign - 1) & ~(kAlign - 1);
  if (size > g_pool.cbLeft) {
    // A request larger than a quarter block gets a block of its own, so that the rest
    // of the current block is not thrown away for it.
    size_t cbBlock = size > kBlockSize / 4 ? size : kBlockSize;
    char* pBlock = static_cast<char*>(UtiAlloc(cbBlock, kAllocZero));
    if (!pBlock) return nullptr;
    g_pool.blocks.push_back(pBlock);
    if (cbBlock != kBlockSize) return pBlock;
    g_pool.pNext = pBlock;
    g_pool.cbLeft = cbBlock;
  }
  void* p = g_pool.pNext;
  g_pool.pNext += size;
  g_pool.cbLeft -= size;
  return p;
}

char* CfgPoolStrDup(const char* psz, size_t cch) {
  char* pszCopy = static_cast<char*>(CfgPoolAlloc(cch + 1));
  if (pszCopy) std::memcpy(pszCopy, psz, cch);  // the terminator is already there
  return pszCopy;
}
