// The message dump of verbose runs: header, attributes, control information and body of
// one message, written to the log as lines that begin with "#".
#pragma once

#include <cstdint>

#include "msgbase/msgbase.h"

// What MsgDump writes besides the header lines.
enum : unsigned {
  kDumpControl = 0x1,  // the control information
  kDumpBody = 0x2,     // the text
};

// Dumps message uid of the area under the area name. Without a header the message is
// read here (found by its UID and opened for reading when pMsg is null, and closed
// again); a message that cannot be found or read is passed over silently.
void MsgDump(AreaHandle* pArea, MsgHandle* pMsg, const MsgHeader* pHdr, uint32_t dwUid,
             const char* pszName, unsigned what);

// Ends the from-name, to-name and subject at the last byte of their fields: a header read
// from a base may fill a field without leaving room for its zero.
void MsgCutHeaderNames(MsgHeader& hdr);

// The names of the attribute bits that are set, each after a blank, in table order;
// " <none>" when none is.
void MsgAttrNames(uint32_t dwAttr, char* pszOut, size_t cbOut);
