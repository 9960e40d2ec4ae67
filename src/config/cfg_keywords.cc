// The keywords of the own file that set values, flags and lists of the settings.
#include <string>

#include "config/cfg_flags.h"
#include "config/cfg_handlers.h"
#include "config/cfg_lists.h"
#include "config/cfg_reader.h"
#include "config/cfg_records.h"
#include "config/cfg_tokens.h"
#include "frame/checked.h"
#include "frame/paths.h"
#include "frame/run_state.h"

TRV_MODULE("TRVCFG");

namespace {

// Makes the file path of a path keyword: the name with the default extension when it
// has none, made full. False when that fails; an empty or overlong name fails too.
bool MakeFilePath(std::string& path, const char* pszExt) {
  // The length test covers the name as written, before an extension is added to it.
  if (path.empty() || path.size() >= size_t(kMaxPathLen)) return false;
  std::string withExt;
  // A null pszExt leaves the name alone, as NetMail needs for a folder.
  if (pszExt) {
    UtiDefaultExt(withExt, path, pszExt, false);
  } else {
    withExt = path;
  }
  return UtiFullPath(path, withExt);
}

// SquishCfg, QueueFile and LogFile: the keyword's path is taken only when the command
// line (or the environment) did not name the file already. HistoryFile, which no option
// names, keeps the path of its first line.
void SetFileKeyword(std::string& file, const char* pszArg, const char* pszExt, const char* pszInvalid) {
  // A name that is already set is still completed below, so "given" from the command line becomes
  // "given.QUE" in full, while the keyword's own path is ignored even if it could not be resolved.
  if (file.empty()) file = pszArg;
  // Copied first because MakeFilePath overwrites its argument, and the error has to show the name
  // as it was given.
  std::string shown = file;
  if (!MakeFilePath(file, pszExt)) CfgLineFatal(pszInvalid, shown.c_str());
}

// The once-only keywords that wCfgSeen tracks.
void SeenOnce(uint16_t bit, const char* pszAlready) {
  // The bit is tested before it is set, so the first line passes and the second ends the run.
  if (wCfgSeen & bit) CfgLineFatal("%s", pszAlready);
  wCfgSeen |= bit;
}

// Appends every token of the argument to a tagged string list.
void AddTokens(char* p, TagString** ppList, const char* pszNoMemory) {
  // CfgCutToken moves p past each token; an argument without tokens adds nothing, and repeated
  // keyword lines go on appending to the same list.
  while (char* pszToken = CfgCutToken(p)) {
    if (!UtiTagListAdd(ppList, pszToken, -1, -1)) CfgLineFatal("%s", pszNoMemory);
  }
}

// Numbers of the timeout keywords: up to `count` tokens of decimal digits.
void ReadDayCounts(char* p, uint16_t* const* apValues, int count) {
  // Tokens that are absent leave their values unchanged, and those after the last expected one are
  // not looked at: "14 7 x" with a count of 2 is accepted.
  for (int i = 0; i < count; ++i) {
    char* pszToken = CfgCutToken(p);
    if (!pszToken) return;
    int cch = 0;
    uint16_t value = CfgLeadingNumber(pszToken, &cch);
    // The number must fill the token. "7x" stops at cch 1 on the 'x', and "-1" at cch 0 on the
    // sign, so both are fatal.
    if (pszToken[cch]) CfgLineFatal("Invalid numeric value: '%s'\n", pszToken);
    *apValues[i] = value;
  }
}

// A token of decimal digits only, from 1 to dwMax. False for anything else, a missing
// token included.
bool ReadPositiveNumber(const char* pszToken, uint32_t dwMax, uint32_t* pValue) {
  uint32_t value = 0;
  bool fValid = pszToken != nullptr && *pszToken;
  for (const char* q = pszToken; fValid && *q; ++q) {
    fValid = *q >= '0' && *q <= '9' && value <= dwMax;
    value = value * 10 + uint32_t(*q - '0');
  }
  if (!fValid || value == 0 || value > dwMax) return false;
  *pValue = value;
  return true;
}

}  // namespace

// Lets lines such as SwapEMS be read without an error and without an effect.
void CfgNoAction(char*) {}

void CfgAddress(char* pszArg) {
  // Set without a test, since Address may be repeated; later lines add to the array.
  wCfgSeen |= kSeenAddress;
  // An empty base on every line means the first address must name its zone: "345/6" is fatal,
  // while in "2:345/6 .1 7" the later ones are completed to 2:345/6.1 and 2:345/7.
  NetAddr base{};
  CfgAddAddressList(pszArg, anetAddress, kMaxOwnAddr, &base, "Invalid address: '%s'\n",
                    "Too many addresses: '%s'\n");
  // Has to follow the parsing, which is what fills in the primary address.
  cfg.newAreaDefault.netUplink = netPrimary;
}

