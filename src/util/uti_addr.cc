#include "util/uti_addr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/run_state.h"
#include "util/uti_strings.h"

NetAddr anetAddress[kMaxOwnAddr];
NetAddr& netPrimary = anetAddress[0];

namespace {

// A character with which an address component may begin.
bool IsComponentStart(char ch) { return UtiIsDigit(ch) || ch == ':' || ch == '/' || ch == '.'; }

bool IsWordEnd(char ch) { return ch == 0 || UtiIsBlank(ch); }

const char* WordEnd(const char* p) {
  while (!IsWordEnd(*p)) ++p;
  return p;
}

// Which of the separators ':' and '/' the word at p holds, found in one pass. A zone
// is read only as digits up to its ':', so a '/' anywhere in the word is one after it.
struct WordSeparators {
  bool fColon = false;
  bool fSlash = false;
};
WordSeparators SeparatorsOf(const char* p) {
  WordSeparators seps;
  for (; !IsWordEnd(*p); ++p) {
    if (*p == ':') seps.fColon = true;
    if (*p == '/') seps.fSlash = true;
  }
  return seps;
}

// Reads a decimal number that fits in 16 bits; null when there is no digit or the
// number is too large.
const char* ReadNumber(const char* p, uint16_t* pValue) {
  uint32_t digit = static_cast<unsigned char>(*p) - uint32_t{'0'};
  if (digit > 9) return nullptr;
  uint32_t value = digit;
  while ((digit = static_cast<unsigned char>(*++p) - uint32_t{'0'}) <= 9) {
    value = value * 10 + digit;
    if (value > 0xFFFF) return nullptr;
  }
  *pValue = static_cast<uint16_t>(value);
  return p;
}

// The length of the word when the text begins with it (without regard to case), else 0.
size_t StartsWith(const char* p, const char* pszWord) {
  size_t i = 0;
  for (; pszWord[i]; ++i) {
    if (UtiToLower(p[i]) != UtiToLower(pszWord[i])) return 0;
  }
  return i;
}

// The first of the words that the text begins with, longest first; its length, or 0.
size_t StartsWithOneOf(const char* p, const char* const* apszWords) {
  for (; *apszWords; ++apszWords) {
    if (size_t cch = StartsWith(p, *apszWords)) return cch;
  }
  return 0;
}

const char* const kAllFromNet[] = {"All/All.All", "All/All", "All", nullptr};
const char* const kAllFromNode[] = {"All.All", "All", nullptr};

void SetAll(AddrMask& mask, bool fZone) {
  if (fZone) mask.zone = kAddrAll;
  mask.net = mask.node = mask.point = kAddrAll;
}

// The numeric form: [zone:][net/][node][.point][@domain], the fields not written taken
// from the base in `addr`, the point 0 unless written. With fMask, "All" may replace
// the written fields from some level on. Returns the end or null.
const char* ParseNumeric(const char* p, NetAddr& addr, bool fMask) {
  const WordSeparators seps = SeparatorsOf(p);
  bool fAny = false;
  size_t cchAll;

  if (IsComponentStart(*p) && seps.fColon) {
    p = ReadNumber(p, &addr.zone);
    if (!p || *p != ':') return nullptr;
    ++p;
    if (fMask && (cchAll = StartsWithOneOf(p, kAllFromNet))) {
      SetAll(addr, false);
      p += cchAll;
      return IsWordEnd(*p) ? p : nullptr;
    }
    if (!UtiIsDigit(*p) || !seps.fSlash) return nullptr;
    fAny = true;
  }

  if (IsComponentStart(*p) && seps.fSlash) {
    p = ReadNumber(p, &addr.net);
    if (!p || *p != '/') return nullptr;
    ++p;
    if (fMask && (cchAll = StartsWithOneOf(p, kAllFromNode))) {
      addr.node = addr.point = kAddrAll;
      p += cchAll;
      return IsWordEnd(*p) ? p : nullptr;
    }
    if (!UtiIsDigit(*p)) return nullptr;
    fAny = true;
  }

  if (IsComponentStart(*p) && *p != '.') {
    p = ReadNumber(p, &addr.node);
    if (!p || !(*p == '.' || *p == '@' || IsWordEnd(*p))) return nullptr;
    fAny = true;
  }

  addr.point = 0;
  if (*p == '.') {
    ++p;
    fAny = true;
    if (fMask && (cchAll = StartsWith(p, "All"))) {
      addr.point = kAddrAll;
      p += cchAll;
    } else if (UtiIsDigit(*p)) {
      p = ReadNumber(p, &addr.point);
      if (!p) return nullptr;
    }
  }
  if (*p == '@') p = WordEnd(p);  // a domain name
  if (!fAny || !IsWordEnd(*p)) return nullptr;
  return p;
}

// The forms in which configuration lines and requests write addresses almost always:
// zone:net/node, net/node or node, each with an optional .point, and .point alone, in
// digits. Gives what ParseNumeric gives for them, in one pass; null for any other word
// (or a number too large), which ParseNumeric then decides.
const char* ParseCommonForm(const char* p, NetAddr& addr) {
  // The fields are read into locals and stored together at the end.
  uint16_t zone = addr.zone, net = addr.net, node = addr.node, point = 0;
  if (*p != '.') {
    uint16_t first = 0;
    if (!(p = ReadNumber(p, &first))) return nullptr;
    if (*p == ':') {
      zone = first;
      if (!(p = ReadNumber(p + 1, &net)) || *p != '/') return nullptr;
      if (!(p = ReadNumber(p + 1, &node))) return nullptr;
    } else if (*p == '/') {
      net = first;
      if (!(p = ReadNumber(p + 1, &node))) return nullptr;
    } else {
      node = first;
    }
  }
  if (*p == '.' && !(p = ReadNumber(p + 1, &point))) return nullptr;
  if (!IsWordEnd(*p)) return nullptr;
  addr = NetAddr{zone, net, node, point};
  return p;
}

// The masks made of the word "All" (and "World"); null when the text is none of them.
const char* ParseAllWords(const char* p, AddrMask& mask) {
  size_t cch = StartsWith(p, "World");
  if (cch) {
    SetAll(mask, true);
    p += cch;
  } else if ((cch = StartsWith(p, "All"))) {
    p += cch;
    if (*p == ':') {
      cch = StartsWithOneOf(++p, kAllFromNet);
      if (!cch) return nullptr;
      SetAll(mask, true);
    } else if (*p == '/') {
      cch = StartsWithOneOf(++p, kAllFromNode);
      if (!cch) return nullptr;
      SetAll(mask, false);
    } else {
      SetAll(mask, true);
      cch = 0;
    }
    p += cch;
  } else {
    return nullptr;
  }
  return IsWordEnd(*p) ? p : nullptr;
}

int Level(uint16_t a, uint16_t b, int level) {
  if (a == b) return 0;
  return a < b ? -level : level;
}

// Formats into a buffer of kAddrBufLen bytes.
constexpr int kAddrBufLen = 32;

void AppendField(char* psz, uint16_t value, const char* pszFormat) {
  size_t cch = std::strlen(psz);
  std::snprintf(psz + cch, kAddrBufLen - cch, pszFormat, value);
}

void AppendMaskField(char* psz, uint16_t value, const char* pszLead) {
  size_t cch = std::strlen(psz);
  if (value == kAddrAll) {
    std::snprintf(psz + cch, kAddrBufLen - cch, "%sAll", pszLead);
  } else {
    std::snprintf(psz + cch, kAddrBufLen - cch, "%s%u", pszLead, value);
  }
}

}  // namespace

