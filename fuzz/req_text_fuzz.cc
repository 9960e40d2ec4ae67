// A request of arbitrary bytes as a node may send it: the first line is the subject, the
// rest the body. The subject checks, the subject options and the body walk with its
// dispatch, change summary and quote run into a reply that is written to a netmail
// folder; the kludge lookup reads the same bytes as control information. Nothing may
// read past its buffer, crash, or hide less of the subject than its first word.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/cfg_ops.h"
#include "fuzz_folder.h"
#include "config/cfg_records.h"
#include "frame/alloc.h"
#include "frame/run_state.h"
#include "mail/mail_areas.h"
#include "mail/msg_writer.h"
#include "mail/req_parse.h"
#include "mail/req_scan.h"
#include "msgbase/msgbase.h"
#include "platform/os.h"
#include "util/uti_strings.h"

namespace {

constexpr NetAddr kOwn{2, 5020, 9999, 0};
constexpr NetAddr kNode{2, 5020, 1, 0};

std::string strFuzzFolder;

void RemoveFolder() {
  FixCloseNetMail();
  std::vector<OsDirEntry> entries;
  if (OsListDir(strFuzzFolder, "*.msg", entries)) {
    for (const OsDirEntry& entry : entries) OsDelete(strFuzzFolder + "/" + entry.name);
  }
  OsRemoveDir(strFuzzFolder);
}

// The settings of a small system: one node of groups A and B, areas of both groups and
// a netmail folder in a temporary place.
NodeRec* SetUpSystem() {
  static NodeRec* pNode = [] {
    strFuzzFolder = FuzzNewFolder("req");
    CfgResetSettings();
    RunFlags = fMsgReport;
    cbWorkBuf = 16384;
    pchWorkBuf = static_cast<char*>(UtiAlloc(cbWorkBuf, kAllocZero));
    cfg.wMaxPartLen = uint16_t(cbWorkBuf - 1);
    anetAddress[0] = kOwn;
    MsgResetWriter(0);
    MbInitInfo info{};
    info.wDefZone = kOwn.zone;
    MbStartup(&info);
    cfg.achNetMail = strFuzzFolder;
    FixOpenNetMail();
    std::atexit(RemoveFolder);
    for (const char* pszTag : {"ECHO.ONE", "ECHO.TWO", "OTHER.AREA"}) {
      AreaRec* pArea = UtiCreateArea(pszTag, pszTag[0] == 'E' ? 'A' : 'B');
      pArea->pszSqshFlags = UtiStrDup("-$ ");
    }
    NodeRec* p = UtiNewRec<NodeRec>();
    p->netAddr = kNode;
    std::strcpy(p->achPassword, "secret");
    p->pszGroup = UtiStrDup("AB");
    UtiAppendNode(p);
    return p;
  }();
  return pNode;
}

void CheckSubject(const std::string& subj) {
  char achShown[3 * 72];
  FixMaskSubject(subj.c_str(), achShown, sizeof achShown);
  const char* p = subj.c_str();
  if (UtiSkipBlanks(p)) {
    // The first word, the password, always shows as "***".
    if (std::strncmp(achShown + (p - subj.c_str()), "***", 3) != 0) std::abort();
  }
  if (FixCheckSubject(subj.c_str())) {
    char achPassword[kMaxPassword + 1];
    FixSubjectPassword(subj.c_str(), achPassword);
    if (std::strlen(achPassword) == 0) std::abort();
  }
}

void ClearNetmail() {
  while (pNetMail->numHigh > 0) {
    if (MbKillMsg(pNetMail, pNetMail->numHigh) != 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t cbData) {
  NodeRec* pNode = SetUpSystem();
  std::string input(reinterpret_cast<const char*>(pbData), cbData);
  size_t cchSubj = input.find('\n');
  if (cchSubj == std::string::npos) cchSubj = input.size();
  // A subject is at most 71 characters and ends at its first zero.
  std::string subj = input.substr(0, cchSubj < 71 ? cchSubj : 71).c_str();
  std::vector<char> body(input.begin() + long(cchSubj < input.size() ? cchSubj + 1 : cchSubj),
                         input.end());
  body.push_back('\0');

  CheckSubject(subj);
  if (char* pszValue = MsgGetKludge("MSGID:", input.data(), uint32_t(input.size()))) {
    if (std::strlen(pszValue) > input.size()) std::abort();
    UtiFree(pszValue);
  }

  if (!MsgStartReply(kOwn, "Tarvik", kNode, "John Doe", 0, "Report", true)) std::abort();
  if (FixCheckSubject(subj.c_str())) FixSubjectOptions(pNode, subj.c_str());
  FixProcessText(pNode, body.data());
  MsgSendReply();
  ClearNetmail();
  return 0;
}
