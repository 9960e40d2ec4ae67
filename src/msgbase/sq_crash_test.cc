// A Squish base under a power cut: a process adding a message is stopped at each of its
// file writes in turn, and after every stop the base must still hold every older
// message intact, and no chain, index record or header may reach bytes that were never
// written. The writer runs as a separate process (this binary started again), since the
// platform layer reads the failing operation's number once per process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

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

class SqCrash : public SqTest, public ::testing::WithParamInterface<CrashCase> {
 protected:
  // Runs the writer on the base; its exit code (250 when it was stopped).
  int RunWriter(int numFailAt) {
    pid_t pid = fork();
    if (pid == 0) {
      setenv(kBaseVar, base_.c_str(), 1);
      setenv(kSizeVar, std::to_string(GetParam().cbNewText).c_str(), 1);
      if (numFailAt > 0) {
        setenv("TRVK_FAIL_FILE_OP", std::to_string(numFailAt).c_str(), 1);
        setenv("TRVK_FAIL_MODE", "crash", 1);
      }
      execl("/proc/self/exe", "msgbase_test", "--gtest_filter=SqCrashWriter.AddsOneMessage",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  // What the checker finds wrong with the base, one line each; nothing without the
  // fixtures, where the checker lives.
  std::vector<std::string> Problems() const {
    if (!FixtureForOptionalCheck("tools/sqcheck.py")) return {};
    std::string cmd = "python3 '" + FixturePath("tools/sqcheck.py") + "' '" + base_ + "' 2>&1";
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

  // Every message the base counts reads back, the older ones unchanged; a count of one
  // more means the new message is there whole.
  void ExpectMessagesIntact(const std::vector<std::string>& older) {
    AreaHandle* pArea = Open();
    ASSERT_NE(pArea, nullptr);
    ASSERT_EQ(MbLockArea(pArea), 0);
    const uint32_t numOlder = static_cast<uint32_t>(older.size());
    EXPECT_TRUE(pArea->numMsgs == numOlder || pArea->numMsgs == numOlder + 1) << pArea->numMsgs;
    // In order (through the frame chain), then backwards (through the index).
    for (int pass = 0; pass < 2; ++pass) {
      for (uint32_t i = 1; i <= pArea->numMsgs; ++i) {
        const uint32_t n = pass == 0 ? i : pArea->numMsgs + 1 - i;
        const std::string want = n <= numOlder ? older[n - 1] : NewMsg(GetParam().cbNewText).text;
        EXPECT_TRUE(Text(pArea, n) == want) << "message " << n;
      }
    }
    MbUnlockArea(pArea);
    MbCloseArea(pArea);
  }
};

// Complaints of the checker that a stop between the writes of one new message leaves
// and that harm no reader: bytes past the end of data (a frame written, not yet
// counted), a free frame taken out of the free chain and not yet in the message chain
// (its room is lost, nothing reaches it), a whole frame linked after the last one
// counted, whose index record may not be there yet or carries the UID that the header
// does not count as given yet. Everything else is damage.
bool IsLostRoom(const std::string& problem) {
  unsigned a = 0, b = 0;
  return std::sscanf(problem.c_str(), "gap or overlap before frame at %u (expected %u)", &a, &b) ==
             2 &&
         a > b;
}

bool IsHarmless(const std::string& problem, uint32_t numCounted) {
  unsigned a = 0, b = 0, c = 0;
  if (IsLostRoom(problem)) return true;
  if (std::sscanf(problem.c_str(), "msg %u: umsgid %u not below header uid %u", &a, &b, &c) == 3)
    return a > numCounted && b == c;
  if (std::sscanf(problem.c_str(), "end_frame %u != file size %u", &a, &b) == 2) return b > a;
  if (std::sscanf(problem.c_str(), "frames end at %u, end_frame is %u", &a, &b) == 2) return a > b;
  if (std::sscanf(problem.c_str(), "message chain holds %u frames, header says %u", &a, &b) == 2)
    return a == b + 1;
  if (std::sscanf(problem.c_str(), ".sqi has %u records, chain has %u frames", &a, &b) == 2)
    return b == a || b == a + 1;
  return problem.rfind("message chain ends at ", 0) == 0;
}

TEST_P(SqCrash, StopAtAnyWriteOfANewMessageLeavesEveryOlderMessageReadable) {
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
  ASSERT_TRUE(Problems().empty());
  const std::string sqd = Sqd(), sqi = Sqi();
  bool fDone = false;
  for (int n = 1; n <= 50 && !fDone; ++n) {
    SCOPED_TRACE("stopped at write " + std::to_string(n));
    dir_.Write("area.sqd", sqd);
    dir_.Write("area.sqi", sqi);
    const int rc = RunWriter(n);
    ASSERT_TRUE(rc == 250 || rc == 0) << rc;
    fDone = rc == 0;
    for (const std::string& problem : Problems()) {
      EXPECT_TRUE(!fDone && IsHarmless(problem, BaseHeader().numMsgs)) << problem;
    }
    ExpectMessagesIntact(older);
    if (fDone) break;
    // The next writer finds a base it can go on with; a frame taken from the free chain
    // and never counted stays out of both chains.
    const uint32_t numBefore = BaseHeader().numMsgs;
    ASSERT_EQ(RunWriter(0), 0);
    for (const std::string& problem : Problems()) {
      EXPECT_TRUE(IsLostRoom(problem)) << problem;
    }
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

// The writer of the runs above: adds one message as the program does, under the area
// lock. Does nothing unless started by them.
using SqCrashWriter = SqTest;

TEST_F(SqCrashWriter, AddsOneMessage) {
  const char* pszBase = std::getenv(kBaseVar);
  const char* pszSize = std::getenv(kSizeVar);
  if (!pszBase || !pszSize) GTEST_SKIP() << "started only by the power cut test";
  AreaHandle* pArea = MbOpenArea(pszBase, MbAreaOpen, MbKindSquish);
  ASSERT_NE(pArea, nullptr);
  ASSERT_EQ(MbLockArea(pArea), 0);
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

}  // namespace
