// The area lists of one node, the list of uplink areas, and the report of all links.
#include "requests/exe_lists.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/cfg_descr.h"
#include "config/cfg_ops.h"
#include "frame/alloc.h"
#include "frame/checked.h"
#include "frame/run_state.h"
#include "mail/msg_writer.h"
#include "queue/que_file.h"
#include "requests/exe_area_view.h"
#include "requests/exe_layout.h"
#include "requests/exe_link.h"
#include "requests/exe_traffic.h"
#include "util/uti_addr.h"
#include "util/uti_wild.h"

TRV_MODULE("TRVEXE");

namespace {

// The blank and the dots at least that ExeTagColumn puts after the longest tag.
constexpr int kTagGap = 4;

// ---- The links of one node ------------------------------------------------------------------
// A list needs the node's link in every area. Looking in each area's link list costs,
// per list, as much as every link of the hub; so the links are indexed by node once:
// for each address, the areas it is linked to (by their position in the area list) with
// the link. The index holds while the area list stays as it was (CfgAreaListVersion)
// and, area by area, while the area's links stay as they were. Every link change marks
// its area fSqshChanged or fOwnChanged (cfg_ops.h), and those marks are only cleared at
// start-up, before any request runs: an area marked now, or marked when the index was
// taken, is looked up in its own link list instead.

constexpr uint16_t kLinkChangeMarks = fSqshChanged | fOwnChanged;

uint64_t AddrKey(const NetAddr& addr) {
  return (uint64_t(addr.zone) << 48) | (uint64_t(addr.net) << 32) | (uint64_t(addr.node) << 16) |
         addr.point;
}

struct IndexedLink {
  uint32_t pos;  // the area's position in the area list
  LinkRec* pLink;
};

struct LinkIndex {
  bool fTaken = false;
  uint32_t dwVersion = 0;
  const AreaRec* pHead = nullptr;
  std::vector<bool> fUnmarked;  // by position: the area had no change mark when taken
  std::unordered_map<uint64_t, std::vector<IndexedLink>> byNode;
};
// Never destroyed: a large hub's index would only cost time to take apart at exit.
LinkIndex& g_links = *new LinkIndex;

void TakeLinkIndex() {
  uint32_t dwVersion = CfgAreaListVersion();
  if (g_links.fTaken && g_links.dwVersion == dwVersion && g_links.pHead == cfg.pAreas) return;
  g_links = LinkIndex{};
  g_links.fTaken = true;
  g_links.dwVersion = dwVersion;
  g_links.pHead = cfg.pAreas;
  uint32_t pos = 0;
  for (const AreaRec* pArea = cfg.pAreas; pArea; pArea = pArea->pNext, ++pos) {
    bool fUnmarked = !(pArea->flags & kLinkChangeMarks);
    g_links.fUnmarked.push_back(fUnmarked);
    if (!fUnmarked) continue;
    for (LinkRec* pLink = pArea->pLinks; pLink; pLink = pLink->pNext) {
      g_links.byNode[AddrKey(pLink->netAddr)].push_back({pos, pLink});
    }
  }
}

// The node's links met area by area, for one walk over the area list in list order.
class NodeLinkWalk {
 public:
  explicit NodeLinkWalk(const NetAddr& addr) : addr_(addr) {
    TakeLinkIndex();
    auto it = g_links.byNode.find(AddrKey(addr));
    if (it != g_links.byNode.end()) pLinks_ = &it->second;
  }

  // The node's link in the area, or null; called for each area of the list in turn.
  LinkRec* Next(const AreaRec* pArea) {
    uint32_t pos = pos_++;
    bool fIndexed = pos < g_links.fUnmarked.size() && g_links.fUnmarked[pos] &&
                    !(pArea->flags & kLinkChangeMarks);
    if (!fIndexed) return UtiFindLink(pArea, addr_);
    if (!pLinks_) return nullptr;
    while (next_ < pLinks_->size() && (*pLinks_)[next_].pos < pos) ++next_;
    if (next_ < pLinks_->size() && (*pLinks_)[next_].pos == pos) return (*pLinks_)[next_].pLink;
    return nullptr;
  }

