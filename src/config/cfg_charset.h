// The character set of the configuration's 8-bit text (descriptions, names), named by
// TextCharset, and its conversion to UTF-8 for what is written for other programs.
#pragma once

#include <string>

// The character set when TextCharset names none: the DOS code page of most systems.
inline constexpr char kDefaultTextCharset[] = "CP437";

// The character set that TextCharset named, else kDefaultTextCharset.
const char* CfgTextCharset();

// The text (null counts as empty) as UTF-8; what cannot be converted becomes U+FFFD.
std::string CfgTextToUtf8(const char* pszText);
