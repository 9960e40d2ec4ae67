#include "config/cfg_descr.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/cfg_handlers.h"
#include "config/cfg_ops.h"
#include "config/cfg_pool.h"
#include "config/cfg_records.h"
#include "config/cfg_tag_index.h"
#include "config/cfg_text_reader.h"
#include "config/cfg_tokens.h"
#include "frame/checked.h"
#include "frame/fatal.h"
#include "frame/log.h"
#include "frame/paths.h"
#include "frame/run_state.h"
#include "platform/os.h"
#include "util/uti_commit.h"
#include "util/uti_strings.h"
#include "util/uti_wild.h"

TRV_MODULE("TRVCFG");

namespace {

// Tags and descriptions in the saved files are cut at this length.
constexpr int kSavedFieldMax = 128;

// The lookup index beside cfg.pDescrs: the first entry of each tag, and the entries
// that can match other tags when taken as masks, in list order. Entries are only ever
// appended, so the index follows the list: the entries appended since the last lookup
// are indexed by the next one, all at once (a whole echo list is loaded before the
// areas look up their descriptions). It is rebuilt when the list was replaced.
struct DescrIndex {
  CfgTagIndex<DescrRec> firstByTag;
  std::vector<DescrRec*> masks;
  DescrRec* pHead = nullptr;
  DescrRec* pLast = nullptr;  // the last entry indexed
  size_t numIndexed = 0;
};
DescrIndex& g_descrs = *new DescrIndex;  // never destroyed, as the entries

// A tag that can match another text as a pattern: one that holds a wildcard or the
// escape character. Any other tag matches only itself, which the exact lookup finds.
bool CanMatchOthers(const char* pszTag) {
  for (const char* p = pszTag; *p; ++p) {
    if (*p == '*' || *p == '?' || *p == '[' || *p == ']' || *p == '\\') return true;
  }
  return false;
}

void IndexEntry(DescrRec* pDescr, uint32_t dwHash) {
  if (!g_descrs.firstByTag.Find(pDescr->achTag, dwHash)) g_descrs.firstByTag.Add(pDescr, dwHash);
  if (CanMatchOthers(pDescr->achTag)) g_descrs.masks.push_back(pDescr);
  g_descrs.pLast = pDescr;
  ++g_descrs.numIndexed;
}

// How many entries ahead of the one it enters the index fetches the slot of: the slots
// of a large list lie far apart in memory, and fetching several at once hides the wait.
constexpr size_t kFetchAhead = 16;

uint32_t HashAndFetch(const DescrRec* pDescr) {
  uint32_t dwHash = CfgTagHash(pDescr->achTag);
  g_descrs.firstByTag.Prefetch(dwHash);
  return dwHash;
}

void SyncDescrIndex() {
  if (g_descrs.pHead != cfg.pDescrs) {
    g_descrs = DescrIndex{};
    g_descrs.pHead = cfg.pDescrs;
  }
  DescrRec* pFirstNew = g_descrs.pLast ? g_descrs.pLast->pNext : cfg.pDescrs;
  if (!pFirstNew) return;
  size_t count = g_descrs.numIndexed;
  for (DescrRec* p = pFirstNew; p; p = p->pNext) ++count;
  g_descrs.firstByTag.Reserve(count);
  // adwHash[i % kFetchAhead] holds the hash of the i-th new entry until it is entered.
  uint32_t adwHash[kFetchAhead];
  DescrRec* pAhead = pFirstNew;
  for (size_t i = 0; pAhead && i < kFetchAhead; ++i, pAhead = pAhead->pNext) adwHash[i] = HashAndFetch(pAhead);
  size_t i = 0;
  for (DescrRec* p = pFirstNew; p; p = p->pNext, i = (i + 1) % kFetchAhead) {
    uint32_t dwHash = adwHash[i];
    if (pAhead) {
      adwHash[i] = HashAndFetch(pAhead);
      pAhead = pAhead->pNext;
    }
    IndexEntry(p, dwHash);
  }
}

// Cuts the blanks off both ends of the text in place.
char* TrimBlanks(char* p) {
  UtiSkipBlanks(p);
  size_t len = X_STRLEN(p);
  while (len > 0 && UtiIsBlank(p[len - 1])) p[--len] = '\0';
  return p;
}

bool SplitNaLine(char* p, char** ppszTag, char** ppszDescr) {
  p = TrimBlanks(p);
  if (!*p || *p == ';') return false;
  *ppszTag = p;
  p = CfgTokenEnd(p);
  if (!*p) return false;  // a tag alone
  *p++ = '\0';
  UtiSkipBlanks(p);
  *ppszDescr = p;
  return true;
}

// The fields keep their blanks: only the blanks in front of the line go.
bool SplitDzLine(char* p, char** ppszTag, char** ppszDescr) {
  UtiSkipBlanks(p);
  if (!*p || *p == ';') return false;
  char* pTag = X_STRCHR(p, ',');
  if (!pTag) return false;
  ++pTag;
  char* pDescr = X_STRCHR(pTag, ',');
  if (!pDescr) return false;
  *pDescr++ = '\0';
  if (char* pEnd = X_STRCHR(pDescr, ',')) *pEnd = '\0';
  *ppszTag = pTag;
  *ppszDescr = pDescr;
  return true;
}

// One line of a saved file: the tag and the description after a tab, or the tag alone.
void AppendSavedLine(std::string& out, const char* pszTag, const char* pszDescr) {
  out.append(pszTag, UtiStrSpan(pszTag, kSavedFieldMax));
  if (pszDescr && *pszDescr) {
    out += '\t';
    out.append(pszDescr, UtiStrSpan(pszDescr, kSavedFieldMax));
  }
  out += '\n';
}

// The list is written whole under a name of its own and takes the file's name at the
// run's commit, so a reader never finds it half written and a run that does not commit
// leaves the old file. False after the "$" line when the temporary file cannot be written.
bool PrepareSavedFile(const char* pszPath, const std::string& text) {
  std::string tmpPath;
  UtiDefaultExt(tmpPath, pszPath, ".$L$", true);
  OsFile file;
  if (!UtiCommitCreateTemp(file, tmpPath)) {
    UtiLogMsg("$ Can't open file: %s\n", pszPath);
    return false;
  }
  if (RunFlagSet(fVerbose)) std::printf("Creating file: %s\n", pszPath);
  bool fOk = file.Write(text) && file.Sync();
  file.Close();
  if (!fOk) {
    UtiLogMsg("$ Can't write file: %s\n", pszPath);
    OsDelete(tmpPath);
    return false;
  }
  UtiCommitAddFile(tmpPath, pszPath, "", OsFileInfo{});
  return true;
}

// Turns the double quotes of a description into apostrophes, so it fits in "...".
char* ApostrophesForQuotes(char* pszDescr) {
  for (char* p = pszDescr; (p = std::strchr(p, '"')); ++p) *p = '\'';
  return pszDescr;
}

// Entries live as long as the run and are never freed one by one, so each record comes
// from the pool with its tag; the description given lies in the pool already.
DescrRec* AppendDescr(const char* pszTag, char* pszDescr) {
  CfgSettleListDescrs();  // the areas marked so far look in the list as it stands
  if (!cfg.pDescrs) cfg.pDescrsLast = nullptr;
  size_t cchTag = X_STRLEN(pszTag);
  auto* pDescr = static_cast<DescrRec*>(CfgPoolAlloc(offsetof(DescrRec, achTag) + cchTag + 1));
  if (!pDescr) CfgLogFatal("! Insufficient memory (areadesclist)\n");
  for (size_t i = 0; i < cchTag; ++i) pDescr->achTag[i] = UtiToUpper(pszTag[i]);
  pDescr->pszDescr = pszDescr;
  pDescr->dwTagHash = UtiStrHash(pDescr->achTag);
  pDescr->pPrev = cfg.pDescrsLast;
  if (cfg.pDescrsLast) {
    cfg.pDescrsLast->pNext = pDescr;
  } else {
    cfg.pDescrs = pDescr;
  }
  cfg.pDescrsLast = pDescr;
  return pDescr;
}

// An echo list read whole into the pool, with a terminator after its last byte. Its
// lines are cut where they lie, and the entries keep their descriptions there.
struct DescrText {
  const char* pszPath;
  char* pBegin;
  char* pEnd;
};

// Reads the file as far as its size at opening. Exits 255 with its "$" line when it
// cannot be opened or read, with /v printing the start of the scan as CfgLineFile does.
DescrText ReadDescrText(const char* pszPath) {
  OsFile file;
  if (!file.Open(pszPath, kOsRead)) CfgLogFatal("$ Can't open file: %s\n", pszPath);
  if (RunFlagSet(fVerbose)) std::printf("Scanning file: %s\n", pszPath);
  int64_t size = file.Size();
  if (size < 0) CfgLogFatal("$ Can't read file: %s\n", pszPath);
  auto cb = static_cast<size_t>(size);
  auto* pBegin = static_cast<char*>(CfgPoolAlloc(cb + 1));
  if (!pBegin) CfgLogFatal("! Insufficient memory (areadesclist)\n");
  size_t cbRead = 0;
  while (cbRead < cb) {
    long got = file.Read(pBegin + cbRead, cb - cbRead);
    if (got < 0) CfgLogFatal("$ Can't read file: %s\n", pszPath);
    if (got == 0) break;
    cbRead += static_cast<size_t>(got);
  }
  return DescrText{pszPath, pBegin, pBegin + cbRead};
}

// The next line from p on, cut in place and p moved past it, as CfgLineFile gives it:
// without its line feed, a CR LF read as LF. Null after the last line. A line longer
// than CfgLineFile takes ends the run with its log line.
char* CutLine(char*& p, const DescrText& text, unsigned long numLine) {
  if (p == text.pEnd) return nullptr;
  char* pszLine = p;
  auto* pLf = static_cast<char*>(std::memchr(p, '\n', static_cast<size_t>(text.pEnd - p)));
  char* pLineEnd = pLf ? pLf : text.pEnd;
  if (pLf && pLf > pszLine && pLf[-1] == '\r') --pLineEnd;
  size_t cchRead = static_cast<size_t>(pLineEnd - pszLine) + (pLf ? 1 : 0);
  if (cchRead > CfgLineFile::kMaxChars) {
    CfgLogFatal("! Line %lu is too long in file '%s'\n", numLine, text.pszPath);
  }
  *pLineEnd = '\0';
  p = pLf ? pLf + 1 : text.pEnd;
  return pszLine;
}

// The file names of AreaDescrFileNA and AreaDescrFileDZ, each loaded in turn.
void LoadDescrFiles(char* p, DescrFormat format) {
  while (char* pszName = CfgCutToken(p)) CfgLoadDescrFile(pszName, format);
}

}  // namespace

