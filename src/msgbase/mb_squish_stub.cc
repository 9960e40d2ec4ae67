// Placeholders for the Squish kind until its own files are in the tree; they are
// removed together with this file when sq_*.cc define these functions.
#include "msgbase/mb_int.h"

AreaHandle* SqOpenArea(const char* pszPath, uint16_t, uint16_t) {
  MbSetError(pszPath ? kMbErrNoBase : kMbErrBadArg);
  return nullptr;
}

int16_t SqSetLimits(AreaHandle*, uint32_t, uint32_t, uint32_t) {
  MbSetError(kMbErrNoBase);
  return -1;
}
