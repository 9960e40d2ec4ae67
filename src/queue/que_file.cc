/*
 * Keeps the list of queue entries in memory between one read and one write of a text file, one
 * line per entry. Reading cuts each line into fields, builds its entry through the same call that
 * adds entries during a run, and ends the process with 255 on a malformed line. Lookups compare a
 * case-folded hash before the tag itself. Writing formats the whole list into a temporary file and
 * registers it with the commit, using the file handle and file information that the read left
 * behind, so UtiReadQueue has to come before UtiWriteQueue.
 */
#include "queue/que_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/cfg_text_reader.h"
#include "frame/alloc.h"
#include "frame/checked.h"
#include "frame/fatal.h"
#include "frame/log.h"
#include "frame/paths.h"
#include "frame/run_state.h"
#include "platform/os.h"
#include "util/uti_addr.h"
#include "util/uti_commit.h"
#include "util/uti_list.h"
#include "util/uti_strings.h"

TRV_MODULE("TRVQUE");

QueueEntry* pQueue = nullptr;

namespace {

constexpr uint32_t k1980 = 315532800;  // 1980-01-01 00:00 in seconds since 1970
// 366 + 3 * 365. Counting starts in 1980, a leap year, so each block of four years begins with its
// long year.
constexpr uint32_t kDaysPer4Years = 1461;
constexpr int kStampChars = 19;
// A digit here stands for any digit in a stamp; the other characters must match exactly.
const char kStampPattern[] = "1997-03-16@11:48:00";

// The order follows the kQue types: a type's word stands at index type - 1.
const char* const kTypeWords[] = {"freq", "idle", "kill"};

// The queue file, open from start-up to the end of the run.
OsFile g_file;
// Taken when the queue file is opened and handed to the commit with the new file.
OsFileInfo g_stamp;

// ---- Time stamps ---------------------------------------------------------------------------

// Seconds west of UTC: local standard time is UTC less this.
long ZoneWest() { return -OsTzOffsetSeconds(); }

bool IsLeap(unsigned year) { return year % 4 == 0; }  // holds from 1980 to 2099

// Takes months 1 to 12. For March of a leap year it adds 31 and 29, giving 60.
unsigned DaysBeforeMonth(unsigned month, bool fLeap) {
  static const unsigned kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned days = 0;
  for (unsigned m = 1; m < month; ++m) days += kLengths[m - 1] + (m == 2 && fLeap ? 1 : 0);
  return days;
}

// Does no checking of its own: the caller has made sure that all cch characters are digits.
unsigned Number(const char* p, int cch) {
  unsigned n = 0;
  for (int i = 0; i < cch; ++i) n = n * 10 + static_cast<unsigned>(p[i] - '0');
  return n;
}

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// ---- Entries -------------------------------------------------------------------------------

uint32_t TagHash(const char* pszTag) {
  uint32_t h = 2166136261u;
  for (const char* p = pszTag; *p; ++p) {
    char ch = (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 32) : *p;
    h = (h ^ static_cast<uint8_t>(ch)) * 16777619u;
  }
  return h;
}

QueueEntry* FindEntry(const char* pszTag, uint32_t dwHash, uint8_t chType) {
  for (QueueEntry* p = pQueue; p; p = p->pNext) {
    // The hash rules out most entries cheaply; the tag is still compared, because different tags
    // can share a hash.
    if (p->dwHash == dwHash && UtiStrEqualNoCase(p->achTag, pszTag) &&
        (chType == 0 || p->chType == chType)) {
      return p;
    }
  }
  return nullptr;
}

// The entry must already be unlinked from pQueue. Its tag goes with it, being part of the same
// allocation.
void FreeEntry(QueueEntry* pEntry) {
  UtiListFree(&pEntry->pNodes);
  UtiFree(pEntry);
}

QueueNode* FindNode(const QueueEntry* pEntry, const NetAddr& netAddr) {
  for (QueueNode* p = pEntry->pNodes; p; p = p->pNext) {
    if (p->netAddr == netAddr) return p;
  }
  return nullptr;
}

// ---- Reading -------------------------------------------------------------------------------

[[noreturn]] void BadLine(const char* pszFormat, unsigned long numLine, const char* pszField) {
  UtiLogMsg(pszFormat, numLine, pszField);
  UtiExit(255);
}

// The next field of the line, cut off with a NUL; null at the end or at a comment.
char* NextField(char*& p) {
  UtiSkipBlanks(p);
  if (!*p || *p == ';') return nullptr;
  char* pField = p;
  while (*p && !UtiIsBlank(*p)) ++p;
  if (*p) *p++ = '\0';
  return pField;
}

uint8_t TypeOfWord(const char* pszWord) {
  for (uint8_t i = 0; i < 3; ++i) {
    if (UtiStrEqualNoCase(pszWord, kTypeWords[i])) return static_cast<uint8_t>(i + 1);
  }
  return 0;
}

// One line of the file, without its line end and trailing blanks. Null for a line that
// holds no entry; otherwise the entry, complete.
QueueEntry* ReadEntry(char* pszLine, unsigned long numLine) {
  char* p = pszLine;
  char* pszTag = NextField(p);
  if (!pszTag) return nullptr;
  // Type and times are placeholders until the fields below are parsed. Adding the entry removes an
  // earlier one with the same tag, so the later line wins and takes its place at the end of the
  // list.
  QueueEntry* pEntry = UtiAddQueue(pszTag, 0, 0);

  char* pszType = NextField(p);
  if (pszType) {
    pEntry->chType = TypeOfWord(pszType);
    if (!pEntry->chType) BadLine("! Invalid queue entry %lu type: %s\n", numLine, pszType);
    // The case of the first letter holds the warned mark, so it is taken from the text itself;
    // TypeOfWord ignores case.
    pEntry->fWarned = pszType[0] >= 'A' && pszType[0] <= 'Z';
  }
  char* pszTime1 = pszType ? NextField(p) : nullptr;
  if (pszTime1 && !UtiParseTime(pszTime1, &pEntry->time1)) {
    BadLine("! Invalid queue entry %lu time1: %s\n", numLine, pszTime1);
  }
  char* pszTime2 = pszTime1 ? NextField(p) : nullptr;
  // A missing type or time1 leaves pszTime2 null as well, so this one check covers all three
  // fields.
  if (!pszTime2) BadLine("! Incomplete queue entry %lu: %s\n", numLine, pEntry->achTag);
  if (!UtiParseTime(pszTime2, &pEntry->time2)) {
    BadLine("! Invalid queue entry %lu time2: %s\n", numLine, pszTime2);
  }
  if (pEntry->time2 < pEntry->time1) {
    BadLine("! Invalid queue entry %lu time1 > time2: %s\n", numLine, pszTime2);
  }
  // Each address fills its missing parts from the one before, the first from the primary address.
  // With 2:5020/1 as primary, "7 2:5030/8.1 .2" gives 2:5020/7, 2:5030/8.1 and 2:5030/8.2.
  NetAddr prev = netPrimary;
  while (char* pszAddr = NextField(p)) {
    if (!UtiParseAddr(pszAddr, &prev)) {
      BadLine("! Invalid queue entry %lu node address: %s\n", numLine, pszAddr);
    }
    UtiAddQueueNode(pEntry, prev);
  }
  return pEntry;
}

void TrimLine(char* pszLine) {
  size_t cch = X_STRLEN(pszLine);
  while (cch > 0 && (UtiIsBlank(pszLine[cch - 1]) || pszLine[cch - 1] == '\n' ||
                     pszLine[cch - 1] == '\r')) {
    pszLine[--cch] = '\0';
  }
}

void ReadLines(const std::string& path, QueEntryHandler fnEntryRead) {
  CfgTextReader in;
  if (!in.Open(path)) {
    UtiLogMsg("$ Can't read file: %s\n", path.c_str());
    UtiExit(255);
  }
  // Lines of any length: a forwarded request that many nodes wait for is one long line,
  // and what one run writes the next one must read.
  std::string line;
  unsigned long numLine = 0;
  while (in.ReadLine(line) > 0) {
    // Blank and comment lines count too, so the number in a message is the line's place in the
    // file.
    ++numLine;
    TrimLine(line.data());
    if (QueueEntry* pEntry = ReadEntry(line.data(), numLine); pEntry && fnEntryRead) {
      // The handler may free the entry, so it is not touched after this call.
      fnEntryRead(pEntry);
    }
  }
  // The loop also ends on a read error; without this check a partly read queue would pass for a
  // whole one.
  if (in.Failed()) {
    UtiLogMsg("$ Can't read file: %s\n", path.c_str());
    UtiExit(255);
  }
}

[[noreturn]] void CantOpenQueue(const std::string& path) {
  UtiLogMsg("$ Can't open queue file: %s\n", path.c_str());
  UtiExit(255);
}

// ---- Writing -------------------------------------------------------------------------------

std::string EntryLine(const QueueEntry* pEntry, size_t cchWidth) {
  std::string line = pEntry->achTag;
  // cchWidth must be at least the tag's length, or the unsigned subtraction wraps.
  line.append(cchWidth - X_STRLEN(pEntry->achTag), ' ');
  char achType[8];
  std::snprintf(achType, sizeof achType, " %s", kTypeWords[(pEntry->chType - 1) % 3]);
  if (pEntry->fWarned) {
    for (char* p = achType; *p; ++p) *p = static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
  }
  line += achType;
  line += ' ';
  line += UtiFormatTime(pEntry->time1);
  line += ' ';
  line += UtiFormatTime(pEntry->time2);
  NetAddr prev{};
  for (const QueueNode* p = pEntry->pNodes; p; p = p->pNext) {
    // No blank is added here because the formatted address brings its own. prev carries the last
    // address along so that the next can be shortened.
    line += UtiFormatAddrShort(p->netAddr, &prev);
  }
  line += '\n';
  return line;
}

// Two passes: the longest tag sets the column width, then every line is padded to it. An empty
// queue gives an empty text.
std::string QueueText() {
  size_t cchWidth = 0;
  for (const QueueEntry* p = pQueue; p; p = p->pNext) {
    cchWidth = std::max(cchWidth, X_STRLEN(p->achTag));
  }
  std::string text;
  for (const QueueEntry* p = pQueue; p; p = p->pNext) text += EntryLine(p, cchWidth);
  return text;
}

}  // namespace

