// The message base layer: one interface to Squish bases and *.MSG folders.
//
// Callers see the handles, the header record MsgHeader, the control-information string
// and the last-error word MbLastError; the file formats stay behind the operation table
// that every open area carries. Always call through the Mb* functions below: they check
// the handles (code 1 when a check fails) and then call the area's own table.
//
// Conventions: a status is 0 on success and -1 on failure; counts and numbers are
// unsigned 32-bit, 0 (or 0xFFFFFFFF where said) on failure. A failing operation sets
// MbLastError. After a successful MbOpenArea it is 0; the *.MSG operations that open,
// close, read, write, kill, lock, position and convert numbers set it to 0 on success;
// other operations leave it unchanged on success.
//
// Control information: one NUL-terminated string in which every kludge starts with the
// byte 0x01 and none ends with CR, e.g. "\x01MSGID: 1:2/3 abcd\x01PID: X". Its length
// as passed with it counts the terminating NUL (0 when there is none).
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/netaddr.h"

// ---- Error word ----------------------------------------------------------------------

enum : uint16_t {
  kMbErrNone = 0,        // "no error"
  kMbErrBadHandle = 1,   // "invalid handle"
  kMbErrBadBase = 2,     // "base locked or damaged"
  kMbErrNoMem = 3,       // "not enough memory"
  kMbErrNoDisk = 4,      // "not enough disk space"
  kMbErrNoBase = 5,      // "base locked or does not exist"
  kMbErrBadArg = 6,      // "bad argument passed to function"
  kMbErrMsgsOpen = 7,    // "messages still open"
  kMbErrNotLocked = 8,   // "base needs to be locked"
  kMbErrInUse = 9,       // "base in use by other process"
  kMbErrAccess = 10,     // "access denied"
  kMbErrBadFrame = 11,   // "bad message frame"
  kMbErrTooLong = 12,    // "message text too long"
};

extern uint16_t MbLastError;

// The text for an error code; "error unknown" for codes outside the table.
const char* MbErrorText(uint16_t wCode);

// ---- Kinds, modes, numbers -----------------------------------------------------------

// Kind bits of MbOpenArea. Bit 2 alone chooses Squish; otherwise the area is a folder.
enum : uint16_t {
  MbKindFolder = 0x01,
  MbKindSquish = 0x02,
  MbKindEcho = 0x80,  // echomail; a folder keeps message 1 for the high water mark
};

// Area open modes.
enum : uint16_t {
  MbAreaOpen = 0,          // must exist
  MbAreaCreate = 1,        // Squish: new empty base; folder: created when missing
  MbAreaOpenOrCreate = 2,  // open; create only when opening failed with code 5
};

// Message open modes.
enum : uint16_t {
  MbMsgCreate = 0,
  MbMsgRead = 1,
  MbMsgWrite = 2,
  MbMsgReadWrite = 3,
};

// Special message numbers of MbOpenMsg, resolved against numCur.
constexpr uint32_t MbMsgNew = 0;
constexpr uint32_t MbMsgCurrent = 0xFFFFFFFF;
constexpr uint32_t MbMsgPrev = 0xFFFFFFFE;
constexpr uint32_t MbMsgNext = 0xFFFFFFFD;

// MbUidToNumber search modes.
enum : uint16_t {
  MbUidExact = 0,  // exact match only
  MbUidUp = 1,     // that UID or else the next higher one
  MbUidDown = 2,   // that UID or else the next lower one
};

// MbSetLimits: leave this setting as it is.
constexpr uint32_t MbKeepLimit = 0xFFFFFFFF;

// ---- Records -------------------------------------------------------------------------

// DOS packed date and time. wDate: bits 0-4 day, 5-8 month, 9-15 years since 1980.
// wTime: bits 0-4 seconds/2, 5-10 minutes, 11-15 hours.
struct MbStamp {
  uint16_t wDate;
  uint16_t wTime;
};

inline bool operator==(const MbStamp& a, const MbStamp& b) {
  return a.wDate == b.wDate && a.wTime == b.wTime;
}

