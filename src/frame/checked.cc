/*
 * Puts a null check in front of the C string and memory functions, so that a null pointer ends the
 * process with a logged call site. The x_ functions pass their pointers to CheckArg in parameter
 * order before they touch any of them. CheckArg does not come back for a null pointer, so the code
 * after it relies on non-null values. Lengths and room in the destination are the caller's duty.
 */
#include "frame/checked.h"

#include <cstring>

#include "frame/fatal.h"
#include "frame/log.h"
#include "frame/version.h"

namespace {

void CheckArg(const char* site, unsigned long line, const void* p, const char* label) {
  if (p) return;
  UtiLogMsg("\n%s(%lu): %s == NULL in v%s %s\a\n", site ? site : "?", line, label,
            TrvVersion(), kTrvBuildStamp);
  UtiFatalExit();
}

// The C library promises only the sign of a comparison result. Reducing it to -1, 0 or 1 gives the
// same values that x_stricmp and x_memicmp return.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Folds A to Z alone, whatever the locale. The unsigned parameter keeps bytes from 128 up
// positive, so they sort after ASCII.
int FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

}  // namespace

size_t x_strlen(const char* site, unsigned long line, const char* psz) {
  CheckArg(site, line, psz, "x_strlen: psz");
  return std::strlen(psz);
}

char* x_strcpy(const char* site, unsigned long line, char* psz1, const char* psz2) {
  CheckArg(site, line, psz1, "x_strcpy: psz1");
  CheckArg(site, line, psz2, "x_strcpy: psz2");
  return std::strcpy(psz1, psz2);
}

// When psz2 has n characters or more, the result gets no terminating zero; when it is shorter, the
// rest of the n bytes is zero-filled.
char* x_strncpy(const char* site, unsigned long line, char* psz1, const char* psz2, size_t n) {
  CheckArg(site, line, psz1, "x_strncpy: psz1");
  CheckArg(site, line, psz2, "x_strncpy: psz2");
  return std::strncpy(psz1, psz2, n);
}

char* x_strcat(const char* site, unsigned long line, char* psz1, const char* psz2) {
  CheckArg(site, line, psz1, "x_strcat: psz1");
  CheckArg(site, line, psz2, "x_strcat: psz2");
  return std::strcat(psz1, psz2);
}

int x_strcmp(const char* site, unsigned long line, const char* psz1, const char* psz2) {
  CheckArg(site, line, psz1, "x_strcmp: psz1");
  CheckArg(site, line, psz2, "x_strcmp: psz2");
  return Sign(std::strcmp(psz1, psz2));
}

int x_stricmp(const char* site, unsigned long line, const char* psz1, const char* psz2) {
  CheckArg(site, line, psz1, "x_stricmp: psz1");
  CheckArg(site, line, psz2, "x_stricmp: psz2");
  const unsigned char* a = reinterpret_cast<const unsigned char*>(psz1);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(psz2);
  // Equal characters fold alike: the common prefix is skipped without folding.
  while (*a == *b && *a) {
    ++a;
    ++b;
  }
  for (;; ++a, ++b) {
    int ca = FoldAscii(*a), cb = FoldAscii(*b);
    // The string that ends first sorts lower: "ab" against "abc" compares 0 with 'c' and gives -1.
    // Past this line both values are equal, so a zero means both strings ended.
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

char* x_strlwr(const char* site, unsigned long line, char* psz) {
  CheckArg(site, line, psz, "x_strlwr: psz");
  for (char* p = psz; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + ('a' - 'A'));
  return psz;
}

char* x_strupr(const char* site, unsigned long line, char* psz) {
  CheckArg(site, line, psz, "x_strupr: psz");
  for (char* p = psz; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - ('a' - 'A'));
  return psz;
}

char* x_strchr(const char* site, unsigned long line, const char* psz, int ch) {
  CheckArg(site, line, psz, "x_strchr: psz");
  return const_cast<char*>(std::strchr(psz, ch));
}

char* x_strrchr(const char* site, unsigned long line, const char* psz, int ch) {
  CheckArg(site, line, psz, "x_strrchr: psz");
  return const_cast<char*>(std::strrchr(psz, ch));
}

char* x_strstr(const char* site, unsigned long line, const char* psz1, const char* psz2) {
  CheckArg(site, line, psz1, "x_strstr: psz1");
  CheckArg(site, line, psz2, "x_strstr: psz2");
  return const_cast<char*>(std::strstr(psz1, psz2));
}

void* x_memchr(const char* site, unsigned long line, const void* p, int ch, size_t n) {
  CheckArg(site, line, p, "x_memchr: p");
  return const_cast<void*>(std::memchr(p, ch, n));
}

void* x_memset(const char* site, unsigned long line, void* p, int ch, size_t n) {
  CheckArg(site, line, p, "x_memset: p");
  return std::memset(p, ch, n);
}

int x_memcmp(const char* site, unsigned long line, const void* p1, const void* p2, size_t n) {
  CheckArg(site, line, p1, "x_memcmp: p1");
  CheckArg(site, line, p2, "x_memcmp: p2");
  return Sign(std::memcmp(p1, p2, n));
}

// A zero byte does not end this comparison, unlike x_stricmp. With n 0 the result is 0, but both
// pointers must still be non-null.
int x_memicmp(const char* site, unsigned long line, const void* p1, const void* p2, size_t n) {
  CheckArg(site, line, p1, "x_memicmp: p1");
  CheckArg(site, line, p2, "x_memicmp: p2");
  const unsigned char* a = static_cast<const unsigned char*>(p1);
  const unsigned char* b = static_cast<const unsigned char*>(p2);
  for (size_t i = 0; i < n; ++i) {
    int ca = FoldAscii(a[i]), cb = FoldAscii(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

void* x_memcpy(const char* site, unsigned long line, void* p1, const void* p2, size_t n) {
  CheckArg(site, line, p1, "x_memcpy: p1");
  CheckArg(site, line, p2, "x_memcpy: p2");
  return std::memcpy(p1, p2, n);
}

// The two blocks may overlap here; for x_memcpy they must not.
void* x_memmove(const char* site, unsigned long line, void* p1, const void* p2, size_t n) {
  CheckArg(site, line, p1, "x_memmove: p1");
  CheckArg(site, line, p2, "x_memmove: p2");
  return std::memmove(p1, p2, n);
}
