// Checked string and memory wrappers. Each takes the call site (module name and line)
// first; a null pointer argument logs the call site and the argument's label, then
// ends the process through UtiFatalExit.
//
// A source file names its module once, with TRV_MODULE("TRVCFG"); the X_ macros then
// add the call site, so no call site is typed by hand:
//   TRV_MODULE("TRVUTI");
//   size_t n = X_STRLEN(psz);
#pragma once

#include <cstddef>

#define TRV_MODULE(name) [[maybe_unused]] static const char* const trvModuleName = name

size_t x_strlen(const char* site, unsigned long line, const char* psz);
char* x_strcpy(const char* site, unsigned long line, char* psz1, const char* psz2);
char* x_strncpy(const char* site, unsigned long line, char* psz1, const char* psz2, size_t n);
char* x_strcat(const char* site, unsigned long line, char* psz1, const char* psz2);
int x_strcmp(const char* site, unsigned long line, const char* psz1, const char* psz2);
int x_stricmp(const char* site, unsigned long line, const char* psz1, const char* psz2);
char* x_strlwr(const char* site, unsigned long line, char* psz);
char* x_strupr(const char* site, unsigned long line, char* psz);
char* x_strchr(const char* site, unsigned long line, const char* psz, int ch);
char* x_strrchr(const char* site, unsigned long line, const char* psz, int ch);
char* x_strstr(const char* site, unsigned long line, const char* psz1, const char* psz2);
void* x_memchr(const char* site, unsigned long line, const void* p, int ch, size_t n);
void* x_memset(const char* site, unsigned long line, void* p, int ch, size_t n);
int x_memcmp(const char* site, unsigned long line, const void* p1, const void* p2, size_t n);
int x_memicmp(const char* site, unsigned long line, const void* p1, const void* p2, size_t n);
void* x_memcpy(const char* site, unsigned long line, void* p1, const void* p2, size_t n);
void* x_memmove(const char* site, unsigned long line, void* p1, const void* p2, size_t n);

#define X_STRLEN(s) x_strlen(trvModuleName, __LINE__, (s))
#define X_STRCPY(d, s) x_strcpy(trvModuleName, __LINE__, (d), (s))
#define X_STRNCPY(d, s, n) x_strncpy(trvModuleName, __LINE__, (d), (s), (n))
#define X_STRCAT(d, s) x_strcat(trvModuleName, __LINE__, (d), (s))
#define X_STRCMP(a, b) x_strcmp(trvModuleName, __LINE__, (a), (b))
#define X_STRICMP(a, b) x_stricmp(trvModuleName, __LINE__, (a), (b))
#define X_STRLWR(s) x_strlwr(trvModuleName, __LINE__, (s))
#define X_STRUPR(s) x_strupr(trvModuleName, __LINE__, (s))
#define X_STRCHR(s, c) x_strchr(trvModuleName, __LINE__, (s), (c))
#define X_STRRCHR(s, c) x_strrchr(trvModuleName, __LINE__, (s), (c))
#define X_STRSTR(a, b) x_strstr(trvModuleName, __LINE__, (a), (b))
#define X_MEMCHR(p, c, n) x_memchr(trvModuleName, __LINE__, (p), (c), (n))
#define X_MEMSET(p, c, n) x_memset(trvModuleName, __LINE__, (p), (c), (n))
#define X_MEMCMP(a, b, n) x_memcmp(trvModuleName, __LINE__, (a), (b), (n))
#define X_MEMICMP(a, b, n) x_memicmp(trvModuleName, __LINE__, (a), (b), (n))
#define X_MEMCPY(d, s, n) x_memcpy(trvModuleName, __LINE__, (d), (s), (n))
#define X_MEMMOVE(d, s, n) x_memmove(trvModuleName, __LINE__, (d), (s), (n))
