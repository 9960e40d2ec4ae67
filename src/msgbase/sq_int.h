// Internals of the Squish kind, shared by its files: sq_base.cc (open, create, close,
// locks, the base header, frames and the free chain), sq_index.cc (the index, in memory
// while the area is locked) and sq_msg.cc (the message operations).
//
// Every change of counts, frames or the index happens between SqHeaderLock and
// SqHeaderUnlock, under the byte lock on the data file: the base header is read afresh
// when the byte is taken (and the base checked against its frames when it changed), so
// the tosser, which honours the same lock, never sees a half-made change.
//
// Writes go through to the files as each operation completes, in an order that leaves
// the base readable after a stop at any write (a crash keeps what reached the page
// cache). Between two writes the files hold a consistent base, or one of these states,
// which readers do not see and the next writer gets past:
//  - bytes past the end of data, or a frame that neither chain reaches (its room lost);
//  - a new message linked after the last one counted, its index record perhaps after
//    the counted ones, the base header not counting it yet;
//  - the free chain reaching one run of frames past the base header's last free frame;
//  - a message being killed: its frame marked free while still in the message chain,
//    with its index record still in place or already removed (the last places then
//    empty records, frame offset 0), the count lowered or not, or with only the back
//    link of the frame after it still naming it. Readers skip a free frame;
//  - a rewritten message header whose index hash does not show the Recv bit yet.
// The next byte lock puts each of these right before anything else is written
// (SqCheckBase), so that the base is consistent without exception again; an operation
// that fails halfway does the same at once (SqResync).
// While the area is locked, a new message counts in the files only once its frame and
// text are there: the base header on disk (SqSyncDisk) leaves out the messages still
// being written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/mb_int.h"
#include "msgbase/sq_format.h"

// The most index records one memory segment holds: their byte size still fits in a
// signed 32-bit number.
constexpr uint32_t kSqSegMaxRecs = 0x0AAAAAAA;
// Segments grow, and new ones start, by this many records.
constexpr uint32_t kSqSegStep = 256;
constexpr uint16_t kSqIndexMark = 0x9FEE;
// "No record changed" in the index cache's changed range.
constexpr uint32_t kSqNoRecord = 0xFFFFFFFF;
// Bytes read at once from the start of a frame when a message is opened for reading:
// enough for the headers, the control information and the text of most messages.
constexpr uint32_t kSqPrefetchSize = 4096;

struct SqArea;

// A run of index records in memory, in their file form (12 bytes each), so that a run
// of them goes to the file in one write without conversion. The bytes after the used
// records hold empty records where a delete left them.
struct SqIndexSeg {
  uint32_t numUsed;
  uint32_t numAlloc;
  uint8_t* pBytes;
};

// The index in memory, loaded by the outermost SqIndexLoad.
struct SqIndexCache {
  uint16_t wMark;           // kSqIndexMark
  SqArea* pOwner;
  uint32_t numFileRecs;     // records the index file holds
  uint32_t numLowChanged;   // changed records, kSqNoRecord = none
  uint32_t numHighChanged;
  uint32_t dwLoadDepth;
  uint32_t numSegs;
  SqIndexSeg* pSegs;
};

// The kind's part of an open area (AreaHandle::pKindData).
struct SqArea {
  uint16_t wHeaderLen;
  uint16_t wFrameHeaderLen;
  uint32_t maxMsgs;
  uint16_t wKeepDays;
  uint16_t wSkip;
  uint32_t dwHighWater;     // a UID
  uint32_t dwNextUid;
  uint32_t dwFirstFrame;
  uint32_t dwLastFrame;
  uint32_t dwFirstFree;
  uint32_t dwLastFree;
  uint32_t dwEndOfData;
  uint32_t dwNextCache;     // frame of message numCur + 1 (the first frame at numCur 0)
  uint32_t dwPrevCache;     // frame of message numCur - 1, 0 when none
  uint32_t dwCurCache;      // frame of message numCur, 0 at numCur 0
  uint16_t fHeaderUpdate;   // the base header is locked for update
  uint16_t wFileLockDepth;
  uint16_t wAreaLockDepth;
  uint16_t fChecked;        // the base as hdrOnDisk describes it was checked (SqCheckBase)
  uint32_t dwWriteGen;      // counts writes to the data file
  uint32_t dwNotedEpoch;    // the mbSyncEpoch in which SqNoteChanged last noted the files
  uint32_t dwFrameCacheOfs; // the frame header last read or written (0 = none) ...
  SqFrameHeader frmCache;   // ... and its contents
  int64_t cbDataFile;       // the data file's size as last known
  SqBaseHeader hdrOnDisk;   // the base header as the data file holds it
  // Bytes of a new message not yet written out, for the data file at posPending: held
  // only while the byte lock is, and written before it goes.
  std::vector<uint8_t> vecPending;
  int64_t posPending;
  // A frame header whose link names a frame among the waiting bytes (0 = none): it goes
  // out after them, so that no chain reaches a frame the file does not hold yet.
  uint32_t dwLinkLater;
  SqFrameHeader frmLinkLater;
  OsFile fileData;
  OsFile fileIndex;
  AreaHandle* pNextOpen;    // the layer's list of open Squish areas
  MsgHandle* pOpenMsgs;     // this area's open messages
  SqIndexCache* pIndex;
  AreaHandle* pHandle;      // the handle this data belongs to
  std::string path;         // the base path as opened, without extension
};

