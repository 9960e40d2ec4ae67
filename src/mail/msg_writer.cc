#include "mail/msg_writer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "frame/alloc.h"
#include "frame/checked.h"
#include "frame/fatal.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "frame/version.h"
#include "mail/mail_areas.h"
#include "mail/msg_dump.h"
#include "mail/msg_serial.h"
#include "platform/os.h"
#include "util/uti_addr.h"
#include "util/uti_commit.h"
#include "util/uti_files.h"
#include "util/uti_list.h"
#include "util/uti_wild.h"

TRV_MODULE("TRVMSG");

// Heap text owned here: MsgResetWriter releases it with UtiFree, so it must come from UtiAlloc, as
// the result of MsgGetKludge does.
char* pszRequestMsgid = nullptr;
char achReplyLine[kReplyLineSize];
// Length of achReplyLine without its terminating zero, 0 to 511. ExeLineAppend writes at this
// offset, so the two must change together.
int cchReplyLine = 0;

namespace {

// A message of the run that could not be written whole: the run will not commit, so the
// request it answers stays for the next run.
void WriteFailed(const char* pszLine) {
  UtiLogMsg("%s", pszLine);
  UtiCommitFail();
}

constexpr size_t kMaxName = 35;
constexpr size_t kMaxSubj = 71;
constexpr uint32_t kPartReserve = 256;  // room for continuation lines, tear and origin
constexpr int kMaxRule = 70;
// What a stored message takes besides its text and kludges (header, index entry), about.
constexpr uint32_t kMsgOverhead = 256;

const char kContinuedIn[] = "\r( continued in the next message )\r";
const char kContinuedFrom[] = "\r( continued from the previous message )\r\r";
const char kTooLong[] = "\n*** TEXT IS TOO LONG TO SEND ***\n";

// The reply being collected; only one at a time.
struct ReplyState {
  bool fOpen;
  bool fSplit;
  MsgHeader hdr;
  size_t cchSubj;       // where " (part %u)" goes
  unsigned numParts;    // parts written so far
  MsgHandle* pPart;     // the part being written
  uint32_t dwUid;       // its UID
  uint32_t cchBuffered; // report text in the work buffer, not yet written
  unsigned whatDump;    // what the log line and a verbose dump of each part show
  bool fCopy;           // the parts are written again to hdrCopy's addressee
  MsgHeader hdrCopy;
  std::vector<std::string> copyParts;  // the text of every part written so far
};
ReplyState reply;

// A copy of the process answering a test request writes no message (MsgWriteNothing):
// the reply's parts are held here, to be written by the process that made the copy.
bool g_fWriteNothing = false;
std::vector<std::string> g_heldParts;
std::string g_heldReply;  // the finished reply, as MsgTakeHeldReply hands it over

std::string ControlText(const MsgHeader& hdr, bool fEcho, bool fTakeSerial);

// The request being counted (MsgBeginRequest).
struct RequestBudget {
  bool fActive;
  uint64_t cbLimit;
  uint64_t cbWritten;
};
RequestBudget budget;

void Charge(uint64_t cb) {
  if (budget.fActive) budget.cbWritten += cb;
}

// The UIDs of the netmail written in this run, 16 to a node.
constexpr int kSentPerNode = 16;
// UIDs fill adwUid from index 0 up to numUids. Only the head node can have free places, since a
// new node is put in front once the head is full.
struct SentRec {
  SentRec* pPrev;
  SentRec* pNext;
  int numUids;
  uint32_t adwUid[kSentPerNode];
};
SentRec* pSent = nullptr;

// The echomail posts of the run, taken back like its netmail when it does not commit.
struct PostedMsg {
  const AreaRec* pArea;  // area records live to the end of the run, destroyed ones too
  uint32_t dwUid;
};
std::vector<PostedMsg> g_posted;

// Runs as the rollback callback, latest post first. Each area is opened and closed again for each
// post, and an area that does not open is skipped without stopping the rest. Clearing the list at
// the end means a second call has nothing to kill.
void TakeBackPosts() {
  for (auto it = g_posted.rbegin(); it != g_posted.rend(); ++it) {
    AreaHandle* pHandle = FixOpenEchoArea(it->pArea);
    if (!pHandle) continue;
    // MbKillMsg takes a message number while the list holds UIDs, so the number is looked up just
    // before the kill. Zero means that the message is no longer there.
    uint32_t numMsg = MbUidToNumber(pHandle, it->dwUid, MbUidExact);
    if (numMsg != 0 && MbKillMsg(pHandle, numMsg) == 0) {
      UtiLogMsg("- Take back msg #%lu in %s\n", static_cast<unsigned long>(it->dwUid),
                it->pArea->achTag);
    } else if (numMsg != 0) {
      UtiLogMsg("! Can't take back msg #%lu in %s\n", static_cast<unsigned long>(it->dwUid),
                it->pArea->achTag);
    }
    FixCloseEchoArea(it->pArea, pHandle);
  }
  g_posted.clear();
}

// Takes back every netmail message of the run, the latest first; a message that is gone
// already (a part that never got written) needs nothing.
void TakeBackSent() {
  if (!pNetMail) return;
  for (const SentRec* p = pSent; p; p = p->pNext) {
    // Nodes run from newest to oldest but UIDs within a node from oldest to newest, so counting
    // down here keeps the whole walk latest first.
    for (int i = p->numUids - 1; i >= 0; --i) {
      uint32_t dwUid = p->adwUid[i];
      uint32_t numMsg = MbUidToNumber(pNetMail, dwUid, MbUidExact);
      if (numMsg == 0) continue;
      if (MbKillMsg(pNetMail, numMsg) != 0) {
        UtiLogMsg("! Can't take back msg #%lu\n", static_cast<unsigned long>(dwUid));
      } else {
        UtiLogMsg("- Take back msg #%lu\n", static_cast<unsigned long>(dwUid));
      }
    }
  }
}


// Copies at most cchMax characters and always ends the text, so pszOut needs cchMax + 1 bytes. A
// null source gives an empty field.
void CopyField(char* pszOut, const char* psz, size_t cchMax) {
  size_t cch = psz ? UtiStrSpan(psz, int(cchMax)) : 0;
  if (cch) X_MEMCPY(pszOut, psz, cch);
  pszOut[cch] = '\0';
}

void PrepareHeader(MsgHeader& hdr, const NetAddr& netOrig, const char* pszFrom,
                   const NetAddr& netDest, const char* pszTo, uint32_t dwAttr,
                   const char* pszSubj) {
  // Callers pass an uninitialised local header; the fill leaves no stray bytes behind short names
  // or in fields not set below.
  X_MEMSET(&hdr, 0, sizeof hdr);
  hdr.dwAttr = dwAttr & 0xFFFF;
  CopyField(hdr.achFrom, pszFrom, kMaxName);
  CopyField(hdr.achTo, pszTo, kMaxName);
  CopyField(hdr.achSubj, pszSubj, kMaxSubj);
  hdr.netOrig = netOrig;
  hdr.netDest = netDest;
  hdr.stampWritten = hdr.stampArrived = MbStampNow();
}

// The tear and origin text with the zero byte that ends the message text.
std::string TearText(const MsgHeader& hdr, bool fEcho) {
  // The result is never empty: with neither flag set it is still the one zero byte, so appending
  // it always ends the message. An origin line brings the tear line with it, whatever fAddTearLine
  // says.
  std::string tear;
  if (fEcho || RunFlagSet(fAddOrigin)) {
    char achOrigin[sizeof cfg.achOrigin + 1];
    std::snprintf(achOrigin, sizeof achOrigin, "%.60s", cfg.achOrigin);
    tear = std::string("\r--- ") + MsgProgramId() + "\r * Origin: " + achOrigin + " (" +
           UtiFormatAddr(hdr.netOrig) + ")\r";
  } else if (RunFlagSet(fAddTearLine)) {
    tear = std::string("\r--- ") + MsgProgramId() + "\r";
  }
  tear.push_back('\0');
  return tear;
}

// A REPLY kludge is only right when the request's MSGID names the address we answer.
bool RequestMsgidNames(const NetAddr& netDest) {
  if (!pszRequestMsgid) return false;
  NetAddr addr{0, 0, 0, 0};
  return UtiParseAddr(pszRequestMsgid, &addr) && addr == netDest;
}


bool AppendText(MsgHandle* pMsg, const char* pchText, size_t cchText) {
  // An empty text counts as written, which also lets callers pass a null pointer with length 0.
  if (cchText == 0) return true;
  return MbWriteMsg(pMsg, 1, nullptr, pchText, uint32_t(cchText), 0, 0, nullptr) == 0;
}
bool AppendText(MsgHandle* pMsg, const std::string& text) {
  return AppendText(pMsg, text.data(), text.size());
}

// A new netmail message with its header and kludges written; null (logged) on failure.
MsgHandle* MsgCreate(MsgHeader& hdr, uint32_t cbExpected) {
  MsgHandle* pMsg = MbOpenMsg(pNetMail, MbMsgCreate, MbMsgNew);
  if (!pMsg) {
    WriteFailed("! Can't create message\n");
    return nullptr;
  }
  hdr.stampWritten = hdr.stampArrived = MbStampNow();
  char achCtrl[kMsgCtrlSize];
  MsgBuildControl(hdr, false, achCtrl);
  uint32_t cbCtrl = uint32_t(X_STRLEN(achCtrl));
  Charge(kMsgOverhead + cbCtrl);
  if (MbWriteMsg(pMsg, 0, &hdr, nullptr, 0, cbExpected, cbCtrl ? cbCtrl + 1 : 0,
                 cbCtrl ? achCtrl : nullptr) != 0) {
    WriteFailed("! Can't write message header\n");
    MbCloseMsg(pMsg);
    return nullptr;
  }
  return pMsg;
}

// Relies on the message just created having the highest number, so it must be called before
// another message is added to the folder.
uint32_t NewestUid() { return pNetMail ? MbNumberToUid(pNetMail, pNetMail->numHigh) : 0; }

// What follows every netmail message written; whatDump says what a verbose dump shows
// besides the header.
void NoteSent(uint32_t dwUid, const MsgHeader& hdr, unsigned whatDump = kDumpControl | kDumpBody) {
  UtiLogMsg("- Sent msg #%lu to %s at %s, \"%s\"\n", static_cast<unsigned long>(dwUid),
            hdr.achTo, UtiFormatAddr(hdr.netDest),
            (whatDump & kDumpHideSubject) ? "***" : hdr.achSubj);
  // Recorded before the dump, so that the message can already be taken back whatever follows.
  MsgRecordSent(dwUid);
  if (RunFlagSet(fVerbose)) MsgDump(pNetMail, nullptr, nullptr, dwUid, "NetMail", whatDump);
  wResult |= kResultNetmail;
}

// ---- Held messages: what a test request would have written ---------------------------------
// Each is counted as what the request makes the run write, as it would be when written.

void HoldNetmail(const MsgHeader& hdr, size_t cbText, unsigned whatDump) {
  Charge(kMsgOverhead + ControlText(hdr, false, false).size() + cbText);
  UtiLogMsg("- Msg to %s at %s, \"%s\" (test request, not sent)\n", hdr.achTo,
            UtiFormatAddr(hdr.netDest), (whatDump & kDumpHideSubject) ? "***" : hdr.achSubj);
}

// A part of the reply: its tear line ends the part before it.
void HoldPart(const char* pchText, uint32_t cchText) {
  if (!g_heldParts.empty()) Charge(TearText(reply.hdr, false).size());
  Charge(kMsgOverhead + ControlText(reply.hdr, false, false).size());
  g_heldParts.emplace_back(pchText, cchText);
  ++reply.numParts;
}

template <class T>
void PutRaw(std::string& out, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
bool GetRaw(const std::string& in, size_t& at, T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (in.size() - at < sizeof value) return false;
  X_MEMCPY(&value, in.data() + at, sizeof value);
  at += sizeof value;
  return true;
}

// The finished reply as bytes for the same program: its headers, then each part's text.
void HoldReply() {
  std::string& out = g_heldReply;
  out.clear();
  PutRaw(out, reply.hdr);
  PutRaw(out, reply.fSplit);
  PutRaw(out, reply.cchSubj);
  PutRaw(out, reply.whatDump);
  PutRaw(out, reply.fCopy);
  PutRaw(out, reply.hdrCopy);
  PutRaw(out, uint32_t(g_heldParts.size()));
  for (const std::string& part : g_heldParts) {
    PutRaw(out, uint32_t(part.size()));
    out += part;
  }
  g_heldParts.clear();
}

// The reply held by HoldReply, opened again with its parts read into `parts`.
bool OpenHeldReply(const std::string& in, std::vector<std::string>& parts) {
  ReplyState held{};
  size_t at = 0;
  uint32_t numParts = 0;
  if (!GetRaw(in, at, held.hdr) || !GetRaw(in, at, held.fSplit) ||
      !GetRaw(in, at, held.cchSubj) || !GetRaw(in, at, held.whatDump) ||
      !GetRaw(in, at, held.fCopy) || !GetRaw(in, at, held.hdrCopy) ||
      !GetRaw(in, at, numParts) || held.cchSubj > kMaxSubj) {
    return false;
  }
  for (uint32_t i = 0; i < numParts; ++i) {
    uint32_t cch = 0;
    if (!GetRaw(in, at, cch) || in.size() - at < cch) return false;
    parts.emplace_back(in, at, cch);
    at += cch;
  }
  if (at != in.size()) return false;
  held.fOpen = true;
  reply = std::move(held);
  return true;
}

bool SendNetmail(const NetAddr& netOrig, const char* pszFrom, const NetAddr& netDest,
                 const char* pszTo, uint32_t dwAttr, const char* pszSubj, const char* pszText,
                 unsigned whatDump) {
  MsgHeader hdr;
  PrepareHeader(hdr, netOrig, pszFrom, netDest, pszTo, dwAttr, pszSubj);
  std::string tear = TearText(hdr, false);
  size_t cchText = pszText ? X_STRLEN(pszText) : 0;
  if (g_fWriteNothing) {
    HoldNetmail(hdr, cchText + tear.size(), whatDump);
    return true;
  }
  MsgHandle* pMsg = MsgCreate(hdr, uint32_t(cchText + tear.size()));
  if (!pMsg) return false;
  Charge(cchText + tear.size());
  if (!AppendText(pMsg, pszText, cchText) || !AppendText(pMsg, tear)) {
    WriteFailed("! Can't write message\n");
    MbCloseMsg(pMsg);
    return false;
  }
  if (MbCloseMsg(pMsg) != 0) WriteFailed("! Can't close message\n");
  NoteSent(NewestUid(), hdr, whatDump);
  return true;
}

void FinishPart() {
  MsgHandle* pMsg = reply.pPart;
  reply.pPart = nullptr;
  std::string tear = TearText(reply.hdr, false);
  Charge(tear.size());
  if (!AppendText(pMsg, tear)) {
    WriteFailed("! Can't write message tearline/origin\n");
  }
  if (MbCloseMsg(pMsg) != 0) WriteFailed("! Can't close message\n");
  NoteSent(reply.dwUid, reply.hdr, reply.whatDump);
}

// Writes one echomail message into the open area; false (logged) on failure.
bool WritePost(AreaHandle* pHandle, const AreaRec* pArea, const MsgHeader& hdr,
               const char* pszCtrl, const char* pszText, const std::string& tear) {
  MsgHandle* pMsg = MbOpenMsg(pHandle, MbMsgCreate, MbMsgNew);
  if (!pMsg) {
    UtiLogMsg("! Can't create message in area %s\n", pArea->achTag);
    return false;
  }
  size_t cchText = pszText ? X_STRLEN(pszText) : 0;
  uint32_t cbCtrl = uint32_t(X_STRLEN(pszCtrl)) + 1;
  Charge(kMsgOverhead + cbCtrl + cchText + tear.size());
  bool fWritten = false;
  if (MbWriteMsg(pMsg, 0, &hdr, nullptr, 0, uint32_t(cchText + tear.size()), cbCtrl,
                 pszCtrl) != 0) {
    UtiLogMsg("! Can't write message header in area %s\n", pArea->achTag);
  } else if (!AppendText(pMsg, pszText, cchText) || !AppendText(pMsg, tear)) {
    UtiLogMsg("! Can't write message in area %s\n", pArea->achTag);
  } else {
    fWritten = true;
  }
  MbCloseMsg(pMsg);
  return fWritten;
}

// Writes at the end of the original subject, so " (part 3)" replaces " (part 2)" instead of
// following it. A long subject cuts the suffix: 65 characters leave room for only six more, "
// (part".
void NumberSubject(unsigned numPart) {
  size_t cch = reply.cchSubj;
  std::snprintf(reply.hdr.achSubj + cch, kMaxSubj + 1 - cch, " (part %u)", numPart);
}

void CollectText(const char* pszFormat, va_list args, uint32_t cchText) {
  uint32_t cbWork = cbWorkBuf;
  uint32_t cchPart = cfg.wMaxPartLen ? cfg.wMaxPartLen : cbWork - 1;
  // An empty buffer has nothing to write; a text that long alone is handled below.
  if (reply.cchBuffered + cchText >= cchPart && reply.cchBuffered) {
    MsgWritePart(pchWorkBuf, reply.cchBuffered);
    reply.cchBuffered = 0;
  }
  char* pchEnd = pchWorkBuf + reply.cchBuffered;
  uint32_t cbLeft = cbWork - reply.cchBuffered;
  // A reply with a copy makes the run write its text twice.
  uint64_t numCopies = reply.fCopy ? 2 : 1;
  if (reply.cchBuffered + cchText < cbWork) {
    std::vsnprintf(pchEnd, cbLeft, pszFormat, args);
    reply.cchBuffered += cchText;
    Charge(cchText * numCopies);
  } else if (sizeof kTooLong <= cbLeft) {
    X_MEMCPY(pchEnd, kTooLong, sizeof kTooLong);
    reply.cchBuffered += uint32_t(sizeof kTooLong - 1);
    Charge((sizeof kTooLong - 1) * numCopies);
  }
}

// Writes the parts of the finished reply again, as a reply of their own to the copy's
// addressee.
void WriteCopy() {
  std::vector<std::string> parts = std::move(reply.copyParts);
  reply.copyParts.clear();
  reply.fCopy = false;
  reply.hdr = reply.hdrCopy;
  reply.cchSubj = X_STRLEN(reply.hdr.achSubj);
  reply.numParts = 0;
  for (std::string& part : parts) MsgWritePart(part.data(), uint32_t(part.size()));
  if (reply.pPart) FinishPart();
}

}  // namespace

const char* MsgProgramId() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // pointer.
  static const std::string id = std::string("Tarvik v") + TrvVersion();
  return id.c_str();
}

