/*
 * Converts the base header, frame headers and index records between raw bytes and plain structs,
 * and judges whether decoded values are usable. Each decoder shares its offset enum with the
 * matching encoder, so a changed offset moves reading and writing together. Decoding itself
 * refuses nothing: a base header has to go on to SqCheckBaseHeader, and a frame header to
 * SqCheckFrame, before its offsets and lengths are relied on. No state is kept and no buffer size
 * is passed, so the caller must supply a full record.
 */
#include "msgbase/sq_format.h"

#include <cstring>

#include "msgbase/mb_int.h"

namespace {

// Field offsets of the base header.
enum : size_t {
  // The length fills two bytes and the next field starts at 4, so bytes 2 and 3 belong to no
  // field. The same goes for byte 132 up to the end of the record.
  kBhHeaderLen = 0,
  kBhNumMsgs = 4,
  kBhHighMsg = 8,
  kBhSkip = 12,
  kBhHighWater = 16,
  kBhNextUid = 20,
  kBhBase = 24,
  kBhFirstFrame = 104,
  kBhLastFrame = 108,
  kBhFirstFree = 112,
  kBhLastFree = 116,
  kBhEndOfData = 120,
  kBhMaxMsgs = 124,
  kBhKeepDays = 128,
  kBhFrameHeaderLen = 130,
};

// Field offsets of the frame header.
enum : size_t {
  kFhMark = 0,
  kFhNext = 4,
  kFhPrev = 8,
  kFhFrameLen = 12,
  kFhMsgLen = 16,
  kFhCtrlLen = 20,
  kFhType = 24,
  kFhReserved = 26,
};

// Field offsets of an index record.
enum : size_t { kIxFrame = 0, kIxUid = 4, kIxHash = 8 };

}  // namespace

void SqDecodeBaseHeader(const uint8_t* buf, SqBaseHeader& hdr) {
  hdr.wHeaderLen = MbGetLe16(buf + kBhHeaderLen);
  hdr.numMsgs = MbGetLe32(buf + kBhNumMsgs);
  hdr.numHighMsg = MbGetLe32(buf + kBhHighMsg);
  hdr.dwSkip = MbGetLe32(buf + kBhSkip);
  hdr.dwHighWater = MbGetLe32(buf + kBhHighWater);
  hdr.dwNextUid = MbGetLe32(buf + kBhNextUid);
  std::memcpy(hdr.achBase, buf + kBhBase, kSqBaseNameSize);
  // A name that fills its whole field on disk has no terminator, so the last byte is given up for
  // one.
  hdr.achBase[kSqBaseNameSize - 1] = '\0';
  hdr.dwFirstFrame = MbGetLe32(buf + kBhFirstFrame);
  hdr.dwLastFrame = MbGetLe32(buf + kBhLastFrame);
  hdr.dwFirstFree = MbGetLe32(buf + kBhFirstFree);
  hdr.dwLastFree = MbGetLe32(buf + kBhLastFree);
  hdr.dwEndOfData = MbGetLe32(buf + kBhEndOfData);
  hdr.maxMsgs = MbGetLe32(buf + kBhMaxMsgs);
  hdr.wKeepDays = MbGetLe16(buf + kBhKeepDays);
  hdr.wFrameHeaderLen = MbGetLe16(buf + kBhFrameHeaderLen);
}

void SqEncodeBaseHeader(const SqBaseHeader& hdr, uint8_t* buf) {
  // The gaps between fields and the rest of the name field are not written below; without this
  // they would keep whatever the caller's buffer held.
  std::memset(buf, 0, kSqBaseHeaderSize);
  MbPutLe16(buf + kBhHeaderLen, hdr.wHeaderLen);
  MbPutLe32(buf + kBhNumMsgs, hdr.numMsgs);
  MbPutLe32(buf + kBhHighMsg, hdr.numHighMsg);
  MbPutLe32(buf + kBhSkip, hdr.dwSkip);
  MbPutLe32(buf + kBhHighWater, hdr.dwHighWater);
  MbPutLe32(buf + kBhNextUid, hdr.dwNextUid);
  // At most 79 bytes are copied, so byte 103 keeps its zero. Anything behind the NUL in the struct
  // stays out of the record.
  std::memcpy(buf + kBhBase, hdr.achBase, strnlen(hdr.achBase, kSqBaseNameSize - 1));
  MbPutLe32(buf + kBhFirstFrame, hdr.dwFirstFrame);
  MbPutLe32(buf + kBhLastFrame, hdr.dwLastFrame);
  MbPutLe32(buf + kBhFirstFree, hdr.dwFirstFree);
  MbPutLe32(buf + kBhLastFree, hdr.dwLastFree);
  MbPutLe32(buf + kBhEndOfData, hdr.dwEndOfData);
  MbPutLe32(buf + kBhMaxMsgs, hdr.maxMsgs);
  MbPutLe16(buf + kBhKeepDays, hdr.wKeepDays);
  MbPutLe16(buf + kBhFrameHeaderLen, hdr.wFrameHeaderLen);
}

void SqDecodeFrameHeader(const uint8_t* buf, SqFrameHeader& frm) {
  frm.dwMark = MbGetLe32(buf + kFhMark);
  frm.dwNext = MbGetLe32(buf + kFhNext);
  frm.dwPrev = MbGetLe32(buf + kFhPrev);
  frm.dwFrameLen = MbGetLe32(buf + kFhFrameLen);
  frm.dwMsgLen = MbGetLe32(buf + kFhMsgLen);
  frm.dwCtrlLen = MbGetLe32(buf + kFhCtrlLen);
  frm.wType = MbGetLe16(buf + kFhType);
  frm.wReserved = MbGetLe16(buf + kFhReserved);
}