const char* UtiParseAddr(const char* psz, NetAddr* pAddr) {
  if (!psz || !pAddr) return nullptr;
  UtiSkipBlanks(psz);
  NetAddr addr = *pAddr;
  const char* pEnd = ParseCommonForm(psz, addr);
  if (!pEnd) pEnd = ParseNumeric(psz, addr, false);
  if (!pEnd || addr.zone == 0 || addr.net == 0) return nullptr;
  *pAddr = addr;
  return pEnd;
}

const char* UtiParseAddrMask(const char* psz, AddrMask* pMask) {
  if (!psz || !pMask) return nullptr;
  UtiSkipBlanks(psz);
  AddrMask mask = *pMask;
  const char* pEnd = ParseAllWords(psz, mask);
  // A word that begins with "All" or "World" is never a number.
  if (!pEnd && !StartsWith(psz, "All") && !StartsWith(psz, "World")) {
    pEnd = ParseNumeric(psz, mask, true);
  }
  if (!pEnd || mask.zone == 0 || mask.net == 0) return nullptr;
  *pMask = mask;
  return pEnd;
}

bool UtiIsMaskWild(const AddrMask& mask) {
  return mask.zone == kAddrAll || mask.net == kAddrAll || mask.node == kAddrAll ||
         mask.point == kAddrAll;
}

