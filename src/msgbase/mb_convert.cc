// Date and control-information conversions shared by both kinds of area.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "msgbase/mb_int.h"

// Converts between three forms of message data: control lines at the head of a text and a compact
// control string, address text and NetAddr, and date text and packed stamps. MbSplitControl takes
// the kludges off a text and MbBuildControlLines turns them back into lines; the find and remove
// functions work on the string in between. Dates go through MbMakeStamp, which packs the fields
// for both parsed texts and the current time. Returned strings come from MbAlloc and belong to the
// caller, with null for lack of memory.
const char MbMonthNames[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

// In a control string this byte starts each kludge and so ends the one before; no line ends are
// stored.
constexpr char kKludgeMark = '\x01';
constexpr char kAreaPrefix[] = "AREA:";
constexpr size_t kAreaPrefixLen = sizeof(kAreaPrefix) - 1;
constexpr MbStamp kNullStamp = {0x0021, 0};  // 1980-01-01 00:00:00
constexpr size_t kDateTextSize = 20;

// The bytes of the one line end at pch: CR or the soft CR 0x8D, each with the LF that
// may follow it, or a lone LF; 0 when no line end is there.
uint32_t MbLineEndLen(const char* pch, uint32_t cbLeft) {
  if (cbLeft == 0 || !MbIsLineEnd(pch[0])) return 0;
  if (pch[0] == '\n') return 1;
  return (cbLeft > 1 && pch[1] == '\n') ? 2 : 1;
}

// The length is tested first because the message text need not be terminated.
bool MbStartsWithArea(const char* pch, size_t cbLeft) {
  return cbLeft >= kAreaPrefixLen && std::memcmp(pch, kAreaPrefix, kAreaPrefixLen) == 0;
}

// A decimal number after optional blanks, up to the first non-digit; the value is kept
// in 16 bits as the address fields are. Moves *ppsz past the digits.
uint16_t MbReadNumber(const char** ppsz) {
  const char* p = *ppsz;
  while (*p == ' ' || *p == '\t') ++p;
  uint32_t dw = 0;
  while (*p >= '0' && *p <= '9') {
    // The mask stops long digit strings from overflowing the multiplication, yet leaves the low 16
    // bits exact: 65537 ends as 1.
    dw = (dw * 10 + static_cast<uint32_t>(*p - '0')) & 0xFFFFF;
    ++p;
  }
  *ppsz = p;
  return static_cast<uint16_t>(dw);
}

// The whole name must match, ignoring case: "MAR" gives 3, while "June" fails at its fourth
// letter. Unmatched names give 1, so the stamp still has a nameable month.
int MbMonthFromName(const char* pszName) {
  for (int i = 0; i < 12; ++i) {
    const char* a = pszName;
    const char* b = MbMonthNames[i];
    while (*a && *b && std::tolower(static_cast<unsigned char>(*a)) ==
                           std::tolower(static_cast<unsigned char>(*b))) {
      ++a;
      ++b;
    }
    if (!*a && !*b) return i + 1;
  }
  return 1;
}

// Years since 1980 for a year as written. Two-digit years 80-99 are 1980-1999 and 0-79
// are 2000-2079, as FidoNet software has read them since 2000; four-digit years are
// taken as they stand.
unsigned MbYearsSince1980(int year) {
  if (year >= 0 && year < 80) return static_cast<unsigned>(year + 20);
  if (year >= 80 && year < 100) return static_cast<unsigned>(year - 80);
  if (year >= 1980 && year < 1980 + 128) return static_cast<unsigned>(year - 1980);
  // Adding 48 modulo 128 equals subtracting 80, so a year counted from 1900 comes out right: 125
  // gives 45, the same as 2025.
  return (static_cast<unsigned>(year) + 48u) & 0x7F;
}

// DOS packing: 15 Mar 2024 13:45:30 gives date 15 + (3 << 5) + (44 << 9) = 0x586F and time (13 <<
// 11) + (45 << 5) + 15 = 0x6DAF. Seconds are kept in steps of two, so an odd second is rounded
// down.
MbStamp MbMakeStamp(int day, int month, int year, int hour, int minute, int second) {
  MbStamp stamp;
  stamp.wDate = static_cast<uint16_t>((static_cast<unsigned>(day) & 0x1F) |
                                      ((static_cast<unsigned>(month) & 0x0F) << 5) |
                                      ((MbYearsSince1980(year) & 0x7F) << 9));
  stamp.wTime = static_cast<uint16_t>(((static_cast<unsigned>(hour) & 0x1F) << 11) |
                                      ((static_cast<unsigned>(minute) & 0x3F) << 5) |
                                      ((static_cast<unsigned>(second) / 2) & 0x1F));
  return stamp;
}

void MbFillDateNow(char* pszDate) {
  struct tm tmNow = {};
  OsLocalTime(OsTimeNow(), tmNow);
  std::snprintf(pszDate, kDateTextSize, "%02d %s %02d %02d:%02d:%02d", tmNow.tm_mday,
                MbMonthNames[tmNow.tm_mon % 12], tmNow.tm_year % 100, tmNow.tm_hour,
                tmNow.tm_min, tmNow.tm_sec);
}

}  // namespace