void UtiReadQueue(const std::string& path, QueEntryHandler fnEntryRead) {
  // Kept open to the end of the run: a queue that cannot be opened stops the run before
  // any request is looked at. A run that will not save the queue (/X) does not make it.
  if (RunFlagSet(fTestNoQueue) && !OsExists(path)) return;
  if (!g_file.Open(path, kOsRead | kOsWrite | kOsCreate)) CantOpenQueue(path);
  // Follows the open, which may just have created the file.
  OsStat(path, g_stamp);
  if (RunFlagSet(fVerbose)) std::printf("Scanning file: %s\n", path.c_str());
  ReadLines(path, fnEntryRead);
  if (RunFlagSet(fVerbose)) std::printf("Finished scan: %s\n", path.c_str());
}

void UtiCheckQueue(const std::string& path) {
  if (!OsExists(path)) return;  // a run makes it, empty
  // Opened as a run opens it (nothing is written), so what would stop a run stops Check.
  OsFile file;
  if (!file.Open(path, kOsRead | kOsWrite)) CantOpenQueue(path);
  file.Close();
  ReadLines(path, nullptr);
}

void UtiWriteQueue(const std::string& path) {
  if (RunFlagSet(fTestNoQueue)) {
    g_file.Close();
    return;
  }
  if (!g_file.IsOpen()) {
    UtiLogMsg("$ Can't update file: %s\n", path.c_str());
    UtiCommitFail();
    return;
  }
  if (RunFlagSet(fVerbose)) std::printf("Updating file: %s\n", path.c_str());
  std::string tmpPath;
  UtiDefaultExt(tmpPath, path, ".$Q$", true);
  OsFile out;
  bool fOk = UtiCommitCreateTemp(out, tmpPath);
  if (fOk) {
    OsCopyMode(path, tmpPath);
    // A failure here is only logged; the new file is still written and committed.
    if (!OsCopyOwner(path, tmpPath)) {
      UtiLogMsg("$ Can't give %s the owner of %s\n", tmpPath.c_str(), path.c_str());
    }
    // Synced before the commit gets it, so the old file is not replaced by data that has not
    // reached the disk.
    fOk = out.Write(QueueText()) && out.Sync();
  }
  out.Close();
  g_file.Close();
  if (!fOk) {
    UtiLogMsg("$ Can't write file: %s\n", tmpPath.c_str());
    OsDelete(tmpPath);
    UtiCommitFail();
    return;
  }
  UtiCommitAddFile(tmpPath, path, "", g_stamp);
}

