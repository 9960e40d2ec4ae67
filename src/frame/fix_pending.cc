#include "frame/fix_pending.h"

// Nothing to do until the module that does the work is joined; see fix_pending.h.
