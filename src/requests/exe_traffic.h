// The traffic of an area (ListTraffic): what its message base holds, read once per base
// and run, as the area lists show it in their traffic column and Export shows it.
#pragma once

#include <cstdint>

#include "config/cfg_records.h"

// What an area's base holds: the count of its messages and the date written of the
// newest one, or that the area is passthru, or that its base is locked, missing or
// damaged (no base).
struct ExeTraffic {
  enum class Kind { kCounted, kPassthru, kNoBase };
  Kind kind;
  uint32_t numMsgs;     // kCounted: the messages in the base
  char achNewest[11];   // kCounted: "YYYY-MM-DD"; empty without messages or without a date
};

// The traffic of the area. The first time in the run a base is found locked, missing or
// damaged, a log line names the area and why. Each base is read once per run: the Squish
// header and last frame, or the folder's listing and its highest message.
const ExeTraffic& ExeAreaTraffic(const AreaRec* pArea);

// Width of the column, without the blank that follows it.
constexpr int kTrafficColumnWidth = 30;

// The column for the area: "[%6u msgs, last YYYY-MM-DD]" from ExeAreaTraffic, or
// "[passthru", "[no base" or (for a base without messages or without a date) "[%6u msgs"
// padded with blanks to 29 columns and closed with "]".
const char* ExeTrafficColumn(const AreaRec* pArea);

// Forgets what was read, so that the next list reads the bases afresh (tests).
void ExeForgetTraffic();
