// FidoNet type 2+ packets for the tests and benchmarks that trade mail with another
// tosser: packets written for it to toss, and the packets it exported read back. The
// reader is strict, so a packet that a tosser wrote wrongly fails the test that reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/netaddr.h"

struct PktMessage {
  // Full addresses. Written: the net and node go into the message header, the rest into
  // the INTL, FMPT and TOPT kludges that PktMakeNetmail puts into the text. Read: zone
  // and point from those kludges, else the packet header's zones and point 0.
  NetAddr orig{};
  NetAddr dest{};
  uint16_t wAttr = 0;
  std::string date;  // "DD Mon YY  HH:MM:SS"
  std::string to;
  std::string from;
  std::string subj;
  std::string text;  // as packed: kludges first, lines ending in CR, no final NUL
};

struct Packet {
  NetAddr orig{};
  NetAddr dest{};
  std::string password;  // at most 8 characters
  std::vector<PktMessage> msgs;
};

// A private netmail with the address kludges (and a MSGID when `msgid` is not empty)
// ahead of `body`, whose lines end in CR.
PktMessage PktMakeNetmail(const std::string& from, const NetAddr& orig, const std::string& to,
                          const NetAddr& dest, const std::string& subj, const std::string& body,
                          const std::string& msgid = "");

// The packet's bytes: the 58-byte type 2+ header, the packed messages, the end mark.
std::string PktWrite(const Packet& packet);

// Parses a whole packet; false, with what did not fit in `*pError`, for anything that is
// not a well-formed type 2 packet (a short header, another version or message type, a
// field without its NUL, bytes after the end mark or no end mark at all).
bool PktRead(const std::string& bytes, Packet* pPacket, std::string* pError);
bool PktReadFile(const std::string& path, Packet* pPacket, std::string* pError);

// The value of the first kludge line "\x01<name>..." of a text (what follows the name and
// one blank or ": "), or empty when there is none.
std::string PktKludge(const std::string& text, const std::string& name);
