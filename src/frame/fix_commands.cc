#include "frame/fix_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/cfg_check.h"
#include "config/cfg_descr.h"
#include "config/cfg_ops.h"
#include "config/cfg_records.h"
#include "frame/fatal.h"
#include "frame/fix_cmdline.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "mail/mail_areas.h"
#include "mail/msg_writer.h"
#include "mail/req_items.h"
#include "msgbase/msgbase.h"
#include "platform/os.h"
#include "queue/que_history.h"
#include "queue/que_file.h"
#include "requests/exe_help.h"
#include "requests/exe_create.h"
#include "requests/exe_forward.h"
#include "requests/exe_link.h"
#include "requests/exe_lists.h"
#include "requests/exe_remote.h"
#include "util/uti_addr.h"
#include "util/uti_files.h"
#include "util/uti_strings.h"
#include "util/uti_wild.h"

namespace {

const char kRobotName[] = "Tarvik";

// ---- Arguments -----------------------------------------------------------------------------

// The arguments from argv[iFirst] on that are not options, in order: an argument after
// "--" is never one.
std::vector<char*> PlainArguments(int argc, char** argv, int iFirst) {
  std::vector<char*> out;
  int iEnd = FixOptionsEnd(argc, argv, iFirst);
  for (int i = iFirst; i < argc; ++i) {
    if (i == iEnd) continue;
    if (i > iEnd || !FixIsOption(argv[i])) out.push_back(argv[i]);
  }
  return out;
}

// The address of argv[2], read against the primary address; missing or invalid ends the
// run.
NetAddr RequiredAddress(int argc, char** argv) {
  if (argc < 3) {
    UtiLogMsg("! Node address missing\n");
    UtiExit(255);
  }
  NetAddr addr = netPrimary;
  if (!UtiParseAddr(argv[2], &addr)) {
    UtiLogMsg("! Invalid node address: '%s'\n", argv[2]);
    UtiExit(255);
  }
  return addr;
}

// ---- Replies ------------------------------------------------------------------------------

// Opens the reply to the node (or, without a node record, to "SysOp" at the address)
// when the report goes by netmail.
void StartReport(const NetAddr& addr, const NodeRec* pNode, uint16_t wExtraAttr,
                 const char* pszSubj) {
  if (!RunFlagSet(fMsgReport)) return;
  MsgStartReply(UtiMatchOwnAddr(addr), kRobotName, addr, UtiNodeSysop(pNode),
                uint16_t(UtiNodeMsgAttr(pNode) | wExtraAttr), pszSubj, true);
}

void SendReport() {
  if (RunFlagSet(fMsgReport)) MsgSendReply();
}

// ---- Per-node commands --------------------------------------------------------------------

struct LinkCommand {
  uint16_t wCommand;
  char chSign;           // what its tags count as: written with "+" or with "-"
  ExeHandler pfnArea;    // for a tag or mask
  ExeHandler pfnGroups;  // for group letters
};
const LinkCommand kLinkCommands[] = {
    {kCmdAdd, '+', ExeLinkArea, ExeLinkGroups},
    {kCmdDelete, '-', ExeUnlinkArea, ExeUnlinkGroups},
    {kCmdPassive, '-', ExePassiveArea, ExePassiveGroups},
    {kCmdActive, '+', ExeActiveArea, ExeActiveGroups},
};

const LinkCommand* FindLinkCommand(uint16_t wCommand) {
  for (const LinkCommand& c : kLinkCommands) {
    if (c.wCommand == wCommand) return &c;
  }
  return nullptr;
}

// The commands that take no tags: the lists (which take words that filter them) and
// the usage help.
ExeHandler ListHandlerOf(uint16_t wCommand) {
  switch (wCommand) {
    case kCmdList: return ExeListAreas;
    case kCmdQuery: return ExeListLinked;
    case kCmdUnlinked: return ExeListUnlinked;
    case kCmdAvail: return ExeListUplinkAreas;
    case kCmdHelp: return ExeSendHelp;
    default: return nullptr;
  }
}

// The words after the address of a list command in the form the request parser gives
// a list: the first word upper-cased, a zero, the others joined by blanks, a zero.
std::string ListWords(int argc, char** argv) {
  std::string words;
  std::vector<char*> args = PlainArguments(argc, argv, 3);
  for (size_t i = 0; i < args.size(); ++i) {
    if (i == 1) words += '\0';
    if (i > 1) words += ' ';
    for (const char* p = args[i]; *p; ++p) words += i == 0 ? UtiToUpper(*p) : *p;
  }
  words += std::string(2, '\0');
  return words;
}

// Link, Unlink, Passive or Active over the tags, masks and group options of the command
// line, then the summary of the changes.
void RunLinkCommand(NodeRec* pNode, const LinkCommand& c, int argc, char** argv) {
  int iEnd = FixOptionsEnd(argc, argv, 3);
  for (int i = 3; i < argc; ++i) {
    if (i == iEnd) continue;
    std::string arg = argv[i];
    if (i < iEnd && FixIsOption(argv[i])) {
      char chOption = arg.size() > 1 ? arg[1] : '\0';
      std::string groups;
      if (chOption == 'g' || chOption == 'G') {
        groups = arg.substr(2);
      } else if (chOption == '*') {
        const char* pszOwn = pNode->pszGroup ? pNode->pszGroup : "";
        groups = RunFlagSet(fOverride) ? achAllGroups : std::string(pszOwn);
      } else {
        continue;  // the run's options, read already
      }
      c.pfnGroups(pNode, groups.data());
      continue;
    }
    ExeForEachItem(pNode, FixReadItem(arg.c_str(), c.chSign), c.pfnArea);
  }
  if (!ExeLinkSummary(pNode)) {
    UtiReplyPrintf("\nLinks not changed for node %s\n", UtiFormatAddr(pNode->netAddr));
  }
}

// The commands that take tags from the command line (options are the run's, read
// already), how each tag is walked, and the operation; then the summary of any link
// changes.
enum class TagWalk {
  kAreas,    // the tag, or every area a mask matches
  kQueue,    // the tag, or every queue entry a mask matches
  kAsGiven,  // the tag as it stands: Create and Destroy walk no mask over existing areas
};
struct TagCommand {
  uint16_t wCommand;
  TagWalk walk;
  ExeHandler pfnOperation;
};
const TagCommand kTagCommands[] = {
    {kCmdRules, TagWalk::kAreas, ExeRulesArea},     {kCmdReLink, TagWalk::kAreas, ExeReLinkArea},
    {kCmdReFReq, TagWalk::kQueue, ExeReFReqArea},   {kCmdReKill, TagWalk::kQueue, ExeReKillArea},
    {kCmdCreate, TagWalk::kAsGiven, ExeCreateArea}, {kCmdDestroy, TagWalk::kAsGiven, ExeDestroyArea},
};

const TagCommand* FindTagCommand(uint16_t wCommand) {
  for (const TagCommand& c : kTagCommands) {
    if (c.wCommand == wCommand) return &c;
  }
  return nullptr;
}

void RunTagCommand(NodeRec* pNode, const TagCommand& c, int argc, char** argv) {
  for (char* pszArg : PlainArguments(argc, argv, 3)) {
    std::string arg = pszArg;
    switch (c.walk) {
      case TagWalk::kAreas: ExeForEachArea(pNode, arg.data(), c.pfnOperation); break;
      case TagWalk::kQueue: ExeForEachQueued(pNode, arg.data(), c.pfnOperation); break;
      case TagWalk::kAsGiven:
        arg += '\0';  // the handlers find the rest of a request line after the tag: none here
        c.pfnOperation(pNode, arg.data());
        break;
    }
  }
  ExeLinkSummary(pNode);
}

// ---- Maint ---------------------------------------------------------------------------------

// The number after the first flag token that begins with the prefix ("-$m"); 0 when none.
uint32_t FlagNumber(const char* pszFlags, const char* pszPrefix) {
  size_t cchPrefix = std::strlen(pszPrefix);
  for (const char* p = pszFlags; p && *p;) {
    UtiSkipBlanks(p);
    const char* pEnd = UtiFlagTokenEnd(p, false);
    if (static_cast<size_t>(pEnd - p) > cchPrefix && strncasecmp(p, pszPrefix, cchPrefix) == 0) {
      return static_cast<uint32_t>(std::strtoul(p + cchPrefix, nullptr, 10));
    }
    if (pEnd == p) break;
    p = pEnd;
  }
  return 0;
}

// Sets a Squish base's limits from its flags -$m, -$s and -$d. Test mode writes into no
// base: it does not even open one, since a lock may put right what a stopped write left.
void SetAreaLimits(const AreaRec* pArea) {
  const char* pszFlags = pArea->pszSqshFlags;
  bool fSquish = UtiIsSquishBase(pszFlags);
  uint32_t dwMaxMsgs = FlagNumber(pszFlags, "-$m");
  uint32_t dwSkipMsgs = FlagNumber(pszFlags, "-$s");
  uint32_t dwKeepDays = FlagNumber(pszFlags, "-$d");
  if (RunFlagSet(fTestMode)) {
    if (fSquish) {
      UtiLogMsg("- Limits of %s: %u msgs, skip %u, %u days (test mode, not written)\n",
                pArea->achTag, unsigned(dwMaxMsgs), unsigned(dwSkipMsgs), unsigned(dwKeepDays));
    }
    return;
  }
  AreaHandle* pHandle = FixOpenEchoArea(pArea);
  if (!pHandle) return;
  if (fSquish && MbSetLimits(pHandle, dwMaxMsgs, dwSkipMsgs, dwKeepDays) != 0) {
    UtiLogMsg("! Can't set the limits of area %s -- %s\n", pArea->achTag, MbErrorText(MbLastError));
  }
  FixCloseEchoArea(pArea, pHandle);
}

void RunMaintCommands(const AreaRec* pArea, const std::vector<char*>& commands) {
  std::string tag;
  if (!UtiTagArgument(pArea->achTag, tag)) {
    // A tag with a double quote is never passed: no command runs for the area.
    errno = EINVAL;
    for (const char* pszCommand : commands) UtiLogCantRun(pszCommand, pArea->achTag);
    return;
  }
  bool fPassthru = UtiIsPassthru(pArea->pszSqshFlags);
  std::vector<std::string> args = {tag, pArea->pszPath ? pArea->pszPath : "",
                                   UtiIsSquishBase(pArea->pszSqshFlags) ? "Squish" : "Msg",
                                   fPassthru ? "PassThru" : "NotPassThru"};
  std::string argText;
  for (const std::string& arg : args) argText += " " + arg;
  for (const char* pszCommand : commands) {
    UtiRunLogged(pszCommand, args, pszCommand + argText, tag);
  }
}

// ---- History -------------------------------------------------------------------------------

constexpr int64_t kSecondsPerDay = 86400;
constexpr unsigned long kMaxHistoryDays = 100000;

// The first moment of the last `days` days, as /d<days> gives it; 0 when there is none.
// An invalid value ends the run.
uint32_t HistorySince(int argc, char** argv) {
  uint32_t dwSince = 0;
  for (int i = 2, iEnd = FixOptionsEnd(argc, argv, 2); i < iEnd; ++i) {
    const char* pszArg = argv[i];
    if (!FixIsOption(pszArg) || (pszArg[1] != 'd' && pszArg[1] != 'D')) continue;
    char* pEnd = nullptr;
    unsigned long days = std::strtoul(pszArg + 2, &pEnd, 10);
    if (!UtiIsDigit(pszArg[2]) || *pEnd || days == 0 || days > kMaxHistoryDays) {
      UtiLogMsg("! Invalid option: '%s'\n", pszArg);
      UtiExit(255);
    }
    int64_t since = static_cast<int64_t>(OsTimeNow()) - static_cast<int64_t>(days) * kSecondsPerDay;
    dwSince = since > 0 ? static_cast<uint32_t>(since) : 0;
  }
  return dwSince;
}

// An argument with ":" or "/" is a node's address, anything else an area mask.
void HistoryTarget(const char* pszArg, HistoryFilter& filter) {
  if (!std::strpbrk(pszArg, ":/")) {
    filter.mask = pszArg;
    return;
  }
  filter.fAddress = true;
  filter.netAddr = netPrimary;
  if (!UtiParseAddr(pszArg, &filter.netAddr)) {
    UtiLogMsg("! Invalid node address: '%s'\n", pszArg);
    UtiExit(255);
  }
}

// ---- Dumps ---------------------------------------------------------------------------------

std::string FlagLine(const FlagLetters* pLetters, int count, uint32_t flags) {
  std::string line = "-  flags:";
  for (int i = 0; i < count; ++i) {
    line += ' ';
    line += (flags & pLetters[i].bit) ? '+' : '-';
    line += pLetters[i].pszLetters;
  }
  return line + "\n";
}

const char* Text(const char* psz) { return psz ? psz : ""; }

void DumpNode(const NodeRec* pNode) {
  UtiLogMsg("* Dump node\n");
  UtiLogMsg("-  netAddr: %s\n", UtiFormatAddr(pNode->netAddr));
  UtiLogMsg("-  pszSysop: '%s'\n", Text(pNode->pszSysop));
  UtiLogMsg("-  pszGroup, pszGroupSpec: '%s', '%s'\n", Text(pNode->pszGroup),
            Text(pNode->pszGroupSpec));
  UtiLogMsg("-  numFreq, maxFreq: %u, %u\n", unsigned(pNode->numFreq), unsigned(pNode->maxFreq));
  UtiLogMsg("-  numRescan, maxRescan: %u, %u\n", unsigned(pNode->numRescan),
            unsigned(pNode->maxRescan));
  UtiLogMsg("-  maxLinks: %u\n", unsigned(pNode->maxLinks));
  UtiLogMsg("%s", FlagLine(akNodeFlagLetters, kNodeFlagCount, pNode->flags).c_str());
  UtiLogMsg("-  level: %u\n", unsigned(pNode->level));
  // The password itself never reaches the log.
  UtiLogMsg("-  achPassword: '%s'\n", pNode->achPassword[0] ? "********" : "");
}

void DumpUplink(const UplinkRec* pUplink) {
  NetAddr netAddr = pUplink->pNode ? pUplink->pNode->netAddr : NetAddr{};
  bool fNoFrom = pUplink->netFrom == NetAddr{};
  UtiLogMsg("* Dump uplink\n");
  UtiLogMsg("-  netAddr: %s\n", UtiFormatAddr(netAddr));
  UtiLogMsg("-  pszName: '%s'\n", Text(pUplink->pszName));
  UtiLogMsg("-  level: %u\n", unsigned(pUplink->level));
  UtiLogMsg("-  From netAddr: %s\n", UtiFormatAddr(fNoFrom ? netPrimary : pUplink->netFrom));
  UtiLogMsg("%s", FlagLine(akUplinkFlagLetters, 5, pUplink->flags).c_str());
  UtiLogMsg("-  masks:\n");
  for (const TagString* p = pUplink->masks; p; p = p->pNext) UtiLogMsg("-   '%s'\n", p->achText);
}

std::string LinkLine(const char* pszTitle, const AreaRec* pArea, bool fActiveLinks) {
  std::string line = pszTitle;
  for (const LinkRec* p = pArea->pLinks; p; p = p->pNext) {
    if (((p->flags & fActive) != 0) != fActiveLinks) continue;
    line += ' ';
    line += UtiFormatAddr(p->netAddr);
  }
  return line + "\n";
}

void DumpArea(const AreaRec* pArea) {
  static const FlagLetters kAreaFlags[3] = {{"R", fAreaR}, {"V", fAreaV}, {"I", fAreaI}};
  UtiLogMsg("* Dump area\n");
  UtiLogMsg("-  achTag: '%s'\n", pArea->achTag);
  UtiLogMsg("-  chGroup: '%c'\n", pArea->chGroup ? pArea->chGroup : ' ');
  UtiLogMsg("-  pszDescr: '%s'\n", Text(pArea->pszDescr));
  UtiLogMsg("-  pszSqshFlags: '%s'\n", Text(pArea->pszSqshFlags));
  UtiLogMsg("-  pszPath: '%s'\n", Text(pArea->pszPath));
  UtiLogMsg("-  pszRules: '%s'\n", Text(pArea->pszRules));
  UtiLogMsg("%s", FlagLine(kAreaFlags, 3, pArea->flags).c_str());
  UtiLogMsg("-  level: %u\n", unsigned(pArea->level));
  UtiLogMsg("%s", LinkLine("-  Active links:", pArea, true).c_str());
  UtiLogMsg("%s", LinkLine("-  Passive links:", pArea, false).c_str());
}

// Dumps the records named by the arguments, or every record when none is named.
template <class Rec, class Named>
void DumpRecords(int argc, char** argv, Rec* pAll, void (*pfnDump)(const Rec*), Named fnNamed) {
  std::vector<char*> names = PlainArguments(argc, argv, 2);
  if (names.empty()) {
    for (const Rec* p = pAll; p; p = p->pNext) pfnDump(p);
    return;
  }
  for (char* pszName : names) {
    if (const Rec* p = fnNamed(pszName)) pfnDump(p);
  }
}

// The record an address argument names; null after the log line when it names none.
template <class Rec>
Rec* ByAddress(const char* pszArg, const char* pszWhat, Rec* (*pfnFind)(const NetAddr&)) {
  NetAddr addr = netPrimary;
  if (!UtiParseAddr(pszArg, &addr)) {
    UtiLogMsg("! Invalid %s address: '%s'\n", pszWhat, pszArg);
    return nullptr;
  }
  Rec* p = pfnFind(addr);
  if (!p) UtiLogMsg("! %c%s %s is not known\n", pszWhat[0] - 32, pszWhat + 1, UtiFormatAddr(addr));
  return p;
}

}  // namespace

