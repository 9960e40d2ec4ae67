#include "config/cfg_tokens.h"

#include <cstdarg>
#include <cstdio>

#include "frame/fatal.h"
#include "frame/log.h"

void CfgLineFatal(const char* pszFormat, ...) {
  char message[1024];
  va_list args;
  va_start(args, pszFormat);
  std::vsnprintf(message, sizeof message, pszFormat, args);
  va_end(args);
  CfgLineError("%s", message);
  UtiExit(255);
}

void CfgLogFatal(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  UtiLogMsgV(pszFormat, args);
  va_end(args);
  UtiExit(255);
}

char* CfgTokenEnd(char* p) {
  while (*p && !UtiIsBlank(*p)) ++p;
  return p;
}

char* CfgCutToken(char*& p) {
  if (!UtiSkipBlanks(p)) return nullptr;
  char* pszToken = p;
  p = CfgTokenEnd(p);
  if (*p) *p++ = '\0';
  return pszToken;
}

uint16_t CfgLeadingNumber(const char* p, int* pcch) {
  uint16_t value = 0;
  int cch = 0;
  while (UtiIsDigit(p[cch])) {
    value = static_cast<uint16_t>(value * 10 + (p[cch] - '0'));
    ++cch;
  }
  if (pcch) *pcch = cch;
  return value;
}
