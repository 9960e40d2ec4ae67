/*
 * Turns a request for usage help or area rules into a file path and hands it to UtiQueueFile,
 * writing refusals straight into the reply. A single tag goes directly to ExeSendAreaRules, while
 * a mask or an empty argument is first expanded to a list of tags that go there one by one. The
 * Rules command and the linking of an area call the same function for one area. Without an
 * argument the tags come from the pChanges list, so the answer depends on the link changes made
 * before it in the run.
 */
#include "requests/exe_help.h"

#include <cstdio>
#include <vector>

#include "config/cfg_ops.h"
#include "frame/log.h"
#include "frame/paths.h"
#include "frame/run_state.h"
#include "mail/msg_writer.h"
#include "platform/os.h"
#include "queue/que_files.h"
#include "requests/exe_area_view.h"
#include "requests/exe_link.h"
#include "requests/exe_remote.h"
#include "util/uti_addr.h"
#include "util/uti_strings.h"
#include "util/uti_wild.h"

namespace {

// Serves twice: as the extension when HelpFileExt lists none, and as the replacement when a listed
// help file is missing. In the first case ExeSendHelp still refuses, because the empty list does
// not contain it.
const char kDefaultHelpExt[] = ".USE";

// Texts that only a remote request gets: the SysOp at the command line knows already.
bool InRemoteRequest() { return numManualOp == 0; }

// "Tarvik" with the extension, in the folder of the own configuration file.
std::string HelpFilePath(const std::string& ext) {
  std::string drive, dir, path;
  UtiSplitPath(achCfgFile, &drive, &dir, nullptr, nullptr);
  UtiMakePath(path, drive, dir, "Tarvik", ext);
  return path;
}

// The extension asked for, with its dot: the argument (a dot put in front when it has
// none), else the first one HelpFileExt lists.
std::string WantedHelpExt(const char* pszArg) {
  if (pszArg && *pszArg) return pszArg[0] == '.' ? pszArg : std::string(".") + pszArg;
  return cfg.pHelpExt ? std::string(".") + cfg.pHelpExt->achText : kDefaultHelpExt;
}

// The tags of the areas that this request linked or made active, in the order changed.
std::vector<std::string> TagsChangedToLinked() {
  std::vector<std::string> tags;
  for (const ChangeRec* p = pChanges; p; p = p->pNext) {
    // The tag is copied into a string because ExeSendAreaRules later needs a buffer it may change.
    if (ExeChangeLeftActive(p->kind)) tags.push_back(p->pArea->achTag);
  }
  return tags;
}

// The tags of the areas matching the mask that the node is linked to, actively or not.
std::vector<std::string> LinkedTagsMatching(const NodeRec* pNode, const char* pszMask) {
  std::vector<AreaRec*> matches;
  ExeMatchingAreas(pszMask, matches);
  std::vector<std::string> tags;
  for (const AreaRec* pArea : matches) {
    if (UtiFindLink(pArea, pNode->netAddr)) tags.push_back(pArea->achTag);
  }
  return tags;
}

// The rules of each area, then how many were queued.
void SendRulesOfEach(NodeRec* pNode, std::vector<std::string>& tags) {
  unsigned numSent = 0;
  for (std::string& tag : tags) {
    if (ExeSendAreaRules(pNode, tag.data(), true)) ++numSent;
  }
  if (numSent == 0) {
    UtiReplyPrintf("\n... no rules were sent\n");
  } else {
    UtiReplyPrintf("\n... sent rules for %u area%s\n", numSent, numSent == 1 ? "" : "s");
  }
}

}  // namespace

std::string ExeRulesPath(const AreaRec* pArea) {
  if (pArea->pszRules && *pArea->pszRules) return pArea->pszRules;
  if (cfg.pszDefRules && *cfg.pszDefRules) return cfg.pszDefRules;
  // A null path must not reach the std::string constructor, and an empty one would give a bare
  // ".RUL".
  if (!pArea->pszPath || !*pArea->pszPath) return "";
  return std::string(pArea->pszPath) + ".RUL";
}

