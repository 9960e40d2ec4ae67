/*
 * Turns the flag text of configuration lines into bits, numbers and strings in the caller's
 * records, and reads and writes the flags of Squish area lines. Area and node flags share one
 * loop, which hands each signed token to a parser and moves on by the length it returns, zero
 * meaning an unknown flag. Squish flags are read one at a time, with a base address that the
 * caller carries from token to token.
 */
#include "config/cfg_flags.h"

#include "config/cfg_records.h"
#include "config/cfg_tokens.h"
#include "util/uti_addr.h"
#include "util/uti_wild.h"

namespace {

template <class Word>
void SetBit(Word* pFlags, uint32_t bit, bool fSet) {
  if (fSet) {
    *pFlags = static_cast<Word>(*pFlags | bit);
  } else {
    *pFlags = static_cast<Word>(*pFlags & ~bit);
  }
}

struct LetterBit {
  char chLetter;
  uint32_t bit;
};

// Node flags that are just a sign and a letter. This table is searched before the switch in
// CfgParseNodeFlag, so a letter listed here would hide a case there.
const LetterBit kNodeLetters[] = {
    {'K', fNodeKill},      {'H', fNodeHold},       {'C', fNodeCrash},     {'P', fNodeKeepRequest},
    {'A', fNodeAutoCreate}, {'F', fNodeForceCreate}, {'N', fNodeNoPassthru}, {'V', fNodeSeeHidden},
    {'I', fNodeRules},     {'S', fNodeSetPacker},  {'Y', fNodeNoNotify},  {'Z', fNodeNoHostReply},
    {'M', fNodeActForOthers},
};

// Blanks between flags are optional: "+K+H" is read as two flags, while "+KH" stops as invalid at
// "H", which has no sign.
template <class Parse, class Target>
void ApplyFlags(char* p, const Target& target, Parse parse, const char* pszInvalid,
                const char* pszUnknown) {
  while (UtiSkipBlanks(p)) {
    if (*p != '+' && *p != '-') CfgLineFatal(pszInvalid, p);
    size_t cch = parse(p, target);
    if (!cch) CfgLineFatal(pszUnknown, p);
    p += cch;
  }
}

}  // namespace

size_t CfgParseAreaFlag(const char* p, const AreaFlagTarget& target) {
  bool fSet = p[0] == '+';
  switch (UtiToUpper(p[1])) {
    case 'I': {
      // The name runs to the next blank, so "+Iabc+R" names "abc+R" and sets no R bit. Without a
      // name the earlier rules pointer stays.
      const char* pName = p + 2;
      size_t cch = 0;
      while (pName[cch] && !UtiIsBlank(pName[cch])) ++cch;
      if (cch) {
        char* pszRules = UtiStrDup(pName, static_cast<int>(cch));
        if (!pszRules) CfgLineFatal("Insufficient memory (rule file)\n");
        *target.ppszRules = pszRules;
      }
      SetBit(target.pFlags, fAreaI, fSet);
      return 2 + cch;
    }
    case 'L': {
      int cch = 0;
      *target.pLevel = CfgLeadingNumber(p + 2, &cch);
      return 2 + static_cast<size_t>(cch);
    }
    case 'R':
      SetBit(target.pFlags, fAreaR, fSet);
      return 2;
    case 'V':
      SetBit(target.pFlags, fAreaV, fSet);
      return 2;
    default:
      return 0;
  }
}

size_t CfgParseNodeFlag(const char* p, const NodeFlagTarget& target) {
  bool fSet = p[0] == '+';
  char chLetter = UtiToUpper(p[1]);
  for (const LetterBit& row : kNodeLetters) {
    if (row.chLetter != chLetter) continue;
    SetBit(target.pFlags, row.bit, fSet);
    return 2;
  }
  int cch = 0;
  switch (chLetter) {
    case '!': {
      char chSecond = UtiToUpper(p[2]);
      if (chSecond != 'C' && chSecond != 'D') return 0;
      SetBit(target.pFlags, chSecond == 'C' ? fNodeCreate : fNodeDestroy, fSet);
      return 3;
    }
    // The number is stored whatever the sign; the sign decides only the bit.
    case 'O':
      *target.pMaxFreq = CfgLeadingNumber(p + 2, &cch);
      SetBit(target.pFlags, fNodeForward, fSet);
      return 2 + static_cast<size_t>(cch);
    case 'R':
      *target.pMaxRescan = CfgLeadingNumber(p + 2, &cch);
      SetBit(target.pFlags, fNodeRescan, fSet);
      return 2 + static_cast<size_t>(cch);
    case 'E':
      *target.pMaxLinks = CfgLeadingNumber(p + 2, &cch);
      SetBit(target.pFlags, fNodeLinkLimit, fSet);
      return 2 + static_cast<size_t>(cch);
    case 'L':
      *target.pLevel = CfgLeadingNumber(p + 2, &cch);
      return 2 + static_cast<size_t>(cch);
    default:
      return 0;
  }
}

void CfgApplyAreaFlags(char* p, const AreaFlagTarget& target) {
  ApplyFlags(p, target, CfgParseAreaFlag, "Invalid area flag: '%s'\n", "Unknown area flag: '%s'\n");
}

void CfgApplyNodeFlags(char* p, const NodeFlagTarget& target) {
  ApplyFlags(p, target, CfgParseNodeFlag, "Invalid node flag: '%s'\n", "Unknown node flag: '%s'\n");
}

bool CfgSqshFlagNamesNode(char chLetter) {
  char chUpper = UtiToUpper(chLetter);
  return chUpper == '+' || chUpper == 'P' || chUpper == 'X';
}

// The end and kind are set before any failure, as BaseAfterFlags steps on by pEnd without checking
// the result. The base moves only on success: after 2:5030/31, "-x51" makes it 2:5030/51, so a
// following ".1" means 2:5030/51.1.
bool CfgReadSqshFlag(const char* p, NetAddr* pBase, SqshFlag* pFlag) {
  bool fUnclosed = false;
  pFlag->pEnd = UtiFlagTokenEnd(p, false, &fUnclosed);
  pFlag->fNode = CfgSqshFlagNamesNode(p[1]);
  if (fUnclosed) return false;
  if (!pFlag->fNode) return true;
  pFlag->addr = *pBase;
  // The address must fill the whole token; text left after it makes the flag unreadable.
  if (UtiParseAddr(p + 2, &pFlag->addr) != pFlag->pEnd) return false;
  *pBase = pFlag->addr;
  return true;
}

// Node flags get their full address, "-x51" becoming "-x2:5030/51", so the text no longer depends
// on what precedes it.
void CfgAppendSqshFlag(std::string& text, const char* p, const SqshFlag& flag) {
  if (!flag.fNode) {
    text.append(p, flag.pEnd);
    return;
  }
  text.append(p, 2);
  text += UtiFormatAddr(flag.addr);
}
