// The outgoing message writer. Every message the program writes goes through here:
//  - the reply, one at a time, which collects report text (UtiReplyPrintf) in the work
//    buffer and writes it as one or more netmail messages, split when it grows past
//    cfg.wMaxPartLen;
//  - single netmail messages written at once (MsgSendNetmail);
//  - echomail posts into an echo area (MsgPostEcho).
// Netmail goes into the netmail folder (pNetMail). Every message gets its kludges
// (INTL, MSGID, REPLY, PID; at most 128 bytes with the terminating zero), its tear and
// origin text, and a "- Sent msg" or "- Post msg" log line; with fVerbose it is dumped.
// Report text uses line feeds; they become carriage returns in the message.
#pragma once

#include <cstdint>
#include <string>

#include "config/cfg_records.h"
#include "msgbase/msgbase.h"
#include "util/netaddr.h"

// "Tarvik v<version>": the "PID:" value and the tear line's program name.
const char* MsgProgramId();

// The MSGID value of the request being answered, or null. Set by the scan while one
// request is processed; messages whose destination is that MSGID's address get a REPLY
// kludge with it.
extern char* pszRequestMsgid;

// ---- The reply ------------------------------------------------------------------------

// Prepares the reply. fSplit allows continuation lines and part numbers. False when a
// reply is open already.
bool MsgStartReply(const NetAddr& netOrig, const char* pszFrom, const NetAddr& netDest,
                   const char* pszTo, uint32_t dwAttr, const char* pszSubj, bool fSplit);

// The same for a reply whose subject is a password (requests to another system's
// robot): the log line and a verbose dump of each part show "***" for the subject.
bool MsgStartPasswordReply(const NetAddr& netOrig, const char* pszFrom, const NetAddr& netDest,
                           const char* pszTo, uint32_t dwAttr, const char* pszPassword,
                           bool fSplit);

