// The queue: what the system waits for from one run to the next. Each entry is one line
// of the queue file: forwarded requests for areas that do not exist yet (FReq), passthru
// areas without traffic (Idle) and idle areas deleted whose uplink was told to stop
// (Kill), each with the time it was made or renewed and the time it expires.
//
// The file is read once at start-up, right after the configuration, and written back
// once at the end of the run through the run's commit (a whole new file under its
// temporary name, renamed over the old one together with the configuration files), so a
// run that stops halfway leaves the queue as it was.
//
// Time stamps are local standard time, "2000-01-31@23:05:00": UTC less the standard
// (non-daylight) time-zone offset of the environment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "util/netaddr.h"

// Entry types.
enum : uint8_t {
  kQueFReq = 1,  // a request forwarded to an uplink
  kQueIdle = 2,  // an idle passthru area
  kQueKill = 3,  // an idle passthru area deleted, its uplink asked to stop sending it
};

// One address of an entry's node list.
struct QueueNode {
  QueueNode* pPrev;
  QueueNode* pNext;
  NetAddr netAddr;
};

// One entry; allocated with its tag inside. The list holds at most one entry per tag
// (compared without regard to case), in file order, new entries at the end.
struct QueueEntry {
  QueueEntry* pPrev;
  QueueEntry* pNext;
  uint8_t chType;     // kQueFReq, kQueIdle or kQueKill
  uint8_t fWarned;    // the warning before expiry has been queued
  uint32_t time1;     // made or renewed, seconds since 1970 (UTC)
  uint32_t time2;     // expires; never before time1
  QueueNode* pNodes;  // FReq: the uplink, then the nodes that asked; Kill: the uplink
  uint32_t dwHash;    // of the folded tag, for lookups
  char achTag[1];     // the tag, allocated to its length
};

// The entries, in file order.
extern QueueEntry* pQueue;

// Start-up: reads the queue file (created empty when missing), its lines of any length,
// as the writer makes them. Every malformed line logs its "!" line and ends the run with
// 255, before any request is processed. Each complete line's entry is handed to
// fnEntryRead (queue maintenance), which may remove it again; null hands it to nobody.
using QueEntryHandler = void (*)(QueueEntry* pEntry);
void UtiReadQueue(const std::string& path, QueEntryHandler fnEntryRead = nullptr);

// Check: reads the queue file as UtiReadQueue does, with the same fatal lines, but
// neither creates it (a missing file is an empty queue) nor keeps it open, and hands the
// entries to nobody.
void UtiCheckQueue(const std::string& path);

// End of the run: writes the entries as a whole new file under the temporary name and
// hands it to the run's commit; with fTestNoQueue nothing is written. A write that fails
// logs its "$" line and the run does not commit.
void UtiWriteQueue(const std::string& path);

// Removes any entry with the tag and appends a new one: time1 now, time2 now + lifetime,
// not warned, no nodes. Out of memory: "! Insufficient memory (queue entry)" and 255.
QueueEntry* UtiAddQueue(const char* pszTag, uint8_t chType, uint32_t dwLifetime);

// The first entry with the tag and, unless chType is 0, of that type; null when none.
QueueEntry* UtiFindQueue(const char* pszTag, uint8_t chType);

// Removes the first entry with the tag, with its node list. False when there is none.
bool UtiRemoveQueue(const char* pszTag);

// Appends the address unless the entry has it (false then). Out of memory:
// "! Insufficient memory (queue node link)" and 255.
bool UtiAddQueueNode(QueueEntry* pEntry, const NetAddr& netAddr);
bool UtiRemoveQueueNode(QueueEntry* pEntry, const NetAddr& netAddr);
bool UtiHasQueueNode(const QueueEntry* pEntry, const NetAddr& netAddr);

// "2000-01-31@23:05:00" for the seconds, in one of four rotating buffers, so that up to
// four stamps may stand in one log line.
const char* UtiFormatTime(uint32_t dwSeconds);
// The seconds of a stamp at the start of the text (leading blanks skipped; the stamp
// must be followed by the end of the text or a blank). False when it is not one.
bool UtiParseTime(const char* pszText, uint32_t* pdwSeconds);

// Forgets every entry (tests).
void UtiFreeQueue();
