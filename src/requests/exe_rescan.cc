// Rescans of areas for a node: the checks and the answer while the request is answered,
// the SysOp's command queued and run once the run has committed.
#include "requests/exe_rescan.h"

#include <cerrno>
#include <string>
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
};
std::vector<QueuedRescan> g_queued;

void Queue(QueuedRescan rescan) {
  if (g_queued.empty()) UtiCommitOnCommit(ExeRunQueuedRescans);
  g_queued.push_back(std::move(rescan));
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
bool MayRescan(NodeRec* pNode, const AreaRec* pArea, const char* pszTag) {
  if (!(pArea->flags & fAreaR)) {
    UtiReplyPrintf("\nArea %s is not allowed to be rescanned\n", pszTag);
    return false;
  }
  if (UtiIsPassthru(pArea->pszSqshFlags) && !RunFlagSet(fRescanPassthru)) {
    UtiReplyPrintf("\nArea %s can't be rescanned since it is passthru\n", pszTag);
    return false;
  }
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
bool RescanMask(NodeRec* pNode, const char* pszMask) {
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
    if (ExeRescanArea(pNode, tag.data(), false)) ++count;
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
    if (ExeRescanArea(pNode, tag.data(), true)) ++count;
  }
  ReplyCount(count);
  return true;
}

}  // namespace

bool ExeRescan(NodeRec* pNode, char* pszArg) {
  if (!RescanOffered()) {
    UtiReplyPrintf("\nSorry, this system is not set up for remote rescan requests\n");
    return false;
  }
  if (!(pNode->flags & fNodeRescan)) {
    UtiReplyPrintf("\nNode %s is not allowed to force area rescan\n", AddrText(pNode));
    return false;
  }
  if (!pszArg || !*pszArg) return RescanChangedAreas(pNode);
  if (UtiHasWildcards(pszArg)) return RescanMask(pNode, pszArg);
  return ExeRescanArea(pNode, pszArg, true);
}

bool ExeRescanArea(NodeRec* pNode, char* pszTag, bool fVerbose) {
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
  if (!MayRescan(pNode, pArea, pszTag)) return false;

  QueuedRescan rescan{cfg.pszRescanCmd, "", pszTag, AddrText(pNode)};
  if (!UtiTagArgument(pszTag, rescan.tagArg)) {
    // A tag with a double quote is never handed to the command interpreter.
    UtiReplyPrintf("\nRescan failed -- system error, please inform the Sysop...\n");
    errno = EINVAL;
    UtiLogCantRun(rescan.command, rescan.tag);
    return false;
  }
  Queue(std::move(rescan));
  UtiReplyPrintf("\nArea %s rescanned for node %s\n", pszTag, AddrText(pNode));
  ++pNode->numRescan;
  wResult |= kResultArea;
  return true;
}

void ExeRunQueuedRescans() {
  std::vector<QueuedRescan> queued;
  queued.swap(g_queued);
  for (const QueuedRescan& r : queued) {
    int exitCode = UtiRunLogged(r.command, {r.tagArg, r.address},
                                r.command + " " + r.tagArg + " " + r.address, r.tag);
    if (exitCode < 0) continue;
    UtiLogMsg("- Exec rescan %s for %s, exit code (%d)\n", r.tag.c_str(), r.address.c_str(),
              exitCode);
  }
}

size_t ExeQueuedRescans() { return g_queued.size(); }

void ExeForgetRescans() { g_queued.clear(); }
