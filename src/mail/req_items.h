// Request lines read into items: the sign, the tag or mask, and the option behind a
// comma, so that the handlers never see the text as the node wrote it.
#pragma once

#include <vector>

#include "requests/exe_remote.h"

// The items of one request line, which runs from the text given to its CR, LF or the end
// of the text. Items are separated by blanks.
// - A line whose first item begins with "+" or "-" carries any number of items; each may
//   carry its own sign, one without takes the sign of the line's first item. A sign
//   standing alone is the sign of the item after it ("+ ECHO").
// - A line that begins with "=" carries one item, a rescan of a linked area; without an
//   option it asks for the whole area (R).
// - Any other line carries its first word alone, with no sign, so that prose adds nothing
//   but the answer to its first word.
// An item's options follow a comma, with or without blanks around it ("A,R", "A, R=50",
// "A ,R=50"), and one another after commas ("A,R=2,S", "A, R=2, S"): a token that begins
// with a comma, or that follows an item or option ending in one, holds options of that
// item and is never an item of its own.
std::vector<ReqItem> FixReadItems(const char* pszLine);

// One tag or mask with its option ("SU.*,R"), as a command-line argument gives it, with
// the sign the command stands for.
ReqItem FixReadItem(const char* pszText, char chSign);
