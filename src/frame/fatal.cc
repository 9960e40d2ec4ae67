#include "frame/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "frame/log.h"

namespace {
void (*g_fnExitHook)() = nullptr;
}  // namespace

void UtiSetExitHook(void (*fnHook)()) { g_fnExitHook = fnHook; }

void UtiExit(int code) {
  if (void (*fnHook)() = g_fnExitHook) {
    g_fnExitHook = nullptr;  // an exit from within the hook ends at once
    fnHook();
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}

void UtiFatalExit() {
  UtiLogMsg("\nFatal error, please send the line above to\n"
            "the maintainer of this Tarvik installation.\n");
  UtiExit(255);
}
