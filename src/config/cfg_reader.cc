/*
 * Reads the program's own configuration file and then the Squish one, passing each line to the
 * handler its keyword has in a hash-sorted table. The handlers fill the global cfg; afterwards
 * defaults are filled in and the result is checked. CfgReadConfig holds the required order:
 * tables, own file, required keywords, Squish file, defaults, area check. Lines are read into the
 * shared work buffer and cut up in place, and the current line number and file name are kept
 * globally for messages.
 */
#include "config/cfg_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/cfg_descr.h"
#include "config/cfg_handlers.h"
#include "config/cfg_index_int.h"
#include "config/cfg_nodes.h"
#include "config/cfg_ops.h"
#include "config/cfg_records.h"
#include "config/cfg_text_reader.h"
#include "config/cfg_tokens.h"
#include "config/cfg_update.h"
#include "frame/fatal.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "util/uti_strings.h"

// One bit for each section met so far: CfgMarkSection sets them and CfgCheckRequired tests them.
uint16_t wCfgSeen = 0;

namespace {

CfgTable g_ownTable;
CfgTable g_sqshTable;

// The semicolon is part of the keyword and is hashed with it, so this one setting can stand in
// what is otherwise a comment line.
constexpr char kPlaceKeyword[] = ";NewAreaPlace";
constexpr size_t kPlaceKeywordLen = sizeof kPlaceKeyword - 1;

// Exits 255 when the table has a hash clash (already logged).
void BuildTableOrExit(const CfgKeywordDef* pDefs, size_t count, CfgTable* pTable) {
  // A clash must end the run, as a lookup examines a single row per hash and could never reach the
  // second keyword.
  if (!CfgBuildTable(pDefs, count, pTable)) UtiExit(255);
}

}  // namespace

// Later calls return at once, so the rows stay where they are and pointers into them remain valid.
void CfgPrepareTables() {
  if (!g_ownTable.rows.empty()) return;
  size_t count = 0;
  const CfgKeywordDef* pDefs = CfgOwnKeywords(&count);
  BuildTableOrExit(pDefs, count, &g_ownTable);
  pDefs = CfgSqshKeywords(&count);
  BuildTableOrExit(pDefs, count, &g_sqshTable);
}

const CfgTable& CfgOwnTable() { return g_ownTable; }
const CfgTable& CfgSqshTable() { return g_sqshTable; }

namespace {

// Most of a large own file is its EchoArea lines: its size tells about how many areas
// the tag index will hold.
void ExpectAreasOf(int64_t cbOwnFile) {
  constexpr int64_t kBytesPerAreaLine = 64;
  // A file of 640,000 bytes announces 10,000 areas. Zero or a negative size gives no hint; a
  // negative one would turn into a huge count in the cast.
  if (cbOwnFile > 0) CfgExpectAreas(static_cast<size_t>(cbOwnFile / kBytesPerAreaLine));
}

// True when the keyword is the row's. Most lines write a keyword as the table does, so
// the exact compare comes first.
bool IsRowKeyword(const CfgKeyword& row, const char* pszKeyword, size_t cchKeyword) {
  // Equal lengths come first, so that memcmp stays within both texts.
  if (row.cchKeyword != cchKeyword) return false;
  return std::memcmp(row.pszKeyword, pszKeyword, cchKeyword) == 0 || UtiStrEqualNoCase(row.pszKeyword, pszKeyword);
}

// Splits the line in the buffer into keyword and argument and dispatches it. *ppLastRow
// is the row of the line before: most lines of a large file repeat its keyword, and an
// equal keyword is that row without hashing it again (the table has no hash clash).
void DispatchLine(char* pchLine, const CfgTable& table, CfgFileKind kind, const CfgKeyword** ppLastRow) {
  char* p = pchLine;
  if (!UtiSkipBlanks(p) || *p == '%') return;
  char* pszKeyword = p;
  p = CfgTokenEnd(p);
  // Measured before the blanks behind the keyword are overwritten. When nothing follows the
  // keyword, the argument is an empty string, not null.
  size_t cchKeyword = static_cast<size_t>(p - pszKeyword);
  while (UtiIsBlank(*p)) *p++ = '\0';
  char* pszArg = p;

  if (*pszKeyword == ';') {
    // Other lines starting with a semicolon are comments. The place row is null in a table without
    // this keyword, and the remembered row is left alone, so comments between equal keywords cost
    // no new lookup.
    if (cchKeyword == kPlaceKeywordLen && UtiStrEqualNoCase(pszKeyword, kPlaceKeyword) &&
        table.pPlaceRow) {
      table.pPlaceRow->pfnHandler(pszArg);
    }
    return;
  }
  const CfgKeyword* pRow = *ppLastRow;
  if (!pRow || !IsRowKeyword(*pRow, pszKeyword, cchKeyword)) pRow = CfgFindKeyword(table, pszKeyword);
  if (pRow) {
    *ppLastRow = pRow;
    // The argument points into the work buffer, which the next line overwrites: a handler must
    // copy what it wants to keep.
    pRow->pfnHandler(pszArg);
    return;
  }
  // Unknown keywords are reported for the own file only, unless listed to be ignored; in the
  // Squish file they are skipped silently.
  if (kind == CfgFileKind::kOwn && !UtiTagListFind(cfg.pIgnoreKeyword, pszKeyword)) {
    CfgLineError("Warning: unknown keyword: '%s'\n", pszKeyword);
  }
}

// Logs "! Area %s is not known %s" for every entry of a notification area list that no
// area has; the entries stay.
void CheckNotifyAreas(char* const* apszAreas, const char* pszName) {
  for (int i = 0; i < kMaxList16 && apszAreas[i]; ++i) {
    if (!UtiFindArea(apszAreas[i])) UtiLogMsg("! Area %s is not known %s\r\n", apszAreas[i], pszName);
  }
}

void FinishNewAreas() {
  NewAreaInfo* pDefault = &cfg.newAreaDefault;
  // Must be set before the loop, which hands this group on to entries that have none.
  if (!pDefault->chGroup) pDefault->chGroup = 'N';
  CheckNotifyAreas(pDefault->apszNotifyArea, "(NewAreaNotify)");
  for (NewAreaInfo* p = cfg.pNewAreas; p; p = p->pNext) {
    if (p == pDefault) continue;
    if (!p->chGroup) p->chGroup = pDefault->chGroup;
    // Path and conversion bits are inherited together, and the other bits of wConvert stay the
    // entry's own. An entry with its own path keeps its conversion as well.
    if (!p->achPath[0]) {
      std::memcpy(p->achPath, pDefault->achPath, sizeof p->achPath);
      p->wConvert = static_cast<uint16_t>((p->wConvert & ~kConvMask) | (pDefault->wConvert & kConvMask));
    }
    CheckNotifyAreas(p->apszNotifyArea, "(NewAreaNotify)");
  }
}

}  // namespace

