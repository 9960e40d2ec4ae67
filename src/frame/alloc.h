// Heap allocation for records and buffers. Failures are returned, never reported here:
// the caller logs its own "! Insufficient memory (...)" line.
#pragma once

#include <cstddef>
#include <cstdint>

enum : unsigned { kAllocZero = 0x2 };  // flag bit 1: fill the block with zero bytes

void* UtiAlloc(size_t size, unsigned flags);
void* UtiAllocNode(uint16_t size);  // null below 8 bytes; zero-filled otherwise
void UtiFree(void* block);

// A zero-filled record of type T (a plain struct beginning with its list links).
template <class T>
T* UtiNewRec() {
  return static_cast<T*>(UtiAlloc(sizeof(T), kAllocZero));
}
