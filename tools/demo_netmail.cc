// A small netmail tool for the demo, built on the program's message base layer: it puts
// a request into a *.MSG netmail folder, and shows the messages of the folder as a node
// would read them. It is not part of tarvik.
//
//   demo_netmail post FOLDER FROM-NAME FROM-ADDR TO-NAME TO-ADDR SUBJECT [LINE ...]
//   demo_netmail show FOLDER [FIRST]
//
// post writes one message whose text is the lines, each ended by a carriage return.
// show prints every message from number FIRST on (default 1): the header, then the
// text with its carriage returns as line ends.
#include <cstdio>
#include <cstring>
#include <string>

#include "msgbase/msgbase.h"
#include "util/uti_addr.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: demo_netmail post FOLDER FROM-NAME FROM-ADDR TO-NAME TO-ADDR SUBJECT [LINE ...]\n"
               "       demo_netmail show FOLDER [FIRST]\n");
  return 2;
}

void CopyField(char* pszOut, size_t cbOut, const char* pszText) {
  std::memset(pszOut, 0, cbOut);
  std::strncpy(pszOut, pszText, cbOut - 1);
}

bool ParseFullAddr(const char* pszText, NetAddr* pAddr) {
  *pAddr = NetAddr{};
  return UtiParseAddr(pszText, pAddr) != nullptr;
}

AreaHandle* OpenFolder(const char* pszFolder, uint16_t wMode) {
  MbInitInfo info{};
  info.wDefZone = 2;
  MbStartup(&info);
  AreaHandle* pArea = MbOpenArea(pszFolder, wMode, MbKindFolder);
  if (!pArea) std::fprintf(stderr, "demo_netmail: cannot open the folder %s\n", pszFolder);
  return pArea;
}

int Post(int argc, char** argv) {
  if (argc < 8) return Usage();
  MsgHeader hdr{};
  CopyField(hdr.achFrom, sizeof hdr.achFrom, argv[3]);
  CopyField(hdr.achTo, sizeof hdr.achTo, argv[5]);
  CopyField(hdr.achSubj, sizeof hdr.achSubj, argv[7]);
  if (!ParseFullAddr(argv[4], &hdr.netOrig) || !ParseFullAddr(argv[6], &hdr.netDest)) {
    std::fprintf(stderr, "demo_netmail: addresses are written zone:net/node[.point]\n");
    return 2;
  }
  hdr.dwAttr = kMsgPvt | kMsgLocal;
  hdr.stampWritten = hdr.stampArrived = MbStampNow();
  std::string text;
  for (int i = 8; i < argc; ++i) text += std::string(argv[i]) + "\r";

  AreaHandle* pArea = OpenFolder(argv[2], MbAreaOpenOrCreate);
  if (!pArea) return 1;
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, MbMsgNew);
  bool fOk = pMsg && MbWriteMsg(pMsg, 0, &hdr, text.data(), uint32_t(text.size()),
                                uint32_t(text.size()), 0, nullptr) == 0;
  if (pMsg && MbCloseMsg(pMsg) != 0) fOk = false;
  MbCloseArea(pArea);
  MbShutdown();
  if (!fOk) std::fprintf(stderr, "demo_netmail: cannot write the message\n");
  return fOk ? 0 : 1;
}

void ShowOne(MsgHandle* pMsg, uint32_t numMsg) {
  MsgHeader hdr{};
  uint32_t cchText = MbTextLength(pMsg);
  if (cchText == 0xFFFFFFFF) cchText = 0;
  std::string text(cchText, '\0');
  int32_t cch = MbReadMsg(pMsg, &hdr, 0, cchText, text.data(), 0, nullptr);
  if (cch < 0) return;
  text.resize(size_t(cch));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  for (char& ch : text) {
    if (ch == '\r') ch = '\n';
  }
  std::printf("Msg #%u\nFrom: %s, %s\nTo:   %s, %s\nSubj: %s\n%s\n%s\n", unsigned(numMsg), hdr.achFrom,
              UtiFormatAddr(hdr.netOrig), hdr.achTo, UtiFormatAddr(hdr.netDest), hdr.achSubj,
              std::string(60, '=').c_str(), text.c_str());
  if (text.empty() || text.back() != '\n') std::printf("\n");
}

int Show(int argc, char** argv) {
  if (argc < 3) return Usage();
  uint32_t numFirst = argc > 3 ? uint32_t(std::strtoul(argv[3], nullptr, 10)) : 1;
  AreaHandle* pArea = OpenFolder(argv[2], MbAreaOpenOrCreate);
  if (!pArea) return 1;
  for (uint32_t n = numFirst ? numFirst : 1; n <= pArea->numHigh; ++n) {
    if (MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgRead, n)) {
      ShowOne(pMsg, n);
      MbCloseMsg(pMsg);
    }
  }
  MbCloseArea(pArea);
  MbShutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "post") == 0) return Post(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "show") == 0) return Show(argc, argv);
  return Usage();
}
