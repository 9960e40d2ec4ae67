/*
 * Turns the command word and options into run state: bits in RunFlags, a work buffer size and the
 * names of the configuration, log and queue files. The options are read in two passes over the
 * same arguments: FixScanOptions checks the letters and sets flags, then FixApplyPathOptions
 * stores the file names. Both read the global wCommand, so it must be set before them. The
 * functions that set file names overwrite the same globals, so the last one to run decides.
 */
#include "frame/fix_cmdline.h"

#include <cstring>

#include <cstdlib>

#include "frame/checked.h"
#include "frame/paths.h"
#include "frame/run_state.h"
#include "platform/os.h"

TRV_MODULE("TRVFIX");

// Short forms need rows of their own, because the lookup compares whole words. Id 0 is reserved
// for an unknown word. The test fixes the row count and some positions, so a new row means
// changing it too.
const CommandRow kCommandTable[] = {
    {"Scan", kCmdScan},         {"S", kCmdScan},
    {"Add", kCmdAdd},           {"A", kCmdAdd},
    {"Link", kCmdAdd},          {"Delete", kCmdDelete},
    {"Del", kCmdDelete},        {"D", kCmdDelete},
    {"Unlink", kCmdDelete},     {"Passive", kCmdPassive},
    {"Active", kCmdActive},     {"List", kCmdList},
    {"L", kCmdList},            {"Query", kCmdQuery},
    {"Q", kCmdQuery},           {"Linked", kCmdQuery},
    {"LN", kCmdQuery},          {"Unlinked", kCmdUnlinked},
    {"UL", kCmdUnlinked},       {"Notify", kCmdNotify},
    {"N", kCmdNotify},          {"Report", kCmdReport},
    {"R", kCmdReport},          {"Help", kCmdHelp},
    {"H", kCmdHelp},            {"Rules", kCmdRules},
    {"Ru", kCmdRules},          {"AutoCreate", kCmdAutoCreate},
    {"AC", kCmdAutoCreate},     {"Create", kCmdCreate},
    {"Destroy", kCmdDestroy},   {"Avail", kCmdAvail},
    {"Maintenance", kCmdMaint}, {"Maint", kCmdMaint},
    {"ReLink", kCmdReLink},     {"ReFReq", kCmdReFReq},
    {"ReKill", kCmdReKill},     {"Sync", kCmdSync},
    {"DumpNode", kCmdDumpNode}, {"DumpUplink", kCmdDumpUplink},
    {"DumpArea", kCmdDumpArea},
    {"History", kCmdHistory},
    {"Check", kCmdCheck},
    {"Links", kCmdLinks},
    {"Export", kCmdExport},
};
const int numCommandRows = sizeof kCommandTable / sizeof kCommandTable[0];

namespace {

const char kOwnCfgName[] = "Tarvik.CFG";
constexpr uint16_t kDefaultWorkBuf = 16384;
constexpr uint16_t kLargestWorkBuf = 65280;

// Needs an argument of at least one character. A lone "-" yields the terminating zero, which
// FixScanOptions refuses as an invalid option.
char OptionLetter(const char* pszArg) {
  char ch = pszArg[1];
  return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + ('a' - 'A')) : ch;
}

// The kilobytes of a /b option: the decimal digits after the letter, 0 when there are
// none. Reading stops at 64, since every value from there on means the largest buffer.
unsigned long WorkBufKb(const char* psz) {
  unsigned long value = 0;
  // The limit is tested before each digit, so the value cannot pass 63 * 10 + 9 = 639 and never
  // overflows. "200" goes 2, 20, 200 and stops.
  for (; *psz >= '0' && *psz <= '9' && value < 64; ++psz)
    value = value * 10 + static_cast<unsigned long>(*psz - '0');
  return value;
}

}  // namespace

uint16_t FixLookupCommand(const char* pszWord) {
  for (int i = 0; i < numCommandRows; ++i)
    if (X_STRICMP(pszWord, kCommandTable[i].pszName) == 0) return kCommandTable[i].wCommand;
  return 0;
}

bool FixIsOption(const char* pszArg) { return pszArg[0] == '-' || pszArg[0] == '/'; }

int FixOptionsEnd(int argc, char** argv, int iFirst) {
  for (int i = iFirst; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return i;
  }
  return argc;
}

// Starting at 1 is harmless for a command word such as "scan": it has no leading "-" or "/" and is
// skipped by the scan.
int FixFirstOptionArg(uint16_t wCommand) {
  bool fNoNodeArg = wCommand == kCmdScan || wCommand == kCmdNotify || wCommand == kCmdAutoCreate ||
                    wCommand == kCmdCheck || wCommand == kCmdLinks;
  return fNoNodeArg ? 1 : 2;
}

