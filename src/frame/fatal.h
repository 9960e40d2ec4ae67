// Ending the process. Nothing is written back after these: no destructor may be relied on.
#pragma once

// Flushes the standard streams and ends the process with the code. The exit hook, when
// one is set, runs first (once).
[[noreturn]] void UtiExit(int code);

// What must happen on every way out of the process (the run's commit takes back what a
// run prepared and did not commit). Null clears it.
void UtiSetExitHook(void (*fnHook)());

// Logs the fatal error report and ends the process with exit code 255.
[[noreturn]] void UtiFatalExit();
