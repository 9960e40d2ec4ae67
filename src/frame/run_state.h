// The run state: the command of this run, its option bits, its result word and the
// work buffer. One instance for the process, filled by the command line and the
// configuration reader and read by every module.
#pragma once

#include <cstdint>
#include <string>

// Command identifiers (wCommand).
enum : uint16_t {
  kCmdScan = 1,
  kCmdAutoCreate = 2,
  kCmdAdd = 17,
  kCmdDelete = 18,
  kCmdPassive = 19,
  kCmdActive = 20,
  kCmdList = 21,
  kCmdQuery = 22,
  kCmdUnlinked = 23,
  kCmdAvail = 24,
  kCmdNotify = 33,
  kCmdReport = 34,
  kCmdHelp = 35,
  kCmdRules = 36,
  kCmdCreate = 49,
  kCmdDestroy = 50,
  kCmdSync = 51,
  kCmdMaint = 52,
  kCmdReLink = 53,
  kCmdReFReq = 54,
  kCmdReKill = 55,
  kCmdHistory = 56,
  kCmdDumpNode = 257,
  kCmdDumpUplink = 258,
  kCmdDumpArea = 259,
  kCmdCheck = 260,
  kCmdLinks = 261,
  kCmdExport = 264,
};

// RunFlags bits.
enum : uint32_t {
  fMsgReport = 0x00000001,
  fNetMailSquish = 0x00000002,
  fBadMailSquish = 0x00000004,
  fVerbose = 0x00000008,
  fDetailedLog = 0x00000010,
  fOptionE = 0x00000020,
  fUseReply = 0x00000040,
  fUpdateConfigs = 0x00000080,
  fKeepFailedRequests = 0x00000100,
  fOverride = 0x00000200,
  fUseMsgid = 0x00000400,
  fForceIntl = 0x00000800,
  fUseFullAddr = 0x00001000,
  fAddTearLine = 0x00002000,
  fAddOrigin = 0x00004000,
  fPreserveDestroyed = 0x00008000,
  fNoForceFlags = 0x00010000,
  fOwnPlaceMark = 0x00020000,
  fSqshPlaceMark = 0x00040000,
  fSortAreaTag = 0x00080000,
  fSortAreaGroup = 0x00100000,
  fRescanPassthru = 0x00200000,
  fNoForward = 0x00400000,
  fForwardRetryAll = 0x00800000,
  fIdleIgnorePassive = 0x01000000,
  fForwardPlusOnly = 0x02000000,
  fCheckOnly = 0x04000000,  // Check: read as a run reads, and lock, write or start nothing
  fListTraffic = 0x08000000,
  fAllowPasswordChange = 0x10000000,
  fTestMode = 0x20000000,
  fTestNoQueue = 0x40000000,
  fConsoleEcho = 0x80000000,
};

// Result word bits (the exit code).
enum : uint16_t {
  kResultNetmail = 1,  // a netmail message was written
  kResultArea = 2,     // an echo area was created or rescanned
};

extern uint16_t wCommand;
extern uint32_t RunFlags;
extern uint16_t wResult;
extern uint16_t cbWorkBuf;
extern char* pchWorkBuf;
extern std::string achCfgFile;
extern std::string achSqshCfgFile;
extern std::string achLogFile;  // empty: no log file
extern std::string achQueFile;
extern uint16_t numManualOp;
extern std::string achAllGroups;  // every group letter used by a defined area, once each

inline bool RunFlagSet(uint32_t bits) { return (RunFlags & bits) != 0; }
