// The link limit of a node: its count of links, the requests waiting for it, and the
// answers of single tags and walks that the limit stops.
#include "requests/exe_limit.h"

#include "config/cfg_ops.h"
#include "frame/checked.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "mail/msg_writer.h"
#include "util/uti_addr.h"

TRV_MODULE("TRVEXE");

namespace {

// The links of one node, counted over the whole area list. The count holds while no link
// was added or removed and no area entered or left the list since it was taken, or
// while ExeLimitNoteLink followed each change.
struct LinkCount {
  bool fTaken = false;
  NetAddr netAddr{};
  const AreaRec* pHead = nullptr;
  uint32_t dwAreaVersion = 0;
  uint32_t dwLinkVersion = 0;
  unsigned links = 0;
};
LinkCount g_count;

bool CountHoldsFor(const NodeRec* pNode) {
  return g_count.fTaken && g_count.netAddr == pNode->netAddr && g_count.pHead == cfg.pAreas &&
         g_count.dwAreaVersion == CfgAreaListVersion();
}

unsigned LinksOf(const NodeRec* pNode) {
  if (CountHoldsFor(pNode) && g_count.dwLinkVersion == CfgLinkVersion()) return g_count.links;
  ExeLinkCounts counts = ExeCountLinks(pNode);
  g_count.fTaken = true;
  g_count.netAddr = pNode->netAddr;
  g_count.pHead = cfg.pAreas;
  g_count.dwAreaVersion = CfgAreaListVersion();
  g_count.dwLinkVersion = CfgLinkVersion();
  g_count.links = counts.active + counts.passive;
  return g_count.links;
}

unsigned WaitingFor(const NodeRec* pNode) {
  unsigned count = 0;
  for (const QueueEntry* p = pQueue; p; p = p->pNext) {
    if (p->chType == kQueFReq && ExeEntryWaitsFor(p, pNode->netAddr)) ++count;
  }
  return count;
}

// The walk running: its depth, the areas the limit held back, and whether the limit was
// found reached (links are only added during a walk, so it stays reached).
struct LimitWalk {
  unsigned depth = 0;
  unsigned held = 0;
  bool fReached = false;
};
LimitWalk g_walk;

}  // namespace

unsigned ExeLinkLimit(const NodeRec* pNode) {
  if (!(pNode->flags & fNodeLinkLimit) || RunFlagSet(fOverride)) return 0;
  return pNode->maxLinks;
}

ExeLinkCounts ExeCountLinks(const NodeRec* pNode) {
  ExeLinkCounts counts{0, 0};
  for (const AreaRec* pArea = cfg.pAreas; pArea; pArea = pArea->pNext) {
    const LinkRec* pLink = UtiFindLink(pArea, pNode->netAddr);
    if (!pLink) continue;
    ++((pLink->flags & fActive) ? counts.active : counts.passive);
  }
  return counts;
}

bool ExeEntryWaitsFor(const QueueEntry* pEntry, const NetAddr& addr) {
  // An entry holds an address once, so an uplink's own address never also waits.
  return pEntry->pNodes && pEntry->pNodes->netAddr != addr && UtiHasQueueNode(pEntry, addr);
}

std::vector<std::string> ExeWaitingTags(const NodeRec* pNode) {
  std::vector<std::string> tags;
  for (const QueueEntry* p = pQueue; p; p = p->pNext) {
    if (p->chType == kQueFReq && ExeEntryWaitsFor(p, pNode->netAddr)) tags.push_back(p->achTag);
  }
  return tags;
}

bool ExeLimitAllowsLink(const NodeRec* pNode, const char* pszTag) {
  unsigned limit = ExeLinkLimit(pNode);
  if (limit == 0) return true;
  bool fInWalk = g_walk.depth != 0;
  if (!(fInWalk && g_walk.fReached) && LinksOf(pNode) + WaitingFor(pNode) < limit) return true;
  if (fInWalk) {
    g_walk.fReached = true;
    ++g_walk.held;
    return false;
  }
  const char* pszNode = UtiFormatAddr(pNode->netAddr);
  UtiReplyPrintf("\nArea %s is not linked: node %s has reached its limit of %u areas\n", pszTag,
                 pszNode, limit);
  UtiLogMsg("- Link %s for %s exceeds limit %u\n", pszTag, pszNode, limit);
  return false;
}

void ExeLimitWalkBegin() {
  if (g_walk.depth++ == 0) g_walk = LimitWalk{1, 0, false};
}

void ExeLimitWalkEnd(const NodeRec* pNode) {
  if (--g_walk.depth != 0 || g_walk.held == 0) return;
  unsigned limit = ExeLinkLimit(pNode);
  const char* pszNode = UtiFormatAddr(pNode->netAddr);
  UtiReplyPrintf("\nLimit of %u areas reached for node %s, %u more areas not linked\n", limit,
                 pszNode, g_walk.held);
  UtiLogMsg("- Link limit %u reached for %s, %u areas not linked\n", limit, pszNode, g_walk.held);
  g_walk.held = 0;
}

void ExeLimitNoteLink(const NodeRec* pNode, int delta) {
  if (!CountHoldsFor(pNode) || g_count.dwLinkVersion + 1 != CfgLinkVersion()) return;
  g_count.links = unsigned(int(g_count.links) + delta);
  g_count.dwLinkVersion = CfgLinkVersion();
}
