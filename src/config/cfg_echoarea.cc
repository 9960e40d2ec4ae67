// The EchoArea lines of both files, merged into one area record per tag, and the other
// keywords of Squish's file that Tarvik takes over.
//
// The line offsets kept in the area record are positions in the work buffer, which
// holds the line as read with its leading blanks: the configuration update reads the
// line again into the same buffer and finds the same characters there.
#include <string>

#include "config/cfg_descr.h"
#include "config/cfg_flags.h"
#include "config/cfg_handlers.h"
#include "config/cfg_index_int.h"
#include "config/cfg_ops.h"
#include "config/cfg_reader.h"
#include "config/cfg_records.h"
#include "config/cfg_tag_index.h"
#include "config/cfg_tokens.h"
#include "frame/checked.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "util/uti_addr.h"
#include "util/uti_strings.h"
#include "util/uti_wild.h"

TRV_MODULE("TRVCFG");

namespace {

constexpr size_t kMaxOrigin = sizeof(CfgSettings::achOrigin) - 1;

uint32_t LineOffset(const char* p) { return static_cast<uint32_t>(p - pchWorkBuf); }

bool IsCommentStart(char ch) { return ch == ';' || ch == '%'; }

// The links of a line: each token that parses as an address, the first relative to
// *pBase and each next relative to the one before. Returns where the first other
// token begins (or the end of the line); that token must be the inline comment.
template <class AddLink>
char* ReadLinks(char* p, NetAddr* pBase, AddLink addLink) {
  for (;;) {
    if (!UtiSkipBlanks(p)) return p;
    NetAddr addr = *pBase;
    char* pEnd = UtiParseAddr(p, &addr);
    if (!pEnd) break;
    addLink(addr);
    *pBase = addr;
    p = pEnd;
  }
  if (!IsCommentStart(*p)) CfgLineFatal("Invalid address: '%.128s'\n", p);
  return p;
}

void AddGroupLetter(char chGroup) {
  if (achAllGroups.find(chGroup) == std::string::npos) achAllGroups += chGroup;
}

// The description in double quotes at p, if there is one; p is left after it. A new
// area takes a non-empty one.
void ReadOwnDescription(char*& p, AreaRec* pNewArea) {
  if (UtiSkipBlanks(p) != '"') return;
  char* pText = p + 1;
  char* pClose = X_STRCHR(pText, '"');
  if (!pClose) CfgLineFatal("Invalid echo area description: '%.128s'\n", pText);
  p = pClose + 1;
  if (!pNewArea || pClose == pText) return;
  pNewArea->pszDescr = UtiStrDup(pText, static_cast<int>(pClose - pText));
  if (!pNewArea->pszDescr) CfgLineFatal("Insufficient memory (area descr)\n");
}

// Area flags of a new area: tokens whose second character names a flag, parsed one
// after another. An inline comment is never taken for a flag, even ";R...".
void ReadOwnFlags(char*& p, AreaRec* pArea) {
  AreaFlagTarget target{&pArea->flags, &pArea->level, &pArea->pszRules};
  while (UtiSkipBlanks(p) && !IsCommentStart(*p)) {
    size_t cch = CfgParseAreaFlag(p, target);
    if (!cch) return;
    p += cch;
  }
}

// What the first line of an area gives besides its links: the description (its own,
// else one from the description list when it has none but the default), the flags,
// and where the links begin.
void ReadNewAreaFields(char*& p, AreaRec* pArea) {
  ReadOwnDescription(p, pArea);
  const char* pszDescr = pArea->pszDescr;
  if (!pszDescr || !*pszDescr || pszDescr == cfg.pszDefAreaDescr) {
    if (char* pszFound = UtiFindDescr(pArea->achTag)) pArea->pszDescr = pszFound;
  }
  ReadOwnFlags(p, pArea);
  UtiSkipBlanks(p);
  pArea->ofsOwnLinks = LineOffset(p);
}

// A repeated line skips the flags without looking at them.
void SkipOwnFlags(char*& p) {
  while (UtiSkipBlanks(p) == '+' || *p == '-') p = CfgTokenEnd(p);
}

// The group of an area that only Squish's file defines: that of the first NewArea mask
// record matching the tag, else the default record's, else N.
char GroupForNewTag(const char* pszTag) {
  NewAreaInfo* pDefault = &cfg.newAreaDefault;
  char chGroup = 0;
  for (NewAreaInfo* p = cfg.pNewAreas; p; p = p->pNext) {
    if (p == pDefault || !p->pszMask || !UtiWildMatch(pszTag, p->pszMask)) continue;
    chGroup = p->chGroup;
    break;
  }
  if (!chGroup) chGroup = pDefault->chGroup;
  return chGroup ? chGroup : 'N';
}

bool FlagTakesAddress(char chLetter) {
  return chLetter == '+' || chLetter == 'p' || chLetter == 'P' || chLetter == 'x' || chLetter == 'X';
}

// The Squish flags at p: every token that begins with "-", up to the first that does
// not. A flag naming a node must give a valid address, which the link addresses after
// it are then relative to. Returns where the flags end (after their blanks); pFirst
// gets where they begin, or null when there are none.
char* ReadSqshFlags(char* p, NetAddr* pBase, char** ppFirst) {
  *ppFirst = nullptr;
  while (UtiSkipBlanks(p) == '-') {
    if (!*ppFirst) *ppFirst = p;
    bool fUnclosed = false;
    char* pEnd = const_cast<char*>(UtiFlagTokenEnd(p, false, &fUnclosed));
    if (fUnclosed) CfgLineFatal("Invalid address: '%s'\n", p);
    if (FlagTakesAddress(p[1])) {
      NetAddr addr = *pBase;
      char* pAddrEnd = UtiParseAddr(p + 2, &addr);
      if (!pAddrEnd || pAddrEnd != pEnd) CfgLineFatal("Invalid address: '%s'\n", p);
      *pBase = addr;
    }
    p = pEnd;
  }
  return p;
}

// An active link from Squish's file. The same node linked passively by the own file is
// made active, and both lines are marked for rewriting.
void AddActiveLink(AreaRec* pArea, const NetAddr& addr, LinkRec** ppNear) {
  if (CfgAddLinkNear(pArea, addr, true, ppNear)) return;
  LinkRec* pLink = *ppNear;
  if (!(pLink->flags & fActive)) {
    UtiSwitchLink(pArea, pLink, true);
    CfgLineError("Warning -- %s is both active and passive for area '%s'\n", UtiFormatAddr(addr),
                 pArea->achTag);
  }
}

}  // namespace

