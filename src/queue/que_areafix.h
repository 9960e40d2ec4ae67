// AreaFix requests to uplinks: the wishes of a run that an uplink start or stop sending
// an area (forwarded requests, their resends, the unlinks of expired and idle areas),
// collected per uplink while the run works and sent at its end, each uplink's in one go
// and in the form its UpLink line asks for:
//  - netmail to its robot (flag A): one message with a line per request, split into
//    parts by MaxMsgPartLength, or with flag "*" one message per request; the messages
//    are taken back with the run's others when the run does not commit;
//  - an external program ("@program"): one run for a request file that lists them all,
//    or with flag "*" one run per request. Programs run only once the run has
//    committed, so an uplink is never asked for something the queue does not remember.
// A request that is not sent (an unsupported robot, a request file that cannot be
// written) is logged and lost; the queue entry that caused it stays and is asked for
// again when it expires or by a resend.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/cfg_records.h"

// The longest tag a request line to an uplink holds: longer ones are cut there, so a
// request for a longer tag would ask the uplink for another area.
constexpr size_t kMaxAreaFixTag = 128;

// Operations of a request.
enum : uint16_t {
  kAfixLink = 1,
  kAfixUnlink = 2,
};

// One request line; allocated with its tag inside.
struct AreaFixRequest {
  AreaFixRequest* pPrev;
  AreaFixRequest* pNext;
  uint16_t wOperation;  // kAfixLink or kAfixUnlink
  uint32_t dwTagHash;
  char achTag[];
};

// The requests of one uplink, in the order queued; nothing is merged, so a tag may stand
// more than once, also with both operations.
struct AreaFixUplink {
  AreaFixUplink* pPrev;
  AreaFixUplink* pNext;
  UplinkRec* pUplink;
  AreaFixRequest* pRequests;
  AreaFixRequest* pLast;  // the last of pRequests, so appending does not walk them
};

// One record per uplink, in the order each uplink was first asked for something.
extern AreaFixUplink* pAreaFixList;

// Appends the request to the uplink's record (made when it is the first) and logs
// "- AFix <tag> link|unlink at <uplink address>". Never fails: out of memory logs
// "! Insufficient memory (afrq list)" or "(afrq area)" and ends the run with 255.
AreaFixUplink* UtiQueueAreaFix(UplinkRec* pUplink, const char* pszTag, uint16_t wOperation);

// The end of the run: writes the netmail of every robot uplink, hands the program
// uplinks' runs to the run's commit, logs an uplink of neither kind as not supported,
// and empties the list. Called once, before the outgoing files. In test mode no netmail
// goes to an uplink ("(test mode, not sent)") and the programs are only logged; when
// there were any requests, the queue is not saved either (fTestNoQueue), so the next
// real run sends them.
void UtiSendAreaFix();

// Forgets every request, sent or not (tests).
void UtiFreeAreaFix();
