// Nodes and uplinks: appending with their address indexes, the lookups, and the values
// derived from a node.
#include <unordered_map>

#include "config/cfg_index_int.h"
#include "config/cfg_ops.h"
#include "frame/log.h"

namespace {

// Address indexes beside cfg.pNodes and cfg.pUplinks, holding the first record of each
// address in list order, with the tails for appending.
struct NodeIndex {
  std::unordered_map<uint64_t, NodeRec*> nodes;
  std::unordered_map<uint64_t, UplinkRec*> uplinks;
  NodeRec* pNodeHead = nullptr;
  NodeRec* pNodeTail = nullptr;
  UplinkRec* pUplinkHead = nullptr;
  UplinkRec* pUplinkTail = nullptr;
};
NodeIndex& g_index = *new NodeIndex;  // never destroyed, as the records

// Only the head pointers are compared, so this notices a list that was cleared or replaced, but
// not a record linked in behind an unchanged head. Such a change needs an explicit
// CfgRebuildNodeIndex.
void SyncNodeIndex() {
  if (g_index.pNodeHead != cfg.pNodes || g_index.pUplinkHead != cfg.pUplinks) CfgRebuildNodeIndex();
}

}  // namespace

void CfgRebuildNodeIndex() {
  g_index = NodeIndex{};
  g_index.pNodeHead = cfg.pNodes;
  g_index.pUplinkHead = cfg.pUplinks;
  for (NodeRec* p = cfg.pNodes; p; p = p->pNext) {
    // emplace leaves an existing entry alone, so of two nodes with one address the earlier in the
    // list stays the answer.
    g_index.nodes.emplace(CfgAddrKey(p->netAddr), p);
    g_index.pNodeTail = p;
  }
  for (UplinkRec* p = cfg.pUplinks; p; p = p->pNext) {
    // An uplink without a node has no address to be found by, yet it still counts as the tail.
    if (p->pNode) g_index.uplinks.emplace(CfgAddrKey(p->pNode->netAddr), p);
    g_index.pUplinkTail = p;
  }
}

void CfgClearNodeIndex() { g_index = NodeIndex{}; }

void CfgRebuildIndexes() {
  CfgRebuildAreaIndex();
  CfgRebuildNodeIndex();
}

void CfgClearIndexes() {
  CfgClearAreaIndex();
  CfgClearNodeIndex();
}

void UtiAppendNode(NodeRec* pNode) {
  SyncNodeIndex();
  CfgAppendAt(&cfg.pNodes, g_index.pNodeTail, pNode);
  // The first append turns the head from null into pNode. Without this line the next SyncNodeIndex
  // would see a difference and rebuild everything.
  g_index.pNodeHead = cfg.pNodes;
  g_index.nodes.emplace(CfgAddrKey(pNode->netAddr), pNode);
}

void UtiAppendUplink(UplinkRec* pUplink) {
  SyncNodeIndex();
  CfgAppendAt(&cfg.pUplinks, g_index.pUplinkTail, pUplink);
  g_index.pUplinkHead = cfg.pUplinks;
  if (pUplink->pNode) g_index.uplinks.emplace(CfgAddrKey(pUplink->pNode->netAddr), pUplink);
}

NodeRec* UtiFindNode(const NetAddr& addr) {
  SyncNodeIndex();
  auto it = g_index.nodes.find(CfgAddrKey(addr));
  return it == g_index.nodes.end() ? nullptr : it->second;
}

UplinkRec* UtiFindUplink(const NetAddr& addr) {
  SyncNodeIndex();
  auto it = g_index.uplinks.find(CfgAddrKey(addr));
  return it == g_index.uplinks.end() ? nullptr : it->second;
}

UplinkRec* UtiFindUplinkOfNode(const NodeRec* pNode) {
  if (!pNode) return nullptr;
  UplinkRec* pUplink = UtiFindUplink(pNode->netAddr);
  // With nodes A and B both at 2:345/1 and one uplink each, the index gives A's uplink for B as
  // well. The pNode comparison detects that and leads to the walk. No uplink at the address means
  // none for this node either.
  if (!pUplink || pUplink->pNode == pNode) return pUplink;
  // Two node records of one address: only a walk tells which uplink is this node's.
  for (UplinkRec* p = cfg.pUplinks; p; p = p->pNext) {
    if (p->pNode == pNode) return p;
  }
  return nullptr;
}

const char* UtiNodeSysop(const NodeRec* pNode) {
  return pNode && pNode->pszSysop ? pNode->pszSysop : "SysOp";
}

uint16_t UtiNodeMsgAttr(const NodeRec* pNode) {
  uint32_t flags = pNode ? pNode->flags : cfg.dwDefNodeFlags;
  uint16_t attr = kAttrPvt | kAttrLocal;
  if (flags & fNodeKill) attr |= kAttrKill;
  if (flags & fNodeHold) attr |= kAttrHold;
  if (flags & fNodeCrash) attr |= kAttrCrash;
  return attr;
}

bool UtiEvalZone(NetAddr* pAddr) {
  // The point is cleared even when the call goes on to fail, while the zone is then left as it
  // was.
  pAddr->point = 0;
  const NodeRec* pFirst = nullptr;
  for (const NodeRec* p = cfg.pNodes; p; p = p->pNext) {
    if (!(p->flags & fNodeAutoCreate)) continue;
    if (p->netAddr.net != pAddr->net || p->netAddr.node != pAddr->node) continue;
    if (pFirst) {
      UtiLogMsg("! Can't evaluate zone: %u/%u is both in zone %u and %u\n", pAddr->net, pAddr->node,
                pFirst->netAddr.zone, p->netAddr.zone);
      return false;
    }
    pFirst = p;
  }
  pAddr->zone = pFirst ? pFirst->netAddr.zone : 0;
  return true;
}
