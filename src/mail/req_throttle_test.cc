#include "mail/req_throttle.h"

#include <gtest/gtest.h>

#include <string>

#include "config/cfg_records.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "platform/os.h"
#include "testing/temp_dir.h"
#include "util/uti_commit.h"

namespace {

constexpr time_t kT0 = 1800000000;
constexpr time_t kHour = 3600;
constexpr NetAddr kGuesser{2, 5020, 1, 0};
constexpr NetAddr kOther{2, 5020, 7, 1};

// Each test is one run or several over one state file, three failures in 24 hours.
class ThrottleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CfgResetSettings();
    cfg.wPwFailLimit = 3;
    cfg.wPwFailHours = 24;
    RunFlags = 0;
    OsSetFixedTime(kT0);
    StartRun();
  }
  void TearDown() override {
    FixThrottleReset();
    UtiCommitReset();
    OsSetFixedTime(0);
    CfgResetSettings();
    RunFlags = 0;
  }

  void StartRun() {
    FixThrottleReset();
    UtiCommitReset();
    ASSERT_TRUE(UtiCommitLock(dir_.File("Tarvik.LCK"), dir_.File("Tarvik.CMT")));
    FixThrottleSetStateFile(state_);
  }
  void CommitRun() {
    FixThrottlePrepareCommit();
    ASSERT_TRUE(UtiCommitRun());
  }
  // Asks whether the address is ignored now and returns what that logged.
  std::string Ask(const NetAddr& net, bool fExpected) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(FixThrottleIgnores(net), fExpected) << OsTimeNow() - kT0 << " s";
    return testing::internal::GetCapturedStderr();
  }
  void Fail(const NetAddr& net, int count = 1) {
    for (int i = 0; i < count; ++i) FixThrottleCountFailure(net);
  }
  static std::string BanLine(const char* pszAddr, time_t tUntil) {
    return std::string("! Too many invalid passwords from ") + pszAddr +
           ", requests ignored until " + UtiLogTime(tUntil) + "\n";
  }

  TempDir dir_;
  std::string state_ = dir_.File("Tarvik.PWF");
};

// One step of a story told over several runs: at a time after the first failure,
// optionally in a new run (the last one committed), ask whether the guesser is ignored,
// then count as many wrong passwords.
TEST_F(ThrottleTest, BanFollowsTheLimitAndEndsWithTheWindowOfTheFirstFailure) {
  struct Step {
    time_t tAt;
    bool fNewRun;
    bool fIgnored;
    int cFails;
    bool fBanLogged;
  } const steps[] = {
      {0, false, false, 1, false},
      {kHour, false, false, 1, false},
      {2 * kHour, true, false, 1, false},       // the third failure is still answered
      {3 * kHour, false, true, 0, true},        // the next request is not: logged once
      {4 * kHour, false, true, 0, false},
      {5 * kHour, true, true, 0, false},        // a later run does not log it again
      {24 * kHour - 1, true, true, 0, false},
      {24 * kHour, true, false, 1, false},      // the window is over: a new one opens
      {25 * kHour, false, false, 1, false},
      {26 * kHour, true, false, 1, false},
      {27 * kHour, false, true, 0, true},       // banned until 24 h after the new first one
  };
  for (const Step& s : steps) {
    OsSetFixedTime(kT0 + s.tAt);
    if (s.fNewRun) {
      CommitRun();
      StartRun();
    }
    std::string log = Ask(kGuesser, s.fIgnored);
    time_t tUntil = s.tAt < 24 * kHour ? kT0 + 24 * kHour : kT0 + 48 * kHour;
    EXPECT_EQ(log, s.fBanLogged ? BanLine("2:5020/1", tUntil) : "") << s.tAt;
    Ask(kOther, false);
    Fail(kGuesser, s.cFails);
  }
}

