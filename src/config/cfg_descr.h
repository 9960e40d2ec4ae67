// Area descriptions: the description list loaded from NA and DZ echo lists, its lookup
// by tag or mask, the description save file and the area list file. Both files reach
// their names through the run's commit (util/uti_commit.h).
#pragma once

#include <cstdint>

struct AreaRec;

// One entry of the description list cfg.pDescrs; allocated from the pool (cfg_pool.h)
// with its tag inside, never freed. Its description lies in the pool too: in the copy
// of the echo list that the entry came from, or a copy of its own.
struct DescrRec {
  DescrRec* pPrev;
  DescrRec* pNext;
  char* pszDescr;      // double quotes turned into apostrophes, so it fits in "..."
  uint32_t dwTagHash;  // UtiStrHash(achTag)
  char achTag[];       // the area tag or area mask, upper-cased
};

// The two echo list forms.
enum class DescrFormat {
  kNa,  // "TAG description": the first token and the rest after its blanks
  kDz,  // "x,TAG,description[,...]": the second and third comma-separated fields
};

// Splits one line (its line feed removed; NA lines are trimmed at both ends here) into
// tag and description. False for a line that gives no entry: empty, a ";" comment, or
// one that lacks the tag or the description. The line is cut in place.
bool CfgSplitDescrLine(char* pszLine, DescrFormat format, char** ppszTag, char** ppszDescr);

// Appends an entry: the tag upper-cased, the description copied with its double quotes
// turned into apostrophes. Out of memory: logs "! Insufficient memory (areadesclist)"
// and exits 255.
DescrRec* CfgAddDescr(const char* pszTag, const char* pszDescr);

// Loads every entry of an echo list file, in file order, after those already there.
// The file is read whole into the pool, and its lines are cut as CfgLineFile reads
// them. Exits 255 with its log line when the file cannot be opened or read or a line
// is longer than 1022 characters with its line end. An empty name does nothing.
void CfgLoadDescrFile(const char* pszPath, DescrFormat format);

// A large hub's first own lines would each look their tag up in the description list;
// instead an area that takes its description from the list is marked, and the marked
// areas get theirs in one walk of the list: at the end of the own file, and before the
// list grows or is searched. Each gets what UtiFindDescr would have found at its line.
void CfgWantListDescr(AreaRec* pArea);
void CfgSettleListDescrs();

// The description for a tag: the first entry with that tag (case ignored), else the
// first entry whose tag, taken as an area mask, matches it; null when none. The text is
// the list's own, shared by the areas that take it, not a copy.
char* UtiFindDescr(const char* pszTag);

// Prepares the area list file (cfg.pszAreaListFile, nothing when unset) for the run's
// commit: each area's tag and description as the areas stand now, written whole under
// its temporary name. When that cannot be written the run does not commit (logged).
void UtiSaveAreaList();
