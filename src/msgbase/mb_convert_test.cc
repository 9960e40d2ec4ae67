// Conversions: control lines and kludges, INTL addresses, date texts and stamps, and
// the stored 238-byte header.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "msgbase/mb_int.h"

namespace {

// Takes ownership of a string the library returned: it is copied first, then released through
// MbFreeMem. A null result becomes "<null>", so the tables below can expect "nothing found" as
// plain text.
std::string Take(char* psz) {
  std::string str = psz ? psz : "<null>";
  MbFreeMem(psz);
  return str;
}

// Packs a date and time by hand, so expected values do not depend on the code under test. Day,
// month and year since 1980 start at bits 0, 5 and 9; two-second units, minute and hour at bits 0,
// 5 and 11. 15 Mar 1999 12:34:56 gives 15 | 96 | 9728 = 0x266F and 0x645C.
MbStamp Stamp(int year, int month, int day, int hour, int minute, int second) {
  return {static_cast<uint16_t>(day | (month << 5) | ((year - 1980) << 9)),
          static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2))};
}

// The control string drops the line ends and keeps one \x01 before each line, adding it to an
// AREA: line that has none. The prefix counts the source bytes consumed: 19 for the MSGID line
// with its CR plus 8 for the PID line is 27. CR LF counts as a single line end.
TEST(MbConvert, SplitControlLines) {
  struct Case {
    std::string text;
    std::string ctrl;
    uint32_t cbPrefix;
  } const kCases[] = {
      {"\x01MSGID: 1:2/3 abcd\r\x01PID: X\rHello", "\x01MSGID: 1:2/3 abcd\x01PID: X", 27},
      {"AREA:TEST\rHi", "\x01" "AREA:TEST", 10},
      // Without kludges the leading line ends are text.
      {"\r\nHello", "", 0},
      {"Hello\r\x01PID: X\r", "", 0},
      // Before the kludges they are not; each kludge line takes one line end only.
      {"\r\r\x01PID: X\rHi", "\x01PID: X", 10},
      {"\x01PID: X\r\r( continued", "\x01PID: X", 8},
      {"\n\x01" "A\r\n\x01" "B\x8D\n\x01" "C\n\r\rBody", "\x01" "A\x01" "B\x01" "C", 12},
      {"\x01PID: X", "\x01PID: X", 7},
      {std::string("\x01PID: X\0\x01MORE\r", 14), "\x01PID: X", 7},
      {"AREA", "", 0},
      {"", "", 0},
  };
  for (const Case& c : kCases) {
    // No case expects 99, so a call that leaves the count unset fails.
    uint32_t cbPrefix = 99;
    // The size is passed because a text may hold a NUL: the 14-byte case has one after 7 bytes,
    // and the split must stop there.
    std::string ctrl =
        Take(MbSplitControl(c.text.data(), static_cast<uint32_t>(c.text.size()), &cbPrefix));
    EXPECT_EQ(ctrl, c.ctrl) << c.text;
    EXPECT_EQ(cbPrefix, c.cbPrefix) << c.text;
  }
}

// Building gives each marked line a CR and leaves the mark off AREA: lines only. Text before the
// first mark is dropped. The count goes by marks, not by lines built, so a lone \x01 builds
// nothing yet counts as 1.
TEST(MbConvert, BuildControlLinesAndCount) {
  struct Case {
    const char* pszCtrl;
    const char* pszLines;
    uint32_t cKludges;
  } const kCases[] = {
      {"\x01MSGID: 1:2/3 abcd\x01PID: X", "\x01MSGID: 1:2/3 abcd\r\x01PID: X\r", 2},
      {"\x01" "AREA:TEST", "AREA:TEST\r", 1},
      {"\x01" "AREA:TEST\x01PID: X", "AREA:TEST\r\x01PID: X\r", 2},
      {"MSGID: no mark", "", 0},
      {"\x01", "", 1},
      {"", "", 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Take(MbBuildControlLines(c.pszCtrl)), c.pszLines) << c.pszCtrl;
    EXPECT_EQ(MbCountKludges(c.pszCtrl), c.cKludges) << c.pszCtrl;
  }
  // Split and build are inverses for control lines ended by CR.
  const std::string text = "\x01MSGID: 1:2/3 1\rAREA:X\r\x01PID: Y\r";
  std::string ctrl = Take(MbSplitControl(text.data(), static_cast<uint32_t>(text.size()), nullptr));
  EXPECT_EQ(Take(MbBuildControlLines(ctrl.c_str())), text);
}

