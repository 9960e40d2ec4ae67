#include "queue/que_maint.h"

#include <cstdio>
#include <string>
#include <vector>

#include "config/cfg_descr.h"
#include "config/cfg_ops.h"
#include "frame/checked.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "mail/mail_areas.h"
#include "mail/msg_writer.h"
#include "platform/os.h"
#include "queue/que_areafix.h"
#include "queue/que_destroy.h"
#include "queue/que_history.h"
#include "queue/que_notify.h"
#include "requests/exe_forward.h"
#include "util/uti_addr.h"
#include "util/uti_wild.h"

TRV_MODULE("TRVQUE");

namespace {

const char kRobotName[] = "Tarvik";
constexpr uint32_t kDay = 86400;

uint32_t Now() { return static_cast<uint32_t>(OsTimeNow()); }

// Whole days from the entry's making (or renewal) to now.
int DaysElapsed(const QueueEntry* pEntry, uint32_t now) {
  // The subtraction is done in 64 bits, so a time1 later than now gives a negative count instead
  // of wrapping. Part days are cut off: 14.5 days count as 14.
  return static_cast<int>((static_cast<int64_t>(now) - pEntry->time1) / kDay);
}

// Inside the warning period of W days before the entry expires.
bool DueForWarning(const QueueEntry* pEntry, uint16_t wWarnDays, uint32_t now) {
  if (wWarnDays == 0 || pEntry->fWarned) return false;
  // Signed 64-bit arithmetic keeps a long warning period from wrapping below zero. With expiry on
  // day 14 and 3 warning days this holds from day 11 on, and also after expiry, so callers test
  // for expiry first.
  return static_cast<int64_t>(now) >=
         static_cast<int64_t>(pEntry->time2) - static_cast<int64_t>(wWarnDays) * kDay;
}

void Notify(const std::string& tag, uint8_t chType, const char* pszDescr, UplinkRec* pUplink,
            NodeRec* pNode, uint32_t dwTime) {
  NotifyRec* pNotify = UtiAddNotify(tag.c_str(), chType);
  if (!pNotify) return;  // an event that cannot be recorded is left out
  UtiSetNotifyDescr(pNotify, pszDescr);
  // The record keeps these pointers as they are, so the uplink and node records must outlive it.
  pNotify->pUplink = pUplink;
  pNotify->pNode = pNode;
  pNotify->dwTime = dwTime;
}

const char* UplinkAddr(const UplinkRec* pUplink) { return UtiFormatAddr(pUplink->pNode->netAddr); }

bool KeptFromIdling(const char* pszTag) {
  for (const TagString* p = cfg.pIdleKeep; p; p = p->pNext) {
    if (UtiWildMatch(pszTag, p->achText)) return true;
  }
  return false;
}

// The search and the upkeep of Idle entries share this test; if they differed, one could add an
// entry that the other drops at the next run.
bool IsIdleArea(const AreaRec* pArea) {
  return UtiIdleCandidate(pArea) && !KeptFromIdling(pArea->achTag);
}

// ---- Forwarded requests ------------------------------------------------------------------

// Nodes taken out of the configuration since the request was made go; when the uplink
// was one of them, the first waiting node takes its place.
void DropUnknownNodes(QueueEntry* pEntry) {
  for (QueueNode* p = pEntry->pNodes; p;) {
    // The next node is read first because the removal below takes p out of the list.
    QueueNode* pNext = p->pNext;
    if (!UtiFindNode(p->netAddr)) {
      UtiLogMsg("- Kill %s in freq queue for %s (unknown node)\n", UtiFormatAddr(p->netAddr),
                pEntry->achTag);
      UtiRemoveQueueNode(pEntry, p->netAddr);
    }
    p = pNext;
  }
}

// Each change made to the nodes that wait for a forwarded request.
void NoteWaitingNodes(uint8_t change, const std::string& tag, const QueueEntry* pEntry) {
  for (const QueueNode* p = pEntry->pNodes ? pEntry->pNodes->pNext : nullptr; p; p = p->pNext) {
    UtiHistoryNote(change, tag.c_str(), p->netAddr);
  }
}

void FulfilFreq(const std::string& tag, QueueEntry* pEntry, AreaRec* pArea) {
  for (const QueueNode* p = pEntry->pNodes ? pEntry->pNodes->pNext : nullptr; p; p = p->pNext) {
    UtiAddLink(pArea, p->netAddr, true, "(freq node)");
    UtiHistoryNote(kHistFulfilled, tag.c_str(), p->netAddr);
  }
  UtiLogMsg("- DelQ %s freq for existing area\n", tag.c_str());
  UtiRemoveQueue(tag.c_str());
}

// The request goes to the next uplink with a fresh lifetime and may be warned about again.
void MoveFreq(const std::string& tag, QueueEntry* pEntry, UplinkRec* pOld, UplinkRec* pNew,
              NodeRec* pAsker, uint32_t now) {
  UtiLogMsg("* FReq %s to %s (alternate uplink)\n", tag.c_str(), UplinkAddr(pNew));
  UtiQueueAreaFix(pNew, tag.c_str(), kAfixLink);
  pEntry->time1 = now;
  pEntry->time2 = now + uint32_t(cfg.wFreqTimeout) * kDay;
  pEntry->fWarned = 0;
  // A waiting node that is the new uplink itself is asked, not waited for.
  const NetAddr netNew = pNew->pNode->netAddr;
  UtiRemoveQueueNode(pEntry, netNew);
  pEntry->pNodes->netAddr = netNew;
  NoteWaitingNodes(kHistForward, tag, pEntry);
  UtiLogMsg("- FixQ %s freq entry expires on %s\n", tag.c_str(), UtiFormatTime(pEntry->time2));
  Notify(tag, kNotifyFreqExpired, UtiFindDescr(tag.c_str()), pOld, nullptr, 0);
  Notify(tag, kNotifyFreqSent, nullptr, pNew, pAsker, 0);
}

void TellWaitingNodes(const std::string& tag, const QueueEntry* pEntry, int days) {
  // The fixed words take 59 characters and an int at most 11, so 96 bytes beyond the tag also hold
  // the closing NUL.
  std::vector<char> text(tag.size() + 96);
  std::snprintf(text.data(), text.size(),
                "\rForwarded request for area %s has been expired after %d days.\r", tag.c_str(),
                days);
  // Needs an entry with at least one node, which ExpireFreq has checked. The first one is the
  // uplink and gets no netmail.
  for (const QueueNode* p = pEntry->pNodes->pNext; p; p = p->pNext) {
    const NodeRec* pNode = UtiFindNode(p->netAddr);
    if (!pNode) continue;
    MsgSendNetmail(UtiMatchOwnAddr(p->netAddr), kRobotName, p->netAddr, UtiNodeSysop(pNode),
                   UtiNodeMsgAttr(pNode), "Forwarded request timeout has been expired",
                   text.data());
  }
}

bool ExpireFreq(const std::string& tag, QueueEntry* pEntry, UplinkRec* pUplink, uint32_t now) {
  if (!pEntry->pNodes) {
    UtiLogMsg("- ChkQ %s freq timeout expired, but uplink is not known\n", tag.c_str());
    return true;
  }
  if (!pUplink) {
    UtiLogMsg("- ChkQ %s freq timeout expired, but uplink %s is not known\n", tag.c_str(),
              UtiFormatAddr(pEntry->pNodes->netAddr));
    return true;
  }
  UtiQueueAreaFix(pUplink, tag.c_str(), kAfixUnlink);
  NodeRec* pAsker = nullptr;
  if (UplinkRec* pNext = UtiChooseAltUplink(pEntry, &pAsker)) {
    MoveFreq(tag, pEntry, pUplink, pNext, pAsker, now);
    return true;
  }
  int days = DaysElapsed(pEntry, now);
  TellWaitingNodes(tag, pEntry, days);
  NoteWaitingNodes(kHistExpired, tag, pEntry);
  Notify(tag, kNotifyFreqExpired, UtiFindDescr(tag.c_str()), pUplink, nullptr, 0);
  UtiLogMsg("- DelQ %s freq timeout expired, %d days elapsed\n", tag.c_str(), days);
  UtiRemoveQueue(tag.c_str());
  return false;
}

// No warning while another uplink may still be asked: the request is not about to be
// given up then.
void WarnFreq(const std::string& tag, QueueEntry* pEntry, UplinkRec* pUplink, uint32_t now) {
  if (!DueForWarning(pEntry, cfg.wFreqWarn, now)) return;
  NodeRec* pAsker = nullptr;
  // fWarned stays 0 on this path, so the warning can still come at a later run once no other
  // uplink is left.
  if (UtiChooseAltUplink(pEntry, &pAsker)) return;
  Notify(tag, kNotifyFreqWarn, UtiFindDescr(tag.c_str()), pUplink, nullptr, pEntry->time2);
  pEntry->fWarned = 1;
}

bool MaintainFreq(QueueEntry* pEntry, uint32_t now) {
  const std::string tag = pEntry->achTag;
  DropUnknownNodes(pEntry);
  // Looked up after the unknown nodes are dropped, since that can bring another node to the front.
  UplinkRec* pUplink = pEntry->pNodes ? UtiFindUplink(pEntry->pNodes->netAddr) : nullptr;
  if (!pEntry->pNodes) {
    UtiLogMsg("- ChkQ %s freq with no uplink and links\n", tag.c_str());
  } else if (!pUplink) {
    UtiLogMsg("- ChkQ %s freq node %s is not an uplink\n", tag.c_str(),
              UtiFormatAddr(pEntry->pNodes->netAddr));
  }
  // Tested before expiry, so a request whose area turned up late is fulfilled rather than given
  // up, even when its uplink is unknown.
  if (AreaRec* pArea = UtiFindArea(tag.c_str())) {
    FulfilFreq(tag, pEntry, pArea);
    return false;
  }
  if (now >= pEntry->time2) return ExpireFreq(tag, pEntry, pUplink, now);
  WarnFreq(tag, pEntry, pUplink, now);
  return true;
}

// ---- Idle passthru areas -----------------------------------------------------------------

bool ExpireIdle(const std::string& tag, QueueEntry* pEntry, AreaRec* pArea, uint32_t now) {
  UplinkRec* pUplink = UtiAreaUplink(pArea);
  if (!pUplink) {
    UtiLogMsg("- ChkQ %s idle timeout expired, but uplink %s is not known\n", tag.c_str(),
              UtiFormatAddr(pArea->pLinks->netAddr));
    return true;
  }
  // An area whose files cannot go stays, with its entry, until the SysOp moves its base.
  if (!UtiMayDestroyArea(pArea)) return true;
  UtiQueueAreaFix(pUplink, tag.c_str(), kAfixUnlink);
  Notify(tag, kNotifyIdleDeleted, pArea->pszDescr, nullptr, nullptr, 0);
  UtiLogMsg("- DelQ %s idle timeout expired, %d days elapsed\n", tag.c_str(),
            DaysElapsed(pEntry, now));
  UtiRemoveQueue(tag.c_str());
  if (cfg.wIdleKill != 0) {
    QueueEntry* pKill = UtiAddQueue(tag.c_str(), kQueKill, uint32_t(cfg.wIdleKill) * kDay);
    UtiLogMsg("- AddQ %s kill entry expires on %s\n", tag.c_str(), UtiFormatTime(pKill->time2));
    UtiAddQueueNode(pKill, pUplink->pNode->netAddr);
    UtiLogMsg("- LnkQ %s to %s (uplink node)\n", UplinkAddr(pUplink), tag.c_str());
  }
  UtiKillIdleArea(pArea);
  UtiHistoryNote(kHistDestroy, tag.c_str(), pUplink->pNode->netAddr);
  return false;
}

bool MaintainIdle(QueueEntry* pEntry, uint32_t now) {
  const std::string tag = pEntry->achTag;
  AreaRec* pArea = UtiFindArea(tag.c_str());
  // Comes before the expiry test, so an area that gained a second link or a keep mask on its last
  // day is not destroyed.
  if (!pArea || !IsIdleArea(pArea)) {
    UtiLogMsg(pArea ? "- DelQ %s not an idle area\n" : "- DelQ %s idle passthru area doesn't exist\n",
              tag.c_str());
    UtiRemoveQueue(tag.c_str());
    return false;
  }
  if (now >= pEntry->time2) return ExpireIdle(tag, pEntry, pArea, now);
  if (DueForWarning(pEntry, cfg.wIdleWarn, now)) {
    Notify(tag, kNotifyIdleWarn, pArea->pszDescr, nullptr, nullptr, pEntry->time2);
    pEntry->fWarned = 1;
  }
  return true;
}

// ---- Deleted idle areas ------------------------------------------------------------------

bool MaintainKill(QueueEntry* pEntry, uint32_t now) {
  const std::string tag = pEntry->achTag;
  if (!pEntry->pNodes) {
    UtiLogMsg("- ChkQ %s kill with no uplink\n", tag.c_str());
  } else if (!UtiFindUplink(pEntry->pNodes->netAddr)) {
    UtiLogMsg("- ChkQ %s kill node %s is not an uplink\n", tag.c_str(),
              UtiFormatAddr(pEntry->pNodes->netAddr));
  }
  // Leaves the first node alone and takes out the second until there is none. The address is
  // copied because the node holding it goes away.
  while (pEntry->pNodes && pEntry->pNodes->pNext) {
    NetAddr netExtra = pEntry->pNodes->pNext->netAddr;
    UtiLogMsg("- ChkQ %s kill node %s removed\n", tag.c_str(), UtiFormatAddr(netExtra));
    UtiRemoveQueueNode(pEntry, netExtra);
  }
  if (UtiFindArea(tag.c_str())) {
    UtiLogMsg("- DelQ %s kill for existing area\n", tag.c_str());
  } else if (now >= pEntry->time2) {
    UtiLogMsg("- DelQ %s killed idle passthru timeout expired, %d days elapsed\n", tag.c_str(),
              DaysElapsed(pEntry, now));
  } else {
    return true;
  }
  UtiRemoveQueue(tag.c_str());
  return false;
}

}  // namespace

