// The test hooks of the platform layer: fault injection, the clock's start and the system
// configuration folder. This file is built twice: without TRV_FAULT_INJECTION for the
// program (every operation goes ahead, the clock and the folder are the system's, nothing
// is read from the environment), and with it for the test binaries only.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <unistd.h>

#include "platform/os.h"

#ifdef TRV_FAULT_INJECTION
namespace {

// Counts the fallible file operations of the process.
long g_faultAt = -2;  // -2: not read yet; -1: off
long g_faultCount = 0;

}  // namespace

bool OsFaultCheck() {
  if (g_faultAt == -2) {
    const char* at = std::getenv("TRVK_FAIL_FILE_OP");
    g_faultAt = (at && *at) ? std::atol(at) : -1;
  }
  if (g_faultAt < 0) return true;
  const char* mode = std::getenv("TRVK_FAIL_MODE");
  bool fStaysFull = mode && std::strcmp(mode, "stays-full") == 0;
  ++g_faultCount;
  if (g_faultCount < g_faultAt || (g_faultCount > g_faultAt && !fStaysFull)) return true;
  if (mode && std::strcmp(mode, "crash") == 0) ::_exit(250);
  errno = ENOSPC;
  return false;
}

int64_t OsTestClockShift() {
  static int64_t shift = -1;
  static bool fRead = false;
  if (!fRead) {
    fRead = true;
    const char* pszNow = std::getenv("TRVK_NOW");
    shift = (pszNow && *pszNow) ? std::atoll(pszNow) - static_cast<int64_t>(::time(nullptr)) : 0;
  }
  return shift;
}

const char* OsTestConfigDir() {
  const char* pszDir = std::getenv("TRVK_CONFIG_DIR");
  return (pszDir && *pszDir) ? pszDir : nullptr;
}
#else
bool OsFaultCheck() { return true; }
int64_t OsTestClockShift() { return 0; }
const char* OsTestConfigDir() { return nullptr; }
#endif