QueueEntry* UtiAddQueue(const char* pszTag, uint8_t chType, uint32_t dwLifetime) {
  // The old entry is freed before the tag is copied, so pszTag must not point into that entry.
  UtiRemoveQueue(pszTag);
  size_t cchTag = X_STRLEN(pszTag);
  QueueEntry* pEntry =
      static_cast<QueueEntry*>(UtiAlloc(sizeof(QueueEntry) + cchTag, kAllocZero));
  if (!pEntry) {
    UtiLogMsg("! Insufficient memory (queue entry)\n");
    UtiExit(255);
  }
  X_MEMCPY(pEntry->achTag, pszTag, cchTag + 1);
  pEntry->dwHash = TagHash(pszTag);
  pEntry->chType = chType;
  uint32_t now = static_cast<uint32_t>(OsTimeNow());
  pEntry->time1 = now;
  pEntry->time2 = now + dwLifetime;
  UtiListInsert(&pQueue, pEntry, -1);
  return pEntry;
}

QueueEntry* UtiFindQueue(const char* pszTag, uint8_t chType) {
  return FindEntry(pszTag, TagHash(pszTag), chType);
}

bool UtiRemoveQueue(const char* pszTag) {
  QueueEntry* pEntry = FindEntry(pszTag, TagHash(pszTag), 0);
  if (!pEntry) return false;
  UtiListUnlink(&pQueue, pEntry);
  FreeEntry(pEntry);
  return true;
}

