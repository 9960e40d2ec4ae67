// Request forwarding to uplinks: the refusals, the uplink choice, the FReq entry of the
// queue, and the resends of the command line.
#include "requests/exe_forward.h"

#include <string>
#include <vector>

#include "config/cfg_ops.h"
#include "frame/checked.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "mail/msg_writer.h"
#include "platform/os.h"
#include "queue/que_areafix.h"
#include "queue/que_history.h"
#include "queue/que_notify.h"
#include "requests/exe_limit.h"
#include "requests/exe_link.h"
#include "requests/exe_lists.h"
#include "util/uti_addr.h"
#include "util/uti_wild.h"

// Takes a node's request for an area through a chain of refusals, chooses an uplink and leaves the
// request in the queue. ExeForwardRequest is the way in; it ends either in ForwardNew, which makes
// a FReq entry, or in JoinQueued, which adds the node to one that waits. The functions meet in the
// order of an entry's nodes: the first address is the uplink that was asked, the second the node
// that asked first, the rest joined later. The retry choice, the discarding, the start-up count
// and the resends read those positions, so whoever adds to an entry must put the uplink in first.
TRV_MODULE("TRVEXE");

namespace {

constexpr uint32_t kSecondsPerDay = 86400;

std::string AddrText(const NetAddr& addr) { return UtiFormatAddr(addr); }

bool IsNode(const NodeRec* pNode, const NetAddr& addr) { return pNode->netAddr == addr; }

// The tag is the text and the uplink's entry the mask, in that argument order. An uplink without
// masks carries nothing.
bool CarriesTag(const UplinkRec* pUplink, const char* pszTag) {
  for (const TagString* pMask = pUplink->masks; pMask; pMask = pMask->pNext) {
    if (UtiWildMatch(pszTag, pMask->achText)) return true;
  }
  return false;
}

// Returns the mask itself and not just a yes, because the refusal names it in the reply; with
// several matches it is the first in configuration order.
const TagString* RefusingMask(const char* pszTag) {
  for (const TagString* pMask = cfg.pFreqRefuse; pMask; pMask = pMask->pNext) {
    if (UtiWildMatch(pszTag, pMask->achText)) return pMask;
  }
  return nullptr;
}

// Forwarding is off for the run, for the node, for a mask, or for a word that cannot be
// an echo tag or is too long for the request line to the uplink, without a word about it.
bool ForwardingOff(const NodeRec* pNode, const char* pszTag) {
  return cfg.wFreqTimeout == 0 || RunFlagSet(fNoForward) || !(pNode->flags & fNodeForward) ||
         UtiHasWildcards(pszTag) || UtiHasNonTagChar(pszTag) || X_STRLEN(pszTag) > kMaxAreaFixTag;
}

// The group a new area of the tag would get from the uplink must be one the node may
// have forwarded.
bool GroupAllowed(const NodeRec* pNode, const UplinkRec* pUplink, const char* pszTag) {
  if (RunFlagSet(fOverride)) return true;
  const NewAreaInfo* pInfo = CfgNewAreaInfo(pszTag, pUplink->pNode);
  // The default group steps in twice: when there is no record for the tag at this uplink, and when
  // the record leaves its group at zero.
  char chGroup = pInfo && pInfo->chGroup ? pInfo->chGroup : cfg.newAreaDefault.chGroup;
  return ExeForwardGroupAllowed(pNode, chGroup);
}

uint32_t Now() { return static_cast<uint32_t>(OsTimeNow()); }

uint32_t Lifetime(uint16_t wDays) { return uint32_t(wDays) * kSecondsPerDay; }

// A node that asks for an area somebody asked for already joins the entry.
void JoinQueued(QueueEntry* pEntry, const NodeRec* pNode, const UplinkRec* pUplink) {
  if (!pEntry->pNodes) {
    UtiAddQueueNode(pEntry, pUplink->pNode->netAddr);
    UtiLogMsg("- LnkQ %s to %s (assumed uplink node)\n",
              AddrText(pUplink->pNode->netAddr).c_str(), pEntry->achTag);
  }
  if (UtiAddQueueNode(pEntry, pNode->netAddr)) {
    UtiLogMsg("- LnkQ %s to %s freq to %s\n", AddrText(pNode->netAddr).c_str(), pEntry->achTag,
              AddrText(pEntry->pNodes->netAddr).c_str());
    UtiHistoryNote(kHistForward, pEntry->achTag, pNode->netAddr);
  }
}

// The first request for the tag: the uplink is asked, the queue remembers it.
void ForwardNew(NodeRec* pNode, UplinkRec* pUplink, const char* pszTag) {
  std::string uplink = AddrText(pUplink->pNode->netAddr);
  std::string node = AddrText(pNode->netAddr);
  ++pNode->numFreq;
  UtiLogMsg("* FReq %s to %s for %s\n", pszTag, uplink.c_str(), node.c_str());
  UtiQueueAreaFix(pUplink, pszTag, kAfixLink);
  QueueEntry* pEntry = UtiAddQueue(pszTag, kQueFReq, Lifetime(cfg.wFreqTimeout));
  UtiLogMsg("- AddQ %s freq entry expires on %s\n", pszTag, UtiFormatTime(pEntry->time2));
  UtiAddQueueNode(pEntry, pUplink->pNode->netAddr);
  UtiLogMsg("- LnkQ %s to %s (uplink node)\n", uplink.c_str(), pszTag);
  UtiAddQueueNode(pEntry, pNode->netAddr);
  UtiLogMsg("- LnkQ %s to %s (freq node)\n", node.c_str(), pszTag);
  UtiHistoryNote(kHistForward, pszTag, pNode->netAddr);
  if (NotifyRec* pNotify = UtiAddNotify(pszTag, kNotifyFreqSent)) {
    pNotify->pUplink = pUplink;
    pNotify->pNode = pNode;
  }
}

// The node's uplink for a resend, or null after the refusal has been written, once for
// as long as the calls are about the same node. Each resend keeps its own memory.
UplinkRec* ResendUplink(const NodeRec* pNode, const NodeRec** ppLastReported) {
  if (UplinkRec* pUplink = UtiFindUplinkOfNode(pNode)) return pUplink;
  // Compares with the last node reported, not with a list of them: calls about A, A, B, A write
  // three messages, for A, B and A again.
  if (*ppLastReported != pNode) {
    UtiReplyPrintf("\nNode %s is not an uplink\n", AddrText(pNode->netAddr).c_str());
    *ppLastReported = pNode;
  }
  return nullptr;
}

// The entry of the type for the tag whose uplink (first node) is this node's, or null.
QueueEntry* OwnEntry(const NodeRec* pNode, const char* pszTag, uint8_t chType) {
  // Null covers three cases that the callers treat alike and in silence: no entry, an entry
  // without nodes, and an entry that was sent to another uplink.
  QueueEntry* pEntry = UtiFindQueue(pszTag, chType);
  if (!pEntry || !pEntry->pNodes || !IsNode(pNode, pEntry->pNodes->netAddr)) return nullptr;
  return pEntry;
}

// The request again, and the entry's expiry counted anew from now.
bool Resend(NodeRec* pNode, const char* pszTag, uint8_t chType, uint16_t wOperation,
            uint16_t wDays, const NodeRec** ppLastReported) {
  UplinkRec* pUplink = ResendUplink(pNode, ppLastReported);
  if (!pUplink) return false;
  QueueEntry* pEntry = OwnEntry(pNode, pszTag, chType);
  if (!pEntry) return false;
  // Uses the spelling stored in the entry, since the argument may come from the command line in
  // another case.
  UtiQueueAreaFix(pUplink, pEntry->achTag, wOperation);
  // Replaces the expiry instead of extending it, so days still left are not added. The entry's
  // creation time stays.
  pEntry->time2 = Now() + Lifetime(wDays);
  return true;
}

// These pointers are compared and never followed. They outlast a single walk, so a second walk for
// the same node stays quiet too.
const NodeRec* g_pReLinkReported = nullptr;
const NodeRec* g_pReFReqReported = nullptr;
const NodeRec* g_pReKillReported = nullptr;

}  // namespace

