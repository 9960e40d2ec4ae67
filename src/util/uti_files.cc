#include "util/uti_files.h"

#include <cstring>

#include "frame/log.h"
#include "util/uti_strings.h"

namespace {

constexpr size_t kMaxTempDirLen = 258;

bool IsSeparator(char ch) { return ch == '/' || ch == '\\'; }

// The file name of a path without its folder (or drive) and its extension.
std::string BaseName(const std::string& path) {
  size_t start = path.find_last_of("/\\:");
  std::string name = start == std::string::npos ? path : path.substr(start + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

}  // namespace

bool UtiDeleteFile(const std::string& path) {
  if (!OsExists(path)) return true;
  if (!OsDelete(path)) {
    UtiLogMsg("$ Delete failed: %s\n", path.c_str());
    return false;
  }
  UtiLogMsg("- Kill %s\n", path.c_str());
  return true;
}

bool UtiRenameFile(const std::string& from, const std::string& to) {
  if (!OsRename(from, to)) {
    UtiLogMsg("$ Rename failed: %s to %s\n", from.c_str(), to.c_str());
    return false;
  }
  UtiLogMsg("- Renm %s to %s\n", from.c_str(), to.c_str());
  return true;
}

std::string UtiTempName(const std::string& path) {
  std::string folder;
  for (const char* pszVar : {"TRVKTEMP", "TEMP", "TMP"}) {
    const char* pszValue = OsGetEnv(pszVar);
    if (!pszValue) continue;
    folder.assign(pszValue, UtiStrSpan(pszValue, static_cast<int>(kMaxTempDirLen)));
    if (!folder.empty() && !IsSeparator(folder.back())) folder += '/';
    break;
  }
  return folder + BaseName(path) + ".$$$";
}

std::string UtiCommandInterpreter() {
  const char* pszComspec = OsGetEnv("COMSPEC");
  return (pszComspec && *pszComspec) ? pszComspec : "/bin/sh";
}

void UtiSystemTime(OsUtcTime& out) { out = OsUtcNow(); }

bool UtiTagArgument(const char* pszTag, std::string& out) {
  if (!pszTag || std::strchr(pszTag, '"')) return false;
  out.assign(pszTag, UtiStrSpan(pszTag, static_cast<int>(kMaxTagArg)));
  return true;
}

int UtiRunProgram(const std::string& command, const std::vector<std::string>& args) {
  return OsRunProgram(command, args);
}
