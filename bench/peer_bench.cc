// Results go to standard error.
//
// Tarvik against the area manager built into a real tosser, CrashMail II, on the same
// generated hub: gen_hub.py writes Tarvik's side (N areas, M nodes, L links per node,
// UseMSGID on), and the tosser's configuration is made from those very files: every area
// with its group, description and linked nodes (EXPORT; the tosser has no passive link
// of one area, so the passive links are exported too), every node with its AreaFix
// password and groups. K nodes each send the same link request (a few areas by tag and by
// mask, linked and unlinked) to both: Tarvik's read from the *.MSG netmail folder by
// `tarvik scan`, the tosser's tossed from one packet per node by `crashmail TOSS`, which
// answers them and rewrites its configuration. Both run in the same benchmark run, each
// capped at kCapSeconds; a capped run makes the printed ratio a lower bound.
//
// Tarvik's time is the fastest of kTarvikRounds scans of fresh copies, as its runs are short
// beside the noise of a busy machine; the tosser runs once. Wall and CPU (user + system)
// times are printed, with both ratios. A scan of the same hub with K/2 requests shows how
// Tarvik's time grows with the requests; the rows for each N, how it grows with the areas.
//
//   peer_bench [N...]      (default 2000 20000 50000; 2000 nodes, 200 links, 1000 requests)
//
// With TRV_BENCH_KEEP set the hubs' folders are kept for a closer look.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_hub.h"
#include "msgbase/msgbase.h"
#include "platform/os.h"
#include "testing/packet.h"
#include "testing/peer_tosser.h"

namespace {

const char kCrashMail[] = "/usr/bin/crashmail";
constexpr int kNodes = 2000;
constexpr int kLinks = 200;
constexpr int kRequests = 1000;
constexpr double kCapSeconds = 600;
constexpr int kTarvikRounds = 3;
constexpr NetAddr kHub{2, 5020, 9999, 0};

// ---- The requests --------------------------------------------------------------------

NetAddr NodeAddr(int node) { return NetAddr{2, 5020, uint16_t(node), 0}; }

// Tarvik's requests: netmail to "Tarvik" in the *.MSG folder.
bool WriteNetmailRequests(const std::string& folder, int count, int areas) {
  MbInitInfo info{};
  info.wDefZone = 2;
  MbStartup(&info);
  AreaHandle* pArea = MbOpenArea(folder.c_str(), MbAreaOpenOrCreate, MbKindFolder);
  bool fOk = pArea != nullptr;
  for (int n = 1; n <= count && fOk; ++n) {
    MsgHeader hdr{};
    std::snprintf(hdr.achFrom, sizeof hdr.achFrom, "SysOp %d", n);
    std::snprintf(hdr.achTo, sizeof hdr.achTo, "Tarvik");
    std::snprintf(hdr.achSubj, sizeof hdr.achSubj, "%s", Password(n).c_str());
    hdr.netOrig = NodeAddr(n);
    hdr.netDest = kHub;
    hdr.dwAttr = kMsgPvt;
    hdr.stampWritten = hdr.stampArrived = MbStampNow();
    char achCtrl[64];
    std::snprintf(achCtrl, sizeof achCtrl, "\x01MSGID: 2:5020/%d %08x", n, 0x6a0c0000u + n);
    std::string text = RequestText(n, areas, kNodes);
    MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, MbMsgNew);
    fOk = pMsg && MbWriteMsg(pMsg, 0, &hdr, text.data(), uint32_t(text.size()), uint32_t(text.size()),
                             uint32_t(std::strlen(achCtrl) + 1), achCtrl) == 0;
    if (pMsg && MbCloseMsg(pMsg) != 0) fOk = false;
  }
  if (pArea) MbCloseArea(pArea);
  MbShutdown();
  return fOk;
}