// ---- Forwarding -----------------------------------------------------------------------------

bool ExeForwardRequest(NodeRec* pNode, const char* pszTag) {
  if (ForwardingOff(pNode, pszTag)) return false;
  if (const TagString* pMask = RefusingMask(pszTag)) {
    UtiReplyPrintf("Request forwarding for areas matching %s is not allowed\n", pMask->achText);
    return false;
  }
  UplinkRec* pUplink = UtiChooseUplink(pNode, pszTag, nullptr);
  if (!pUplink) {
    UtiReplyPrintf("No uplink found to forward this request to\n");
    return false;
  }
  if (!GroupAllowed(pNode, pUplink, pszTag)) {
    UtiReplyPrintf("Request forwarding for area %s is restricted for node %s\n", pszTag,
                   AddrText(pNode->netAddr).c_str());
    return false;
  }
  QueueEntry* pEntry = UtiFindQueue(pszTag, kQueFReq);
  // A new request waiting for the node counts against its link limit.
  bool fWaitsAlready = pEntry && ExeEntryWaitsFor(pEntry, pNode->netAddr);
  if (!fWaitsAlready && !ExeLimitAllowsLink(pNode, pszTag)) return false;
  if (pEntry) {
    JoinQueued(pEntry, pNode, pUplink);
  } else if (pNode->maxFreq != 0 && pNode->numFreq >= pNode->maxFreq) {
    UtiReplyPrintf("Request forwarding for more than %u areas is not allowed\n",
                   unsigned(pNode->maxFreq));
    UtiLogMsg("- FReq %s to %s for %s exceeds limit %u\n", pszTag,
              AddrText(pUplink->pNode->netAddr).c_str(), AddrText(pNode->netAddr).c_str(),
              unsigned(pNode->maxFreq));
    return false;
  } else {
    ForwardNew(pNode, pUplink, pszTag);
  }
  UtiReplyPrintf("Request forwarded to an uplink node\n");
  return true;
}

