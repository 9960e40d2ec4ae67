// Rescans of areas for a node: the checks and the answer while the request is answered,
// the SysOp's command queued and run once the run has committed.
#include "requests/exe_rescan.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/cfg_ops.h"
#include "frame/checked.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "mail/msg_writer.h"
#include "requests/exe_area_view.h"
#include "requests/exe_link.h"
#include "requests/exe_remote.h"
#include "util/uti_addr.h"
#include "util/uti_commit.h"
#include "util/uti_files.h"
#include "util/uti_wild.h"

TRV_MODULE("TRVEXE");

namespace {

// One rescan answered in this run, waiting for the commit.
struct QueuedRescan {
  std::string command;
  std::string tagArg;   // the tag as the command gets it
  std::string tag;      // the tag as the log names it
  std::string address;  // the node's address in full form
  uint16_t wCount;      // the most recent messages; 0: all, and no argument for it
};
std::vector<QueuedRescan> g_queued;
// Where the rescan of each area and node stands in g_queued, by QueueKey.
std::unordered_map<std::string, size_t> g_queuedAt;

// The upper-cased tag and the node's address: one command per area and node in a run.
std::string QueueKey(const char* pszTag, const std::string& address) {
  return std::string(pszTag) + ' ' + address;
}

QueuedRescan* FindQueued(const std::string& key) {
  auto it = g_queuedAt.find(key);
  return it == g_queuedAt.end() ? nullptr : &g_queued[it->second];
}

void Queue(const std::string& key, QueuedRescan rescan) {
  if (g_queued.empty()) UtiCommitOnCommit(ExeRunQueuedRescans);
  g_queuedAt.emplace(key, g_queued.size());
  g_queued.push_back(std::move(rescan));
}

// The count that asks for more messages: 0, all of them, asks for the most.
uint16_t LargerCount(uint16_t wOne, uint16_t wOther) {
  return wOne == 0 || wOther == 0 ? 0 : std::max(wOne, wOther);
}

const char* AddrText(const NodeRec* pNode) { return UtiFormatAddr(pNode->netAddr); }

bool RescanOffered() { return cfg.pszRescanCmd && cfg.pszRescanCmd[0]; }

void ReplyNoneRescanned() { UtiReplyPrintf("\n... no areas have been rescanned\n"); }

void ReplyCount(unsigned count) {
  if (count == 0) {
    ReplyNoneRescanned();
    return;
  }
  UtiReplyPrintf("\n... %u area%s been rescanned\n", count, count == 1 ? " has" : "s have");
}

// The checks of one area that the node has linked actively; false after the refusal.
bool AreaMayBeRescanned(const AreaRec* pArea, const char* pszTag) {
  if (!(pArea->flags & fAreaR)) {
    UtiReplyPrintf("\nArea %s is not allowed to be rescanned\n", pszTag);
    return false;
  }
  if (UtiIsPassthru(pArea->pszSqshFlags) && !RunFlagSet(fRescanPassthru)) {
    UtiReplyPrintf("\nArea %s can't be rescanned since it is passthru\n", pszTag);
    return false;
  }
  return true;
}

// The node's limit allows one more rescan; false after the refusal.
bool WithinLimit(NodeRec* pNode, const char* pszTag) {
  if (pNode->maxRescan != 0 && pNode->numRescan >= pNode->maxRescan) {
    UtiReplyPrintf("\nArea %s can't be rescanned since this would exceed\n"
                   "limit of maximum %u area%s being rescanned for node %s\n",
                   pszTag, unsigned(pNode->maxRescan), pNode->maxRescan == 1 ? "" : "s",
                   AddrText(pNode));
    UtiLogMsg("- Scan %s for %s exceeds limit %u\n", pszTag, AddrText(pNode),
              unsigned(pNode->maxRescan));
    return false;
  }
  return true;
}

// Every linked area whose tag matches the mask, silent about those the node lacks.
bool RescanMask(NodeRec* pNode, const char* pszMask, uint16_t wCount) {
  UtiReplyPrintf("\nRescanning all linked areas matching mask '%s' ...\n", pszMask);
  if (!cfg.pAreas) {
    ReplyNoneRescanned();
    return true;
  }
  std::vector<AreaRec*> matches;
  ExeMatchingAreas(pszMask, matches);
  unsigned count = 0;
  std::string tag;
  for (AreaRec* pArea : matches) {
    tag = pArea->achTag;  // upper-cased in place; the area keeps its own
    if (ExeRescanArea(pNode, tag.data(), false, wCount)) ++count;
  }
  ReplyCount(count);
  return true;
}

// Every area linked or made active by the request so far.
bool RescanChangedAreas(NodeRec* pNode) {
  UtiReplyPrintf("\nRescanning all areas linked during this session ...\n");
  if (!pChanges) {
    ReplyNoneRescanned();
    return true;
  }
  unsigned count = 0;
  std::string tag;
  for (const ChangeRec* p = pChanges; p; p = p->pNext) {
    if (!ExeChangeLeftActive(p->kind)) continue;
    tag = p->pArea->achTag;
    if (ExeRescanArea(pNode, tag.data(), true, 0)) ++count;
  }
  ReplyCount(count);
  return true;
}

// The rescan command is configured and the node may use it; false after the refusal.
bool NodeMayRescan(const NodeRec* pNode) {
  if (!RescanOffered()) {
    UtiReplyPrintf("\nSorry, this system is not set up for remote rescan requests\n");
    return false;
  }
  if (!(pNode->flags & fNodeRescan)) {
    UtiReplyPrintf("\nNode %s is not allowed to force area rescan\n", AddrText(pNode));
    return false;
  }
  return true;
}

// The area's first rescan for the node in this run: within the node's limit, queued
// for the commit and counted. False after the refusal.
bool QueueNew(NodeRec* pNode, const char* pszTag, uint16_t wCount, const std::string& key) {
  if (!WithinLimit(pNode, pszTag)) return false;
  QueuedRescan rescan{cfg.pszRescanCmd, "", pszTag, AddrText(pNode), wCount};
  if (!UtiTagArgument(pszTag, rescan.tagArg)) {
    // A tag with a double quote is never handed to the command interpreter.
    UtiReplyPrintf("\nRescan failed -- system error, please inform the Sysop...\n");
    errno = EINVAL;
    UtiLogCantRun(rescan.command, rescan.tag);
    return false;
  }
  Queue(key, std::move(rescan));
  ++pNode->numRescan;
  wResult |= kResultArea;
  return true;
}

}  // namespace

