/*
 * Pins the record layouts, the limits of the validity checks and the name hash to literal bytes
 * and numbers. Encoded records are compared with hex written out in the tests before they are
 * decoded again, so an encoder and decoder that were wrong in the same way would still fail. The
 * check tests run tables: each row takes a header that passes, applies one small change and
 * expects a verdict, which ties a refusal to that change. The tests work on local buffers and
 * share no state, so they can run in any order.
 */
#include "msgbase/sq_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Bytes from a hex string; spaces are ignored.
std::vector<uint8_t> Hex(const char* psz) {
  std::vector<uint8_t> out;
  // Only digits and small letters convert properly; a capital would give a wrong value.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (const char* p = psz; *p; ++p) {
    if (*p == ' ') continue;
    // Takes two characters at a time, so a byte's two digits must stand together and the number of
    // digits must be even. Spaces may only separate whole bytes.
    out.push_back(static_cast<uint8_t>(nibble(p[0]) * 16 + nibble(p[1])));
    ++p;
  }
  return out;
}

// The values are chosen for their bytes, not for sense: most 32-bit fields differ from each other,
// so a swapped field or byte order shows up. SqCheckBaseHeader would refuse this header, since its
// count is far above kSqMaxMsgs.
SqBaseHeader SampleBaseHeader() {
  SqBaseHeader hdr{};
  hdr.wHeaderLen = 256;
  hdr.numMsgs = 0x01020304;
  hdr.numHighMsg = 0x01020304;
  hdr.dwSkip = 5;
  hdr.dwHighWater = 0x11223344;
  hdr.dwNextUid = 0x55667788;
  std::strcpy(hdr.achBase, "base");
  hdr.dwFirstFrame = 0x100;
  hdr.dwLastFrame = 0x200;
  hdr.dwFirstFree = 0x300;
  hdr.dwLastFree = 0x400;
  hdr.dwEndOfData = 0x500;
  hdr.maxMsgs = 0x600;
  hdr.wKeepDays = 0x0708;
  hdr.wFrameHeaderLen = 28;
  return hdr;
}

TEST(SqFormat, BaseHeaderBytesFollowTheLayout) {
  uint8_t buf[kSqBaseHeaderSize];
  // A filler other than zero reveals any byte the encoder leaves unwritten, such as the gap after
  // the header length or the tail behind the last field.
  std::memset(buf, 0xEE, sizeof buf);
  SqEncodeBaseHeader(SampleBaseHeader(), buf);
  std::vector<uint8_t> want(kSqBaseHeaderSize, 0);
  auto put = [&](size_t ofs, const char* hex) {
    std::vector<uint8_t> b = Hex(hex);
    std::memcpy(want.data() + ofs, b.data(), b.size());
  };
  // The second group is the gap at bytes 2 and 3. The last one, 62617365, is "base" at offset 24;
  // the rest of the name field is expected as zeros from the fill of want.
  put(0, "0001 0000 04030201 04030201 05000000 44332211 88776655 62617365");
  // Starts at the first frame offset. The two short groups at the end are the 16-bit keep days at
  // 128 and the frame header length at 130, 1c being 28.
  put(104, "00010000 00020000 00030000 00040000 00050000 00060000 0807 1c00");
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + sizeof buf), want);

  SqBaseHeader back;
  SqDecodeBaseHeader(buf, back);
  SqBaseHeader orig = SampleBaseHeader();
  // Five bytes take in the NUL after "base", so the end of the name is compared too.
  EXPECT_EQ(0, std::memcmp(&back.achBase, &orig.achBase, 5));
  EXPECT_EQ(back.numMsgs, orig.numMsgs);
  EXPECT_EQ(back.dwHighWater, orig.dwHighWater);
  EXPECT_EQ(back.dwNextUid, orig.dwNextUid);
  EXPECT_EQ(back.dwLastFree, orig.dwLastFree);
  EXPECT_EQ(back.maxMsgs, orig.maxMsgs);
  EXPECT_EQ(back.wKeepDays, orig.wKeepDays);
  EXPECT_EQ(back.wFrameHeaderLen, 28);
}

TEST(SqFormat, BaseNameIsCutToItsField) {
  SqBaseHeader hdr = SampleBaseHeader();
  std::memset(hdr.achBase, 'x', sizeof hdr.achBase);  // no NUL at all
  uint8_t buf[kSqBaseHeaderSize];
  SqEncodeBaseHeader(hdr, buf);
  // Byte 102 is the 79th and last character that fits; the 80th gives way to the terminator at
  // 103.
  EXPECT_EQ(buf[24 + 78], 'x');
  EXPECT_EQ(buf[24 + 79], 0);  // always terminated on disk
  SqDecodeBaseHeader(buf, hdr);
  EXPECT_EQ(std::strlen(hdr.achBase), 79u);
}

