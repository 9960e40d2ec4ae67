// The configuration reader: reads the own configuration file and then Squish's, one line
// at a time into the work buffer, and hands each line's argument text to the handler
// that the file's keyword table names for its keyword. Afterwards it checks the
// required keywords, finishes the defaults and checks that every area is defined in
// both files. Every error ends the process with exit code 255 after its log line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A keyword handler receives the argument text of its line: modifiable, NUL-terminated,
// without leading or trailing blanks. It may cut the text into pieces in place.
using CfgHandler = void (*)(char* pszArg);

// One row of a fixed keyword table, in the table's defined order.
struct CfgKeywordDef {
  const char* pszKeyword;
  CfgHandler pfnHandler;
};

// One row of a prepared table: the row with its hash, the rows sorted by hash.
struct CfgKeyword {
  const char* pszKeyword;
  uint32_t dwHash;
  uint32_t cchKeyword;
  CfgHandler pfnHandler;
};

struct CfgTable {
  std::vector<CfgKeyword> rows;            // ascending by dwHash, no two equal
  const CfgKeyword* pPlaceRow = nullptr;   // the ";NewAreaPlace" row
};

// The two fixed tables: the own file's 60 rows and Squish's 11.
const CfgKeywordDef* CfgOwnKeywords(size_t* pCount);
const CfgKeywordDef* CfgSqshKeywords(size_t* pCount);

// Hashes and sorts the rows into the table. Two rows with equal hashes log
// "! Hash clash for %s and %s (0x%08lX)\n" and make it return false.
bool CfgBuildTable(const CfgKeywordDef* pDefs, size_t count, CfgTable* pTable);

// The row of a keyword (compared without case), or null.
const CfgKeyword* CfgFindKeyword(const CfgTable& table, const char* pszKeyword);

// Builds both tables once (exits 255 on a clash) and returns them.
void CfgPrepareTables();
const CfgTable& CfgOwnTable();
const CfgTable& CfgSqshTable();

// Bits of wCfgSeen, each set once while the files are read: the first four by keywords
// of the own file, the section bits by the first line of their section, and
// kSeenSqshAddress by the first Address line of Squish's file (the only one compared).
enum : uint16_t {
  kSeenAddress = 0x0001,
  kSeenNetMail = 0x0002,
  kSeenSquishCfg = 0x0004,
  kSeenQueueFile = 0x0008,
  kSeenSqshEchoArea = 0x0010,
  kSeenSqshAddress = 0x0020,
  kSeenOwnEchoArea = 0x0100,
  kSeenNode = 0x0200,
  kSeenUplink = 0x0400,
};
extern uint16_t wCfgSeen;

// Sets the section bit and prints the section's progress line (with fVerbose) the first
// time it is met.
void CfgMarkSection(uint16_t bit, const char* pszProgress);

// The longest line the reader accepts, line feed included, for a work buffer of cbWork
// bytes.
size_t CfgMaxLineChars(size_t cbWork);

enum class CfgFileKind { kOwn, kSqsh };

// Reads one configuration file through the table (the own file also warns about
// unknown keywords). Exits 255 when the file cannot be opened or read or a line is too
// long.
void CfgReadFile(const std::string& path, const CfgTable& table, CfgFileKind kind);

// Logs each missing required keyword of the own file and exits 255 when one is missing.
void CfgCheckRequired();

// Fills in the defaults after both files: message limits, default description, the
// NewArea records, node groups, the notification area checks and the packer check.
void CfgFinishDefaults();

// Logs every area that one of the files does not define and exits 255 when there is
// one; for Sync, says nothing and goes on.
void CfgCheckAreaDefinitions();

// Prepares the tables, reads the own file, checks the required keywords, reads Squish's
// file, finishes the defaults and checks the area definitions. Returns only when the
// configuration is complete.
void CfgReadConfig();