 private:
  NetAddr addr_;
  const std::vector<IndexedLink>* pLinks_ = nullptr;
  size_t next_ = 0;
  uint32_t pos_ = 0;
};

// ---- Lines ------------------------------------------------------------------------------------

// Hands the reply line to the reply and empties it.
void FlushLine() {
  UtiReplyPrintf("%s", achReplyLine);
  achReplyLine[0] = '\0';
  cchReplyLine = 0;
}

// Appends text to the reply line when it fits with its terminating zero; text that
// does not fit follows what the line holds straight in the reply, so none is lost.
void LinePut(const char* pch, size_t cch) {
  if (cchReplyLine + cch < size_t(kReplyLineSize)) {
    X_MEMCPY(achReplyLine + cchReplyLine, pch, cch);
    cchReplyLine += int(cch);
    achReplyLine[cchReplyLine] = '\0';
    return;
  }
  FlushLine();
  UtiReplyPrintf("%.*s", int(cch), pch);
}
void LinePut(const char* psz) { LinePut(psz, X_STRLEN(psz)); }

// The column the line has reached: the characters after its last line feed.
int LineColumn() {
  int cch = cchReplyLine;
  while (cch > 0 && achReplyLine[cch - 1] != '\n') --cch;
  return cchReplyLine - cch;
}

// Fewer columns than this left for a description after the traffic column make it start
// on a line of its own: wrapped into a narrow column it would take many lines.
constexpr size_t kMinDescrRoom = 30;

// Writes the description after the status column: whole when it fits the line (or
// when too little room is left to wrap it), else wrapped at blanks into lines that
// start one column right of the opening quote; a word longer than the room is cut.
// cchOwnLineIndent >= 0: a description that does not fit into fewer than kMinDescrRoom
// columns starts on the next line, that many columns in, instead.
void PutDescription(const char* pszDescr, int cchOwnLineIndent = -1) {
  if (!pszDescr || !*pszDescr) {
    LinePut("\n");
    return;
  }
  size_t cchLimit = cfg.wMaxLineLen;
  size_t cchBefore = size_t(LineColumn());
  size_t cchDescr = X_STRLEN(pszDescr);
  if (cchOwnLineIndent >= 0 && cchBefore + cchDescr >= cchLimit &&
      cchBefore + kMinDescrRoom > cchLimit) {
    LinePut("\n");
    FlushLine();
    ExeLineStart("%*s", cchOwnLineIndent, "");
    cchBefore = size_t(cchOwnLineIndent);
  }
  LinePut("\"");
  if (cchLimit < cchBefore + 10 || cchBefore + cchDescr < cchLimit) {
    LinePut(pszDescr, cchDescr);
    LinePut("\"\n");
    return;
  }
  size_t cchRoom = cchLimit - cchBefore - 1;  // characters of description per line
  const char* p = pszDescr;
  for (bool fFirst = true;; fFirst = false) {
    if (!fFirst) ExeLineStart("%*s ", int(cchBefore), "");
    size_t cchTaken = 0;
    const char* pLastBlank = nullptr;
    while (cchTaken < cchRoom && p[cchTaken]) {
      if (p[cchTaken] == ' ') pLastBlank = p + cchTaken;
      ++cchTaken;
    }
    if (!p[cchTaken]) {
      LinePut(p, cchTaken);
      LinePut("\"\n");
      return;
    }
    const char* pEnd = pLastBlank ? pLastBlank : p + cchTaken;
    LinePut(p, size_t(pEnd - p));
    LinePut("\n");
    FlushLine();
    p = pLastBlank ? pLastBlank + 1 : pEnd;
    while (*p == ' ') ++p;
  }
}

// ---- Filters ----------------------------------------------------------------------------------
// The words after a list command choose its areas: a mask (any of several), a text in
// double quotes that the description holds (any of several), and either of them after
// "!" to leave out what it matches. An area is listed when it matches one of the masks
// (if any were given) and one of the texts (if any), and none of the "!" words.

struct FilterWord {
  bool fExclude;
  bool fDescr;       // a text in double quotes, upper-cased
  std::string text;  // the mask, or the text
};

// The argument as the request parser builds it, its first word and the rest of the line
// joined again by a blank; empty when there is none.
std::string ArgumentText(const char* pszArg) {
  if (!pszArg || !*pszArg) return "";
  std::string text = pszArg;
  const char* pszRest = pszArg + text.size() + 1;
  if (*pszRest) text += std::string(" ") + pszRest;
  return text;
}

// The words of the text: a word in double quotes runs to the closing quote (or the end
// of the text) and may hold blanks.
std::vector<FilterWord> ParseFilter(const std::string& text) {
  std::vector<FilterWord> words;
  for (const char* p = text.c_str(); UtiSkipBlanks(p);) {
    FilterWord word{false, false, ""};
    if (*p == '!') {
      word.fExclude = true;
      ++p;
    }
    if (*p == '"') {
      word.fDescr = true;
      const char* pszEnd = X_STRCHR(++p, '"');
      std::string inner(p, pszEnd ? size_t(pszEnd - p) : X_STRLEN(p));
      word.text = ExeUpperCopy(inner);
      p = pszEnd ? pszEnd + 1 : p + inner.size();
    } else {
      const char* pszStart = p;
      while (*p && !UtiIsBlank(*p)) ++p;
      word.text.assign(pszStart, size_t(p - pszStart));
    }
    words.push_back(std::move(word));
  }
  return words;
}

class ListFilter {
 public:
  explicit ListFilter(const char* pszArg) : words_(ParseFilter(ArgumentText(pszArg))) {}

