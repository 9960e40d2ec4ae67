// Links of an area, kept in ascending address order, and the change list of a request.
#include <unordered_map>

#include "config/cfg_index_int.h"
#include "config/cfg_ops.h"
#include "config/cfg_pool.h"
#include "frame/fatal.h"
#include "frame/log.h"
#include "util/uti_list.h"

ChangeRec* pChanges = nullptr;

namespace {

// The change list's entries by area, with its tail, so that a request that changes
// every area does not walk the list for each of them. Rebuilt when the list was
// changed behind its back (a new head, or emptied).
struct ChangeIndex {
  std::unordered_map<const AreaRec*, ChangeRec*> byArea;
  ChangeRec* pHead = nullptr;
  ChangeRec* pTail = nullptr;
};
ChangeIndex& g_changes = *new ChangeIndex;  // never destroyed, as the records

void SyncChangeIndex() {
  if (g_changes.pHead == pChanges) return;
  g_changes = ChangeIndex{};
  g_changes.pHead = pChanges;
  for (ChangeRec* p = pChanges; p; p = p->pNext) {
    g_changes.byArea.emplace(p->pArea, p);
    g_changes.pTail = p;
  }
}

void MarkLinkChange(AreaRec* pArea, bool fActiveLink) {
  pArea->flags |= fActiveLink ? fSqshChanged : fOwnChanged;
}

// Links come from the pool; a removed link waits here (chained by pNext) for the next
// one added.
LinkRec* g_pFreeLinks = nullptr;

uint32_t g_dwLinkVersion = 0;  // CfgLinkVersion

LinkRec* NewLink() {
  LinkRec* pLink = g_pFreeLinks;
  if (!pLink) return static_cast<LinkRec*>(CfgPoolAlloc(sizeof(LinkRec)));
  g_pFreeLinks = pLink->pNext;
  *pLink = LinkRec{};
  return pLink;
}

void FreeLink(LinkRec* pLink) {
  pLink->pPrev = nullptr;
  pLink->pNext = g_pFreeLinks;
  g_pFreeLinks = pLink;
}


// Puts a link of the address into the list at its place; false when the address is
// linked already. One walk finds both a link of the address and the first greater one.
// It starts at *ppNear when that link is below the address: links read from a line come
// in ascending order, each after the one before. *ppNear is left at the link of the
// address.
bool InsertLinkNear(LinkRec*& pHead, const NetAddr& addr, bool fActiveLink, LinkRec** ppNear) {
  LinkRec* pLast = *ppNear && UtiCompareAddr((*ppNear)->netAddr, addr) < 0 ? *ppNear : nullptr;
  LinkRec* pBefore = nullptr;
  for (LinkRec* p = pLast ? pLast->pNext : pHead; p; p = p->pNext) {
    int cmp = UtiCompareAddr(p->netAddr, addr);
    if (cmp == 0) {
      *ppNear = p;
      return false;
    }
    if (cmp > 0) {
      pBefore = p;
      break;
    }
    pLast = p;
  }
  LinkRec* pLink = NewLink();
  if (!pLink) {
    UtiLogMsg("! Insufficient memory (arealink)\n");
    UtiExit(255);
  }
  pLink->netAddr = addr;
  pLink->flags = fActiveLink ? fActive : 0;
  pLink->pPrev = pLast;
  pLink->pNext = pBefore;
  if (pLast) {
    pLast->pNext = pLink;
  } else {
    pHead = pLink;
  }
  if (pBefore) pBefore->pPrev = pLink;
  *ppNear = pLink;
  return true;
}

}  // namespace

// The texts were checked when they were read, and what they hold was reported then, so
// this builds the records the way reading the lines at once would have: the own line's
// passive links, then the active links of Squish's line, which make a passive link of
// the same node active.
void AreaLinks::ParseTexts() const {
  const LinkTexts texts = *pTexts;
  pTexts = nullptr;
  LinkRec* pNear = nullptr;
  NetAddr base = texts.netOwnBase;
  if (texts.pszOwnText) {
    CfgReadLinks(texts.pszOwnText, &base,
                 [&](const NetAddr& addr) { InsertLinkNear(pFirst, addr, false, &pNear); });
  }
  pNear = nullptr;
  base = texts.netSqshBase;
  if (texts.pszSqshText) {
    CfgReadLinks(texts.pszSqshText, &base, [&](const NetAddr& addr) {
      if (!InsertLinkNear(pFirst, addr, true, &pNear)) pNear->flags |= fActive;
    });
  }
}

LinkRec* UtiFindLink(const AreaRec* pArea, const NetAddr& addr) {
  for (LinkRec* p = pArea->pLinks; p; p = p->pNext) {
    if (p->netAddr == addr) return p;
  }
  return nullptr;
}

bool CfgAddLinkNear(AreaRec* pArea, const NetAddr& addr, bool fActiveLink, LinkRec** ppNear) {
  if (!InsertLinkNear(pArea->pLinks.Head(), addr, fActiveLink, ppNear)) return false;
  MarkLinkChange(pArea, fActiveLink);
  ++g_dwLinkVersion;
  return true;
}

bool UtiAddLink(AreaRec* pArea, const NetAddr& addr, bool fActiveLink, const char* pszReason) {
  LinkRec* pNear = nullptr;
  if (!CfgAddLinkNear(pArea, addr, fActiveLink, &pNear)) return false;
  if (pszReason) {
    UtiLogMsg("- Link %s to %s list for %s %s\n", UtiFormatAddr(addr),
              fActiveLink ? "active" : "passive", pArea->achTag, pszReason);
  }
  return true;
}

bool UtiRemoveLink(AreaRec* pArea, const NetAddr& addr) {
  LinkRec* pLink = UtiFindLink(pArea, addr);
  if (!pLink) return false;
  MarkLinkChange(pArea, (pLink->flags & fActive) != 0);
  UtiListUnlink(&pArea->pLinks.Head(), pLink);
  FreeLink(pLink);
  ++g_dwLinkVersion;
  return true;
}

uint32_t CfgLinkVersion() { return g_dwLinkVersion; }

bool UtiSwitchLink(AreaRec* pArea, LinkRec* pLink, bool fActiveLink) {
  if (((pLink->flags & fActive) != 0) == fActiveLink) return false;
  if (fActiveLink) {
    pLink->flags |= fActive;
  } else {
    pLink->flags &= static_cast<uint16_t>(~fActive);
  }
  pArea->flags |= fSqshChanged | fOwnChanged;
  return true;
}

void UtiChangeMark(AreaRec* pArea, uint16_t kind) {
  SyncChangeIndex();
  auto it = g_changes.byArea.find(pArea);
  if (it != g_changes.byArea.end()) {
    it->second->kind = kind;
    return;
  }
  ChangeRec* pChange = UtiNewRec<ChangeRec>();
  if (!pChange) {
    UtiLogMsg("! Insufficient memory (done list)\n");
    UtiExit(255);
  }
  pChange->pArea = pArea;
  pChange->kind = kind;
  CfgAppendAt(&pChanges, g_changes.pTail, pChange);
  g_changes.pHead = pChanges;
  g_changes.byArea.emplace(pArea, pChange);
}

void UtiChangeClear() {
  UtiListFree(&pChanges);
  g_changes = ChangeIndex{};
}