bool CfgSplitDescrLine(char* pszLine, DescrFormat format, char** ppszTag, char** ppszDescr) {
  bool fEntry = format == DescrFormat::kNa ? SplitNaLine(pszLine, ppszTag, ppszDescr)
                                           : SplitDzLine(pszLine, ppszTag, ppszDescr);
  return fEntry && **ppszTag && **ppszDescr;
}

DescrRec* CfgAddDescr(const char* pszTag, const char* pszDescr) {
  char* pszCopy = CfgPoolStrDup(pszDescr, X_STRLEN(pszDescr));
  if (!pszCopy) CfgLogFatal("! Insufficient memory (areadesclist)\n");
  return AppendDescr(pszTag, ApostrophesForQuotes(pszCopy));
}

void CfgLoadDescrFile(const char* pszPath, DescrFormat format) {
  if (!pszPath || !*pszPath) return;
  DescrText text = ReadDescrText(pszPath);
  char* p = text.pBegin;
  unsigned long numLine = 0;
  while (char* pszLine = CutLine(p, text, ++numLine)) {
    char* pszTag = nullptr;
    char* pszDescr = nullptr;
    if (CfgSplitDescrLine(pszLine, format, &pszTag, &pszDescr)) {
      AppendDescr(pszTag, ApostrophesForQuotes(pszDescr));
    }
  }
  if (RunFlagSet(fVerbose)) std::printf("Finished scan: %s\n", pszPath);
}