// ---- The reply --------------------------------------------------------------------------

bool MsgStartReply(const NetAddr& netOrig, const char* pszFrom, const NetAddr& netDest,
                   const char* pszTo, uint32_t dwAttr, const char* pszSubj, bool fSplit) {
  if (reply.fOpen) return false;
  reply = ReplyState{};
  PrepareHeader(reply.hdr, netOrig, pszFrom, netDest, pszTo, dwAttr, pszSubj);
  reply.cchSubj = X_STRLEN(reply.hdr.achSubj);
  reply.fSplit = fSplit;
  reply.whatDump = kDumpControl | kDumpBody;
  reply.fOpen = true;
  return true;
}

bool MsgStartPasswordReply(const NetAddr& netOrig, const char* pszFrom, const NetAddr& netDest,
                           const char* pszTo, uint32_t dwAttr, const char* pszPassword,
                           bool fSplit) {
  if (!MsgStartReply(netOrig, pszFrom, netDest, pszTo, dwAttr, pszPassword, fSplit)) return false;
  reply.whatDump |= kDumpHideSubject;
  return true;
}

bool MsgReplyOpen() { return reply.fOpen; }

int UtiReplyPrintf(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  va_list argsCopy;
  // The first pass over the arguments, which prints or only measures, uses them up; CollectText
  // needs the copy to format the same text again.
  va_copy(argsCopy, args);
  int cch = RunFlagSet(fConsoleEcho) ? std::vprintf(pszFormat, args)
                                     : std::vsnprintf(nullptr, 0, pszFormat, args);
  va_end(args);
  if (cch < 0) cch = 0;
  // Text said while no reply is open has nowhere to go; keeping it would hand it to the
  // next reply, which belongs to another node.
  if (RunFlagSet(fMsgReport) && reply.fOpen && pchWorkBuf) {
    CollectText(pszFormat, argsCopy, uint32_t(cch));
  }
  va_end(argsCopy);
  return cch;
}

