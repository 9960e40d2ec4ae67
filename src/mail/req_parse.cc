#include "mail/req_parse.h"

#include <cstring>
#include <string>
#include <vector>

#include "frame/alloc.h"
#include "frame/checked.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "mail/msg_writer.h"
#include "mail/req_items.h"
#include "mail/req_from.h"
#include "util/uti_strings.h"

TRV_MODULE("TRVFIX");

namespace {

bool RefuseReceipt(NodeRec*, char*) {
  UtiReplyPrintf("\nReceipts are not offered here, ignored\n");
  return false;
}

const RemoteCommand kRemoteCommands[] = {
    {"%ALL", ExeLinkGroups, true, false},
    {"+%ALL", ExeLinkGroups, true, false},
    {"-%ALL", ExeUnlinkGroups, true, false},
    {"%PASSIVE", ExePassiveGroups, true, false},
    {"%ACTIVE", ExeActiveGroups, true, false},
    {"%PAUSE", ExePassiveGroups, true, false},
    {"%RESUME", ExeActiveGroups, true, false},
    {"%RESCAN", ExeRescan, false, false},
    {"%RULES", ExeSendRules, false, true},
    {"%CREATE", ExeCreateArea, false, false},
    {"%DESTROY", ExeDestroyArea, false, false},
    {"%COMPRESS", ExePacker, false, false},
    {"%LIST", ExeListAreas, false, true},
    {"%LIST,B", ExeListBinary, false, true},
    {"%BLIST", ExeListBinary, false, true},
    {"%QUERY", ExeListLinked, false, true},
    {"%LINKED", ExeListLinked, false, true},
    {"%UNLINKED", ExeListUnlinked, false, true},
    {"%AVAIL", ExeListUplinkAreas, false, true},
    {"%HELP", ExeSendHelp, false, true},
    {"%INFO", ExeNodeInfo, false, true},
    {"%RECEIPT", RefuseReceipt, false, false},
    {"%PWD", ExePassword, false, false, true},
    {"%PWD:", ExePassword, false, false, true},
};

// The option that makes a request a test request (FixSubjectIsTest); it runs nothing.
constexpr char kTestOption = 't';

// The commands that the subject's options stand for.
const char* OptionCommand(char chOption) {
  switch (UtiToLower(chOption)) {
    case '?': return "%HELP";
    case 'a': return "%AVAIL";
    case 'i': return "%INFO";
    case 'l': return "%LIST";
    case 'q': return "%QUERY";
    case 'u': return "%UNLINKED";
    default: return nullptr;
  }
}

constexpr size_t kArgSize = 256;
// The limit leaves two bytes: the zero after the longest word, at index 254, and an empty rest at
// index 255.
constexpr size_t kMaxArgWord = 254;
char achArg[kArgSize];

const char kTooLarge[] = "\nThis request is too large, the rest of it is ignored\n";

// The request being answered (FixBeginRequest): the commands it had answered once, each
// by its handler and words.
struct AnsweredCommand {
  ExeHandler pfnHandler;
  std::string words;
};
struct RequestState {
  bool fOpen = false;
  bool fToldTooLarge = false;  // the reply said that the rest is ignored
  bool fNote = false;  // a "%NOTE" line ended the commands
  std::vector<AnsweredCommand> answered;
};
RequestState g_request;

// The text being processed: %RESCAN without an argument was given, to be answered for
// every area the whole text linked or made active, once its last line is carried out.
bool g_fRescanChanged = false;

bool IsSpaceOrTab(char ch) { return ch == ' ' || ch == '\t'; }
bool IsLineEnd(char ch) { return ch == '\0' || ch == '\r' || ch == '\n'; }
bool StartsWith(const char* psz, const char* pszPrefix) {
  return std::strncmp(psz, pszPrefix, X_STRLEN(pszPrefix)) == 0;
}

// Where the request text stops: kludges, the tear line and the origin line.
bool EndsRequest(const char* p) {
  // The callers skip blanks first, so the origin line is matched without the blank that usually
  // stands before it.
  return *p == '\x01' || StartsWith(p, "---") || StartsWith(p, "* Origin:");
}

// The end of the word at p: its first blank or the end of the text.
template <class P>
P SkipWord(P p) {
  while (*p && !UtiIsBlank(*p)) ++p;
  return p;
}

// The words a repeat of a command is known by: the argument that FixCommandArg built (its
// first word, then the rest of the line after the word's zero), upper-cased, one blank
// between words and none at the ends.
std::string CommandWords(const char* pszArg) {
  std::string words;
  if (!pszArg) return words;
  std::string text = pszArg;
  if (pszArg == achArg && text.size() < kMaxArgWord) {
    text += std::string(" ") + (achArg + text.size() + 1);
  }
  for (const char* p = text.c_str(); UtiSkipBlanks(p);) {
    if (!words.empty()) words += ' ';
    for (; *p && !UtiIsBlank(*p); ++p) words += UtiToUpper(*p);
  }
  return words;
}

// The binary list request is answered with the plain list: it repeats %LIST.
ExeHandler AnswerOf(ExeHandler pfnHandler) {
  return pfnHandler == ExeListBinary ? ExeListAreas : pfnHandler;
}

// True when the request had the command with these words answered before; otherwise
// notes it as answered now.
bool AnsweredBefore(ExeHandler pfnHandler, const char* pszArg) {
  pfnHandler = AnswerOf(pfnHandler);
  std::string words = CommandWords(pszArg);
  for (const AnsweredCommand& done : g_request.answered) {
    if (done.pfnHandler == pfnHandler && done.words == words) return true;
  }
  g_request.answered.push_back(AnsweredCommand{pfnHandler, std::move(words)});
  return false;
}

// Once a request has made the run write more than it may, the node is told once that the
// rest is ignored; true while that holds.
bool StopTooLarge() {
  if (!MsgRequestTooLarge()) return false;
  if (!g_request.fToldTooLarge) UtiReplyPrintf("%s", kTooLarge);
  g_request.fToldTooLarge = true;
  return true;
}

void RunCommand(NodeRec* pNode, const RemoteCommand& row, char* pszArg) {
  if (row.pfnHandler == ExeRescan && !pszArg) {
    g_fRescanChanged = true;
    return;
  }
  if (g_request.fOpen && row.fOncePerRequest && AnsweredBefore(row.pfnHandler, pszArg)) {
    UtiReplyPrintf("\n%s was answered above\n", row.pszName);
    return;
  }
  row.pfnHandler(pNode, pszArg);
}

// The row of the command word at the start of a line. A command written with its option
// apart ("%LIST, B" or "%LIST ,B") takes the next word into its name when the two make a
// command; chEnd and pszRest then move past that word.
const RemoteCommand* FindLineCommand(const char* pszWord, char& chEnd, const char*& pszRest) {
  const RemoteCommand* pRow = FixFindRemoteCommand(pszWord);
  if (!IsSpaceOrTab(chEnd)) return pRow;
  const char* pNext = pszRest;
  while (IsSpaceOrTab(*pNext)) ++pNext;
  const char* pNextEnd = SkipWord(pNext);
  bool fOptionApart = pRow ? *pNext == ',' : pszWord[std::strlen(pszWord) - 1] == ',';
  if (!fOptionApart || pNextEnd == pNext) return pRow;
  std::string joined = std::string(pszWord) + std::string(pNext, pNextEnd);
  const RemoteCommand* pJoined = FixFindRemoteCommand(joined.c_str());
  if (!pJoined) return pRow;
  chEnd = *pNextEnd;
  pszRest = chEnd ? pNextEnd + 1 : pNextEnd;
  return pJoined;
}

// The line from its first word on, up to its end: the word and the rest after the
// character that ended it.
std::string LineOf(const char* pszWord, char chEnd, const char* pszRest) {
  std::string line = pszWord;
  if (IsLineEnd(chEnd)) return line;
  line += ' ';
  for (const char* p = pszRest; !IsLineEnd(*p); ++p) line += *p;
  return line;
}

// The argument of a command written as a sign in front of a tag ("&NEW.AREA" or
// "& NEW.AREA"), built as FixCommandArg builds one from the text after the sign.
char* SignCommandArg(NodeRec* pNode, const std::string& line) {
  return FixCommandArg(pNode, ' ', line.c_str() + 1, false);
}

// The items of a link, unlink or rescan line, each carried out as if it stood on a line
// of its own.
void CarryOutItems(NodeRec* pNode, const std::string& line) {
  for (const ReqItem& item : FixReadItems(line.c_str())) {
    if (StopTooLarge()) return;
    switch (item.chSign) {
      case '-': ExeForEachItem(pNode, item, ExeUnlinkArea); break;
      case '=': ExeRescanItem(pNode, item); break;
      default: ExeForEachItem(pNode, item, ExeLinkArea); break;
    }
  }
}

// A command with a secret argument written in one word with it after a colon
// ("%PWD:secret"): its row, with cchCommand the length of the word up to and including
// the colon; otherwise null.
const RemoteCommand* JoinedSecretCommand(const char* pchWord, size_t cchWord,
                                         size_t& cchCommand) {
  const char* pColon = static_cast<const char*>(std::memchr(pchWord, ':', cchWord));
  if (!pColon || pColon + 1 == pchWord + cchWord) return nullptr;
  cchCommand = size_t(pColon - pchWord) + 1;
  const RemoteCommand* pRow = FixFindRemoteCommand(std::string(pchWord, cchCommand).c_str());
  return pRow && pRow->fSecretArg ? pRow : nullptr;
}

// The command of a word that JoinedSecretCommand finds, its argument the rest of the line
// from after the colon.
void RunJoinedSecretCommand(NodeRec* pNode, const RemoteCommand& row, const char* pszWord,
                            size_t cchCommand, char chEnd, const char* pszRest) {
  std::string rest = LineOf(pszWord + cchCommand, chEnd, pszRest);
  RunCommand(pNode, row, FixCommandArg(pNode, ' ', rest.c_str(), row.fDefaultGroups, true));
}

// One line of the body, its first word cut at pszWord. The handlers get copies: they
// may upper-case them, and the quote shows the text as the node wrote it.
void DispatchWord(NodeRec* pNode, char* pszWord, char chEnd, const char* pszRest) {
  size_t cchCommand = 0;
  if (const RemoteCommand* pRow = JoinedSecretCommand(pszWord, std::strlen(pszWord), cchCommand)) {
    RunJoinedSecretCommand(pNode, *pRow, pszWord, cchCommand, chEnd, pszRest);
    return;
  }
  if (const RemoteCommand* pRow = FindLineCommand(pszWord, chEnd, pszRest)) {
    RunCommand(pNode, *pRow,
               FixCommandArg(pNode, chEnd, pszRest, pRow->fDefaultGroups, pRow->fSecretArg));
    return;
  }
  std::string line = LineOf(pszWord, chEnd, pszRest);
  switch (pszWord[0]) {
    case '%': UtiReplyPrintf("\nInvalid command '%s', ignored\n", pszWord); break;
    case '>': break;
    case '&':
      RunCommand(pNode, *FixFindRemoteCommand("%CREATE"), SignCommandArg(pNode, line));
      break;
    case '~':
      RunCommand(pNode, *FixFindRemoteCommand("%DESTROY"), SignCommandArg(pNode, line));
      break;
    case '#': ExeRenameArea(pNode, SignCommandArg(pNode, line)); break;
    default: CarryOutItems(pNode, line); break;
  }
}

// One line, its first word cut at pszWord (the start of the line). False when the line
// ends the commands of the request.
bool CarryOutLine(NodeRec* pNode, char* pszWord, char chEnd, const char* pszRest) {
  if (UtiStrEqualNoCase(pszWord, "%NOTE") || UtiStrEqualNoCase(pszWord, "%NOTE:")) {
    g_request.fNote = true;
    return false;
  }
  if (ReqIsFromWord(pszWord)) return ReqFromLine(pszWord);
  DispatchWord(pNode, pszWord, chEnd, pszRest);
  return true;
}

// Dispatches the lines and returns where the processed text ends. *pfTooLarge tells
// whether lines were left because the request had made the run write too much.
char* WalkLines(NodeRec* pNode, char* pszText, bool* pfTooLarge) {
  char* p = pszText;
  for (;;) {
    if (!UtiSkipBlanks(p) || EndsRequest(p)) return p;
    if (StopTooLarge()) {
      *pfTooLarge = true;
      return p;
    }
    char* pEnd = SkipWord(p);
    char chEnd = *pEnd;
    *pEnd = '\0';
    bool fGoOn = CarryOutLine(pNode, p, chEnd, chEnd ? pEnd + 1 : pEnd);
    *pEnd = chEnd;
    p = pEnd;
    while (*p && *p != '\r' && *p != '\n') ++p;
    if (!fGoOn) return p;
  }
}

// Quotes the text line by line; CR LF is one line end, a last line without one counts.
void QuoteText(const char* pszText) {
  const char* p = pszText;
  UtiSkipBlanks(p);
  if (!*p || *p == '\x01' || StartsWith(p, "---")) return;
  UtiReplyPrintf("\nFollowing is the original message text\n"
                 "--------------------------------------\n");
  const char* pszEol = RunFlagSet(fConsoleEcho) ? "\n" : "\r";
  for (p = pszText; *p;) {
    size_t cch = std::strcspn(p, "\r\n");
    UtiReplyPrintf("%s%s", FixShownLine(p, cch).c_str(), pszEol);
    p += cch;
    if (*p == '\r' && p[1] == '\n') ++p;
    if (*p) ++p;
  }
}

}  // namespace

