// Results go to standard error.
//
// A hub's request scan: gen_hub.py writes both configuration files for N areas, M nodes
// and L links per node (with MSGID kludges on, as real hubs have them); K nodes each put
// one request into the *.MSG netmail folder, linking and unlinking a few areas by tag and
// by mask; the real tarvik binary runs
// `scan` over them and rewrites both files. Its time and peak memory are printed beside
// the raw floor of the same work measured in the same run: both configuration files
// read and written once (flushed to the disk as the update does), the K requests read
// and deleted and K small files written.
//
// One request: the same hub with the request of node 1 alone, scanned five times from
// the same files, beside five times its durable floor: both files and the request read,
// a reply written and flushed, each file the scan rewrites written to a temporary file,
// flushed and renamed, the folder flushed, the request deleted. The medians and their
// ratio are printed, with the scan's CPU time and peak memory.
//
//   scan_bench [N M L K]      (default 50000 2000 200 1000)
//
// Lists against links: three more hubs of the same size, each with 100 requests from
// the nodes 1 to 100: every request asks for %LIST and %QUERY in the first, for %QUERY
// alone in the second, and is the link request above in the third. The scans are timed
// and their ratios to the link requests printed. Every list walks the whole area list
// and needs the node's link in each area; %QUERY alone writes only the node's L areas,
// so its time shows what the walk and those lookups cost, apart from the many lines
// (and messages) that %LIST writes for a node that may read most of the hub.
//
// Traffic in lists: one more hub of the same size in which every tenth area has a Squish
// base with a few messages and the other areas are passthru. One node that may read
// every area asks for %LIST, scanned once without and once with ListTraffic (each the
// best of three), beside a scan of an empty request: the ratio of the two lists, with
// and without the rest of the run, is printed, at the default line width and at one
// wide enough that no description wraps.
//
// With TRV_BENCH_KEEP set the hub's folder is kept for a closer look, with a copy of the
// requests in netmail.before and the old files as the backups.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_hub.h"
#include "msgbase/msgbase.h"
#include "platform/os.h"

namespace {

// The requests of the list comparison.
std::string ListRequestText(int, int, int) { return "%LIST\r%QUERY\r"; }
std::string QueryRequestText(int, int, int) { return "%QUERY\r"; }
std::string ListAloneText(int, int, int) { return "%LIST\r"; }
std::string EmptyRequestText(int, int, int) { return "\r"; }

using RequestTextFn = std::string (*)(int node, int areas, int nodes);

// Requests from `count` nodes, from node `first` on.
bool WriteRequests(const std::string& folder, int count, int areas, int nodes,
                   RequestTextFn pfnText = RequestText, int first = 1) {
  MbInitInfo info{};
  info.wDefZone = 2;
  MbStartup(&info);
  AreaHandle* pArea = MbOpenArea(folder.c_str(), MbAreaOpenOrCreate, MbKindFolder);
  if (!pArea) return false;
  bool fOk = true;
  for (int n = first; n < first + count && fOk; ++n) {
    MsgHeader hdr{};
    std::snprintf(hdr.achFrom, sizeof hdr.achFrom, "SysOp %d", n);
    std::snprintf(hdr.achTo, sizeof hdr.achTo, "Tarvik");
    std::snprintf(hdr.achSubj, sizeof hdr.achSubj, "%s", Password(n).c_str());
    hdr.netOrig = NetAddr{2, 5020, uint16_t(n), 0};
    hdr.netDest = NetAddr{2, 5020, 9999, 0};
    hdr.dwAttr = kMsgPvt;
    hdr.stampWritten = hdr.stampArrived = MbStampNow();
    std::string text = pfnText(n, areas, nodes);
    MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, MbMsgNew);
    fOk = pMsg && MbWriteMsg(pMsg, 0, &hdr, text.data(), uint32_t(text.size()),
                             uint32_t(text.size()), 0, nullptr) == 0;
    if (pMsg && MbCloseMsg(pMsg) != 0) fOk = false;
  }
  MbCloseArea(pArea);
  MbShutdown();
  return fOk;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteFile(const std::string& path, const std::string& bytes, bool fSync) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool fOk = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  if (fSync && fsync(fd) != 0) fOk = false;
  return close(fd) == 0 && fOk;
}

