// Small helpers that the keyword handlers share: cutting tokens off the argument text
// and ending the run on a configuration error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/uti_strings.h"
#include "util/uti_wild.h"

// Logs the text through CfgLineError ("! Line <n> in <file>: <text>") and ends the run with 255.
[[noreturn]] void CfgLineFatal(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// Logs the line directly through UtiLogMsg and ends the run with 255 (for the errors
// inside the files that a keyword names, which are not lines of the configuration).
[[noreturn]] void CfgLogFatal(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// Skips blanks and returns the token found there, cut off by a NUL written over the
// blank that ends it; p is left after that blank. Null when only blanks are left.
char* CfgCutToken(char*& p);

// The end of the token that starts at p: the first blank or the terminator.
char* CfgTokenEnd(char* p);
const char* CfgTokenEnd(const char* p);

// The text without the blanks at either end.
std::string CfgTrimmed(std::string_view text);

// The value of the leading decimal digits; *pcch gets how many digits there were. No
// digits give 0, and a number above 65535 gives 65535: a level, a limit or a day count
// written too large stays the largest there is instead of wrapping round to a small one
// (a level of 65536 would open an area to every node, a timeout of 65536 days turn the
// timeout off).
uint16_t CfgLeadingNumber(const char* p, int* pcch = nullptr);

// The low 16 bits of the leading decimal digits (0 when none), for the message limits,
// whose out-of-range values fall back to their defaults anyway.
uint16_t CfgLeadingNumberLow16(const char* p);

// The group letters of a token in the order written, each letter kept once (in the case
// it was first written). A character that is not a letter A to Z in either case, nor a
// "*" where fStar allows one, reports "Invalid group character: '%c'" (fatal).
std::string CfgGroupLetters(const char* pszToken, bool fStar);
