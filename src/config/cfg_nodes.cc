#include "config/cfg_nodes.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "config/cfg_flags.h"
#include "config/cfg_handlers.h"
#include "config/cfg_index_int.h"
#include "config/cfg_ops.h"
#include "config/cfg_reader.h"
#include "config/cfg_text_reader.h"
#include "config/cfg_tokens.h"
#include "frame/checked.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "util/uti_list.h"

TRV_MODULE("TRVCFG");

namespace {

// The password list by address, beside cfg.pPasswords (addresses are unique there).
struct PasswordIndex {
  std::unordered_map<uint64_t, PasswordRec*> byAddr;
  PasswordRec* pHead = nullptr;
  PasswordRec* pTail = nullptr;
};
PasswordIndex& g_passwords = *new PasswordIndex;  // never destroyed, as the records

void SyncPasswordIndex() {
  // The comparison of heads catches a list that was emptied or replaced elsewhere. Records added
  // behind the same head would go unnoticed, so additions go through AppendPassword.
  if (g_passwords.pHead == cfg.pPasswords) return;
  g_passwords = PasswordIndex{};
  g_passwords.pHead = cfg.pPasswords;
  for (PasswordRec* p = cfg.pPasswords; p; p = p->pNext) {
    g_passwords.byAddr.emplace(CfgAddrKey(p->netAddr), p);
    g_passwords.pTail = p;
  }
}

void AppendPassword(PasswordRec* pRec) {
  SyncPasswordIndex();
  CfgAppendAt(&cfg.pPasswords, g_passwords.pTail, pRec);
  // Keeps the index in step when the list was empty before, which saves a rebuild at the next
  // lookup.
  g_passwords.pHead = cfg.pPasswords;
  g_passwords.byAddr.emplace(CfgAddrKey(pRec->netAddr), pRec);
}

// The lines of a password list or an area mask file that hold something: stripped of
// the blanks at both ends, empty and ";" lines skipped. Null after the last one.
char* NextListLine(CfgLineFile& file) {
  while (char* p = file.Next()) {
    size_t len = X_STRLEN(p);
    while (len > 0 && UtiIsBlank(p[len - 1])) p[--len] = '\0';
    // Trailing blanks are gone by now, so a line of blanks is empty and gets skipped. A returned
    // line starts with a non-blank character, which lets UtiLoadMaskFile use its first token
    // without a null check.
    if (UtiSkipBlanks(p) && *p != ';') return p;
  }
  return nullptr;
}

// Node lines ------------------------------------------------------------------------------

// Takes the node's password token: as written, or from the password list for "*". Where
// the token stands is kept, so that a password changed by request can replace it.
void SetNodePassword(NodeRec* pNode, char*& p, const char* pszAddr) {
  char* pszPassword = CfgCutToken(p);
  if (!pszPassword) CfgLineFatal("Password missing for node %s\n", pszAddr);
  if (X_STRLEN(pszPassword) > size_t(kMaxPassword)) CfgLineFatal("Password is too long for node %s\n", pszAddr);
  pNode->numCfgLine = static_cast<uint32_t>(numCfgLine);
  pNode->ofsPassword = static_cast<uint32_t>(pszPassword - pchWorkBuf);
  if (X_STRCMP(pszPassword, "*") == 0) {
    PasswordRec* pListed = UtiFindPassword(pNode->netAddr);
    if (!pListed) CfgLineFatal("Password for node %s is not found in password list\n", pszAddr);
    pszPassword = pListed->achPassword;
    pNode->fListedPassword = true;
  }
  X_STRCPY(pNode->achPassword, pszPassword);
}

bool IsLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

// The group token of a Node line: letters and "*", each kept once.
void SetNodeGroupSpec(NodeRec* pNode, char*& p) {
  // CfgNode calls this when a letter or "*" is waiting at p, so there is a token to cut. The token
  // "*bB" becomes "*b": a letter repeated in the other case is dropped.
  std::string groups = CfgGroupLetters(CfgCutToken(p), true);
  pNode->pszGroupSpec = UtiStrDup(groups.c_str());
  if (!pNode->pszGroupSpec) CfgLineFatal("Insufficient memory (node groups)\n");
}

// The flag tokens of a Node line, each "+" or "-" and a letter, one after another.
void ReadNodeFlags(NodeRec* pNode, char*& p) {
  NodeFlagTarget target{&pNode->flags, &pNode->level, &pNode->maxFreq, &pNode->maxRescan,
                        &pNode->maxLinks};
  while (UtiSkipBlanks(p) == '+' || *p == '-') {
    size_t cch = CfgParseNodeFlag(p, target);
    if (!cch) CfgLineFatal("Unknown node flag: '%s'\n", p);
    p += cch;
  }
}

// The SysOp name in double quotes at p, if there is one (a missing closing quote ends
// it at the end of the line); p is left after it.
void ReadSysopName(NodeRec* pNode, char*& p) {
  // Relies on ReadNodeFlags having left p at a non-blank character.
  if (*p != '"') return;
  char* pszName = ++p;
  while (*p && *p != '"') ++p;
  if (*p) *p++ = '\0';
  // An empty name "" leaves pszSysop null, so UtiNodeSysop falls back to "SysOp".
  if (!*pszName) return;
  pNode->pszSysop = UtiStrDup(pszName);
  if (!pNode->pszSysop) CfgLineFatal("Insufficient memory (node list)\n");
}

// Uplink lines ----------------------------------------------------------------------------

// Parses one uplink flag at p (p[0] is the sign; either sign sets); 0 when unknown.
size_t ParseUplinkFlag(char* p, UplinkRec* pUplink, const char* pszToken) {
  // For a sign at the very end of the line p[1] is the terminator, which falls to the default case
  // and is reported as unknown.
  switch (UtiToUpper(p[1])) {
    case 'A': pUplink->flags |= fUplinkAreaFix; return 2;
    case '+': pUplink->flags |= fUplinkNoPlus; return 2;
    case '*': pUplink->flags |= fUplinkSingle; return 2;
    case 'C': pUplink->flags |= fUplinkLower; return 2;
    case 'N': pUplink->flags |= fUplinkNoPassthru; return 2;
    case 'L': {
      int cch = 0;
      pUplink->level = CfgLeadingNumber(p + 2, &cch);
      // The length covers the sign, the letter and the digits: "+L2" gives 2 + 1 = 3.
      return 2 + static_cast<size_t>(cch);
    }
    case 'P': {
      NetAddr addr = netPrimary;
      char* pEnd = UtiParseAddr(p + 2, &addr);
      if (!pEnd) CfgLineFatal("Invalid address: '%s'\n", pszToken);
      pUplink->netFrom = addr;
      // The address parser decides where this flag ends, so the length is measured from the sign
      // at p to the end of the address.
      return static_cast<size_t>(pEnd - p);
    }
    default:
      return 0;
  }
}

// "AreaFix" sets its flag and is kept as the name too. "@C:\BIN\REQ.BAT" sets fUplinkProgram and
// is stored without the "@". Another word is stored as it is, with no flag.
void SetUplinkRobot(UplinkRec* pUplink, char* pszRobot) {
  const char* pszName = pszRobot;
  if (UtiStrEqualNoCase(pszRobot, "AreaFix")) {
    pUplink->flags |= fUplinkAreaFix;
  } else if (*pszRobot == '@') {
    pUplink->flags |= fUplinkProgram;
    pszName = pszRobot + 1;
    if (!*pszName) CfgLineFatal("Missing file name after @\n");
  }
  pUplink->pszName = UtiStrDup(pszName);
  if (!pUplink->pszName) CfgLineFatal("Insufficient memory (uplink areafix name)\n");
}

void AddUplinkMasks(UplinkRec* pUplink, char*& p) {
  while (char* pszToken = CfgCutToken(p)) {
    if (*pszToken == '@') {
      if (!pszToken[1]) CfgLineFatal("Missing file name after @\n");
      // The loader appends to the same list, so masks from a file take the place of their "@"
      // token among the masks written on the line. Its false result stands for an empty name,
      // which the check above has already ruled out.
      if (!UtiLoadMaskFile(pszToken + 1, &pUplink->masks)) {
        CfgLineFatal("Can't load uplink areamask file: '%s'\n", pszToken);
      }
      continue;
    }
    X_STRUPR(pszToken);
    if (!UtiTagListAdd(&pUplink->masks, pszToken, -1, -1)) {
      CfgLineFatal("Insufficient memory (uplink areamask)\n");
    }
  }
}

}  // namespace

