/*
 * Walks BadMail message by message, takes the tag from the control information and the sender from
 * the text, and asks ExeAutoCreate for the area. FixScanBadMail drives ScanMessage and
 * ExamineMessage; a kAutoRefused answer puts the message's UID on one list shared by the whole
 * process. The deletion is a separate pass, registered with the commit when the first UID is
 * listed, and it opens BadMail again, so the scan must have closed its handle before the commit
 * runs.
 */
#include "mail/bad_scan.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/cfg_ops.h"
#include "config/cfg_records.h"
#include "frame/alloc.h"
#include "frame/checked.h"
#include "frame/fatal.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "mail/mail_areas.h"
#include "mail/msg_dump.h"
#include "mail/msg_writer.h"
#include "requests/exe_autocreate.h"
#include "util/uti_addr.h"
#include "util/uti_commit.h"
#include "util/uti_strings.h"

TRV_MODULE("TRVFIX");

namespace {

constexpr uint32_t kMaxPathText = 65280;

unsigned long Ul(uint32_t dw) { return static_cast<unsigned long>(dw); }

// ---- Deleting the messages of refused areas, after the commit ------------------------------

std::vector<uint32_t>& RefusedUids() {
  // The list is never freed, so a commit callback running late in the process still finds it.
  static auto* pUids = new std::vector<uint32_t>;
  return *pUids;
}

// The scan's handle is long closed by then; a BadMail that cannot be opened now keeps its
// messages for the next run, which refuses them again.
AreaHandle* ReopenBadMail() {
  uint16_t wKind = RunFlagSet(fBadMailSquish) ? MbKindSquish : MbKindFolder;
  AreaHandle* pArea = MbOpenArea(cfg.achBadMail.c_str(), MbAreaOpen, wKind);
  if (pArea && MbLockArea(pArea) != 0) {
    MbCloseArea(pArea);
    pArea = nullptr;
  }
  if (!pArea) UtiLogMsg("! Can't open BadMail folder -- %s\n", MbErrorText(MbLastError));
  return pArea;
}

void DeleteRefusedMessages() {
  std::vector<uint32_t>& uids = RefusedUids();
  if (AreaHandle* pArea = uids.empty() ? nullptr : ReopenBadMail()) {
    for (uint32_t dwUid : uids) {
      // Looked up again for each UID because a kill can renumber the messages behind it; a UID
      // that is gone gives 0 and is only logged.
      uint32_t numMsg = MbUidToNumber(pArea, dwUid, MbUidExact);
      if (numMsg == 0 || MbKillMsg(pArea, numMsg) != 0) {
        UtiLogMsg("! Can't delete message #%lu in BadMail\n", Ul(dwUid));
      } else {
        UtiLogMsg("- Kill msg #%lu in BadMail\n", Ul(dwUid));
      }
    }
    MbUnlockArea(pArea);
    if (MbCloseArea(pArea) != 0) UtiLogMsg("! Can't close BadMail folder\n");
  }
  // Emptied even when BadMail could not be opened, so that the next refusal registers the callback
  // again.
  uids.clear();
}

void DeleteAfterCommit(uint32_t dwUid) {
  // An empty list means the callback is not registered yet. The test has to come before push_back;
  // after it the list would never be empty and nothing would be deleted.
  if (RefusedUids().empty()) UtiCommitOnCommitFirst(DeleteRefusedMessages);
  RefusedUids().push_back(dwUid);
}

// ---- One message -----------------------------------------------------------------------------

// The tag of the "AREA:" kludge: its first word; empty when there is none.
std::string AreaTag(const char* pchCtrl, uint32_t cbCtrl) {
  char* pszValue = MsgGetKludge("AREA:", pchCtrl, cbCtrl);
  if (!pszValue) return "";
  const char* p = pszValue;
  UtiSkipBlanks(p);
  const char* pEnd = p;
  while (*pEnd && !UtiIsBlank(*pEnd)) ++pEnd;
  std::string tag(p, pEnd);
  UtiFree(pszValue);
  return tag;
}

// The autocreation's answer for the message, kAutoNotCreated when it was not asked.
int ExamineMessage(AreaHandle* pArea, MsgHandle* pMsg, uint32_t dwUid) {
  MsgHeader hdr;
  uint32_t cbCtrl = MbControlLength(pMsg);
  // Caps the control information one byte below the work buffer's size: with 16384, at most 16383
  // bytes are read. A size of 0 is handled apart, as 0 - 1u would wrap to a huge count.
  if (cbCtrl >= cbWorkBuf) cbCtrl = cbWorkBuf ? cbWorkBuf - 1u : 0;
  std::string ctrl(size_t(cbCtrl) + 1, '\0');
  if (MbReadMsg(pMsg, &hdr, 0, 0, nullptr, cbCtrl, ctrl.data()) < 0) {
    UtiLogMsg("! Can't read msg #%lu\n", Ul(dwUid));
    return kAutoNotCreated;
  }
  std::string tag = AreaTag(ctrl.data(), cbCtrl);
  // An area that exists had its mail put here for another reason: not ours to judge.
  if (tag.empty() || UtiFindArea(tag.c_str())) return kAutoNotCreated;
  NetAddr sender{};
  // The text is read only for a tag without an area, so existing areas cause no PATH complaints in
  // the log.
  if (!MsgPathSender(pMsg, dwUid, &sender)) return kAutoNotCreated;
  if (RunFlagSet(fVerbose)) MsgDump(pArea, pMsg, &hdr, dwUid, "BadMail", kDumpControl);
  return ExeAutoCreate(tag.c_str(), sender);
}

void ScanMessage(AreaHandle* pArea, uint32_t numMsg) {
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgRead, numMsg);
  if (!pMsg) return;
  uint32_t dwUid = MbNumberToUid(pArea, numMsg);
  int result = ExamineMessage(pArea, pMsg, dwUid);
  MbCloseMsg(pMsg);
  if (result == kAutoRefused && !RunFlagSet(fTestMode)) DeleteAfterCommit(dwUid);
}

