// AreaFix requests to uplinks: the request list of the run and the two ways of sending
// it, by netmail to the uplink's robot and through the uplink's external program.
#include "queue/que_areafix.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "config/cfg_ops.h"
#include "frame/alloc.h"
#include "frame/checked.h"
#include "frame/fatal.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "mail/msg_writer.h"
#include "platform/os.h"
#include "util/uti_addr.h"
#include "util/uti_commit.h"
#include "util/uti_files.h"
#include "util/uti_list.h"
#include "util/uti_strings.h"

TRV_MODULE("TRVUTI");

AreaFixUplink* pAreaFixList = nullptr;

namespace {

static_assert(kMaxAreaFixTag == 128, "the request lines below cut tags with %.128s");
const char kHostName[] = "TarvikHost";

// Program uplinks whose requests wait for the run's commit, in the order sent.
AreaFixUplink* g_pAfterCommit = nullptr;

[[noreturn]] void OutOfMemory(const char* pszWhat) {
  UtiLogMsg("! Insufficient memory (%s)\n", pszWhat);
  UtiExit(255);
}

AreaFixUplink* RecordOf(UplinkRec* pUplink) {
  for (AreaFixUplink* p = pAreaFixList; p; p = p->pNext) {
    if (p->pUplink == pUplink) return p;
  }
  AreaFixUplink* pRecord = UtiNewRec<AreaFixUplink>();
  if (!pRecord) OutOfMemory("afrq list");
  pRecord->pUplink = pUplink;
  UtiListInsert(&pAreaFixList, pRecord, -1);
  return pRecord;
}

void FreeRecords(AreaFixUplink** ppList) {
  for (AreaFixUplink* p = *ppList; p; p = p->pNext) UtiListFree(&p->pRequests);
  UtiListFree(ppList);
}

std::string Lower(std::string text) {
  for (char& ch : text) ch = UtiToLower(ch);
  return text;
}

const char* AddrOf(const UplinkRec* pUplink) { return UtiFormatAddr(pUplink->pNode->netAddr); }

NetAddr FromAddr(const UplinkRec* pUplink) {
  return pUplink->netFrom.zone ? pUplink->netFrom : netPrimary;
}

bool InLowerCase(const UplinkRec* pUplink) { return pUplink->flags & fUplinkLower; }

// ---- Netmail to the robot --------------------------------------------------------------------

// "+TAG\r" or "-TAG\r"; a link has no sign for a robot with the flag "+".
std::string NetmailLine(const UplinkRec* pUplink, const AreaFixRequest* pRequest) {
  const char* pszPrefix = pRequest->wOperation == kAfixUnlink ? "-"
                          : (pUplink->flags & fUplinkNoPlus) ? ""
                                                              : "+";
  char achLine[kMaxAreaFixTag + 8];
  std::snprintf(achLine, sizeof achLine, "%s%.128s\r", pszPrefix, pRequest->achTag);
  return InLowerCase(pUplink) ? Lower(achLine) : std::string(achLine);
}

bool SendOneMessage(const UplinkRec* pUplink, const std::string& text) {
  const NodeRec* pNode = pUplink->pNode;
  return MsgSendPasswordSubject(FromAddr(pUplink), kHostName, pNode->netAddr, pUplink->pszName,
                                UtiNodeMsgAttr(pNode), pNode->achPassword, text.c_str());
}

// All lines in one message, written as parts whenever the next line would make a part
// reach MaxMsgPartLength; the parts carry no continuation lines or part numbers.
void SendCollected(const AreaFixUplink* pRecord) {
  const UplinkRec* pUplink = pRecord->pUplink;
  const NodeRec* pNode = pUplink->pNode;
  if (!MsgStartPasswordReply(FromAddr(pUplink), kHostName, pNode->netAddr, pUplink->pszName,
                             UtiNodeMsgAttr(pNode), pNode->achPassword, false)) {
    UtiLogMsg("! Can't send AreaFix requests to %s while a reply is open\n", AddrOf(pUplink));
    return;
  }
  size_t cchPart = cfg.wMaxPartLen ? cfg.wMaxPartLen : (cbWorkBuf ? cbWorkBuf - 1 : 16383);
  std::string text;
  for (const AreaFixRequest* p = pRecord->pRequests; p; p = p->pNext) {
    std::string line = NetmailLine(pUplink, p);
    if (!text.empty() && text.size() + line.size() >= cchPart) {
      MsgWritePart(text.data(), uint32_t(text.size()));
      text.clear();
    }
    text += line;
  }
  if (!text.empty()) MsgWritePart(text.data(), uint32_t(text.size()));
  MsgSendReply();
}

void SendByNetmail(const AreaFixUplink* pRecord) {
  if (!(pRecord->pUplink->flags & fUplinkSingle)) {
    SendCollected(pRecord);
    return;
  }
  for (const AreaFixRequest* p = pRecord->pRequests; p; p = p->pNext) {
    SendOneMessage(pRecord->pUplink, NetmailLine(pRecord->pUplink, p));
  }
}

// ---- The external program --------------------------------------------------------------------

const char* ProgramPrefix(const AreaFixRequest* pRequest) {
  return pRequest->wOperation == kAfixUnlink ? "-" : "+";
}

// One run of the uplink's program with the operation and area arguments. The password is
// passed to the program but never written to the log.
// `forWhat` names the run in its error lines: the tag, or the uplink for a request file.
void RunProgram(const UplinkRec* pUplink, const std::string& operation, const std::string& area,
                const std::string& forWhat) {
  const NodeRec* pNode = pUplink->pNode;
  std::string from = UtiFormatAddr(FromAddr(pUplink));
  std::string to = UtiFormatAddr(pNode->netAddr);
  std::vector<std::string> args = {operation, area,     kHostName,          from,
                                   "AreaFix", to,       pNode->achPassword, cfg.achNetMail};
  std::string execText = std::string(pUplink->pszName) + " " + operation + " " + area + " " +
                         kHostName + " " + from + " AreaFix " + to + " ******** " + cfg.achNetMail;
  int code = UtiRunLogged(pUplink->pszName, args, execText, forWhat);
  if (code >= 0) UtiLogMsg("- Exec %s exit code (%u)\n", pUplink->pszName, unsigned(code));
}

// Flag "*": a run per request, the tag as the area argument. A tag with a double quote is
// never handed to a program; it is logged as a run that could not be started.
void RunPerRequest(const AreaFixUplink* pRecord) {
  const UplinkRec* pUplink = pRecord->pUplink;
  for (const AreaFixRequest* p = pRecord->pRequests; p; p = p->pNext) {
    std::string tag;
    if (!UtiTagArgument(p->achTag, tag)) {
      errno = EINVAL;
      UtiLogCantRun(pUplink->pszName, p->achTag);
      continue;
    }
    RunProgram(pUplink, ProgramPrefix(p), InLowerCase(pUplink) ? Lower(tag) : tag, p->achTag);
  }
}

// Writes the request file, one "+ TAG" or "- TAG" line per request. False after its log
// line; a file that was begun is removed again.
bool WriteRequestFile(const AreaFixUplink* pRecord, const std::string& path) {
  OsFile file;
  if (!UtiCommitCreateTemp(file, path)) {
    UtiLogMsg("$ Can't create file: %s\n", path.c_str());
    return false;
  }
  UtiLogMsg("- Make %s\n", path.c_str());
  std::string text;
  for (const AreaFixRequest* p = pRecord->pRequests; p; p = p->pNext) {
    char achLine[kMaxAreaFixTag + 8];
    std::snprintf(achLine, sizeof achLine, "%s %.128s\n", ProgramPrefix(p), p->achTag);
    text += achLine;
  }
  if (InLowerCase(pRecord->pUplink)) text = Lower(text);
  if (!file.Write(text)) {
    UtiLogMsg("$ Can't write file: %s\n", path.c_str());
    file.Close();
    UtiDeleteFile(path);
    return false;
  }
  file.Close();
  return true;
}

// One run for a file that lists all requests; the file goes again after the run,
// whatever the program did. Test mode writes no file: the Exec line names it.
void RunForRequestFile(const AreaFixUplink* pRecord) {
  std::string path = UtiTempName(pRecord->pUplink->pszName);
  bool fTest = RunFlagSet(fTestMode);
  if (!fTest && !WriteRequestFile(pRecord, path)) return;
  RunProgram(pRecord->pUplink, "*", path, AddrOf(pRecord->pUplink));
  if (!fTest) UtiDeleteFile(path);
}

// After the commit: the program uplinks get their requests.
void RunProgramsAfterCommit() {
  for (const AreaFixUplink* p = g_pAfterCommit; p; p = p->pNext) {
    UtiLogMsg("* Sending AreaFix requests to %s\n", AddrOf(p->pUplink));
    if (p->pUplink->flags & fUplinkSingle) {
      RunPerRequest(p);
    } else {
      RunForRequestFile(p);
    }
  }
  FreeRecords(&g_pAfterCommit);
}

void HandToCommit(AreaFixUplink* pRecord) {
  if (!g_pAfterCommit) UtiCommitOnCommit(RunProgramsAfterCommit);
  UtiListInsert(&g_pAfterCommit, pRecord, -1);
}

// The queue remembers what the uplinks were asked for. Test mode asks nobody, and a queue
// saved then would keep the next real run from asking: it stays as it was.
void HoldQueueInTestMode() {
  if (!RunFlagSet(fTestMode) || RunFlagSet(fTestNoQueue)) return;
  for (const AreaFixUplink* p = pAreaFixList; p; p = p->pNext) {
    if (!p->pRequests) continue;
    UtiLogMsg("* Requests to uplinks are not sent in test mode, the queue is not saved\n");
    RunFlags |= fTestNoQueue;
    return;
  }
}

}  // namespace

