// What the benchmarks that run the real binary on a generated hub share: the tags,
// passwords and requests that bench/gen_hub.py's hub implies, and timing a child run.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The tag gen_hub.py gives the area of this number.
inline std::string Tag(int area) {
  char ach[32];
  std::snprintf(ach, sizeof ach, "HUB.AREA%06d", area);
  return ach;
}

// The password gen_hub.py gives the node: odd nodes take theirs from the password list.
inline std::string Password(int node) {
  return node % 2 ? "pw" + std::to_string(node) : "secret" + std::to_string(node);
}

// Node n is linked to the L areas from (n - 1) * step on (gen_hub.py). Its request
// unlinks one of them by tag and ten by mask, and links one other area by tag and ten
// by mask.
inline std::string RequestText(int node, int areas, int nodes) {
  int step = std::max(1, areas / std::max(1, nodes));
  int first = (node - 1) * step;
  auto at = [&](int offset) { return (first + offset) % areas; };
  std::string text;
  auto line = [&](char chSign, const std::string& tagOrMask, const char* pszEnd) {
    text += chSign;
    text += tagOrMask;
    text += pszEnd;
  };
  line('-', Tag(at(5)), "\r");
  line('+', Tag(at(300)), "\r");
  line('-', Tag(at(100) / 10 * 10).substr(0, 13), "?\r");
  line('+', Tag(at(400) / 10 * 10).substr(0, 13), "*\r");
  return text;
}

struct ChildRun {
  int status = -1;
  double seconds = 0;
  double cpuSeconds = 0;  // user and system
  long peakKb = 0;
  bool fCapped = false;
};

// Runs the program in the folder with its output thrown away, killed after `capSeconds`;
// its time, CPU time and peak memory.
inline ChildRun RunIn(const std::string& folder, const std::vector<std::string>& argv,
                      double capSeconds = 1e9) {
  ChildRun run;
  Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    int fdNull = open("/dev/null", O_WRONLY);
    dup2(fdNull, 1);
    dup2(fdNull, 2);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  struct rusage usage {};
  int status = 0;
  // Without a cap the wait blocks, so that a short run is not timed in steps of the poll.
  bool fCap = capSeconds < 1e8;
  if (!fCap) wait4(pid, &status, 0, &usage);
  while (fCap && wait4(pid, &status, WNOHANG, &usage) == 0) {
    if (!run.fCapped && SecondsSince(start) > capSeconds) {
      kill(pid, SIGKILL);
      run.fCapped = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.seconds = run.fCapped ? capSeconds : SecondsSince(start);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peakKb = usage.ru_maxrss;
  run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return run;
}