// The tosser's requests: one packet from each node to its AreaFix.
bool WritePacketRequests(const std::string& inbound, int count, int areas) {
  for (int n = 1; n <= count; ++n) {
    Packet packet;
    packet.orig = NodeAddr(n);
    packet.dest = kHub;
    char achMsgid[32];
    std::snprintf(achMsgid, sizeof achMsgid, "2:5020/%d %08x", n, 0x6a0c0000u + n);
    packet.msgs.push_back(PktMakeNetmail("SysOp " + std::to_string(n), packet.orig, "AreaFix", kHub,
                                         Password(n), RequestText(n, areas, kNodes), achMsgid));
    char achName[32];
    std::snprintf(achName, sizeof achName, "/%08x.pkt", 0x6a0c0000u + n);
    std::ofstream out(inbound + achName, std::ios::binary);
    out << PktWrite(packet);
    if (!out) return false;
  }
  return true;
}

// ---- The tosser's configuration from Tarvik's files ----------------------------------

// The words of a configuration line; a quoted part, even inside a word, stays in it.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool fQuoted = false;
  for (char ch : line) {
    if (ch == '"') fQuoted = !fQuoted;
    if (!fQuoted && (ch == ' ' || ch == '\t')) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += ch;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

bool IsAddress(const std::string& word) {
  return !word.empty() && word[0] >= '0' && word[0] <= '9' && word.find('/') != std::string::npos;
}

struct HubArea {
  std::string group;
  std::string descr;  // with its quotes, or empty
  std::string path;
  std::vector<std::string> links;
};

struct HubNode {
  std::string addr;
  std::string password;
  std::string groups;
};

struct HubFiles {
  std::vector<std::string> tags;  // in the order of Tarvik's file
  std::map<std::string, HubArea> areas;
  std::vector<HubNode> nodes;
};

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

HubFiles ReadHubFiles(const std::string& folder) {
  HubFiles hub;
  std::map<std::string, std::string> passwords;
  for (const std::string& line : Lines(folder + "/passwords.lst")) {
    std::vector<std::string> w = Words(line);
    if (w.size() == 3 && w[0] == "Password") passwords[w[1]] = w[2];
  }
  for (const std::string& line : Lines(folder + "/Tarvik.CFG")) {
    std::vector<std::string> w = Words(line);
    if (w.size() >= 4 && w[0] == "Node") {
      hub.nodes.push_back({w[1], w[2] == "*" ? passwords[w[1]] : w[2], w[3]});
    } else if (w.size() >= 3 && w[0] == "EchoArea") {
      HubArea& area = hub.areas[w[1]];
      hub.tags.push_back(w[1]);
      area.group = w[2];
      if (w.size() > 3 && w[3][0] == '"') area.descr = w[3];
      for (const std::string& word : w)
        if (IsAddress(word)) area.links.push_back(word);  // passive links
    }
  }
  for (const std::string& line : Lines(folder + "/squish.cfg")) {
    std::vector<std::string> w = Words(line);
    if (w.size() < 3 || w[0] != "EchoArea") continue;
    HubArea& area = hub.areas[w[1]];
    area.path = w[2];
    for (size_t i = 3; i < w.size(); ++i)
      if (IsAddress(w[i])) area.links.push_back(w[i]);
  }
  return hub;
}

std::string PeerConfig(const std::string& peer, const HubFiles& hub) {
  std::string cfg = PeerTosserHead(peer, "Hub Sysop", "2:5020/9999.0", 5);
  auto line = [&](const std::string& key, const std::string& value) { cfg += key + " " + value + "\n"; };
  auto path = [&](const char* psz) { return "\"" + peer + "/" + psz + "\""; };
  line("AREAFIXNAME", "\"AreaFix\"");
  for (const HubNode& node : hub.nodes) {
    line("NODE", node.addr + ".0 \"\" \"\"");
    line("AREAFIXINFO", "\"" + node.password + "\" \"" + node.groups + "\" \"\" \"\"");
  }
  line("ROUTE", "\"*:*/*.*\" \"*:*/*.0\" 2:5020/9999.0");
  line("NETMAIL", "\"NETMAIL\" 2:5020/9999.0 MSG " + path("netmail"));
  line("AREA", "\"BAD\" 2:5020/9999.0 MSG " + path("bad"));
  for (const std::string& tag : hub.tags) {
    const HubArea& area = hub.areas.at(tag);
    line("AREA", "\"" + tag + "\" 2:5020/9999.0 MSG \"" + area.path + "\"");
    std::vector<std::string> links = area.links;
    std::sort(links.begin(), links.end());
    // Ten to a line, as the tosser writes them back.
    for (size_t i = 0; i < links.size(); i += 10) {
      std::string export_;
      for (size_t j = i; j < std::min(links.size(), i + 10); ++j) export_ += (j > i ? " " : "") + links[j] + ".0";
      line("EXPORT", export_);
    }
    if (!area.descr.empty()) line("DESCRIPTION", area.descr);
    line("GROUP", area.group);
  }
  return cfg;
}

// ---- Running ---------------------------------------------------------------------------

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A new folder with the generated hub and the tosser's folder peer/; empty when that failed.
std::string LayOutHub(int areas) {
  char folderTemplate[] = "/tmp/trvk-peer-bench-XXXXXX";
  if (!mkdtemp(folderTemplate)) return "";
  std::string folder = folderTemplate;
  int rc = OsRunProgram("python3", {std::string(TRV_BENCH_DIR) + "/gen_hub.py", folder, std::to_string(areas),
                                    std::to_string(kNodes), std::to_string(kLinks)});
  if (rc != 0) return "";
  for (const char* pszDir : {"peer", "peer/in", "peer/out", "peer/tmp", "peer/netmail", "peer/bad"})
    OsMakeDir(folder + "/" + pszDir);
  return folder;
}

struct TarvikRun {
  ChildRun run;
  bool fRewritten = false;
};

// Tarvik's scan of a fresh copy of the hub's files with `count` requests.
TarvikRun ScanWithTarvik(const std::string& folder, int count, int areas, int round) {
  TarvikRun tarvik;
  std::string copy = folder + "/tarvik-" + std::to_string(count) + "-" + std::to_string(round);
  OsMakeDir(copy);
  OsMakeDir(copy + "/netmail");
  for (const char* pszFile : {"Tarvik.CFG", "squish.cfg", "passwords.lst", "uplink.msk", "hub.na"})
    OsRunProgram("cp", {folder + "/" + pszFile, copy + "/"});
  // The files name their folder: the copy's own.
  OsRunProgram("sed", {"-i", "s|" + folder + "/|" + copy + "/|g", copy + "/Tarvik.CFG", copy + "/squish.cfg"});
  if (!WriteNetmailRequests(copy + "/netmail", count, areas)) return tarvik;
  tarvik.run = RunIn(copy, {TRV_BINARY, "scan"}, kCapSeconds);
  std::string after = ReadAll(copy + "/squish.cfg");
  tarvik.fRewritten = !after.empty() && ReadAll(copy + "/squish.BAK") != after;
  return tarvik;
}

// Tarvik's runs are short beside the noise of a busy machine: the fastest of a few.
TarvikRun BestOf(const std::string& folder, int count, int areas) {
  TarvikRun best;
  for (int round = 0; round < kTarvikRounds; ++round) {
    TarvikRun run = ScanWithTarvik(folder, count, areas, round);
    if (round == 0 || run.run.seconds < best.run.seconds) best = run;
  }
  return best;
}

struct Row {
  int areas = 0;
  TarvikRun tarvik;
  TarvikRun tarvikHalf;
  ChildRun peer;
  size_t peerAnswered = 0;
  bool fPeerRewritten = false;
};

bool RunHub(int areas, Row* pRow) {
  pRow->areas = areas;
  std::string folder = LayOutHub(areas);
  if (folder.empty()) {
    std::fprintf(stderr, "laying out the hub of %d areas failed\n", areas);
    return false;
  }
  HubFiles hub = ReadHubFiles(folder);
  std::string peer = folder + "/peer";
  std::string prefs = peer + "/crashmail.prefs";
  std::ofstream(prefs) << PeerConfig(peer, hub);
  if (!WritePacketRequests(peer + "/in", kRequests, areas)) return false;

  pRow->tarvik = BestOf(folder, kRequests, areas);
  pRow->tarvikHalf = BestOf(folder, kRequests / 2, areas);
  std::string before = ReadAll(prefs);
  pRow->peer = RunIn(peer, {kCrashMail, "SETTINGS", prefs, "TOSS"}, kCapSeconds);
  pRow->peerAnswered = CountOf(ReadAll(peer + "/crashmail.log"), "AreaFix: Request from");
  pRow->fPeerRewritten = ReadAll(prefs) != before;

  if (std::getenv("TRV_BENCH_KEEP")) {
    std::fprintf(stderr, "the hub of %d areas is kept in %s\n", areas, folder.c_str());
  } else {
    OsRunProgram("rm", {"-rf", folder});
  }
  return true;
}

void PrintRow(const Row& row) {
  const ChildRun& t = row.tarvik.run;
  const ChildRun& p = row.peer;
  std::fprintf(stderr, "N = %d areas:\n", row.areas);
  std::fprintf(stderr, "  tarvik scan      %8.3f s (cpu %.3f s), peak %6.1f MB, exit code %d, %s\n", t.seconds,
               t.cpuSeconds, t.peakKb / 1024.0, t.status, row.tarvik.fRewritten ? "files rewritten" : "FILES NOT REWRITTEN");
  std::fprintf(stderr, "  (%4d requests)  %8.3f s (cpu %.3f s), exit code %d\n", kRequests / 2,
               row.tarvikHalf.run.seconds, row.tarvikHalf.run.cpuSeconds, row.tarvikHalf.run.status);
  std::fprintf(stderr, "  crashmail TOSS   %8.3f s%s (cpu %.3f s), peak %6.1f MB, exit code %d, %zu requests answered, %s\n",
               p.seconds, p.fCapped ? " (CAPPED, killed)" : "", p.cpuSeconds, p.peakKb / 1024.0, p.status, row.peerAnswered,
               row.fPeerRewritten ? "configuration rewritten" : "CONFIGURATION NOT REWRITTEN");
  std::fprintf(stderr, "  ratio crashmail/tarvik: %s%.1f (cpu %.1f)\n", p.fCapped ? ">= " : "", p.seconds / t.seconds,
               p.cpuSeconds / t.cpuSeconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (!OsIsFile(kCrashMail)) {
    std::fprintf(stderr, "skipped: %s is not installed (Debian package crashmail)\n", kCrashMail);
    return 0;
  }
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {2000, 20000, 50000};

  std::fprintf(stderr, "hubs of %d nodes, %d links per node, %d link requests; each run capped at %.0f s\n",
               kNodes, kLinks, kRequests, kCapSeconds);
  std::vector<Row> rows;
  for (int areas : sizes) {
    Row row;
    if (!RunHub(areas, &row)) return 1;
    PrintRow(row);
    rows.push_back(row);
  }
  std::fprintf(stderr, "\n%8s %12s %14s %10s %12s %14s %10s\n", "N", "tarvik s", "crashmail s", "ratio",
               "tarvik cpu", "crashmail cpu", "cpu ratio");
  for (const Row& row : rows) {
    const ChildRun& t = row.tarvik.run;
    const ChildRun& p = row.peer;
    std::fprintf(stderr, "%8d %12.3f %13.3f%s %10.1f %12.3f %14.3f %10.1f\n", row.areas, t.seconds, p.seconds,
                 p.fCapped ? "+" : " ", p.seconds / t.seconds, t.cpuSeconds, p.cpuSeconds,
                 p.cpuSeconds / t.cpuSeconds);
  }
  return 0;
}