AreaFixUplink* UtiQueueAreaFix(UplinkRec* pUplink, const char* pszTag, uint16_t wOperation) {
  AreaFixUplink* pRecord = RecordOf(pUplink);
  auto* pRequest = static_cast<AreaFixRequest*>(
      UtiAllocWithText(offsetof(AreaFixRequest, achTag), pszTag, -1));
  if (!pRequest) OutOfMemory("afrq area");
  pRequest->wOperation = wOperation;
  pRequest->dwTagHash = UtiStrHash(pRequest->achTag);
  if (pRecord->pLast) {
    pRequest->pPrev = pRecord->pLast;
    pRecord->pLast->pNext = pRequest;
  } else {
    pRecord->pRequests = pRequest;
  }
  pRecord->pLast = pRequest;
  UtiLogMsg("- AFix %s %s at %s\n", pszTag, wOperation == kAfixUnlink ? "unlink" : "link",
            AddrOf(pUplink));
  MsgChargeRequest(X_STRLEN(pszTag) + 2);  // its line, when a request asked for it
  return pRecord;
}

void UtiSendAreaFix() {
  HoldQueueInTestMode();
  while (AreaFixUplink* pRecord = UtiListRemove(&pAreaFixList, 0)) {
    const UplinkRec* pUplink = pRecord->pUplink;
    if (!pRecord->pRequests) {
      UtiFree(pRecord);
      continue;
    }
    if (pUplink->flags & fUplinkProgram) {
      HandToCommit(pRecord);  // logged when it runs
      continue;
    }
    // Test mode writes no netmail to an uplink: its requests are in the "- AFix" lines.
    bool fHeld = RunFlagSet(fTestMode) && (pUplink->flags & fUplinkAreaFix);
    UtiLogMsg("* Sending AreaFix requests to %s%s\n", AddrOf(pUplink),
              fHeld ? " (test mode, not sent)" : "");
    if (pUplink->flags & fUplinkAreaFix) {
      if (!fHeld) SendByNetmail(pRecord);
    } else {
      UtiLogMsg("! AFix %s not supported\n", pUplink->pszName);
    }
    UtiListFree(&pRecord->pRequests);
    UtiFree(pRecord);
  }
}

void UtiFreeAreaFix() {
  FreeRecords(&pAreaFixList);
  FreeRecords(&g_pAfterCommit);
}