void FixManualCommand(int argc, char** argv) {
  const LinkCommand* pLink = FindLinkCommand(wCommand);
  const TagCommand* pTags = FindTagCommand(wCommand);
  ExeHandler pfnList = ListHandlerOf(wCommand);
  if (!pLink && !pTags && !pfnList) {
    UtiLogMsg("! Invalid command: '%s'\n", argv[1]);  // no per-node command of this number
    UtiExit(255);
  }
  NetAddr addr = RequiredAddress(argc, argv);
  NodeRec* pNode = UtiFindNode(addr);
  if (!pNode) {
    UtiLogMsg("! Node %s is not known\n", UtiFormatAddr(addr));
    UtiExit(255);
  }
  ++numManualOp;
  StartReport(pNode->netAddr, pNode, 0, "Manual mode operation report");
  if (pLink) {
    RunLinkCommand(pNode, *pLink, argc, argv);
  } else if (pTags) {
    RunTagCommand(pNode, *pTags, argc, argv);
  } else if (pfnList == ExeSendHelp) {
    char achNoArg[1] = "";
    pfnList(pNode, achNoArg);
  } else {
    std::string words = ListWords(argc, argv);
    pfnList(pNode, words.data());
  }
  SendReport();
  --numManualOp;
}

void FixNotify() {
  for (NodeRec* pNode = cfg.pNodes; pNode; pNode = pNode->pNext) {
    if (pNode->flags & fNodeNoNotify) continue;
    StartReport(pNode->netAddr, pNode, 0, "Node links notification report");
    char achNoArg[1] = "";
    ExeListAreas(pNode, achNoArg);
    SendReport();
  }
}

