#include "mail/req_from.h"

#include <cstdio>
#include <string>

#include "config/cfg_ops.h"
#include "frame/checked.h"
#include "frame/log.h"
#include "mail/msg_writer.h"
#include "mail/req_parse.h"
#include "util/uti_addr.h"
#include "util/uti_strings.h"

TRV_MODULE("TRVFIX");

namespace {

const char kFromWord[] = "%FROM";
constexpr size_t kFromWordLength = sizeof kFromWord - 1;
// How much of a written address a refusal repeats.
constexpr int kMaxAddressShown = 40;

// The request's first "%FROM" line and what became of it.
struct FromState {
  const char* pLine = nullptr;  // the first command line, when it is a "%FROM" line
  NodeRec* pTarget = nullptr;   // accepted: the node the request is carried out for
  std::string refusal;          // refused: the reply to the sender
};
FromState g_from;

bool IsSpaceOrTab(char ch) { return ch == ' ' || ch == '\t'; }

// The first word of the line at p: up to a blank or the end of the text.
std::string LineWord(const char* p) {
  const char* pEnd = p;
  while (*pEnd && !UtiIsBlank(*pEnd)) ++pEnd;
  return std::string(p, pEnd);
}

// The address text of the "%FROM" line at pLine: what follows "%FROM:" in the same word,
// otherwise the next word of the line; "(none)" when the line has neither.
std::string AddressText(const char* pLine) {
  std::string word = LineWord(pLine);
  if (word.size() > kFromWordLength + 1) return word.substr(kFromWordLength + 1);
  const char* p = pLine + word.size();
  while (IsSpaceOrTab(*p)) ++p;
  std::string address = LineWord(p);
  return address.empty() ? "(none)" : address;
}

std::string Refusal(const char* pszFormat, const char* pszText) {
  char achText[128];
  std::snprintf(achText, sizeof achText, pszFormat, kMaxAddressShown, pszText);
  return achText;
}

// The node the address text names, parsed against the sender's address; null when it
// is not an address or no node of the configuration.
NodeRec* NamedNode(const NodeRec* pSender, const std::string& address) {
  NetAddr addr = pSender->netAddr;
  const char* pEnd = UtiParseAddr(address.c_str(), &addr);
  if (!pEnd || *pEnd) return nullptr;
  return UtiFindNode(addr);
}

}  // namespace

bool ReqIsFromWord(const char* pszWord) {
  if (!UtiStrEqualNoCase(std::string(pszWord).substr(0, kFromWordLength).c_str(), kFromWord)) {
    return false;
  }
  return pszWord[kFromWordLength] == '\0' || pszWord[kFromWordLength] == ':';
}

NodeRec* ReqFromBegin(NodeRec* pSender, const char* pszText) {
  g_from = FromState{};
  const char* pLine = pszText ? FixFirstCommandLine(pszText) : nullptr;
  if (!pLine || !ReqIsFromWord(LineWord(pLine).c_str())) return pSender;
  g_from.pLine = pLine;
  std::string sender = UtiFormatAddr(pSender->netAddr);
  std::string address = AddressText(pLine);
  if (!(pSender->flags & fNodeActForOthers)) {
    UtiLogMsg("! Node %s may not act for other nodes\n", sender.c_str());
    g_from.refusal = Refusal("\nNode %.*s is not allowed to act for other nodes\n", sender.c_str());
    return pSender;
  }
  g_from.pTarget = NamedNode(pSender, address);
  if (!g_from.pTarget) {
    UtiLogMsg("! Node %s asks for node %.*s, which is not known\n", sender.c_str(),
              kMaxAddressShown, address.c_str());
    g_from.refusal = Refusal("\nNode %.*s is not known here\n", address.c_str());
    return pSender;
  }
  return g_from.pTarget;
}

NodeRec* ReqFromTarget() { return g_from.pTarget; }

bool ReqFromRefused() { return g_from.pLine && !g_from.pTarget; }

bool ReqFromLine(const char* pLine) {
  if (pLine == g_from.pLine) {
    if (g_from.pTarget) return true;
    UtiReplyPrintf("%s", g_from.refusal.c_str());
    return false;
  }
  UtiReplyPrintf("\n%%FROM must be the first line of a request, the rest is ignored\n");
  return false;
}

void ReqFromEnd() { g_from = FromState{}; }
