// Throughput of a Squish base against plain file I/O of the same bytes.
//
// Phases: create a base; write 100,000 messages of about 2 KB of text with control
// information; open and lock the full base again; read them all back in order; kill
// every second one; write 50,000 more (into the freed frames); trim to a maximum of
// 10,000. Then the same number of bytes as the first two phases is written and read
// with plain file writes and reads, one per message, and the ratios are printed: they
// should stay below 3.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/os.h"

namespace {

constexpr uint32_t kMessages = 100000;
constexpr uint32_t kMore = 50000;
constexpr uint32_t kTrimMax = 10000;
constexpr uint32_t kTextSize = 2000;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string Folder() {
  std::string base = OsGetEnv("TMPDIR") ? OsGetEnv("TMPDIR") : "/tmp";
  for (unsigned i = 0;; ++i) {
    std::string dir = base + "/trvk-sq-bench-" + std::to_string(OsTimeNow()) + "-" +
                      std::to_string(i);
    if (OsMakeDir(dir)) return dir;
    if (i > 1000) std::exit(1);
  }
}

struct Sample {
  MsgHeader hdr;
  std::string ctrl;
  std::string text;
};

Sample MakeSample(uint32_t i) {
  Sample s;
  s.hdr = MsgHeader{};
  std::strcpy(s.hdr.achFrom, "Benchmark Writer");
  std::strcpy(s.hdr.achTo, "All");
  std::snprintf(s.hdr.achSubj, sizeof s.hdr.achSubj, "Message %u", i);
  s.hdr.netOrig = {2, 5020, 1, 0};
  s.hdr.netDest = {2, 5020, 0, 0};
  char ctrl[128];
  std::snprintf(ctrl, sizeof ctrl, "\x01MSGID: 2:5020/1 %08x\x01PID: Tarvik\x01TZUTC: 0300", i);
  s.ctrl = ctrl;
  s.text.assign(kTextSize, 'x');
  for (uint32_t at = 72; at < kTextSize; at += 73) s.text[at] = '\r';
  return s;
}

// Writes one message as the program does: header and control first, then the text in
// two pieces.
bool WriteOne(AreaHandle* pArea, const Sample& s) {
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, 0);
  if (!pMsg) return false;
  const uint32_t cbText = static_cast<uint32_t>(s.text.size());
  const uint32_t cbCtrl = static_cast<uint32_t>(s.ctrl.size() + 1);
  bool fOk = MbWriteMsg(pMsg, 0, &s.hdr, nullptr, 0, cbText, cbCtrl, s.ctrl.c_str()) == 0 &&
             MbWriteMsg(pMsg, 1, nullptr, s.text.data(), cbText / 2, 0, 0, nullptr) == 0 &&
             MbWriteMsg(pMsg, 1, nullptr, s.text.data() + cbText / 2, cbText - cbText / 2, 0, 0,
                        nullptr) == 0;
  return MbCloseMsg(pMsg) == 0 && fOk;
}

void Report(const char* pszPhase, uint32_t count, uint64_t bytes, double secs) {
  std::printf("%-34s %8u msgs %8.3f s %10.0f msgs/s %8.1f MB/s\n", pszPhase, count, secs,
              count / secs, bytes / secs / 1e6);
}

void Fail(const char* pszWhat) {
  std::fprintf(stderr, "squish_bench: %s failed: %s\n", pszWhat, MbErrorText(MbLastError));
  std::exit(1);
}

}  // namespace

