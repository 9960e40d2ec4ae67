// Opening and closing the three kinds of message area the program works on: the netmail
// folder (open and locked for the whole run), the BadMail area and echo areas (each for
// the time of one operation). Every open uses the open-or-create mode and then locks the
// area; every close unlocks and then closes.
#pragma once

#include "config/cfg_records.h"
#include "msgbase/msgbase.h"

// The netmail folder while it is open, else null. All netmail is read and written here.
extern AreaHandle* pNetMail;

// ".SQ?" for a Squish base, "/*.MSG" for a folder: what the progress lines put after a
// path.
const char* FixAreaSuffix(bool fSquish);

// Opens and locks the netmail folder (nothing when it is open already). A failure logs
// "! Can't open NetMail folder -- <error>" and exits 255.
void FixOpenNetMail();
// Unlocks and closes it (nothing when it is not open); a failure logs
// "! Can't close NetMail folder" and the run goes on to its end.
void FixCloseNetMail();

// The same for the BadMail area; the handle belongs to the caller. A configured BadMail
// base that cannot be opened (locked, damaged) is logged and gives null; none configured
// ends the run with 255.
AreaHandle* FixOpenBadMail();
void FixCloseBadMail(AreaHandle* pArea);

// Opens and locks the area's message base, making it when it does not exist yet; logs
// and returns null when that fails. Test mode makes no base: a missing one gives null
// after the detail line "- Area <tag> has no message base, none made in test mode".
AreaHandle* FixOpenEchoArea(const AreaRec* pArea);
// Unlocks and closes it; a failure is logged and not fatal.
void FixCloseEchoArea(const AreaRec* pArea, AreaHandle* pHandle);
