/*
 * Supplies the text handling beneath name lists and tagged lists: comparison without case, bounded
 * lengths, heap copies and a hash. UtiStrSpan settles how much of a text counts before a copy is
 * allocated. A tag entry is hashed once, when added, and lookups compare that stored hash before
 * the text, so achText must not change while the entry is listed.
 */
#include "util/uti_strings.h"

#include <cstddef>
#include <cstring>

#include "frame/alloc.h"
#include "util/uti_list.h"

bool UtiStrEqualNoCase(const char* psz1, const char* psz2) {
  if (!psz1 || !psz2) return false;
  // Equal characters are the common case and need no case folding; a NUL against any
  // other character folds to a difference.
  for (;; ++psz1, ++psz2) {
    char ch1 = *psz1, ch2 = *psz2;
    if (ch1 == ch2) {
      if (!ch1) return true;
    } else if (UtiToLower(ch1) != UtiToLower(ch2)) {
      return false;
    }
  }
}

size_t UtiStrSpan(const char* psz, int length) {
  if (!psz) return 0;
  if (length < 0) return std::strlen(psz);
  // The search ends at the first NUL, so "Hi" with length 10 gives 2; with no NUL in range the
  // length itself is the answer.
  const void* pEnd = std::memchr(psz, 0, static_cast<size_t>(length));
  return pEnd ? static_cast<size_t>(static_cast<const char*>(pEnd) - psz)
              : static_cast<size_t>(length);
}

char* UtiStrDup(const char* psz, int length) {
  if (!psz) return nullptr;
  size_t cch = UtiStrSpan(psz, length);
  char* pszCopy = static_cast<char*>(UtiAlloc(cch + 1, 0));
  if (!pszCopy) return nullptr;
  std::memcpy(pszCopy, psz, cch);
  pszCopy[cch] = 0;
  return pszCopy;
}

void* UtiAllocWithText(size_t cbHead, const char* psz, int length) {
  if (!psz) return nullptr;
  size_t cch = UtiStrSpan(psz, length);
  char* pRec = static_cast<char*>(UtiAlloc(cbHead + cch + 1, kAllocZero));
  if (pRec) std::memcpy(pRec + cbHead, psz, cch);  // the terminator is already there
  return pRec;
}

uint32_t UtiStrHash(const char* psz) {
  uint32_t h = 0;
  if (!psz) return 0;
  for (; *psz; ++psz) {
    // For "abc" h runs 0x61, 0x672, 0x6783. The cast keeps bytes above 0x7F from being added as
    // negative numbers where char is signed.
    h = (h << 4) + static_cast<unsigned char>(UtiToLower(*psz));
    // The top four bits, moved down by 24, are or-ed in (they are in h already).
    h |= (h >> 24) & 0xF0u;
  }
  return h & 0x7FFFFFFFu;
}

bool UtiNameListAdd(char** apsz, int n, const char* psz) {
  if (!psz || !*psz || UtiNameListHas(apsz, n, psz)) return true;
  for (int i = 0; i < n; ++i) {
    if (apsz[i]) continue;
    apsz[i] = UtiStrDup(psz);
    return apsz[i] != nullptr;
  }
  return false;
}

bool UtiNameListHas(char* const* apsz, int n, const char* psz) {
  for (int i = 0; i < n && apsz[i]; ++i) {
    if (UtiStrEqualNoCase(apsz[i], psz)) return true;
  }
  return false;
}

bool UtiNameListPrefix(char* const* apsz, int n, const char* psz) {
  if (!psz) return false;
  for (int i = 0; i < n && apsz[i]; ++i) {
    const char* pEntry = apsz[i];
    const char* pText = psz;
    // The text's terminator differs from whatever entry character is left, so the walk never
    // passes it: entry "RE" against "R" stops at "E" and is no prefix.
    while (*pEntry && UtiToLower(*pEntry) == UtiToLower(*pText)) {
      ++pEntry;
      ++pText;
    }
    if (!*pEntry) return true;
  }
  return false;
}

TagString* UtiTagListAdd(TagString** ppList, const char* psz, int length, int position) {
  size_t cch = UtiStrSpan(psz, length);
  // cchText has 16 bits, so the length is capped first; the stored text, length and hash then all
  // describe the same cut.
  if (cch > 0xFFFF) cch = 0xFFFF;
  TagString* pEntry = static_cast<TagString*>(
      UtiAllocWithText(offsetof(TagString, achText), psz, static_cast<int>(cch)));
  if (!pEntry) return nullptr;
  pEntry->cchText = static_cast<uint16_t>(cch);
  pEntry->dwHash = UtiStrHash(pEntry->achText);
  // An entry that found no position belongs to no list and must be freed here.
  if (UtiListInsert(ppList, pEntry, position) < 0) {
    UtiFree(pEntry);
    return nullptr;
  }
  return pEntry;
}

TagString* UtiTagListFind(TagString* pList, const char* psz) {
  if (!psz) return nullptr;
  uint32_t dwHash = UtiStrHash(psz);
  for (TagString* p = pList; p; p = p->pNext) {
    // Different texts can share a hash, so a hash match still needs the comparison.
    if (p->dwHash == dwHash && UtiStrEqualNoCase(p->achText, psz)) return p;
  }
  return nullptr;
}