// A found kludge is returned without its mark, up to the next mark. A keyword counts only directly
// after a mark, so one at the very start of the string is not found. Removal, unlike finding,
// takes out each INTL in the first case.
TEST(MbConvert, FindAndRemoveKludge) {
  struct FindCase {
    const char* pszCtrl;
    const char* pszKeyword;
    const char* pszFound;
  } const kFinds[] = {
      {"\x01INTL 2:250/17 1:123/4\x01PID: X", "INTL", "INTL 2:250/17 1:123/4"},
      {"\x01PID: X\x01" "FMPT 5", "FMPT", "FMPT 5"},
      // Only the first place the keyword occurs is looked at.
      {"\x01MSGID: FMPT\x01" "FMPT 5", "FMPT", "<null>"},
      {"INTL at the start\x01INTL 1:1/1 1:1/1", "INTL", "<null>"},
      {"\x01PID: X", "TOPT", "<null>"},
  };
  for (const FindCase& c : kFinds)
    EXPECT_EQ(Take(MbFindKludge(c.pszCtrl, c.pszKeyword)), c.pszFound) << c.pszCtrl;

  struct RemoveCase {
    const char* pszCtrl;
    const char* pszKeyword;
    const char* pszLeft;
  } const kRemoves[] = {
      {"\x01INTL a\x01PID: X\x01INTL b", "INTL", "\x01PID: X"},
      {"\x01PID: X\x01" "FMPT 5", "FMPT", "\x01PID: X"},
      {"\x01" "FMPT 5", "FMPT", ""},
      {"\x01PID: X", "INTL", "\x01PID: X"},
  };
  for (const RemoveCase& c : kRemoves) {
    // Removal edits the string in place, so it needs a writable copy, not the literal.
    std::string str = c.pszCtrl;
    MbRemoveKludge(str.data(), c.pszKeyword);
    // The std::string keeps its old size after the in-place cut, so the comparison has to stop at
    // the NUL.
    EXPECT_STREQ(str.c_str(), c.pszLeft) << c.pszCtrl;
  }
}

// Parts missing from the text keep the caller's values, which is how a default zone survives
// "250/17". A bare number is the node; MsgTakePointKludge relies on this when it reads a FMPT or
// TOPT point from addr.node. A dot without digits sets the point to 0.
TEST(MbConvert, ParseKludgeAddress) {
  struct Case {
    const char* psz;
    NetAddr expect;  // starting from 9:9/9.9
  } const kCases[] = {
      {"2:250/17", {2, 250, 17, 9}},
      {"1:123/4.5", {1, 123, 4, 5}},
      {" 1:123/4.", {1, 123, 4, 0}},
      {"250/17", {9, 250, 17, 9}},
      {"17", {9, 9, 17, 9}},
      {".5", {9, 9, 9, 5}},
      {"", {9, 9, 9, 9}},
  };
  for (const Case& c : kCases) {
    NetAddr addr = {9, 9, 9, 9};
    MbParseKludgeAddr(c.psz, addr);
    EXPECT_EQ(addr, c.expect) << c.psz;
  }
  // The second address of an INTL line starts after the blank that ends the first.
  NetAddr dest = {0, 0, 0, 0};
  const char* pszRest = MbParseKludgeAddr(" 2:250/17 1:123/4", dest);
  // The result must stop on the blank, not after it: MsgTakeAddressKludges searches for a blank
  // from here and would otherwise miss the origin address.
  EXPECT_STREQ(pszRest, " 1:123/4");
}