void CfgOwnEchoArea(char* pszArg) {
  CfgMarkSection(kSeenOwnEchoArea, "Tarvik config: scanning echo area definitions...\n");
  char* p = pszArg;
  if (!*p) CfgLineFatal("Echo area tag missing\n");
  char* pszTag = p;
  p = CfgTokenEnd(p);
  if (!*p) CfgLineFatal("Echo area group missing\n");
  *p++ = '\0';

  uint32_t dwHash = CfgTagHash(pszTag);
  AreaRec* pArea = CfgFindAreaHashed(pszTag, dwHash);
  bool fRepeat = pArea != nullptr;
  UtiSkipBlanks(p);
  char chGroup = UtiToUpper(*p);
  if (chGroup < 'A' || chGroup > 'Z') CfgLineFatal("Invalid echo area group: '%.128s'\n", p);
  ++p;
  if (!fRepeat) {
    pArea = CfgCreateAreaHashed(pszTag, chGroup, dwHash);
    pArea->flags |= fOwnDefined;
    AddGroupLetter(chGroup);
  }

  if (fRepeat) {
    ReadOwnDescription(p, nullptr);
    SkipOwnFlags(p);
  } else {
    ReadNewAreaFields(p, pArea);
  }

  NetAddr base = netPrimary;
  LinkRec* pNear = nullptr;
  p = ReadLinks(p, &base, [pArea, &pNear](const NetAddr& addr) { CfgAddLinkNear(pArea, addr, false, &pNear); });
  if (*p && !fRepeat) pArea->ofsOwnComment = LineOffset(p);
}