TEST(SqFormat, FrameHeaderAndIndexRecordBytes) {
  // The lengths differ so that a mix-up shows: 614 is 0x266 and appears as 66020000, 600 is 0x258
  // and appears as 58020000.
  SqFrameHeader frm{kSqFrameMark, 0x11121314, 0x21222324, 614, 600, 20, kSqFrameUpdating, 0};
  uint8_t buf[kSqFrameHeaderSize];
  SqEncodeFrameHeader(frm, buf);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + sizeof buf),
            Hex("5344aeaf 14131211 24232221 66020000 58020000 14000000 0300 0000"));
  SqFrameHeader back;
  SqDecodeFrameHeader(buf, back);
  EXPECT_EQ(back.dwNext, frm.dwNext);
  EXPECT_EQ(back.dwPrev, frm.dwPrev);
  EXPECT_EQ(back.dwFrameLen, 614u);
  EXPECT_EQ(back.dwMsgLen, 600u);
  EXPECT_EQ(back.dwCtrlLen, 20u);
  EXPECT_EQ(back.wType, kSqFrameUpdating);

  uint8_t rec[kSqIndexRecSize];
  // The hash is that of "a", 0x61, with the received bit on top; stored low byte first, that bit
  // ends up in the last byte as 80.
  SqEncodeIndexRec(SqIndexRec{0x100, 7, 0x80000061}, rec);
  EXPECT_EQ(std::vector<uint8_t>(rec, rec + sizeof rec), Hex("00010000 07000000 61000080"));
  SqIndexRec r;
  SqDecodeIndexRec(rec, r);
  EXPECT_EQ(r.dwFrame, 0x100u);
  EXPECT_EQ(r.dwUid, 7u);
  EXPECT_EQ(r.dwHash, 0x80000061u);
}

TEST(SqFormat, BaseHeaderChecks) {
  struct Case {
    const char* what;
    void (*change)(SqBaseHeader&);
    bool fOk;
  };
  // Rows build on a header with next UID 10 and end of data 2000, so the UID bound is 11. The rows
  // around a million raise the next UID to 2000000, since otherwise the UID bound would refuse
  // them before the count limit was reached. Counts 5 and 6 both lie within the bound, which
  // leaves only their disagreement to refuse them.
  static const Case kCases[] = {
      {"as created", [](SqBaseHeader&) {}, true},
      {"count 5, high message 6", [](SqBaseHeader& h) { h.numMsgs = 5; h.numHighMsg = 6; }, false},
      {"count above high message", [](SqBaseHeader& h) { h.numMsgs = 6; h.numHighMsg = 5; }, false},
      {"count = next UID + 1", [](SqBaseHeader& h) { h.numMsgs = h.numHighMsg = 11; }, true},
      {"count above next UID + 1", [](SqBaseHeader& h) { h.numMsgs = h.numHighMsg = 12; }, false},
      {"next UID at its top", [](SqBaseHeader& h) { h.dwNextUid = 0xFFFFFFFF; h.numMsgs = h.numHighMsg = 3; }, true},
      {"a million messages", [](SqBaseHeader& h) { h.dwNextUid = 2000000; h.numMsgs = h.numHighMsg = 1000000; }, true},
      {"a million and one", [](SqBaseHeader& h) { h.dwNextUid = 2000000; h.numMsgs = h.numHighMsg = 1000001; }, false},
      {"header length 255", [](SqBaseHeader& h) { h.wHeaderLen = 255; }, false},
      {"header length 1023", [](SqBaseHeader& h) { h.wHeaderLen = 1023; }, true},
      {"header length 1024", [](SqBaseHeader& h) { h.wHeaderLen = 1024; }, false},
      {"frame header length 27", [](SqBaseHeader& h) { h.wFrameHeaderLen = 27; }, false},
      {"first frame past the end", [](SqBaseHeader& h) { h.dwFirstFrame = 2001; }, false},
      {"last frame at the end", [](SqBaseHeader& h) { h.dwLastFrame = 2000; }, true},
      {"first free past the end", [](SqBaseHeader& h) { h.dwFirstFree = 2001; }, false},
      {"last free past the end", [](SqBaseHeader& h) { h.dwLastFree = 2001; }, false},
      {"end of data 0", [](SqBaseHeader& h) { h.dwEndOfData = 0; }, false},
      // Offsets compare signed: a huge offset is "negative" and so below the end.
      {"offset with bit 31", [](SqBaseHeader& h) { h.dwFirstFrame = 0x80000000; }, true},
      {"end of data with bit 31", [](SqBaseHeader& h) { h.dwEndOfData = 0x80000000; h.dwFirstFrame = 256; }, false},
  };
  for (const Case& c : kCases) {
    // Built anew for each row, so no change carries over. Counts and frame offsets start at 0, as
    // in a base without messages.
    SqBaseHeader hdr{};
    hdr.wHeaderLen = 256;
    hdr.dwNextUid = 10;
    hdr.dwEndOfData = 2000;
    hdr.wFrameHeaderLen = 28;
    c.change(hdr);
    EXPECT_EQ(SqCheckBaseHeader(hdr), c.fOk) << c.what;
  }
}