void FixReport(int argc, char** argv) {
  NetAddr addr = RequiredAddress(argc, argv);
  const NodeRec* pNode = UtiFindNode(addr);
  StartReport(addr, pNode, kAttrKill, "Existing links notification report");
  ExeReportAllLinks(netPrimary);
  SendReport();
}

void FixMaint(int argc, char** argv) {
  std::vector<char*> commands = PlainArguments(argc, argv, 2);
  for (const AreaRec* pArea = cfg.pAreas; pArea; pArea = pArea->pNext) {
    if (UtiFindDestroyedArea(pArea->achTag)) continue;
    if (RunFlagSet(fVerbose)) std::printf("Checking area: %s\n", pArea->achTag);
    if (!UtiIsPassthru(pArea->pszSqshFlags)) SetAreaLimits(pArea);
    RunMaintCommands(pArea, commands);
  }
}

void FixSync() {
  for (AreaRec* pArea = cfg.pAreas; pArea; pArea = pArea->pNext) {
    if (!(pArea->flags & fOwnDefined)) {
      pArea->flags |= fCreated | fOwnChanged;
      pArea->pszDescr = UtiFindDescr(pArea->achTag);
    }
    // No path, no line: an area without one would make Squish's line unreadable.
    if (!(pArea->flags & fSqshDefined) && ExeMakeAreaBase(pArea)) {
      pArea->flags |= fCreated | fSqshChanged;
    }
  }
}

