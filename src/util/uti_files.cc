/*
 * Wraps the system's delete, rename and program calls and adds the log lines, so callers need only
 * look at the result. A logged run passes the test-mode check, writes its Exec line, runs the
 * command and then reports a failed start or a nonzero code. Temporary names and tag arguments are
 * cut to fixed lengths.
 */
#include "util/uti_files.h"

#include <cstring>

#include "frame/log.h"
#include "frame/paths.h"
#include "frame/run_state.h"
#include "util/uti_strings.h"

namespace {

constexpr size_t kMaxTempDirLen = 258;

bool IsSeparator(char ch) { return ch == '/' || ch == '\\'; }

}  // namespace

bool UtiDeleteFile(const std::string& path) {
  // A file that is already gone counts as success and leaves no log line.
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
  // The first variable that is set decides, even when its value is empty: the search stops there
  // and the name gets no folder.
  for (const char* pszVar : {"TRVKTEMP", "TEMP", "TMP"}) {
    const char* pszValue = OsGetEnv(pszVar);
    if (!pszValue) continue;
    folder.assign(pszValue, UtiStrSpan(pszValue, static_cast<int>(kMaxTempDirLen)));
    if (!folder.empty() && !IsSeparator(folder.back())) folder += '/';
    break;
  }
  std::string name;
  UtiSplitPath(path, nullptr, nullptr, &name, nullptr);
  return folder + name + ".$$$";
}

std::string UtiCommandInterpreter() { return OsCommandInterpreter(); }

void UtiSystemTime(OsUtcTime& out) { out = OsUtcNow(); }

bool UtiTagArgument(const char* pszTag, std::string& out) {
  // The whole tag is searched before the cut, so a quote beyond character 128 still refuses it;
  // out is then left untouched.
  if (!pszTag || std::strchr(pszTag, '"')) return false;
  out.assign(pszTag, UtiStrSpan(pszTag, static_cast<int>(kMaxTagArg)));
  return true;
}

int UtiRunProgram(const std::string& command, const std::vector<std::string>& args) {
  return OsRunProgram(command, args);
}

int UtiRunLogged(const std::string& command, const std::vector<std::string>& args,
                 const std::string& execText, const std::string& forWhat) {
  if (RunFlagSet(fTestMode)) {
    UtiLogMsg("- Exec %s (test mode, not run)\n", execText.c_str());
    return kUtiNotRun;
  }
  UtiLogMsg("- Exec %s\n", execText.c_str());
  int code = UtiRunProgram(command, args);
  // Exit statuses start at 0, so a negative code means the program was not started.
  if (code < 0) {
    UtiLogCantRun(command, forWhat);
  } else if (code != 0) {
    UtiLogMsg("! %s for %s ended with code %d\n", command.c_str(), forWhat.c_str(), code);
  }
  return code;
}

void UtiLogCantRun(const std::string& command, const std::string& forWhat) {
  UtiLogMsg("$ Can't run %s for %s\n", command.c_str(), forWhat.c_str());
}
