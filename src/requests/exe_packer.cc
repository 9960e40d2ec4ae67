// %COMPRESS: the list of packers a node may choose, and the change of its choice.
#include "requests/exe_packer.h"

#include "config/cfg_packer.h"
#include "frame/checked.h"
#include "frame/log.h"
#include "mail/msg_writer.h"
#include "queue/que_history.h"
#include "requests/exe_layout.h"
#include "requests/exe_remote.h"
#include "util/uti_addr.h"
#include "util/uti_strings.h"

// Answers a node's packer request by passing it through checks in a fixed order: packers
// configured, node permitted, name on the allowed list. A request without a name ends in the list;
// an allowed name moves the node's address within the packer entries. Both paths take the node's
// present packer from ArcFindPackerOf, so the list shows what the last change left behind.
TRV_MODULE("TRVEXE");

namespace {

bool SameName(const char* pszA, const char* pszB) {
  // A null on either side is no match, so a null cfg.pszDefPacker marks no packer as the default.
  return pszA && pszB && UtiStrEqualNoCase(pszA, pszB);
}

// One line per packer the node may choose, marking its current one and the default.
void ListPackers(const NodeRec* pNode) {
  const char* pszNode = UtiFormatAddr(pNode->netAddr);
  const char* pszPrimary = UtiFormatAddr(netPrimary);
  const PackerRec* pCurrent = ArcFindPackerOf(pNode->netAddr);
  ExeListHeader(pszNode, "List of packers available for node");
  for (const TagString* p = cfg.pAllowPacker; p; p = p->pNext) {
    bool fCurrent = pCurrent && SameName(p->achText, pCurrent->achName);
    bool fDefault = SameName(p->achText, cfg.pszDefPacker);
    if (fCurrent && fDefault) {
      UtiReplyPrintf("%s\tCurrent packer for %s (default at %s)\n", p->achText, pszNode,
                     pszPrimary);
    } else if (fCurrent) {
      UtiReplyPrintf("%s\tCurrent packer for %s\n", p->achText, pszNode);
    } else if (fDefault) {
      UtiReplyPrintf("%s\tDefault packer at %s\n", p->achText, pszPrimary);
    } else {
      UtiReplyPrintf("%s\n", p->achText);
    }
  }
  UtiReplyPrintf("\n");
}

// Moves the node's exact address from every entry that lists it to the chosen one.
void ChoosePacker(const NodeRec* pNode, const char* pszName) {
  const PackerRec* pBefore = ArcFindPackerOf(pNode->netAddr);
  // Copied before the links change; empty if the node had no packer, so a first choice counts as a
  // change.
  std::string before = pBefore ? pBefore->achName : "";
  // Ends only when the lookup finds nothing, so each removal must take away the link that was just
  // found.
  while (PackerRec* pOld = ArcFindPackerOf(pNode->netAddr)) {
    ArcRemovePackerLink(pOld, pNode->netAddr);
  }
  PackerRec* pPacker = ExePackerToJoin(pszName);
  if (!pPacker) pPacker = ArcAddPacker(pszName, 0);
  ArcAddPackerLink(pPacker, pNode->netAddr);
  UtiReplyPrintf("\nChanged packer to %s\n", pPacker->achName);
  UtiLogMsg("- Pack %s for %s\n", pPacker->achName, UtiFormatAddr(pNode->netAddr));
  // Choosing ZIP again as "zip" still relinks and logs, but adds no history note.
  if (!SameName(before.c_str(), pPacker->achName)) {
    UtiHistoryNote(kHistPacker, pPacker->achName, pNode->netAddr);
  }
  cfg.fPackersChanged = 1;
}

}  // namespace

PackerRec* ExePackerToJoin(const char* pszName) {
  // The mask test comes before the name test: with ZIP, ARJ (All mask), RAR, only ZIP can be
  // joined.
  for (PackerRec* p = cfg.pPackers; p && !ArcHasWildcard(p); p = p->pNext) {
    if (SameName(p->achName, pszName)) return p;
  }
  return nullptr;
}

bool ExePacker(NodeRec* pNode, char* pszArg) {
  if (!cfg.pAllowPacker) {
    UtiReplyPrintf("\nSorry, this system is not set up for packer operations\n");
    return false;
  }
  if (!(pNode->flags & fNodeSetPacker)) {
    UtiReplyPrintf("\nNode %s is not allowed for packer operations\n",
                   UtiFormatAddr(pNode->netAddr));
    return false;
  }
  // Only the first character is tested, so "?ZIP" also gets the list.
  if (!pszArg || !*pszArg || pszArg[0] == '?') {
    ListPackers(pNode);
    return true;
  }
  if (!UtiTagListFind(cfg.pAllowPacker, pszArg)) {
    UtiReplyPrintf("\nPacker %s is not available\n", pszArg);
    ListPackers(pNode);  // the choices it has
    return false;
  }
  ChoosePacker(pNode, pszArg);
  return true;
}
