// Queue maintenance: what happens to each queue entry as time passes, and the search for
// new idle passthru areas.
//  - A forwarded request (FReq) whose area exists now is fulfilled: its waiting nodes
//    become links of the area. One that expired is asked of the next uplink when
//    ForwardRequestRetryAll finds one, otherwise given up and the waiting nodes are told
//    by netmail; one about to expire is warned about once.
//  - An idle passthru area (Idle) that expired is destroyed, its uplink asked to stop
//    sending it, and remembered as a Kill entry for the third IdlePassthruTimeout value;
//    one about to expire is warned about once. An entry whose area is gone or no longer
//    idle is dropped.
//  - A Kill entry blocks the autocreation of its area until it expires or the area
//    exists again.
// Every entry is examined once per run, as soon as the queue file has given its line;
// idle areas are looked for at the end of the run, just before the queue is written.
// An entry whose uplink cannot be found stays as it is and is logged ("- ChkQ") at
// every run until the configuration is mended.
#pragma once

#include "config/cfg_records.h"
#include "queue/que_file.h"

// Examines one entry read from the queue file; false when the entry was removed (it is
// then freed). Requests to uplinks, notification records and netmail to waiting nodes
// are made here; a message base is deleted only after the run's commit, and never in
// test mode or with PreserveDestroyedAreas.
bool UtiMaintainQueueEntry(QueueEntry* pEntry);

// Adds an Idle entry for every area that is idle passthru, was not destroyed in this
// run, has no Idle entry yet and matches no KeepIdlePassthru mask (replacing any other
// entry of its tag). Nothing when the first IdlePassthruTimeout value is 0. Returns the
// number of entries added.
int UtiFindIdleAreas();

// The idle expiry's destruction: takes the area out of the area list into the
// destroyed-areas list, has its files deleted after the commit (unless in test mode or
// with PreserveDestroyedAreas) and logs "* Area <tag> destroyed in <path>".
void UtiKillIdleArea(AreaRec* pArea);
