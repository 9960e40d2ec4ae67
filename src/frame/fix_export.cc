#include "frame/fix_export.h"

#include <ctime>

#include <nlohmann/json.hpp>

#include "config/cfg_charset.h"
#include "config/cfg_packer.h"
#include "config/cfg_records.h"
#include "frame/fatal.h"
#include "frame/fix_cmdline.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "platform/os.h"
#include "queue/que_file.h"
#include "queue/que_history.h"
#include "requests/exe_traffic.h"
#include "util/uti_addr.h"
#include "util/uti_wild.h"

using nlohmann::ordered_json;

namespace {

// The names a flag bit has in the document.
struct FlagName {
  uint32_t bit;
  const char* pszName;
};

// The node flags in the order of the dump lists: K H C P A O N V I R S F !C !D Y Z M E.
const FlagName kNodeFlagNames[] = {
    {fNodeKill, "kill_sent"},       {fNodeHold, "hold"},
    {fNodeCrash, "crash"},          {fNodeKeepRequest, "keep_requests"},
    {fNodeAutoCreate, "autocreate"}, {fNodeForward, "forward_requests"},
    {fNodeNoPassthru, "no_passthru"}, {fNodeSeeHidden, "see_hidden"},
    {fNodeRules, "rules"},          {fNodeRescan, "rescan"},
    {fNodeSetPacker, "set_packer"}, {fNodeForceCreate, "force_create"},
    {fNodeCreate, "create"},        {fNodeDestroy, "destroy"},
    {fNodeNoNotify, "no_notify"},   {fNodeNoHostReply, "no_host_reply"},
    {fNodeActForOthers, "act_for_others"}, {fNodeLinkLimit, "link_limit"},
};

// The uplink flags A + * C N.
const FlagName kUplinkFlagNames[] = {
    {fUplinkAreaFix, "areafix"}, {fUplinkNoPlus, "no_plus"},     {fUplinkSingle, "single"},
    {fUplinkLower, "lower_case"}, {fUplinkNoPassthru, "no_passthru"},
};

// The own file's area flags R V I.
const FlagName kAreaFlagNames[] = {
    {fAreaR, "rescan"}, {fAreaV, "visible"}, {fAreaI, "rules"},
};

template <size_t N>
ordered_json FlagsObject(uint32_t flags, const FlagName (&names)[N]) {
  ordered_json out = ordered_json::object();
  for (const FlagName& f : names) out[f.pszName] = (flags & f.bit) != 0;
  return out;
}

ordered_json Address(const NetAddr& addr) { return UtiFormatAddr(addr); }

// A text of the configuration that may be missing: null then.
ordered_json TextOrNull(const char* psz) {
  return psz ? ordered_json(psz) : ordered_json(nullptr);
}

// Descriptions and names: 8-bit text in the TextCharset.
ordered_json Text8OrNull(const char* psz) {
  return psz ? ordered_json(CfgTextToUtf8(psz)) : ordered_json(nullptr);
}

// Squish's flags as written, without the blanks that part them from the links.
ordered_json SquishFlags(const char* pszFlags) {
  if (!pszFlags) return nullptr;
  std::string flags = pszFlags;
  flags.erase(flags.find_last_not_of(" \t") + 1);
  return flags;
}

// With ListTraffic: the count of messages in the area's base and the date of the newest,
// both null for a passthru area or a base that could not be read, the date null for a
// base without messages or without a date.
void AddTraffic(ordered_json& out, const AreaRec& area) {
  const ExeTraffic& traffic = ExeAreaTraffic(&area);
  bool fCounted = traffic.kind == ExeTraffic::Kind::kCounted;
  out["messages"] = fCounted ? ordered_json(traffic.numMsgs) : ordered_json(nullptr);
  bool fDated = fCounted && traffic.achNewest[0];
  out["last_message"] = fDated ? ordered_json(traffic.achNewest) : ordered_json(nullptr);
}

ordered_json AreaJson(const AreaRec& area) {
  ordered_json links = ordered_json::array();
  for (const LinkRec* p = area.pLinks; p; p = p->pNext) {
    links.push_back({{"address", UtiFormatAddr(p->netAddr)}, {"active", (p->flags & fActive) != 0}});
  }
  ordered_json own = FlagsObject(area.flags, kAreaFlagNames);
  own["rules_file"] = TextOrNull(area.pszRules);
  ordered_json out = {
      {"tag", CfgTextToUtf8(area.achTag)},
      {"group", std::string(1, area.chGroup)},
      {"description", Text8OrNull(area.pszDescr)},
      {"path", TextOrNull(area.pszPath)},
      {"base", UtiIsSquishBase(area.pszSqshFlags) ? "squish" : "msg"},
      {"passthru", UtiIsPassthru(area.pszSqshFlags)},
      {"level", area.level},
      {"own_flags", own},
      {"squish_flags", SquishFlags(area.pszSqshFlags)},
      {"links", links},
  };
  if (RunFlagSet(fListTraffic)) AddTraffic(out, area);
  return out;
}

ordered_json NodeJson(const NodeRec& node) {
  const PackerRec* pPacker = ArcFindPackerOf(node.netAddr);
  return {
      {"address", UtiFormatAddr(node.netAddr)},
      {"name", Text8OrNull(node.pszSysop)},
      {"groups", TextOrNull(node.pszGroup)},
      {"flags", FlagsObject(node.flags, kNodeFlagNames)},
      {"level", node.level},
      {"limits",
       {{"forwarded_requests", node.maxFreq}, {"rescans", node.maxRescan}, {"links", node.maxLinks}}},
      {"packer", TextOrNull(pPacker ? pPacker->achName : nullptr)},
  };
}

ordered_json UplinkJson(const UplinkRec& uplink) {
  ordered_json masks = ordered_json::array();
  for (const TagString* p = uplink.masks; p; p = p->pNext) masks.push_back(std::string(p->achText));
  bool fProgram = (uplink.flags & fUplinkProgram) != 0;
  const NetAddr& from = uplink.netFrom.zone ? uplink.netFrom : netPrimary;
  return {
      {"address", uplink.pNode ? Address(uplink.pNode->netAddr) : ordered_json(nullptr)},
      {"robot", fProgram ? ordered_json(nullptr) : Text8OrNull(uplink.pszName)},
      {"program", fProgram ? TextOrNull(uplink.pszName) : ordered_json(nullptr)},
      {"from", UtiFormatAddr(from)},
      {"level", uplink.level},
      {"flags", FlagsObject(uplink.flags, kUplinkFlagNames)},
      {"masks", masks},
  };
}

const char* QueueTypeName(uint8_t chType) {
  switch (chType) {
    case kQueFReq: return "forward";
    case kQueIdle: return "idle";
    default: return "kill";
  }
}

// A forwarded request lists its uplink first, then the nodes that asked; a kill entry
// has the uplink alone.
ordered_json QueueJson(const QueueEntry& entry) {
  ordered_json uplink = nullptr;
  ordered_json nodes = ordered_json::array();
  for (const QueueNode* p = entry.pNodes; p; p = p->pNext) {
    if (p == entry.pNodes) {
      uplink = UtiFormatAddr(p->netAddr);
    } else {
      nodes.push_back(UtiFormatAddr(p->netAddr));
    }
  }
  return {
      {"type", QueueTypeName(entry.chType)},
      {"tag", CfgTextToUtf8(entry.achTag)},
      {"made", FixIsoTime(entry.time1)},
      {"expires", FixIsoTime(entry.time2)},
      {"warned", entry.fWarned != 0},
      {"uplink", uplink},
      {"nodes", nodes},
  };
}

template <class Rec, class Fn>
ordered_json ListJson(const Rec* pFirst, Fn fnItem) {
  ordered_json out = ordered_json::array();
  for (const Rec* p = pFirst; p; p = p->pNext) out.push_back(fnItem(*p));
  return out;
}

// Whether the option letter stands alone among the options (a bare "/l": the log file
// option always names a file).
bool HasBareOption(int argc, char** argv, char chLetter) {
  for (int i = 2, iEnd = FixOptionsEnd(argc, argv, 2); i < iEnd; ++i) {
    const char* psz = argv[i];
    if (FixIsOption(psz) && (psz[1] | 0x20) == chLetter && psz[2] == '\0') return true;
  }
  return false;
}

}  // namespace