// Attribute bits of MsgHeader::dwAttr, in the order their names are printed.
enum : uint32_t {
  kMsgPvt = 0x00000001,
  kMsgCrash = 0x00000002,
  kMsgRecv = 0x00000004,
  kMsgSent = 0x00000008,
  kMsgFile = 0x00000010,
  kMsgTransit = 0x00000020,
  kMsgOrphan = 0x00000040,
  kMsgKill = 0x00000080,
  kMsgLocal = 0x00000100,
  kMsgHold = 0x00000200,
  kMsgRsvd2 = 0x00000400,
  kMsgFrq = 0x00000800,
  kMsgRrq = 0x00001000,
  kMsgCpt = 0x00002000,
  kMsgArq = 0x00004000,
  kMsgUrq = 0x00008000,
  kMsgScan = 0x00010000,
};

// The message header as callers see it. On disk (Squish) it is exactly 238 bytes,
// little-endian, in field order; MbEncodeHeader / MbDecodeHeader convert.
struct MsgHeader {
  uint32_t dwAttr;
  char achFrom[36];
  char achTo[36];
  char achSubj[72];
  NetAddr netOrig;
  NetAddr netDest;
  MbStamp stampWritten;
  MbStamp stampArrived;
  int16_t sUtcOfs;        // written as 0, never read
  uint32_t dwReplyTo;     // UID of the message this one answers
  uint32_t adwReplies[10];
  char achFtsDate[20];    // "%02d %s %02d  %02d:%02d:%02d"; empty on headers we build
};

constexpr size_t kMsgHeaderSize = 238;

// Field offsets of the 238-byte stored header.
enum : size_t {
  kMhAttr = 0,
  kMhFrom = 4,
  kMhTo = 40,
  kMhSubj = 76,
  kMhOrig = 148,
  kMhDest = 156,
  kMhWritten = 164,
  kMhArrived = 168,
  kMhUtcOfs = 172,
  kMhReplyTo = 174,
  kMhReplies = 178,
  kMhFtsDate = 218,
};

// The 238 stored bytes of a header and back, field by field.
void MbEncodeHeader(const MsgHeader& hdr, uint8_t* pbOut);
void MbDecodeHeader(const uint8_t* pbIn, MsgHeader& hdr);

// ---- Handles and the operation table ------------------------------------------------

struct AreaHandle;
struct MsgHandle;

// The 17 operations of an area kind, in slot order. Each open area has its own copy.
struct MbAreaOps {
  int16_t (*pfnCloseArea)(AreaHandle* pArea);
  MsgHandle* (*pfnOpenMsg)(AreaHandle* pArea, uint16_t wMode, uint32_t numMsg);
  int16_t (*pfnCloseMsg)(MsgHandle* pMsg);
  int32_t (*pfnReadMsg)(MsgHandle* pMsg, MsgHeader* pHdr, uint32_t dwOffset,
                        uint32_t cbText, char* pchText, uint32_t cbCtrl, char* pchCtrl);
  int16_t (*pfnWriteMsg)(MsgHandle* pMsg, uint16_t fAppend, const MsgHeader* pHdr,
                         const char* pchText, uint32_t cbText, uint32_t cbTotal,
                         uint32_t cbCtrl, const char* pchCtrl);
  int16_t (*pfnKillMsg)(AreaHandle* pArea, uint32_t numMsg);
  int16_t (*pfnLockArea)(AreaHandle* pArea);
  int16_t (*pfnUnlockArea)(AreaHandle* pArea);
  int16_t (*pfnSetPosition)(MsgHandle* pMsg, uint32_t dwPos);
  uint32_t (*pfnGetPosition)(MsgHandle* pMsg);
  uint32_t (*pfnNumberToUid)(AreaHandle* pArea, uint32_t numMsg);
  uint32_t (*pfnUidToNumber)(AreaHandle* pArea, uint32_t dwUid, uint16_t wMode);
  uint32_t (*pfnGetHighWater)(AreaHandle* pArea);
  int16_t (*pfnSetHighWater)(AreaHandle* pArea, uint32_t numMsg);
  uint32_t (*pfnTextLength)(MsgHandle* pMsg);
  uint32_t (*pfnControlLength)(MsgHandle* pMsg);
  uint32_t (*pfnNextUid)(AreaHandle* pArea);
};

constexpr uint32_t kMbAreaSignature = 0x0201414D;
constexpr uint32_t kMbMsgSignature = 0x0302484D;

