#include "mail/req_scan.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/cfg_ops.h"
#include "frame/fatal.h"
#include "frame/alloc.h"
#include "frame/checked.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "mail/mail_areas.h"
#include "mail/msg_dump.h"
#include "mail/msg_writer.h"
#include "mail/req_from.h"
#include "mail/req_parse.h"
#include "mail/req_throttle.h"
#include "platform/os.h"
#include "queue/que_history.h"
#include "util/uti_addr.h"
#include "util/uti_commit.h"
#include "util/uti_strings.h"

TRV_MODULE("TRVFIX");

namespace {

constexpr uint32_t kCtrlRead = 511;

const char kRobotName[] = "Tarvik";
const char kHostName[] = "TarvikHost";

unsigned long Ul(uint32_t dw) { return static_cast<unsigned long>(dw); }

// A request answered in this run, deleted or marked received once the run has committed.
struct ProcessedRequest {
  uint32_t dwUid;
  bool fKeep;
};
std::vector<ProcessedRequest> g_processed;

// The request being answered could not be answered: it is left for the next run.
bool g_fLeaveRequest = false;

// The number of the message with the UID now; 0 when it is gone.
uint32_t NumberOf(uint32_t dwUid) { return MbUidToNumber(pNetMail, dwUid, MbUidExact); }

void MarkReceived(uint32_t dwUid) {
  MsgHandle* pMsg = MbOpenMsg(pNetMail, MbMsgReadWrite, NumberOf(dwUid));
  MsgHeader hdr;
  bool fDone = pMsg && MbReadMsg(pMsg, &hdr, 0, 0, nullptr, 0, nullptr) >= 0;
  if (fDone) {
    hdr.dwAttr |= kMsgRecv;
    fDone = MbWriteMsg(pMsg, 0, &hdr, nullptr, 0, 0, 0, nullptr) == 0;
  }
  if (pMsg) MbCloseMsg(pMsg);
  if (!fDone) UtiLogMsg("! Can't update message #%lu\n", Ul(dwUid));
}

void DeleteRequest(uint32_t dwUid) {
  uint32_t numMsg = NumberOf(dwUid);
  if (numMsg == 0 || MbKillMsg(pNetMail, numMsg) != 0) {
    UtiLogMsg("! Can't delete message #%lu\n", Ul(dwUid));
    return;
  }
  UtiLogMsg("- Kill msg #%lu\n", Ul(dwUid));
}

// After the commit: what failed here leaves a request that the next run answers again,
// which only repeats a reply.
void FinishProcessedRequests() {
  for (const ProcessedRequest& r : g_processed) {
    if (r.fKeep) {
      MarkReceived(r.dwUid);
    } else {
      DeleteRequest(r.dwUid);
    }
  }
  g_processed.clear();
}


// Zones left out are the primary zone; point addresses of the point net are the boss.
void NormaliseAddresses(MsgHeader& hdr) {
  if (hdr.netDest.zone == 0) hdr.netDest.zone = netPrimary.zone;
  if (hdr.netOrig.zone == 0) hdr.netOrig.zone = netPrimary.zone;
  if (cfg.wPointNet != 0) {
    if (hdr.netOrig.net == cfg.wPointNet) hdr.netOrig.point = 0;
    if (hdr.netDest.net == cfg.wPointNet) hdr.netDest.point = 0;
  }
}

bool IsToRobot(const MsgHeader& hdr) {
  return UtiNameListHas(cfg.apszAlias, kMaxRobotNames, hdr.achTo) && UtiIsOwnAddr(hdr.netDest);
}

// A request's subject holds the node's password, which must not reach the log.
void DumpRequest(MsgHandle* pMsg, const MsgHeader& hdr, uint32_t dwUid) {
  MsgHeader shown = hdr;
  FixMaskSubject(hdr.achSubj, shown.achSubj, sizeof shown.achSubj);
  MsgDump(pNetMail, pMsg, &shown, dwUid, "NetMail", kDumpControl | kDumpBody | kDumpHideSecrets);
}

const char kContactSysop[] = "Contact the SysOp if you think that this is an error...\r";

void SendUnknownNode(const MsgHeader& hdr) {
  char achText[256];
  std::snprintf(achText, sizeof achText,
                "\rSorry, node %s is not known to Tarvik at this system.\r%s",
                UtiFormatAddr(hdr.netOrig), kContactSysop);
  MsgSendNetmail(hdr.netDest, kRobotName, hdr.netOrig, hdr.achFrom, UtiNodeMsgAttr(nullptr),
                 "Request failed -- unknown node", achText);
}

// The answer never repeats the password given: a near miss of the right one would go
// back in clear netmail.
void SendInvalidPassword(const MsgHeader& hdr, const NodeRec* pNode) {
  char achText[256];
  std::snprintf(achText, sizeof achText, "\rSorry, password '***' is invalid for node %s.\r%s",
                UtiFormatAddr(hdr.netOrig), kContactSysop);
  MsgSendConfidential(hdr.netDest, kRobotName, hdr.netOrig, hdr.achFrom, UtiNodeMsgAttr(pNode),
                      "Request failed -- invalid password", achText);
}

// The subject may hold the password, so the answer only says what a subject holds.
void SendInvalidSubject(const MsgHeader& hdr, const NodeRec* pNode) {
  char achText[512];
  std::snprintf(achText, sizeof achText,
                "\rSorry, the subject of your message to Tarvik is not a request.\r"
                "A request's subject holds your password, then options of one letter, each\r"
                "after a blank and a minus sign, as in: <password> -l -q\r"
                "The options are -? (help), -l (list), -q (query), -u (unlinked), -a (avail),\r"
                "-i (your settings) and -t (a test request, nothing is changed); the lines of\r"
                "the message hold the request itself.\r%s",
                kContactSysop);
  MsgSendNetmail(hdr.netDest, kRobotName, hdr.netOrig, hdr.achFrom, UtiNodeMsgAttr(pNode),
                 "Request failed -- invalid subject", achText);
}

const char kReportSubj[] = "Remote request operation report";

// The report goes to the sender; a request made for another node (%FROM) is reported to
// that node, with a copy to the sender.
void StartReport(const NodeRec* pActing, const NodeRec* pSender, const MsgHeader& hdr) {
  if (pActing == pSender) {
    MsgStartReply(hdr.netDest, kRobotName, hdr.netOrig, hdr.achFrom, UtiNodeMsgAttr(pSender),
                  kReportSubj, true);
    return;
  }
  MsgStartReply(hdr.netDest, kRobotName, pActing->netAddr, UtiNodeSysop(pActing),
                UtiNodeMsgAttr(pActing), kReportSubj, true);
  MsgCopyReplyTo(hdr.netOrig, hdr.achFrom, UtiNodeMsgAttr(pSender));
}

// The log and the report of a request made for another node name both nodes.
void TellActingFor(const NodeRec* pActing, const NodeRec* pSender, uint32_t dwUid) {
  std::string target = UtiFormatAddr(pActing->netAddr);
  std::string sender = UtiFormatAddr(pSender->netAddr);
  UtiLogMsg("- Msg #%lu from %s is carried out for node %s\n", Ul(dwUid), sender.c_str(),
            target.c_str());
  UtiReplyPrintf("\nThese changes were requested for node %s by node %s\n", target.c_str(),
                 sender.c_str());
}

const char kTestRequestHead[] = "\nTest request: nothing below has been changed\n";

// Runs an accepted request whose body has been read; its report goes into one reply
// unless the node's own host robot sent it. The body's first line may make the request
// one for another node, whose rights then decide all of it. True when the request holds
// a note for the SysOp.
bool AnswerBody(NodeRec* pNode, RequestBody* pBody, const MsgHeader& hdr, uint32_t dwUid,
                bool fTest) {
  bool fQuiet = (pNode->flags & fNodeNoHostReply) && UtiStrEqualNoCase(hdr.achFrom, kHostName);
  UtiHistoryFromRequest(pszRequestMsgid, dwUid, hdr.netOrig);
  NodeRec* pActing = ReqFromBegin(pNode, pBody->pszText);
  if (!fQuiet) StartReport(pActing, pNode, hdr);
  // Said before the request is counted, so that a test request is cut short where the
  // real one would be.
  if (fTest) UtiReplyPrintf("%s", kTestRequestHead);
  FixBeginRequest();
  if (pActing != pNode) TellActingFor(pActing, pNode, dwUid);
  if (!ReqFromRefused()) FixSubjectOptions(pActing, hdr.achSubj);
  FixAnswerBody(pActing, pBody, dwUid);
  if (!fQuiet) MsgSendReply();
  bool fNote = FixRequestHoldsNote();
  FixEndRequest();
  UtiHistoryFromMaintenance();
  return fNote;
}

bool RunRequest(NodeRec* pNode, MsgHandle* pMsg, const MsgHeader& hdr, uint32_t dwUid) {
  RequestBody body = FixReadBody(pMsg);
  return AnswerBody(pNode, &body, hdr, dwUid, false);
}

// A test request is answered in full in a copy of the process, in test mode and writing
// nothing: whatever it changes in memory (links, queue, counters, the once-per-request
// state) ends with the copy, and no file can change there. The copy hands back whether
// the request holds a note and its reply, which is written here, so that its MSGIDs come
// from this process. The body is read here, before the copy, so that the copy never
// moves the position of a file that this process has open. Every line the copy logs is
// marked as one of a test request; the line logged here first has the log file open
// before the copy is made, so that the copy writes to it and never opens it anew.
bool RunTestRequest(NodeRec* pNode, MsgHandle* pMsg, const MsgHeader& hdr, uint32_t dwUid) {
  UtiLogMsg("* Msg #%lu is a test request, nothing it asks for is done\n", Ul(dwUid));
  RequestBody body = FixReadBody(pMsg);
  std::string answer;
  bool fAnswered = OsRunInCopy(
      [&](std::string& out) {
        RunFlags |= fTestMode;
        // The copy prepared nothing of the run's commit: a fatal stop in it must not
        // take back (or log as taken back) what this process prepared.
        UtiSetExitHook(nullptr);
        UtiLogMarkLines("(test request) ");
        MsgWriteNothing();
        bool fNote = AnswerBody(pNode, &body, hdr, dwUid, true);
        out = (fNote ? "1" : "0") + MsgTakeHeldReply();
      },
      answer);
  UtiFree(body.pszText);
  if (!fAnswered || answer.empty() || !MsgWriteHeldReply(answer.substr(1))) {
    UtiLogMsg("! Can't answer test request msg #%lu, left for the next run\n", Ul(dwUid));
    g_fLeaveRequest = true;
    return false;
  }
  return answer[0] == '1';
}

// Skips, refuses or runs a request to the robot. True when the request is to be kept
// (marked received) afterwards rather than deleted. A request that is not run is always
// logged, whether or not the log keeps details, except the requests of an address that
// guessed passwords too often: only the first of those is.
bool AnswerRequest(MsgHandle* pMsg, const MsgHeader& hdr, uint32_t dwUid) {
  bool fKeepFailed = RunFlagSet(fKeepFailedRequests);
  std::string orig = UtiFormatAddr(hdr.netOrig);
  if (UtiNameListPrefix(cfg.apszIgnoreFrom, kMaxList16, hdr.achFrom)) {
    UtiLogMsg("- Skip msg #%lu from ignored name\n", Ul(dwUid));
    UtiLogMsg("! Ignored sender %s, %s\n", hdr.achFrom, orig.c_str());
    return fKeepFailed;
  }
  if (FixThrottleIgnores(hdr.netOrig)) return fKeepFailed;
  bool fSubjectValid = FixCheckSubject(hdr.achSubj);
  if (!fSubjectValid) {
    char achShown[3 * sizeof hdr.achSubj];
    FixMaskSubject(hdr.achSubj, achShown, sizeof achShown);
    UtiLogMsg("- Skip msg #%lu with subject \"%s\"\n", Ul(dwUid), achShown);
  }
  NodeRec* pNode = UtiFindNode(hdr.netOrig);
  if (!pNode) {
    UtiLogMsg("! Unknown node %s\n", orig.c_str());
    SendUnknownNode(hdr);
    return fKeepFailed;
  }
  if (!fSubjectValid) {
    UtiLogMsg("! Invalid subject from %s\n", orig.c_str());
    SendInvalidSubject(hdr, pNode);
    return fKeepFailed;
  }
  bool fKeepNode = (pNode->flags & fNodeKeepRequest) != 0;
  char achPassword[kMaxPassword + 1];
  FixSubjectPassword(hdr.achSubj, achPassword);
  if (!UtiStrEqualNoCase(achPassword, pNode->achPassword)) {
    UtiLogMsg("! Invalid password from %s\n", orig.c_str());
    FixThrottleCountFailure(hdr.netOrig);
    SendInvalidPassword(hdr, pNode);
    return fKeepFailed || fKeepNode;
  }
  bool fNote = FixSubjectIsTest(hdr.achSubj) ? RunTestRequest(pNode, pMsg, hdr, dwUid)
                                             : RunRequest(pNode, pMsg, hdr, dwUid);
  if (fNote) {
    UtiLogMsg("* Msg #%lu from %s holds a note for the SysOp, kept\n", Ul(dwUid), orig.c_str());
    return true;
  }
  return fKeepNode;
}

}  // namespace

