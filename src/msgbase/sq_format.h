// The on-disk records of a Squish base, as plain values, and their byte forms.
//
// A base is a data file (".sqd": a 256-byte base header, then frames) and an index file
// (".sqi": one 12-byte record per message). Every number is little-endian. The records
// are decoded and encoded field by field over byte buffers; nothing is ever cast onto a
// buffer, so the layout holds whatever the compiler does with the structs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "msgbase/msgbase.h"

// Sizes and fixed values of the format.
enum : uint32_t {
  kSqBaseHeaderSize = 256,     // written; also the smallest header length accepted
  kSqMaxHeaderLength = 1023,   // the largest header length accepted
  kSqFrameHeaderSize = 28,
  kSqIndexRecSize = 12,
  kSqBaseNameSize = 80,
  kSqFrameMark = 0xAFAE4453,
  kSqMaxMsgs = 1000000,        // the most messages a valid header may count
  kSqAttrUid = 0x00020000,     // stored header: its last reply entry holds the own UID
  kSqHashRecv = 0x80000000,    // index hash: the message has been received
  kSqEmptyUid = 0xFFFFFFFF,    // index record beyond the message count
  kSqEmptyHash = 0xFFFFFFFF,   // index record not written yet
};

// The stored message header's last reply entry, which holds the own UID under kSqAttrUid.
enum : uint32_t { kSqMsgUidOfs = 214 };

// Frame types.
enum : uint16_t {
  kSqFrameMsg = 0,
  kSqFrameFree = 1,
  kSqFrameUpdating = 3,  // a message being rewritten
};

// The base header at offset 0 of the data file.
struct SqBaseHeader {
  uint16_t wHeaderLen;      // 256 when created; accepted from 256 to 1023
  uint32_t numMsgs;
  uint32_t numHighMsg;      // written equal to numMsgs
  uint32_t dwSkip;          // messages at the start that trimming keeps
  uint32_t dwHighWater;     // a UID, 0 for none
  uint32_t dwNextUid;
  char achBase[kSqBaseNameSize];  // the base path given at creation, NUL-terminated
  uint32_t dwFirstFrame;
  uint32_t dwLastFrame;
  uint32_t dwFirstFree;
  uint32_t dwLastFree;
  uint32_t dwEndOfData;
  uint32_t maxMsgs;         // 0 = no limit
  uint16_t wKeepDays;
  uint16_t wFrameHeaderLen; // 28
};

// The header in front of every frame's data area.
struct SqFrameHeader {
  uint32_t dwMark;      // kSqFrameMark
  uint32_t dwNext;      // next frame of the same chain, 0 = none
  uint32_t dwPrev;      // previous frame of the same chain, 0 = none
  uint32_t dwFrameLen;  // size of the data area after this header
  uint32_t dwMsgLen;    // bytes in use: stored header + control + text
  uint32_t dwCtrlLen;
  uint16_t wType;
  uint16_t wReserved;
};

// One record of the index file.
struct SqIndexRec {
  uint32_t dwFrame;  // 0 while the message has no frame yet
  uint32_t dwUid;
  uint32_t dwHash;   // SqNameHash of the recipient, kSqHashRecv when received
};

// Decoders read exactly the record's size from the buffer; encoders write exactly that
// many bytes, reserved fields as zeros.
void SqDecodeBaseHeader(const uint8_t* buf, SqBaseHeader& hdr);
void SqEncodeBaseHeader(const SqBaseHeader& hdr, uint8_t* buf);
void SqDecodeFrameHeader(const uint8_t* buf, SqFrameHeader& frm);
void SqEncodeFrameHeader(const SqFrameHeader& frm, uint8_t* buf);
void SqDecodeIndexRec(const uint8_t* buf, SqIndexRec& rec);
void SqEncodeIndexRec(const SqIndexRec& rec, uint8_t* buf);

// True when a base header may be used: counts agree and stay within the UIDs handed out,
// the header length is 256 to 1023, the frame header length at least a frame header's,
// and every frame offset lies within the data.
bool SqCheckBaseHeader(const SqBaseHeader& hdr);

// True when a frame read at `offset` can be trusted for its chain and its data: the mark,
// a known type, links and the data area (which starts `frameHeaderLen` bytes after the
// frame) within the end of data, and for a message frame the stored header and control
// information inside the bytes in use.
bool SqCheckFrame(const SqFrameHeader& frm, uint32_t offset, uint32_t frameHeaderLen,
                  uint32_t endOfData);

// The hash of a recipient name kept in the index: capitals folded to small letters, each
// byte taken as signed, 31 bits.
uint32_t SqNameHash(const char* pszName, size_t cchMax);

// The index hash of a stored header: the recipient's hash, with kSqHashRecv when received.
uint32_t SqIndexHash(const uint8_t* msgHeader);

// Bytes of text a message frame holds after its header and control information.
inline uint32_t SqFrameTextLength(const SqFrameHeader& frm) {
  return frm.dwMsgLen - frm.dwCtrlLen - kMsgHeaderSize;
}

// A fresh empty index record, as found beyond the message count.
inline SqIndexRec SqEmptyIndexRec() { return SqIndexRec{0, kSqEmptyUid, kSqEmptyHash}; }