// An open area. Callers may read the numbers; everything else belongs to the layer.
struct AreaHandle {
  uint32_t dwSignature;   // kMbAreaSignature while valid, 0 after close
  uint16_t wHandleSize;   // 36
  uint16_t wKind;         // 2 for Squish, 0 for folders
  uint32_t numMsgs;       // messages present
  uint32_t numCur;        // current message, 0 = before the first
  uint32_t numHigh;       // highest message number (Squish: numMsgs)
  uint32_t numHighWater;  // Squish: a UID; folder: a number, 0xFFFFFFFF until read
  uint16_t wHeaderSize;   // 238
  uint8_t fLocked;
  uint8_t fEcho;          // opened with MbKindEcho
  MbAreaOps* pOps;        // this area's own copy of its kind's table
  void* pKindData;        // the kind's area data
};

// An open message: the owning area, the signature, then the kind's message data.
struct MsgHandle {
  AreaHandle* pArea;
  uint32_t dwSignature;   // kMbMsgSignature while valid, 0 after close
  void* pKindData;
};

// ---- Start-up --------------------------------------------------------------------------

using MbAllocFn = void* (*)(size_t cb);
using MbFreeFn = void (*)(void* p);
using MbReallocFn = void* (*)(void* p, size_t cb);
using MbNoticeFn = void (*)(const char* pszPath);

struct MbInitInfo {
  uint16_t wLevel;     // 1 or more: the non-null hooks below replace the defaults
  uint16_t wDefZone;   // zone of folder messages and of the high-water-mark message
  uint16_t wLocking;   // set to 1 by MbStartup; Squish bases are locked while non-zero
  MbAllocFn pfnAlloc;
  MbFreeFn pfnFree;
  MbReallocFn pfnRealloc;
  MbAllocFn pfnBigAlloc;    // Squish index segments
  MbFreeFn pfnBigFree;
  MbReallocFn pfnBigRealloc;  // kept, never called
  // Told the base path (without extension) when the byte lock found a Squish base that a
  // stopped writer left half-written and put it right. Taken at any level; null: nobody.
  MbNoticeFn pfnBaseRepaired;
};

// Copies the record (setting wLocking to 1 in both) and installs the hooks. Always 0.
int16_t MbStartup(MbInitInfo* pInfo);
// Closes every Squish area still open. 0.
int16_t MbShutdown();

// ---- Operations --------------------------------------------------------------------------

// Squish: the base path without extension. Folder: the folder path. Null on failure.
AreaHandle* MbOpenArea(const char* pszPath, uint16_t wMode, uint16_t wKind);
// Squish only: maximum messages, skip count, keep days; MbKeepLimit keeps a value.
int16_t MbSetLimits(AreaHandle* pArea, uint32_t dwMaxMsgs, uint32_t dwSkipMsgs,
                    uint32_t dwKeepDays);
int16_t MbCloseArea(AreaHandle* pArea);

// What a base holds, as lists show it: the number of messages and the date written of
// the newest one (stampNewest is zero when there are none). Read without opening the
// area for work and without reading every message: a Squish base from its base header
// and its last frame, a folder from the listing of its *.msg files and the header of the
// highest one (message 1 of an echo folder counts only when it is not the high water
// mark). A Squish base is read under one try of its byte lock, never waited for: code 9
// when another process holds it, 5 when its data file is missing, 2 when the base is
// damaged. Only the data file is read.
struct MbSummary {
  uint32_t numMsgs;
  MbStamp stampNewest;
};
int16_t MbReadSummary(const char* pszPath, uint16_t wKind, MbSummary* pSummary);

MsgHandle* MbOpenMsg(AreaHandle* pArea, uint16_t wMode, uint32_t numMsg);
int16_t MbCloseMsg(MsgHandle* pMsg);
// Any part may be skipped with null (or size 0). The text is not NUL-terminated; the
// result is the count of text bytes placed, or -1.
int32_t MbReadMsg(MsgHandle* pMsg, MsgHeader* pHdr, uint32_t dwOffset, uint32_t cbText,
                  char* pchText, uint32_t cbCtrl, char* pchCtrl);