void CfgNode(char* pszArg) {
  CfgMarkSection(kSeenNode, "Tarvik config: scanning node definitions...\n");
  char* p = pszArg;
  if (!UtiSkipBlanks(p)) CfgLineFatal("Node address missing\n");
  NetAddr addr = netPrimary;
  char* pEnd = UtiParseAddr(p, &addr);
  if (!pEnd) {
    // Only the address is shown: the rest of the line holds the node's password.
    *CfgTokenEnd(p) = '\0';
    CfgLineFatal("Invalid address: '%s'\n", p);
  }
  p = pEnd;
  std::string address = UtiFormatAddr(addr);
  if (UtiFindNode(addr)) CfgLineFatal("Node %s is already defined\n", address.c_str());

  NodeRec* pNode = UtiNewRec<NodeRec>();
  if (!pNode) CfgLineFatal("Insufficient memory (node list)\n");
  pNode->netAddr = addr;
  SetNodePassword(pNode, p, address.c_str());
  pNode->flags = cfg.dwDefNodeFlags;
  pNode->level = cfg.wDefNodeLevel;
  pNode->maxFreq = cfg.wDefMaxFreq;
  pNode->maxRescan = cfg.wDefMaxRescan;
  pNode->maxLinks = cfg.wDefMaxLinks;
  UtiAppendNode(pNode);

  if (UtiSkipBlanks(p) && (IsLetter(*p) || *p == '*')) SetNodeGroupSpec(pNode, p);
  ReadNodeFlags(pNode, p);
  ReadSysopName(pNode, p);
  if (UtiSkipBlanks(p) && *p != ';') CfgLineFatal("Extra characters: '%s'\n", p);
  if (addr.point && (pNode->flags & fNodeAutoCreate)) {
    CfgLineFatal("Autocreate flag can't be set for a point address %s\n", address.c_str());
  }
}