bool CfgBuildTable(const CfgKeywordDef* pDefs, size_t count, CfgTable* pTable) {
  pTable->rows.clear();
  pTable->pPlaceRow = nullptr;
  for (size_t i = 0; i < count; ++i) {
    const char* pszKeyword = pDefs[i].pszKeyword;
    pTable->rows.push_back({pszKeyword, UtiStrHash(pszKeyword), static_cast<uint32_t>(std::strlen(pszKeyword)),
                            pDefs[i].pfnHandler});
  }
  // Sorting puts equal hashes side by side, so comparing neighbours finds every clash, and the
  // lookup can use a binary search.
  std::stable_sort(pTable->rows.begin(), pTable->rows.end(),
                   [](const CfgKeyword& a, const CfgKeyword& b) { return a.dwHash < b.dwHash; });
  for (size_t i = 1; i < pTable->rows.size(); ++i) {
    const CfgKeyword& a = pTable->rows[i - 1];
    const CfgKeyword& b = pTable->rows[i];
    if (a.dwHash == b.dwHash) {
      UtiLogMsg("! Hash clash for %s and %s (0x%08lX)\n", a.pszKeyword, b.pszKeyword,
                static_cast<unsigned long>(a.dwHash));
      return false;
    }
  }
  // Only possible now: the search needs sorted rows, and sorting would have moved the row pointed
  // to.
  pTable->pPlaceRow = CfgFindKeyword(*pTable, kPlaceKeyword);
  return true;
}

const CfgKeyword* CfgFindKeyword(const CfgTable& table, const char* pszKeyword) {
  uint32_t dwHash = UtiStrHash(pszKeyword);
  auto it = std::lower_bound(table.rows.begin(), table.rows.end(), dwHash,
                             [](const CfgKeyword& row, uint32_t h) { return row.dwHash < h; });
  if (it == table.rows.end() || it->dwHash != dwHash) return nullptr;
  // An equal hash does not prove an equal word, since an unknown keyword may share a row's hash.
  return UtiStrEqualNoCase(it->pszKeyword, pszKeyword) ? &*it : nullptr;
}

void CfgMarkSection(uint16_t bit, const char* pszProgress) {
  if (wCfgSeen & bit) return;
  wCfgSeen |= bit;
  if (RunFlagSet(fVerbose)) std::fputs(pszProgress, stdout);
}

size_t CfgMaxLineChars(size_t cbWork) {
  // A 4096-byte buffer gives 4094 characters, and any buffer of 32767 bytes or more gives 32765.
  // The size must be at least 2, or the unsigned subtraction wraps.
  size_t n = std::min<size_t>(cbWork, 32767) - 1;
  return n - 1;
}

