// Runs a program (for end-to-end tests, the real tarvik binary) as a child process and
// collects what it wrote.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct RunSpec {
  std::vector<std::string> args;  // after the program name
  // Set in the child's environment, over what the test process has.
  std::vector<std::pair<std::string, std::string>> env;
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
// tarvik with the arguments, run in the folder.
inline RunResult RunTarvikIn(const std::string& cwd, std::vector<std::string> args) {
  RunSpec spec;
  spec.cwd = cwd;
  spec.args = std::move(args);
  return RunTarvik(spec);
}
#endif
#ifdef TRV_FAULTS_BINARY
// The same program built with the hook that fails its Nth file operation when the
// environment asks (TRVK_FAIL_FILE_OP, TRVK_FAIL_MODE); the installed one never does.
inline RunResult RunTarvikWithFaults(const RunSpec& spec) {
  return RunProgram(TRV_FAULTS_BINARY, spec);
}
// The environment that has it stop at, or fail from, its file operation n in the mode
// given ("crash", "full", "stays-full").
inline std::vector<std::pair<std::string, std::string>> FaultEnv(int n, const char* pszMode) {
  return {{"TRVK_FAIL_FILE_OP", std::to_string(n)}, {"TRVK_FAIL_MODE", pszMode}};
}
#endif