// Report text: echoed to standard output with fConsoleEcho; with fMsgReport and a reply
// open it is collected, and written as a part whenever the collected text would reach
// cfg.wMaxPartLen. A text that alone does not fit into the work buffer is replaced by
// "\n*** TEXT IS TOO LONG TO SEND ***\n". Returns the text's length.
int UtiReplyPrintf(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// A line of the fill character (at most 70), then a newline when fNewline; nothing for
// a length below 1.
void UtiReplyRule(int length, char chFill, bool fNewline);

// Writes the text as the next part of the open reply, finishing the part before it.
// The text's line feeds are turned into carriage returns in place.
void MsgWritePart(char* pchText, uint32_t cchText);

// Has the open reply written a second time, to another addressee (a node that asked
// for the request): after the reply is finished, every part of it is written again to
// that node, numbered as its own. From now on the text collected counts twice towards
// what the request makes the run write. False when no reply is open or it has written
// parts already.
bool MsgCopyReplyTo(const NetAddr& netDest, const char* pszTo, uint32_t dwAttr);

// Writes what is collected and finishes the reply (and its copy); a reply that never
// received text writes no message. False when no reply is open.
bool MsgSendReply();

// True while a reply is open.
bool MsgReplyOpen();

// ---- The reply line buffer ------------------------------------------------------------------
// Lists assemble one line here before they hand it to UtiReplyPrintf.

constexpr int kReplyLineSize = 512;
extern char achReplyLine[kReplyLineSize];
extern int cchReplyLine;

// Sets the line to the formatted text and returns its length; a text of 512 characters
// or more empties the line instead and gives 0.
int ExeLineStart(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
// Appends the formatted text when it fits with its terminating zero and returns its
// length; otherwise appends nothing and gives 0.
int ExeLineAppend(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// ---- Single messages --------------------------------------------------------------------

// One complete netmail message; the text is written as given (carriage returns as line
// ends). False on failure.
bool MsgSendNetmail(const NetAddr& netOrig, const char* pszFrom, const NetAddr& netDest,
                    const char* pszTo, uint32_t dwAttr, const char* pszSubj,
                    const char* pszText);

// The same for a text that repeats a password a node gave: a verbose dump of the message
// shows its header and kludges but not its text.
bool MsgSendConfidential(const NetAddr& netOrig, const char* pszFrom, const NetAddr& netDest,
                         const char* pszTo, uint32_t dwAttr, const char* pszSubj,
                         const char* pszText);

// The same for a message whose subject is a password (requests to another system's
// robot): the log line and a verbose dump show "***" for the subject.
bool MsgSendPasswordSubject(const NetAddr& netOrig, const char* pszFrom, const NetAddr& netDest,
                            const char* pszTo, uint32_t dwAttr, const char* pszPassword,
                            const char* pszText);

// One echomail message in the area, with tear and origin lines. False on failure. A run
// that does not commit takes its posts back, as it does its netmail. Test mode posts
// nothing (the tosser would send it out): "- Post to <tag>, "<subject>" (test mode, not
// posted)", and true.
bool MsgPostEcho(const AreaRec* pArea, const NetAddr& netOrig, const char* pszFrom,
                 const NetAddr& netDest, const char* pszTo, uint32_t dwAttr,
                 const char* pszSubj, const char* pszText);

// ---- What one request makes the run write ---------------------------------------------------
// Between MsgBeginRequest and MsgEndRequest every byte that the request makes the run write
// is counted here: the reply text collected, every netmail message and echomail post
// written (its header, text, tear and origin), and what the request has queued to be
// written at the end of the run (MsgChargeRequest). Outside a request nothing is counted.

// Starts counting a request, allowed to make the run write cbLimit bytes.
void MsgBeginRequest(uint64_t cbLimit);
void MsgEndRequest();
// Counts bytes that the request makes the run write later (queued files, uplink requests).
void MsgChargeRequest(uint64_t cb);
// True once the request has made the run write more than its limit.
bool MsgRequestTooLarge();

// ---- Test requests ----------------------------------------------------------------------------
// A test request is answered in a copy of the process (OsRunInCopy) that writes nothing;
// the process that made the copy writes its reply.

// From now on no message is written. The reply is held in memory as it would have been
// written, part by part (MsgTakeHeldReply); every other netmail message is logged
// "- Msg to <name> at <address>, "<subject>" (test request, not sent)", and an echomail
// post as in test mode. What the request makes the run write is counted as though all of
// it were written, so MaxRequestOutput cuts a test request where it cuts the real one.
void MsgWriteNothing();

// The reply finished (MsgSendReply) since MsgWriteNothing, as bytes for this same program
// (its headers and the text of each part); empty when none was finished.
std::string MsgTakeHeldReply();

// Writes a reply held by a copy of the process (MsgTakeHeldReply) as the reply it is:
// the same parts, continuation lines, part numbers and copy; MSGIDs from this process.
// True when written or empty; false when a reply is open or the bytes are not a reply.
bool MsgWriteHeldReply(const std::string& held);

// ---- Kludges ------------------------------------------------------------------------------

// The value of the last kludge "0x01 <keyword>" in the first cbCtrl bytes of the control
// information: spaces after the keyword skipped, up to the next 0x01, CR, LF or the end.
// A heap copy (UtiFree), or null when the keyword does not occur or memory runs out.
char* MsgGetKludge(const char* pszKeyword, const char* pchCtrl, uint32_t cbCtrl);

// The control information of a new message into a buffer of kMsgCtrlSize bytes, for a
// netmail message (INTL, MSGID and REPLY as the settings ask) or an echomail post
// (MSGID always, no INTL or REPLY); PID always.
constexpr int kMsgCtrlSize = 128;
void MsgBuildControl(const MsgHeader& hdr, bool fEcho, char* pszOut);


// ---- The sent-message list --------------------------------------------------------------------

// Records the UID of a netmail message written in this run; a run that does not commit
// takes all of them back (kills them again). Out of memory: logs
// "! Insufficient memory (send msg list)" and exits 255.
void MsgRecordSent(uint32_t dwUid);
// True when the UID was recorded.
bool MsgWasSent(uint32_t dwUid);

// Flushes the netmail and the echomail posts written in this run to the disk, with every
// other message file and folder the run made (nothing when it wrote none). False after
// a "$" log line.
bool MsgFlushSent();

// ---- Tests ----------------------------------------------------------------------------------

// Forgets the reply, the sent list, the serial number and the request's MSGID; sets how
// long a MSGID serial waits for the clock when its state file is not trusted (5000 ms in
// a run).
void MsgResetWriter(unsigned msSerialWait = 5000);