std::string FixIsoTime(time_t t) { return UtiHistoryTime(t); }

std::string FixExportJson(time_t made) {
  ordered_json addresses = ordered_json::array();
  for (const NetAddr& addr : anetAddress) {
    if (addr.zone == 0) break;
    addresses.push_back(UtiFormatAddr(addr));
  }
  ordered_json doc = {
      {"made", FixIsoTime(made)},
      {"addresses", addresses},
      {"default_packer", TextOrNull(cfg.pszDefPacker)},
      {"areas", ListJson(cfg.pAreas, AreaJson)},
      {"nodes", ListJson(cfg.pNodes, NodeJson)},
      {"uplinks", ListJson(cfg.pUplinks, UplinkJson)},
      {"queue", ListJson(pQueue, QueueJson)},
  };
  // Bytes that are not UTF-8 (a path, a tag) become U+FFFD rather than stop the dump.
  return doc.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

void FixSetAsideExportOutput() {
  if (OsSetAsideStdout()) return;
  UtiLogMsg("$ Can't open file: %s\n", "standard output");
  UtiExit(255);
}

void FixExport(int argc, char** argv) {
  time_t now = OsTimeNow();
  std::string text = HasBareOption(argc, argv, 'h') ? FixExportHtml(now, HasBareOption(argc, argv, 'l'))
                                                    : FixExportJson(now);
  if (!OsWriteSetAsideStdout(text)) {
    UtiLogMsg("$ Can't write file: %s\n", "standard output");
    UtiExit(255);
  }
}
