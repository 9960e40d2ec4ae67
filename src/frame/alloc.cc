#include "frame/alloc.h"

#include <cstdlib>

void* UtiAlloc(size_t size, unsigned flags) {
  if (flags & kAllocZero) return std::calloc(1, size ? size : 1);
  return std::malloc(size ? size : 1);
}

void* UtiAllocNode(uint16_t size) {
  // A list node holds at least its two link words.
  if (size < 8) return nullptr;
  return UtiAlloc(size, kAllocZero);
}

void UtiFree(void* block) { std::free(block); }