void SqEncodeFrameHeader(const SqFrameHeader& frm, uint8_t* buf) {
  // No clearing is needed here: six 32-bit and two 16-bit fields cover all 28 bytes.
  MbPutLe32(buf + kFhMark, frm.dwMark);
  MbPutLe32(buf + kFhNext, frm.dwNext);
  MbPutLe32(buf + kFhPrev, frm.dwPrev);
  MbPutLe32(buf + kFhFrameLen, frm.dwFrameLen);
  MbPutLe32(buf + kFhMsgLen, frm.dwMsgLen);
  MbPutLe32(buf + kFhCtrlLen, frm.dwCtrlLen);
  MbPutLe16(buf + kFhType, frm.wType);
  MbPutLe16(buf + kFhReserved, frm.wReserved);
}

void SqDecodeIndexRec(const uint8_t* buf, SqIndexRec& rec) {
  rec.dwFrame = MbGetLe32(buf + kIxFrame);
  rec.dwUid = MbGetLe32(buf + kIxUid);
  rec.dwHash = MbGetLe32(buf + kIxHash);
}

void SqEncodeIndexRec(const SqIndexRec& rec, uint8_t* buf) {
  MbPutLe32(buf + kIxFrame, rec.dwFrame);
  MbPutLe32(buf + kIxUid, rec.dwUid);
  MbPutLe32(buf + kIxHash, rec.dwHash);
}

bool SqCheckBaseHeader(const SqBaseHeader& hdr) {
  // The UID bound is taken in 64 bits so that a next UID of 0xFFFFFFFF does not wrap.
  const uint64_t uidBound = static_cast<uint64_t>(hdr.dwNextUid) + 1;
  // With a next UID of 10 the bound is 11: a count of 11 passes, 12 is refused.
  if (hdr.numMsgs > hdr.numHighMsg || hdr.numMsgs > uidBound || hdr.numHighMsg > uidBound)
    return false;
  if (hdr.numMsgs > kSqMaxMsgs || hdr.numMsgs != hdr.numHighMsg) return false;
  if (hdr.wHeaderLen < kSqBaseHeaderSize || hdr.wHeaderLen > kSqMaxHeaderLength) return false;
  // A shorter frame header length would place message data over the frame headers.
  if (hdr.wFrameHeaderLen < kSqFrameHeaderSize) return false;
  // Frame offsets compare as signed numbers against the end of data.
  const int32_t end = static_cast<int32_t>(hdr.dwEndOfData);
  // An offset of 0 (no frame) passes against a positive end, and so does one equal to the end. An
  // end with bit 31 set is negative here, so even an offset of 0 lies above it and the header is
  // refused.
  for (uint32_t ofs : {hdr.dwFirstFrame, hdr.dwLastFrame, hdr.dwFirstFree, hdr.dwLastFree}) {
    if (static_cast<int32_t>(ofs) > end) return false;
  }
  // When all four offsets are 0, an end of 0 gets through the loop and is refused only here.
  return hdr.dwEndOfData != 0;
}

bool SqCheckFrame(const SqFrameHeader& frm, uint32_t offset, uint32_t frameHeaderLen,
                  uint32_t endOfData) {
  if (frm.dwMark != kSqFrameMark) return false;
  if (frm.wType != kSqFrameMsg && frm.wType != kSqFrameFree && frm.wType != kSqFrameUpdating)
    return false;
  // Links compare unsigned, unlike the offsets in the base header.
  if (frm.dwNext > endOfData || frm.dwPrev > endOfData) return false;
  // In 32 bits, 256 + 28 + 0xFFFFFFFF would wrap to 283 and a huge frame would look small.
  const uint64_t dataEnd =
      static_cast<uint64_t>(offset) + frameHeaderLen + frm.dwFrameLen;
  if (dataEnd > endOfData) return false;
  // The message and control lengths of a free frame are not looked at, so they may hold anything.
  if (frm.wType == kSqFrameFree) return true;
  const uint64_t used = static_cast<uint64_t>(frm.dwCtrlLen) + kMsgHeaderSize;
  // The first comparison keeps the unsigned subtraction in SqFrameTextLength from wrapping;
  // equality means a message with no text.
  return used <= frm.dwMsgLen && frm.dwMsgLen <= frm.dwFrameLen;
}

uint32_t SqNameHash(const char* pszName, size_t cchMax) {
  uint32_t h = 0;
  for (size_t i = 0; i < cchMax && pszName[i] != '\0'; ++i) {
    // Plain char is unsigned on some platforms, which would give other hashes for bytes above 127.
    int c = static_cast<signed char>(pszName[i]);
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    h = (h << 4) + static_cast<uint32_t>(c);
    const uint32_t g = h & 0xF0000000u;
    // The top four bits are ORed into bits 4 to 7 and stay in h until the next shift pushes them
    // out. For the single byte 0x80, h is 0xFFFFFF80, becomes 0xFFFFFFF0 here and is returned as
    // 0x7FFFFFF0. Any other mixing would no longer match hashes already stored in an index.
    if (g != 0) h = h | (g >> 24) | g;
  }
  // Bit 31 must be free, because SqIndexHash puts kSqHashRecv there.
  return h & 0x7FFFFFFFu;
}

uint32_t SqIndexHash(const uint8_t* msgHeader) {
  uint32_t h = SqNameHash(reinterpret_cast<const char*>(msgHeader + kMhTo), sizeof(MsgHeader::achTo));
  if (MbGetLe32(msgHeader + kMhAttr) & kMsgRecv) h |= kSqHashRecv;
  return h;
}