void CfgReadFile(const std::string& path, const CfgTable& table, CfgFileKind kind) {
  CfgTextReader reader;
  if (!reader.Open(path)) CfgLogFatal("$ Can't open file: %s\n", path.c_str());
  // The update at the end checks the file is still this one.
  int64_t cbFile = CfgNoteFileStamp(kind, path);
  if (kind == CfgFileKind::kOwn) ExpectAreasOf(cbFile);
  std::printf("Scanning file: %s\n", path.c_str());
  size_t cbRead = CfgMaxLineChars(cbWorkBuf) + 1;
  // Messages about a line take their number and file from these two. The count is raised before
  // dispatch, so the first line is 1.
  numCfgLine = 0;
  achCfgLineFile = path;
  const CfgKeyword* pLastRow = nullptr;
  for (;;) {
    long cch = reader.ReadLine(pchWorkBuf, cbRead);
    // End of file and a read error both end the loop; Failed() tells them apart below.
    if (cch <= 0) break;
    ++numCfgLine;
    char* pchLine = pchWorkBuf;
    size_t len = static_cast<size_t>(cch);
    // A piece without a newline is a line cut off by the buffer, except at the end of the file,
    // where the last line may lack one.
    if (pchLine[len - 1] != '\n' && !reader.AtEnd()) {
      CfgLineFatal("Line is too long: '%s'\n", path.c_str());
    }
    while (len > 0 && UtiIsBlank(pchLine[len - 1])) pchLine[--len] = '\0';
    DispatchLine(pchLine, table, kind, &pLastRow);
  }
  if (reader.Failed()) CfgLogFatal("$ Can't read file: %s\n", path.c_str());
  reader.Close();
  if (kind == CfgFileKind::kOwn) CfgSettleListDescrs();  // its areas have all been read
  if (RunFlagSet(fVerbose)) std::printf("Finished scan: %s\n", path.c_str());
}

void CfgCheckRequired() {
  static const struct {
    uint16_t bit;
    const char* pszMessage;
  } kRequired[] = {
      {kSeenAddress, "! Missing 'Address' keyword\n"},
      {kSeenNetMail, "! Missing 'NetMail' keyword\n"},
      {kSeenSquishCfg, "! Missing 'SquishCfg' keyword\n"},
      {kSeenQueueFile, "! Missing 'QueueFile' keyword\n"},
  };
  // The exit waits until the whole table is checked, so one run names all the missing keywords.
  bool fMissing = false;
  for (const auto& row : kRequired) {
    if (wCfgSeen & row.bit) continue;
    UtiLogMsg("%s", row.pszMessage);
    fMissing = true;
  }
  if (fMissing) UtiExit(255);
}

// Zero or null counts as not set. Runs after both files are read, because the notification lists
// are checked against the areas known by then.
void CfgFinishDefaults() {
  if (!cfg.wMaxLineLen) cfg.wMaxLineLen = 78;
  if (!cfg.wMaxPartLen) cfg.wMaxPartLen = static_cast<uint16_t>(cbWorkBuf - 1);
  if (!cfg.dwMaxRequestOut) cfg.dwMaxRequestOut = kDefaultMaxRequestOut;
  if (!cfg.pszDefAreaDescr) {
    cfg.pszDefAreaDescr = UtiStrDup("<no description>");
    if (!cfg.pszDefAreaDescr) CfgLogFatal("! Insufficient memory (def area descr)\n");
  }
  FinishNewAreas();
  CfgNodeGroups();
  CheckNotifyAreas(cfg.apszFreqNotifyArea, "(ForwardRequestNotify)");
  CheckNotifyAreas(cfg.apszIdleNotifyArea, "(IdlePassthruNotify)");
  // The compressor configuration is read only when packers are restricted; otherwise a missing
  // Compress line does no harm.
  if (cfg.pAllowPacker) ArcCheckPackers();
}

void CfgCheckAreaDefinitions() {
  if (wCommand == kCmdSync) return;
  bool fMissing = false;
  // The two flags are tested separately, so an area lacking both gets two messages, and the run
  // ends only after the whole list is walked.
  for (AreaRec* p = cfg.pAreas; p; p = p->pNext) {
    if (!(p->flags & fOwnDefined)) {
      UtiLogMsg("! Area %s is not defined in %s\n", p->achTag, achCfgFile.c_str());
      fMissing = true;
    }
    if (!(p->flags & fSqshDefined)) {
      UtiLogMsg("! Area %s is not defined in %s\n", p->achTag, achSqshCfgFile.c_str());
      fMissing = true;
    }
  }
  if (fMissing) UtiExit(255);
}

void CfgReadConfig() {
  CfgPrepareTables();
  CfgReadFile(achCfgFile, g_ownTable, CfgFileKind::kOwn);
  CfgCheckRequired();
  CfgReadFile(achSqshCfgFile, g_sqshTable, CfgFileKind::kSqsh);
  CfgFinishDefaults();
  CfgCheckAreaDefinitions();
}