const RemoteCommand* FixFindRemoteCommand(const char* pszWord) {
  for (const RemoteCommand& row : kRemoteCommands) {
    if (UtiStrEqualNoCase(row.pszName, pszWord)) return &row;
  }
  return nullptr;
}

bool FixCheckSubject(const char* pszSubj) {
  const char* p = pszSubj;
  if (!UtiSkipBlanks(p)) return false;
  const char* pEnd = SkipWord(p);
  // A password of 16 characters passes and one of 17 is refused, whereas FixSubjectPassword would
  // cut it.
  if (pEnd - p > kMaxPassword) return false;
  for (p = pEnd;;) {
    if (!UtiSkipBlanks(p)) return true;
    // The zero test on p[1] comes before p[2] is read, which keeps the check inside the string. In
    // "-l-q" p[2] is "-", so the subject is refused.
    if (p[0] != '-' || !p[1] || UtiIsBlank(p[1])) return false;
    if (p[2] && !UtiIsBlank(p[2])) return false;
    p += 2;
  }
}

void FixSubjectPassword(const char* pszSubj, char* pszOut) {
  // Clearing all 17 bytes puts a zero after the password even when 16 characters are copied.
  X_MEMSET(pszOut, 0, kMaxPassword + 1);
  const char* p = pszSubj;
  UtiSkipBlanks(p);
  for (int i = 0; i < kMaxPassword && *p && !UtiIsBlank(*p); ++i) pszOut[i] = *p++;
}