const char* UtiFormatAddr(const NetAddr& addr) {
  static char aachBuf[4][kAddrBufLen];
  static int iNext = 0;
  char* psz = aachBuf[iNext];
  iNext = (iNext + 1) % 4;
  psz[0] = 0;
  if (addr.zone) AppendField(psz, addr.zone, "%u:");
  AppendField(psz, addr.net, "%u/");
  AppendField(psz, addr.node, "%u");
  if (addr.point) AppendField(psz, addr.point, ".%u");
  return psz;
}

const char* UtiFormatAddrShort(const NetAddr& addr, NetAddr* pPrev) {
  static char achBuf[kAddrBufLen];
  NetAddr prev = pPrev ? *pPrev : NetAddr{};
  int level = RunFlagSet(fUseFullAddr) ? 1 : std::abs(UtiCompareAddr(addr, prev));
  std::strcpy(achBuf, " ");
  switch (level) {
    case 1:
      AppendField(achBuf, addr.zone, "%u:");
      [[fallthrough]];
    case 2:
      AppendField(achBuf, addr.net, "%u/");
      [[fallthrough]];
    case 3:
      AppendField(achBuf, addr.node, "%u");
      break;
    case 4:
      AppendField(achBuf, addr.point, ".%u");
      break;
    default:
      break;
  }
  if (addr.point && level != 4) AppendField(achBuf, addr.point, ".%u");
  if (pPrev) *pPrev = addr;
  return achBuf;
}

const char* UtiFormatAddrMask(const AddrMask& mask) {
  static char achBuf[kAddrBufLen];
  if (mask.zone == kAddrAll) return std::strcpy(achBuf, " All");
  achBuf[0] = 0;
  AppendField(achBuf, mask.zone, " %u:");
  AppendMaskField(achBuf, mask.net, "");
  AppendMaskField(achBuf, mask.node, "/");
  if (mask.point) AppendMaskField(achBuf, mask.point, ".");
  return achBuf;
}

int UtiCompareAddr(const NetAddr& a, const NetAddr& b) {
  if (int level = Level(a.zone, b.zone, 1)) return level;
  if (int level = Level(a.net, b.net, 2)) return level;
  if (int level = Level(a.node, b.node, 3)) return level;
  return Level(a.point, b.point, 4);
}

bool UtiIsAddrInList(const NetAddr* anet, int count, const NetAddr& addr) {
  if (!anet) return false;
  for (int i = 0; i < count && anet[i].zone; ++i) {
    if (anet[i] == addr) return true;
  }
  return false;
}

bool UtiIsOwnAddr(const NetAddr& addr) { return UtiIsAddrInList(anetAddress, kMaxOwnAddr, addr); }

NetAddr UtiMatchOwnAddr(const NetAddr& addr) {
  int iBest = 0;
  int levelBest = 0;
  for (int i = 0; i < kMaxOwnAddr && anetAddress[i].zone; ++i) {
    int level = std::abs(UtiCompareAddr(anetAddress[i], addr));
    if (level == 0) return anetAddress[i];
    if (level > levelBest) {
      levelBest = level;
      iBest = i;
    }
  }
  return anetAddress[iBest];
}