namespace {
size_t g_numWanted = 0;  // areas marked fDescrWanted
}  // namespace

void CfgWantListDescr(AreaRec* pArea) {
  if (!cfg.pDescrs || (pArea->flags & fDescrWanted)) return;
  pArea->flags |= fDescrWanted;
  ++g_numWanted;
}

// The entries in list order, each giving its description to the marked area of its tag
// (the first entry of a tag wins, as in UtiFindDescr); then the entries that are masks,
// in list order, to the marked areas still left.
void CfgSettleListDescrs() {
  if (g_numWanted == 0) return;
  auto give = [](AreaRec* pArea, const DescrRec* pDescr) {
    pArea->pszDescr = pDescr->pszDescr;
    pArea->flags &= uint16_t(~fDescrWanted);
    --g_numWanted;
  };
  std::vector<const DescrRec*> masks;
  for (const DescrRec* pDescr = cfg.pDescrs; pDescr && g_numWanted; pDescr = pDescr->pNext) {
    AreaRec* pArea = UtiFindArea(pDescr->achTag);
    if (pArea && (pArea->flags & fDescrWanted)) give(pArea, pDescr);
    if (CanMatchOthers(pDescr->achTag)) masks.push_back(pDescr);
  }
  for (AreaRec* pArea = cfg.pAreas; pArea && g_numWanted; pArea = pArea->pNext) {
    if (!(pArea->flags & fDescrWanted)) continue;
    auto it = std::find_if(masks.begin(), masks.end(),
                           [pArea](const DescrRec* pMask) { return UtiWildMatch(pArea->achTag, pMask->achTag); });
    if (it != masks.end()) {
      give(pArea, *it);
    } else {
      pArea->flags &= uint16_t(~fDescrWanted);
      --g_numWanted;
    }
  }
}