bool ExeSendHelp(NodeRec* pNode, char* pszArg) {
  std::string ext = WantedHelpExt(pszArg);
  // The list holds extensions without the dot, so the search skips the one WantedHelpExt
  // guarantees. It comes before any path is built, so an unlisted word never becomes part of a
  // file name.
  if (!UtiTagListFind(cfg.pHelpExt, ext.c_str() + 1)) {
    UtiReplyPrintf("\nThe usage help file with extension %s was not found at this system\n",
                   ext.c_str());
    return false;
  }
  std::string path = HelpFilePath(ext);
  // The default extension, in any case, skips the existence test, and so does the replacement
  // below. If RUS is listed but missing, Tarvik.USE is queued without being looked for.
  if (!OsIsFile(path) && !UtiStrEqualNoCase(ext.c_str(), kDefaultHelpExt)) {
    UtiLogMsg("$ Can't locate file: %s\n", path.c_str());
    UtiReplyPrintf(
        "\nThe usage help file with extension %s was not found at this system.\nSending default "
        "help file. Please, inform the SysOp of this error...\n",
        ext.c_str());
    path = HelpFilePath(kDefaultHelpExt);
  }
  if (!UtiQueueFile(pNode, path.c_str(), "Tarvik remote request help")) {
    UtiReplyPrintf("\nSystem error while sending usage help info\n");
    return false;
  }
  if (InRemoteRequest()) UtiReplyPrintf("\nUsage help will be sent in a separate message\n");
  return true;
}

bool ExeSendAreaRules(NodeRec* pNode, char* pszTag, bool fVerbose) {
  bool fAllowed = false;
  const AreaRec* pArea = ExeFindArea(pNode, pszTag, &fAllowed);
  // The lookup has already written its own reply, such as "Area NOPE doesn't exist", so nothing is
  // added here.
  if (!pArea) return false;
  if (!(pArea->flags & fAreaI)) {
    if (fVerbose) UtiReplyPrintf("\nRules for area %s are not available at this system\n", pszTag);
    return false;
  }
  std::string path = ExeRulesPath(pArea);
  // Unlike a missing flag I, a missing file is reported even without fVerbose, since the area
  // claims to have rules.
  if (!OsIsFile(path)) {
    UtiLogMsg("$ Can't locate file: %s\n", path.c_str());
    UtiReplyPrintf("\nRules for area %s were not found at this system\n", pszTag);
    return false;
  }
  char achSubj[160];
  // The precision keeps the subject within the buffer: 15 characters of text, at most 128 of tag
  // and the terminator make 144 of 160.
  std::snprintf(achSubj, sizeof achSubj, "Rules for area %.128s", pszTag);
  if (!UtiQueueFile(pNode, path.c_str(), achSubj)) {
    UtiReplyPrintf("\nSystem error while sending rules info\n");
    return false;
  }
  if (InRemoteRequest()) {
    UtiReplyPrintf("\nRules for area %s will be sent in a separate message\n", pszTag);
  }
  return true;
}

bool ExeSendRules(NodeRec* pNode, char* pszArg) {
  std::vector<std::string> tags;
  if (pszArg && *pszArg) {
    // A single tag returns whether its file was queued; the mask and the empty argument return
    // true even when nothing was sent.
    if (!UtiHasWildcards(pszArg)) return ExeSendAreaRules(pNode, pszArg, true);
    UtiReplyPrintf("\nSending rules for all linked areas matching mask '%s' ...\n", pszArg);
    if (!cfg.pAreas) {
      UtiReplyPrintf("\n... no rules were sent\n");
      return true;
    }
    tags = LinkedTagsMatching(pNode, pszArg);
  } else {
    UtiReplyPrintf("\nSending rules for all areas linked during this session ...\n");
    if (!pChanges) {
      UtiReplyPrintf("\n... no rules were sent\n");
      return true;
    }
    tags = TagsChangedToLinked();
  }
  SendRulesOfEach(pNode, tags);
  return true;
}

bool ExeRulesArea(NodeRec* pNode, char* pszTag) {
  bool fAllowed = false;
  const AreaRec* pArea = ExeFindArea(pNode, pszTag, &fAllowed);
  if (!pArea) return false;
  if (!UtiFindLink(pArea, pNode->netAddr)) {
    if (!ExeInMaskWalk()) {
      UtiReplyPrintf("\nArea %s is not linked to node %s\n", pszTag, UtiFormatAddr(pNode->netAddr));
    }
    return false;
  }
  return (pArea->flags & fAreaI) && ExeSendAreaRules(pNode, pszTag, true);
}

void ExeSendRulesQuietly(NodeRec* pNode, AreaRec* pArea) {
  // Works on a copy so that the upper-casing in place does not touch the area record's own tag.
  std::string tag = pArea->achTag;
  ExeSendAreaRules(pNode, tag.data(), false);
}