void UtiReplyRule(int length, char chFill, bool fNewline) {
  if (length < 1) return;
  char achRule[kMaxRule + 1];
  int cch = length < kMaxRule ? length : kMaxRule;
  X_MEMSET(achRule, chFill, size_t(cch));
  achRule[cch] = '\0';
  // The rule is passed as an argument, not as the format, so a fill character of '%' is printed as
  // it stands.
  UtiReplyPrintf("%s%s", achRule, fNewline ? "\n" : "");
}

void MsgWritePart(char* pchText, uint32_t cchText) {
  if (!reply.fOpen) return;
  if (g_fWriteNothing) {
    HoldPart(pchText, cchText);
    return;
  }
  if (reply.fCopy) reply.copyParts.emplace_back(pchText, cchText);
  if (reply.pPart) {
    if (reply.fSplit && !AppendText(reply.pPart, kContinuedIn, sizeof kContinuedIn - 1)) {
      WriteFailed("! Can't write message continuation line\n");
    }
    FinishPart();
    if (reply.fSplit) NumberSubject(reply.numParts + 1);
  }
  MsgHandle* pMsg = MsgCreate(reply.hdr, cchText + kPartReserve);
  if (!pMsg) return;
  reply.pPart = pMsg;
  reply.dwUid = NewestUid();
  if (reply.fSplit && reply.numParts > 0 &&
      !AppendText(pMsg, kContinuedFrom, sizeof kContinuedFrom - 1)) {
    WriteFailed("! Can't write message continued line\n");
  }
  for (uint32_t i = 0; i < cchText; ++i) {
    if (pchText[i] == '\n') pchText[i] = '\r';
  }
  if (!AppendText(pMsg, pchText, cchText)) WriteFailed("! Can't write message body\n");
  ++reply.numParts;
}