// The kind's part of an open message (MsgHandle::pKindData).
struct SqMsg {
  uint32_t dwPos;           // read position in the text
  uint32_t numMsg;
  uint32_t dwFrame;         // the existing frame, 0 for a new message
  SqFrameHeader frm;        // its header as read at open
  uint32_t dwNewFrame;      // the frame being written, 0 until the first write
  SqFrameHeader frmNew;
  uint32_t dwUid;           // 0 until known
  uint32_t cbWritten;       // text bytes written so far
  uint16_t wMode;
  uint16_t fWritten;
  MsgHandle* pNextOpen;     // the area's list of open messages
  // A message opened for replacement: its index record before it was marked, so that a
  // close without any write can put it back; cleared once the old frame is given up.
  uint16_t fRestore;
  SqIndexRec recOld;
  // A new message written while the area is locked: its frame and text wait to go out
  // as one write when the text is complete (fDeferred); fAppended when its frame was
  // added at the end of data.
  uint16_t fDeferred;
  uint16_t fAppended;
  uint16_t fLost;  // bytes of its frame that waited were lost to a failed write
  // A new message whose frame and text are on disk and which its index record names;
  // until then the index record has frame offset 0 and dwHash waits for it.
  uint16_t fCommitted;
  uint32_t dwHash;
  // The first bytes of the frame as read at open, valid while the data file has seen no
  // write since (dwPreGen).
  uint32_t cbPre;
  uint32_t dwPreGen;
  uint8_t abPre[kSqPrefetchSize];
};

inline SqArea* SqData(AreaHandle* pArea) { return static_cast<SqArea*>(pArea->pKindData); }
inline SqMsg* SqData(MsgHandle* pMsg) { return static_cast<SqMsg*>(pMsg->pKindData); }

// ---- Base header and position (sq_base.cc) ---------------------------------------------

// The data and index file of the base at the path (without extension).
std::string SqDataPath(const char* pszPath);
std::string SqIndexPath(const char* pszPath);

// Reads the 256-byte header at offset 0 (code 2 when short) and checks it (code 2).
bool SqReadBaseHeader(SqArea* pSq, SqBaseHeader& hdr);
// Writes the base header as the files stand, when it differs from the one on disk
// (code 4 when short). While the area is locked, messages still being written are left
// out (the count stops before the first of them) and their records wait in memory;
// records of messages finished since the last write go to the index file first.
bool SqSyncDisk(SqArea* pSq);
// Takes a checked header into the area data and the handle's counts.
void SqLoadBaseHeader(SqArea* pSq, const SqBaseHeader& hdr);
// Positions the area before its first message.
void SqRewind(SqArea* pSq);

// ---- Locks (sq_base.cc) --------------------------------------------------------------

// The byte lock on offset 0 of the data file, nested: five tries one second apart when
// it is not held yet (code 9 when all fail). Taking the byte re-reads the base header,
// since another process may have changed the base; releasing it writes the header back
// first when it changed. While the byte is held nobody else changes the base, so
// nested header updates neither re-read nor rewrite it in between.
bool SqFileLock(SqArea* pSq);
bool SqFileUnlock(SqArea* pSq);
// The header update lock around every change of counts, frames or the index: code 9
// when already held. The unlock (code 8 when not held) marks the header changed.
bool SqHeaderLock(SqArea* pSq);
bool SqHeaderUnlock(SqArea* pSq);
// After an operation that failed halfway (the byte lock held): the area data and the
// index in memory are taken from the files again, and what the failure left on disk is
// put right as a crash's would be (SqCheckBase). Keeps the error code.
void SqResync(SqArea* pSq);