void FixHistory(int argc, char** argv) {
  if (cfg.achHistoryFile.empty()) {
    UtiLogMsg("! No link history: the 'HistoryFile' keyword is missing\n");
    UtiExit(255);
  }
  std::vector<char*> args = PlainArguments(argc, argv, 2);
  if (args.size() > 1) {
    UtiLogMsg("! Invalid argument: '%s'\n", args[1]);
    UtiExit(255);
  }
  HistoryFilter filter;
  if (!args.empty()) HistoryTarget(args[0], filter);
  filter.dwSince = HistorySince(argc, argv);
  if (!UtiPrintHistory(cfg.achHistoryFile, filter)) UtiExit(255);
}

void FixCheck() {
  UtiCheckQueue(achQueFile);
  CfgTotals totals = CfgCheckConfig();
  std::printf("Configuration is valid: %u areas, %u nodes, %u uplinks, %u links\n", totals.numAreas,
              totals.numNodes, totals.numUplinks, totals.numLinks);
}

void FixLinks(int argc, char** argv) { ExeListAreaLinks(PlainArguments(argc, argv, 2)); }

void FixDumpNode(int argc, char** argv) {
  DumpRecords<NodeRec>(argc, argv, cfg.pNodes, DumpNode, [](const char* pszArg) {
    return ByAddress<NodeRec>(pszArg, "node", UtiFindNode);
  });
}

void FixDumpUplink(int argc, char** argv) {
  DumpRecords<UplinkRec>(argc, argv, cfg.pUplinks, DumpUplink, [](const char* pszArg) {
    return ByAddress<UplinkRec>(pszArg, "uplink", UtiFindUplink);
  });
}

void FixDumpArea(int argc, char** argv) {
  DumpRecords<AreaRec>(argc, argv, cfg.pAreas, DumpArea, [](const char* pszArg) {
    AreaRec* pArea = UtiFindArea(pszArg);
    if (!pArea) UtiLogMsg("! Area %s is not known\n", pszArg);
    return pArea;
  });
}
