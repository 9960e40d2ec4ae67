// The traffic column of the area lists (ListTraffic): what an area's message base holds,
// read once per base and run.
#pragma once

#include "config/cfg_records.h"

// Width of the column, without the blank that follows it.
constexpr int kTrafficColumnWidth = 30;

// The column for the area: "[%6u msgs, last YYYY-MM-DD]" with the count of messages in
// its base and the date written of the newest one, or "[passthru", "[no base" or (for a
// base without messages or without a date) "[%6u msgs" padded with blanks to 29 columns
// and closed with "]". A base that is locked, missing or damaged is "no base"; the first
// time in the run a base is found so, a log line names the area and why. Each base is
// read once per run: the Squish header and last frame, or the folder's listing and its
// highest message.
const char* ExeTrafficColumn(const AreaRec* pArea);

// Forgets what was read, so that the next list reads the bases afresh (tests).
void ExeForgetTraffic();