bool ExeRescan(NodeRec* pNode, char* pszArg) {
  if (pszArg && *pszArg) return ExeRescanTag(pNode, pszArg, 0);
  return NodeMayRescan(pNode) && RescanChangedAreas(pNode);
}

bool ExeRescanTag(NodeRec* pNode, char* pszTag, uint16_t wCount) {
  if (!NodeMayRescan(pNode)) return false;
  if (UtiHasWildcards(pszTag)) return RescanMask(pNode, pszTag, wCount);
  return ExeRescanArea(pNode, pszTag, true, wCount);
}

bool ExeRescanArea(NodeRec* pNode, char* pszTag, bool fVerbose, uint16_t wCount) {
  bool fAllowed = false;
  AreaRec* pArea = ExeFindArea(pNode, pszTag, &fAllowed);
  if (!pArea) {
    if (fVerbose) UtiReplyPrintf("\nArea %s can't be rescanned since it does not exist\n", pszTag);
    return false;
  }
  const LinkRec* pLink = UtiFindLink(pArea, pNode->netAddr);
  if (!pLink) {
    if (fVerbose) UtiReplyPrintf("\nArea %s is not linked to node %s\n", pszTag, AddrText(pNode));
    return false;
  }
  if (!(pLink->flags & fActive)) {
    if (fVerbose) UtiReplyPrintf("\nArea %s is not active for node %s\n", pszTag, AddrText(pNode));
    return false;
  }
  if (!AreaMayBeRescanned(pArea, pszTag)) return false;

  std::string key = QueueKey(pszTag, AddrText(pNode));
  if (QueuedRescan* pQueued = FindQueued(key)) {
    // Asked again: still one command, for the larger count, and not counted again.
    pQueued->wCount = LargerCount(pQueued->wCount, wCount);
  } else if (!QueueNew(pNode, pszTag, wCount, key)) {
    return false;
  }
  UtiReplyPrintf("\nArea %s rescanned for node %s\n", pszTag, AddrText(pNode));
  return true;
}

void ExeRunQueuedRescans() {
  std::vector<QueuedRescan> queued;
  queued.swap(g_queued);
  g_queuedAt.clear();
  for (const QueuedRescan& r : queued) {
    std::vector<std::string> args = {r.tagArg, r.address};
    if (r.wCount != 0) args.push_back(std::to_string(r.wCount));
    std::string execText = r.command;
    for (const std::string& arg : args) execText += " " + arg;
    int exitCode = UtiRunLogged(r.command, args, execText, r.tag);
    if (exitCode < 0) continue;
    UtiLogMsg("- Exec rescan %s for %s, exit code (%d)\n", r.tag.c_str(), r.address.c_str(),
              exitCode);
  }
}

size_t ExeQueuedRescans() { return g_queued.size(); }

void ExeForgetRescans() {
  g_queued.clear();
  g_queuedAt.clear();
}