// The least the scan's I/O can be: both files read and written once, flushed as the
// update flushes them, and for each request its file read, a reply's worth of bytes
// written to a new file and the request deleted, with the replies flushed once as the
// run's commit flushes them. The requests are copied aside first, outside the time.
double TimeFloor(const std::string& folder) {
  std::string requests = folder + "/floor-requests";
  OsRunProgram("cp", {"-R", folder + "/netmail", requests});
  std::vector<OsDirEntry> entries;
  OsListDir(requests, "*.msg", entries);
  OsMakeDir(folder + "/floor");

  Clock::time_point start = Clock::now();
  for (const char* pszName : {"squish.cfg", "Tarvik.CFG"}) {
    std::string text = ReadAll(folder + "/" + pszName);
    WriteFile(folder + "/" + pszName + ".floor", text, true);
  }
  std::string reply(700, 'r');
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string request = requests + "/" + entries[i].name;
    ReadAll(request);
    WriteFile(folder + "/floor/" + std::to_string(i + 1) + ".msg", reply, false);
    unlink(request.c_str());
  }
  OsSyncFileSystem(folder + "/floor");
  return SecondsSince(start);
}

size_t CountMessages(const std::string& folder) {
  std::vector<OsDirEntry> entries;
  OsListDir(folder, "*.msg", entries);
  return entries.size();
}

struct Hub {
  int areas;
  int nodes;
  int links;
};

// A new folder with the generated hub; empty when that failed.
std::string LayOutHub(const Hub& hub) {
  char folderTemplate[] = "/tmp/trvk-scan-bench-XXXXXX";
  if (!mkdtemp(folderTemplate)) return "";
  std::string folder = folderTemplate;
  int rc = OsRunProgram("python3", {std::string(TRV_BENCH_DIR) + "/gen_hub.py", folder, std::to_string(hub.areas),
                                    std::to_string(hub.nodes), std::to_string(hub.links)});
  if (rc != 0) {
    std::fprintf(stderr, "laying out the hub failed (%d)\n", rc);
    return "";
  }
  return folder;
}

// What a scan left in the netmail folder.
struct Netmail {
  size_t numMessages = 0;
  int64_t cbMessages = 0;
};

// A hub with the requests of the nodes 1 to count, scanned; the time of the scan, or a
// negative time when the hub could not be laid out.
ChildRun ScanHubWith(const Hub& hub, int count, RequestTextFn pfnText, Netmail* pNetmail) {
  ChildRun run;
  run.seconds = -1;
  std::string folder = LayOutHub(hub);
  if (folder.empty()) return run;
  if (WriteRequests(folder + "/netmail", count, hub.areas, hub.nodes, pfnText)) {
    run = RunIn(folder, {TRV_BINARY, "scan"});
    std::vector<OsDirEntry> entries;
    OsListDir(folder + "/netmail", "*.msg", entries);
    pNetmail->numMessages = entries.size();
    for (const OsDirEntry& entry : entries) pNetmail->cbMessages += entry.size;
  }
  OsRunProgram("rm", {"-rf", folder});
  return run;
}

