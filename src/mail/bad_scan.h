// The AutoCreate command: echomail that the tosser put into BadMail because no area of
// its tag is defined here. Each message's tag (its "AREA:" kludge) and the system that
// sent it (the last entry of its PATH line) go to the autocreation, which decides. The
// messages of areas refused for good are deleted once the run has committed; the others
// stay, and so does everything in test mode.
#pragma once

#include <cstdint>

#include "msgbase/msgbase.h"
#include "util/netaddr.h"

// The AutoCreate command. In test mode the fake autocreation may take the place of the
// scan.
void FixScanBadMail(int argc, char** argv);

// Test mode: "autocreate <node> <tag>" creates the area for the node without reading
// BadMail. False when no node address is given (the scan runs then). An address that does
// not parse, or the tag of an existing area, ends the run with 255.
bool FixFakeAutoCreate(int argc, char** argv);

// The sender of an echomail message: net and node of the last entry of its last PATH
// line, each entry read with the one before as its base; the point is 0 and the zone
// unknown. False, after a "-" log line, when the text is too long, has no PATH line or
// an entry does not parse, after "! Can't read body of msg #..." when it cannot be read,
// and silently for an empty text.
bool MsgPathSender(MsgHandle* pMsg, uint32_t dwUid, NetAddr* pSender);

// Forgets the messages waiting to be deleted (tests).
void FixForgetBadMailKills();