// ---- Data file access (sq_base.cc) -------------------------------------------------------

// Exact reads (code 2 when short) and writes (code 4) of the data file. Every write goes
// through SqDataWrite, which keeps the frame cache and the prefetched bytes honest.
bool SqDataRead(SqArea* pSq, int64_t pos, void* p, size_t cb);
bool SqDataWrite(SqArea* pSq, int64_t pos, const void* p, size_t cb);
// A write that may wait, while the byte lock is held, to go out with the writes that
// follow it (a new message's frame and text become one write). Reads, overlapping
// writes and the release of the byte lock write it out first.
bool SqDataWriteLater(SqArea* pSq, int64_t pos, const void* p, size_t cb);
// Writes out what waits, then the link that waits for it (code 4 when that fails; both
// are dropped then, and the new messages whose frames were among it are marked lost).
bool SqDataFlush(SqArea* pSq);
// Tells the layer that the base's files were written or cut, so that MbSyncWritten
// flushes both. Every write of either file calls it; cuts go through SqSetFileLength.
void SqNoteChanged(SqArea* pSq);
bool SqSetFileLength(SqArea* pSq, OsFile& file, int64_t cbLength);
// Drops what waits to be written from a position on (a frame given back).
void SqDropPendingFrom(SqArea* pSq, int64_t pos);
// Reads up to cb bytes; the count read, or -1 (code 2).
long SqDataReadSome(SqArea* pSq, int64_t pos, void* p, size_t cb);
// The data file's size, asked afresh when `fFresh`; -1 (code 2) on failure.
int64_t SqDataSize(SqArea* pSq, bool fFresh);

// ---- Frames and the free chain (sq_base.cc) --------------------------------------------

// Reads and checks (SqCheckFrame) the frame header at an offset: code 6 for an offset
// inside the base header, code 2 for one at or past the end of data, a bad mark, a
// short read or an inconsistent header.
bool SqReadFrame(SqArea* pSq, uint32_t dwOfs, SqFrameHeader& frm);
// Checks a frame header decoded by the caller, with the codes of SqReadFrame.
bool SqCheckFrameAt(SqArea* pSq, uint32_t dwOfs, const SqFrameHeader& frm);
// Writes a frame header (code 6 inside the base header, code 4 when short).
bool SqWriteFrame(SqArea* pSq, uint32_t dwOfs, const SqFrameHeader& frm);
// Sets the next or previous link of the frame at an offset (no write when it has it).
bool SqSetFrameNext(SqArea* pSq, uint32_t dwOfs, uint32_t dwNext);
// Sets the next link to a new frame whose bytes may still wait: the link goes out only
// after them (reads of that frame header see it at once).
bool SqSetFrameNextLater(SqArea* pSq, uint32_t dwOfs, uint32_t dwNext);
bool SqSetFramePrev(SqArea* pSq, uint32_t dwOfs, uint32_t dwPrev);
// Puts a frame (whose header is given) at the tail of the free chain.
bool SqFreeChainAppend(SqArea* pSq, uint32_t dwOfs, const SqFrameHeader& frm);
// Puts a run of frames already linked to each other (first .. last, by their next links)
// at the tail of the free chain. The frames are written before the chain reaches them.
bool SqFreeChainAppendRun(SqArea* pSq, uint32_t dwFirst, uint32_t dwLast);
// Takes the first free frame of at least cbNeed bytes out of the free chain; 0 when
// none fits. False (code 2) when the chain is damaged.
bool SqFreeChainTake(SqArea* pSq, uint32_t cbNeed, uint32_t& dwOfs, SqFrameHeader& frm);

// Where a frame's stored header starts.
inline int64_t SqMsgHeaderPos(const SqArea* pSq, uint32_t dwFrame) {
  return static_cast<int64_t>(dwFrame) + pSq->wFrameHeaderLen;
}

// ---- Index (sq_index.cc) -------------------------------------------------------------