bool FixSubjectIsTest(const char* pszSubj) {
  const char* p = pszSubj;
  UtiSkipBlanks(p);
  for (p = SkipWord(p); UtiSkipBlanks(p) == '-' && p[1]; p += 2) {
    if (UtiToLower(p[1]) == kTestOption) return true;
  }
  return false;
}

void FixSubjectOptions(NodeRec* pNode, const char* pszSubj) {
  const char* p = pszSubj;
  UtiSkipBlanks(p);
  p = SkipWord(p);
  while (UtiSkipBlanks(p) == '-' && p[1]) {
    if (const char* pszCommand = OptionCommand(p[1])) {
      RunCommand(pNode, *FixFindRemoteCommand(pszCommand), nullptr);
    } else if (UtiToLower(p[1]) != kTestOption) {
      UtiReplyPrintf("\nUnknown option '%s', ignored\n", p);
    }
    p += 2;
  }
}

char* FixCommandArg(NodeRec* pNode, char c, const char* pszRest, bool fDefaultGroups,
                    bool fKeepCase) {
  char* pszDefault = fDefaultGroups && pNode ? pNode->pszGroup : nullptr;
  if (IsLineEnd(c)) return pszDefault;
  X_MEMSET(achArg, 0, sizeof achArg);
  const char* p = pszRest;
  while (IsSpaceOrTab(*p)) ++p;
  size_t cchWord = 0;
  for (; *p && !UtiIsBlank(*p) && cchWord < kMaxArgWord; ++p) {
    achArg[cchWord++] = fKeepCase ? *p : UtiToUpper(*p);
  }
  while (IsSpaceOrTab(*p)) ++p;
  if (!IsLineEnd(*p) && cchWord < kMaxArgWord) {
    for (size_t i = cchWord + 1; i < kArgSize - 1 && !IsLineEnd(*p); ++i) achArg[i] = *p++;
  }
  return cchWord ? achArg : pszDefault;
}