bool MsgSendReply() {
  if (!reply.fOpen) return false;
  if (reply.cchBuffered) {
    MsgWritePart(pchWorkBuf, reply.cchBuffered);
    reply.cchBuffered = 0;
  }
  if (g_fWriteNothing) {
    HoldReply();
  } else {
    if (reply.pPart) FinishPart();
    if (reply.fCopy) WriteCopy();
  }
  reply.fOpen = false;
  return true;
}

bool MsgCopyReplyTo(const NetAddr& netDest, const char* pszTo, uint32_t dwAttr) {
  if (!reply.fOpen || reply.numParts > 0) return false;
  std::string subj(reply.hdr.achSubj, reply.cchSubj);
  PrepareHeader(reply.hdrCopy, reply.hdr.netOrig, reply.hdr.achFrom, netDest, pszTo, dwAttr,
                subj.c_str());
  reply.fCopy = true;
  return true;
}

// ---- Test requests ----------------------------------------------------------------------------

void MsgWriteNothing() {
  g_fWriteNothing = true;
  g_heldParts.clear();
  g_heldReply.clear();
}

std::string MsgTakeHeldReply() { return std::move(g_heldReply); }

bool MsgWriteHeldReply(const std::string& held) {
  if (held.empty()) return true;
  std::vector<std::string> parts;
  if (reply.fOpen || !OpenHeldReply(held, parts)) return false;
  for (std::string& part : parts) MsgWritePart(part.data(), uint32_t(part.size()));
  return MsgSendReply();
}