void CfgAlias(char* pszArg) { UtiNameListAdd(cfg.apszAlias, kMaxRobotNames, pszArg); }

void CfgIgnoreMsgsFrom(char* pszArg) { UtiNameListAdd(cfg.apszIgnoreFrom, kMaxList16, pszArg); }

void CfgIgnoreKeyword(char* pszArg) {
  char* p = pszArg;
  char* pszToken = CfgCutToken(p);
  // Only the first token counts, so "Foo Bar" adds just Foo; further words need their own lines.
  if (pszToken && !UtiTagListAdd(&cfg.pIgnoreKeyword, pszToken, -1, -1)) {
    CfgLineFatal("Insufficient memory (ignore keyword)\n");
  }
}

void CfgNetMail(char* pszArg) {
  SeenOnce(kSeenNetMail, "'NetMail' keyword is already defined\n");
  const char* pszPath = pszArg;
  // A leading '$' is a switch and not part of the path, so it is skipped before the path is made,
  // and the error text shows the path without it.
  if (*pszPath == '$') {
    RunFlags |= fNetMailSquish;
    ++pszPath;
  }
  std::string path = pszPath;
  if (!MakeFilePath(path, nullptr)) CfgLineFatal("Invalid netmail path: %s\n", pszPath);
  cfg.achNetMail = path;
}

void CfgSquishCfg(char* pszArg) {
  // Checked before the path is handled, so a second line is fatal even when the command line named
  // the file and both keywords would be ignored.
  SeenOnce(kSeenSquishCfg, "'SquishCfg' keyword is already defined\n");
  SetFileKeyword(achSqshCfgFile, pszArg, ".CFG", "Invalid Squish config path: %s\n");
}

void CfgQueueFile(char* pszArg) {
  SeenOnce(kSeenQueueFile, "'QueueFile' keyword is already defined\n");
  SetFileKeyword(achQueFile, pszArg, ".QUE", "Invalid queue file path: %s\n");
}

void CfgLogFile(char* pszArg) {
  // Without a SeenOnce check the keyword may be repeated; the first name stays, because
  // SetFileKeyword finds the string filled.
  SetFileKeyword(achLogFile, pszArg, ".LOG", "Invalid log file path: %s\n");
}

void CfgHistoryFile(char* pszArg) {
  SetFileKeyword(cfg.achHistoryFile, pszArg, nullptr, "Invalid history file path: %s\n");
}

void CfgRescanCommand(char* pszArg) {
  // The stored pointer itself marks the keyword as seen, so no wCfgSeen bit is needed.
  if (cfg.pszRescanCmd) CfgLineFatal("Duplicate rescan command definition\n");
  cfg.pszRescanCmd = UtiStrDup(pszArg);
  if (!cfg.pszRescanCmd) CfgLineFatal("Insufficient memory (rescan command)\n");
}

void CfgAllowPackerRequest(char* pszArg) {
  AddTokens(pszArg, &cfg.pAllowPacker, "Insufficient memory (allowed packer)\n");
}

void CfgHelpFileExt(char* pszArg) {
  AddTokens(pszArg, &cfg.pHelpExt, "Insufficient memory (help file ext)\n");
}

void CfgMaxMsgLineLength(char* pszArg) {
  uint16_t value = CfgLeadingNumberLow16(pszArg);
  // Text without a leading number counts as 0 and so gets 78 as well; 32 is the smallest length
  // kept.
  cfg.wMaxLineLen = value < 32 ? 78 : value;
}

void CfgMaxMsgPartLength(char* pszArg) {
  uint16_t value = CfgLeadingNumberLow16(pszArg);
  // Both out-of-range directions end at cbWorkBuf, so a part length never exceeds it: 500 gives
  // cbWorkBuf, 1024 stays.
  cfg.wMaxPartLen = (value < 1024 || value > cbWorkBuf) ? cbWorkBuf : value;
}

void CfgMaxRequestOutput(char* pszArg) {
  char* p = pszArg;
  const char* pszToken = CfgCutToken(p);
  uint32_t value = 0;
  if (!ReadPositiveNumber(pszToken, kLargestMaxRequestOut, &value)) {
    CfgLineFatal("Invalid MaxRequestOutput value: '%s' (kilobytes, 1 to %lu)\n",
                 pszToken ? pszToken : "", static_cast<unsigned long>(kLargestMaxRequestOut));
  }
  cfg.dwMaxRequestOut = value;
}

