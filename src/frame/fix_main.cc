#include "frame/fix_main.h"

#include <cstdio>

#include "config/cfg_descr.h"
#include "config/cfg_reader.h"
#include "config/cfg_records.h"
#include "config/cfg_update.h"
#include "frame/alloc.h"
#include "frame/fatal.h"
#include "frame/fix_cmdline.h"
#include "frame/fix_commands.h"
#include "frame/fix_export.h"
#include "frame/fix_usage.h"
#include "frame/log.h"
#include "frame/paths.h"
#include "frame/run_state.h"
#include "mail/bad_scan.h"
#include "mail/mail_areas.h"
#include "mail/msg_serial.h"
#include "mail/msg_writer.h"
#include "mail/req_scan.h"
#include "mail/req_throttle.h"
#include "msgbase/msgbase.h"
#include "queue/que_areafix.h"
#include "queue/que_announce.h"
#include "queue/que_file.h"
#include "queue/que_files.h"
#include "queue/que_history.h"
#include "queue/que_maint.h"
#include "platform/os.h"
#include "requests/exe_forward.h"
#include "util/uti_addr.h"
#include "util/uti_commit.h"
#include "util/uti_strings.h"

namespace {

// What start-up probes for before the command runs.
constexpr size_t kOperatingReserve = 16384;

// Which files the areas' change marks (and the packer lines, and the nodes' passwords)
// ask to rewrite.
struct ConfigChanges {
  bool fSqshChanged;
  bool fOwnChanged;
  bool fPackersChanged;
};

bool ReportsByMessage(uint16_t wCmd) {
  return wCmd == kCmdScan || wCmd == kCmdNotify || wCmd == kCmdReport || wCmd == kCmdHelp ||
         wCmd == kCmdRules;
}

// Commands without a node to write to answer on standard output, /m or not.
bool AnswersOnConsole(uint16_t wCmd) { return wCmd == kCmdCheck || wCmd == kCmdLinks; }

unsigned long Kb(uint64_t bytes) { return static_cast<unsigned long>(bytes >> 10); }

// Before the command runs: is there still room to work, and how much has the run held.
void CheckMemory() {
  uint64_t available = OsAvailableMemory();
  void* pProbe = UtiAlloc(kOperatingReserve, 0);
  if (!pProbe) {
    UtiLogMsg("! Not enough memory to operate: %luKb\n", Kb(available));
    UtiExit(255);
  }
  UtiFree(pProbe);
  // The system's free memory tells nothing about this run: other processes change it.
  if (RunFlagSet(fVerbose)) std::printf("Memory usage : peak %luKb\n", Kb(OsPeakMemory()));
}

// The robot answers to its own name first, then to the name that the conference manager
// standard gives every robot; Alias lines add more.
void AddOwnRobotName() {
  for (const char* pszName : {"Tarvik", "ConfMgr"}) {
    if (!UtiNameListAdd(cfg.apszAlias, kMaxRobotNames, pszName)) {
      UtiLogMsg("! Insufficient memory (robot name)\n");
      UtiExit(255);
    }
  }
}

void LogBaseRepaired(const char* pszPath) {
  UtiLogMsg("* Squish base %s put right after an interrupted write\n", pszPath);
}

bool StartMessageBase() {
  MbInitInfo info{};
  info.wDefZone = netPrimary.zone;
  info.pfnBaseRepaired = LogBaseRepaired;
  return MbStartup(&info) >= 0;
}

std::string BesideOwnConfig(const char* pszExt) {
  std::string path;
  UtiDefaultExt(path, achCfgFile, pszExt, true);
  return path;
}

// The run lock is made beside the own configuration, so a file that is not there (a
// mistyped /c) ends the run before the lock would leave a file of its own behind. The
// configuration always exists while a commit replaces it: the old file is kept by a
// link and the new one renamed over it.
void RequireOwnConfig() {
  OsFile file;
  if (!file.Open(achCfgFile, kOsRead)) {
    UtiLogMsg("$ Can't open file: %s\n", achCfgFile.c_str());
    UtiExit(255);
  }
}

// One run at a time, over files that a run stopped halfway left whole: before anything
// is read, the run lock is taken and the commit of an earlier run finished.
void TakeRunLock() {
  if (!UtiCommitLock(BesideOwnConfig(".LCK"), BesideOwnConfig(".CMT"))) UtiExit(255);
  if (!UtiCommitRecover()) UtiExit(255);
}

// The state files (MSGID serials, password failures) live beside the queue file, named
// after the own configuration.
std::string StateFilePath(const char* pszExt) {
  std::string drive, dir, name, path;
  UtiSplitPath(achQueFile.empty() ? achCfgFile : achQueFile, &drive, &dir, nullptr, nullptr);
  UtiSplitPath(achCfgFile, nullptr, nullptr, &name, nullptr);
  UtiMakePath(path, drive, dir, name, pszExt);
  return path;
}

void SetStateFiles() {
  MsgSerialSetStateFile(StateFilePath(".SER"));
  FixThrottleSetStateFile(StateFilePath(".PWF"));
}

// Temporary files of a run that stopped before its commit are of no use to anybody.
void RemoveLeftovers() {
  if (!achSqshCfgFile.empty()) UtiCommitRemoveLeftover(CfgTempPath(CfgFileKind::kSqsh));
  if (!achCfgFile.empty()) UtiCommitRemoveLeftover(CfgTempPath(CfgFileKind::kOwn));
  if (!achQueFile.empty()) {
    std::string tmpPath;
    UtiDefaultExt(tmpPath, achQueFile, ".$Q$", true);
    UtiCommitRemoveLeftover(tmpPath);
  }
}

ConfigChanges CollectChanges() {
  ConfigChanges changes{false, false, cfg.fPackersChanged != 0};
  for (const AreaRec* pArea = cfg.pAreas; pArea; pArea = pArea->pNext) {
    if (pArea->flags & fSqshChanged) changes.fSqshChanged = true;
    if (pArea->flags & fOwnChanged) changes.fOwnChanged = true;
  }
  for (const NodeRec* pNode = cfg.pNodes; pNode; pNode = pNode->pNext) {
    if (pNode->fPasswordChanged) changes.fOwnChanged = true;
  }
  return changes;
}

void RunCommand(int argc, char** argv) {
  // What a scan changes comes from its requests; AutoCreate works on its own.
  if (wCommand != kCmdScan && wCommand != kCmdAutoCreate) UtiHistoryFromCommandLine();
  switch (wCommand) {
    case kCmdScan: FixScanNetMail(); break;
    case kCmdAutoCreate:
      FixScanBadMail(argc, argv);
      ExeNotifyNewAreas();
      break;
    case kCmdNotify: FixNotify(); break;
    case kCmdReport: FixReport(argc, argv); break;
    case kCmdSync: FixSync(); break;
    case kCmdMaint: FixMaint(argc, argv); break;
    case kCmdDumpNode: FixDumpNode(argc, argv); break;
    case kCmdDumpUplink: FixDumpUplink(argc, argv); break;
    case kCmdDumpArea: FixDumpArea(argc, argv); break;
    case kCmdHistory: FixHistory(argc, argv); break;
    case kCmdLinks: FixLinks(argc, argv); break;
    case kCmdExport: FixExport(argc, argv); break;
    default: FixManualCommand(argc, argv); break;
  }
  UtiHistoryFromMaintenance();
}

}  // namespace