void CfgUplink(char* pszArg) {
  CfgMarkSection(kSeenUplink, "Tarvik config: scanning uplink definitions...\n");
  std::string whole = pszArg;  // the tokens are cut in place below
  char* p = pszArg;
  if (!UtiSkipBlanks(p)) CfgLineFatal("Uplink address missing\n");
  NetAddr addr = netPrimary;
  char* pEnd = UtiParseAddr(p, &addr);
  if (!pEnd) CfgLineFatal("Invalid uplink address: '%s'\n", whole.c_str());
  p = pEnd;
  NodeRec* pNode = UtiFindNode(addr);
  if (!pNode) CfgLineFatal("Uplink node %s is not defined\n", UtiFormatAddr(addr));

  UplinkRec* pUplink = UtiNewRec<UplinkRec>();
  if (!pUplink) CfgLineFatal("Insufficient memory (uplink list)\n");
  // Must be set before the append, because UtiAppendUplink indexes the uplink by its node's
  // address.
  pUplink->pNode = pNode;
  UtiAppendUplink(pUplink);

  while (UtiSkipBlanks(p) == '+' || *p == '-') {
    // Flags may run together, so p cannot be cut here. The copy gives the error text for a bad
    // address without altering the line.
    std::string token(p, CfgTokenEnd(p));
    size_t cch = ParseUplinkFlag(p, pUplink, token.c_str());
    if (!cch) CfgLineFatal("Unknown uplink flag: '%s'\n", p);
    p += cch;
  }
  char* pszRobot = CfgCutToken(p);
  if (!pszRobot) CfgLineFatal("Invalid uplink areafix type: '%s'\n", whole.c_str());
  SetUplinkRobot(pUplink, pszRobot);
  AddUplinkMasks(pUplink, p);
}

void CfgPasswordList(char* pszArg) {
  char* p = pszArg;
  while (char* pszName = CfgCutToken(p)) UtiLoadPasswords(pszName);
}

