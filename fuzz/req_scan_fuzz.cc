// A request of arbitrary bytes put into the netmail folder of a small fixed system and
// answered by the Scan command: the message is picked out, its sender and password are
// checked, its subject options and body are parsed and dispatched (links, lists,
// forwarding to an uplink, packer changes), and the replies are written into the same
// *.MSG folder. Every reply must read back through the message base with a complete
// header, to the node that asked or the uplink.
//
// With bit 2 of the first byte the run goes on as a run ends: the configuration files
// and the queue are written through the run's commit, which deletes the request (or
// marks it received, for the node that keeps its requests). The files must then read
// back to the records the requests left in memory, the queue to the same entries, and
// the request must be gone or marked. Without it the scan runs in test mode.
//
// Input: the first byte picks the sender (modulo 4: the node, a point of it, a node that
// keeps its requests, an unknown node) and the mode; then the first line is the subject
// (at most 71 characters, up to its first zero) and the rest the body.
//
// The system is laid out once in a temporary folder; each input reads its configuration
// and queue afresh, so a request's changes to links and queue never carry over to the
// next input. A fatal stop (a command whose work is not built, or a fault) comes back
// here as an exception (UtiCatchExitStops) and ends the input; with TRVK_FUZZ_STOPS in
// the environment it is reported as a crash instead, to find the requests that stop a
// run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/cfg_ops.h"
#include "config/cfg_reader.h"
#include "config/cfg_records.h"
#include "config/cfg_update.h"
#include "frame/alloc.h"
#include "frame/fatal.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "fuzz_folder.h"
#include "fuzz_records.h"
#include "mail/mail_areas.h"
#include "mail/msg_writer.h"
#include "mail/req_scan.h"
#include "msgbase/msgbase.h"
#include "platform/os.h"
#include "queue/que_file.h"
#include "util/uti_addr.h"
#include "util/uti_commit.h"

