// Ending the process. Nothing is written back after these: no destructor may be relied on.
#pragma once

// Flushes the standard streams and ends the process with the code.
[[noreturn]] void UtiExit(int code);

// Logs the fatal error report and ends the process with exit code 255.
[[noreturn]] void UtiFatalExit();