char* UtiFindDescr(const char* pszTag) {
  CfgSettleListDescrs();
  if (!pszTag || !cfg.pDescrs) return nullptr;
  SyncDescrIndex();
  if (DescrRec* pDescr = g_descrs.firstByTag.Find(pszTag, CfgTagHash(pszTag))) return pDescr->pszDescr;
  for (const DescrRec* pDescr : g_descrs.masks) {
    if (UtiWildMatch(pszTag, pDescr->achTag)) return pDescr->pszDescr;
  }
  return nullptr;
}

void UtiSaveAreaList() {
  if (!cfg.pszAreaListFile || !*cfg.pszAreaListFile) return;
  std::string text;
  for (const AreaRec* pArea = cfg.pAreas; pArea; pArea = pArea->pNext) {
    AppendSavedLine(text, pArea->achTag, pArea->pszDescr);
  }
  if (!PrepareSavedFile(cfg.pszAreaListFile, text)) UtiCommitFail();
}

void CfgAreaDescrFileNA(char* pszArg) { LoadDescrFiles(pszArg, DescrFormat::kNa); }

void CfgAreaDescrFileDZ(char* pszArg) { LoadDescrFiles(pszArg, DescrFormat::kDz); }

void CfgAreaDescrSaveFile(char* pszArg) {
  char* p = pszArg;
  char* pszName = CfgCutToken(p);
  if (!pszName) return;
  cfg.aDescrSaveFiles.push_back(pszName);
  if (RunFlagSet(fCheckOnly)) return;  // Check reads and writes nothing
  std::string text;
  for (const DescrRec* pDescr = cfg.pDescrs; pDescr; pDescr = pDescr->pNext) {
    AppendSavedLine(text, pDescr->achTag, pDescr->pszDescr);
  }
  // Read errors stop the run before it does anything: this one too.
  if (!PrepareSavedFile(pszName, text)) UtiExit(255);
}

void CfgAreaListSaveFile(char* pszArg) {
  if (cfg.pszAreaListFile) CfgLineFatal("'AreaListSaveFile' keyword is already defined\n");
  char* p = pszArg;
  char* pszName = CfgCutToken(p);
  if (!pszName) return;
  cfg.pszAreaListFile = UtiStrDup(pszName);
  if (!cfg.pszAreaListFile) CfgLineFatal("Insufficient memory (area list file name)\n");
}
