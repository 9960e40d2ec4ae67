#include "frame/fix_main.h"

#include "frame/fatal.h"
#include "frame/run_state.h"

void FixMain(int /*argc*/, char** /*argv*/) { UtiExit(wResult); }
