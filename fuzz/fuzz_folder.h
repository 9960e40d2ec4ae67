// The working folder of a fuzz target: a new folder of its own under TMPDIR (else /tmp),
// named after the target and the time, so runs side by side never share one.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/os.h"

inline std::string FuzzNewFolder(const char* pszTarget) {
  std::string base = OsGetEnv("TMPDIR") ? OsGetEnv("TMPDIR") : "/tmp";
  for (unsigned i = 0; i <= 1000; ++i) {
    std::string folder = base + "/trvk-" + pszTarget + "-fuzz-" + std::to_string(OsTimeNow()) +
                         "-" + std::to_string(i);
    if (OsMakeDir(folder)) return folder;
  }
  std::abort();
}