TEST_F(ThrottleTest, StateFileHoldsOpenWindowsOnlyAndDropsEndedOnes) {
  Fail(kGuesser, 3);
  Ask(kGuesser, true);
  OsSetFixedTime(kT0 + 2 * kHour);
  Fail(kOther);
  CommitRun();
  EXPECT_EQ(dir_.Read("Tarvik.PWF"), "2:5020/1 1800000000 3 1\n2:5020/7.1 1800007200 1 0\n");

  // The first window ends; the next run drops it, even without a failure of its own.
  OsSetFixedTime(kT0 + 25 * kHour);
  StartRun();
  Ask(kGuesser, false);
  CommitRun();
  EXPECT_EQ(dir_.Read("Tarvik.PWF"), "2:5020/7.1 1800007200 1 0\n");

  // The hours are the configuration's of the run that reads the file.
  cfg.wPwFailHours = 1;
  StartRun();
  Ask(kOther, false);
  CommitRun();
  EXPECT_EQ(dir_.Read("Tarvik.PWF"), "");
}

TEST_F(ThrottleTest, NothingIsWrittenInTestModeWhenOffOrWithoutCommit) {
  dir_.Write("Tarvik.PWF", "2:5020/1 1800000000 1 0\n");
  struct Case {
    const char* pszWhat;
    uint32_t dwFlags;
    uint16_t wLimit;
    bool fFailRun;
  } const cases[] = {
      {"test mode", fTestMode, 3, false},
      {"limit off", 0, 0, false},
      {"run not committed", 0, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszWhat);
    RunFlags = c.dwFlags;
    cfg.wPwFailLimit = c.wLimit;
    StartRun();
    Fail(kGuesser, 2);
    Ask(kGuesser, c.wLimit != 0);  // the file's failure counts in the run all the same
    FixThrottlePrepareCommit();
    if (c.fFailRun) UtiCommitFail();
    EXPECT_EQ(UtiCommitRun(), !c.fFailRun);
    EXPECT_EQ(dir_.Read("Tarvik.PWF"), "2:5020/1 1800000000 1 0\n");
    EXPECT_FALSE(OsExists(dir_.File("Tarvik.PW$")));
  }
}

TEST_F(ThrottleTest, DamagedStateFileIsLoggedAndCountsStartAfresh) {
  const char* const texts[] = {
      "garbage\n",
      "2:5020/1 1800000000 3 1",                              // cut short
      "2:5020/1 1800000000 0 0\n",                            // no failure
      "2:5020/1 1800000000 3 2\n",
      "2:5020/1 1800000000 3\n",
      "2:5020/1  1800000000 3 0\n",
      "2:5020/1 1800000000 3 0 x\n",
      "2:5020/1 18000000x0 3 0\n",
      "2:5020/1 99999999999 3 0\n",
      "5020/1 1800000000 3 0\n",
      "2:5020/1 1800000000 3 0\n2:5020/1 1800000000 1 0\n",  // one address twice
  };
  for (const char* pszText : texts) {
    SCOPED_TRACE(pszText);
    dir_.Write("Tarvik.PWF", pszText);
    StartRun();
    EXPECT_EQ(Ask(kGuesser, false),
              "! Damaged password failure file " + state_ + ", counts start afresh\n");
    EXPECT_EQ(Ask(kGuesser, false), "");
    CommitRun();  // the file is whole again
    EXPECT_EQ(dir_.Read("Tarvik.PWF"), "");
  }
}

TEST_F(ThrottleTest, FileWithCrLfOrAFirstFailureAheadOfTheClockIsTaken) {
  // A clock put back does not make the ban outlast its window from now on.
  dir_.Write("Tarvik.PWF", "2:5020/1 1800000000 3 0\r\n2:5020/7.1 1900000000 3 1\n");
  StartRun();
  EXPECT_EQ(Ask(kGuesser, true), BanLine("2:5020/1", kT0 + 24 * kHour));
  EXPECT_EQ(Ask(kOther, true), "");
  CommitRun();
  EXPECT_EQ(dir_.Read("Tarvik.PWF"), "2:5020/1 1800000000 3 1\n2:5020/7.1 1800000000 3 1\n");
}

}  // namespace
