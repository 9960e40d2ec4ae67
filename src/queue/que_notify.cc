/*
 * Appends notification records to one global list and frees them, descriptions before records.
 */
#include "queue/que_notify.h"

#include "frame/alloc.h"
#include "frame/checked.h"
#include "util/uti_list.h"
#include "util/uti_strings.h"

TRV_MODULE("TRVQUE");

NotifyRec* pNotifies = nullptr;

NotifyRec* UtiAddNotify(const char* pszTag, uint8_t chType) {
  size_t cchTag = X_STRLEN(pszTag);
  // Zeroed memory leaves pszDescr null, so the first UtiSetNotifyDescr has no old copy to release.
  NotifyRec* pNotify =
      static_cast<NotifyRec*>(UtiAlloc(sizeof(NotifyRec) + cchTag + 1, kAllocZero));
  if (!pNotify) return nullptr;
  X_MEMCPY(pNotify->achTag, pszTag, cchTag + 1);
  pNotify->chType = chType;
  UtiListInsert(&pNotifies, pNotify, -1);
  return pNotify;
}

bool UtiSetNotifyDescr(NotifyRec* pNotify, const char* pszDescr) {
  // The old copy goes first, so the new text must not lie inside it.
  UtiFree(pNotify->pszDescr);
  pNotify->pszDescr = nullptr;
  if (!pszDescr || !*pszDescr) return true;
  pNotify->pszDescr = UtiStrDup(pszDescr);
  return pNotify->pszDescr != nullptr;
}

void UtiFreeNotifies() {
  // Descriptions are separate allocations, reachable only while their records exist.
  for (NotifyRec* p = pNotifies; p; p = p->pNext) UtiFree(p->pszDescr);
  UtiListFree(&pNotifies);
}