// The least a run that answers one request and rewrites the files named can do to be
// durable, on copies of its files beside them: the request is a copy of the one in
// the netmail folder.
double TimeDurableFloor(const std::string& folder, const std::vector<std::string>& rewritten) {
  std::vector<OsDirEntry> entries;
  OsListDir(folder + "/netmail", "*.msg", entries);
  if (entries.size() != 1) return -1;
  std::string request = folder + "/floor-request.msg";
  OsCopyFile(folder + "/netmail/" + entries[0].name, request);

  Clock::time_point start = Clock::now();
  std::string own = ReadAll(folder + "/Tarvik.CFG");
  std::string squish = ReadAll(folder + "/squish.cfg");
  ReadAll(request);
  WriteFile(folder + "/floor-reply.msg", std::string(700, 'r'), true);
  for (const std::string& name : rewritten) {
    std::string temp = folder + "/" + name + ".floor-tmp";
    WriteFile(temp, name == "squish.cfg" ? squish : own, true);
    std::rename(temp.c_str(), (folder + "/" + name + ".floor").c_str());
  }
  OsSyncDir(folder + "/squish.cfg");
  unlink(request.c_str());
  return SecondsSince(start);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The hub with the one request of node 1; the run is repeated from a pristine copy of
// its folder, taken anew each time outside the time, and so is the floor.
void MeasureOneRequest(const Hub& hub) {
  std::string folder = LayOutHub(hub);
  if (folder.empty() || !WriteRequests(folder + "/netmail", 1, hub.areas, hub.nodes)) {
    std::fprintf(stderr, "laying out the one-request hub failed\n");
    return;
  }
  std::string pristine = folder + ".pristine";
  OsRunProgram("cp", {"-a", folder, pristine});
  // The copy reaches the disk before anything is timed: neither the scan's flushes nor
  // the floor's should be timed writing back the copy.
  auto restore = [&] {
    OsRunProgram("rm", {"-rf", folder});
    OsRunProgram("cp", {"-a", pristine, folder});
    OsSyncFileSystem(folder);
  };
  // Node 1 is linked actively wherever it is linked: its request changes Squish's file.
  const std::vector<std::string> rewritten = {"squish.cfg"};
  constexpr int kRounds = 5;
  std::vector<double> floors, runs, cpus;
  long peakKb = 0;
  int status = 0;
  std::vector<std::string> changed;
  for (int round = 0; round < kRounds; ++round) {
    restore();
    floors.push_back(TimeDurableFloor(folder, rewritten));
    restore();
    ChildRun run = RunIn(folder, {TRV_BINARY, "scan"});
    runs.push_back(run.seconds);
    cpus.push_back(run.cpuSeconds);
    peakKb = std::max(peakKb, run.peakKb);
    status = run.status;
    if (round == 0) {
      for (const char* pszName : {"squish.cfg", "Tarvik.CFG"}) {
        if (ReadAll(folder + "/" + pszName) != ReadAll(pristine + "/" + pszName)) changed.push_back(pszName);
      }
    }
  }
  std::string changedText;
  for (const std::string& name : changed) changedText += " " + name;
  std::fprintf(stderr, "one request:  %.3f s (median of %d; CPU %.3f s), peak memory %.1f MB, exit code %d,"
                       " rewrote%s\n",
               Median(runs), kRounds, Median(cpus), double(peakKb) / 1024.0, status,
               changedText.empty() ? " nothing" : changedText.c_str());
  std::fprintf(stderr, "durable floor: %.3f s (median of %d: both files and the request read, the reply"
                       " written and flushed, the rewritten file written, flushed and renamed, the folder"
                       " flushed, the request deleted)\n",
               Median(floors), kRounds);
  std::fprintf(stderr, "ratio:        %.2f\n", Median(runs) / Median(floors));
  if (changed != rewritten) std::fprintf(stderr, "THE RUN REWROTE OTHER FILES THAN THE FLOOR\n");
  OsRunProgram("rm", {"-rf", folder, pristine});
}

// The lists against the links: 100 requests each, on hubs of the same size.
void CompareListsWithLinks(const Hub& hub) {
  int count = std::min(100, hub.nodes);
  struct {
    const char* pszName;
    RequestTextFn pfnText;
    ChildRun run;
    Netmail left;
  } cases[] = {{"%LIST+%QUERY", ListRequestText, {}, {}},
               {"%QUERY alone", QueryRequestText, {}, {}},
               {"link request", RequestText, {}, {}}};
  for (auto& c : cases) {
    c.run = ScanHubWith(hub, count, c.pfnText, &c.left);
    if (c.run.seconds < 0) return;
  }
  double linkSeconds = cases[2].run.seconds;
  std::fprintf(stderr, "%d requests from as many nodes, each:\n", count);
  for (auto& c : cases) {
    std::fprintf(stderr, "  %-13s %.3f s, exit code %d, %zu messages left (%.1f MB)\n", c.pszName,
                 c.run.seconds, c.run.status, c.left.numMessages, double(c.left.cbMessages) / 1e6);
  }
  std::fprintf(stderr, "lists/links:  %.2f (%%QUERY alone: %.2f)\n", cases[0].run.seconds / linkSeconds,
               cases[1].run.seconds / linkSeconds);
}

// ---- Traffic in lists -------------------------------------------------------------------------

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Gives every tenth area of the hub's Squish file a base with three messages and makes
// the others passthru; false when a base could not be written.
bool GiveEveryTenthAreaABase(const std::string& folder) {
  OsMakeDir(folder + "/echo");
  std::istringstream in(ReadAll(folder + "/squish.cfg"));
  std::string out;
  MbInitInfo info{};
  info.wDefZone = 2;
  MbStartup(&info);
  bool fOk = true;
  int area = 0;
  for (std::string line; std::getline(in, line); out += line + "\n") {
    std::vector<std::string> words = Words(line);
    if (words.size() < 4 || words[0] != "EchoArea") continue;
    if (area++ % 10 != 0) {
      line.replace(line.find(" -$"), 3, " -0");
      continue;
    }
    AreaHandle* pArea = MbOpenArea(words[2].c_str(), MbAreaCreate, MbKindSquish | MbKindEcho);
    fOk = fOk && pArea;
    for (int i = 0; pArea && i < 3; ++i) {
      MsgHeader hdr{};
      std::snprintf(hdr.achFrom, sizeof hdr.achFrom, "Writer %d", i);
      std::snprintf(hdr.achTo, sizeof hdr.achTo, "All");
      hdr.stampWritten = hdr.stampArrived = MbStampNow();
      MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, MbMsgNew);
      fOk = fOk && pMsg && MbWriteMsg(pMsg, 0, &hdr, "Hello\r", 6, 6, 0, nullptr) == 0;
      if (pMsg && MbCloseMsg(pMsg) != 0) fOk = false;
    }
    if (pArea && MbCloseArea(pArea) != 0) fOk = false;
  }
  MbShutdown();
  return fOk && WriteFile(folder + "/squish.cfg", out, false);
}

