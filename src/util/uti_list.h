// Intrusive doubly linked lists. Every record kept in a list is a plain struct that
// begins with `T* pPrev; T* pNext;` followed by its own fields. A list is a pointer to
// its first record, null when empty; the functions take the address of that pointer.
// Records come from UtiAllocNode / UtiNewRec, so a fresh record has null links.
//
// Positions are 0-based; -1 stands for the end of the list (insert) or its last record
// (remove).
#pragma once

#include "frame/alloc.h"

// Inserts pNode at a position: 0 puts it first (returns 0); -1 appends it (returns the
// number of records that were in the list); k puts it after the k-th record (returns k),
// or returns -1 without inserting when the list holds fewer than k records or is empty.
template <class T>
int UtiListInsert(T** ppList, T* pNode, int position) {
  if (!ppList || !pNode || position < -1) return -1;
  T* pHead = *ppList;
  if (position == 0) {
    pNode->pPrev = nullptr;
    pNode->pNext = pHead;
    if (pHead) pHead->pPrev = pNode;
    *ppList = pNode;
    return 0;
  }
  if (!pHead) {
    if (position != -1) return -1;
    pNode->pPrev = pNode->pNext = nullptr;
    *ppList = pNode;
    return 0;
  }
  // Find the record to insert after: the k-th, or the last one for -1.
  int count = 1;
  T* pAfter = pHead;
  while (pAfter->pNext && (position == -1 || count < position)) {
    pAfter = pAfter->pNext;
    ++count;
  }
  if (position != -1 && count < position) return -1;
  pNode->pPrev = pAfter;
  pNode->pNext = pAfter->pNext;
  if (pAfter->pNext) pAfter->pNext->pPrev = pNode;
  pAfter->pNext = pNode;
  return count;
}

// Unlinks and returns the record at a 0-based position (-1: the last one), with its
// links cleared; null when there is no such record.
template <class T>
T* UtiListRemove(T** ppList, int position) {
  if (!ppList || !*ppList || position < -1) return nullptr;
  T* pNode = *ppList;
  if (position == -1) {
    while (pNode->pNext) pNode = pNode->pNext;
  } else {
    for (int i = 0; pNode && i < position; ++i) pNode = pNode->pNext;
    if (!pNode) return nullptr;
  }
  if (pNode->pPrev) {
    pNode->pPrev->pNext = pNode->pNext;
  } else {
    *ppList = pNode->pNext;
  }
  if (pNode->pNext) pNode->pNext->pPrev = pNode->pPrev;
  pNode->pPrev = pNode->pNext = nullptr;
  return pNode;
}

// Unlinks a record known to be in the list and clears its links.
template <class T>
void UtiListUnlink(T** ppList, T* pNode) {
  if (pNode->pPrev) {
    pNode->pPrev->pNext = pNode->pNext;
  } else {
    *ppList = pNode->pNext;
  }
  if (pNode->pNext) pNode->pNext->pPrev = pNode->pPrev;
  pNode->pPrev = pNode->pNext = nullptr;
}

// The 0-based position of pNode in the list, -1 when it is not there.
template <class T>
int UtiListIndex(const T* pList, const T* pNode) {
  int index = 0;
  for (const T* p = pList; p; p = p->pNext, ++index) {
    if (p == pNode) return index;
  }
  return -1;
}

// The number of records in the list.
template <class T>
int UtiListCount(const T* pList) {
  int count = 0;
  for (const T* p = pList; p; p = p->pNext) ++count;
  return count;
}

// Frees every record of the list (only the records themselves, not the texts they
// point to) and leaves the list empty.
template <class T>
void UtiListFree(T** ppList) {
  if (!ppList) return;
  T* p = *ppList;
  *ppList = nullptr;
  while (p) {
    T* pNext = p->pNext;
    UtiFree(p);
    p = pNext;
  }
}
