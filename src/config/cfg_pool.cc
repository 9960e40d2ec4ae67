#include "config/cfg_pool.h"

#include <cstdint>
#include <cstring>

#include "config/cfg_records.h"
#include "frame/alloc.h"

namespace {

constexpr size_t kBlockSize = size_t(1) << 20;
constexpr size_t kAlign = alignof(std::max_align_t);

// Never destroyed, as what they hand out.
CfgPool& g_pool = *new CfgPool;
CfgPool& g_areaPool = *new CfgPool;

}  // namespace

void* CfgPool::Alloc(size_t size, size_t align) {
  size_t pad = (align - reinterpret_cast<uintptr_t>(pNext_) % align) % align;
  if (pad + size > cbLeft_) {
    // A request larger than a quarter block gets a block of its own, so that the rest
    // of the current block is not thrown away for it.
    size_t cbBlock = size > kBlockSize / 4 ? size : kBlockSize;
    char* pBlock = static_cast<char*>(UtiAlloc(cbBlock, kAllocZero));  // aligned for any record
    if (!pBlock) return nullptr;
    blocks_.push_back(pBlock);
    if (cbBlock != kBlockSize) return pBlock;
    pNext_ = pBlock;
    cbLeft_ = cbBlock;
    pad = 0;
  }
  void* p = pNext_ + pad;
  pNext_ += pad + size;
  cbLeft_ -= pad + size;
  return p;
}

void* CfgPool::Alloc(size_t size) { return Alloc(size, kAlign); }

// Texts are packed one after another: a large hub's hundreds of thousands of short ones
// would otherwise leave a third of their pages padding.
char* CfgPool::StrDup(const char* psz, size_t cch) {
  char* pszCopy = static_cast<char*>(Alloc(cch + 1, 1));
  if (pszCopy) std::memcpy(pszCopy, psz, cch);  // the terminator is already there
  return pszCopy;
}

void* CfgPoolAlloc(size_t size) { return g_pool.Alloc(size); }

// The area records stand one after another in blocks of their own: a walk over the area
// list then reads memory in order, not scattered among the texts.
void* CfgPoolAllocArea(size_t size) { return g_areaPool.Alloc(size, alignof(AreaRec)); }

char* CfgPoolStrDup(const char* psz, size_t cch) { return g_pool.StrDup(psz, cch); }