// The first write of a new message carries the header, the total text length and the
// control information; later writes with fAppend 1 add text.
int16_t MbWriteMsg(MsgHandle* pMsg, uint16_t fAppend, const MsgHeader* pHdr,
                   const char* pchText, uint32_t cbText, uint32_t cbTotal, uint32_t cbCtrl,
                   const char* pchCtrl);
int16_t MbKillMsg(AreaHandle* pArea, uint32_t numMsg);
int16_t MbLockArea(AreaHandle* pArea);
int16_t MbUnlockArea(AreaHandle* pArea);
int16_t MbSetPosition(MsgHandle* pMsg, uint32_t dwPos);
uint32_t MbGetPosition(MsgHandle* pMsg);  // 0xFFFFFFFF on failure
uint32_t MbNumberToUid(AreaHandle* pArea, uint32_t numMsg);
uint32_t MbUidToNumber(AreaHandle* pArea, uint32_t dwUid, uint16_t wMode);
// The number of the first message after numMsg (0: the first of the area), or 0 after the
// last. A Squish base numbers its messages 1 to numHigh; a folder holds only the numbers
// that have files, however far apart, and only those are visited.
uint32_t MbNextNumber(AreaHandle* pArea, uint32_t numMsg);
uint32_t MbGetHighWater(AreaHandle* pArea);
int16_t MbSetHighWater(AreaHandle* pArea, uint32_t numMsg);
uint32_t MbTextLength(MsgHandle* pMsg);
uint32_t MbControlLength(MsgHandle* pMsg);
uint32_t MbNextUid(AreaHandle* pArea);

// Flushes to the disk everything the layer wrote since the last call: each message file
// of a folder, the data and index files of each Squish base, each folder made, and the
// folders that hold them; past a handful of them, one flush of each file system they are
// on. 0, or -1 (code 4) when a flush failed.
int16_t MbSyncWritten();

// Handle checks: not null and the signature matches (a message also needs a valid area).
bool MbAreaValid(const AreaHandle* pArea);
bool MbMsgValid(const MsgHandle* pMsg);

// ---- Dates and control information ------------------------------------------------------
// Pure conversions shared by both kinds and usable by callers. Strings returned as
// char* are allocated through the layer's hooks; free them with MbFreeMem.

void MbFreeMem(void* p);

// The twelve month names, "Jan" to "Dec".
extern const char MbMonthNames[12][4];

// Splits the control lines (0x01 or "AREA:" lines, after any leading line ends) off
// the start of a text of cbText bytes. Returns the control string (empty when there are
// none; null when memory ran out) and sets *pcbPrefix to the bytes they took: the
// leading line ends and each kludge line with its one line end (CR, LF, 0x8D, or CR or
// 0x8D with LF), so the text keeps its own empty lines; 0 when there are no kludges.
char* MbSplitControl(const char* pchText, uint32_t cbText, uint32_t* pcbPrefix);
// One CR-ended line per kludge; "AREA:" kludges lose their 0x01. Null: no memory.
char* MbBuildControlLines(const char* pszCtrl);
// The number of 0x01 bytes.
uint32_t MbCountKludges(const char* pszCtrl);
// The first kludge with that keyword (without its 0x01), or null: only the first place
// the keyword occurs counts, and only when 0x01 is right before it.
char* MbFindKludge(const char* pszCtrl, const char* pszKeyword);
// Removes every kludge that is 0x01 followed by the keyword, in place.
void MbRemoveKludge(char* pszCtrl, const char* pszKeyword);
// Reads "zone:net/node.point" as far as the parts are present; others stay. Returns
// where parsing stopped.
const char* MbParseKludgeAddr(const char* psz, NetAddr& addr);

// Date text (20 bytes, filled with the current time when empty) to a stamp.
MbStamp MbDateTextToStamp(char* pszDate);
// "%02d %s %02d  %02d:%02d:%02d" into a buffer of 20 bytes.
void MbStampToDateText(MbStamp stamp, char* pszOut);
// Day set, years 1987-2030, hour < 24 and minute < 60.
bool MbStampValid(MbStamp stamp);
// The stamp when valid, else the stamp made from the date text.
MbStamp MbCheckStamp(MbStamp stamp, char* pszDate);
MbStamp MbStampNow();