int main() {
  MbInitInfo info{};
  MbStartup(&info);
  const std::string dir = Folder();
  const std::string base = dir + "/bench";
  const Sample sample = MakeSample(1);
  // What one message puts in the data file: frame header, stored header, control, text.
  const uint64_t cbPerMsg = 28 + 238 + sample.ctrl.size() + 1 + sample.text.size();

  auto start = Clock::now();
  AreaHandle* pArea = MbOpenArea(base.c_str(), MbAreaCreate, MbKindSquish | MbKindEcho);
  if (!pArea || MbLockArea(pArea) != 0) Fail("create");
  for (uint32_t i = 1; i <= kMessages; ++i) {
    if (!WriteOne(pArea, sample)) Fail("write");
  }
  const double secWrite = Seconds(start);
  Report("write", kMessages, kMessages * cbPerMsg, secWrite);

  // Opening the full base again: the lock checks the header, the index and the chain.
  if (MbUnlockArea(pArea) != 0 || MbCloseArea(pArea) != 0) Fail("close after writing");
  start = Clock::now();
  pArea = MbOpenArea(base.c_str(), MbAreaOpen, MbKindSquish | MbKindEcho);
  if (!pArea || MbLockArea(pArea) != 0) Fail("open again");
  Report("open and lock", kMessages, 0, Seconds(start));

  start = Clock::now();
  std::vector<char> text(64 * 1024);
  char ctrl[511];
  uint64_t bytesRead = 0;
  for (uint32_t n = 1; n <= pArea->numHigh; ++n) {
    MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgRead, n);
    if (!pMsg) Fail("open for reading");
    MsgHeader hdr;
    if (MbReadMsg(pMsg, &hdr, 0, 0, nullptr, sizeof ctrl, ctrl) != 0) Fail("read header");
    uint32_t cbText = MbTextLength(pMsg);
    int32_t got = MbReadMsg(pMsg, nullptr, 0, cbText, text.data(), 0, nullptr);
    if (got != static_cast<int32_t>(cbText)) Fail("read text");
    bytesRead += cbPerMsg;
    MbCloseMsg(pMsg);
  }
  const double secRead = Seconds(start);
  Report("read in order", kMessages, bytesRead, secRead);

  start = Clock::now();
  uint32_t numKilled = 0;
  for (uint32_t n = 1; n <= pArea->numMsgs; ++n, ++numKilled) {
    if (MbKillMsg(pArea, n) != 0) Fail("kill");
  }
  Report("kill every second", numKilled, numKilled * cbPerMsg, Seconds(start));

  start = Clock::now();
  OsFileInfo before;
  OsStat(base + ".sqd", before);
  for (uint32_t i = 1; i <= kMore; ++i) {
    if (!WriteOne(pArea, sample)) Fail("write more");
  }
  OsFileInfo after;
  OsStat(base + ".sqd", after);
  Report("write more into free frames", kMore, kMore * cbPerMsg, Seconds(start));
  std::printf("%-34s %lld bytes\n", "  data file growth", static_cast<long long>(after.size - before.size));

  start = Clock::now();
  const uint32_t numBefore = pArea->numMsgs;
  if (MbSetLimits(pArea, kTrimMax, 0, MbKeepLimit) != 0 || !WriteOne(pArea, sample))
    Fail("trim");
  const uint32_t numTrimmed = numBefore + 1 - pArea->numMsgs;
  Report("trim to 10,000", numTrimmed, numTrimmed * cbPerMsg, Seconds(start));
  if (MbUnlockArea(pArea) != 0 || MbCloseArea(pArea) != 0) Fail("close");

  // The same bytes with plain writes and reads, one call per message.
  const std::string plain = dir + "/plain.dat";
  std::string block(cbPerMsg, 'p');
  start = Clock::now();
  {
    OsFile f;
    if (!f.Open(plain, kOsRead | kOsWrite | kOsCreate | kOsTruncate)) Fail("plain file");
    for (uint32_t i = 0; i < kMessages; ++i) {
      if (!f.Write(block)) Fail("plain write");
    }
  }
  const double secPlainWrite = Seconds(start);
  Report("plain write", kMessages, kMessages * cbPerMsg, secPlainWrite);
  start = Clock::now();
  {
    OsFile f;
    if (!f.Open(plain, kOsRead)) Fail("plain file");
    for (uint32_t i = 0; i < kMessages; ++i) {
      if (f.Read(block.data(), block.size()) != static_cast<long>(block.size()))
        Fail("plain read");
    }
  }
  const double secPlainRead = Seconds(start);
  Report("plain read", kMessages, kMessages * cbPerMsg, secPlainRead);
  std::printf("ratio write %.2f, read %.2f (target below 3)\n", secWrite / secPlainWrite,
              secRead / secPlainRead);

  OsDelete(plain);
  OsDelete(base + ".sqd");
  OsDelete(base + ".sqi");
  OsRemoveDir(dir);
  MbShutdown();
  return 0;
}