// Returning 0 for success is unambiguous, since argv[0] is the program name and scanning starts at
// 1 or 2. Flags from options before an invalid one stay set. Without a /b the value in *pKbWorkBuf
// is untouched, so the caller must set it to 0 first.
int FixScanOptions(int argc, char** argv, int iFirst, unsigned long* pKbWorkBuf) {
  for (int i = iFirst, iEnd = FixOptionsEnd(argc, argv, iFirst); i < iEnd; ++i) {
    const char* pszArg = argv[i];
    if (!FixIsOption(pszArg)) continue;
    switch (OptionLetter(pszArg)) {
      case 'b': *pKbWorkBuf = WorkBufKb(pszArg + 2); break;
      case 'e': RunFlags |= fOptionE; break;
      case 'f': RunFlags |= fNoForward; break;
      case 'm': RunFlags |= fMsgReport; break;
      case 'n': RunFlags |= fNoForceFlags; break;
      case 'o': RunFlags |= fOverride; break;
      case 'u': RunFlags |= fUpdateConfigs; break;
      case 'v': RunFlags |= fVerbose | fConsoleEcho; break;
      case 'x':
        RunFlags |= fTestMode;
        // OptionLetter has folded the case, so the raw character is read again: /x sets fTestMode
        // alone, /X adds fTestNoQueue.
        if (pszArg[1] == 'X') RunFlags |= fTestNoQueue;
        break;
      case 'h':
        if (wCommand != kCmdExport) return i;  // the web page form of Export
        break;
      case '*': case 'c': case 'g': case 'l': case 'q': case 's':
        break;  // handled later, by the path options and the commands
      case 'd':
        if (wCommand != kCmdHistory) return i;
        break;  // History's days, read by the command
      default:
        return i;
    }
  }
  return 0;
}

uint16_t FixWorkBufSize(unsigned long kb) {
  if (kb == 0) return kDefaultWorkBuf;
  // 63 gives 64512, which still fits 16 bits; 64 * 1024 would be 65536 and wrap to 0.
  if (kb < 64) return static_cast<uint16_t>(kb * 1024);
  return kLargestWorkBuf;
}

void FixConfigFromSquishEnv(const char* pszSquish) {
  // The extension is added first, then the folder is taken from the result. A value without a
  // folder, such as "squish.cfg", leaves the own configuration as plain "Tarvik.CFG".
  UtiDefaultExt(achSqshCfgFile, pszSquish, ".CFG", false);
  std::string drive, dir;
  UtiSplitPath(achSqshCfgFile, &drive, &dir, nullptr, nullptr);
  // Case kept: upper-casing would name another file on a case-sensitive file system.
  UtiMakePath(achCfgFile, drive, dir, "Tarvik", ".CFG");
}

void FixApplyPathOptions(int argc, char** argv, int iFirst) {
  for (int i = iFirst, iEnd = FixOptionsEnd(argc, argv, iFirst); i < iEnd; ++i) {
    const char* pszArg = argv[i];
    if (!FixIsOption(pszArg)) continue;
    // For a lone "-" this points just past the terminator, but it is not read, because that letter
    // reaches the default case.
    const char* pszValue = pszArg + 2;
    switch (OptionLetter(pszArg)) {
      case 'c': UtiDefaultExt(achCfgFile, pszValue, ".CFG", false); break;
      case 'l':
        // Export's bare /l asks for the link addresses; the log option names a file.
        if (*pszValue || wCommand != kCmdExport) UtiDefaultExt(achLogFile, pszValue, ".LOG", false);
        break;
      case 'q': UtiDefaultExt(achQueFile, pszValue, ".QUE", false); break;
      case 's': UtiDefaultExt(achSqshCfgFile, pszValue, ".CFG", false); break;
      default: break;
    }
  }
}

// A file in the current folder wins over the system one. When neither exists, achCfgFile keeps its
// old value; *pTried is written only in that case.
bool FixLocateConfig(std::string* pTried) {
  // OsIsFile finds the name without regard to case, so tarvik.cfg answers too.
  if (OsIsFile(kOwnCfgName)) {
    achCfgFile = kOwnCfgName;
    return true;
  }
  std::string inSystemDir;
  UtiMakePath(inSystemDir, "", OsSystemConfigDir(), "Tarvik", ".CFG");
  if (OsIsFile(inSystemDir)) {
    achCfgFile = inSystemDir;
    return true;
  }
  if (pTried) {
    std::string current, inCurrent;
    OsCurrentDir(current);
    UtiMakePath(inCurrent, "", current, "Tarvik", ".CFG");
    *pTried = inCurrent + " and " + inSystemDir;
  }
  return false;
}
