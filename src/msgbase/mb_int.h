// Internals shared by the message base kinds (*.MSG folders in msg_*.cc, Squish bases
// in sq_*.cc). Nothing outside src/msgbase/ includes this file.
//
// The public Mb* functions (mb_api.cc) check the handles before they call a slot of the
// area's table, so a kind's table functions are always given a valid handle (and, for
// messages, a valid owning area). They set MbLastError themselves.
#pragma once

#include <cstdint>
#include <new>
#include <string>

#include "msgbase/msgbase.h"
#include "platform/os.h"

// ---- Layer state ----------------------------------------------------------------------

// The layer's copy of the start-up record (defaults until MbStartup).
extern MbInitInfo mbInfo;

inline void MbSetError(uint16_t wCode) { MbLastError = wCode; }

// Allocation through the hooks of MbStartup. MbAlloc returns zero-filled memory.
void* MbAlloc(size_t cb);
void MbFree(void* p);
void* MbRealloc(void* p, size_t cb);
void* MbBigAlloc(size_t cb);
void MbBigFree(void* p);

// A value-initialised T in hook memory (T may hold std::string and the like), or null.
template <class T>
T* MbNew() {
  void* p = MbAlloc(sizeof(T));
  return p ? new (p) T() : nullptr;
}
template <class T>
void MbDelete(T* p) {
  if (p) {
    p->~T();
    MbFree(p);
  }
}

// A new area handle with its own copy of the table and the signature set; pKindData
// still null. Null with code 3 when memory ran out.
AreaHandle* MbNewAreaHandle(const MbAreaOps& ops, uint16_t wKind, bool fEcho);
// Clears the signature and frees the handle and its table (not pKindData).
void MbFreeAreaHandle(AreaHandle* pArea);
// A new message handle of the area, signature set; pKindData null. Null with code 3.
MsgHandle* MbNewMsgHandle(AreaHandle* pArea);
// Clears the signature and frees the handle (not pKindData).
void MbFreeMsgHandle(MsgHandle* pMsg);

// ---- The Squish kind -----------------------------------------------------------------
// Defined in sq_*.cc.

// MbOpenArea with bit 2 of the kind set. A null path fails with code 6.
AreaHandle* SqOpenArea(const char* pszPath, uint16_t wMode, uint16_t wKind);
// MbReadSummary of a Squish base (the path is not empty).
bool SqReadSummary(const char* pszPath, MbSummary& summary);
// MbSetLimits on a Squish area (the handle is checked and is of kind 2).
int16_t SqSetLimits(AreaHandle* pArea, uint32_t dwMaxMsgs, uint32_t dwSkipMsgs,
                    uint32_t dwKeepDays);

// Closes every Squish area still open; filled in by the Squish kind (when it opens its
// first area, or statically), called by MbShutdown when set.
extern int16_t (*pfnMbSquishShutdown)();

// The length of a text in a fixed field: up to its NUL, at most cbField bytes.
inline size_t MbFieldLen(const char* pch, size_t cbField) {
  size_t cb = 0;
  while (cb < cbField && pch[cb]) ++cb;
  return cb;
}

// A line end of message text as readers accept it: CR, LF or the soft CR 0x8D.
inline bool MbIsLineEnd(char ch) { return ch == '\r' || ch == '\n' || ch == '\x8D'; }

// ---- Byte helpers for the file formats -------------------------------------------------

inline uint16_t MbGetLe16(const uint8_t* pb) {
  return static_cast<uint16_t>(pb[0] | (pb[1] << 8));
}
inline uint32_t MbGetLe32(const uint8_t* pb) {
  return static_cast<uint32_t>(pb[0]) | (static_cast<uint32_t>(pb[1]) << 8) |
         (static_cast<uint32_t>(pb[2]) << 16) | (static_cast<uint32_t>(pb[3]) << 24);
}
inline void MbPutLe16(uint8_t* pb, uint16_t w) {
  pb[0] = static_cast<uint8_t>(w);
  pb[1] = static_cast<uint8_t>(w >> 8);
}
inline void MbPutLe32(uint8_t* pb, uint32_t dw) {
  pb[0] = static_cast<uint8_t>(dw);
  pb[1] = static_cast<uint8_t>(dw >> 8);
  pb[2] = static_cast<uint8_t>(dw >> 16);
  pb[3] = static_cast<uint8_t>(dw >> 24);
}

// A stamp as stored: the date word, then the time word.
inline MbStamp MbGetStamp(const uint8_t* pb) { return {MbGetLe16(pb), MbGetLe16(pb + 2)}; }
inline void MbPutStamp(uint8_t* pb, MbStamp stamp) {
  MbPutLe16(pb, stamp.wDate);
  MbPutLe16(pb + 2, stamp.wTime);
}
// An address as stored: zone, net, node, point.
NetAddr MbGetAddr(const uint8_t* pb);
void MbPutAddr(uint8_t* pb, const NetAddr& addr);

// ---- File helpers --------------------------------------------------------------------

// Tells MbSyncWritten a file the layer wrote or a folder it made (mb_sync.cc). Noting
// a path again is harmless; a kind that writes a file often may note it once for each
// value of mbSyncEpoch, which every MbSyncWritten changes.
void MbNoteWritten(const std::string& path);
extern uint32_t mbSyncEpoch;
// Up to this many flushes MbSyncWritten flushes each path on its own, which keeps a small
// run clear of whatever else the system is writing; past it one flush of each file system
// costs less. bench/flush_bench on ext4, replies of 700 bytes in one
// folder: with nothing else unwritten one reply costs the same either way (0.3 ms) and
// three cost 0.4 ms more on their own; with 32 MB that another program left unwritten,
// one to four replies flushed on their own cost 1 to 4 ms less than the file system's
// 5 to 8 ms, eight about the same. A run that answers one request writes a reply or two.
constexpr size_t kMbSyncEachMax = 4;

// Non-waiting lock of the bytes [offset, offset + length); 0 or -1.
int MbLockRange(OsFile& file, int64_t offset, uint32_t cbLength);
int MbUnlockRange(OsFile& file, int64_t offset, uint32_t cbLength);
bool MbSetFileLength(OsFile& file, int64_t cbLength);
void MbWait(unsigned ms);
