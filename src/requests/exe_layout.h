// The layout every list report shares: a header with a rule under it, and a tag column
// of one width, so that what follows the tags lines up.
#pragma once

// Writes "\n<title> <address>\n" and a rule of "-" as long as title, blank and address
// together (at most 70), then starts a new tag column width. A filtered list's title
// ends in " (filtered)" after the address, and its rule is as long as that whole line.
void ExeListHeader(const char* pszAddress, const char* pszTitle, bool fFiltered = false);

// Starts a new line in the reply line buffer with the tag, one blank and dots up to the
// column W + 4, W being the longest tag of all areas (at most half of
// cfg.wMaxLineLen), taken once after each list header. A tag that does not leave room
// for a dot is followed by "\n" and W + 4 dots, so that the rest of the line starts in
// the same column on a line of its own.
void ExeTagColumn(const char* pszTag);

// The same column for a name in a column W of the caller's choice (the item names of a
// report that lists settings rather than areas).
void ExeItemColumn(const char* pszName, int cchWidth);

// The current column width W (computed when no list header has set it yet).
int ExeTagColumnWidth();