  bool Given() const { return !words_.empty(); }

  bool Shows(const AreaRec* pArea) const {
    bool fMasks = false, fMaskHit = false, fTexts = false, fTextHit = false;
    for (const FilterWord& word : words_) {
      bool fHit = word.fDescr ? DescrHolds(pArea, word.text)
                              : UtiWildMatch(pArea->achTag, word.text.c_str());
      if (word.fExclude) {
        if (fHit) return false;
      } else if (word.fDescr) {
        fTexts = true;
        fTextHit = fTextHit || fHit;
      } else {
        fMasks = true;
        fMaskHit = fMaskHit || fHit;
      }
    }
    return (!fMasks || fMaskHit) && (!fTexts || fTextHit);
  }

 private:
  static bool DescrHolds(const AreaRec* pArea, const std::string& text) {
    const char* pszDescr = pArea->pszDescr ? pArea->pszDescr : "";
    return ExeUpperCopy(pszDescr).find(text) != std::string::npos;
  }

  std::vector<FilterWord> words_;
};

// One list: its header, its lines, and the closing line.
class AreaList {
 public:
  // fTraffic: the list may show the traffic column (when ListTraffic is set).
  AreaList(const NodeRec* pNode, const char* pszTitle, const char* pszArg, bool fTraffic)
      : pNode_(pNode), filter_(pszArg), fTraffic_(fTraffic && RunFlagSet(fListTraffic)) {
    ExeListHeader(UtiFormatAddr(pNode->netAddr), pszTitle, filter_.Given());
  }

  // The area's line, unless the filter leaves the area out: tag column, status word,
  // group letter (lower case for read-only access, a blank for none), the traffic
  // column, description.
  void Line(const AreaRec* pArea, const char* pszStatus) {
    if (!filter_.Shows(pArea)) return;
    char chGroup = pArea->chGroup ? pArea->chGroup : ' ';
    if (pArea->chGroup && ExeIsReadOnly(pArea, pNode_)) chGroup = UtiToLower(chGroup);
    char achStatus[32];
    int cch = std::snprintf(achStatus, sizeof achStatus, " %-10.10s [%c] ", pszStatus, chGroup);
    ExeTagColumn(pArea->achTag);
    int cchTagColumn = LineColumn();
    LinePut(achStatus, size_t(cch));
    if (!fTraffic_) {
      PutDescription(pArea->pszDescr);
    } else {
      LinePut(ExeTrafficColumn(pArea));
      LinePut(" ");
      PutDescription(pArea->pszDescr, cchTagColumn + 1);
    }
    FlushLine();
    ++numLines_;
  }

  void End() { UtiReplyPrintf(numLines_ ? "\n" : "<none>\n"); }