bool UtiAddQueueNode(QueueEntry* pEntry, const NetAddr& netAddr) {
  if (FindNode(pEntry, netAddr)) return false;
  QueueNode* pNode = UtiNewRec<QueueNode>();
  if (!pNode) {
    UtiLogMsg("! Insufficient memory (queue node link)\n");
    UtiExit(255);
  }
  pNode->netAddr = netAddr;
  UtiListInsert(&pEntry->pNodes, pNode, -1);
  return true;
}

bool UtiRemoveQueueNode(QueueEntry* pEntry, const NetAddr& netAddr) {
  QueueNode* pNode = FindNode(pEntry, netAddr);
  if (!pNode) return false;
  UtiListUnlink(&pEntry->pNodes, pNode);
  UtiFree(pNode);
  return true;
}

bool UtiHasQueueNode(const QueueEntry* pEntry, const NetAddr& netAddr) {
  return FindNode(pEntry, netAddr) != nullptr;
}

const char* UtiFormatTime(uint32_t dwSeconds) {
  static char aach[4][32];
  static int iNext = 0;
  char* pszOut = aach[iNext];
  iNext = (iNext + 1) % 4;
  // Signed 64-bit, so that a time before 1980 comes out negative and is shown as the start of 1980
  // instead of wrapping.
  int64_t local = static_cast<int64_t>(dwSeconds) - ZoneWest() - k1980;
  if (local < 0) local = 0;
  uint32_t secs = static_cast<uint32_t>(local % 86400);
  uint32_t days = static_cast<uint32_t>(local / 86400);
  // For 949359900 in UTC, days is 7335: five blocks (7305 days) lead to 2000, and the 30 days left
  // make January 31.
  unsigned year = 1980 + 4 * (days / kDaysPer4Years);
  days %= kDaysPer4Years;
  for (;;) {
    unsigned cDays = IsLeap(year) ? 366 : 365;
    if (days < cDays) break;
    days -= cDays;
    ++year;
  }
  unsigned month = 1;
  while (month < 12 && days >= DaysBeforeMonth(month + 1, IsLeap(year))) ++month;
  unsigned day = days - DaysBeforeMonth(month, IsLeap(year)) + 1;
  std::snprintf(pszOut, 32, "%4.04u-%2.02u-%2.02u@%2.02u:%2.02u:%2.02u", year, month, day,
                secs / 3600, secs / 60 % 60, secs % 60);
  return pszOut;
}

bool UtiParseTime(const char* pszText, uint32_t* pdwSeconds) {
  const char* p = pszText;
  UtiSkipBlanks(p);
  for (int i = 0; i < kStampChars; ++i) {
    bool fDigit = IsDigit(kStampPattern[i]);
    // A text that ends early fails here at its NUL, so nothing beyond it is read.
    if (fDigit ? !IsDigit(p[i]) : p[i] != kStampPattern[i]) return false;
  }
  if (p[kStampChars] && !UtiIsBlank(p[kStampChars])) return false;
  unsigned year = Number(p, 4), month = Number(p + 5, 2), day = Number(p + 8, 2);
  unsigned hour = Number(p + 11, 2), minute = Number(p + 14, 2), second = Number(p + 17, 2);
  // Day 31 is accepted in every month and runs over: 2000-02-31 becomes 2000-03-02.
  if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31 ||
      hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  unsigned yearsSince = year - 1980;
  uint32_t days = (yearsSince / 4) * kDaysPer4Years;
  for (unsigned y = 1980 + yearsSince / 4 * 4; y < year; ++y) days += IsLeap(y) ? 366 : 365;
  days += DaysBeforeMonth(month, IsLeap(year)) + day - 1;
  // Adding the offset turns local time into UTC: 07:00 in a zone five hours west is stored as
  // 12:00.
  int64_t seconds = static_cast<int64_t>(days) * 86400 + hour * 3600 + minute * 60 + second +
                    k1980 + ZoneWest();
  *pdwSeconds = static_cast<uint32_t>(seconds);
  return true;
}

void UtiFreeQueue() {
  // Unlinking moves the head on, so the loop takes the first entry until none is left.
  while (QueueEntry* pEntry = pQueue) {
    UtiListUnlink(&pQueue, pEntry);
    FreeEntry(pEntry);
  }
  g_file.Close();
  g_stamp = OsFileInfo{};
}
