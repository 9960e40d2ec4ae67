// A queue file of arbitrary text read as start-up reads it, written back through the
// run's commit and read again: the entries read again must be the entries written (tag,
// type, warned mark, both times, the nodes in order), and writing them once more must
// give the same file. A malformed line ends the run with 255; that fatal stop comes back
// here as an exception (UtiCatchExitStops) and ends the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/fatal.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "fuzz_folder.h"
#include "platform/os.h"
#include "queue/que_file.h"
#include "util/uti_addr.h"
#include "util/uti_commit.h"

namespace {

std::string strFolder;

std::string In(const char* pszName) { return strFolder + "/" + pszName; }

void RemoveFiles() {
  for (const char* pszName : {"tarvik.que", "tarvik.$Q$", "Tarvik.LCK", "Tarvik.CMT"}) {
    OsDelete(In(pszName));
  }
}

void RemoveFolder() {
  RemoveFiles();
  OsRemoveDir(strFolder);
}

void SetUpOnce() {
  if (!strFolder.empty()) return;
  strFolder = FuzzNewFolder("que");
  std::atexit(RemoveFolder);
  netPrimary = NetAddr{2, 5020, 1, 0};
}

std::string Entries() {
  std::string all;
  for (const QueueEntry* p = pQueue; p; p = p->pNext) {
    all += std::string(p->achTag) + " " + std::to_string(p->chType) + " " +
           std::to_string(p->fWarned) + " " + std::to_string(p->time1) + " " +
           std::to_string(p->time2);
    for (const QueueNode* pNode = p->pNodes; pNode; pNode = pNode->pNext) {
      all += std::string(" ") + UtiFormatAddr(pNode->netAddr);
    }
    all += "\n";
  }
  return all;
}

// Writes the entries through the run's commit and returns the new file.
std::string WriteCommitted() {
  UtiCommitReset();
  if (!UtiCommitLock(In("Tarvik.LCK"), In("Tarvik.CMT"))) std::abort();
  UtiWriteQueue(In("tarvik.que"));
  if (!UtiCommitRun()) std::abort();
  std::string text;
  if (!OsReadFile(In("tarvik.que"), text)) std::abort();
  return text;
}

void RoundTrip(const std::string& text) {
  OsFile file;
  if (!file.Open(In("tarvik.que"), kOsWrite | kOsCreate | kOsTruncate) ||
      (!text.empty() && !file.Write(text))) {
    return;
  }
  file.Close();
  UtiReadQueue(In("tarvik.que"));
  std::string entries = Entries();
  std::string written = WriteCommitted();

  UtiFreeQueue();
  UtiReadQueue(In("tarvik.que"));
  std::string again = Entries();
  std::string rewritten = WriteCommitted();
  if (again != entries || rewritten != written) {
    std::string report = "Entries read:\n" + entries + "Written:\n" + written +
                         "Entries read again:\n" + again + "Written again:\n" + rewritten;
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t cbData) {
  SetUpOnce();
  std::string text(reinterpret_cast<const char*>(pbData), cbData);
  RunFlags = 0;
  UtiCatchExitStops(true);
  try {
    RoundTrip(text);
  } catch (const UtiExitStop&) {
    // A malformed line: the run would end here.
  }
  UtiCatchExitStops(false);
  UtiFreeQueue();
  UtiCommitReset();
  UtiLogReset();
  RemoveFiles();
  return 0;
}