void UtiLoadPasswords(const std::string& path) {
  if (path.empty()) return;
  CfgLineFile file(path);
  static const char kPrefix[] = "Password";
  constexpr size_t kPrefixLen = sizeof kPrefix - 1;
  while (char* p = NextListLine(file)) {
    // The word is optional and its case is ignored: "Password 2:345/1 x" and "2:345/1 x" mean the
    // same. A line holding just the word is left empty and fails the next check.
    if (X_STRLEN(p) >= kPrefixLen && X_MEMICMP(p, kPrefix, kPrefixLen) == 0) {
      p += kPrefixLen;
      UtiSkipBlanks(p);
    }
    if (!*p) CfgLogFatal("! Missing node address in line %lu file: %s\n", file.Line(), file.Path());
    char* pszAddr = CfgCutToken(p);
    UtiSkipBlanks(p);
    NetAddr addr = netPrimary;
    if (!UtiParseAddr(pszAddr, &addr)) {
      CfgLogFatal("! Invalid node address in line %lu file: %s\n", file.Line(), file.Path());
    }
    // The password ends at a blank or a comma and the rest is ignored: "first,rest of line" gives
    // "first", while ",x" gives an empty password and an error.
    char* pszPassword = p;
    while (*p && !UtiIsBlank(*p) && *p != ',') ++p;
    *p = '\0';
    if (!*pszPassword) CfgLogFatal("! Missing password in line %lu file: %s\n", file.Line(), file.Path());
    if (X_STRLEN(pszPassword) > size_t(kMaxPassword)) {
      CfgLogFatal("! Password is too long in line %lu file: %s\n", file.Line(), file.Path());
    }
    // Repeating an address is accepted when the passwords match without regard to case. The first
    // spelling is kept and no second record is made, so addresses stay unique in the list.
    if (PasswordRec* pHave = UtiFindPassword(addr)) {
      if (!UtiStrEqualNoCase(pHave->achPassword, pszPassword)) {
        CfgLogFatal("! Duplicate password for node %s in line %lu file: %s\n", UtiFormatAddr(addr),
                    file.Line(), file.Path());
      }
      continue;
    }
    PasswordRec* pRec = UtiNewRec<PasswordRec>();
    if (!pRec) CfgLogFatal("! Insufficient memory (password list)\n");
    pRec->netAddr = addr;
    X_STRCPY(pRec->achPassword, pszPassword);
    AppendPassword(pRec);
  }
}

void CfgChangeNodePassword(NodeRec* pNode, const char* pszPassword) {
  X_MEMSET(pNode->achPassword, 0, sizeof pNode->achPassword);
  X_STRNCPY(pNode->achPassword, pszPassword, kMaxPassword);
  pNode->fPasswordChanged = true;
}

PasswordRec* UtiFindPassword(const NetAddr& addr) {
  SyncPasswordIndex();
  auto it = g_passwords.byAddr.find(CfgAddrKey(addr));
  return it == g_passwords.byAddr.end() ? nullptr : it->second;
}

bool UtiLoadMaskFile(const std::string& path, TagString** ppList) {
  if (path.empty()) return false;
  CfgLineFile file(path);
  while (char* p = NextListLine(file)) {
    char* pszMask = CfgCutToken(p);
    X_STRUPR(pszMask);
    if (!UtiTagListAdd(ppList, pszMask, -1, -1)) {
      CfgLogFatal("! Insufficient memory for line %lu in file '%s'\n", file.Line(), file.Path());
    }
  }
  return true;
}

void CfgNodeGroups() {
  // With defaults "AB" and used groups "AC", the letters "*C" give "C" from the node's line and
  // then "A" from the defaults, so "CA"; "B" is dropped as unused. A node without letters of its
  // own gets "A".
  for (NodeRec* pNode = cfg.pNodes; pNode; pNode = pNode->pNext) {
    std::string set;
    auto add = [&set](const char* pszLetters) {
      for (const char* q = pszLetters; q && *q; ++q) {
        if (*q == '*' || !UtiHasGroup(achAllGroups.c_str(), *q)) continue;
        // The first spelling of a letter wins: "cAa*" keeps "c" and "A" and drops "a".
        if (!UtiHasGroup(set.c_str(), *q)) set += *q;
      }
    };
    const char* pszSpec = pNode->pszGroupSpec;
    add(pszSpec ? pszSpec : cfg.pszDefNodeGroups);
    // A "*" stands for the defaults, which are added after the node's own letters wherever the "*"
    // was written.
    if (pszSpec && X_STRCHR(pszSpec, '*')) add(cfg.pszDefNodeGroups);
    // With no usable letter the result is an empty string, not null.
    pNode->pszGroup = UtiStrDup(set.c_str());
    if (!pNode->pszGroup) CfgLogFatal("! Insufficient memory (node groups)\n");
  }
}