std::string FixShownLine(const char* pchLine, size_t cch) {
  const char* pEnd = pchLine + cch;
  const char* pWord = pchLine;
  while (pWord < pEnd && UtiIsBlank(*pWord)) ++pWord;
  const char* pWordEnd = pWord;
  while (pWordEnd < pEnd && !UtiIsBlank(*pWordEnd)) ++pWordEnd;
  size_t cchCommand = 0;
  if (JoinedSecretCommand(pWord, size_t(pWordEnd - pWord), cchCommand)) {
    return std::string(pchLine, pWord + cchCommand) + "********";
  }
  const char* pRest = pWordEnd;
  while (pRest < pEnd && UtiIsBlank(*pRest)) ++pRest;
  if (pRest == pEnd || *pWord != '%') return std::string(pchLine, cch);
  const RemoteCommand* pRow = FixFindRemoteCommand(std::string(pWord, pWordEnd).c_str());
  if (!pRow || !pRow->fSecretArg) return std::string(pchLine, cch);
  return std::string(pchLine, pWordEnd) + " ********";
}

void FixBeginRequest() {
  g_request = RequestState{};
  g_request.fOpen = true;
  uint32_t dwKilobytes = cfg.dwMaxRequestOut ? cfg.dwMaxRequestOut : kDefaultMaxRequestOut;
  MsgBeginRequest(uint64_t(dwKilobytes) * 1024);
}

