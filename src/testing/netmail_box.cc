/*
 * Builds, stores and reads back test messages through the message base layer. The overloads that
 * take a path open and lock the area, call the overload that works on an open handle, then unlock
 * and close it; the filters by addressee build on the reading one. Callers of the handle overloads
 * keep the handle and have to start the layer themselves, since only OpenArea does so here.
 */
#include "testing/netmail_box.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The text is cut to cbOut - 1 bytes and the rest stays zero, so the field always ends in a NUL:
// with cbOut 36, a text of 40 characters keeps 35.
void CopyName(char* pszOut, size_t cbOut, const std::string& text) {
  std::memset(pszOut, 0, cbOut);
  std::memcpy(pszOut, text.data(), std::min(text.size(), cbOut - 1));
}

AreaHandle* OpenArea(const std::string& path, bool fSquish) {
  // The layer is started once per process, at the first open by path.
  static bool fStarted = false;
  if (!fStarted) {
    MbInitInfo info{};
    info.wDefZone = 2;
    MbStartup(&info);
    fStarted = true;
  }
  AreaHandle* pArea = MbOpenArea(path.c_str(), MbAreaOpenOrCreate, fSquish ? MbKindSquish : MbKindFolder);
  // An area that can't be locked is closed here, so callers get either a locked area or null and
  // have nothing to release on failure.
  if (pArea && MbLockArea(pArea) != 0) {
    MbCloseArea(pArea);
    return nullptr;
  }
  return pArea;
}

void CloseArea(AreaHandle* pArea) {
  MbUnlockArea(pArea);
  MbCloseArea(pArea);
}

}  // namespace

TestMsg MakeTestMsg(const std::string& from, const NetAddr& orig, const std::string& to,
                    const NetAddr& dest, const std::string& subj, const std::string& text,
                    const std::string& ctrl) {
  TestMsg msg;
  CopyName(msg.hdr.achFrom, sizeof msg.hdr.achFrom, from);
  CopyName(msg.hdr.achTo, sizeof msg.hdr.achTo, to);
  CopyName(msg.hdr.achSubj, sizeof msg.hdr.achSubj, subj);
  msg.hdr.netOrig = orig;
  msg.hdr.netDest = dest;
  msg.hdr.dwAttr = kMsgPvt;
  msg.hdr.stampWritten = msg.hdr.stampArrived = MbStampNow();
  msg.text = text;
  msg.ctrl = ctrl;
  return msg;
}

bool WriteTestMsg(AreaHandle* pArea, const TestMsg& msg) {
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, MbMsgNew);
  if (!pMsg) return false;
  // The size counts the closing NUL: 5 characters of control text give 6. Without control text,
  // size 0 and a null pointer are passed.
  uint32_t cbCtrl = msg.ctrl.empty() ? 0 : uint32_t(msg.ctrl.size() + 1);
  bool fOk = MbWriteMsg(pMsg, 0, &msg.hdr, msg.text.data(), uint32_t(msg.text.size()),
                        uint32_t(msg.text.size()), cbCtrl,
                        cbCtrl ? msg.ctrl.c_str() : nullptr) == 0;
  // The close comes first in the condition so that the handle is released even after a failed
  // write; both must succeed.
  return MbCloseMsg(pMsg) == 0 && fOk;
}

std::vector<TestMsg> ReadTestMsgs(AreaHandle* pArea) {
  std::vector<TestMsg> out;
  for (uint32_t n = MbNextNumber(pArea, 0); n; n = MbNextNumber(pArea, n)) {
    MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgRead, n);
    if (!pMsg) continue;
    TestMsg msg;
    msg.dwUid = MbNumberToUid(pArea, n);
    // One byte less than the buffer is offered to the read, so the control text always ends in a
    // NUL.
    std::vector<char> ctrl(4096, 0);
    uint32_t cchText = MbTextLength(pMsg);
    // Taken as no text; otherwise cchText + 1 would wrap to 0 and leave an empty buffer.
    if (cchText == 0xFFFFFFFF) cchText = 0;
    std::vector<char> text(cchText + 1, 0);
    int32_t cch = MbReadMsg(pMsg, &msg.hdr, 0, cchText, text.data(), uint32_t(ctrl.size() - 1),
                            ctrl.data());
    if (cch >= 0) {
      msg.ctrl = ctrl.data();
      // Assigned by length, so a NUL inside the text is kept, while the control text ends at its
      // first one.
      msg.text.assign(text.data(), size_t(cch));
      out.push_back(msg);
    }
    MbCloseMsg(pMsg);
  }
  return out;
}

bool WriteTestMsg(const std::string& path, bool fSquish, const TestMsg& msg) {
  AreaHandle* pArea = OpenArea(path, fSquish);
  if (!pArea) return false;
  bool fOk = WriteTestMsg(pArea, msg);
  CloseArea(pArea);
  return fOk;
}

std::vector<TestMsg> ReadTestMsgs(const std::string& path, bool fSquish) {
  AreaHandle* pArea = OpenArea(path, fSquish);
  if (!pArea) return {};
  std::vector<TestMsg> out = ReadTestMsgs(pArea);
  CloseArea(pArea);
  return out;
}

std::vector<TestMsg> ReadTestMsgsTo(const std::string& path, bool fSquish, const std::string& to) {
  std::vector<TestMsg> out;
  for (TestMsg& msg : ReadTestMsgs(path, fSquish)) {
    // The whole name must match, case included.
    if (to == msg.hdr.achTo) out.push_back(std::move(msg));
  }
  return out;
}

std::vector<std::string> ReadTestTextsTo(const std::string& path, bool fSquish, const std::string& to) {
  std::vector<std::string> texts;
  for (const TestMsg& msg : ReadTestMsgsTo(path, fSquish, to)) texts.push_back(Lf(msg.text));
  return texts;
}

std::string Lf(std::string text) {
  std::replace(text.begin(), text.end(), '\r', '\n');
  return text;
}
