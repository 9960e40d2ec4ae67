// The fixture of the mail tests: fresh settings and run state, a 16 KB work buffer, the
// message base layer started and a *.MSG netmail folder open in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/cfg_ops.h"
#include "config/cfg_records.h"
#include "frame/alloc.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "mail/mail_areas.h"
#include "mail/msg_writer.h"
#include "msgbase/msgbase.h"
#include "platform/os.h"
#include "requests/exe_link.h"
#include "testing/netmail_box.h"
#include "testing/temp_dir.h"
#include "testing/text_match.h"
#include "util/uti_list.h"
#include "util/uti_addr.h"

class MailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CfgResetSettings();
    CfgClearIndexes();
    pChanges = nullptr;
    RunFlags = fMsgReport | fDetailedLog;
    wResult = 0;
    cbWorkBuf = 16384;
    buf_.assign(cbWorkBuf, 0);
    pchWorkBuf = buf_.data();
    cfg.wMaxPartLen = uint16_t(cbWorkBuf - 1);
    anetAddress[0] = kOwn;
    MsgResetWriter(20);
    ExeForgetCreateCommands();
    MbInitInfo info{};
    info.wDefZone = kOwn.zone;
    MbStartup(&info);
    cfg.achNetMail = dir_.File("netmail");
    FixOpenNetMail();
  }

  void TearDown() override {
    for (NodeRec* p = cfg.pNodes; p; p = p->pNext) UtiFree(p->pszGroup);
    UtiListFree(&cfg.pNodes);
    CfgClearIndexes();
    FixCloseNetMail();
    MbShutdown();
    MsgResetWriter();
    OsSetFixedTime(0);
    for (AreaRec* pArea : areas_) {
      UtiFree(pArea->pszPath);
      UtiFree(pArea);
    }
    anetAddress[0] = NetAddr{};
    pchWorkBuf = nullptr;
  }

  std::vector<TestMsg> Netmail() { return ReadTestMsgs(pNetMail); }

  // An area record whose message base is the path (a *.MSG folder).
  AreaRec* MakeArea(const char* pszTag, const std::string& path) {
    AreaRec* pArea = CfgAllocArea(pszTag);
    pArea->pszPath = UtiStrDup(path.c_str());
    areas_.push_back(pArea);
    return pArea;
  }

  // A node with the password and flags, appended to the node list.
  NodeRec* AddNode(const NetAddr& addr, const char* pszPassword, uint32_t flags = 0) {
    NodeRec* pNode = UtiNewRec<NodeRec>();
    pNode->netAddr = addr;
    std::snprintf(pNode->achPassword, sizeof pNode->achPassword, "%s", pszPassword);
    pNode->flags = flags;
    pNode->pszGroup = UtiStrDup("AB");
    UtiAppendNode(pNode);
    return pNode;
  }

  static constexpr NetAddr kOwn{2, 5020, 9999, 0};
  static constexpr NetAddr kNode{2, 5020, 1, 0};

  TempDir dir_;
  std::vector<char> buf_;
  std::vector<AreaRec*> areas_;
};

// Runs the call with standard output and standard error captured.
struct Captured {
  std::string out;
  std::string err;
};
template <class F>
Captured Capture(F call) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  call();
  Captured c;
  c.err = testing::internal::GetCapturedStderr();
  c.out = testing::internal::GetCapturedStdout();
  return c;
}