 private:
  const NodeRec* pNode_;
  ListFilter filter_;
  bool fTraffic_;
  unsigned numLines_ = 0;
};

const char* LinkStatus(const LinkRec* pLink) { return (pLink->flags & fActive) ? "Active" : "Passive"; }

bool BothSeeHidden(const AreaRec* pArea, const NodeRec* pNode) {
  return (pArea->flags & fAreaV) && (pNode->flags & fNodeSeeHidden);
}

// ---- Uplink areas -----------------------------------------------------------------------------

// The areas the node's uplinks carry, one per distinct mask text, in a list of their
// own: placed, grouped and described as new areas of those tags would be, with the
// uplink's level. The real area list is put aside meanwhile, so that the placement
// sees only them, and put back before this returns.
AreaRec* MakeUplinkAreas(const NodeRec* pNode) {
  AreaRec* pReal = cfg.pAreas;
  cfg.pAreas = nullptr;
  for (const UplinkRec* pUplink = cfg.pUplinks; pUplink; pUplink = pUplink->pNext) {
    if (pUplink->level > pNode->level) continue;
    for (const TagString* pMask = pUplink->masks; pMask; pMask = pMask->pNext) {
      if (UtiFindArea(pMask->achText)) continue;
      const NewAreaInfo* pInfo = CfgNewAreaInfo(pMask->achText, pUplink->pNode);
      AreaRec* pArea = UtiCreateArea(pMask->achText, pInfo->chGroup);
      pArea->level = pUplink->level;
      if (char* pszDescr = UtiFindDescr(pMask->achText)) pArea->pszDescr = pszDescr;
    }
  }
  AreaRec* pUplinkAreas = cfg.pAreas;
  cfg.pAreas = pReal;
  return pUplinkAreas;
}

// The descriptions are shared, so only the records go.
void FreeAreas(AreaRec* pList) {
  while (pList) {
    AreaRec* pNext = pList->pNext;
    UtiFree(pList);
    pList = pNext;
  }
}

// The status of an uplink area for the node, or null when it is not listed.
const char* UplinkAreaStatus(const AreaRec* pUplinkArea, const NodeRec* pNode) {
  if (const AreaRec* pArea = UtiFindArea(pUplinkArea->achTag)) {
    bool fShown = UtiFindLink(pArea, pNode->netAddr) || ExeCheckAccess(pArea, pNode) ||
                  BothSeeHidden(pArea, pNode);
    return fShown ? "Receiving" : nullptr;
  }
  const QueueEntry* pQueued = UtiFindQueue(pUplinkArea->achTag, kQueFReq);
  if (pQueued && UtiHasQueueNode(pQueued, pNode->netAddr)) return "ReqForYou";
  if (!ExeListAccess(pUplinkArea, pNode, true).fAllowed) return nullptr;
  return pQueued ? "Requested" : "Available";
}

// ---- The report -------------------------------------------------------------------------------

// The area's line of the report: the tag column and every link.
void ReportArea(const AreaRec* pArea) {
  ExeTagColumn(pArea->achTag);
  if (!pArea->pLinks) {
    LinePut(" <none>\n");
    FlushLine();
    return;
  }
  int cchIndent = ExeTagColumnWidth() + kTagGap;
  NetAddr prev{};
  for (const LinkRec* pLink = pArea->pLinks; pLink; pLink = pLink->pNext) {
    NetAddr next = prev;
    const char* pszAddr = UtiFormatAddrShort(pLink->netAddr, &next);
    size_t cchAddr = X_STRLEN(pszAddr);
    if (size_t(cchReplyLine) + cchAddr > cfg.wMaxLineLen) {
      LinePut("\n");
      FlushLine();
      ExeLineStart("%*s", cchIndent, "");
      next = NetAddr{};
      pszAddr = UtiFormatAddrShort(pLink->netAddr, &next);
      cchAddr = X_STRLEN(pszAddr);
    }
    LinePut(pszAddr, cchAddr);
    prev = next;
  }
  LinePut("\n");
  FlushLine();
}

// ---- The links of areas ----------------------------------------------------------------------

bool MatchesAnyMask(const AreaRec* pArea, const std::vector<char*>& masks) {
  if (masks.empty()) return true;
  for (const char* pszMask : masks) {
    if (UtiWildMatch(pArea->achTag, pszMask)) return true;
  }
  return false;
}

const char* LinkNodeName(const LinkRec* pLink) {
  const NodeRec* pNode = UtiFindNode(pLink->netAddr);
  if (!pNode) return "(not a node)";
  return pNode->pszSysop && *pNode->pszSysop ? pNode->pszSysop : "(no name)";
}

// The area's tag and description, a line per link, and the count.
void ListOneAreaLinks(const AreaRec* pArea) {
  ExeTagColumn(pArea->achTag);
  if (pArea->pszDescr && *pArea->pszDescr) LinePut(" ");
  PutDescription(pArea->pszDescr);
  FlushLine();
  int cchAddr = 0, cchName = 0;
  unsigned numLinks = 0;
  for (const LinkRec* pLink = pArea->pLinks; pLink; pLink = pLink->pNext, ++numLinks) {
    cchAddr = std::max(cchAddr, int(X_STRLEN(UtiFormatAddr(pLink->netAddr))));
    cchName = std::max(cchName, int(X_STRLEN(LinkNodeName(pLink))));
  }
  for (const LinkRec* pLink = pArea->pLinks; pLink; pLink = pLink->pNext) {
    UtiReplyPrintf("  %-*s  %-*s  %s\n", cchAddr, UtiFormatAddr(pLink->netAddr), cchName,
                   LinkNodeName(pLink), LinkStatus(pLink));
  }
  UtiReplyPrintf("  %u link%s\n\n", numLinks, numLinks == 1 ? "" : "s");
}

}  // namespace

// ---- Access -------------------------------------------------------------------------------------

