// Process spawning for tests. Test support code may use POSIX directly: it is not part
// of the program.
#include "testing/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace {

std::string EnvName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

std::vector<std::string> ChildEnvironment(const RunSpec& spec) {
  std::vector<std::string> drop = spec.unset;
  drop.push_back("SQUISH");
  for (const auto& kv : spec.env) drop.push_back(kv.first);
  std::vector<std::string> out;
  for (char** p = environ; *p; ++p) {
    std::string entry = *p;
    if (std::find(drop.begin(), drop.end(), EnvName(entry)) == drop.end()) out.push_back(entry);
  }
  for (const auto& kv : spec.env) out.push_back(kv.first + "=" + kv.second);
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

// Moves bytes between the child's pipes and the result until both outputs are closed or
// the deadline passes. False on timeout.
bool Pump(int fdIn, int fdOut, int fdErr, const std::string& input, RunResult& result,
          int timeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  size_t written = 0;
  if (fdIn >= 0 && input.empty()) CloseFd(fdIn);
  while (fdOut >= 0 || fdErr >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      CloseFd(fdIn);
      CloseFd(fdOut);
      CloseFd(fdErr);
      return false;
    }
    struct pollfd fds[3] = {{fdOut, POLLIN, 0}, {fdErr, POLLIN, 0}, {fdIn, POLLOUT, 0}};
    int rc = ::poll(fds, 3, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) break;
    char buf[4096];
    int* fdsRead[2] = {&fdOut, &fdErr};
    std::string* sinks[2] = {&result.out, &result.err};
    for (int i = 0; i < 2; ++i) {
      if (*fdsRead[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(*fdsRead[i], buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        CloseFd(*fdsRead[i]);
      }
    }
    if (fdIn >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = ::write(fdIn, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 || written == input.size()) CloseFd(fdIn);
    }
  }
  CloseFd(fdIn);
  return true;
}

}  // namespace

RunResult RunProgram(const std::string& program, const RunSpec& spec) {
  RunResult result;
  std::vector<std::string> argStore = {program};
  argStore.insert(argStore.end(), spec.args.begin(), spec.args.end());
  std::vector<std::string> envStore = ChildEnvironment(spec);
  std::vector<char*> argv = Pointers(argStore);
  std::vector<char*> envp = Pointers(envStore);

  int outPipe[2], errPipe[2], inPipe[2] = {-1, -1};
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return result;
  if (spec.fGiveStdin && ::pipe2(inPipe, O_CLOEXEC) != 0) return result;

  pid_t pid = ::fork();
  if (pid < 0) return result;
  if (pid == 0) {
    int fdIn = spec.fGiveStdin ? inPipe[0] : ::open("/dev/null", O_RDONLY);
    ::dup2(fdIn, 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    if (!spec.cwd.empty() && ::chdir(spec.cwd.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (spec.fGiveStdin) ::close(inPipe[0]);

  // A child that stops reading its input must not kill the test with SIGPIPE.
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &saved);
  bool fInTime = Pump(inPipe[1], outPipe[0], errPipe[0], spec.stdinText, result,
                      spec.timeoutSeconds);
  ::sigaction(SIGPIPE, &saved, nullptr);
  if (!fInTime) ::kill(pid, SIGKILL);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
  return result;
}
