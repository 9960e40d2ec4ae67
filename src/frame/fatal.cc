#include "frame/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "frame/log.h"

namespace {
void (*g_fnExitHook)() = nullptr;
#ifdef TRV_FUZZ
std::jmp_buf* g_pExitJump = nullptr;
#endif
}  // namespace

void UtiSetExitHook(void (*fnHook)()) { g_fnExitHook = fnHook; }

#ifdef TRV_FUZZ
void UtiSetExitJump(std::jmp_buf* pJump) { g_pExitJump = pJump; }
#endif

void UtiExit(int code) {
  if (void (*fnHook)() = g_fnExitHook) {
    g_fnExitHook = nullptr;  // an exit from within the hook ends at once
    fnHook();
  }
  std::fflush(stdout);
  std::fflush(stderr);
#ifdef TRV_FUZZ
  if (std::jmp_buf* pJump = g_pExitJump) std::longjmp(*pJump, code == 0 ? 256 : code);
#endif
  std::exit(code);
}

void UtiFatalExit() {
  UtiLogMsg("\nFatal error, please send the line above to\n"
            "the maintainer of this Tarvik installation.\n");
  UtiExit(255);
}
