// %PWD: a node's new password.
#include "requests/exe_password.h"

#include <string>

#include "config/cfg_nodes.h"
#include "config/cfg_ops.h"
#include "frame/checked.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "mail/msg_writer.h"
#include "mail/req_from.h"
#include "requests/exe_remote.h"
#include "util/uti_addr.h"

TRV_MODULE("TRVEXE");

namespace {

// The argument holds more than its first word: the rest of the line stands after the
// word's zero.
bool HasMoreWords(const char* pszArg) { return pszArg[X_STRLEN(pszArg) + 1] != '\0'; }

}  // namespace

bool ExeValidPassword(const char* pszPassword) {
  size_t cch = 0;
  for (const char* p = pszPassword; *p; ++p, ++cch) {
    if (*p < '!' || *p > '~') return false;
  }
  return cch >= 1 && cch <= size_t(kMaxPassword) && X_STRCMP(pszPassword, "*") != 0;
}

bool ExePassword(NodeRec* pNode, char* pszArg) {
  std::string node = UtiFormatAddr(pNode->netAddr);
  const char* pszNode = node.c_str();
  if (!RunFlagSet(fAllowPasswordChange)) {
    UtiReplyPrintf("\nSorry, this system does not accept password changes\n");
    return false;
  }
  // A node acting for another (%FROM) would set a password that node does not know.
  if (ReqFromTarget()) {
    UtiReplyPrintf("\nA password is changed only by its own node, not with %%FROM\n");
    return false;
  }
  // An uplink's Node password is the one this system sends upstream.
  if (UtiFindUplinkOfNode(pNode)) {
    UtiReplyPrintf("\nThe password of node %s is used for its uplink, ask the SysOp\n", pszNode);
    return false;
  }
  if (pNode->fListedPassword) {
    UtiReplyPrintf("\nThe password of node %s is kept in a password list, ask the SysOp\n",
                   pszNode);
    return false;
  }
  if (!pszArg || !ExeValidPassword(pszArg) || HasMoreWords(pszArg)) {
    UtiReplyPrintf("\nInvalid new password, not changed\n");
    return false;
  }
  CfgChangeNodePassword(pNode, pszArg);
  UtiReplyPrintf("\nPassword changed for node %s\n", pszNode);
  UtiLogMsg("* Password of node %s changed by request\n", pszNode);
  return true;
}
