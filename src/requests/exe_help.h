// Help and rules files. A node asks for the usage help (%HELP, the Help command) and
// for the rules of its areas (%RULES, the Rules command); a node with flag I also gets
// an area's rules when it links an area with flag I. The files are not copied into the
// reply: each is queued as an outgoing file and sent at the end of the run as a message
// of its own, and the reply only says so (in a remote request).
//
// Help files are "Tarvik" with an extension, beside the own configuration file. The
// extensions that are served are those of HelpFileExt, the first one the default; one
// that is not listed is not served, ".USE" included. The rules file of an area with
// flag I is its own file when it names one, else the default rules file, else its
// message base path with ".RUL".
//
// ExeSendHelp and ExeSendRules, the request handlers, are declared in exe_remote.h.
#pragma once

#include <string>

#include "config/cfg_records.h"

// Queues the rules of one area (its tag upper-cased in place). Without fVerbose an area
// that has no rules (no flag I) is passed over in silence. False when nothing was queued.
bool ExeSendAreaRules(NodeRec* pNode, char* pszTag, bool fVerbose);

// The Rules command's operation for the area walk: the rules of an area the node is
// linked to; an area without flag I is passed over in silence, one the node is not
// linked to is reported outside mask walks.
bool ExeRulesArea(NodeRec* pNode, char* pszTag);

// The rules of an area just linked, for link changes: as ExeSendAreaRules without
// fVerbose.
void ExeSendRulesQuietly(NodeRec* pNode, AreaRec* pArea);

// The rules file of an area with flag I.
std::string ExeRulesPath(const AreaRec* pArea);