namespace {

constexpr NetAddr kOwn{2, 5020, 9999, 0};
constexpr NetAddr kUplink{2, 5020, 50, 0};
const NetAddr kSenders[] = {{2, 5020, 1, 0}, {2, 5020, 1, 7}, {2, 5020, 2, 0}, {2, 5020, 77, 0}};

std::string strRoot;

std::string In(const std::string& name) { return strRoot + "/" + name; }

void ClearFolder(const std::string& folder) {
  std::vector<OsDirEntry> entries;
  if (OsListDir(folder, "*", entries)) {
    for (const OsDirEntry& entry : entries) OsDelete(folder + "/" + entry.name);
  }
}

void RemoveRoot() {
  ClearFolder(In("netmail"));
  OsRemoveDir(In("netmail"));
  ClearFolder(strRoot);
  OsRemoveDir(strRoot);
}

bool WriteFile(const std::string& path, const std::string& text) {
  OsFile file;
  return file.Open(path, kOsWrite | kOsCreate | kOsTruncate) && file.Write(text);
}

// The text with every "%ROOT%" replaced by the folder of the system.
std::string WithRoot(std::string text) {
  for (size_t pos; (pos = text.find("%ROOT%")) != std::string::npos;) {
    text.replace(pos, 6, strRoot);
  }
  return text;
}

// Two nodes that may ask (one forwards to the uplink, one keeps its requests), the
// uplink with its masks, areas of three groups with links, a queued forwarded request.
void LayOutOnce() {
  if (!strRoot.empty()) return;
  strRoot = FuzzNewFolder("scan");
  std::atexit(RemoveRoot);
  if (!OsMakeDir(In("netmail"))) std::abort();
  std::string own = WithRoot(
      "Address 2:5020/9999 2:5020/9999.1\n"
      "NetMail %ROOT%/netmail\n"
      "SquishCfg %ROOT%/squish.cfg\n"
      "QueueFile %ROOT%/tarvik.que\n"
      "DetailedLog\nUseMSGID\nAddTearLine\nMaxMsgLineLength 60\n"
      "ForwardRequestTimeout 14 7\n"
      "Node 2:5020/1 Secret ABC +O3 \"John Doe\"\n"
      "Node 2:5020/1.7 Point a\n"
      "Node 2:5020/2 Keep AB +P\n"
      "Node 2:5020/50 Up ABCU\n"
      "UpLink 2:5020/50 AreaFix FIDO.* ECHO.NEW*\n"
      "EchoArea ECHO.ONE A \"The first area\" 2:5020/2\n"
      "EchoArea ECHO.TWO A\n"
      "EchoArea ECHO.READ C \"Read-only for points\" -l5\n"
      "EchoArea FIDO.SYSOP B \"Sysops only, a description long enough to be wrapped "
      "where the line ends\"\n"
      "EchoArea FIDO.PASS B\n");
  std::string sqsh = WithRoot(
      "Address 2:5020/9999\nOrigin Fuzz station\n"
      "EchoArea ECHO.ONE %ROOT%/one -$ 2:5020/1\n"
      "EchoArea ECHO.TWO %ROOT%/two -$ -x2:5020/1 2:5020/1 .7\n"
      "EchoArea ECHO.READ %ROOT%/read -$\n"
      "EchoArea FIDO.SYSOP %ROOT%/sysop -$ 2:5020/50\n"
      "EchoArea FIDO.PASS passthru -0 2:5020/50 1\n");
  std::string queue = "FIDO.WANTED freq 2026-01-05@10:00:00 2099-01-19@10:00:00 2:5020/50 2\n";
  if (!WriteFile(In("Tarvik.CFG.orig"), own) || !WriteFile(In("squish.cfg.orig"), sqsh) ||
      !WriteFile(In("tarvik.que.orig"), queue)) {
    std::abort();
  }
}

// A process that has read its configuration and queue and opened the netmail folder.
void StartRun(bool fCommit) {
  CfgResetSettings();
  CfgClearIndexes();
  CfgForgetFileStamps();
  pChanges = nullptr;
  wCfgSeen = 0;
  RunFlags = fMsgReport | (fCommit ? 0 : fTestMode);
  wCommand = kCmdScan;
  wResult = 0;
  numCfgLine = 0;
  achAllGroups.clear();
  achCfgFile = In("Tarvik.CFG");
  achSqshCfgFile = In("squish.cfg");
  achQueFile = In("tarvik.que");
  achLogFile.clear();
  static std::vector<char> buf(16384);
  cbWorkBuf = uint16_t(buf.size());
  pchWorkBuf = buf.data();
  UtiNameListAdd(cfg.apszAlias, kMaxRobotNames, "Tarvik");
  for (const char* pszName : {"Tarvik.CFG", "squish.cfg", "tarvik.que"}) {
    std::string text;
    if (!OsReadFile(In(std::string(pszName) + ".orig"), text) || !WriteFile(In(pszName), text)) {
      std::abort();
    }
  }
  UtiCommitReset();
  if (fCommit && !UtiCommitLock(In("Tarvik.LCK"), In("Tarvik.CMT"))) std::abort();
  CfgReadConfig();
  // As a run starts: what reading marked changed is written only when asked for.
  for (AreaRec* pArea = cfg.pAreas; pArea; pArea = pArea->pNext) {
    pArea->flags &= uint16_t(~(fSqshChanged | fOwnChanged));
  }
  UtiReadQueue(achQueFile);
  MsgResetWriter(0);
  MbInitInfo info{};
  info.wDefZone = kOwn.zone;
  if (MbStartup(&info) < 0) std::abort();
  FixOpenNetMail();
}

bool PutRequest(const NetAddr& from, const std::string& subj, const std::vector<char>& body) {
  MsgHandle* pMsg = MbOpenMsg(pNetMail, MbMsgCreate, MbMsgNew);
  if (!pMsg) return false;
  MsgHeader hdr = {};
  std::snprintf(hdr.achFrom, sizeof hdr.achFrom, "%s", from.node == 2 ? "Keeper" : "John Doe");
  std::snprintf(hdr.achTo, sizeof hdr.achTo, "%s", "Tarvik");
  std::snprintf(hdr.achSubj, sizeof hdr.achSubj, "%s", subj.c_str());
  hdr.netOrig = from;
  hdr.netDest = kOwn;
  hdr.dwAttr = kMsgPvt | kMsgLocal;
  static const char kCtrl[] = "\x01MSGID: 2:5020/1 12345678\x01PID: Fuzz";
  uint32_t cbText = uint32_t(body.size());
  bool fOk = MbWriteMsg(pMsg, 0, &hdr, body.data(), cbText, cbText, sizeof kCtrl, kCtrl) == 0;
  return MbCloseMsg(pMsg) == 0 && fOk;
}

bool IsAnsweredNode(const NetAddr& addr) {
  for (const NetAddr& sender : kSenders) {
    if (addr == sender) return true;
  }
  return addr == kUplink;
}

// Every message in the folder reads back whole; all but the request go to a node that
// asked or to the uplink, from an own address.
void CheckReplies(uint32_t dwRequestUid) {
  for (uint32_t num = MbNextNumber(pNetMail, 0); num; num = MbNextNumber(pNetMail, num)) {
    uint32_t dwUid = MbNumberToUid(pNetMail, num);
    MsgHandle* pMsg = MbOpenMsg(pNetMail, MbMsgRead, num);
    if (!pMsg) std::abort();
    MsgHeader hdr;
    char achCtrl[512];
    if (MbReadMsg(pMsg, &hdr, 0, 0, nullptr, sizeof achCtrl, achCtrl) < 0) std::abort();
    if (hdr.achFrom[35] || hdr.achTo[35] || hdr.achSubj[71]) std::abort();
    uint32_t cbText = MbTextLength(pMsg);
    std::vector<char> text(cbText + 1);
    if (MbReadMsg(pMsg, nullptr, 0, cbText, text.data(), 0, nullptr) != int32_t(cbText))
      std::abort();
    if (dwUid != dwRequestUid) {
      if (!IsAnsweredNode(hdr.netDest) || !UtiIsOwnAddr(hdr.netOrig)) {
        std::fprintf(stderr, "Reply from %s to %s\n", UtiFormatAddr(hdr.netOrig),
                     UtiFormatAddr(hdr.netDest));
        std::abort();
      }
      if (cbText == 0) std::abort();
    }
    MbCloseMsg(pMsg);
  }
}

std::string QueueText() {
  std::string all;
  for (const QueueEntry* p = pQueue; p; p = p->pNext) {
    all += std::string(p->achTag) + " " + std::to_string(p->chType) + " " +
           std::to_string(p->fWarned) + " " + std::to_string(p->time1) + " " +
           std::to_string(p->time2);
    for (const QueueNode* pNode = p->pNodes; pNode; pNode = pNode->pNext) {
      all += std::string(" ") + UtiFormatAddr(pNode->netAddr);
    }
    all += "\n";
  }
  return all;
}

// The end of a run: the files the requests changed written and committed. Then the
// request is gone (or marked received) and the files read back to what was in memory.
void CommitAndCheck(const NetAddr& from, bool fToRobot, uint32_t dwRequestUid) {
  bool fSqsh = cfg.fPackersChanged != 0, fOwn = false;
  for (const AreaRec* p = cfg.pAreas; p; p = p->pNext) {
    fSqsh = fSqsh || (p->flags & fSqshChanged);
    fOwn = fOwn || (p->flags & fOwnChanged);
  }
  std::string records = FuzzRecordsText();
  std::string queue = QueueText();
  UtiWriteQueue(achQueFile);
  if ((fSqsh && !CfgUpdateFile(CfgFileKind::kSqsh)) ||
      (fOwn && !CfgUpdateFile(CfgFileKind::kOwn)) || !MsgFlushSent()) {
    UtiCommitFail();
  }
  if (!UtiCommitRun()) {
    std::fprintf(stderr, "The run did not commit\n");
    std::abort();
  }
  uint32_t num = MbUidToNumber(pNetMail, dwRequestUid, MbUidExact);
  // Only the node that keeps its requests has one kept (when its subject passed the
  // check); every other request is deleted. A message that its INTL, FMPT or TOPT lines
  // send elsewhere is no request and stays.
  if (!fToRobot ? !num : num && from != kSenders[2]) std::abort();
  if (fToRobot && num) {
    MsgHandle* pMsg = MbOpenMsg(pNetMail, MbMsgRead, num);
    MsgHeader hdr;
    if (!pMsg || MbReadMsg(pMsg, &hdr, 0, 0, nullptr, 0, nullptr) < 0 || !(hdr.dwAttr & kMsgRecv)) {
      std::abort();
    }
    MbCloseMsg(pMsg);
  }

  FixCloseNetMail();
  MbShutdown();
  UtiFreeQueue();
  UtiCommitReset();
  CfgResetSettings();
  CfgClearIndexes();
  CfgForgetFileStamps();
  wCfgSeen = 0;
  RunFlags = 0;
  CfgReadConfig();
  UtiReadQueue(achQueFile);
  if (FuzzRecordsText() != records || QueueText() != queue) {
    std::string report = "Records in memory:\n" + records + "Records read back:\n" +
                         FuzzRecordsText() + "Queue in memory:\n" + queue + "Queue read back:\n" +
                         QueueText();
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::abort();
  }
}

void AnswerOne(const NetAddr& from, bool fCommit, const std::string& subj,
               const std::vector<char>& body) {
  StartRun(fCommit);
  if (!PutRequest(from, subj, body)) std::abort();
  uint32_t dwRequestUid = MbNumberToUid(pNetMail, pNetMail->numHigh);
  // The addresses as the scan reads them: kludge lines at the start of the text may
  // give the message another sender or destination.
  MsgHandle* pMsg = MbOpenMsg(pNetMail, MbMsgRead, pNetMail->numHigh);
  MsgHeader hdr;
  if (!pMsg || MbReadMsg(pMsg, &hdr, 0, 0, nullptr, 0, nullptr) < 0) std::abort();
  MbCloseMsg(pMsg);
  if (hdr.netOrig.zone == 0) hdr.netOrig.zone = kOwn.zone;
  if (hdr.netDest.zone == 0) hdr.netDest.zone = kOwn.zone;
  FixScanNetMail();
  CheckReplies(dwRequestUid);
  if (fCommit) CommitAndCheck(hdr.netOrig, UtiIsOwnAddr(hdr.netDest), dwRequestUid);
}

// Whatever the input left: the folder emptied, the base and the queue closed.
void EndRun() {
  UtiCatchExitStops(false);
  FixCloseNetMail();
  MbShutdown();
  UtiFreeQueue();
  UtiChangeClear();
  UtiCommitReset();
  ClearFolder(In("netmail"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t cbData) {
  LayOutOnce();
  if (cbData == 0) return 0;
  const NetAddr& from = kSenders[pbData[0] % 4];
  bool fCommit = (pbData[0] & 4) != 0;
  std::string input(reinterpret_cast<const char*>(pbData + 1), cbData - 1);
  size_t cchSubj = input.find('\n');
  if (cchSubj == std::string::npos) cchSubj = input.size();
  std::string subj = input.substr(0, cchSubj < 71 ? cchSubj : 71).c_str();
  std::vector<char> body(input.begin() + long(cchSubj < input.size() ? cchSubj + 1 : cchSubj),
                         input.end());

  UtiCatchExitStops(true);
  try {
    AnswerOne(from, fCommit, subj, body);
  } catch (const UtiExitStop& stop) {
    if (OsGetEnv("TRVK_FUZZ_STOPS")) {
      std::fprintf(stderr, "The request stopped the run with %d\n", stop.code);
      std::abort();
    }
  }
  EndRun();
  return 0;
}