void FixMaskSubject(const char* pszSubj, char* pszOut, size_t cbOut) {
  std::string shown;
  bool fFirst = true;
  for (const char* p = pszSubj; *p;) {
    const char* pWord = p;
    UtiSkipBlanks(pWord);
    shown.append(p, pWord);
    if (!*pWord) break;
    const char* pEnd = pWord;
    while (*pEnd && !UtiIsBlank(*pEnd)) ++pEnd;
    // The first word is the password; in a mistyped subject any other word may be one.
    if (!fFirst && *pWord == '-') {
      shown.append(pWord, pEnd);
    } else {
      shown += "***";
    }
    fFirst = false;
    p = pEnd;
  }
  std::snprintf(pszOut, cbOut, "%s", shown.c_str());
}

void FixScanNetMail() {
  bool fSquish = RunFlagSet(fNetMailSquish);
  std::printf("Scanning mail: %s%s\n", cfg.achNetMail.c_str(), FixAreaSuffix(fSquish));
  for (uint32_t numMsg = MbNextNumber(pNetMail, 0); numMsg;
       numMsg = MbNextNumber(pNetMail, numMsg)) {
    uint32_t dwUid = MbNumberToUid(pNetMail, numMsg);
    if (MsgWasSent(dwUid)) continue;
    MsgHandle* pMsg = MbOpenMsg(pNetMail, MbMsgReadWrite, numMsg);
    if (!pMsg) {
      UtiLogMsg("! Can't open msg #%lu -- %s\n", Ul(dwUid), MbErrorText(MbLastError));
      continue;
    }
    MsgHeader hdr;
    char achCtrl[kCtrlRead + 1] = {};
    if (MbReadMsg(pMsg, &hdr, 0, 0, nullptr, kCtrlRead, achCtrl) < 0) {
      UtiLogMsg("! Can't read msg #%lu -- %s\n", Ul(dwUid), MbErrorText(MbLastError));
      MbCloseMsg(pMsg);
      continue;
    }
    pszRequestMsgid = MsgGetKludge("MSGID:", achCtrl, sizeof achCtrl);
    if (!FixProcessRequest(pMsg, &hdr, dwUid)) MbCloseMsg(pMsg);
    UtiFree(pszRequestMsgid);
    pszRequestMsgid = nullptr;
  }
  if (RunFlagSet(fVerbose)) {
    std::printf("Finished scan: %s%s\n", cfg.achNetMail.c_str(), FixAreaSuffix(fSquish));
  }
}

