// The request handlers that the remote command table, the subject options and the body
// lines of a request call. Each takes the node that sent the request and its argument:
// the command's argument as the request parser builds it (the first word upper-cased,
// then a terminating zero and the rest of the line), the node's own group string, a
// single tag or mask, or null when there is none. Everything a handler has to say goes
// into the reply through UtiReplyPrintf.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/cfg_records.h"

// A command handler or a per-area operation: true when it did something.
using ExeHandler = bool (*)(NodeRec* pNode, char* pszArg);

// ---- Items of a request line -------------------------------------------------------------

// An option behind an item's comma that is not carried out: answered before the item.
struct ReqRefusedOption {
  bool fBadCount = false;  // "R=" with a count that is not 1 to 65535; else an unknown option
  std::string text;        // the option as written
};

// One item of a request line as the request parser reads it ("+ECHO,R=50,S"): the sign
// as written or taken from the line's first item ('+', '-' or '='; '\0' for the bare
// word of a line without a sign), the tag or mask as written, and its options.
struct ReqItem {
  char chSign = '\0';
  bool fComma = false;        // the item held a comma (an option followed, maybe empty)
  std::string tag;
  bool fRescan = false;       // R or R=n, and no bad count beside it
  uint16_t wRescanCount = 0;  // R=n: n, the most recent messages; 0: all of them
  bool fSample = false;       // S or S=n: not offered here
  std::vector<ReqRefusedOption> refused;  // in the order written
};

// ---- Link changes ----------------------------------------------------------------------

// Runs the operation for the tag, or for every area whose tag matches the mask.
bool ExeForEachArea(NodeRec* pNode, char* pszTag, ExeHandler pfnOperation);

// The area walk for an item of a request line: the options not carried out (unknown
// ones, bad rescan counts) are answered first, the operations take the item's rescan
// (after linking or resuming) and its sign (what may be forwarded to an uplink), and a
// sample option is answered after the walk.
bool ExeForEachItem(NodeRec* pNode, const ReqItem& item, ExeHandler pfnOperation);

// "=TAG" items: a rescan of an area the node has linked (a mask: of the linked areas it
// matches), the link left as it is; the option's answers as ExeForEachItem gives them.
bool ExeRescanItem(NodeRec* pNode, const ReqItem& item);

// Per-area operations for ExeForEachArea.
bool ExeLinkArea(NodeRec* pNode, char* pszTag);
bool ExeUnlinkArea(NodeRec* pNode, char* pszTag);
bool ExePassiveArea(NodeRec* pNode, char* pszTag);
bool ExeActiveArea(NodeRec* pNode, char* pszTag);

// The group operations: every area of the given group letters.
bool ExeLinkGroups(NodeRec* pNode, char* pszGroups);
bool ExeUnlinkGroups(NodeRec* pNode, char* pszGroups);
bool ExePassiveGroups(NodeRec* pNode, char* pszGroups);
bool ExeActiveGroups(NodeRec* pNode, char* pszGroups);

// Writes the change summary of the request and empties the change list; false when
// nothing changed.
bool ExeLinkSummary(NodeRec* pNode);

// ---- Lists -------------------------------------------------------------------------------

bool ExeListAreas(NodeRec* pNode, char* pszArg);
bool ExeListBinary(NodeRec* pNode, char* pszArg);  // the plain list, said to stand for it
bool ExeListLinked(NodeRec* pNode, char* pszArg);
bool ExeListUnlinked(NodeRec* pNode, char* pszArg);
bool ExeListUplinkAreas(NodeRec* pNode, char* pszArg);
bool ExeNodeInfo(NodeRec* pNode, char* pszArg);  // %INFO: the node's settings (exe_info.h)

// ---- Help, rules, rescans, areas, packers -----------------------------------------------------

bool ExeSendHelp(NodeRec* pNode, char* pszArg);
bool ExeSendRules(NodeRec* pNode, char* pszArg);
bool ExeRescan(NodeRec* pNode, char* pszArg);
// A rescan of a tag or a mask (as %RESCAN with that argument); wCount: the most recent
// messages, 0 for all of them.
bool ExeRescanTag(NodeRec* pNode, char* pszTag, uint16_t wCount);
bool ExeCreateArea(NodeRec* pNode, char* pszArg);
bool ExeDestroyArea(NodeRec* pNode, char* pszArg);
// "#OLD NEW": renaming is not offered; the answer names OLD.
bool ExeRenameArea(NodeRec* pNode, char* pszArg);
bool ExePacker(NodeRec* pNode, char* pszArg);

// ---- Password ----------------------------------------------------------------------------

// %PWD (exe_password.h).
bool ExePassword(NodeRec* pNode, char* pszArg);
