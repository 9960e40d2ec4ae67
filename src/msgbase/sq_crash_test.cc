// A Squish base under a power cut: a process working in the base is stopped at each of
// its file writes in turn, and after every stop the base must still hold every older
// message intact, and no chain, index record or header may reach bytes that were never
// written or disagree with the frames beyond the states a stop is allowed to leave (see
// sq_int.h). The writer runs as a separate process (this binary started again), since
// the platform layer reads the failing operation's number once per process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "msgbase/sq_test_support.h"

namespace {

constexpr const char* kBaseVar = "TRVK_SQCRASH_BASE";
constexpr const char* kSizeVar = "TRVK_SQCRASH_TEXT";

// The new message: its text of about cbText bytes, ending in a line that shows it whole.
SqTestMsg NewMsg(size_t cbText) {
  SqTestMsg m;
  m.ctrl = "\x01MSGID: 2:5020/1 12345678";
  m.text = std::string(cbText, 'n') + "\rend of the new message\r";
  return m;
}

// Runs one of the SqCrashWriter tests on the base; its exit code (250 when stopped). The
// write numbered numFailAt stops the writer, or with fFull fails as on a full disk.
int RunWriter(const std::string& base, const char* pszTest, size_t cbText, int numFailAt,
              bool fFull = false) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv(kBaseVar, base.c_str(), 1);
    setenv(kSizeVar, std::to_string(cbText).c_str(), 1);
    if (numFailAt > 0) {
      setenv("TRVK_FAIL_FILE_OP", std::to_string(numFailAt).c_str(), 1);
      setenv("TRVK_FAIL_MODE", fFull ? "full" : "crash", 1);
    }
    const std::string filter = std::string("--gtest_filter=SqCrashWriter.") + pszTest;
    execl("/proc/self/exe", "msgbase_test", filter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// What the checker finds wrong with the base, one line each.
std::vector<std::string> Problems(const std::string& base) {
  std::string cmd = "python3 '" + FixturePath("tools/sqcheck.py") + "' '" + base + "' 2>&1";
  std::vector<std::string> lines;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {"checker did not run"};
  char buf[512];
  while (fgets(buf, sizeof buf, p)) {
    std::string line(buf);
    if (line.rfind("  - ", 0) == 0) lines.push_back(line.substr(4, line.size() - 5));
  }
  if (pclose(p) != 0 && lines.empty()) lines.push_back("checker failed");
  return lines;
}

bool Matches(const std::string& problem, const char* pszFormat, unsigned& a, unsigned& b) {
  return std::sscanf(problem.c_str(), pszFormat, &a, &b) == 2;
}

// Room that no chain reaches: a frame taken from the free chain or freed and not yet in
// either chain, or bytes past the last frame.
bool IsLostRoom(const std::string& problem) {
  unsigned a = 0, b = 0;
  return (Matches(problem, "gap or overlap before frame at %u (expected %u)", a, b) && a > b) ||
         (Matches(problem, "frames end at %u, end_frame is %u", a, b) && a < b);
}

// A new message written, not counted yet: bytes past the end of data, its frame linked
// after the last one counted, its index record perhaps there already, with the UID that
// the header does not count as given yet.
bool IsNewMessage(const std::string& problem, uint32_t numCounted) {
  unsigned a = 0, b = 0, c = 0;
  if (std::sscanf(problem.c_str(), "msg %u: umsgid %u not below header uid %u", &a, &b, &c) == 3)
    return a > numCounted && b == c;
  return (Matches(problem, "end_frame %u != file size %u", a, b) && b > a) ||
         (Matches(problem, "frames end at %u, end_frame is %u", a, b) && a > b) ||
         (Matches(problem, "message chain holds %u frames, header says %u", a, b) && a == b + 1) ||
         (Matches(problem, ".sqi has %u records, chain has %u frames", a, b) && b == a + 1) ||
         problem.rfind("message chain ends at ", 0) == 0;
}

// A kill or a trim stopped halfway: frames marked free still in the message chain, the
// index already without them or still with them, the count lowered or not, or only the
// back link of the frame after them still naming them.
bool IsKillUnderway(const std::string& problem) {
  unsigned a = 0, b = 0, c = 0;
  if (std::sscanf(problem.c_str(), "msg %u: umsgid %u not below header uid %u", &a, &b, &c) == 3 ||
      std::sscanf(problem.c_str(), "msg %u: umsgid %u not above previous %u", &a, &b, &c) == 3)
    return b == kSqEmptyUid;
  return problem.find(" has type 1") != std::string::npos ||
         problem.rfind("hash sign bit disagrees with READ for ", 0) == 0 ||
         problem.find(": msg_len 0, ctrl_len 0, frm_len") != std::string::npos ||
         problem.find(": index ofs ") != std::string::npos ||
         problem.find(": index umsgid ") != std::string::npos ||
         problem == "To: hash does not match for every record" ||
         (Matches(problem, "message chain holds %u frames, header says %u", a, b) && a > b) ||
         (Matches(problem, ".sqi has %u records, chain has %u frames", a, b) && b > a) ||
         problem.rfind("message chain ends at ", 0) == 0;
}

// The back link of a message frame naming a frame marked free: a kill stopped after its
// frame was linked past.
bool IsStaleBackLink(const std::string& problem, const std::string& sqd) {
  unsigned at = 0, prev = 0, want = 0;
  if (std::sscanf(problem.c_str(), "message frame at %u: prev %u, expected %u", &at, &prev,
                  &want) != 3 ||
      sqd.size() < prev + kSqFrameHeaderSize)
    return false;
  SqFrameHeader frm;
  SqDecodeFrameHeader(reinterpret_cast<const uint8_t*>(sqd.data()) + prev, frm);
  return frm.wType == kSqFrameFree && frm.dwNext == at;
}

// The free chain between the writes of a take or an append: reaching past the tail the
// header names, or a back link still naming the frame taken out.
bool IsFreeChainUnderway(const std::string& problem) {
  unsigned a = 0, b = 0;
  return Matches(problem, "free chain ends at %u, header says last_free %u", a, b) ||
         problem.find("free frame at ") == 0;
}

// A message header rewritten with the Recv bit, its index record not yet (the next lock
// puts the hash right).
bool IsStaleHash(const std::string& problem) {
  return problem == "hash sign bit disagrees with READ for 1 records";
}

// Everything a stop may leave. A kill's complaints count only with a frame marked free
// in or around the chain.
bool IsTolerated(const std::vector<std::string>& problems, const std::string& sqd,
                 uint32_t numCounted, std::string& bad) {
  bool fKill = false;
  for (const std::string& p : problems) {
    fKill = fKill || p.find(" has type 1") != std::string::npos || IsStaleBackLink(p, sqd);
  }
  for (const std::string& p : problems) {
    if (IsLostRoom(p) || IsNewMessage(p, numCounted) || IsFreeChainUnderway(p) ||
        (fKill && (IsKillUnderway(p) || IsStaleBackLink(p, sqd))) || IsStaleHash(p))
      continue;
    bad = p;
    return false;
  }
  return true;
}

// The base's messages as the interface reads them under the area lock: their texts in
// order through the frame chain, checked against a read backwards through the index,
// and which of them are marked received.
struct Seen {
  std::vector<std::string> texts;
  std::vector<bool> recv;
};

class SqCrashTest : public SqTest {
 protected:
  static Seen ReadAll(AreaHandle* pArea) {
    Seen seen;
    for (uint32_t n = 1; n <= pArea->numMsgs; ++n) {
      MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgRead, n);
      MsgHeader hdr{};
      std::string text = "<unreadable>";
      if (pMsg) {
        std::string buf(MbTextLength(pMsg), '\0');
        int32_t got = MbReadMsg(pMsg, &hdr, 0, static_cast<uint32_t>(buf.size()), buf.data(), 0,
                                nullptr);
        if (got >= 0) text = buf.substr(0, static_cast<size_t>(got));
        MbCloseMsg(pMsg);
      }
      seen.texts.push_back(text);
      seen.recv.push_back((hdr.dwAttr & kMsgRecv) != 0);
    }
    for (uint32_t n = pArea->numMsgs; n >= 1; --n) {
      EXPECT_TRUE(Text(pArea, n) == seen.texts[n - 1]) << "message " << n;
    }
    return seen;
  }
};

// ---- A new message --------------------------------------------------------------------

// A base that holds some messages, and the message added to it.
struct CrashCase {
  const char* pszName;
  size_t cbNewText;
  // The older messages: "text <i>" followed by this many bytes of filler each; the one
  // marked is killed before the run, so that its frame is free for the new message.
  size_t cbOlderFill;
  int numKilled;  // 0 = none
};

const CrashCase kCrashCases[] = {
    {"appended", 300, 0, 0},
    // Larger than what waits in memory at once: its text goes out in pieces.
    {"appended in pieces", 200000, 0, 0},
    {"in a free frame", 300, 2000, 2},
};

class SqCrash : public SqCrashTest, public ::testing::WithParamInterface<CrashCase> {
 protected:
  // Every message the base counts reads back, the older ones unchanged; a count of one
  // more means the new message is there whole.
  void ExpectMessagesIntact(const std::vector<std::string>& older) {
    AreaHandle* pArea = Open();
    ASSERT_NE(pArea, nullptr);
    ASSERT_EQ(MbLockArea(pArea), 0);
    std::vector<std::string> want = older;
    if (pArea->numMsgs == older.size() + 1) want.push_back(NewMsg(GetParam().cbNewText).text);
    EXPECT_TRUE(ReadAll(pArea).texts == want) << pArea->numMsgs;
    MbUnlockArea(pArea);
    MbCloseArea(pArea);
  }
};

TEST_P(SqCrash, StopAtAnyWriteOfANewMessageLeavesEveryOlderMessageReadable) {
  TRV_NEED_FIXTURE("tools/sqcheck.py");  // each stop is judged by the independent checker
  const CrashCase& c = GetParam();
  AreaHandle* pArea = Create();
  ASSERT_EQ(MbLockArea(pArea), 0);
  std::vector<std::string> older;
  for (int i = 1; i <= 4; ++i) {
    SqTestMsg m;
    m.text = "text " + std::to_string(i) + std::string(c.cbOlderFill, 'o');
    ASSERT_TRUE(Write(pArea, m));
    if (i != c.numKilled) older.push_back(m.text);
  }
  if (c.numKilled != 0) {
    ASSERT_EQ(MbKillMsg(pArea, c.numKilled), 0);
  }
  MbUnlockArea(pArea);
  MbCloseArea(pArea);
  ASSERT_TRUE(Problems(base_).empty());
  const std::string sqd = Sqd(), sqi = Sqi();
  bool fDone = false;
  for (int n = 1; n <= 50 && !fDone; ++n) {
    SCOPED_TRACE("stopped at write " + std::to_string(n));
    dir_.Write("area.sqd", sqd);
    dir_.Write("area.sqi", sqi);
    const int rc = RunWriter(base_, "AddsOneMessage", c.cbNewText, n);
    ASSERT_TRUE(rc == 250 || rc == 0) << rc;
    fDone = rc == 0;
    for (const std::string& problem : Problems(base_)) {
      EXPECT_TRUE(!fDone && (IsLostRoom(problem) || IsNewMessage(problem, BaseHeader().numMsgs)))
          << problem;
    }
    // Our reader's lock takes out a new message never counted and frees what no chain
    // reaches: the base is consistent without exception then, and after the next writer.
    ExpectMessagesIntact(older);
    for (const std::string& problem : Problems(base_)) ADD_FAILURE() << problem;
    if (fDone) break;
    const uint32_t numBefore = BaseHeader().numMsgs;
    ASSERT_EQ(RunWriter(base_, "AddsOneMessage", c.cbNewText, 0), 0);
    for (const std::string& problem : Problems(base_)) ADD_FAILURE() << problem;
    EXPECT_EQ(BaseHeader().numMsgs, numBefore + 1);
  }
  EXPECT_TRUE(fDone);
  EXPECT_EQ(BaseHeader().numMsgs, older.size() + 1);
  // The free frame was taken, not a new one appended.
  if (c.numKilled != 0) {
    EXPECT_EQ(Sqd().size(), sqd.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Bases, SqCrash, ::testing::ValuesIn(kCrashCases),
                         [](const ::testing::TestParamInfo<CrashCase>& info) {
                           std::string name = info.param.pszName;
                           for (char& ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

// ---- A scan ---------------------------------------------------------------------------

// The texts the base holds after each step of SqCrashWriter.RunsAScan, in order; the
// step that marks "text 4" received leaves the texts as they were.
const std::vector<std::vector<std::string>> kScanSteps = {
    {"text 1", "text 2", "text 3", "text 4", "text 5", "text 6", "text 7"},
    {"text 1", "text 2", "text 4", "text 5", "text 6", "text 7"},             // kill 3
    {"text 1", "text 2", "text 4", "text 5", "text 6", "text 7", "reply 1"},  // add
    {"text 2", "text 4", "text 5", "text 6", "text 7", "reply 1"},            // kill 1
    {"text 2", "text 4", "text 5", "text 6", "text 7"},                       // kill the last
    // A trim to a maximum of 4, keeping 1: stopped after marking only its first message,
    // the next lock takes out that one.
    {"text 2", "text 5", "text 6", "text 7"},
    {"text 2", "text 6", "text 7"},
    {"text 2", "text 6", "text 7", "reply 2"},  // add
};
constexpr size_t kScanRecvStep = 2;  // from this step on "text 4" is marked received

using SqCrashScan = SqCrashTest;

TEST_F(SqCrashScan, StopAtAnyWriteOfAScanLeavesAConsistentBase) {
  TRV_NEED_FIXTURE("tools/sqcheck.py");  // each stop is judged by the independent checker
  AreaHandle* pArea = Create();
  ASSERT_EQ(MbLockArea(pArea), 0);
  ASSERT_TRUE(WriteMany(pArea, 7));
  MbUnlockArea(pArea);
  MbCloseArea(pArea);
  const std::string sqd = Sqd(), sqi = Sqi();
  size_t numStepBefore = 0;
  bool fDone = false;
  for (int n = 1; n <= 200 && !fDone; ++n) {
    SCOPED_TRACE("stopped at write " + std::to_string(n));
    dir_.Write("area.sqd", sqd);
    dir_.Write("area.sqi", sqi);
    const int rc = RunWriter(base_, "RunsAScan", 0, n);
    ASSERT_TRUE(rc == 250 || rc == 0) << rc;
    fDone = rc == 0;
    // What the stop left on disk, before anyone opens the base again.
    std::string bad;
    EXPECT_TRUE(IsTolerated(Problems(base_), Sqd(), BaseHeader().numMsgs, bad)) << bad;

    // Our reader finds one of the steps, none before the one found after the last stop;
    // its lock has put right what the stop left, so that the base is consistent without
    // exception.
    pArea = Open();
    ASSERT_NE(pArea, nullptr);
    ASSERT_EQ(MbLockArea(pArea), 0);
    const Seen seen = ReadAll(pArea);
    MbUnlockArea(pArea);
    MbCloseArea(pArea);
    size_t numStep = numStepBefore;
    while (numStep < kScanSteps.size() && kScanSteps[numStep] != seen.texts) ++numStep;
    std::string texts;
    for (const std::string& t : seen.texts) texts += "[" + t + "]";
    ASSERT_LT(numStep, kScanSteps.size()) << "texts of no later step: " << texts;
    if (numStep >= kScanRecvStep) {
      for (size_t i = 0; i < seen.texts.size(); ++i) {
        if (seen.texts[i] == "text 4") {
          EXPECT_TRUE(seen.recv[i]);
        }
      }
    }
    numStepBefore = numStep;
    for (const std::string& problem : Problems(base_)) ADD_FAILURE() << problem;
    if (fDone) {
      EXPECT_EQ(numStep, kScanSteps.size() - 1);
      break;
    }

    // And a further writer adds a message cleanly.
    const uint32_t numBefore = BaseHeader().numMsgs;
    ASSERT_EQ(RunWriter(base_, "AddsOneMessage", 100, 0), 0);
    for (const std::string& problem : Problems(base_)) ADD_FAILURE() << problem;
    EXPECT_EQ(BaseHeader().numMsgs, numBefore + 1);
    pArea = Open();
    ASSERT_NE(pArea, nullptr);
    ASSERT_EQ(MbLockArea(pArea), 0);
    std::vector<std::string> want = seen.texts;
    want.push_back(NewMsg(100).text);
    EXPECT_TRUE(ReadAll(pArea).texts == want);
    MbUnlockArea(pArea);
    MbCloseArea(pArea);
  }
  EXPECT_TRUE(fDone);
}

// The texts a scan of "text 1" .. "text 7" may leave when one of its steps fails and the
// others go on: the failed step is not done, or done whole (a kill finished after the
// refused write), or, for the trim before the last reply, done for its first messages
// only, the reply then not written.
std::vector<std::vector<std::string>> ScanOutcomes() {
  std::vector<std::vector<std::string>> out;
  for (int failed = -1; failed < 7; ++failed) {
    for (int done = 0; done <= 4; ++done) {
      std::vector<std::string> t = kScanSteps.front();
      bool fLimits = false;
      for (int step = 0; step < 7; ++step) {
        const bool fSkip = step == failed && done == 0;
        if (step == 0 && !fSkip && t.size() >= 3) t.erase(t.begin() + 2);
        if (step == 2 && !fSkip) t.push_back("reply 1");
        if (step == 3 && !fSkip && !t.empty()) t.erase(t.begin());
        if (step == 4 && !fSkip && !t.empty()) t.pop_back();
        if (step == 5) fLimits = !fSkip;
        if (step != 6) continue;
        // The trim to a maximum of 4 keeping 1 removes messages 2 .. c + 1.
        size_t c = fLimits && t.size() >= 4 ? t.size() - 3 : 0;
        if (c > t.size() - 1) c = t.size() - 1;
        if (step == failed && static_cast<size_t>(done) <= c) c = done;
        t.erase(t.begin() + 1, t.begin() + 1 + static_cast<long>(c));
        if (step != failed) t.push_back("reply 2");
      }
      out.push_back(t);
    }
  }
  return out;
}

// A full disk refusing any one write of the scan: the writer goes on with the rest, and
// what it leaves is consistent without exception, before anyone opens the base again,
// with the texts of one of the outcomes above.
TEST_F(SqCrashScan, FullDiskAtAnyWriteOfAScanLeavesAConsistentBase) {
  TRV_NEED_FIXTURE("tools/sqcheck.py");  // each stop is judged by the independent checker
  AreaHandle* pArea = Create();
  ASSERT_EQ(MbLockArea(pArea), 0);
  ASSERT_TRUE(WriteMany(pArea, 7));
  MbUnlockArea(pArea);
  MbCloseArea(pArea);
  const std::string sqd = Sqd(), sqi = Sqi();
  // The writes of an undisturbed scan: the first stop that no longer stops it, less one.
  auto stops = [&](int n) {
    dir_.Write("area.sqd", sqd);
    dir_.Write("area.sqi", sqi);
    return RunWriter(base_, "RunsAScan", 0, n) == 250;
  };
  int numWrites = 1;
  while (stops(numWrites + 1)) ++numWrites;
  ASSERT_GE(numWrites, 30);
  const std::vector<std::vector<std::string>> outcomes = ScanOutcomes();
  for (int n = 1; n <= numWrites; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " refused");
    dir_.Write("area.sqd", sqd);
    dir_.Write("area.sqi", sqi);
    ASSERT_EQ(RunWriter(base_, "RunsAScan", 0, n, true), 0);
    for (const std::string& problem : Problems(base_)) ADD_FAILURE() << problem;
    pArea = Open();
    ASSERT_NE(pArea, nullptr);
    ASSERT_EQ(MbLockArea(pArea), 0);
    const Seen seen = ReadAll(pArea);
    MbUnlockArea(pArea);
    MbCloseArea(pArea);
    std::string texts;
    for (const std::string& t : seen.texts) texts += "[" + t + "]";
    EXPECT_NE(std::find(outcomes.begin(), outcomes.end(), seen.texts), outcomes.end()) << texts;
  }
}

// ---- The writers of the runs above ------------------------------------------------------

// They do nothing unless started by the tests above.
class SqCrashWriter : public SqTest {
 protected:
  AreaHandle* OpenGiven() {
    const char* pszBase = std::getenv(kBaseVar);
    return pszBase ? MbOpenArea(pszBase, MbAreaOpen, MbKindSquish) : nullptr;
  }
};

// Adds one message as the program does, under the area lock; a base left with limits
// by a scan gets them cleared first, so that the message is only added.
TEST_F(SqCrashWriter, AddsOneMessage) {
  const char* pszSize = std::getenv(kSizeVar);
  if (!std::getenv(kBaseVar) || !pszSize) GTEST_SKIP() << "started only by the power cut tests";
  AreaHandle* pArea = OpenGiven();
  ASSERT_NE(pArea, nullptr);
  ASSERT_EQ(MbLockArea(pArea), 0);
  ASSERT_EQ(MbSetLimits(pArea, 0, 0, MbKeepLimit), 0);
  const SqTestMsg m = NewMsg(std::strtoul(pszSize, nullptr, 10));
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, 0);
  ASSERT_NE(pMsg, nullptr);
  MsgHeader hdr = Header(m);
  const uint32_t cbText = static_cast<uint32_t>(m.text.size());
  const uint32_t cbCtrl = static_cast<uint32_t>(m.ctrl.size() + 1);
  ASSERT_EQ(MbWriteMsg(pMsg, 0, &hdr, nullptr, 0, cbText, cbCtrl, m.ctrl.c_str()), 0);
  ASSERT_EQ(MbWriteMsg(pMsg, 1, nullptr, m.text.data(), cbText / 2, 0, 0, nullptr), 0);
  ASSERT_EQ(MbWriteMsg(pMsg, 1, nullptr, m.text.data() + cbText / 2, cbText - cbText / 2, 0, 0,
                       nullptr),
            0);
  ASSERT_EQ(MbCloseMsg(pMsg), 0);
  ASSERT_EQ(MbUnlockArea(pArea), 0);
  ASSERT_EQ(MbCloseArea(pArea), 0);
}

// A scan of a netmail base as the program runs one, the area locked throughout: requests
// killed in the middle, at the start and at the end, one marked received by rewriting its
// header, replies added, and a trim to the base's maximum before the last reply. Under a
// full disk a step may fail; the scan goes on with the next, as the program does.
TEST_F(SqCrashWriter, RunsAScan) {
  if (!std::getenv(kBaseVar)) GTEST_SKIP() << "started only by the power cut tests";
  AreaHandle* pArea = OpenGiven();
  ASSERT_NE(pArea, nullptr);
  ASSERT_EQ(MbLockArea(pArea), 0);
  MbKillMsg(pArea, 3);
  if (MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgReadWrite, 3)) {
    MsgHeader hdr;
    if (MbReadMsg(pMsg, &hdr, 0, 0, nullptr, 0, nullptr) == 0) {
      hdr.dwAttr |= kMsgRecv;
      MbWriteMsg(pMsg, 0, &hdr, nullptr, 0, 0, 0, nullptr);
    }
    MbCloseMsg(pMsg);
  }
  SqTestMsg reply;
  reply.text = "reply 1";
  Write(pArea, reply);
  MbKillMsg(pArea, 1);
  MbKillMsg(pArea, pArea->numMsgs);
  MbSetLimits(pArea, 4, 1, MbKeepLimit);
  reply.text = "reply 2";
  Write(pArea, reply);
  MbUnlockArea(pArea);
  MbCloseArea(pArea);
}

}  // namespace
