// Request text: the subject (password and one-letter options) and the body (one command
// per line), dispatched to the request handlers. Everything said to the node goes into
// the reply through UtiReplyPrintf.
#pragma once

#include <cstdint>

#include "config/cfg_records.h"
#include "msgbase/msgbase.h"
#include "requests/exe_remote.h"

// The largest request body that is processed, in bytes.
constexpr uint32_t kMaxRequestText = 65280;

// One row of the remote command table.
struct RemoteCommand {
  const char* pszName;
  ExeHandler pfnHandler;
  bool fDefaultGroups;  // without an argument the handler gets the node's group string
};

// The row of a command word (compared without case), or null.
const RemoteCommand* FixFindRemoteCommand(const char* pszWord);

// True when the subject is a password of 1 to 16 characters followed by nothing but
// options, each a "-" and one character, separated by blanks.
bool FixCheckSubject(const char* pszSubj);

// The password: the first word of the subject, at most 16 characters, into a buffer of
// 17 bytes.
void FixSubjectPassword(const char* pszSubj, char* pszOut);

// Runs the subject's options in their order; unknown ones get a reply line.
void FixSubjectOptions(NodeRec* pNode, const char* pszSubj);

// Reads the message's text and processes it (FixProcessText). False when it could not be
// read or is too long; the node is told so in the reply.
bool FixProcessBody(NodeRec* pNode, MsgHandle* pMsg, uint32_t dwUid);

// Processes a request text in place: dispatches its lines up to the first kludge, tear
// or origin line, writes the change summary and quotes the processed text.
void FixProcessText(NodeRec* pNode, char* pszText);

// The argument of a table command. c is the character that ended the command word and
// pszRest the text after it. No argument on the line: the node's group string when
// fDefaultGroups, else null. Otherwise a 256-byte buffer holding the first word in upper
// case (at most 254 characters), its terminating zero and then the rest of the line in
// its own case. The buffer is shared: the next call overwrites it.
char* FixCommandArg(NodeRec* pNode, char c, const char* pszRest, bool fDefaultGroups);