// The arguments after the command word that are not options; "--" ends the options.
std::vector<const char*> PlainArguments(int argc, char** argv) {
  // Index 2 skips the program name and the command word. "/x 2:450/2 fake.area" leaves two
  // entries; after "--" even "-a" counts as an argument.
  std::vector<const char*> out;
  bool fOptions = true;
  for (int i = 2; i < argc; ++i) {
    if (fOptions && std::strcmp(argv[i], "--") == 0) {
      fOptions = false;
    } else if (!fOptions || (argv[i][0] != '-' && argv[i][0] != '/')) {
      out.push_back(argv[i]);
    }
  }
  return out;
}

}  // namespace

bool MsgPathSender(MsgHandle* pMsg, uint32_t dwUid, NetAddr* pSender) {
  uint32_t cchText = MbTextLength(pMsg);
  if (cchText > kMaxPathText) {
    UtiLogMsg("- Msg# %lu is too long\n", Ul(dwUid));
    return false;
  }
  if (cchText == 0) return false;
  std::string text(size_t(cchText) + 1, '\0');
  int32_t cchRead = MbReadMsg(pMsg, nullptr, 0, cchText, text.data(), 0, nullptr);
  if (cchRead < 0) {
    UtiLogMsg("! Can't read body of msg #%lu\n", Ul(dwUid));
    return false;
  }
  char* pszPath = MsgGetKludge("PATH:", text.data(), uint32_t(cchRead));
  if (!pszPath) {
    UtiLogMsg("- Msg# %lu has no PATH kludge\n", Ul(dwUid));
    return false;
  }
  // The short forms follow the entry before: "5020/1 2 3" is 5020/1, 5020/2, 5020/3.
  NetAddr addr{0xFFFF, 0, 0, 0};
  bool fAny = false;
  bool fValid = true;
  // With "5020/10 30 450/1 2" addr becomes 5020/10, 5020/30, 450/1 and 450/2 in turn, and the last
  // value is the sender. One bad entry rejects the line, even after good ones, since later short
  // forms build on it.
  for (const char* p = pszPath; UtiSkipBlanks(p);) {
    p = UtiParseAddr(p, &addr);
    if (!p) {
      fValid = false;
      break;
    }
    fAny = true;
  }
  UtiFree(pszPath);
  if (!fValid || !fAny) {
    UtiLogMsg("- Msg# %lu has invalid address in PATH kludge\n", Ul(dwUid));
    return false;
  }
  *pSender = NetAddr{addr.zone, addr.net, addr.node, 0};
  return true;
}

bool FixFakeAutoCreate(int argc, char** argv) {
  std::vector<const char*> args = PlainArguments(argc, argv);
  if (args.empty()) return false;
  // Preset with the primary address as the base from which UtiParseAddr completes a short form.
  NetAddr addr = netPrimary;
  if (!UtiParseAddr(args[0], &addr)) {
    UtiLogMsg("! Invalid node address: '%s'\n", args[0]);
    UtiExit(255);
  }
  if (args.size() < 2) {
    UtiLogMsg("! No area specified for fake autocreation\n");
    // True although nothing was created: the command counts as handled and BadMail is not scanned.
    return true;
  }
  std::string tag = args[1];
  for (char& ch : tag) ch = UtiToUpper(ch);
  if (UtiFindArea(tag.c_str())) {
    UtiLogMsg("! Area %s already exists\n", tag.c_str());
    UtiExit(255);
  }
  UtiLogMsg("* FAKE AutoCreation of %s by %s\n", tag.c_str(), UtiFormatAddr(addr));
  ExeAutoCreate(tag.c_str(), addr);
  return true;
}

void FixScanBadMail(int argc, char** argv) {
  if (RunFlagSet(fTestMode) && FixFakeAutoCreate(argc, argv)) return;
  AreaHandle* pArea = FixOpenBadMail();
  if (!pArea) return;
  bool fSquish = RunFlagSet(fBadMailSquish);
  std::printf("Scanning mail: %s%s\n", cfg.achBadMail.c_str(), FixAreaSuffix(fSquish));
  // Nothing is deleted before the commit, so the numbers stay as they are during the scan.
  for (uint32_t numMsg = MbNextNumber(pArea, 0); numMsg; numMsg = MbNextNumber(pArea, numMsg)) {
    ScanMessage(pArea, numMsg);
  }
  FixCloseBadMail(pArea);
  if (RunFlagSet(fVerbose)) {
    std::printf("Finished scan: %s%s\n", cfg.achBadMail.c_str(), FixAreaSuffix(fSquish));
  }
}

// A callback already registered stays so; it finds the list empty and does not open BadMail.
void FixForgetBadMailKills() { RefusedUids().clear(); }