// ---- Control information -------------------------------------------------------------

char* MbSplitControl(const char* pchText, uint32_t cbText, uint32_t* pcbPrefix) {
  // Every kludge copied is no longer than its line, so the text length bounds the result.
  char* pszCtrl = static_cast<char*>(MbAlloc(static_cast<size_t>(cbText) + 1 + 20));
  if (!pszCtrl) return nullptr;
  // Line ends before the first kludge are skipped, but they count towards the prefix only if a
  // kludge follows; otherwise cbPrefix stays 0.
  uint32_t i = 0;
  while (i < cbText && MbIsLineEnd(pchText[i])) ++i;
  // Only the line end of each kludge line belongs to the control lines: empty lines
  // after them, or at the start of a text without kludges, are the text's own.
  uint32_t cbPrefix = 0;
  size_t cbOut = 0;
  // "\x01PID x", CR, "AREA:FOO", CR, "Hi" gives the string "\x01PID x\x01AREA:FOO" and a prefix of
  // 16 bytes, so the text starts at "Hi".
  while (i < cbText &&
         (pchText[i] == kKludgeMark || MbStartsWithArea(pchText + i, cbText - i))) {
    // An AREA: line carries no mark in the text; it gets one here so that both sorts look alike in
    // the control string.
    if (pchText[i] == kKludgeMark) ++i;
    pszCtrl[cbOut++] = kKludgeMark;
    // A NUL ends the kludge and, as it can't start another one, the control lines too.
    while (i < cbText && pchText[i] != '\0' && !MbIsLineEnd(pchText[i]))
      pszCtrl[cbOut++] = pchText[i++];
    i += MbLineEndLen(pchText + i, cbText - i);
    cbPrefix = i;
  }
  pszCtrl[cbOut] = '\0';
  if (pcbPrefix) *pcbPrefix = cbPrefix;
  return pszCtrl;
}

uint32_t MbCountKludges(const char* pszCtrl) {
  uint32_t n = 0;
  for (const char* p = pszCtrl; p && *p; ++p)
    if (*p == kKludgeMark) ++n;
  return n;
}

char* MbBuildControlLines(const char* pszCtrl) {
  size_t cbCtrl = pszCtrl ? std::strlen(pszCtrl) : 0;
  // Each kludge gains a CR, hence the count on top of the string's length.
  char* pszLines = static_cast<char*>(MbAlloc(cbCtrl + MbCountKludges(pszCtrl) + 20));
  if (!pszLines) return nullptr;
  size_t cbOut = 0;
  // A null control string yields an empty result, so a null return means only that memory ran out.
  const char* p = pszCtrl ? pszCtrl : "";
  while (p[0] == kKludgeMark && p[1] != '\0') {
    ++p;
    // Reverses the mark added by MbSplitControl: area lines go out bare.
    if (std::strncmp(p, kAreaPrefix, kAreaPrefixLen) != 0) pszLines[cbOut++] = kKludgeMark;
    while (*p && *p != kKludgeMark) pszLines[cbOut++] = *p++;
    pszLines[cbOut++] = '\r';
  }
  pszLines[cbOut] = '\0';
  return pszLines;
}

char* MbFindKludge(const char* pszCtrl, const char* pszKeyword) {
  if (!pszCtrl || !pszKeyword || !*pszKeyword) return nullptr;
  const char* pszAt = std::strstr(pszCtrl, pszKeyword);
  // The keyword counts only directly after a mark, not inside another kludge's value.
  if (!pszAt || pszAt == pszCtrl || pszAt[-1] != kKludgeMark) return nullptr;
  const char* pszEnd = std::strchr(pszAt, kKludgeMark);
  size_t cb = pszEnd ? static_cast<size_t>(pszEnd - pszAt) : std::strlen(pszAt);
  char* pszOut = static_cast<char*>(MbAlloc(cb + 1));
  if (!pszOut) return nullptr;
  // The copy starts at the keyword, without the mark, and stops before the next kludge.
  std::memcpy(pszOut, pszAt, cb);
  pszOut[cb] = '\0';
  return pszOut;
}

void MbRemoveKludge(char* pszCtrl, const char* pszKeyword) {
  if (!pszCtrl || !pszKeyword || !*pszKeyword) return;
  size_t cbKey = std::strlen(pszKeyword);
  char* p = pszCtrl;
  while ((p = std::strchr(p, kKludgeMark)) != nullptr) {
    // Compares only the keyword's length, so longer names that begin with it are removed as well.
    if (std::strncmp(p + 1, pszKeyword, cbKey) != 0) {
      ++p;
      continue;
    }
    char* pszNext = std::strchr(p + 1, kKludgeMark);
    if (!pszNext) {
      *p = '\0';
      break;
    }
    // p stays where it is, now at the kludge moved up, so neighbouring matches are removed too.
    std::memmove(p, pszNext, std::strlen(pszNext) + 1);
  }
}