void FixMain(int argc, char** argv) {
  FixParseCommandLine(argc, argv);
  if (wCommand == kCmdCheck) {
    FixCheck();
    UtiExit(0);
  }
  UtiReadQueue(achQueFile, [](QueueEntry* pEntry) { UtiMaintainQueueEntry(pEntry); });
  FixCountQueuedFreqs();
  CheckMemory();

  RunCommand(argc, argv);

  UtiSendAreaFix();
  UtiSendFiles();
  ExeCreateNotifications();
  UtiFindIdleAreas();
  UtiWriteQueue(achQueFile);
  if (!FixUpdateConfigs()) UtiCommitFail();
  UtiSaveAreaList();
  MsgSerialPrepareCommit();
  FixThrottlePrepareCommit();
  FixCommitRun();
  FixShutdown();
  UtiExit(wResult);
}

void FixParseCommandLine(int argc, char** argv) {
  if (argc >= 2 && FixIsVersionWord(argv[1])) {
    FixShowVersion();
    UtiExit(0);
  }
  FixShowBanner();
  if (argc >= 2 && FixIsHelpWord(argv[1])) {
    FixShowHelp();
    UtiExit(0);
  }
  if (argc < 2) {
    FixShowUsage();
    UtiExit(255);
  }

  wCommand = FixLookupCommand(argv[1]);
  if (wCommand == 0) {
    UtiLogMsg("! Invalid command: '%s'\n", argv[1]);
    UtiExit(255);
  }
  if (wCommand == kCmdCheck) RunFlags |= fCheckOnly;

  if (wCommand == kCmdExport) FixSetAsideExportOutput();
  int iFirst = FixFirstOptionArg(wCommand);
  unsigned long kbWorkBuf = 0;
  if (int iBad = FixScanOptions(argc, argv, iFirst, &kbWorkBuf)) {
    UtiLogMsg("! Invalid option: '%s'\n", argv[iBad]);
    UtiExit(255);
  }

  cbWorkBuf = FixWorkBufSize(kbWorkBuf);
  pchWorkBuf = static_cast<char*>(UtiAlloc(cbWorkBuf, kAllocZero));
  if (!pchWorkBuf) {
    UtiLogMsg("! Insuffucient memory (workbuff): %u\n", unsigned(cbWorkBuf));
    UtiExit(255);
  }

  if (ReportsByMessage(wCommand)) {
    RunFlags |= fMsgReport;
  } else if (!RunFlagSet(fMsgReport) || AnswersOnConsole(wCommand)) {
    RunFlags |= fConsoleEcho;
  }

  AddOwnRobotName();

  const char* pszSquish = OsGetEnv("SQUISH");
  if (pszSquish && *pszSquish) FixConfigFromSquishEnv(pszSquish);
  FixApplyPathOptions(argc, argv, iFirst);

  std::string tried;
  if (achCfgFile.empty() && !FixLocateConfig(&tried)) {
    UtiLogMsg("! Can't locate Tarvik config file (looked for %s)\n", tried.c_str());
    UtiExit(255);
  }
  std::string full;
  if (!UtiFullPath(full, achCfgFile)) {
    UtiLogMsg("! Invalid file path: %s\n", achCfgFile.c_str());
    UtiExit(255);
  }
  achCfgFile = full;

  RequireOwnConfig();
  // Check may run beside another run: it takes no lock, finishes no commit, removes no
  // leftover and opens no mail.
  if (!RunFlagSet(fCheckOnly)) TakeRunLock();
  CfgReadConfig();
  if (RunFlagSet(fCheckOnly)) return;
  RemoveLeftovers();
  SetStateFiles();
  FixSettleChangeMarks();

  if (!StartMessageBase()) {
    UtiLogMsg("! Message base initialization failed\n");
    UtiExit(255);
  }
  FixOpenNetMail();
}

