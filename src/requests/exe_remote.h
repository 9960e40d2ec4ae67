// The request handlers that the remote command table, the subject options and the body
// lines of a request call. Each takes the node that sent the request and its argument:
// the command's argument as the request parser builds it (the first word upper-cased,
// then a terminating zero and the rest of the line), the node's own group string, a
// single tag or mask, or null when there is none. Everything a handler has to say goes
// into the reply through UtiReplyPrintf.
#pragma once

#include "config/cfg_records.h"

// A command handler or a per-area operation: true when it did something.
using ExeHandler = bool (*)(NodeRec* pNode, char* pszArg);

// ---- Link changes ----------------------------------------------------------------------

// Runs the operation for the tag, or for every area whose tag matches the mask.
bool ExeForEachArea(NodeRec* pNode, char* pszTag, ExeHandler pfnOperation);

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

// ---- Help, rules, rescans, areas, packers -----------------------------------------------------

bool ExeSendHelp(NodeRec* pNode, char* pszArg);
bool ExeSendRules(NodeRec* pNode, char* pszArg);
bool ExeRescan(NodeRec* pNode, char* pszArg);
bool ExeCreateArea(NodeRec* pNode, char* pszArg);
bool ExeDestroyArea(NodeRec* pNode, char* pszArg);
bool ExePacker(NodeRec* pNode, char* pszArg);

// ---- Password ----------------------------------------------------------------------------

// %PWD (exe_password.h).
bool ExePassword(NodeRec* pNode, char* pszArg);
