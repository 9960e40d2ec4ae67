// The EchoArea lines of both files, merged into one area record per tag, and the other
// keywords of Squish's file that Tarvik takes over.
//
// The line offsets kept in the area record are positions in the work buffer, which
// holds the line as read with its leading blanks: the configuration update reads the
// line again into the same buffer and finds the same characters there.
#include <algorithm>
#include <string>
#include <vector>

#include "config/cfg_descr.h"
#include "config/cfg_flags.h"
#include "config/cfg_handlers.h"
#include "config/cfg_index_int.h"
#include "config/cfg_ops.h"
#include "config/cfg_pool.h"
#include "config/cfg_reader.h"
#include "config/cfg_records.h"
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

uint16_t LineOffset(const char* p) { return static_cast<uint16_t>(p - pchWorkBuf); }

bool IsCommentStart(char ch) { return ch == ';' || ch == '%'; }

// What ends the links must be the inline comment or the end of the line.
void CheckLinksEnd(const char* p) {
  if (*p && !IsCommentStart(*p)) CfgLineFatal("Invalid address: '%.128s'\n", p);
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
  pNewArea->pszDescr = CfgPoolStrDup(pText, static_cast<size_t>(pClose - pText));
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
  if (!pszDescr || !*pszDescr || pszDescr == cfg.pszDefAreaDescr) CfgWantListDescr(pArea);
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

// One Squish flag at p; a node it names must be a valid address, which then is the base
// of the next address on the line. Returns where the flag ends.
char* ReadSqshFlag(char* p, NetAddr* pBase, SqshFlag* pFlag) {
  if (!CfgReadSqshFlag(p, pBase, pFlag)) CfgLineFatal("Invalid address: '%s'\n", p);
  return const_cast<char*>(pFlag->pEnd);
}

// The Squish flags at p: every token that begins with "-", up to the first that does
// not. Returns where the flags end (after their blanks); pFirst gets where they begin,
// or null when there are none.
char* ReadSqshFlags(char* p, NetAddr* pBase, char** ppFirst) {
  *ppFirst = nullptr;
  SqshFlag flag;
  while (UtiSkipBlanks(p) == '-') {
    if (!*ppFirst) *ppFirst = p;
    p = ReadSqshFlag(p, pBase, &flag);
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

// The links of Squish's line and the flags that stand among them. Each such flag is
// read as a flag in front of the links is; pInner (null for a repeated line) collects
// them in the form the area's flags text keeps (CfgAppendSqshFlag), each after a blank.
char* ReadSqshLinks(char* p, NetAddr* pBase, AreaRec* pArea, std::string* pInner) {
  LinkRec* pNear = nullptr;
  auto addLink = [pArea, &pNear](const NetAddr& addr) { AddActiveLink(pArea, addr, &pNear); };
  for (;;) {
    p = CfgReadLinks(p, pBase, addLink);
    if (*p != '-') return p;
    SqshFlag flag;
    char* pEnd = ReadSqshFlag(p, pBase, &flag);
    if (pInner) {
      *pInner += ' ';
      CfgAppendSqshFlag(*pInner, p, flag);
    }
    p = pEnd;
  }
}

// The area's flags text: the flags in front of the links as written, up to the first
// link, then those from among the links. Null when the line has none.
void KeepSqshFlags(AreaRec* pArea, const char* pFirst, const char* pEnd, const std::string& inner) {
  if (!pFirst && inner.empty()) return;
  if (inner.empty()) {
    pArea->pszSqshFlags = UtiStrDup(pFirst, static_cast<int>(pEnd - pFirst));
  } else {
    std::string all = pFirst ? std::string(pFirst, pEnd) : std::string();
    bool fBlankEnds = all.empty() || UtiIsBlank(all.back());
    all.append(inner, fBlankEnds ? 1 : 0, std::string::npos);
    pArea->pszSqshFlags = UtiStrDup(all.c_str());
  }
  if (!pArea->pszSqshFlags) CfgLineFatal("Insufficient memory (areaflags)\n");
}

// The area's record of unparsed link texts, made when the first one is kept.
LinkTexts& TextsOf(AreaRec* pArea) {
  if (!pArea->pLinks.pTexts) {
    pArea->pLinks.pTexts = static_cast<LinkTexts*>(CfgPoolAlloc(sizeof(LinkTexts)));
    if (!pArea->pLinks.pTexts) CfgLineFatal("Insufficient memory (arealink)\n");
  }
  return *pArea->pLinks.pTexts;
}

// A copy of a line's link text, kept for parsing when the area's links are first asked
// for.
const char* KeepLinkText(const char* p, const char* pEnd) {
  const char* pszText = CfgPoolStrDup(p, static_cast<size_t>(pEnd - p));
  if (!pszText) CfgLineFatal("Insufficient memory (arealink)\n");
  return pszText;
}

// The nodes that the first own line of any area links passively, as bits of a filter:
// an active link whose bit is clear is linked passively by no such line, so the own
// links of its area need not be read again to look for it. A set bit may belong to
// another node as well; the links are then read.
CfgKeyFilter& g_passiveNodes = *new CfgKeyFilter;  // never destroyed, as the texts

// True when some node of the addresses may be linked passively by a first own line.
bool MayBePassive(const std::vector<NetAddr>& addrs) {
  return std::any_of(addrs.begin(), addrs.end(),
                     [](const NetAddr& addr) { return g_passiveNodes.MayHold(CfgAddrKey(addr)); });
}

// The warning for each active link whose node the own line linked passively, in line
// order, as the link is made active; both lines are then marked for rewriting.
void WarnPassiveMadeActive(AreaRec* pArea, const std::vector<NetAddr>& active) {
  static std::vector<uint64_t>& passive = *new std::vector<uint64_t>;  // kept for the next line
  passive.clear();
  NetAddr base = pArea->pLinks.pTexts->netOwnBase;
  CfgReadLinks(pArea->pLinks.pTexts->pszOwnText, &base,
               [](const NetAddr& addr) { passive.push_back(CfgAddrKey(addr)); });
  std::sort(passive.begin(), passive.end());
  for (const NetAddr& addr : active) {
    auto it = std::lower_bound(passive.begin(), passive.end(), CfgAddrKey(addr));
    if (it == passive.end() || *it != CfgAddrKey(addr)) continue;
    // Made active once: the same node again further on is a link already there.
    passive.erase(it, std::upper_bound(it, passive.end(), *it));
    pArea->flags |= fSqshChanged | fOwnChanged;
    CfgLineError("Warning -- %s is both active and passive for area '%s'\n", UtiFormatAddr(addr),
                 pArea->achTag);
  }
}

// The link text of the area's first Squish line, checked and kept unparsed (p is left
// where the links end) when the area has no links but the own line's unparsed ones. A
// line with flags among its links is left to be read at once: false.
bool KeepSqshLinks(AreaRec* pArea, char*& p, const NetAddr& base) {
  const LinkTexts* pTexts = pArea->pLinks.pTexts;
  if (pArea->pLinks.pFirst || (pTexts && pTexts->pszSqshText)) return false;
  static std::vector<NetAddr>& active = *new std::vector<NetAddr>;  // kept for the next line
  active.clear();
  NetAddr next = base;
  char* pEnd = CfgReadLinks(p, &next, [](const NetAddr& addr) { active.push_back(addr); });
  if (*pEnd == '-') return false;
  CheckLinksEnd(pEnd);
  if (!active.empty()) {
    if (pTexts && pTexts->pszOwnText && MayBePassive(active)) WarnPassiveMadeActive(pArea, active);
    LinkTexts& texts = TextsOf(pArea);
    texts.pszSqshText = KeepLinkText(p, pEnd);
    texts.netSqshBase = base;
    pArea->flags |= fSqshChanged;
  }
  p = pEnd;
  return true;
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

  uint32_t dwHash = 0;
  AreaRec* pArea = CfgFindAreaHashed(pszTag, &dwHash);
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
  if (fRepeat) {
    LinkRec* pNear = nullptr;
    p = CfgReadLinks(p, &base,
                     [pArea, &pNear](const NetAddr& addr) { CfgAddLinkNear(pArea, addr, false, &pNear); });
    CheckLinksEnd(p);
    return;
  }
  char* pLinks = p;
  bool fAny = false;
  p = CfgReadLinks(p, &base, [&fAny](const NetAddr& addr) {
    fAny = true;
    g_passiveNodes.Add(CfgAddrKey(addr));
  });
  CheckLinksEnd(p);
  if (fAny) {
    LinkTexts& texts = TextsOf(pArea);
    texts.pszOwnText = KeepLinkText(pLinks, p);
    texts.netOwnBase = netPrimary;
    pArea->flags |= fOwnChanged;
  }
  if (*p) pArea->ofsOwnComment = LineOffset(p);
}

void CfgSqshEchoArea(char* pszArg) {
  CfgMarkSection(kSeenSqshEchoArea, "Squish config: scanning echo area definitions...\n");
  char* p = pszArg;
  if (!*p) CfgLineFatal("Echo area tag missing\n");
  char* pszTag = p;
  p = CfgTokenEnd(p);
  while (UtiIsBlank(*p)) *p++ = '\0';

  uint32_t dwHash = 0;
  AreaRec* pArea = CfgFindAreaHashed(pszTag, &dwHash);
  if (!pArea) pArea = CfgCreateAreaHashed(pszTag, GroupForNewTag(pszTag), dwHash);
  bool fRepeat = (pArea->flags & fSqshDefined) != 0;
  pArea->flags |= fSqshDefined;

  char* pPath = p;
  p = CfgTokenEnd(p);
  // Without a path the first link would be taken for one once the line is rewritten.
  if (p == pPath) CfgLineFatal("Echo area path missing\n");
  if (!fRepeat) {
    pArea->pszPath = CfgPoolStrDup(pPath, static_cast<size_t>(p - pPath));
    if (!pArea->pszPath) CfgLineFatal("Insufficient memory (filename)\n");
  }

  NetAddr base = netPrimary;
  char* pFlags = nullptr;
  p = ReadSqshFlags(p, &base, &pFlags);
  char* pLinks = p;
  std::string inner;
  if (fRepeat || !KeepSqshLinks(pArea, p, base)) {
    p = ReadSqshLinks(p, &base, pArea, fRepeat ? nullptr : &inner);
    CheckLinksEnd(p);
  }
  if (fRepeat) return;
  // Reading has not written into the line, so the flags in front are still there to copy.
  KeepSqshFlags(pArea, pFlags, pLinks, inner);
  pArea->ofsSqshLinks = LineOffset(pLinks);
  pArea->ofsSqshFlags = pFlags ? LineOffset(pFlags) : pArea->ofsSqshLinks;
  if (*p) pArea->ofsSqshComment = LineOffset(p);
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