bool ExeForwardGroupAllowed(const NodeRec* pNode, char chGroup) {
  const char* pszSpec = pNode->pszGroupSpec;
  if (pszSpec && *pszSpec) {
    if (UtiHasGroup(pszSpec, chGroup)) return true;
    if (!X_STRCHR(pszSpec, '*')) return false;
  }
  return UtiHasGroup(cfg.pszDefNodeGroups, chGroup);
}

ExeAccess ExeListAccess(const AreaRec* pArea, const NodeRec* pNode, bool fForwarding) {
  ExeAccess access{UtiFindLink(pArea, pNode->netAddr), false};
  if (!fForwarding) {
    access.fAllowed = ExeCheckAccess(pArea, pNode);
  } else {
    access.fAllowed = RunFlagSet(fOverride) || (pNode->level >= pArea->level &&
                                                ExeForwardGroupAllowed(pNode, pArea->chGroup));
  }
  return access;
}

// ---- The lists ----------------------------------------------------------------------------------

bool ExeListLinked(NodeRec* pNode, char* pszArg) {
  AreaList list(pNode, "List of all areas linked to node", pszArg, true);
  NodeLinkWalk links(pNode->netAddr);
  for (const AreaRec* pArea = cfg.pAreas; pArea; pArea = pArea->pNext) {
    if (const LinkRec* pLink = links.Next(pArea)) list.Line(pArea, LinkStatus(pLink));
  }
  list.End();
  return true;
}

bool ExeListUnlinked(NodeRec* pNode, char* pszArg) {
  AreaList list(pNode, "List of unlinked areas available for node", pszArg, true);
  NodeLinkWalk links(pNode->netAddr);
  for (const AreaRec* pArea = cfg.pAreas; pArea; pArea = pArea->pNext) {
    const LinkRec* pLink = links.Next(pArea);
    if (pLink && (pLink->flags & fActive)) continue;
    if (!ExeCheckAccess(pArea, pNode)) continue;
    list.Line(pArea, pLink ? "Passive" : "Unlinked");
  }
  list.End();
  return true;
}

bool ExeListAreas(NodeRec* pNode, char* pszArg) {
  AreaList list(pNode, "List of existing areas available for node", pszArg, true);
  NodeLinkWalk links(pNode->netAddr);
  for (const AreaRec* pArea = cfg.pAreas; pArea; pArea = pArea->pNext) {
    const LinkRec* pLink = links.Next(pArea);
    if (pLink) {
      list.Line(pArea, LinkStatus(pLink));
    } else if (ExeCheckAccess(pArea, pNode)) {
      list.Line(pArea, "Unlinked");
    } else if (BothSeeHidden(pArea, pNode)) {
      list.Line(pArea, "Restricted");
    }
  }
  list.End();
  return true;
}

bool ExeListBinary(NodeRec* pNode, char* pszArg) {
  UtiReplyPrintf("\nBinary area lists are not offered here, the plain list follows\n");
  return ExeListAreas(pNode, pszArg);
}

bool ExeListUplinkAreas(NodeRec* pNode, char* pszArg) {
  if (!cfg.wFreqTimeout) {
    UtiReplyPrintf("\nSorry, this system is not set up for request forwarding\n");
    return false;
  }
  if (!(pNode->flags & fNodeForward)) {
    UtiReplyPrintf("\nNode %s is not allowed for request forwarding\n", UtiFormatAddr(pNode->netAddr));
    return false;
  }
  AreaList list(pNode, "List of uplink areas available for node", pszArg, false);
  ExeTagColumnWidth();  // the width of the real areas' tags, taken before they are put aside
  AreaRec* pUplinkAreas = MakeUplinkAreas(pNode);
  for (const AreaRec* pArea = pUplinkAreas; pArea; pArea = pArea->pNext) {
    if (const char* pszStatus = UplinkAreaStatus(pArea, pNode)) list.Line(pArea, pszStatus);
  }
  FreeAreas(pUplinkAreas);
  list.End();
  return true;
}

// ---- The report ---------------------------------------------------------------------------------

void ExeReportAllLinks(const NetAddr& netAddr) {
  ExeListHeader(UtiFormatAddr(netAddr), "Following is the list of all echo mail links at");
  for (const AreaRec* pArea = cfg.pAreas; pArea; pArea = pArea->pNext) ReportArea(pArea);
}

void ExeListAreaLinks(const std::vector<char*>& masks) {
  ExeListHeader(UtiFormatAddr(netPrimary), "Links of the areas at");
  bool fListed = false;
  for (const AreaRec* pArea = cfg.pAreas; pArea; pArea = pArea->pNext) {
    if (!MatchesAnyMask(pArea, masks)) continue;
    ListOneAreaLinks(pArea);
    fListed = true;
  }
  if (!fListed) UtiReplyPrintf("<none>\n");
}