void FixEndRequest() {
  g_request = RequestState{};
  ReqFromEnd();
  MsgEndRequest();
}

bool FixRequestHoldsNote() { return g_request.fNote; }

const char* FixFirstCommandLine(const char* pszText) {
  for (const char* p = pszText;;) {
    if (!UtiSkipBlanks(p) || EndsRequest(p)) return nullptr;
    if (*p != '>') return p;
    while (*p && *p != '\r' && *p != '\n') ++p;
  }
}

bool FixProcessText(NodeRec* pNode, char* pszText) {
  bool fTooLarge = false;
  g_fRescanChanged = false;
  char* pEnd = WalkLines(pNode, pszText, &fTooLarge);
  if (g_fRescanChanged) ExeRescan(pNode, nullptr);
  g_fRescanChanged = false;
  ExeLinkSummary(pNode);
  *pEnd = '\0';
  QuoteText(pszText);
  return !fTooLarge && !g_request.fToldTooLarge;
}

RequestBody FixReadBody(MsgHandle* pMsg) {
  RequestBody body;
  uint32_t cchText = MbTextLength(pMsg);
  if (cchText == 0) return body;
  body.kind = RequestBody::Kind::kTooLong;
  if (cchText > kMaxRequestText) return body;
  body.pszText = static_cast<char*>(UtiAlloc(size_t(cchText) + 9, kAllocZero));
  if (!body.pszText) return body;
  int32_t cchRead = MbReadMsg(pMsg, nullptr, 0, cchText, body.pszText, 0, nullptr);
  if (cchRead < 0) {
    UtiFree(body.pszText);
    body.pszText = nullptr;
    body.kind = RequestBody::Kind::kUnreadable;
    return body;
  }
  body.pszText[cchRead] = '\0';
  body.kind = RequestBody::Kind::kText;
  return body;
}

bool FixAnswerBody(NodeRec* pNode, RequestBody* pBody, uint32_t dwUid) {
  switch (pBody->kind) {
    case RequestBody::Kind::kEmpty:
      return true;
    case RequestBody::Kind::kTooLong:
      UtiLogMsg("! Msg# %lu is too long to process\n", static_cast<unsigned long>(dwUid));
      UtiReplyPrintf("\nMemory allocation failure occured while processing your request,\n"
                     "Split message into smaller parts and and try again...\n");
      return false;
    case RequestBody::Kind::kUnreadable:
      UtiLogMsg("! Can't read body of msg #%lu\n", static_cast<unsigned long>(dwUid));
      UtiReplyPrintf("\nSevere error occured while processing of your request,\n"
                     "You have nothing to do but resubmit it... sorry.\n");
      return false;
    case RequestBody::Kind::kText:
      break;
  }
  if (!FixProcessText(pNode, pBody->pszText)) {
    UtiLogMsg("! Msg #%lu is too large, the rest of it is ignored\n",
              static_cast<unsigned long>(dwUid));
  }
  UtiFree(pBody->pszText);
  pBody->pszText = nullptr;
  return true;
}

bool FixProcessBody(NodeRec* pNode, MsgHandle* pMsg, uint32_t dwUid) {
  RequestBody body = FixReadBody(pMsg);
  return FixAnswerBody(pNode, &body, dwUid);
}