void CfgPasswordFailLimit(char* pszArg) {
  char* p = pszArg;
  const char* pszCount = CfgCutToken(p);
  const char* pszHours = CfgCutToken(p);
  uint32_t dwCount = 0;
  uint32_t dwHours = kDefaultPwFailHours;
  const char* pszBad = nullptr;
  if (!ReadPositiveNumber(pszCount, 65535, &dwCount)) {
    pszBad = pszCount ? pszCount : "";
  } else if (pszHours && !ReadPositiveNumber(pszHours, 65535, &dwHours)) {
    pszBad = pszHours;
  }
  if (pszBad) {
    CfgLineFatal("Invalid PasswordFailLimit value: '%s' (failures and hours, 1 to 65535)\n", pszBad);
  }
  cfg.wPwFailLimit = static_cast<uint16_t>(dwCount);
  cfg.wPwFailHours = static_cast<uint16_t>(dwHours);
}

void CfgDefaultAreaDescr(char* pszArg) {
  if (cfg.pszDefAreaDescr) CfgLineFatal("'DefaultAreaDescr' keyword is already defined\n");
  char* p = pszArg;
  // The opening quote is optional. The text runs to the next quote or the end of the line, so
  // "Echo "quoted keeps only Echo and its blank.
  if (*p == '"') ++p;
  char* pszText = p;
  while (*p && *p != '"') ++p;
  *p = '\0';
  // Nothing is stored for an empty text, so a later line can still set the description.
  if (!*pszText) return;
  cfg.pszDefAreaDescr = UtiStrDup(pszText);
  if (!cfg.pszDefAreaDescr) CfgLineFatal("Insufficient memory (def area descr)\n");
}

void CfgDefaultAreaFlags(char* pszArg) {
  // The settings are changed in place, so several lines add up: "+R" followed by "+V+R-V" leaves R
  // set.
  CfgApplyAreaFlags(pszArg, {&cfg.wDefAreaFlags, &cfg.wDefAreaLevel, &cfg.pszDefRules});
}

void CfgDefaultNodeGroups(char* pszArg) {
  if (cfg.pszDefNodeGroups) CfgLineFatal("'DefaultNodeGroups' keyword is already defined\n");
  char* p = pszArg;
  char* pszToken = CfgCutToken(p);
  // The pointer stays null here, so a line without letters does not block a later one.
  if (!pszToken) return;
  std::string groups = CfgGroupLetters(pszToken, false);
  cfg.pszDefNodeGroups = UtiStrDup(groups.c_str());
  if (!cfg.pszDefNodeGroups) CfgLineFatal("Insufficient memory (def node groups)\n");
}

void CfgDefaultNodeFlags(char* pszArg) {
  CfgApplyNodeFlags(pszArg, {&cfg.dwDefNodeFlags, &cfg.wDefNodeLevel, &cfg.wDefMaxFreq,
                             &cfg.wDefMaxRescan, &cfg.wDefMaxLinks});
}

void CfgForwardRequestRefuse(char* pszArg) {
  CfgAddMaskList(pszArg, &cfg.pFreqRefuse, "Insufficient memory (freq refuse areamask)\n");
}

void CfgForwardRequestKeepAreas(char* pszArg) {
  CfgAddMaskList(pszArg, &cfg.pFreqKeep, "Insufficient memory (freq keeparea areamask)\n");
}

void CfgIdlePassthruKeepAreas(char* pszArg) {
  CfgAddMaskList(pszArg, &cfg.pIdleKeep, "Insufficient memory (keep idle areamask)\n");
}

void CfgForwardRequestTimeout(char* pszArg) {
  uint16_t* const apValues[] = {&cfg.wFreqTimeout, &cfg.wFreqWarn};
  ReadDayCounts(pszArg, apValues, 2);
}

void CfgIdlePassthruTimeout(char* pszArg) {
  uint16_t* const apValues[] = {&cfg.wIdleTimeout, &cfg.wIdleWarn, &cfg.wIdleKill};
  ReadDayCounts(pszArg, apValues, 3);
}

void CfgForwardRequestNotify(char* pszArg) {
  CfgAddNotifyList(pszArg, {cfg.anetFreqNotify, cfg.apszFreqNotifyArea, cfg.apszFreqNotifyFile,
                            "Too many notify files: '%s'\n", "Too many notify addresses: '%s'\n",
                            "Too many notify areas: '%s'\n"});
}

void CfgIdlePassthruNotify(char* pszArg) {
  CfgAddNotifyList(pszArg, {cfg.anetIdleNotify, cfg.apszIdleNotifyArea, cfg.apszIdleNotifyFile,
                            "Too many notify files: '%s'\n", "Too many notify addresses: '%s'\n",
                            "Too many notify areas: '%s'\n"});
}

void CfgIdlePassthruIgnoreNodes(char* pszArg) {
  // A local copy, because CfgAddAddressList leaves its base at the last address parsed, and
  // netPrimary must not move.
  NetAddr base = netPrimary;
  CfgAddAddressList(pszArg, cfg.anetIdleIgnore, kMaxList16, &base, "Invalid address: '%s'\n",
                    "Too many addresses: '%s'\n");
}
