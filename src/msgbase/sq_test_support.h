// Helpers for the Squish tests: a base in a temporary folder, messages written the way
// the program writes them, and the raw records read straight from the files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <string>

#include "msgbase/msgbase.h"
#include "msgbase/sq_format.h"
#include "platform/os.h"
#include "testing/fixtures.h"
#include "testing/temp_dir.h"

// A message as a test writes it and reads it back.
struct SqTestMsg {
  std::string to = "Bob Receiver";
  std::string ctrl;  // without its NUL; the writer passes the NUL too when not empty
  std::string text;
  uint32_t cbTotal = 0xFFFFFFFF;  // total text length; the text's own length by default
  uint32_t dwAttr = 0;
};

class SqTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MbInitInfo info{};
    MbStartup(&info);
    base_ = dir_.File("area");
  }
  void TearDown() override { MbShutdown(); }

  AreaHandle* Create() { return MbOpenArea(base_.c_str(), MbAreaCreate, MbKindSquish); }
  AreaHandle* Open() { return MbOpenArea(base_.c_str(), MbAreaOpen, MbKindSquish); }

  static MsgHeader Header(const SqTestMsg& m) {
    MsgHeader hdr{};
    hdr.dwAttr = m.dwAttr;
    std::strcpy(hdr.achFrom, "Alice Sender");
    std::strncpy(hdr.achTo, m.to.c_str(), sizeof(hdr.achTo) - 1);
    std::strcpy(hdr.achSubj, "Subject");
    hdr.netOrig = {2, 5020, 1, 0};
    hdr.netDest = {2, 5020, 2, 0};
    hdr.stampWritten = {0x5C6F, 0x6000};
    hdr.stampArrived = hdr.stampWritten;
    return hdr;
  }

  // Opens message `num` for creation (0: a new one) and writes it as the program does:
  // header, control information and total length first, then the text in two pieces.
  static bool Write(AreaHandle* pArea, const SqTestMsg& m, uint32_t num = 0) {
    MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, num);
    if (!pMsg) return false;
    MsgHeader hdr = Header(m);
    uint32_t cbCtrl = m.ctrl.empty() ? 0 : static_cast<uint32_t>(m.ctrl.size() + 1);
    uint32_t cbTotal = m.cbTotal == 0xFFFFFFFF ? static_cast<uint32_t>(m.text.size()) : m.cbTotal;
    bool fOk = MbWriteMsg(pMsg, 0, &hdr, nullptr, 0, cbTotal, cbCtrl,
                          cbCtrl ? m.ctrl.c_str() : nullptr) == 0;
    size_t half = m.text.size() / 2;
    fOk = fOk && MbWriteMsg(pMsg, 1, nullptr, m.text.data(), static_cast<uint32_t>(half), 0, 0,
                            nullptr) == 0;
    fOk = fOk && MbWriteMsg(pMsg, 1, nullptr, m.text.data() + half,
                            static_cast<uint32_t>(m.text.size() - half), 0, 0, nullptr) == 0;
    return MbCloseMsg(pMsg) == 0 && fOk;
  }

  // Writes `count` messages whose texts are "text <i>".
  static bool WriteMany(AreaHandle* pArea, int count) {
    for (int i = 1; i <= count; ++i) {
      SqTestMsg m;
      m.text = "text " + std::to_string(i);
      if (!Write(pArea, m)) return false;
    }
    return true;
  }

  // The text of message `num`, "" when it cannot be read.
  static std::string Text(AreaHandle* pArea, uint32_t num) {
    MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgRead, num);
    if (!pMsg) return "";
    std::string text(MbTextLength(pMsg), '\0');
    int32_t got = MbReadMsg(pMsg, nullptr, 0, static_cast<uint32_t>(text.size()), text.data(), 0,
                            nullptr);
    MbCloseMsg(pMsg);
    return got < 0 ? "" : text.substr(0, static_cast<size_t>(got));
  }

  std::string Sqd() const { return dir_.Read("area.sqd"); }
  std::string Sqi() const { return dir_.Read("area.sqi"); }

  SqBaseHeader BaseHeader() const {
    std::string b = Sqd();
    SqBaseHeader hdr{};
    if (b.size() >= kSqBaseHeaderSize)
      SqDecodeBaseHeader(reinterpret_cast<const uint8_t*>(b.data()), hdr);
    return hdr;
  }

  SqFrameHeader Frame(uint32_t ofs) const {
    std::string b = Sqd();
    SqFrameHeader frm{};
    if (b.size() >= ofs + kSqFrameHeaderSize)
      SqDecodeFrameHeader(reinterpret_cast<const uint8_t*>(b.data()) + ofs, frm);
    return frm;
  }

  SqIndexRec IndexRec(uint32_t num) const {
    std::string b = Sqi();
    SqIndexRec rec{};
    if (b.size() >= num * kSqIndexRecSize)
      SqDecodeIndexRec(reinterpret_cast<const uint8_t*>(b.data()) + (num - 1) * kSqIndexRecSize,
                       rec);
    return rec;
  }

  // Patches bytes of a file of the base in place.
  void Patch(const char* pszExt, size_t at, const std::string& bytes) {
    std::string name = std::string("area") + pszExt;
    std::string b = dir_.Read(name);
    b.replace(at, bytes.size(), bytes);
    dir_.Write(name, b);
  }

  // The independent checker over the base's files: chains, free chain, index, hashes.
  // Without the fixtures (where the checker lives) the check is left out.
  static bool Consistent(const std::string& base) {
    if (!FixtureForOptionalCheck("tools/sqcheck.py")) return true;
    std::string cmd = "python3 '" + FixturePath("tools/sqcheck.py") + "' '" + base +
                      "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }
  bool Consistent() const { return Consistent(base_); }

  TempDir dir_;
  std::string base_;
};

inline std::string SqLe32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// Waits for a forked test process; true when it ended normally with exit code 0.
inline bool SqChildSucceeded(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
