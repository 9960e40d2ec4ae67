// The message dump of verbose runs: header, attributes, control information and body of
// one message, written to the log as lines that begin with "#".
#pragma once

#include <cstdint>

#include "msgbase/msgbase.h"

// What MsgDump writes besides the header lines.
enum : unsigned {
  kDumpControl = 0x1,  // the control information
  kDumpBody = 0x2,     // the text
  kDumpHideSubject = 0x4,  // the subject is a password: shown as "***"
  kDumpHideSecrets = 0x8,  // the text is a request: its lines shown as its quote shows them
};

// Dumps message uid of the area under the area name. Without a header the message is
// read here (found by its UID and opened for reading when pMsg is null, and closed
// again); a message that cannot be found or read is passed over silently.
void MsgDump(AreaHandle* pArea, MsgHandle* pMsg, const MsgHeader* pHdr, uint32_t dwUid,
             const char* pszName, unsigned what);

// Ends the from-name, to-name and subject at the last byte of their fields and turns
// control characters in them into blanks. A Squish header keeps them as they were
// stored: a field may lack its zero, and a line feed in a name would start a line of
// its own in the log.
void MsgCleanHeaderNames(MsgHeader& hdr);

// The names of the attribute bits that are set, each after a blank, in table order;
// " <none>" when none is.
void MsgAttrNames(uint32_t dwAttr, char* pszOut, size_t cbOut);