// The best of three scans of the node's request; the replies are removed after each.
double BestScan(const std::string& folder, int node, RequestTextFn pfnText) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    if (!WriteRequests(folder + "/netmail", 1, 0, 0, pfnText, node)) return -1;
    ChildRun run = RunIn(folder, {TRV_BINARY, "scan"});
    best = std::min(best, run.seconds);
    OsRunProgram("rm", {"-rf", folder + "/netmail"});
    OsMakeDir(folder + "/netmail");
  }
  return best;
}

// The scans of the empty request, the plain %LIST and the %LIST with ListTraffic, with
// the own file's lines after the hub's.
struct TrafficTimes {
  double emptySeconds, plainSeconds, trafficSeconds;
};
TrafficTimes TimeTrafficLists(const std::string& folder, const std::string& own, const std::string& extra) {
  const int kNode = 7;  // reads all eight groups: %LIST shows every area
  TrafficTimes t{};
  WriteFile(folder + "/Tarvik.CFG", own + extra, false);
  t.emptySeconds = BestScan(folder, kNode, EmptyRequestText);
  t.plainSeconds = BestScan(folder, kNode, ListAloneText);
  WriteFile(folder + "/Tarvik.CFG", own + extra + "ListTraffic\n", false);
  t.trafficSeconds = BestScan(folder, kNode, ListAloneText);
  return t;
}

