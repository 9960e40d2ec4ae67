// Notification records: the events of a run that the notifications at its end report,
// grouped by kind (forwarded requests sent, about to expire or expired; idle passthru
// areas about to be deleted or deleted). Request forwarding and queue maintenance make
// them while the run works; the notification writer reads them in the order made, marks
// each one done when it has gone into a text, and frees them all at the end.
#pragma once

#include <cstdint>

struct NodeRec;
struct UplinkRec;

// Record types.
enum : uint8_t {
  kNotifyFreqWarn = 17,     // a forwarded request is about to expire
  kNotifyFreqExpired = 18,  // a forwarded request expired, or moved to another uplink
  kNotifyFreqSent = 19,     // a request was forwarded to an uplink
  kNotifyIdleWarn = 33,     // an idle passthru area is about to be deleted
  kNotifyIdleDeleted = 34,  // an idle passthru area was deleted
};

// One event; allocated with its tag inside.
struct NotifyRec {
  NotifyRec* pPrev;
  NotifyRec* pNext;
  uint8_t chType;      // one of the record types
  uint8_t fDone;       // already put into a notification text
  uint32_t dwTime;     // the expiry a warning announces, seconds since 1970; else 0
  char* pszDescr;      // the area's description, a copy owned by the record; may be null
  UplinkRec* pUplink;  // the uplink concerned, or null
  NodeRec* pNode;      // the node that asked, or null
  char achTag[];
};

// The records of the run, in the order made.
extern NotifyRec* pNotifies;

// Appends a record of the type for the tag, everything else empty. Null when memory
// runs out: the event is then left out, and nothing else is affected.
NotifyRec* UtiAddNotify(const char* pszTag, uint8_t chType);

// Sets the record's description to a copy of the text (null or empty: none). False when
// memory runs out; the record is then left without one.
bool UtiSetNotifyDescr(NotifyRec* pNotify, const char* pszDescr);

// Frees every record with its description.
void UtiFreeNotifies();
