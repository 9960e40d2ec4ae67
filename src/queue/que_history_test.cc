#include "queue/que_history.h"

#include <gtest/gtest.h>

#include <string>

#include "config/cfg_records.h"
#include "platform/os.h"
#include "testing/temp_dir.h"
#include "util/uti_commit.h"

namespace {

constexpr NetAddr kAnna{2, 5020, 1, 0};
constexpr time_t kNow = 1798977600;  // 2027-01-03 12:00 UTC

class HistoryTest : public testing::Test {
 protected:
  void SetUp() override {
    OsSetFixedTime(kNow);
    UtiCommitReset();
    UtiHistoryReset();
    cfg.achHistoryFile = dir_.File("history.txt");
  }
  void TearDown() override {
    UtiHistoryReset();
    UtiCommitReset();
    cfg.achHistoryFile.clear();
    OsSetFixedTime(0);
  }
  TempDir dir_;
};

// A node writes the MSGID and, through the tag, parts of the line: neither may open a
// field or a line of its own. A MSGID is kept to 128 characters.
TEST_F(HistoryTest, TextFromRequestsStaysInItsField) {
  UtiHistoryFromRequest("2:5020/1\tfake\r\nline   ", 4, kAnna);
  UtiHistoryNote(kHistLink, "BAD\tTAG\n", kAnna);
  UtiHistoryFromRequest(std::string(200, 'x').c_str(), 5, kAnna);
  UtiHistoryNote(kHistUnlink, "DEMO", kAnna);
  UtiHistoryFromRequest("", 6, kAnna);
  UtiHistoryNote(kHistPassive, "DEMO", kAnna);
  UtiHistoryFromMaintenance();
  UtiHistoryNote(kHistExpired, "DEMO", kAnna);
  ASSERT_TRUE(UtiCommitRun());
  const std::string kAt = "2027-01-03T12:00:00Z\t";
  EXPECT_EQ(dir_.Read("history.txt"),
            kAt + "link\tBAD?TAG?\t2:5020/1\tmsg 2:5020/1?fake??line from 2:5020/1\n" +
            kAt + "unlink\tDEMO\t2:5020/1\tmsg " + std::string(128, 'x') + " from 2:5020/1\n" +
            kAt + "passive\tDEMO\t2:5020/1\tmsg 6 from 2:5020/1\n" +
            kAt + "expired\tDEMO\t2:5020/1\tmaintenance\n");
}

// Without the keyword nothing is kept, and nothing waits for the commit.
TEST_F(HistoryTest, NoKeywordNoFile) {
  cfg.achHistoryFile.clear();
  UtiHistoryNote(kHistLink, "DEMO", kAnna);
  ASSERT_TRUE(UtiCommitRun());
  EXPECT_FALSE(OsExists(dir_.File("history.txt")));
}

// Lines that are no history lines are left out: too few fields, however long, or the
// last one without its end. A line with a long tag, as the configuration may hold, is
// printed.
TEST_F(HistoryTest, PrintingLeavesOutWhatIsNoHistoryLine) {
  const std::string kGood = "2027-01-01T00:00:00Z\tlink\tDEMO\t2:5020/1\tcommand line\n";
  const std::string kLongTag =
      "2027-01-01T00:00:00Z\tlink\t" + std::string(70000, 'T') + "\t2:5020/1\tcommand line\n";
  std::string path = dir_.Write("history.txt", "just text\n" + std::string(9000, 'x') + "\n" +
                                                   kGood + kLongTag + "2027-01-02T00:00:00Z\tlink\tDE");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(UtiPrintHistory(path, HistoryFilter{}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kGood + kLongTag);

  testing::internal::CaptureStdout();
  EXPECT_TRUE(UtiPrintHistory(dir_.File("missing"), HistoryFilter{}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(HistoryTime, IsUtcInIso8601) {
  EXPECT_EQ(UtiHistoryTime(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(UtiHistoryTime(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(UtiHistoryTime(kNow + 59), "2027-01-03T12:00:59Z");
}

}  // namespace