// ---- The reply line buffer -----------------------------------------------------------------

int ExeLineStart(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  int cch = std::vsnprintf(achReplyLine, sizeof achReplyLine, pszFormat, args);
  va_end(args);
  // vsnprintf returns the length the full text would have had, so 511 is the longest accepted; a
  // longer line is dropped rather than cut.
  if (cch < 0 || cch >= kReplyLineSize) {
    achReplyLine[0] = '\0';
    cchReplyLine = 0;
    return 0;
  }
  cchReplyLine = cch;
  return cch;
}

int ExeLineAppend(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  va_list argsCopy;
  va_copy(argsCopy, args);
  int cch = std::vsnprintf(nullptr, 0, pszFormat, args);
  va_end(args);
  // Measured before anything is written, so a text that does not fit leaves the line as it was.
  // With 500 characters in the line, 11 more fit and 12 do not.
  if (cch < 0 || cchReplyLine + cch >= kReplyLineSize) {
    va_end(argsCopy);
    return 0;
  }
  std::vsnprintf(achReplyLine + cchReplyLine, size_t(kReplyLineSize - cchReplyLine), pszFormat,
                 argsCopy);
  va_end(argsCopy);
  cchReplyLine += cch;
  return cch;
}

// ---- Single messages ------------------------------------------------------------------------

