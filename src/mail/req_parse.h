// Request text: the subject (password and one-letter options) and the body (one command
// per line), dispatched to the request handlers. Everything said to the node goes into
// the reply through UtiReplyPrintf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/cfg_records.h"
#include "msgbase/msgbase.h"
#include "requests/exe_remote.h"

// The largest request body that is processed, in bytes.
constexpr uint32_t kMaxRequestText = 65280;

// One row of the remote command table.
struct RemoteCommand {
  const char* pszName;
  ExeHandler pfnHandler;
  bool fDefaultGroups;   // without an argument the handler gets the node's group string
  bool fOncePerRequest;  // a list, help or rules command: one answer per request and words
  bool fSecretArg = false;  // the argument is a secret: kept in its case, never shown
};

// The row of a command word (compared without case), or null.
const RemoteCommand* FixFindRemoteCommand(const char* pszWord);

// A node's request, from before its subject options to after its reply. In between, a
// list, help or rules command (or subject option) that the request gave before with the
// same words is not run again: the reply says "\n%s was answered above\n" with the
// command word. The words are the command's argument upper-cased, with the blanks
// between them made one; commands that share a handler (%QUERY and %LINKED, -l and
// %LIST) are one command, and %BLIST or %LIST,B (the plain list) is %LIST. And the message writer counts what the request makes the run
// write: once past MaxRequestOutput, no further line of it is carried out.
void FixBeginRequest();
void FixEndRequest();

// True when the subject is a password of 1 to 16 characters followed by nothing but
// options, each a "-" and one character, separated by blanks.
bool FixCheckSubject(const char* pszSubj);

// The password: the first word of the subject, at most 16 characters, into a buffer of
// 17 bytes.
void FixSubjectPassword(const char* pszSubj, char* pszOut);

// Runs the subject's options in their order; unknown ones get a reply line. The test
// option -t is passed over.
void FixSubjectOptions(NodeRec* pNode, const char* pszSubj);

// True when the subject's options hold -t (or -T): the request is a test request, answered
// in full while nothing it asks for is done.
bool FixSubjectIsTest(const char* pszSubj);

// Reads the message's text and processes it (FixProcessText): FixReadBody, then
// FixAnswerBody. False when it could not be read or is too long; the node is told so in
// the reply. A request cut short for what it made the run write is logged
// "! Msg #%lu is too large, the rest of it is ignored".
bool FixProcessBody(NodeRec* pNode, MsgHandle* pMsg, uint32_t dwUid);

// A request's body, read before any of the request runs (the scan looks at its first
// line before the subject options).
struct RequestBody {
  enum class Kind { kEmpty, kText, kTooLong, kUnreadable };
  Kind kind = Kind::kEmpty;
  char* pszText = nullptr;  // kText: the text with its terminating zero (UtiFree)
};
RequestBody FixReadBody(MsgHandle* pMsg);

// Answers the body read: processes its text, or logs and answers why it could not be
// read. Frees the text. False as for FixProcessBody.
bool FixAnswerBody(NodeRec* pNode, RequestBody* pBody, uint32_t dwUid);

// Where the first command line of a request text begins: the first line that is not
// blank and not quoted text (">"), or null when the request ends before one.
const char* FixFirstCommandLine(const char* pszText);

// True when a line of the request processed last was "%NOTE" (or "%NOTE:"): the commands
// ended there and the rest of the text is a note for the SysOp. Cleared by
// FixBeginRequest.
bool FixRequestHoldsNote();

// Processes a request text in place: dispatches its lines up to the first kludge, tear
// or origin line (or a line that ends the commands: "%NOTE", a refused "%FROM", see
// mail/req_from.h), writes the change summary and quotes the processed text, which ends
// after such a line. When the
// request has made the run write more than it may (FixBeginRequest), the lines left are
// answered "\nThis request is too large, the rest of it is ignored\n" instead, the
// processed text ends before them, and the result is false.
bool FixProcessText(NodeRec* pNode, char* pszText);

// The argument of a table command. c is the character that ended the command word and
// pszRest the text after it. No argument on the line: the node's group string when
// fDefaultGroups, else null. Otherwise a 256-byte buffer holding the first word in upper
// case (as written with fKeepCase; at most 254 characters), its terminating zero and then
// the rest of the line in its own case. The buffer is shared: the next call overwrites it.
char* FixCommandArg(NodeRec* pNode, char c, const char* pszRest, bool fDefaultGroups,
                    bool fKeepCase = false);

// A line of a request (cch characters, no line end) as the quote and a dump may show it:
// when its first word is a command with a secret argument, the word and " ********" in
// place of the rest; any other line as it stands.
std::string FixShownLine(const char* pchLine, size_t cch);
