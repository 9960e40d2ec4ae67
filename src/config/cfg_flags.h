// The flag tokens of the configuration: area flags (DefaultAreaFlags, EchoArea) and
// node flags (DefaultNodeFlags, Node), where a token is a sign, "+" or "-", and a letter
// (either case) and after a flag the next one may follow at once ("+R+V"); and the
// Squish flags of Squish's EchoArea lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "util/netaddr.h"

// Where an area flag goes: the flag word, the level and the rules file.
struct AreaFlagTarget {
  uint16_t* pFlags;
  uint16_t* pLevel;
  char** ppszRules;  // replaced by a heap copy; the earlier one is left alone
};

// Parses one area flag at p, looking only at the letter after the sign: "I" and a file
// name (the rules file for either sign; "+" sets, "-" clears flag I), "L" and digits
// (the level, for either sign), "R" and "V" ("+" sets, "-" clears). Returns the number
// of characters consumed, 0 when the letter is not an area flag. Out of memory for the
// rules file: "Insufficient memory (rule file)" (a fatal line error).
size_t CfgParseAreaFlag(const char* p, const AreaFlagTarget& target);

// Where a node flag goes.
struct NodeFlagTarget {
  uint32_t* pFlags;
  uint16_t* pLevel;
  uint16_t* pMaxFreq;
  uint16_t* pMaxRescan;
  uint16_t* pMaxLinks;
};

// Parses one node flag at p (p[0] is the sign): the single letters K H C P A F N V I S Y
// Z M, "!C" and "!D", "O", "R" and "E" with an optional number (maxFreq, maxRescan,
// maxLinks, stored for either sign) and "L" with a number (the level, no bit). "+" sets, "-" clears the bit.
// Returns the number of characters consumed, 0 for an unknown flag.
size_t CfgParseNodeFlag(const char* p, const NodeFlagTarget& target);

// Applies the blank-separated flag tokens of DefaultAreaFlags / DefaultNodeFlags: a
// token not beginning with a sign reports pszInvalid, one the parser does not consume
// pszUnknown, each with the rest of the line (fatal line errors).
void CfgApplyAreaFlags(char* p, const AreaFlagTarget& target);
void CfgApplyNodeFlags(char* p, const NodeFlagTarget& target);

// ---- Squish flags -----------------------------------------------------------------------
// A Squish flag is a token of Squish's EchoArea line that begins with "-", in front of
// the links or among them; a value in double quotes belongs to the token, blanks and
// all. After the letters "+", "p" and "x" (either case) comes the address of a node,
// written relative to the address before it on the line (the base), as a link is; the
// node then becomes the base of what follows.

struct SqshFlag {
  const char* pEnd;  // the end of the token: a blank or the end of the text
  bool fNode;        // the letter names a node, which addr holds
  NetAddr addr;
};

// True for the letters that a node's address follows.
bool CfgSqshFlagNamesNode(char chLetter);

// Reads the flag token at p (p[0] is "-"). False when the text ends inside its quotes
// or the node it names does not parse with *pBase as the base up to the token's end;
// otherwise a node it names becomes *pBase.
bool CfgReadSqshFlag(const char* p, NetAddr* pBase, SqshFlag* pFlag);

// Appends the flag at p as the area's flags text holds a flag from among the links: a
// node in full form, so that the text names it without the links around it ("-x51"
// after the link 2:5030/31 is kept as "-x2:5030/51"), any other flag as written.
void CfgAppendSqshFlag(std::string& text, const char* p, const SqshFlag& flag);