SqIndexCache* SqIndexNew(SqArea* pSq);  // null with code 3
void SqIndexFree(SqIndexCache* pIdx);   // frees the records and the cache
// Loads the index into memory (only the outermost of nested loads reads the file).
bool SqIndexLoad(SqArea* pSq);
// Writes the changed records back and frees them (only the outermost release; without
// the byte lock it only frees them). False without a code when nothing is loaded, with
// code 4 when writing failed.
bool SqIndexRelease(SqArea* pSq);
bool SqIndexLoaded(const SqArea* pSq);
// Notes that the file holds every record in memory (nothing waits for the release).
void SqIndexSynced(SqArea* pSq);
// Drops the records in memory without writing them; the load depth they had.
uint32_t SqIndexForget(SqArea* pSq);
// Record n (1-based): from memory when loaded, else from the file.
bool SqIndexRead(SqArea* pSq, uint32_t num, SqIndexRec& rec);
// Replaces record n, or appends it when n is one past the last (in memory: only then).
// In memory, a record the file counts (n up to the count on disk) goes to the file at
// once; the others wait for SqSyncDisk or the release.
bool SqIndexWrite(SqArea* pSq, uint32_t num, const SqIndexRec& rec);
// Removes `count` records from n on; the later ones move down. In memory only when the
// index is loaded (the caller writes the file with SqIndexStore), else in the file.
bool SqIndexDeleteRun(SqArea* pSq, uint32_t num, uint32_t count);
// Writes records first .. last of the loaded index to the file in one write: those up
// to lastReal as held in memory, the rest as empty records.
bool SqIndexStore(SqArea* pSq, uint32_t first, uint32_t last, uint32_t lastReal);
// Cuts the index file to `count` records when it is longer.
bool SqIndexCut(SqArea* pSq, uint32_t count);
// Reads `count` records from record `first` of the file (code 2 when short).
bool SqIndexReadFile(SqArea* pSq, uint32_t first, uint32_t count, SqIndexRec* pRecs);

// ---- Checking the base (sq_check.cc) -------------------------------------------------

// Checks the base that hdrOnDisk describes against the index file and the frames, as
// the byte lock is taken and before anything is written: the index must name the
// message chain's frames in order, the links of both chains must agree, each frame
// belongs to one chain, and the count must match the chain and the index. The states
// listed at the top of this file pass and are put right here: a stopped kill finished,
// a new message never counted taken out, frames no chain reaches freed, bytes past the
// end of data cut off, Recv bits of index hashes set. Code 2 for a damaged base, which
// is left as it is. *pfRepaired (when given) tells whether anything was put right.
bool SqCheckBase(SqArea* pSq, bool* pfRepaired = nullptr);

// ---- Messages (sq_msg.cc) ------------------------------------------------------------

// Trims the base to its maximum before a new message is made (header update lock held).
bool SqTrimBase(SqArea* pSq);
// Takes a run of message frames out of the base (the index loaded): `count` index
// records from number `num` on (0 when the index no longer names them), then the chain
// around the run (before .. after), then the run (first .. last, already marked free
// and linked to each other) onto the free chain; each step is on disk before the next.
bool SqRemoveRun(SqArea* pSq, uint32_t num, uint32_t count, uint32_t dwBefore, uint32_t dwAfter,
                 uint32_t dwFirst, uint32_t dwLast);

// The message slots of the operation table; the handles are checked by the caller.
MsgHandle* SqOpenMsg(AreaHandle* pArea, uint16_t wMode, uint32_t numMsg);
int16_t SqCloseMsg(MsgHandle* pMsg);  // also used when an area is closed
// Frees a message handle without finishing it (a close that could not finish).
void SqFreeMsg(MsgHandle* pMsg);
int32_t SqReadMsg(MsgHandle* pMsg, MsgHeader* pHdr, uint32_t dwOffset, uint32_t cbText,
                  char* pchText, uint32_t cbCtrl, char* pchCtrl);
int16_t SqWriteMsg(MsgHandle* pMsg, uint16_t fAppend, const MsgHeader* pHdr,
                   const char* pchText, uint32_t cbText, uint32_t cbTotal, uint32_t cbCtrl,
                   const char* pchCtrl);
int16_t SqKillMsg(AreaHandle* pArea, uint32_t numMsg);
int16_t SqSetPosition(MsgHandle* pMsg, uint32_t dwPos);
uint32_t SqGetPosition(MsgHandle* pMsg);
uint32_t SqNumberToUid(AreaHandle* pArea, uint32_t numMsg);
uint32_t SqUidToNumber(AreaHandle* pArea, uint32_t dwUid, uint16_t wMode);
uint32_t SqGetHighWater(AreaHandle* pArea);
int16_t SqSetHighWater(AreaHandle* pArea, uint32_t numMsg);
uint32_t SqTextLength(MsgHandle* pMsg);
uint32_t SqControlLength(MsgHandle* pMsg);
uint32_t SqNextUid(AreaHandle* pArea);