UplinkRec* UtiChooseUplink(const NodeRec* pNode, const char* pszTag, const NetAddr* pCurrent) {
  bool fPassedCurrent = pCurrent == nullptr;
  for (UplinkRec* pUplink = cfg.pUplinks; pUplink; pUplink = pUplink->pNext) {
    // Stands before the search for pCurrent on purpose: an uplink the node may not use, or that
    // lacks the tag, does not count as passed, and the result is then null.
    if (pUplink->level > pNode->level || !CarriesTag(pUplink, pszTag)) continue;
    const NetAddr& addr = pUplink->pNode->netAddr;
    if (!fPassedCurrent) {
      fPassedCurrent = addr == *pCurrent;
      continue;
    }
    // Catches a further uplink record with the address just tried, which would otherwise be chosen
    // as the alternative.
    if (pCurrent && addr == *pCurrent) continue;
    if (!IsNode(pNode, addr)) return pUplink;
  }
  return nullptr;
}

UplinkRec* UtiChooseAltUplink(const QueueEntry* pEntry, NodeRec** ppNode) {
  if (!RunFlagSet(fForwardRetryAll)) return nullptr;
  const QueueNode* pFirst = pEntry->pNodes;
  // A lone address is the uplink, so there is nobody on whose behalf to ask again.
  if (!pFirst || !pFirst->pNext) return nullptr;
  NodeRec* pNode = UtiFindNode(pFirst->pNext->netAddr);
  if (!pNode) return nullptr;
  *ppNode = pNode;
  // *ppNode is set by now, even if this search finds no uplink; the return value decides.
  return UtiChooseUplink(pNode, pEntry->achTag, &pFirst->netAddr);
}

