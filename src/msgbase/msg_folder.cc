// The *.MSG folder kind.
#include "msgbase/msg_folder.h"

#include "msgbase/mb_int.h"

AreaHandle* MsgOpenArea(const char*, uint16_t, uint16_t) {
  MbSetError(kMbErrNoBase);
  return nullptr;
}