// An unknown month name counts as January, and a text without a date gives 0x0021, which is 1 | (1
// << 5), or 1 Jan 1980.
TEST(MbConvert, DateTextToStamp) {
  struct Case {
    const char* pszDate;
    MbStamp expect;
  } const kCases[] = {
      {"15 Mar 99  12:34:56", Stamp(1999, 3, 15, 12, 34, 56)},
      {"15 mar 99 12:34", Stamp(1999, 3, 15, 12, 34, 0)},
      {"Mon 15 Mar 99 12:34", Stamp(1999, 3, 15, 12, 34, 0)},
      {"03/15/99 12:34:56", Stamp(1999, 3, 15, 12, 34, 56)},
      {"15 Foo 99 12:34:56", Stamp(1999, 1, 15, 12, 34, 56)},
      {"01 Jan 80  00:00:00", Stamp(1980, 1, 1, 0, 0, 0)},
      {"24 Dec 26  09:30:00", Stamp(2026, 12, 24, 9, 30, 0)},
      {"24 Dec 2026 09:30:00", Stamp(2026, 12, 24, 9, 30, 0)},
      {"no date at all", {0x0021, 0}},
  };
  for (const Case& c : kCases) {
    char achDate[20] = {};
    // At most 19 characters are copied, so the zero fill leaves a final NUL. The four-digit year
    // case has 20 characters and loses its last digit; the seconds still read as 0.
    std::strncpy(achDate, c.pszDate, sizeof(achDate) - 1);
    MbStamp stamp = MbDateTextToStamp(achDate);
    EXPECT_EQ(stamp.wDate, c.expect.wDate) << c.pszDate;
    EXPECT_EQ(stamp.wTime, c.expect.wTime) << c.pszDate;
  }
  // Seconds are stored halved, 56 / 2 = 28, so an odd second cannot survive a stamp.
  EXPECT_EQ(Stamp(1999, 3, 15, 12, 34, 56).wTime & 0x1F, 28);
}

TEST(MbConvert, EmptyDateTextIsFilledWithNow) {
  // The clock is read several times below; holding it still keeps a passing second from making the
  // results differ.
  OsSetFixedTime(1766566200);  // 2025-12-24 08:50:00 UTC
  struct tm tmNow = {};
  OsLocalTime(OsTimeNow(), tmNow);
  char achExpect[32];
  // The filled-in text has one blank between date and time, where MbStampToDateText writes two.
  std::snprintf(achExpect, sizeof(achExpect), "%02d %s %02d %02d:%02d:%02d", tmNow.tm_mday,
                MbMonthNames[tmNow.tm_mon], tmNow.tm_year % 100, tmNow.tm_hour,
                tmNow.tm_min, tmNow.tm_sec);
  char achDate[20] = {};
  MbStamp stamp = MbDateTextToStamp(achDate);
  // Only the buffer receives the current time; the returned stamp is still 1 Jan 1980.
  EXPECT_EQ(stamp, (MbStamp{0x0021, 0}));
  EXPECT_STREQ(achDate, achExpect);

  MbStamp now = MbStampNow();
  EXPECT_EQ(now, Stamp(tmNow.tm_year + 1900, tmNow.tm_mon + 1, tmNow.tm_mday, tmNow.tm_hour,
                       tmNow.tm_min, tmNow.tm_sec));
  OsSetFixedTime(0);
}

// A zero date and month 13 both fall back to 1 Jan 1980. The four-bit month field can hold 13, but
// MbMonthNames has no entry for it.
TEST(MbConvert, StampToDateText) {
  struct Case {
    MbStamp stamp;
    const char* pszText;
  } const kCases[] = {
      {Stamp(1999, 3, 15, 12, 34, 56), "15 Mar 99  12:34:56"},
      {Stamp(2026, 12, 24, 9, 5, 0), "24 Dec 26  09:05:00"},
      {{0x0000, 0}, "01 Jan 80  00:00:00"},
      {{static_cast<uint16_t>(1 | (13 << 5)), 0}, "01 Jan 80  00:00:00"},
  };
  for (const Case& c : kCases) {
    char ach[20];
    MbStampToDateText(c.stamp, ach);
    EXPECT_STREQ(ach, c.pszText);
  }
  // Three-letter names keep the date text at 19 characters, which with the NUL fills the 20-byte
  // field.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(std::strlen(MbMonthNames[i]), 3u);
  EXPECT_STREQ(MbMonthNames[0], "Jan");
  EXPECT_STREQ(MbMonthNames[11], "Dec");
}

