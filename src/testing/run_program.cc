// Process spawning for tests. Test support code may use POSIX directly: it is not part
// of the program.
#include "testing/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string EnvName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

std::vector<std::string> ChildEnvironment(const RunSpec& run) {
  std::vector<std::string> drop = run.unset;
  drop.push_back("SQUISH");
  for (const auto& kv : run.env) drop.push_back(kv.first);
  std::vector<std::string> out;
  for (char** p = environ; *p; ++p) {
    std::string entry = *p;
    if (std::find(drop.begin(), drop.end(), EnvName(entry)) == drop.end()) out.push_back(entry);
  }
  for (const auto& kv : run.env) out.push_back(kv.first + "=" + kv.second);
  return out;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The parent's ends of the child's standard streams. With a terminal, fdOut is the
// terminal's master side, which also takes the typed keys.
struct Streams {
  int fdIn = -1;
  int fdOut = -1;
  int fdErr = -1;
  bool fTerminal = false;
};

// Moves bytes between the child's streams and the result until both outputs are closed
// or the deadline passes. False on timeout.
bool Pump(Streams& s, const RunSpec& run, RunResult& result) {
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(run.timeoutSeconds);
  // The first keys wait a little too: the program is still setting up the terminal just
  // after its prompt, and a Ctrl-C typed then would end it before it reads keys.
  Clock::time_point nextKeys = Clock::time_point::max();
  size_t written = 0;
  if (s.fdIn >= 0 && run.stdinText.empty()) CloseFd(s.fdIn);
  while (s.fdOut >= 0 || s.fdErr >= 0) {
    Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    bool fTyping = s.fTerminal && s.fdOut >= 0 && !run.terminalKeys.empty() &&
                   result.out.find(run.terminalPrompt) != std::string::npos;
    if (fTyping && nextKeys == Clock::time_point::max())
      nextKeys = now + std::chrono::milliseconds(200);
    if (fTyping && now >= nextKeys) {
      ssize_t n = ::write(s.fdOut, run.terminalKeys.data(), run.terminalKeys.size());
      (void)n;
      nextKeys = now + std::chrono::milliseconds(200);
    }
    Clock::time_point wake = fTyping ? std::min(deadline, nextKeys) : deadline;
    int waitMs = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count()) + 1;
    struct pollfd fds[3] = {{s.fdOut, POLLIN, 0}, {s.fdErr, POLLIN, 0}, {s.fdIn, POLLOUT, 0}};
    int rc = ::poll(fds, 3, waitMs);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) break;
    char buf[4096];
    int* fdsRead[2] = {&s.fdOut, &s.fdErr};
    std::string* sinks[2] = {&result.out, &result.err};
    for (int i = 0; i < 2; ++i) {
      if (*fdsRead[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(*fdsRead[i], buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // A terminal's master reads EIO once the child is gone; its owner closes it.
        if (s.fTerminal && i == 0) {
          s.fdOut = -1;
        } else {
          CloseFd(*fdsRead[i]);
        }
      }
    }
    if (s.fdIn >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = ::write(s.fdIn, run.stdinText.data() + written, run.stdinText.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 || written == run.stdinText.size()) CloseFd(s.fdIn);
    }
  }
  return true;
}

// Opens a new terminal pair: the master side, and the slave's name.
bool OpenTerminal(int& fdMaster, std::string& slaveName) {
  fdMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fdMaster < 0) return false;
  if (::grantpt(fdMaster) != 0 || ::unlockpt(fdMaster) != 0) return false;
  const char* name = ::ptsname(fdMaster);
  if (!name) return false;
  slaveName = name;
  return true;
}

bool TerminalRestored(const std::string& slaveName) {
  int fd = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return false;
  struct termios mode {};
  bool fOk = ::tcgetattr(fd, &mode) == 0 && (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO);
  ::close(fd);
  return fOk;
}

}  // namespace

RunResult RunProgram(const std::string& program, const RunSpec& run) {
  RunResult result;
  std::vector<std::string> argStore = {program};
  argStore.insert(argStore.end(), run.args.begin(), run.args.end());
  std::vector<std::string> envStore = ChildEnvironment(run);
  std::vector<char*> argv = Pointers(argStore);
  std::vector<char*> envp = Pointers(envStore);

  Streams parent;
  parent.fTerminal = run.fTerminal;
  int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, inPipe[2] = {-1, -1};
  int fdMaster = -1;
  std::string slaveName;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return result;
  if (run.fTerminal) {
    if (!OpenTerminal(fdMaster, slaveName)) {
      result.fNoTerminal = true;
      CloseFd(fdMaster);
      return result;
    }
  } else {
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (run.fGiveStdin && ::pipe2(inPipe, O_CLOEXEC) != 0) return result;
  }

  pid_t pid = ::fork();
  if (pid < 0) return result;
  if (pid == 0) {
    if (run.fTerminal) {
      ::setsid();  // the terminal becomes the child's controlling terminal
      int fdSlave = ::open(slaveName.c_str(), O_RDWR);
      ::dup2(fdSlave, 0);
      ::dup2(fdSlave, 1);
    } else {
      int fdIn = run.fGiveStdin ? inPipe[0] : ::open("/dev/null", O_RDONLY);
      ::dup2(fdIn, 0);
      ::dup2(outPipe[1], 1);
    }
    ::dup2(errPipe[1], 2);
    if (!run.cwd.empty() && ::chdir(run.cwd.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(errPipe[1]);
  parent.fdErr = errPipe[0];
  if (run.fTerminal) {
    parent.fdOut = fdMaster;
  } else {
    ::close(outPipe[1]);
    parent.fdOut = outPipe[0];
    if (run.fGiveStdin) {
      ::close(inPipe[0]);
      parent.fdIn = inPipe[1];
    }
  }

  // A child that stops reading its input must not kill the test with SIGPIPE.
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &saved);
  bool fInTime = Pump(parent, run, result);
  ::sigaction(SIGPIPE, &saved, nullptr);
  if (!fInTime) ::kill(pid, SIGKILL);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
  if (run.fTerminal) result.fTerminalRestored = TerminalRestored(slaveName);
  CloseFd(parent.fdIn);
  CloseFd(parent.fdErr);
  if (!run.fTerminal) CloseFd(parent.fdOut);
  CloseFd(fdMaster);
  return result;
}

int CountFileOps(const std::function<bool(int)>& fnStops) {
  int hi = 16;
  while (fnStops(hi)) hi *= 2;
  int lo = 0;  // fnStops(lo) holds for every lo >= 1 below the count; 0 stands for "none yet"
  while (hi - lo > 1) {
    int mid = (lo + hi) / 2;
    (fnStops(mid) ? lo : hi) = mid;
  }
  return lo;
}