void ExeDiscardQueuedRequest(NodeRec* pNode, const char* pszTag) {
  QueueEntry* pEntry = UtiFindQueue(pszTag, kQueFReq);
  if (!pEntry || !pEntry->pNodes || IsNode(pNode, pEntry->pNodes->netAddr)) return;
  if (!UtiRemoveQueueNode(pEntry, pNode->netAddr)) return;
  UtiLogMsg("- UnlQ %s from %s (freq node)\n", AddrText(pNode->netAddr).c_str(), pszTag);
  UtiHistoryNote(kHistUnlink, pszTag, pNode->netAddr);
  UtiReplyPrintf("Request forwarded earlier has been discarded\n");
}

// Counts the second address alone, which matches ForwardNew: joining costs nothing. It adds to
// numFreq without clearing it, so a second call would count the entries twice.
void FixCountQueuedFreqs() {
  for (const QueueEntry* pEntry = pQueue; pEntry; pEntry = pEntry->pNext) {
    if (pEntry->chType != kQueFReq || !pEntry->pNodes || !pEntry->pNodes->pNext) continue;
    if (NodeRec* pNode = UtiFindNode(pEntry->pNodes->pNext->netAddr)) ++pNode->numFreq;
  }
}

// ---- Resends ----------------------------------------------------------------------------------

bool ExeReLinkArea(NodeRec* pNode, char* pszTag) {
  UplinkRec* pUplink = ResendUplink(pNode, &g_pReLinkReported);
  if (!pUplink) return false;
  bool fAllowed = false;
  AreaRec* pArea = ExeFindArea(pNode, pszTag, &fAllowed);
  if (!pArea) return false;
  if (UtiFindQueue(pArea->achTag, kQueIdle)) return false;  // an idle area is not asked for again
  if (!UtiFindLink(pArea, pNode->netAddr)) {
    // During a walk over a mask, areas without a link are passed over quietly; the reply is for an
    // area named outright.
    if (!ExeInMaskWalk()) {
      UtiReplyPrintf("\nArea %s is not linked to node %s\n", pszTag,
                     AddrText(pNode->netAddr).c_str());
    }
    return false;
  }
  UtiQueueAreaFix(pUplink, pArea->achTag, kAfixLink);
  return true;
}

bool ExeReFReqArea(NodeRec* pNode, char* pszTag) {
  return Resend(pNode, pszTag, kQueFReq, kAfixLink, cfg.wFreqTimeout, &g_pReFReqReported);
}

bool ExeReKillArea(NodeRec* pNode, char* pszTag) {
  return Resend(pNode, pszTag, kQueKill, kAfixUnlink, cfg.wIdleKill, &g_pReKillReported);
}

bool ExeForEachQueued(NodeRec* pNode, char* pszTag, ExeQueueOperation pfnOperation) {
  if (!pszTag || !*pszTag) {
    UtiReplyPrintf("\nInvalid area specification\n");
    return false;
  }
  // A plain tag goes straight to the operation, whether or not the queue holds it.
  if (!UtiHasWildcards(pszTag)) return pfnOperation(pNode, pszTag);
  // The tags first: an operation may change the entries it is called for.
  std::vector<std::string> tags;
  for (const QueueEntry* pEntry = pQueue; pEntry; pEntry = pEntry->pNext) {
    if (UtiWildMatch(pEntry->achTag, pszTag)) tags.push_back(pEntry->achTag);
  }
  bool fDone = false;
  // The |= runs the operation for every tag, where || would stop at the first success. data()
  // gives the writable text the operation's signature asks for.
  for (std::string& tag : tags) fDone |= pfnOperation(pNode, tag.data());
  return fDone;
}

void ExeForgetResendReports() {
  g_pReLinkReported = g_pReFReqReported = g_pReKillReported = nullptr;
}
