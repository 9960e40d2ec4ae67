// Runs a program (for end-to-end tests, the real tarvik binary) as a child process and
// collects what it wrote.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Settings for a child's environment, each a name and its value.
using RunEnv = std::vector<std::pair<std::string, std::string>>;

struct RunSpec {
  std::vector<std::string> args;  // after the program name
  // Set in the child's environment, over what the test process has.
  RunEnv env;
  // Removed from the child's environment. SQUISH is always removed unless `env` sets it,
  // so a SysOp's own setting cannot leak into a test.
  std::vector<std::string> unset;
  std::string cwd;           // empty: the test's current folder
  bool fGiveStdin = false;   // false: standard input is /dev/null
  std::string stdinText;     // with fGiveStdin: fed to standard input, then closed
  int timeoutSeconds = 60;   // the child is killed after this long
  // Standard input and output are a terminal (standard error stays a pipe; the terminal
  // turns each "\n" written into "\r\n"). Once `terminalPrompt` has appeared in the
  // output, `terminalKeys` are typed 200 ms later, and again every 200 ms until the child
  // ends, since a program may discard what was typed before it began to wait.
  bool fTerminal = false;
  std::string terminalPrompt;
  std::string terminalKeys;
};

struct RunResult {
  int exitCode = -1;  // the exit status; 128 + signal when killed; -1 when not started
  std::string out;    // standard output
  std::string err;    // standard error
  bool fTerminalRestored = false;  // with fTerminal: line editing and echo on again at the end
  bool fNoTerminal = false;        // with fTerminal: no terminal could be opened, nothing ran
};

RunResult RunProgram(const std::string& program, const RunSpec& spec);

// A run in the folder with the arguments and the settings in its environment.
inline RunSpec SpecIn(const std::string& cwd, std::vector<std::string> args, RunEnv env = {}) {
  RunSpec spec;
  spec.cwd = cwd;
  spec.args = std::move(args);
  spec.env = std::move(env);
  return spec;
}

// The list with the other list's items after its own, as a run's arguments or settings
// are built from fixed ones and those a test adds; the item type comes from `more`, so
// `list` may be written in braces.
template <typename T>
std::vector<T> Appended(std::type_identity_t<std::vector<T>> list, const std::vector<T>& more) {
  list.insert(list.end(), more.begin(), more.end());
  return list;
}

// The number of fallible file operations of an undisturbed run: the smallest n at which a
// power cut no longer stops it, less one, found by halving. `fnStops(n)` lays the system
// out afresh, runs it with a power cut at operation n and tells whether that stopped it.
int CountFileOps(const std::function<bool(int)>& fnStops);

#ifdef TRV_BINARY
// The tarvik binary the tests run: the one that TRV_TARVIK_BINARY names (an installed
// program, say), else the one of this build.
inline std::string TarvikBinary() {
  const char* pszBinary = std::getenv("TRV_TARVIK_BINARY");
  return pszBinary && *pszBinary ? pszBinary : TRV_BINARY;
}
inline RunResult RunTarvik(const RunSpec& spec) { return RunProgram(TarvikBinary(), spec); }
// tarvik with the arguments, run in the folder with the settings in its environment.
inline RunResult RunTarvikIn(const std::string& cwd, std::vector<std::string> args, RunEnv env = {}) {
  return RunTarvik(SpecIn(cwd, std::move(args), std::move(env)));
}
#endif
#ifdef TRV_FAULTS_BINARY
// The same program built with the hook that fails its Nth file operation when the
// environment asks (TRVK_FAIL_FILE_OP, TRVK_FAIL_MODE); the installed one never does.
inline RunResult RunTarvikWithFaults(const RunSpec& spec) {
  return RunProgram(TRV_FAULTS_BINARY, spec);
}
// That build with the arguments, run in the folder with the settings in its environment.
inline RunResult RunTarvikWithFaultsIn(const std::string& cwd, std::vector<std::string> args,
                                       RunEnv env = {}) {
  return RunTarvikWithFaults(SpecIn(cwd, std::move(args), std::move(env)));
}
// The environment that has it stop at, or fail from, its file operation n in the mode
// given ("crash", "full", "stays-full").
inline RunEnv FaultEnv(int n, const char* pszMode) {
  return {{"TRVK_FAIL_FILE_OP", std::to_string(n)}, {"TRVK_FAIL_MODE", pszMode}};
}
#endif