bool MsgSendNetmail(const NetAddr& netOrig, const char* pszFrom, const NetAddr& netDest,
                    const char* pszTo, uint32_t dwAttr, const char* pszSubj,
                    const char* pszText) {
  return SendNetmail(netOrig, pszFrom, netDest, pszTo, dwAttr, pszSubj, pszText,
                     kDumpControl | kDumpBody);
}

bool MsgSendConfidential(const NetAddr& netOrig, const char* pszFrom, const NetAddr& netDest,
                         const char* pszTo, uint32_t dwAttr, const char* pszSubj,
                         const char* pszText) {
  // Only the text is held back from the dump. The subject still appears in the log line, so the
  // password must not be in it.
  return SendNetmail(netOrig, pszFrom, netDest, pszTo, dwAttr, pszSubj, pszText, kDumpControl);
}

bool MsgSendPasswordSubject(const NetAddr& netOrig, const char* pszFrom, const NetAddr& netDest,
                            const char* pszTo, uint32_t dwAttr, const char* pszPassword,
                            const char* pszText) {
  return SendNetmail(netOrig, pszFrom, netDest, pszTo, dwAttr, pszPassword, pszText,
                     kDumpControl | kDumpBody | kDumpHideSubject);
}

bool MsgPostEcho(const AreaRec* pArea, const NetAddr& netOrig, const char* pszFrom,
                 const NetAddr& netDest, const char* pszTo, uint32_t dwAttr,
                 const char* pszSubj, const char* pszText) {
  if (RunFlagSet(fTestMode) || g_fWriteNothing) {
    UtiLogMsg("- Post to %s, \"%.71s\" (test mode, not posted)\n", pArea->achTag, pszSubj);
    return true;
  }
  AreaHandle* pHandle = FixOpenEchoArea(pArea);
  if (!pHandle) return false;
  MsgHeader hdr;
  PrepareHeader(hdr, netOrig, pszFrom, netDest, pszTo, dwAttr, pszSubj);
  // The MSGID and the origin line name the full origin, points included.
  char achCtrl[kMsgCtrlSize];
  MsgBuildControl(hdr, true, achCtrl);
  std::string tear = TearText(hdr, true);
  if (!UtiIsSquishBase(pArea->pszSqshFlags)) {
    // A folder message stores no zones and no points.
    hdr.netOrig.zone = hdr.netDest.zone = netPrimary.zone;
    hdr.netOrig.point = hdr.netDest.point = 0;
  }
  bool fPosted = WritePost(pHandle, pArea, hdr, achCtrl, pszText, tear);
  if (fPosted) {
    uint32_t dwUid = MbNumberToUid(pHandle, pHandle->numHigh);
    UtiLogMsg("- Post msg #%lu to %s, \"%s\"\n", static_cast<unsigned long>(dwUid),
              pArea->achTag, hdr.achSubj);
    if (g_posted.empty()) UtiCommitOnRollback(TakeBackPosts);
    g_posted.push_back(PostedMsg{pArea, dwUid});
    if (RunFlagSet(fVerbose)) {
      MsgDump(pHandle, nullptr, nullptr, dwUid, pArea->achTag, kDumpControl | kDumpBody);
    }
  }
  FixCloseEchoArea(pArea, pHandle);
  return fPosted;
}

