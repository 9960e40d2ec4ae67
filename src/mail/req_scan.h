// The Scan command: walks the netmail folder, picks out the requests to the robot at the
// own addresses, checks the sender and the password, has each request executed with its
// report collected into one reply, and then deletes the request or marks it received.
#pragma once

#include <cstdint>

#include "msgbase/msgbase.h"

// The Scan command over pNetMail.
void FixScanNetMail();

// One message, already read into the header. False when it is not a request to the
// robot (the caller closes it then); otherwise the message has been answered and closed,
// and *pnumMsg is where the scan goes on from.
bool FixProcessRequest(MsgHandle* pMsg, MsgHeader* pHdr, uint32_t* pnumMsg, uint32_t dwUid);

// The end of a request: left as it is in test mode, marked received when fKeep, else
// deleted. The message is closed in every case; pHdr is the header as it was read.
void FixMarkRequest(MsgHandle* pMsg, MsgHeader* pHdr, uint32_t* pnumMsg, uint32_t dwUid,
                    bool fKeep);

// The subject as the log may show it: the first word (the password) and every later
// word that is not an option ("-" and more) shown as "***", the blanks kept.
void FixMaskSubject(const char* pszSubj, char* pszOut, size_t cbOut);
