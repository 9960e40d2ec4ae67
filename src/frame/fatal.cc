/*
 * UtiFatalExit logs its report and goes through UtiExit with 255, so both ways out run the hook
 * held here.
 */
#include "frame/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "frame/log.h"

namespace {
void (*g_fnExitHook)() = nullptr;
#ifdef TRV_FUZZ
bool g_fCatchStops = false;
#endif
}  // namespace

void UtiSetExitHook(void (*fnHook)()) { g_fnExitHook = fnHook; }

#ifdef TRV_FUZZ
void UtiCatchExitStops(bool fCatch) { g_fCatchStops = fCatch; }
#endif

void UtiExit(int code) {
  if (void (*fnHook)() = g_fnExitHook) {
    g_fnExitHook = nullptr;  // an exit from within the hook ends at once
    fnHook();
  }
  // Flushing after the hook also covers what the hook printed.
  std::fflush(stdout);
  std::fflush(stderr);
#ifdef TRV_FUZZ
  // Thrown last, so a caught stop has already run the hook and flushed.
  if (g_fCatchStops) throw UtiExitStop{code};
#endif
  std::exit(code);
}

void UtiFatalExit() {
  UtiLogMsg("\nFatal error, please send the line above to\n"
            "the maintainer of this Tarvik installation.\n");
  UtiExit(255);
}