// ---- What one request makes the run write -----------------------------------------------------

void MsgBeginRequest(uint64_t cbLimit) { budget = RequestBudget{true, cbLimit, 0}; }

void MsgEndRequest() { budget = RequestBudget{}; }

void MsgChargeRequest(uint64_t cb) { Charge(cb); }

bool MsgRequestTooLarge() { return budget.fActive && budget.cbWritten > budget.cbLimit; }

// ---- Kludges ----------------------------------------------------------------------------------

char* MsgGetKludge(const char* pszKeyword, const char* pchCtrl, uint32_t cbCtrl) {
  // Scans the whole block and keeps the latest match, so of two MSGID kludges the second one
  // counts. The keyword is compared as a prefix: asking for "PID" without the colon gives a value
  // that begins with ":".
  if (!pchCtrl || !pszKeyword) return nullptr;
  size_t cchKey = X_STRLEN(pszKeyword);
  const char* pValue = nullptr;
  for (uint32_t i = 0; i < cbCtrl && pchCtrl[i]; ++i) {
    // Keeps the comparison inside cbCtrl when a 0x01 stands near the end.
    if (pchCtrl[i] != '\x01' || i + 1 + cchKey > cbCtrl) continue;
    if (std::memcmp(pchCtrl + i + 1, pszKeyword, cchKey) == 0) pValue = pchCtrl + i + 1 + cchKey;
  }
  if (!pValue) return nullptr;
  const char* pEnd = pchCtrl + cbCtrl;
  while (pValue < pEnd && *pValue == ' ') ++pValue;
  const char* p = pValue;
  while (p < pEnd && *p && *p != '\x01' && *p != '\r' && *p != '\n') ++p;
  size_t cch = size_t(p - pValue);
  // The extra zeroed byte ends the copy. A kludge with no value gives an empty string, not null.
  char* psz = static_cast<char*>(UtiAlloc(cch + 1, kAllocZero));
  if (psz && cch) X_MEMCPY(psz, pValue, cch);
  return psz;
}

