// The byte lock between two processes: while one holds the area lock, the other's
// MbLockArea gives up after its five tries; once the lock is released it succeeds.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "msgbase/sq_test_support.h"

namespace {

using SqLock = SqTest;

TEST_F(SqLock, OtherProcessWaitsFiveTriesThenGetsTheLockAfterRelease) {
  AreaHandle* pArea = Create();
  ASSERT_NE(pArea, nullptr);
  ASSERT_TRUE(WriteMany(pArea, 1));
  // A new message begun without the area lock, its text still to come.
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, 0);
  ASSERT_NE(pMsg, nullptr);
  MsgHeader hdr = Header(SqTestMsg());
  ASSERT_EQ(MbWriteMsg(pMsg, 0, &hdr, nullptr, 0, 4, 0, nullptr), 0);

  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The holder: lock, say so, wait for the word, release, say so.
    char c = 0;
    MbInitInfo info{};
    MbStartup(&info);
    AreaHandle* p = Open();
    int rc = (p && MbLockArea(p) == 0) ? 0 : 1;
    c = rc == 0 ? 'L' : 'E';
    if (write(toParent[1], &c, 1) != 1 || read(toChild[0], &c, 1) != 1) rc = 2;
    if (p && (MbUnlockArea(p) != 0 || MbCloseArea(p) != 0)) rc = 3;
    c = 'U';
    if (write(toParent[1], &c, 1) != 1) rc = 4;
    _exit(rc);
  }
  char c = 0;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  ASSERT_EQ(c, 'L');

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(MbLockArea(pArea), -1);
  EXPECT_EQ(MbLastError, kMbErrInUse);
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 3.5);  // four waits of a second between the five tries
  // A message cannot be made either while the other process holds the lock, nor text
  // added to one begun before.
  EXPECT_EQ(MbOpenMsg(pArea, MbMsgCreate, 0), nullptr);
  EXPECT_EQ(MbLastError, kMbErrInUse);
  const std::string sqd = Sqd();
  EXPECT_EQ(MbWriteMsg(pMsg, 1, nullptr, "late", 4, 0, 0, nullptr), -1);
  EXPECT_EQ(MbLastError, kMbErrInUse);
  EXPECT_EQ(Sqd(), sqd);

  c = 'R';
  ASSERT_EQ(write(toChild[1], &c, 1), 1);
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  ASSERT_EQ(c, 'U');
  EXPECT_TRUE(SqChildSucceeded(pid));

  EXPECT_EQ(MbWriteMsg(pMsg, 1, nullptr, "late", 4, 0, 0, nullptr), 0);
  EXPECT_EQ(MbCloseMsg(pMsg), 0);
  EXPECT_EQ(MbLockArea(pArea), 0);
  EXPECT_EQ(Text(pArea, 1), "text 1");
  EXPECT_EQ(Text(pArea, 2), "late");
  EXPECT_EQ(MbUnlockArea(pArea), 0);
  MbCloseArea(pArea);
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

}  // namespace
