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
  // The finished message goes through "%s" so that percent signs in it are not read as formats.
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

namespace {

// The characters that end a token: the NUL and the blanks, one table lookup each.
struct TokenStops {
  bool afStop[256] = {};
  constexpr TokenStops() {
    for (int ch = 0; ch < 256; ++ch) afStop[ch] = ch == 0 || UtiIsBlank(static_cast<char>(ch));
  }
};
constexpr TokenStops kTokenStops;

}  // namespace

const char* CfgTokenEnd(const char* p) {
  while (!kTokenStops.afStop[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

char* CfgTokenEnd(char* p) { return const_cast<char*>(CfgTokenEnd(static_cast<const char*>(p))); }

std::string CfgTrimmed(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && UtiIsBlank(text[first])) ++first;
  while (last > first && UtiIsBlank(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

// Works in place: from "ab cd" it returns "ab", writes a NUL over the blank and leaves p at "cd".
// After the last token p stays on the closing NUL.
char* CfgCutToken(char*& p) {
  if (!UtiSkipBlanks(p)) return nullptr;
  char* pszToken = p;
  p = CfgTokenEnd(p);
  if (*p) *p++ = '\0';
  return pszToken;
}

namespace {

// The leading decimal digits of the text: the value's low 16 bits, whether it is above
// 65535, and how many digits there were.
uint16_t ReadDigits(const char* p, bool* pfAbove, int* pcch) {
  uint32_t value = 0;
  bool fAbove = false;
  int cch = 0;
  for (; UtiIsDigit(p[cch]); ++cch) {
    value = value * 10 + static_cast<uint32_t>(p[cch] - '0');
    if (value > 0xFFFF) fAbove = true;
    // Keeping 16 bits stops long digit strings from overflowing, while fAbove stays set. For
    // "65537" CfgLeadingNumber gives 65535 and CfgLeadingNumberLow16 gives 1; without digits both
    // give 0.
    value &= 0xFFFF;
  }
  *pfAbove = fAbove;
  if (pcch) *pcch = cch;
  return static_cast<uint16_t>(value);
}

}  // namespace

uint16_t CfgLeadingNumber(const char* p, int* pcch) {
  bool fAbove = false;
  uint16_t value = ReadDigits(p, &fAbove, pcch);
  return fAbove ? uint16_t(0xFFFF) : value;
}

uint16_t CfgLeadingNumberLow16(const char* p) {
  bool fAbove = false;
  return ReadDigits(p, &fAbove, nullptr);
}

std::string CfgGroupLetters(const char* pszToken, bool fStar) {
  std::string letters;
  for (const char* q = pszToken; *q; ++q) {
    char chUpper = UtiToUpper(*q);
    bool fLetter = chUpper >= 'A' && chUpper <= 'Z';
    // A star passes only with fStar; other non-letters end the run.
    if (!fLetter && !(fStar && *q == '*')) CfgLineFatal("Invalid group character: '%c'\n", *q);
    if (!UtiHasGroup(letters.c_str(), *q)) letters += *q;
  }
  return letters;
}
