// Strings shared by every module: heap copies, the string hash, bounded name lists and
// tagged string lists. Letter case is folded for ASCII letters only, so results never
// depend on the locale.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Characters --------------------------------------------------------------------

// A blank: space, tab, line feed, carriage return, vertical tab or form feed (the last
// five are the codes from tab to carriage return).
constexpr bool UtiIsBlank(char ch) {
  return ch == ' ' || static_cast<unsigned char>(ch - '\t') <= '\r' - '\t';
}
inline bool UtiIsDigit(char ch) { return ch >= '0' && ch <= '9'; }
inline char UtiToUpper(char ch) { return (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch; }
inline char UtiToLower(char ch) { return (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch; }

// Moves the position past blanks and returns the character found there (0 at the end).
inline char UtiSkipBlanks(const char*& psz) {
  while (UtiIsBlank(*psz)) ++psz;
  return *psz;
}
inline char UtiSkipBlanks(char*& psz) {
  while (UtiIsBlank(*psz)) ++psz;
  return *psz;
}

// Case-insensitive equality of two texts; false when either is null.
bool UtiStrEqualNoCase(const char* psz1, const char* psz2);

// ---- Heap copies and the hash --------------------------------------------------------

// The number of characters among the first `length` of the text (all of it for -1),
// stopping early at its terminator: the text is never read past its end.
size_t UtiStrSpan(const char* psz, int length);

// A heap copy (UtiAlloc, freed with UtiFree) of the first `length` characters of the
// text, or of the whole text for -1, with a terminator. The copy stops early at the
// text's own terminator. Null for a null text or when memory runs out.
char* UtiStrDup(const char* psz, int length = -1);

// A zero-filled block of `cbHead` bytes followed by a copy of the first `length`
// characters of the text (all of it for -1) and a terminator: a record that carries its
// text inside (cbHead is offsetof the record's trailing char array). Null for a null
// text or when memory runs out.
void* UtiAllocWithText(size_t cbHead, const char* psz, int length);

// The case-insensitive 31-bit hash of keywords, tags and string lists:
//   h = (h << 4) + lower(c); g = h & 0xF0000000; if (g) h |= (g >> 24) | g;
// over every character, then h & 0x7FFFFFFF. Only A to Z are folded. "" hashes to 0.
uint32_t UtiStrHash(const char* psz);

// ---- Name lists ------------------------------------------------------------------------
// A name list is an array of n string pointers used from the front: the first null
// pointer ends it. Entries are heap copies (UtiStrDup). Names compare without case.

// True when the text is empty or already in the list (nothing is added), and when it
// was copied into the first free slot. False when all n slots are taken or the copy
// could not be allocated.
bool UtiNameListAdd(char** apsz, int n, const char* psz);

// True when an entry equals the text, ignoring case.
bool UtiNameListHas(char* const* apsz, int n, const char* psz);

// True when some entry is a prefix of the text, ignoring case ("RE" for "Re: hello").
bool UtiNameListPrefix(char* const* apsz, int n, const char* psz);

// ---- Tagged string lists --------------------------------------------------------------

// One entry of a tagged string list: the hash and length of its text, and the text,
// which is allocated inside the record.
struct TagString {
  TagString* pPrev;
  TagString* pNext;
  uint32_t dwHash;   // UtiStrHash of achText
  uint16_t cchText;  // characters in achText
  char achText[];
};

// Allocates an entry for the first `length` characters of the text (the whole text for
// -1, at most 65535) and inserts it at the position, as UtiListInsert does. Null when
// memory runs out or the position does not exist (nothing is inserted then).
TagString* UtiTagListAdd(TagString** ppList, const char* psz, int length, int position);

// The first entry whose hash and text (ignoring case) equal the text's; null when none.
TagString* UtiTagListFind(TagString* pList, const char* psz);