void FixSettleChangeMarks() {
  if (RunFlagSet(fUpdateConfigs)) {
    if (cfg.pAllowPacker) cfg.fPackersChanged = 1;
    return;
  }
  for (AreaRec* pArea = cfg.pAreas; pArea; pArea = pArea->pNext)
    pArea->flags &= static_cast<uint16_t>(~(fSqshChanged | fOwnChanged));
}

bool FixUpdateConfigs() {
  ConfigChanges changes = CollectChanges();
  bool fAll = RunFlagSet(fUpdateConfigs);
  // Squish's file always comes first; a failure there leaves the own file alone.
  if (fAll || changes.fSqshChanged || changes.fPackersChanged) {
    if (!CfgUpdateFile(CfgFileKind::kSqsh)) return false;
  }
  if (fAll || changes.fOwnChanged) {
    if (!CfgUpdateFile(CfgFileKind::kOwn)) return false;
  }
  return true;
}

void FixCommitRun() {
  // The messages of the run reach the disk before anything that tells the next run they
  // were sent: the commit, then the requests deleted.
  if (!MsgFlushSent()) UtiCommitFail();
  if (!UtiCommitRun()) {
    FixShutdown();
    UtiExit(255);
  }
}

void FixShutdown() {
  FixCloseNetMail();
  if (MbShutdown() != 0) UtiLogMsg("! Message base shutdown failed\n");
  if (RunFlagSet(fTestMode)) {
    UtiLogMsg("* TEST MODE -- REQUESTS NOT MARKED, CONFIGS NOT UPDATED%s\n",
              RunFlagSet(fTestNoQueue) ? ", QUEUE NOT SAVED" : "");
  }
  UtiFree(pchWorkBuf);
  pchWorkBuf = nullptr;
  cbWorkBuf = 0;
}
