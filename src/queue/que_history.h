// The link history: who changed what, and when. Every change a run commits to links,
// areas, forwarded requests and packers is noted while the run works and appended to the
// HistoryFile once the run has committed, one line per change:
//
//   <time>\t<change>\t<tag or packer>\t<address>\t<origin>\n
//
// The time is UTC in ISO 8601 ("2027-01-03T07:35:00Z"). The change is one of the words
// of kHistoryWords. The address is the node whose link, request or packer changed; for
// an area created or destroyed, the node that did it (the uplink whose echomail created
// it, the uplink of an idle area that went). The origin says where the change came from:
// "msg <MSGID or number> from <address>" for a node's request (the sender, which %FROM
// may have made act for another node), "command line" for the SysOp's commands and
// "maintenance" for what the run does on its own (the queue, AutoCreate, idle areas).
//
// The file is only ever appended to: opened with O_APPEND, one write per line, never
// rewritten or truncated. A run that does not commit appends nothing, nor does test mode.
// A failure to open or write the file is logged once and ends the appending; it never
// fails the run, whose changes are committed already.
#pragma once

#include <cstdint>
#include <string>

#include "util/netaddr.h"

// The changes, and the word each is written as.
enum : uint8_t {
  kHistLink,       // "link": the node linked (actively) to the area
  kHistUnlink,     // "unlink": its link removed, or its waiting forwarded request dropped
  kHistPassive,    // "passive": its link made passive
  kHistActive,     // "active": its passive link made active
  kHistCreate,     // "create": the area created
  kHistDestroy,    // "destroy": the area destroyed
  kHistForward,    // "forward": the node's request for the area forwarded to an uplink
  kHistFulfilled,  // "fulfilled": the area came, the node that waited for it linked
  kHistExpired,    // "expired": the forwarded request given up after its timeout
  kHistPacker,     // "packer": the node's packer changed to the one named
};
extern const char* const kHistoryWords[];

// Notes one change (nothing when no HistoryFile is set). The first note has the lines
// appended after the run's commit. Within a request the line counts against what the
// request may make the run write (MsgChargeRequest).
void UtiHistoryNote(uint8_t change, const char* pszTag, const NetAddr& addr);

// Where the changes noted from now on come from: a node's request (its MSGID, or null or
// empty to name it by its message number, and its sender), the SysOp's command line, or
// the run's own maintenance (the origin until another is set).
void UtiHistoryFromRequest(const char* pszMsgid, uint32_t numMsg, const NetAddr& netFrom);
void UtiHistoryFromCommandLine();
void UtiHistoryFromMaintenance();

// The History command: prints the lines of the history file to standard output, in the
// file's order (newest last). A filter with an address keeps the node's lines, one with
// a mask the lines of the areas it matches (not the packer lines); dwSince keeps the
// lines of that moment and later. Lines that are not history lines (too few fields, or
// the last one cut short by a write) are left out. The file is read line by line, never
// whole, its lines of any length; a missing file has no lines. False after the log line
// when it cannot be read.
struct HistoryFilter {
  bool fAddress = false;
  NetAddr netAddr{};
  std::string mask;      // upper-cased; empty: every area
  uint32_t dwSince = 0;  // seconds since 1970; 0: from the first line on
};
bool UtiPrintHistory(const std::string& path, const HistoryFilter& filter);

// The time as the history writes it.
std::string UtiHistoryTime(int64_t seconds);

// Forgets the notes and the origin (tests).
void UtiHistoryReset();
