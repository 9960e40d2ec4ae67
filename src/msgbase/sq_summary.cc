// What a Squish base holds, read for a list: the count from the base header, the date
// from the header of the last message frame. Nothing else of the base is read, so a
// list over thousands of bases costs a few reads per base.
#include <string>

#include "msgbase/sq_int.h"

namespace {

// Frames that a kill stopped halfway may still end the message chain, marked free;
// readers step back over them, but never further than this.
constexpr int kMaxFreeSteps = 8;

bool ReadExact(OsFile& file, int64_t pos, uint8_t* pb, size_t cb) {
  return file.ReadAt(pos, pb, cb) == static_cast<long>(cb);
}

// The stored header of the newest message: the last frame of the message chain that is
// not marked free. The frame header and the message header after it are read at once
// where they lie side by side. False when the chain does not hold one where the base
// header says.
bool ReadLastMessage(OsFile& data, const SqBaseHeader& hdr, MsgHeader& msg) {
  uint32_t dwFrame = hdr.dwLastFrame;
  for (int i = 0; i <= kMaxFreeSteps; ++i) {
    uint8_t buf[kSqFrameHeaderSize + kMsgHeaderSize];
    const bool fTogether = hdr.wFrameHeaderLen == kSqFrameHeaderSize;
    SqFrameHeader frm;
    if (dwFrame < kSqBaseHeaderSize || dwFrame >= hdr.dwEndOfData ||
        !ReadExact(data, dwFrame, buf, fTogether ? sizeof buf : size_t(kSqFrameHeaderSize)))
      return false;
    SqDecodeFrameHeader(buf, frm);
    if (!SqCheckFrame(frm, dwFrame, hdr.wFrameHeaderLen, hdr.dwEndOfData)) return false;
    if (frm.wType != kSqFrameFree) {
      uint8_t* pbMsg = buf + kSqFrameHeaderSize;
      if (!fTogether && !ReadExact(data, int64_t(dwFrame) + hdr.wFrameHeaderLen, pbMsg, kMsgHeaderSize))
        return false;
      MbDecodeHeader(pbMsg, msg);
      return true;
    }
    dwFrame = frm.dwPrev;
  }
  return false;
}

// Reads the summary from the open data file; false when the base is damaged.
bool ReadSummary(OsFile& data, MbSummary& summary) {
  uint8_t buf[kSqBaseHeaderSize];
  SqBaseHeader hdr;
  if (!ReadExact(data, 0, buf, sizeof buf)) return false;
  SqDecodeBaseHeader(buf, hdr);
  if (!SqCheckBaseHeader(hdr)) return false;
  summary.numMsgs = hdr.numMsgs;
  if (hdr.numMsgs == 0) return true;
  MsgHeader msg;
  if (!ReadLastMessage(data, hdr, msg)) return false;
  summary.stampNewest = MbCheckStamp(msg.stampWritten, msg.achFtsDate);
  return true;
}

}  // namespace

bool SqReadSummary(const char* pszPath, MbSummary& summary) {
  // Only the data file is read: a summary needs nothing of the index.
  OsFile data;
  if (!data.Open(SqDataPath(pszPath), kOsRead | kOsWrite)) {
    MbSetError(kMbErrNoBase);
    return false;
  }
  // One try: a list does not wait for the tosser.
  if (mbInfo.wLocking && !data.LockByte(0)) {
    MbSetError(kMbErrInUse);
    return false;
  }
  bool fRead = ReadSummary(data, summary);
  if (mbInfo.wLocking) data.UnlockByte(0);
  if (!fRead) MbSetError(kMbErrBadBase);
  return fRead;
}