bool UtiMaintainQueueEntry(QueueEntry* pEntry) {
  uint32_t now = Now();
  switch (pEntry->chType) {
    case kQueFReq: return MaintainFreq(pEntry, now);
    case kQueIdle: return MaintainIdle(pEntry, now);
    case kQueKill: return MaintainKill(pEntry, now);
    default: return true;
  }
}

int UtiFindIdleAreas() {
  if (cfg.wIdleTimeout == 0) return 0;
  int count = 0;
  for (const AreaRec* pArea = cfg.pAreas; pArea; pArea = pArea->pNext) {
    // An area that already has an Idle entry is passed over, otherwise each run would restart its
    // countdown and it would not expire.
    if (!IsIdleArea(pArea) || UtiFindDestroyedArea(pArea->achTag) ||
        UtiFindQueue(pArea->achTag, kQueIdle)) {
      continue;
    }
    QueueEntry* pEntry = UtiAddQueue(pArea->achTag, kQueIdle, uint32_t(cfg.wIdleTimeout) * kDay);
    UtiLogMsg("- AddQ %s idle entry expires on %s\n", pArea->achTag, UtiFormatTime(pEntry->time2));
    ++count;
  }
  return count;
}

void UtiKillIdleArea(AreaRec* pArea) {
  // When the area could not be destroyed, no file is marked for deletion and nothing is logged.
  if (!UtiDestroyArea(pArea)) return;
  // Either flag alone is enough to keep the files.
  if (!RunFlagSet(fTestMode | fPreserveDestroyed)) UtiDeleteAreaFilesAtCommit(pArea);
  UtiLogMsg("* Area %s destroyed in %s%s\n", pArea->achTag, pArea->pszPath ? pArea->pszPath : "",
            FixAreaSuffix(UtiIsSquishBase(pArea->pszSqshFlags)));
  if (pArea->pszDescr && *pArea->pszDescr) UtiLogMsg("* Desc \"%s\"\n", pArea->pszDescr);
}
