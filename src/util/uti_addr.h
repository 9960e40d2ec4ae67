// FidoNet 4D addresses and address masks: parsing with defaults from a base, the full
// and the short printed forms, comparison, the system's own addresses and the masks of
// the packer lists.
#pragma once

#include "util/netaddr.h"

// ---- The system's own addresses ---------------------------------------------------------

constexpr int kMaxOwnAddr = 32;

// Filled in order by the Address keywords; the first entry with zone 0 ends the list.
// The configuration settings use this array rather than keeping a copy of their own.
extern NetAddr anetAddress[kMaxOwnAddr];
// The primary address: entry 0 of anetAddress, the same storage under its own name.
extern NetAddr& netPrimary;

// ---- Parsing -------------------------------------------------------------------------------

// Parses one address at the start of the text (leading blanks skipped). The fields
// that the text does not give keep the values the record held (the base), except the
// point, which is 0 unless written: with the base 1:100/1.3, "100/6" gives 1:100/6,
// "7" gives 1:100/7 and ".1" gives 1:100/1.1. A domain after "@" is skipped. The
// address must end at a blank or the end of the text, every number must fit in 16 bits
// and the result must have a non-zero zone and net.
// Returns the position just after the address (a blank or the end), or null on a
// syntax error; the record is changed only on success. A text without any address
// component (empty, blanks only, a word) is an error.
const char* UtiParseAddr(const char* psz, NetAddr* pAddr);
inline char* UtiParseAddr(char* psz, NetAddr* pAddr) {
  return const_cast<char*>(UtiParseAddr(static_cast<const char*>(psz), pAddr));
}

// Parses an address mask; the record's fields hold the base. Besides the numeric form
// of UtiParseAddr: "World" and "All" (any case) make all four fields All; "All:All",
// "All:All/All" and "All:All/All.All" too; "All/All" and "All/All.All" make net, node
// and point All and keep the zone; "2:All", "2:100/All" and "2:100/6.All" make the
// fields from the first "All" on All. A mask without a point has point 0. The mask must
// end at a blank or the end of the text and its zone and net must not be 0 (All is not
// 0). Returns the end position or null; the record is changed only on success.
const char* UtiParseAddrMask(const char* psz, AddrMask* pMask);
inline char* UtiParseAddrMask(char* psz, AddrMask* pMask) {
  return const_cast<char*>(UtiParseAddrMask(static_cast<const char*>(psz), pMask));
}

// True when any of the four fields is All.
bool UtiIsMaskWild(const AddrMask& mask);

// ---- Printing ------------------------------------------------------------------------------

// The full form "zone:net/node.point": the zone left out when 0, the point when 0. The
// text lives in one of four rotating static buffers, so up to four results can be
// used in one message; the fifth call reuses the first buffer.
const char* UtiFormatAddr(const NetAddr& addr);

// The short form of an address list entry relative to the previous entry, which it
// then replaces: " zone:net/node", " net/node", " node" or " .point" by the first field
// that differs (" " when equal), with ".point" appended to every form but " .point"
// when the point is not 0. With fUseFullAddr every entry has the " zone:net/node" form.
// The result always begins with one blank and lives in a single static buffer.
const char* UtiFormatAddrShort(const NetAddr& addr, NetAddr* pPrev);

// A mask as the packer lines write it: " All" when the zone is All, else " zone:", the
// net and "/" and the node ("All" for a field that is All), then ".All" or ".point" for
// a point that is All or not 0. A single static buffer.
const char* UtiFormatAddrMask(const AddrMask& mask);

// ---- Comparing -----------------------------------------------------------------------------

// 0 when equal; otherwise +-1, +-2, +-3 or +-4 by the first of zone, net, node, point
// that differs, negative when a's field is the smaller.
int UtiCompareAddr(const NetAddr& a, const NetAddr& b);

// True when the address equals one of the first `count` entries, stopping at the first
// entry with zone 0.
bool UtiIsAddrInList(const NetAddr* anet, int count, const NetAddr& addr);

// True when the address is one of the system's own addresses.
bool UtiIsOwnAddr(const NetAddr& addr);

// The own address to use toward a remote address: an equal entry at once, else the
// first entry that shares the most leading fields with it (zone, then net, then node),
// else the first entry.
NetAddr UtiMatchOwnAddr(const NetAddr& addr);
