#include "mail/msg_dump.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "frame/checked.h"
#include "frame/log.h"
#include "mail/req_parse.h"
#include "util/uti_addr.h"

TRV_MODULE("TRVMSG");

namespace {

struct AttrName {
  uint32_t dwBit;
  const char* pszName;
};

const AttrName kAttrNames[] = {
    {kMsgPvt, "Pvt"},       {kMsgCrash, "Crash"}, {kMsgRecv, "Recv"},   {kMsgSent, "Sent"},
    {kMsgFile, "File"},     {kMsgTransit, "Transit"}, {kMsgOrphan, "Orphan"},
    {kMsgKill, "Kill"},     {kMsgLocal, "Local"}, {kMsgHold, "Hold"},   {kMsgRsvd2, "Rsvd2"},
    {kMsgFrq, "Frq"},       {kMsgRrq, "Rrq"},     {kMsgCpt, "Cpt"},     {kMsgArq, "Arq"},
    {kMsgUrq, "Urq"},       {kMsgScan, "Scan"},
};

constexpr uint32_t kDumpPiece = 511;

void CleanField(char* pchField, size_t cbField) {
  // Overwrites the last byte, so the loop stays inside the field; cbField must be at least 1.
  pchField[cbField - 1] = '\0';
  for (char* p = pchField; *p; ++p) {
    if (static_cast<unsigned char>(*p) < 0x20) *p = ' ';
  }
}

void DumpControl(MsgHandle* pMsg) {
  // Zero-filled, so that a short or failed read still leaves a terminated string. Anything past
  // 511 bytes is not shown.
  char achCtrl[kDumpPiece + 1] = {};
  MbReadMsg(pMsg, nullptr, 0, 0, nullptr, kDumpPiece, achCtrl);
  UtiLogMsg("# Ctrl %s\n", achCtrl);
}

// Logs the text line by line, read piece by piece; a line or a CR LF split between two
// pieces is one. The text ends at its first zero byte. With fHideSecrets each line is
// shown as the quote of a request shows it (FixShownLine).
void DumpBody(MsgHandle* pMsg, uint32_t dwUid, const char* pszName, bool fHideSecrets) {
  UtiLogMsg("\n# Body\n");
  char achPiece[kDumpPiece + 1];
  std::string line;
  auto logLine = [&line, fHideSecrets](const char* pszEnd) {
    UtiLogMsg("%s%s", fHideSecrets ? FixShownLine(line.data(), line.size()).c_str() : line.c_str(),
              pszEnd);
    line.clear();
  };
  bool fAfterCr = false;
  bool fEnded = false;
  for (uint32_t dwOffset = 0; !fEnded;) {
    int32_t cch = MbReadMsg(pMsg, nullptr, dwOffset, kDumpPiece, achPiece, 0, nullptr);
    if (cch <= 0) break;
    dwOffset += uint32_t(cch);
    achPiece[cch] = '\0';
    size_t cchText = X_STRLEN(achPiece);
    if (cchText < size_t(cch)) fEnded = true;
    char* p = achPiece;
    if (fAfterCr && *p == '\n') ++p;
    fAfterCr = false;
    while (*p) {
      size_t cchLine = std::strcspn(p, "\r\n");
      line.append(p, cchLine);
      p += cchLine;
      if (!*p) break;  // the line goes on in the next piece
      char chEol = *p++;
      logLine("\n");
      if (chEol == '\r') {
        if (*p == '\n') {
          ++p;
        } else if (!*p) {
          fAfterCr = true;
        }
      }
    }
  }
  if (!line.empty()) logLine("");
  UtiLogMsg("\n# End# %lu in %s\n", static_cast<unsigned long>(dwUid), pszName);
}

}  // namespace

void MsgCleanHeaderNames(MsgHeader& hdr) {
  CleanField(hdr.achFrom, sizeof hdr.achFrom);
  CleanField(hdr.achTo, sizeof hdr.achTo);
  CleanField(hdr.achSubj, sizeof hdr.achSubj);
}

void MsgAttrNames(uint32_t dwAttr, char* pszOut, size_t cbOut) {
  size_t cch = 0;
  pszOut[0] = '\0';
  for (const AttrName& attr : kAttrNames) {
    if (!(dwAttr & attr.dwBit)) continue;
    int n = std::snprintf(pszOut + cch, cbOut - cch, " %s", attr.pszName);
    // snprintf returns the length it needed, not what it wrote; stopping here keeps cbOut - cch
    // from wrapping below zero.
    if (n < 0 || size_t(n) >= cbOut - cch) break;
    cch += size_t(n);
  }
  if (cch == 0) std::snprintf(pszOut, cbOut, " <none>");
}

void MsgDump(AreaHandle* pArea, MsgHandle* pMsg, const MsgHeader* pHdr, uint32_t dwUid,
             const char* pszName, unsigned what) {
  MsgHandle* pOpened = nullptr;
  MsgHeader hdr;
  if (!pHdr) {
    if (!pMsg) {
      uint32_t numMsg = MbUidToNumber(pArea, dwUid, MbUidExact);
      if (numMsg == 0) return;
      pOpened = pMsg = MbOpenMsg(pArea, MbMsgRead, numMsg);
      if (!pMsg) return;
    }
    if (MbReadMsg(pMsg, &hdr, 0, 0, nullptr, 0, nullptr) < 0) {
      if (pOpened) MbCloseMsg(pOpened);
      return;
    }
    MsgCleanHeaderNames(hdr);
    pHdr = &hdr;
  }
  UtiLogMsg("# Msg# %lu in %s\n# From %s, %s\n#   To %s, %s\n# Subj %s\n",
            static_cast<unsigned long>(dwUid), pszName, pHdr->achFrom,
            UtiFormatAddr(pHdr->netOrig), pHdr->achTo, UtiFormatAddr(pHdr->netDest),
            (what & kDumpHideSubject) ? "***" : pHdr->achSubj);
  char achAttr[160];
  MsgAttrNames(pHdr->dwAttr, achAttr, sizeof achAttr);
  UtiLogMsg("# Attr%s\n", achAttr);
  if (pMsg && (what & kDumpControl)) DumpControl(pMsg);
  if (pMsg && (what & kDumpBody)) DumpBody(pMsg, dwUid, pszName, (what & kDumpHideSecrets) != 0);
  if (pOpened) MbCloseMsg(pOpened);
}
