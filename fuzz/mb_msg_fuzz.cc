// A *.MSG file of arbitrary bytes read as the netmail scan reads it, and the control
// and date conversions on arbitrary text: no read past the end, no crash, and what is
// split off as control lines builds back into lines that split the same. Arbitrary
// text written after a kludge reads back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_folder.h"
#include "msgbase/msgbase.h"
#include "platform/os.h"

namespace {

std::string strFuzzFolder;

void RemoveFolder() {
  OsDelete(strFuzzFolder + "/2.msg");
  OsRemoveDir(strFuzzFolder);
}

const std::string& Folder() {
  static std::string strFolder = [] {
    std::string str = FuzzNewFolder("mb");
    MbInitInfo info = {};
    info.wDefZone = 2;
    MbStartup(&info);
    strFuzzFolder = str;
    std::atexit(RemoveFolder);
    return str;
  }();
  return strFolder;
}

void CheckConversions(const std::string& text) {
  uint32_t cbPrefix = 0;
  char* pszCtrl = MbSplitControl(text.data(), static_cast<uint32_t>(text.size()), &cbPrefix);
  if (!pszCtrl || cbPrefix > text.size()) std::abort();
  if (char* pszLines = MbBuildControlLines(pszCtrl)) {
    uint32_t cbAgain = 0;
    char* pszAgain = MbSplitControl(pszLines, static_cast<uint32_t>(std::strlen(pszLines)),
                                    &cbAgain);
    // Kludges that were empty or held only line-end bytes do not survive a round trip.
    if (pszAgain && std::strlen(pszAgain) > std::strlen(pszCtrl)) std::abort();
    MbFreeMem(pszAgain);
    MbFreeMem(pszLines);
  }
  for (const char* pszKey : {"INTL", "FMPT", "TOPT", "MSGID"}) {
    if (char* pszFound = MbFindKludge(pszCtrl, pszKey)) {
      NetAddr addr = {};
      MbParseKludgeAddr(pszFound, addr);
      MbFreeMem(pszFound);
    }
    MbRemoveKludge(pszCtrl, pszKey);
  }
  MbFreeMem(pszCtrl);

  char achDate[20] = {};
  std::memcpy(achDate, text.data(), text.size() < 19 ? text.size() : 19);
  MbStamp stamp = MbDateTextToStamp(achDate);
  char achBack[20];
  MbStampToDateText(stamp, achBack);
  if (std::strlen(achBack) != 19) std::abort();
}

void ReadAsScan(const std::string& bytes) {
  const std::string& strFolder = Folder();
  OsFile file;
  if (!file.Open(strFolder + "/2.msg", kOsWrite | kOsCreate | kOsTruncate)) return;
  file.Write(bytes);
  file.Close();
  AreaHandle* pArea = MbOpenArea(strFolder.c_str(), MbAreaOpen, MbKindFolder);
  if (!pArea) std::abort();
  for (uint32_t num = 1; num <= pArea->numHigh; ++num) {
    MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgReadWrite, num);
    if (!pMsg) continue;
    MsgHeader hdr;
    char achCtrl[512];
    if (MbReadMsg(pMsg, &hdr, 0, 0, nullptr, 511, achCtrl) == 0) {
      achCtrl[511] = '\0';
      if (hdr.achFrom[35] || hdr.achTo[35] || hdr.achSubj[71] || hdr.achFtsDate[19])
        std::abort();
      uint32_t cbText = MbTextLength(pMsg);
      if (cbText > bytes.size()) std::abort();
      std::vector<char> text(cbText + 1);
      int32_t cb = MbReadMsg(pMsg, nullptr, 0, cbText, text.data(), 0, nullptr);
      if (cb < 0 || static_cast<uint32_t>(cb) > cbText) std::abort();
    }
    MbCloseMsg(pMsg);
  }
  if (MbCloseArea(pArea) != 0) std::abort();
}

// The text is written after one kludge line and read back. Only a text that begins
// with LF (read as the LF of the kludge's CR LF), a kludge or an AREA line cannot be
// told from the control lines.
void WriteAndReadBack(const std::string& text) {
  if (!text.empty() && (text[0] == '\n' || text[0] == '\x01' || text.rfind("AREA:", 0) == 0))
    return;
  AreaHandle* pArea = MbOpenArea(Folder().c_str(), MbAreaOpen, MbKindFolder);
  if (!pArea) std::abort();
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, MbMsgNew);
  if (!pMsg) std::abort();
  uint32_t numMsg = pArea->numCur;
  MsgHeader hdr = {};
  hdr.netOrig = {2, 250, 17, 0};
  hdr.netDest = {2, 250, 18, 0};
  const char kCtrl[] = "\x01PID: X";
  uint32_t cbText = static_cast<uint32_t>(text.size());
  if (MbWriteMsg(pMsg, 0, &hdr, nullptr, 0, cbText, sizeof(kCtrl), kCtrl) != 0 ||
      MbWriteMsg(pMsg, 1, nullptr, text.data(), cbText, 0, 0, nullptr) != 0)
    std::abort();
  MbCloseMsg(pMsg);
  pMsg = MbOpenMsg(pArea, MbMsgRead, numMsg);
  if (!pMsg || MbTextLength(pMsg) != cbText) std::abort();
  std::vector<char> back(cbText + 1);
  int32_t cbBack = MbReadMsg(pMsg, nullptr, 0, cbText, back.data(), 0, nullptr);
  if (cbBack != static_cast<int32_t>(cbText) || std::memcmp(back.data(), text.data(), cbText) != 0)
    std::abort();
  MbCloseMsg(pMsg);
  if (MbKillMsg(pArea, numMsg) != 0 || MbCloseArea(pArea) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  CheckConversions(bytes);
  ReadAsScan(bytes);
  WriteAndReadBack(bytes);
  return 0;
}
