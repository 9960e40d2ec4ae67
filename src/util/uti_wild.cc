#include "util/uti_wild.h"

#include <cstring>

#include "util/uti_strings.h"

namespace {

enum MatchResult { kMatch, kMismatch, kAbort };

bool SameNoCase(char a, char b) { return UtiToUpper(a) == UtiToUpper(b); }

// Tests the text character against the class that begins after "[" at p (and after "^"
// when negated). Sets p to the closing "]" and returns whether it is a member; returns
// false with p at the end of the pattern when the class has no closing "]".
bool ClassHas(const char*& p, char t) {
  unsigned char ut = static_cast<unsigned char>(t);
  if (!*p) return false;
  // The first member is taken as it stands, even "]" or "-".
  bool fMember = SameNoCase(*p, t);
  char chPrev = *p++;
  while (*p && *p != ']') {
    if (*p == '-' && p[1] && p[1] != ']') {
      // Ranges compare raw character codes.
      if (static_cast<unsigned char>(chPrev) <= ut && ut <= static_cast<unsigned char>(p[1])) {
        fMember = true;
      }
      chPrev = p[1];
      p += 2;
    } else {
      if (SameNoCase(*p, t)) fMember = true;
      chPrev = *p++;
    }
  }
  return fMember;
}

MatchResult DoMatch(const char* t, const char* p) {
  for (; *p; ++t, ++p) {
    if (!*t && *p != '*') return kAbort;
    switch (*p) {
      case '?':
        break;
      case '*': {
        while (*++p == '*') {
        }
        if (!*p) return kMatch;
        if (!*t) return kAbort;
        for (; *t; ++t) {
          MatchResult result = DoMatch(t, p);
          if (result != kMismatch) return result;
        }
        // Every later position of an enclosing star would run out the same way.
        return kAbort;
      }
      case '[': {
        bool fNegated = p[1] == '^';
        p += fNegated ? 2 : 1;
        bool fMember = ClassHas(p, *t);
        // A class without its closing "]" can match nothing, wherever it is tried.
        if (!*p) return kAbort;
        if (fMember == fNegated) return kMismatch;
        break;
      }
      case '\\':
        // A trailing backslash stands for itself.
        if (p[1]) ++p;
        [[fallthrough]];
      default:
        if (!SameNoCase(*t, *p)) return kMismatch;
        break;
    }
  }
  return *t ? kMismatch : kMatch;
}

// The token "-<ch>" of the Squish flags before the first word that is not a flag; null
// when there is none.
const char* FindFlagToken(const char* p, char ch) {
  if (!p) return nullptr;
  while (UtiSkipBlanks(p) == '-') {
    if (p[1] == ch) return p;
    p = UtiFlagTokenEnd(p + 1, true);
  }
  return nullptr;
}

bool HasFlagToken(const char* p, char ch) { return FindFlagToken(p, ch) != nullptr; }

}  // namespace

bool UtiWildMatch(const char* pszText, const char* pszPattern) {
  if (!pszText || !pszPattern || !*pszText || !*pszPattern) return false;
  return DoMatch(pszText, pszPattern) == kMatch;
}

bool UtiHasWildcards(const char* psz) {
  if (!psz) return false;
  for (; *psz; ++psz) {
    if (*psz == '*' || *psz == '?' || *psz == '[' || *psz == ']') return true;
  }
  return false;
}

bool UtiHasNonTagChar(const char* psz) {
  if (!psz) return false;
  // Robots read these first characters as commands ("%HELP", "~TAG", "-TAG").
  if (*psz && std::strchr("%~&#=!+-", *psz)) return true;
  for (; *psz; ++psz) {
    unsigned char ch = static_cast<unsigned char>(*psz);
    if (ch < 0x21 || ch > 0x7E || std::strchr("\"'(){}<>|\\/:;,=%!", ch)) return true;
  }
  return false;
}

bool UtiHasGroup(const char* pszGroups, char ch, bool* pfLower) {
  bool fFound = false;
  bool fLower = false;
  if (pszGroups) {
    for (const char* p = pszGroups; *p; ++p) {
      if (!SameNoCase(*p, ch)) continue;
      fFound = true;
      if (*p >= 'a' && *p <= 'z') fLower = true;
    }
  }
  if (pfLower) *pfLower = fLower;
  return fFound;
}

const char* UtiFlagTokenEnd(const char* p, bool fDashEnds, bool* pfUnclosed) {
  bool fQuoted = false;
  for (; *p; ++p) {
    if (*p == '"') {
      fQuoted = !fQuoted;
    } else if (!fQuoted && (UtiIsBlank(*p) || (fDashEnds && *p == '-'))) {
      break;
    }
  }
  if (pfUnclosed) *pfUnclosed = fQuoted;
  return p;
}

bool UtiIsSquishBase(const char* pszSqshFlags) { return HasFlagToken(pszSqshFlags, '$'); }

bool UtiIsPassthru(const char* pszSqshFlags) { return HasFlagToken(pszSqshFlags, '0'); }

char* UtiFindPassthruToken(char* pszSqshFlags) {
  return const_cast<char*>(FindFlagToken(pszSqshFlags, '0'));
}
