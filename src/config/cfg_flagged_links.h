// The rewrite of a changed area's line in Squish's file when flags stand among its links
// ("2:5030/31 -x51 .1 151"), token by token, so that the line stays as the SysOp wrote
// it wherever nothing changed:
// - the links and flags that stay keep their places, their order and the blanks before
//   them; a link or flag that went is left out with the blanks before it;
// - a new link goes right after the link that stays with the largest address below it
//   (in front of all links when there is none), before the flags that followed that link;
// - a flag that left the area's flags text (a read-only node unlinked) leaves the line
//   wherever it stood; a flag that came into the text goes in front of the links, after
//   the flags there, as on a line without flags among the links;
// - every address, of a link or of a node a flag names, stays as written while it still
//   names the same node after what now stands before it; otherwise it is written in the
//   short form relative to that (".2" after a link that went may become "177.2");
// - the link part after changed flags in front of it, and the inline comment, stay at
//   the columns where the SysOp lined them up (cfg_layout.h); no blank is left at the
//   end of the line.
#pragma once

#include <cstddef>
#include <string>

#include "config/cfg_records.h"

enum class CfgFlaggedRewrite {
  kNoFlags,         // no flag among the links: the line is written the usual way
  kDone,            // out holds the new line with its line feed
  kLinksTooLong,    // the line does not fit its room
  kCommentTooLong,  // it fits, but not with the inline comment after it
};

// Composes the new line of the area from its old line (cch characters, its line feed
// included when it has one), which must be the one reading took the area's offsets from.
// The line with its line feed must fit cchRoom characters.
CfgFlaggedRewrite CfgRewriteFlaggedLinks(const AreaRec* pArea, const char* pchLine, size_t cch,
                                         size_t cchRoom, std::string& out);
