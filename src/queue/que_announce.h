// Announcing what a run did: areas it created (NewAreaNotify of the creator's settings),
// forwarded requests sent, about to expire or expired (ForwardRequestNotify) and idle
// passthru areas about to be deleted or deleted (IdlePassthruNotify). The events of one
// kind are gathered into one list text, which goes as netmail to each configured address,
// as an echomail post into each configured area, and into each configured file.
//
// Netmail and posts are written like replies: a run that does not commit takes them back.
// The files are appended to only once the run has committed, each notification with one
// write, so a crash leaves whole notifications only; a file that cannot be opened or
// written is logged and the other targets are still served.
#pragma once

#include <cstddef>

#include "config/cfg_records.h"

// Every area created in this run and not announced yet, announced to its creator's
// targets. Called after the BadMail scan.
void ExeNotifyNewAreas();

// The areas created for the creator that are not announced yet, as many as the work
// buffer holds, to the targets of the settings.
void ExeNotifyNewAreasOf(const NodeRec* pCreator, const NewAreaInfo* pSettings);

// End of the run: every notification of the records made in the run, then the records
// are freed.
void ExeCreateNotifications();

// One notification of that record type; the number of records it reported, 0 when none
// was left.
size_t ExeNotifyFreq(uint8_t chType);
size_t ExeNotifyIdle(uint8_t chType);
