#include "util/uti_commit.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/temp_dir.h"

namespace {

std::string g_order;

class CommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_order.clear();
    UtiCommitReset();
    ASSERT_TRUE(UtiCommitLock(dir_.File("Tarvik.LCK"), dir_.File("Tarvik.CMT")));
  }
  void TearDown() override { UtiCommitReset(); }

  // A prepared replacement of the file "name" by the text.
  void Prepare(const std::string& name, const std::string& text) {
    dir_.Write(name + ".new", text);
    OsFileInfo stamp;
    OsStat(dir_.File(name), stamp);
    UtiCommitAddFile(dir_.File(name + ".new"), dir_.File(name), dir_.File(name + ".BAK"), stamp);
  }

  TempDir dir_;
};

// The processed messages are dealt with first, then what cannot be taken back.
TEST_F(CommitTest, CommitActionsRunAfterTheFilesInTheirOrder) {
  UtiCommitOnCommit([] { g_order += "program "; });
  UtiCommitOnCommitFirst([] { g_order += "requests "; });
  UtiCommitOnCommit([] { g_order += "notify "; });
  UtiCommitOnRollback([] { g_order += "never "; });
  dir_.Write("a.cfg", "old\n");
  Prepare("a.cfg", "new\n");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(UtiCommitRun());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_order, "requests program notify ");
  EXPECT_EQ(dir_.Read("a.cfg"), "new\n");
  EXPECT_EQ(dir_.Read("a.cfg.BAK"), "old\n");
  EXPECT_FALSE(OsExists(dir_.File("Tarvik.CMT")));
}

// An action registered by another while the actions run still runs, after the others.
TEST_F(CommitTest, ActionRegisteredDuringTheActionsRuns) {
  UtiCommitOnCommitFirst([] {
    g_order += "requests ";
    UtiCommitOnCommit([] { g_order += "late "; });
  });
  UtiCommitOnCommit([] { g_order += "program "; });
  EXPECT_TRUE(UtiCommitRun());
  EXPECT_EQ(g_order, "requests program late ");
}

// A failure anywhere takes back what was prepared, the latest first, and renames nothing.
TEST_F(CommitTest, RunThatFailedTakesBackInReverseAndKeepsTheFiles) {
  UtiCommitOnRollback([] { g_order += "first "; });
  UtiCommitOnRollback([] { g_order += "second "; });
  UtiCommitOnCommitFirst([] { g_order += "requests "; });
  dir_.Write("a.cfg", "old\n");
  Prepare("a.cfg", "new\n");
  UtiCommitFail();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(UtiCommitRun());
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_order, "second first ");
  EXPECT_EQ(dir_.Read("a.cfg"), "old\n");
  EXPECT_FALSE(OsExists(dir_.File("a.cfg.new")));
  EXPECT_EQ(log, "! Run not committed: nothing changed, requests left for the next run\n");
}

// A file another program changed since the run read it stops the commit.
TEST_F(CommitTest, FileChangedUnderTheRunIsNotReplaced) {
  dir_.Write("a.cfg", "old\n");
  Prepare("a.cfg", "new\n");
  dir_.Write("a.cfg", "edited by hand, longer\n");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(UtiCommitRun());
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("! File " + dir_.File("a.cfg") + " was changed by another program"),
            std::string::npos);
  EXPECT_EQ(dir_.Read("a.cfg"), "edited by hand, longer\n");
}

// A folder made for the change goes to the disk before the record: when the folder that
// holds it cannot be flushed, nothing is replaced.
TEST_F(CommitTest, FolderMadeThatCannotBeFlushedStopsTheCommit) {
  dir_.Write("a.cfg", "old\n");
  Prepare("a.cfg", "new\n");
  UtiCommitAddFolder(dir_.File("gone/echo"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(UtiCommitRun());
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "! Can't write file: " + dir_.File("gone/echo") +
                     " (No such file or directory)\n"
                     "! Run not committed: nothing changed, requests left for the next run\n");
  EXPECT_EQ(dir_.Read("a.cfg"), "old\n");
  EXPECT_FALSE(OsExists(dir_.File("Tarvik.CMT")));
}

// A second holder of the lock in the same process is refused like another run.
TEST_F(CommitTest, LockIsHeldAgainstAnotherOpenOfTheLockFile) {
  OsFile other;
  ASSERT_TRUE(other.Open(dir_.File("Tarvik.LCK"), kOsRead | kOsWrite));
  EXPECT_FALSE(other.LockByte(0));
}

}  // namespace
