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

#ifdef TRV_FUZZ
// Fuzz targets only (compiled where TRV_FUZZ is defined, never in the program or its
// tests): while stops are caught, UtiExit runs the exit hook as usual and then throws
// UtiExitStop in place of ending the process, so a target sees a fatal stop and goes on
// with the next input. The stack unwinds on the way back to the target, so the files a
// reader had open are closed and its buffers freed; the target must start its state
// afresh after a stop.
struct UtiExitStop {
  int code;
};
void UtiCatchExitStops(bool fCatch);
#endif