// Years 1987 to 2030 are accepted, both ends included. Day 0, hour 24 and minute 60 fit their bit
// fields but are refused.
TEST(MbConvert, StampCheck) {
  const MbStamp kFromText = Stamp(1999, 3, 15, 12, 34, 56);
  struct Case {
    MbStamp stamp;
    bool fValid;
  } const kCases[] = {
      {Stamp(2001, 6, 1, 23, 59, 0), true},
      {Stamp(1987, 1, 1, 0, 0, 0), true},
      {Stamp(2030, 12, 31, 0, 0, 0), true},
      {Stamp(1986, 1, 1, 0, 0, 0), false},
      {Stamp(2031, 1, 1, 0, 0, 0), false},
      {{static_cast<uint16_t>(Stamp(2001, 6, 1, 0, 0, 0).wDate & ~0x1F), 0}, false},
      {{Stamp(2001, 6, 1, 0, 0, 0).wDate, static_cast<uint16_t>(24 << 11)}, false},
      {{Stamp(2001, 6, 1, 0, 0, 0).wDate, static_cast<uint16_t>(60 << 5)}, false},
  };
  for (const Case& c : kCases) {
    char achDate[20] = "15 Mar 99  12:34:56";
    EXPECT_EQ(MbStampValid(c.stamp), c.fValid) << c.stamp.wDate << " " << c.stamp.wTime;
    // A valid stamp comes back untouched even though the text names another date; an invalid one
    // is replaced by the stamp of the text.
    EXPECT_EQ(MbCheckStamp(c.stamp, achDate), c.fValid ? c.stamp : kFromText);
  }
}

TEST(MbConvert, StoredHeaderLayout) {
  MsgHeader hdr = {};
  hdr.dwAttr = 0x00010203;
  std::strcpy(hdr.achFrom, "From");
  std::strcpy(hdr.achTo, "To");
  std::strcpy(hdr.achSubj, "Subject");
  hdr.netOrig = {1, 123, 4, 5};
  hdr.netDest = {2, 250, 17, 0};
  hdr.stampWritten = {0x1234, 0x5678};
  hdr.stampArrived = {0x9ABC, 0xDEF0};
  hdr.sUtcOfs = -60;
  hdr.dwReplyTo = 0x11223344;
  // Each reply slot gets its own value, so a shifted or swapped slot shows up.
  for (int i = 0; i < 10; ++i) hdr.adwReplies[i] = 0xA0000000u + i;
  std::strcpy(hdr.achFtsDate, "15 Mar 99  12:34:56");

  uint8_t ab[kMsgHeaderSize];
  // The non-zero fill exposes bytes the encoder fails to write.
  std::memset(ab, 0xEE, sizeof(ab));
  MbEncodeHeader(hdr, ab);
  const uint8_t kAttr[] = {0x03, 0x02, 0x01, 0x00};
  EXPECT_EQ(std::memcmp(ab + 0, kAttr, 4), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(ab + 4), "From");
  EXPECT_STREQ(reinterpret_cast<const char*>(ab + 40), "To");
  EXPECT_STREQ(reinterpret_cast<const char*>(ab + 76), "Subject");
  // Origin and destination follow each other as little-endian words: zone, net, node, point.
  const uint8_t kOrig[] = {1, 0, 123, 0, 4, 0, 5, 0, 2, 0, 250, 0, 17, 0, 0, 0};
  EXPECT_EQ(std::memcmp(ab + 148, kOrig, 16), 0);
  // The last two bytes are the UTC offset: -60 is 0xFFC4, stored low byte first.
  const uint8_t kStamps[] = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE, 0xC4, 0xFF};
  EXPECT_EQ(std::memcmp(ab + 164, kStamps, 10), 0);
  const uint8_t kReply[] = {0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00, 0xA0};
  EXPECT_EQ(std::memcmp(ab + 174, kReply, 8), 0);
  // The replies start at 178, so the tenth is at 178 + 9 * 4 = 214, and the date text follows at
  // 218.
  EXPECT_EQ(ab[214], 9);
  EXPECT_STREQ(reinterpret_cast<const char*>(ab + 218), "15 Mar 99  12:34:56");
  EXPECT_EQ(ab[237], 0);

  MsgHeader back;
  // A field the decoder leaves unset keeps 0x55 bytes and spoils the second encoding.
  std::memset(&back, 0x55, sizeof(back));
  MbDecodeHeader(ab, back);
  uint8_t ab2[kMsgHeaderSize];
  MbEncodeHeader(back, ab2);
  // The arrival stamp has year 2057 and hour 27, so equal bytes also show that decoding this
  // header does not replace invalid stamps, as MsgDecodeFileHeader does.
  EXPECT_EQ(std::memcmp(ab, ab2, sizeof(ab)), 0);
  EXPECT_EQ(back.sUtcOfs, -60);
  EXPECT_EQ(back.adwReplies[9], 0xA0000009u);
}

}  // namespace