// Parts absent from the text keep the values addr came with, so the caller sets the defaults
// first. "2:280/464.3" fills all four fields; ".3" changes only the point. The result points
// behind what was read.
const char* MbParseKludgeAddr(const char* psz, NetAddr& addr) {
  const char* p = psz;
  if (const char* pszColon = std::strchr(p, ':')) {
    addr.zone = MbReadNumber(&p);
    p = pszColon + 1;
  }
  if (*p && std::strchr(p, '/')) {
    addr.net = MbReadNumber(&p);
    p = std::strchr(p, '/') + 1;
  }
  if (*p && *p != '.') addr.node = MbReadNumber(&p);
  if (*p == '.') {
    ++p;
    addr.point = MbReadNumber(&p);
  }
  return p;
}

// ---- Dates ----------------------------------------------------------------------------

MbStamp MbDateTextToStamp(char* pszDate) {
  // An empty field is filled with the current date in place, so pszDate must be writable for
  // kDateTextSize bytes; the stamp returned is still the null stamp.
  if (!pszDate[0]) {
    MbFillDateNow(pszDate);
    return kNullStamp;
  }
  // One byte longer than the field and zeroed, so a field without a terminator still ends for
  // sscanf.
  char achText[kDateTextSize + 1] = "";
  std::memcpy(achText, pszDate, MbFieldLen(pszDate, kDateTextSize));

  char achMonth[kDateTextSize + 1] = "";
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  // Tried in turn: day, month name, year and time with seconds; the same without seconds; then
  // with a leading weekday, as in "Mon 5 Mar 24 13:45". The slash form that follows puts the month
  // first.
  if (std::sscanf(achText, "%d %20s %d %d:%d:%d", &day, achMonth, &year, &hour, &minute,
                  &second) == 6 ||
      (second = 0, std::sscanf(achText, "%d %20s %d %d:%d", &day, achMonth, &year, &hour,
                               &minute) == 5) ||
      std::sscanf(achText, "%*s %d %20s %d %d:%d", &day, achMonth, &year, &hour,
                  &minute) == 5) {
    month = MbMonthFromName(achMonth);
  } else if (std::sscanf(achText, "%d/%d/%d %d:%d:%d", &month, &day, &year, &hour,
                         &minute, &second) == 6) {
    month &= 0x0F;
  } else {
    return kNullStamp;
  }
  return MbMakeStamp(day, month, year, hour, minute, second);
}

void MbStampToDateText(MbStamp stamp, char* pszOut) {
  unsigned day = stamp.wDate & 0x1F;
  unsigned month = (stamp.wDate >> 5) & 0x0F;
  unsigned years = (stamp.wDate >> 9) & 0x7F;
  // Months outside 1-12 cannot be named; "Jan" keeps the text readable by others.
  const char* pszMonth = (month >= 1 && month <= 12) ? MbMonthNames[month - 1] : "Jan";
  // The text takes 19 characters plus the terminator, exactly kDateTextSize. Years wrap to two
  // digits: 45 gives 125 % 100 = 25. Day 0 is shown as 1.
  std::snprintf(pszOut, kDateTextSize, "%02u %s %02u  %02u:%02u:%02u", day ? day : 1,
                pszMonth, (years + 80) % 100, (stamp.wTime >> 11) & 0x1Fu,
                (stamp.wTime >> 5) & 0x3Fu, (stamp.wTime & 0x1Fu) * 2);
}

bool MbStampValid(MbStamp stamp) {
  unsigned day = stamp.wDate & 0x1F;
  unsigned years = (stamp.wDate >> 9) & 0x7F;
  unsigned hour = (stamp.wTime >> 11) & 0x1F;
  unsigned minute = (stamp.wTime >> 5) & 0x3F;
  // Years 7 to 50 stand for 1987 to 2030. The null stamp has year 0 and so fails.
  return day != 0 && years >= 7 && years <= 50 && hour <= 23 && minute <= 59;
}

// May write to pszDate: a rejected stamp with an empty date text gets that text filled in.
MbStamp MbCheckStamp(MbStamp stamp, char* pszDate) {
  return MbStampValid(stamp) ? stamp : MbDateTextToStamp(pszDate);
}

MbStamp MbStampNow() {
  struct tm tmNow = {};
  OsLocalTime(OsTimeNow(), tmNow);
  int year = tmNow.tm_year + 1900;
  // The year field can't go below 1980; unclamped, 1979 would wrap to 107 and read as 2087.
  MbStamp stamp = MbMakeStamp(tmNow.tm_mday, tmNow.tm_mon + 1, year < 1980 ? 1980 : year,
                              tmNow.tm_hour, tmNow.tm_min, tmNow.tm_sec);
  return stamp;
}