bool FixProcessRequest(MsgHandle* pMsg, MsgHeader* pHdr, uint32_t dwUid) {
  if (pHdr->dwAttr & kMsgRecv) return false;
  // The copy is what the request is judged by; the header written back stays as read.
  MsgHeader hdr = *pHdr;
  MsgCleanHeaderNames(hdr);
  NormaliseAddresses(hdr);
  if (!IsToRobot(hdr)) return false;

  UtiLogMsg("- Recv msg #%lu from %s, %s\n", Ul(dwUid), hdr.achFrom, UtiFormatAddr(hdr.netOrig));
  if (RunFlagSet(fVerbose)) DumpRequest(pMsg, hdr, dwUid);

  g_fLeaveRequest = false;
  bool fKeep = AnswerRequest(pMsg, hdr, dwUid);
  if (g_fLeaveRequest) {
    MbCloseMsg(pMsg);
  } else {
    FixMarkRequest(pMsg, dwUid, fKeep);
  }
  if (RunFlagSet(fVerbose)) {
    UtiLogMsg("- Done msg #%lu from %s, %s\n", Ul(dwUid), hdr.achFrom, UtiFormatAddr(hdr.netOrig));
  }
  return true;
}

void FixMarkRequest(MsgHandle* pMsg, uint32_t dwUid, bool fKeep) {
  MbCloseMsg(pMsg);
  if (RunFlagSet(fTestMode)) return;
  if (g_processed.empty()) UtiCommitOnCommitFirst(FinishProcessedRequests);
  g_processed.push_back(ProcessedRequest{dwUid, fKeep});
}