TEST(SqFormat, FrameChecks) {
  struct Case {
    const char* what;
    void (*change)(SqFrameHeader&);
    bool fOk;
  };
  // A message frame at 256 whose data ends exactly at the end of data (898).
  static const Case kCases[] = {
      {"message frame", [](SqFrameHeader&) {}, true},
      {"bad mark", [](SqFrameHeader& f) { f.dwMark ^= 1; }, false},
      {"free frame", [](SqFrameHeader& f) { f.wType = kSqFrameFree; f.dwMsgLen = f.dwCtrlLen = 0; }, true},
      {"being rewritten", [](SqFrameHeader& f) { f.wType = kSqFrameUpdating; }, true},
      {"unknown type", [](SqFrameHeader& f) { f.wType = 2; }, false},
      {"next past the end", [](SqFrameHeader& f) { f.dwNext = 899; }, false},
      {"previous past the end", [](SqFrameHeader& f) { f.dwPrev = 899; }, false},
      {"data past the end", [](SqFrameHeader& f) { f.dwFrameLen = 615; }, false},
      {"huge frame length", [](SqFrameHeader& f) { f.dwFrameLen = 0xFFFFFFFF; }, false},
      {"in use beyond the frame", [](SqFrameHeader& f) { f.dwFrameLen = 600; f.dwMsgLen = 601; }, false},
      {"no room for the header", [](SqFrameHeader& f) { f.dwMsgLen = 237; f.dwCtrlLen = 0; }, false},
      {"control beyond use", [](SqFrameHeader& f) { f.dwCtrlLen = 377; }, false},
      {"huge control length", [](SqFrameHeader& f) { f.dwCtrlLen = 0xFFFFFFF0; }, false},
  };
  for (const Case& c : kCases) {
    // 256 + 28 + 614 = 898, so the unchanged frame just fits.
    SqFrameHeader frm{kSqFrameMark, 0, 0, 614, 614, 20, kSqFrameMsg, 0};
    c.change(frm);
    EXPECT_EQ(SqCheckFrame(frm, 256, 28, 898), c.fOk) << c.what;
  }
  // A longer frame header pushes the data area further out.
  SqFrameHeader frm{kSqFrameMark, 0, 0, 614, 614, 20, kSqFrameMsg, 0};
  // One more header byte moves the end of the data to 899.
  EXPECT_FALSE(SqCheckFrame(frm, 256, 29, 898));
}

TEST(SqFormat, NameHash) {
  struct Case {
    const char* pszName;
    uint32_t dwHash;
  };
  // "AB" and "ab" agree through folding: 0x61 shifted by four bits is 0x610, plus 0x62 gives
  // 0x672. Six letters still stay below bit 28, so the folding of the top bits first matters for
  // the longer name and for the bytes above 127.
  static const Case kCases[] = {
      {"", 0},
      {"a", 0x61},
      {"AB", 0x672},
      {"ab", 0x672},
      {"Tarvik", 0x07a89cfb},
      {"Sergey Ivanov", 0x00cd0e66},
      // Bytes above 127 count as negative numbers.
      {"\x80", 0x7ffffff0},
      {"\x8f\xe0\xa8\xa2\xa5\xe2", 0x7fefeff2},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(SqNameHash(c.pszName, 36), c.dwHash) << c.pszName;
  }
  // The field's size bounds the name when it has no NUL.
  EXPECT_EQ(SqNameHash("abc", 1), 0x61u);
}

TEST(SqFormat, IndexHashCarriesTheRecvBit) {
  uint8_t hdr[kMsgHeaderSize] = {};
  // No NUL is copied; the zeroed buffer ends the name.
  std::memcpy(hdr + kMhTo, "AB", 2);
  EXPECT_EQ(SqIndexHash(hdr), 0x672u);
  // The attribute is little-endian, so setting its first byte sets the lowest bits. The name part
  // of the hash stays 0x672 and only bit 31 is added.
  hdr[kMhAttr] = kMsgRecv;
  EXPECT_EQ(SqIndexHash(hdr), 0x80000672u);
}

}  // namespace