void CompareTrafficLists(const Hub& hub) {
  std::string folder = LayOutHub(hub);
  if (folder.empty() || !GiveEveryTenthAreaABase(folder)) {
    std::fprintf(stderr, "laying out the hub with bases failed\n");
    return;
  }
  std::string own = ReadAll(folder + "/Tarvik.CFG");
  std::fprintf(stderr, "%%LIST of a node that reads all %d areas, a Squish base for every tenth (best of three):\n",
               hub.areas);
  // At the default width the traffic column leaves the descriptions 12 columns, so those
  // that do not fit start on a line of their own; at 200 columns neither list wraps, and
  // what is left is the reading of the bases and the column itself.
  for (const char* pszWidth : {"", "MaxMsgLineLength 200\n"}) {
    TrafficTimes t = TimeTrafficLists(folder, own, pszWidth);
    std::fprintf(stderr, "  %s: empty request %.3f s, plain %%LIST %.3f s, with ListTraffic %.3f s\n",
                 *pszWidth ? "200 columns" : "78 columns ", t.emptySeconds, t.plainSeconds, t.trafficSeconds);
    std::fprintf(stderr, "    traffic/plain: %.2f for the whole scan, %.2f for the list alone\n",
                 t.trafficSeconds / t.plainSeconds,
                 (t.trafficSeconds - t.emptySeconds) / (t.plainSeconds - t.emptySeconds));
  }
  if (std::getenv("TRV_BENCH_KEEP")) {
    std::fprintf(stderr, "the hub with bases is kept in %s\n", folder.c_str());
  } else {
    OsRunProgram("rm", {"-rf", folder});
  }
}

}  // namespace

int main(int argc, char** argv) {
  int areas = argc > 4 ? std::atoi(argv[1]) : 50000;
  int nodes = argc > 4 ? std::atoi(argv[2]) : 2000;
  int links = argc > 4 ? std::atoi(argv[3]) : 200;
  int requests = argc > 4 ? std::atoi(argv[4]) : 1000;
  requests = std::min(requests, nodes);

  Hub hub{areas, nodes, links};
  std::string folder = LayOutHub(hub);
  if (folder.empty() || !WriteRequests(folder + "/netmail", requests, areas, nodes)) {
    std::fprintf(stderr, "laying out the hub failed\n");
    return 1;
  }
  size_t bytes = ReadAll(folder + "/Tarvik.CFG").size() + ReadAll(folder + "/squish.cfg").size();

  bool fKeep = std::getenv("TRV_BENCH_KEEP") != nullptr;
  if (fKeep) OsRunProgram("cp", {"-R", folder + "/netmail", folder + "/netmail.before"});
  double floorSeconds = TimeFloor(folder);
  ChildRun scan = RunIn(folder, {TRV_BINARY, "scan"});
  std::string squishAfter = ReadAll(folder + "/squish.cfg");
  bool fRewritten = ReadAll(folder + "/squish.BAK") != squishAfter && !squishAfter.empty();

  std::fprintf(stderr, "hub: %d areas, %d nodes, %d links per node, %d requests; %zu bytes in both files\n",
               areas, nodes, links, requests, bytes);
  std::fprintf(stderr, "tarvik scan:  %.3f s, peak memory %.1f MB, exit code %d, %s, %zu messages left\n",
               scan.seconds, double(scan.peakKb) / 1024.0, scan.status,
               fRewritten ? "files rewritten" : "FILES NOT REWRITTEN", CountMessages(folder + "/netmail"));
  std::fprintf(stderr, "raw floor:    %.3f s (both files read and written once; %d requests"
                       " read and deleted, as many small files written)\n",
               floorSeconds, requests);
  std::fprintf(stderr, "ratio:        %.2f\n", scan.seconds / floorSeconds);
  if (fKeep) {
    std::fprintf(stderr, "the hub is kept in %s (the requests in netmail.before)\n", folder.c_str());
  } else {
    OsRunProgram("rm", {"-rf", folder});
  }
  MeasureOneRequest(hub);
  CompareListsWithLinks(hub);
  CompareTrafficLists(hub);
  return 0;
}
