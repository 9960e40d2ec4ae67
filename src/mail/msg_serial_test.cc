#include "mail/msg_serial.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os.h"
#include "testing/temp_dir.h"
#include "util/uti_commit.h"

namespace {

// Each test is a run (or several) over one state file, with the clock standing still so
// that the clock alone could never give two serials.
class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OsSetFixedTime(1800000000);
    StartRun();
  }
  void TearDown() override {
    MsgSerialReset();
    UtiCommitReset();
    OsSetFixedTime(0);
  }

  void StartRun() {
    MsgSerialReset(20);
    UtiCommitReset();
    ASSERT_TRUE(UtiCommitLock(dir_.File("Tarvik.LCK"), dir_.File("Tarvik.CMT")));
    MsgSerialSetStateFile(state_);
  }
  // The end of a run that commits.
  void CommitRun() {
    MsgSerialPrepareCommit();
    ASSERT_TRUE(UtiCommitRun());
  }

  std::vector<uint32_t> Serials(int n) {
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(MsgNextSerial());
    return out;
  }
  static void ExpectIncreasing(const std::vector<uint32_t>& serials, uint32_t dwAbove) {
    for (uint32_t dw : serials) {
      EXPECT_GT(dw, dwAbove);
      dwAbove = dw;
    }
  }

  TempDir dir_;
  std::string state_ = dir_.File("Tarvik.SER");
};

TEST_F(SerialTest, ManySerialsInOneRunNeverWaitAndTheNextRunGoesOnAbove) {
  uint64_t slept = OsSleptMs();
  std::vector<uint32_t> first = Serials(500);
  EXPECT_EQ(first[0], uint32_t(1800000000u << 7));  // no file yet: the clock's candidate
  ExpectIncreasing(first, 0);
  CommitRun();
  char achLast[16];
  std::snprintf(achLast, sizeof achLast, "%08x\n", first.back());
  EXPECT_EQ(dir_.Read("Tarvik.SER"), achLast);

  StartRun();  // at the same moment of the clock
  ExpectIncreasing(Serials(500), first.back());
  EXPECT_EQ(OsSleptMs(), slept);
}

// A run that stops before its commit has reserved every serial it handed out.
TEST_F(SerialTest, RunThatNeverCommittedLeavesAMarkAboveItsSerials) {
  std::vector<uint32_t> crashed = Serials(5000);  // more than one block
  StartRun();
  ExpectIncreasing(Serials(3), crashed.back());
}

TEST_F(SerialTest, DamagedStateFileIsLoggedAndSerialsWaitForTheClock) {
  for (const char* pszText : {"12345\n", "1234567g\n", "123456789\n", ""}) {
    SCOPED_TRACE(pszText);
    dir_.Write("Tarvik.SER", pszText);
    StartRun();
    uint64_t slept = OsSleptMs();
    testing::internal::CaptureStderr();
    std::vector<uint32_t> serials = Serials(3);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "! Damaged serial state file " + state_ + ", MSGID serials wait for the clock\n");
    ExpectIncreasing(serials, 0);
    EXPECT_GT(OsSleptMs(), slept);  // the clock stands still: each serial waited for it
    CommitRun();                    // and the file is whole again
    StartRun();
    ExpectIncreasing(Serials(1), serials.back());
  }
}

}  // namespace
