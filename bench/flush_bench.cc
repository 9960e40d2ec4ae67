// Where flushing each message file on its own starts to cost more than one flush of the
// file system, the choice MbSyncWritten makes at kMbSyncEachMax.
//
// For each count of new files of about 700 bytes (a reply) in a folder of their own, with
// nothing else and then with 4 MB and 32 MB that another program left unwritten elsewhere
// on the same file system, the median of seven rounds of each way: every file flushed and then
// the folder, or one flush of the file system. Everything is flushed before each round.
//
//   flush_bench [folder]      (default $TMPDIR or /tmp)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/os.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 7;
constexpr int kCounts[] = {1, 2, 4, 8, 16, 32, 64};
constexpr size_t kDirtyMb[] = {0, 4, 32};

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool WriteFile(const std::string& path, size_t cb) {
  OsFile file;
  return file.Open(path, kOsWrite | kOsCreate | kOsTruncate) && file.Write(std::string(cb, 'r'));
}

// A new folder with `count` replies written, and `cbDirty` bytes left unwritten beside it.
std::vector<std::string> Prepare(const std::string& root, int round, int count, size_t cbDirty) {
  ::sync();
  std::string folder = root + "/round" + std::to_string(round);
  OsMakeDir(folder);
  std::vector<std::string> files;
  for (int i = 1; i <= count; ++i) {
    files.push_back(folder + "/" + std::to_string(i) + ".msg");
    WriteFile(files.back(), 700);
  }
  if (cbDirty) WriteFile(root + "/other-program.dat", cbDirty);
  return files;
}

double TimeEach(const std::vector<std::string>& files) {
  Clock::time_point start = Clock::now();
  for (const std::string& path : files) OsSyncPath(path);
  OsSyncDir(files.front());
  return MsSince(start);
}

double TimeFileSystem(const std::vector<std::string>& files) {
  Clock::time_point start = Clock::now();
  OsSyncFileSystem(files.front());
  return MsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  std::string base = argc > 1 ? argv[1] : OsGetEnv("TMPDIR") ? OsGetEnv("TMPDIR") : "/tmp";
  std::string root = base + "/trvk-flush-bench-" + std::to_string(::getpid());
  if (!OsMakeDir(root)) return 1;
  int round = 0;
  for (size_t mbDirty : kDirtyMb) {
    size_t cbDirty = mbDirty << 20;
    std::fprintf(stderr, "%zu MB left unwritten by another program:\n", cbDirty >> 20);
    for (int count : kCounts) {
      std::vector<double> each, whole;
      for (int i = 0; i < kRounds; ++i) {
        each.push_back(TimeEach(Prepare(root, ++round, count, cbDirty)));
        whole.push_back(TimeFileSystem(Prepare(root, ++round, count, cbDirty)));
      }
      std::fprintf(stderr, "  %3d files: each file and the folder %6.2f ms, the file system %6.2f ms\n",
                   count, Median(each), Median(whole));
    }
  }
  OsRunProgram("rm", {"-rf", root});
  return 0;
}
