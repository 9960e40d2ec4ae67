// Area tag masks, groups and the Squish flag tokens.
//
// A wildcard pattern may hold "*" (any run of characters, also none), "?" (any one
// character), "[...]" (a class: "^" first negates it; the first member is taken as it
// stands, even "]" or "-"; "x-y" is a range of raw character codes, so ranges are
// case-sensitive, while single members ignore case) and "\" (the next character is
// literal). Everything else compares without regard to case. A class without its
// closing "]" matches nothing.
#pragma once

#include "util/uti_strings.h"  // UtiSkipBlanks

// True when the whole text matches the whole pattern; false when either is null or
// empty. Runaway backtracking over many stars is cut short: once the text has run out
// under a star, no later position of an enclosing star is tried.
bool UtiWildMatch(const char* pszText, const char* pszPattern);

// True when the text holds one of "*?[]" (and so is a mask); false for null.
bool UtiHasWildcards(const char* psz);

// True when the text holds a character that no echo tag holds: one of
// "'(){}<>|\/:;,=%! (double quote first), a blank or control byte, or a byte above 0x7E;
// or when it begins with one of %~&#=!+- as a robot's command does. "-" and "+" are tag
// characters after the first ("RU.ANTI-SPAM", "C++"), and so are the mask characters
// "*?[]". False for null.
bool UtiHasNonTagChar(const char* psz);

// True when the group string holds the character in lower or upper case. When pfLower
// is given it is set to whether the lower-case form is there (a read-only group).
// False for a null string.
bool UtiHasGroup(const char* pszGroups, char ch, bool* pfLower = nullptr);

// The end of the Squish flag token that runs from p: the first blank (with fDashEnds,
// also the first "-") outside double quotes, or the end of the text. A double quote
// opens a quoted run that the next one closes, so a value written in quotes with blanks
// or dashes in it ('-$n"Husky-project (hpt)"') stays one token. *pfUnclosed, when
// given, tells whether the text ended inside quotes.
const char* UtiFlagTokenEnd(const char* p, bool fDashEnds, bool* pfUnclosed = nullptr);

// Token tests over Squish's area flags. The flags are read token by token: each token
// must begin with "-" (the first that does not ends the scan); a token runs up to the
// next blank or "-" outside double quotes. "-$" marks a Squish base, "-0" a passthru
// area, so "-p-0" is passthru and in "-$ X -0" only the "-$" is seen. False for null.
bool UtiIsSquishBase(const char* pszSqshFlags);
bool UtiIsPassthru(const char* pszSqshFlags);
// The "-0" token that UtiIsPassthru finds, or null, for editing the flags in place.
char* UtiFindPassthruToken(char* pszSqshFlags);