void CfgSqshEchoArea(char* pszArg) {
  CfgMarkSection(kSeenSqshEchoArea, "Squish config: scanning echo area definitions...\n");
  char* p = pszArg;
  if (!*p) CfgLineFatal("Echo area tag missing\n");
  char* pszTag = p;
  p = CfgTokenEnd(p);
  while (UtiIsBlank(*p)) *p++ = '\0';

  uint32_t dwHash = CfgTagHash(pszTag);
  AreaRec* pArea = CfgFindAreaHashed(pszTag, dwHash);
  if (!pArea) pArea = CfgCreateAreaHashed(pszTag, GroupForNewTag(pszTag), dwHash);
  bool fRepeat = (pArea->flags & fSqshDefined) != 0;
  pArea->flags |= fSqshDefined;

  char* pPath = p;
  p = CfgTokenEnd(p);
  if (!fRepeat) {
    pArea->pszPath = UtiStrDup(pPath, static_cast<int>(p - pPath));
    if (!pArea->pszPath) CfgLineFatal("Insufficient memory (filename)\n");
  }

  NetAddr base = netPrimary;
  char* pFlags = nullptr;
  p = ReadSqshFlags(p, &base, &pFlags);
  if (!fRepeat) {
    pArea->ofsSqshLinks = LineOffset(p);
    pArea->ofsSqshFlags = pFlags ? LineOffset(pFlags) : pArea->ofsSqshLinks;
    if (pFlags) {
      pArea->pszSqshFlags = UtiStrDup(pFlags, static_cast<int>(p - pFlags));
      if (!pArea->pszSqshFlags) CfgLineFatal("Insufficient memory (areaflags)\n");
    }
  }

  LinkRec* pNear = nullptr;
  p = ReadLinks(p, &base, [pArea, &pNear](const NetAddr& addr) { AddActiveLink(pArea, addr, &pNear); });
  if (*p && !fRepeat) pArea->ofsSqshComment = LineOffset(p);
}

void CfgSqshBadArea(char* pszArg) {
  char* p = pszArg;
  CfgCutToken(p);
  char* pszPath = CfgCutToken(p);
  if (!pszPath) {
    CfgLineError("Warning -- bad messages path missing\n");
    return;
  }
  // Taken whole: on POSIX a path cut at a fixed length names another folder.
  cfg.achBadMail = pszPath;
  if (*p && UtiIsSquishBase(p)) RunFlags |= fBadMailSquish;
}

void CfgSqshAreasBbs(char*) { CfgLineFatal("Squish AreasBBS mode can't be used with Tarvik\n"); }

void CfgSqshAddress(char* pszArg) {
  if (wCfgSeen & kSeenSqshAddress) return;
  wCfgSeen |= kSeenSqshAddress;
  NetAddr addr{};
  if (!UtiParseAddr(pszArg, &addr)) CfgLineFatal("Invalid address: '%s'\n", pszArg);
  if (addr != netPrimary) CfgLineFatal("Different primary address specified for Squish and Tarvik\n");
}

void CfgSqshPointNet(char* pszArg) { cfg.wPointNet = CfgLeadingNumber(pszArg); }

void CfgSqshOrigin(char* pszArg) {
  if (!*pszArg) CfgLineFatal("Missing origin line: '%s'\n", pszArg);
  size_t len = X_STRLEN(pszArg);
  if (len > kMaxOrigin) CfgLineFatal("Invalid origin line: '%s'\n", pszArg);
  X_MEMCPY(cfg.achOrigin, pszArg, len + 1);
}

void CfgSqshNewAreaPlace(char*) { RunFlags |= fSqshPlaceMark; }