namespace {

// The control information of a new message; without fTakeSerial a MSGID holds serial 0,
// which is as long as any other.
std::string ControlText(const MsgHeader& hdr, bool fEcho, bool fTakeSerial) {
  std::string ctrl;
  char achLine[kMsgCtrlSize];
  if (!fEcho && RunFlagSet(fForceIntl)) {
    std::snprintf(achLine, sizeof achLine, "\001INTL %u:%u/%u %u:%u/%u", hdr.netDest.zone,
                  hdr.netDest.net, hdr.netDest.node, hdr.netOrig.zone, hdr.netOrig.net,
                  hdr.netOrig.node);
    ctrl += achLine;
  }
  if (fEcho || RunFlagSet(fUseMsgid)) {
    std::snprintf(achLine, sizeof achLine, "\001MSGID: %s %08lx", UtiFormatAddr(hdr.netOrig),
                  static_cast<unsigned long>(fTakeSerial ? MsgNextSerial() : 0));
    ctrl += achLine;
  }
  std::string pid = std::string("\001PID: ") + MsgProgramId();
  if (!fEcho && RunFlagSet(fUseReply) && RequestMsgidNames(hdr.netDest)) {
    std::string replyLine = std::string("\001REPLY: ") + pszRequestMsgid;
    if (ctrl.size() + replyLine.size() + pid.size() < size_t(kMsgCtrlSize)) ctrl += replyLine;
  }
  ctrl += pid;
  if (ctrl.size() >= size_t(kMsgCtrlSize)) ctrl.resize(size_t(kMsgCtrlSize - 1));
  return ctrl;
}

}  // namespace

void MsgBuildControl(const MsgHeader& hdr, bool fEcho, char* pszOut) {
  std::string ctrl = ControlText(hdr, fEcho, true);
  X_MEMCPY(pszOut, ctrl.data(), ctrl.size());
  pszOut[ctrl.size()] = '\0';
}


// ---- The sent-message list -------------------------------------------------------------------

void MsgRecordSent(uint32_t dwUid) {
  // The 17th UID finds the head full and starts a second node.
  if (!pSent || pSent->numUids == kSentPerNode) {
    SentRec* pNode = UtiNewRec<SentRec>();
    if (!pNode) {
      UtiLogMsg("! Insufficient memory (send msg list)\n");
      // Going on would leave a message that the rollback does not know about, so the program ends
      // here.
      UtiExit(255);
    }
    // The first message of the run is the one that tells the commit how to take them back.
    if (!pSent) UtiCommitOnRollback(TakeBackSent);
    // Position 0 makes the new node the head, which the store below and the latest-first walk in
    // TakeBackSent both depend on.
    UtiListInsert(&pSent, pNode, 0);
  }
  pSent->adwUid[pSent->numUids++] = dwUid;
}

bool MsgWasSent(uint32_t dwUid) {
  for (const SentRec* p = pSent; p; p = p->pNext) {
    for (int i = 0; i < p->numUids; ++i) {
      if (p->adwUid[i] == dwUid) return true;
    }
  }
  return false;
}

bool MsgFlushSent() {
  if (MbSyncWritten() == 0) return true;
  UtiLogMsg("$ Can't write file: %s\n", cfg.achNetMail.c_str());
  return false;
}

void MsgResetWriter(unsigned msWait) {
  reply = ReplyState{};
  budget = RequestBudget{};
  g_fWriteNothing = false;
  g_heldParts.clear();
  g_heldReply.clear();
  g_posted.clear();
  UtiListFree(&pSent);
  MsgSerialReset(msWait);
  UtiFree(pszRequestMsgid);
  pszRequestMsgid = nullptr;
  achReplyLine[0] = '\0';
  cchReplyLine = 0;
}
