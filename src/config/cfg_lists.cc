/*
 * Splits keyword arguments into tokens and appends them to fixed arrays or to linked tag lists. No
 * fill count is stored: each call counts the used entries up to the first null pointer or zone 0,
 * so a repeated keyword continues where the last one stopped. The argument text is cut up in
 * place, and bad tokens or full arrays end in CfgLineFatal.
 */
#include "config/cfg_lists.h"

#include "config/cfg_nodes.h"
#include "config/cfg_tokens.h"
#include "frame/checked.h"

TRV_MODULE("TRVCFG");

namespace {

// A full array has no null entry behind it, so the limit must be tested before the element.
template <class T>
int CountUsed(T* const* apsz) {
  int n = 0;
  while (n < kMaxList16 && apsz[n]) ++n;
  return n;
}

int CountAddrs(const NetAddr* anet, int max) {
  int n = 0;
  while (n < max && anet[n].zone) ++n;
  return n;
}

}  // namespace

void CfgAddAddressList(char* p, NetAddr* anet, int max, NetAddr* pBase, const char* pszInvalid,
                       const char* pszTooMany) {
  int used = CountAddrs(anet, max);
  while (UtiSkipBlanks(p)) {
    char* pEnd = UtiParseAddr(p, pBase);
    if (!pEnd) {
      *CfgTokenEnd(p) = '\0';
      // The token was ended just above so that the message shows it without the rest of the line.
      CfgLineFatal(pszInvalid, p);
    }
    if (used >= max) {
      *pEnd = '\0';
      CfgLineFatal(pszTooMany, p);
    }
    anet[used++] = *pBase;
    p = pEnd;
  }
}

void CfgAddNotifyList(char* p, const NotifyLists& lists) {
  int files = CountUsed(lists.apszFile);
  int areas = CountUsed(lists.apszArea);
  int addrs = CountAddrs(lists.anetNotify, kMaxList16);
  NetAddr base = netPrimary;
  while (char* pszToken = CfgCutToken(p)) {
    if (*pszToken == '@') {
      if (!pszToken[1]) CfgLineFatal("Missing file name after @\n");
      if (files >= kMaxList16) CfgLineFatal(lists.pszTooManyFiles, pszToken);
      lists.apszFile[files] = UtiStrDup(pszToken + 1);
      if (!lists.apszFile[files++]) CfgLineFatal("Insufficient memory (notify file list)\n");
      continue;
    }
    // Parsed into a copy, so that a token which is no address leaves the base for the next one
    // untouched.
    NetAddr addr = base;
    if (UtiParseAddr(pszToken, &addr)) {
      if (addrs >= kMaxList16) CfgLineFatal(lists.pszTooManyAddrs, pszToken);
      lists.anetNotify[addrs++] = base = addr;
      continue;
    }
    if (areas >= kMaxList16) CfgLineFatal(lists.pszTooManyAreas, pszToken);
    lists.apszArea[areas] = UtiStrDup(X_STRUPR(pszToken));
    if (!lists.apszArea[areas++]) CfgLineFatal("Insufficient memory (notify area list)\n");
  }
}

void CfgAddMaskList(char* p, TagString** ppList, const char* pszNoMemory) {
  while (char* pszToken = CfgCutToken(p)) {
    if (*pszToken == '@') {
      if (!pszToken[1]) CfgLineFatal("Missing file name after @\n");
      // The message shows the token with its "@".
      if (!UtiLoadMaskFile(pszToken + 1, ppList)) CfgLineFatal("Can't load areamask file: '%s'\n", pszToken);
      continue;
    }
    if (!UtiTagListAdd(ppList, X_STRUPR(pszToken), -1, -1)) CfgLineFatal("%s", pszNoMemory);
  }
}
