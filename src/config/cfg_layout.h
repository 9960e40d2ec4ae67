// The SysOp's columns in EchoArea lines. A rewritten line keeps the blanks in front of
// each field it writes again, and a new line follows the columns of an EchoArea line
// already in the file:
// - a field whose old blanks were a run of several blanks or held a tab was lined up
//   at a column: it goes to that column again, padded with the same kind of blanks
//   (tabs, then blanks for the rest of the way, when the old ones held a tab), and
//   gets one of them when what stands in front of it reaches the column already;
// - a field after a single blank gets a single blank;
// - a field whose blanks would begin at the same column as before gets them unchanged.
// A tab moves to the next column that is a multiple of 8. Nothing here writes blanks
// at the end of a line.
#pragma once

#include <cstddef>
#include <string>

#include "config/cfg_reader.h"

// The blanks in front of a field as a line had them: empty for a field the line did
// not have, which gets one blank.
struct CfgGap {
  std::string blanks;
  size_t colStart = 0;  // the column where the blanks began
  size_t colField = 0;  // the column where the field began
};

// The column at which text following the first cch characters of a line begins.
size_t CfgColumnAt(const char* pchLine, size_t cch);

// The blanks that stand right in front of position ofs of the line.
CfgGap CfgGapBefore(const char* pchLine, size_t ofs);

// Appends the blanks that put a field after the line so far as the gap placed it.
void CfgAppendGap(std::string& line, const CfgGap& gap);

// The fields of an EchoArea line whose columns a new line follows: Squish's file has
// the tag, the path, the flags and the links; the own file the tag, the group, the
// description, the area flags and the links.
enum CfgField { kFieldTag, kFieldPathOrGroup, kFieldDescr, kFieldFlags, kFieldLinks, kNumFields };

// Where the fields of an EchoArea line of the file begin; all gaps are empty for a line
// that is not one (or for none).
struct CfgLineLayout {
  CfgGap gaps[kNumFields];
};
CfgLineLayout CfgLayoutOf(const std::string& line, CfgFileKind kind);

// Appends a field of a new line, after the blanks that the layout gives it; an empty
// text adds nothing.
void CfgAppendField(std::string& line, const CfgLineLayout& layout, CfgField field,
                    const std::string& text);
