/*
 * Builds the version text once, on first use, and keeps it until exit.
 */
#include "frame/version.h"

#include <string>

#include "platform/os.h"

const char* TrvVersion() {
  static const std::string version = std::string("0.99a8/") + OsPlatformName();
  return version.c_str();
}

const char kTrvBuildStamp[] = __DATE__ " " __TIME__;
