// Requests for another node. A node with flag M may begin a request with the line
// "%FROM <address>" (also "%FROM: <address>"): the lines after it are carried out as if
// the node at that address (parsed against the sender's own) had sent them, with that
// node's groups, level, flags and limits. Only the first command line may be such a line;
// the request scan looks at it before anything of the request runs (ReqFromBegin), and
// the line walk meets it again, and every later "%FROM" line, in ReqFromLine.
#pragma once

#include "config/cfg_records.h"

// True for the first word of a "%FROM" line: "%FROM", or "%FROM:" and maybe the address
// (either case).
bool ReqIsFromWord(const char* pszWord);

// Looks at the first command line of the request text of the sender (null: no text).
// Returns the node the request is carried out for: the node that a "%FROM" line names
// when the sender may act for it, else the sender. A refused "%FROM" is logged here and
// answered when the walk reaches the line.
NodeRec* ReqFromBegin(NodeRec* pSender, const char* pszText);

// The node that an accepted "%FROM" line named, or null.
NodeRec* ReqFromTarget();

// True when the first command line was a "%FROM" line that was refused: nothing of the
// request is carried out.
bool ReqFromRefused();

// A "%FROM" line that the line walk meets at pLine. The accepted first line needs
// nothing more. A refused first line is answered with its refusal, a later one with
// "\n%%FROM must be the first line of a request, the rest is ignored\n"; false then, and
// no further line of the request is carried out.
bool ReqFromLine(const char* pLine);

// Forgets the request.
void ReqFromEnd();
