// The flag tokens of the configuration: area flags (DefaultAreaFlags, EchoArea) and
// node flags (DefaultNodeFlags, Node). A token is a sign, "+" or "-", and a letter
// (either case); after a flag the next one may follow at once ("+R+V").
#pragma once

#include <cstddef>
#include <cstdint>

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
  uint16_t* pFlags;
  uint16_t* pLevel;
  uint16_t* pMaxFreq;
  uint16_t* pMaxRescan;
};

// Parses one node flag at p (p[0] is the sign): the single letters K H C P A F N V I S Y
// Z, "!C" and "!D", "O" and "R" with an optional number (maxFreq, maxRescan, stored for
// either sign) and "L" with a number (the level, no bit). "+" sets, "-" clears the bit.
// Returns the number of characters consumed, 0 for an unknown flag.
size_t CfgParseNodeFlag(const char* p, const NodeFlagTarget& target);

// Applies the blank-separated flag tokens of DefaultAreaFlags / DefaultNodeFlags: a
// token not beginning with a sign reports pszInvalid, one the parser does not consume
// pszUnknown, each with the rest of the line (fatal line errors).
void CfgApplyAreaFlags(char* p, const AreaFlagTarget& target);
void CfgApplyNodeFlags(char* p, const NodeFlagTarget& target);
