// The Scan command: walks the netmail folder, picks out the requests to the robot at the
// own addresses, checks the sender and the password, and has each request executed with
// its report collected into one reply. The requests are deleted or marked received only
// once the run has committed: a run that stops before leaves every one for the next run.
#pragma once

#include <cstdint>

#include "msgbase/msgbase.h"

// The Scan command over pNetMail.
void FixScanNetMail();

// One message, already read into the header. False when it is not a request to the
// robot (the caller closes it then); otherwise the message has been answered and closed.
bool FixProcessRequest(MsgHandle* pMsg, MsgHeader* pHdr, uint32_t dwUid);

// The end of a request: closes the message and, unless in test mode, has it marked
// received (fKeep) or deleted once the run has committed.
void FixMarkRequest(MsgHandle* pMsg, uint32_t dwUid, bool fKeep);

// The subject as the log may show it: the first word (the password) and every later
// word that is not an option ("-" and more) shown as "***", the blanks kept.
void FixMaskSubject(const char* pszSubj, char* pszOut, size_t cbOut);
