// Results go to standard error: standard output takes the reader's progress lines.
//
// Reading a large hub's configuration: gen_hub.py writes both files for N areas, M nodes
// and L links per node (active and passive), and an echo list describing the N areas;
// the reader reads them all, and in the same run the same files are read line by line
// with std::getline for comparison. Then the area and link operations
// that the echo area lines drive are timed on the same numbers: every area created at
// its sorted place (once in the files' order, once with the tags in order across the
// groups), every link added, every tag and node address looked up.
//
//   config_bench [N M L]      (default 50000 2000 200)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "config/cfg_ops.h"
#include "config/cfg_reader.h"
#include "config/cfg_records.h"
#include "frame/run_state.h"
#include "platform/os.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long PeakMemoryKb() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Page faults so far: each is a page of memory touched for the first time.
long MinorFaults() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// How long touching that much fresh memory takes on its own: the part of the reader's
// time that no parsing can save.
double SecondsToTouch(size_t bytes) {
  Clock::time_point start = Clock::now();
  std::vector<char> fresh(bytes, 1);
  double seconds = SecondsSince(start);
  if (fresh[bytes / 2] != 1) std::printf("fresh memory lost its value\n");
  return seconds;
}

// Reads the files as plain lines; returns the number of characters seen.
size_t ReadWithGetline(const std::vector<std::string>& paths) {
  size_t total = 0;
  for (const std::string& path : paths) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) total += line.size() + 1;
  }
  return total;
}

// The area and link operations of the echo area lines, on the generator's layout.
double TimeRecordOperations(int areas, int nodes, int links) {
  static const char kGroups[] = "ABCDEFGH";
  struct Area {
    char chGroup;
    std::string tag;
  };
  std::vector<Area> list;
  for (int i = 0; i < areas; ++i) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "OPS.AREA%06d", i);
    list.push_back({kGroups[i % 8], tag});
  }
  std::sort(list.begin(), list.end(),
            [](const Area& a, const Area& b) { return a.chGroup != b.chGroup ? a.chGroup < b.chGroup : a.tag < b.tag; });
  std::vector<std::vector<uint16_t>> linked(areas);
  int step = std::max(1, areas / std::max(1, nodes));
  for (int n = 1; n <= nodes; ++n) {
    for (int j = 0; j < links; ++j) linked[((n - 1) * step + j) % areas].push_back(uint16_t(n));
  }
  for (auto& v : linked) std::sort(v.begin(), v.end());

  RunFlags |= fSortAreaTag | fSortAreaGroup;
  Clock::time_point start = Clock::now();
  for (int i = 0; i < areas; ++i) {
    AreaRec* pArea = UtiCreateArea(list[i].tag.c_str(), list[i].chGroup);
    for (uint16_t n : linked[i]) UtiAddLink(pArea, NetAddr{2, 5020, n, 0}, true);
  }
  // The same number again with the tags in order across the groups, so that every area
  // goes into the middle of the list, at the end of its group.
  for (int i = 0; i < areas; ++i) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "MID.AREA%06d", i);
    UtiCreateArea(tag, kGroups[i % 8]);
  }
  size_t found = 0;
  for (const Area& a : list) found += UtiFindArea(a.tag.c_str()) != nullptr;
  for (int n = 1; n <= nodes; ++n) found += UtiFindNode(NetAddr{2, 5020, uint16_t(n), 0}) != nullptr;
  double seconds = SecondsSince(start);
  if (found != size_t(areas) + size_t(nodes)) std::printf("lookups found %zu of %d\n", found, areas + nodes);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int areas = argc > 3 ? std::atoi(argv[1]) : 50000;
  int nodes = argc > 3 ? std::atoi(argv[2]) : 2000;
  int links = argc > 3 ? std::atoi(argv[3]) : 200;

  char folderTemplate[] = "/tmp/trvk-bench-XXXXXX";
  std::string folder = mkdtemp(folderTemplate) ? folderTemplate : "/tmp";
  int rc = OsRunProgram("python3", {std::string(TRV_BENCH_DIR) + "/gen_hub.py", folder, std::to_string(areas),
                                    std::to_string(nodes), std::to_string(links)});
  if (rc != 0) {
    std::fprintf(stderr, "gen_hub.py failed (%d)\n", rc);
    return 1;
  }
  std::string own = folder + "/Tarvik.CFG";
  std::string squish = folder + "/squish.cfg";
  std::string echoList = folder + "/hub.na";

  // What start-up has done before the configuration is read.
  static char achWork[16384];
  cbWorkBuf = sizeof achWork;
  pchWorkBuf = achWork;
  achCfgFile = own;
  wCommand = kCmdSync;  // the echo area definitions are not compared

  std::freopen("/dev/null", "w", stdout);  // the reader's progress lines
  long faultsBefore = MinorFaults();
  Clock::time_point start = Clock::now();
  CfgReadConfig();
  double readerSeconds = SecondsSince(start);
  size_t touched = size_t(MinorFaults() - faultsBefore) * 4096;
  double touchSeconds = SecondsToTouch(touched);

  start = Clock::now();
  size_t chars = ReadWithGetline({own, squish, echoList});
  double getlineSeconds = SecondsSince(start);

  double opsSeconds = TimeRecordOperations(areas, nodes, links);

  std::fprintf(stderr, "hub: %d areas, %d nodes, %d links per node; %zu characters in both files and the echo list\n", areas,
               nodes, links, chars);
  std::fprintf(stderr, "configuration reader: %.3f s\n", readerSeconds);
  std::fprintf(stderr, "std::getline:         %.3f s\n", getlineSeconds);
  std::fprintf(stderr, "ratio:                %.2f\n", readerSeconds / getlineSeconds);
  std::fprintf(stderr, "fresh memory the reader touched: %.1f MB; touching as much alone: %.3f s (ratio %.2f)\n",
               double(touched) / (1024.0 * 1024.0), touchSeconds, touchSeconds / getlineSeconds);
  std::fprintf(stderr, "area and link operations (%d + %d areas, %d links, all lookups): %.3f s\n", areas,
               areas, nodes * links, opsSeconds);
  std::fprintf(stderr, "peak memory: %.1f MB\n", double(PeakMemoryKb()) / 1024.0);
  OsRunProgram("rm", {"-rf", folder});
  return 0;
}
