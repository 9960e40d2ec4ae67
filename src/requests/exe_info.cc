// %INFO: the settings of the node that asks, one item a line in the list layout.
#include "requests/exe_info.h"

#include <cstdio>
#include <string>
#include <vector>

#include "config/cfg_packer.h"
#include "frame/checked.h"
#include "mail/msg_writer.h"
#include "requests/exe_layout.h"
#include "requests/exe_limit.h"
#include "util/uti_addr.h"

TRV_MODULE("TRVEXE");

namespace {

// The width of the name column: the longest item name, "Waiting requests".
constexpr int kNameWidth = 16;
constexpr int kValueColumn = kNameWidth + 4 + 1;  // the names, their dots and a blank
static_assert(sizeof "Waiting requests" - 1 == kNameWidth);

const char kNone[] = "<none>";
const char kNotSetUp[] = "No (not set up at this system)";

std::string Format(const char* pszFormat, unsigned value) {
  char achText[64];
  std::snprintf(achText, sizeof achText, pszFormat, value);
  return achText;
}

std::string Areas(unsigned count) {
  return Format(count == 1 ? "%u area" : "%u areas", count);
}

const char* YesNo(bool fYes) { return fYes ? "Yes" : "No"; }

// A right that the system may not offer at all, with the node's limit (0: none).
std::string RightWithLimit(bool fRight, bool fOffered, unsigned limit, const char* pszPer) {
  if (!fRight) return "No";
  if (!fOffered) return kNotSetUp;
  if (limit == 0) return "Yes, no limit";
  return "Yes, at most " + Areas(limit) + pszPer;
}

std::string PackerOf(const NodeRec* pNode) {
  if (const PackerRec* pPacker = ArcFindPackerOf(pNode->netAddr)) return pPacker->achName;
  if (cfg.pszDefPacker) return std::string(cfg.pszDefPacker) + " (default)";
  return kNone;
}

void Item(const char* pszName, const std::string& value) {
  ExeItemColumn(pszName, kNameWidth);
  UtiReplyPrintf("%s %s\n", achReplyLine, value.c_str());
}

// The tags with a blank between them; a tag that would pass the line length starts a
// line of its own under the first one.
void WaitingItem(const std::vector<std::string>& tags) {
  if (tags.empty()) {
    Item("Waiting requests", kNone);
    return;
  }
  std::string lines;
  size_t cchLine = kValueColumn;
  for (const std::string& tag : tags) {
    if (!lines.empty() && cchLine + 1 + tag.size() > cfg.wMaxLineLen) {
      lines += "\n" + std::string(kValueColumn, ' ');
      cchLine = kValueColumn;
    } else if (!lines.empty()) {
      lines += ' ';
      ++cchLine;
    }
    lines += tag;
    cchLine += tag.size();
  }
  Item("Waiting requests", lines);
}

}  // namespace

bool ExeNodeInfo(NodeRec* pNode, char*) {
  ExeListHeader(UtiFormatAddr(pNode->netAddr), "Settings of node");
  const char* pszGroups = pNode->pszGroup;
  Item("Groups", pszGroups && *pszGroups ? pszGroups : kNone);
  Item("Level", Format("%u", pNode->level));
  Item("Forward requests", RightWithLimit(pNode->flags & fNodeForward, cfg.wFreqTimeout != 0,
                                          pNode->maxFreq, ""));
  Item("Rescan areas", RightWithLimit(pNode->flags & fNodeRescan,
                                      cfg.pszRescanCmd && cfg.pszRescanCmd[0],
                                      pNode->maxRescan, " a run"));
  Item("Create areas", YesNo(pNode->flags & fNodeCreate));
  Item("Destroy areas", YesNo(pNode->flags & fNodeDestroy));
  Item("Act for others", YesNo(pNode->flags & fNodeActForOthers));
  Item("Packer", PackerOf(pNode));
  unsigned limit = ExeLinkLimit(pNode);
  Item("Link limit", limit ? Areas(limit) : "None");
  ExeLinkCounts counts = ExeCountLinks(pNode);
  Item("Active links", Format("%u", counts.active));
  Item("Passive links", Format("%u", counts.passive));
  WaitingItem(ExeWaitingTags(pNode));
  UtiReplyPrintf("\n");
  return true;
}
