// A Squish base under a full disk: whatever write the disk refuses, the base stays
// consistent for the tosser and every other message keeps its text.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "msgbase/sq_test_support.h"

namespace {

using SqFailure = SqTest;

// The work of one run in an area: two new messages (the first fits the free frame, the
// second is appended) and a kill, all under the area lock.
void AddAndKill(AreaHandle* pArea) {
  if (MbLockArea(pArea) != 0) return;
  for (int i = 0; i < 2; ++i) {
    MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, 0);
    if (!pMsg) continue;
    MsgHeader hdr{};
    std::strcpy(hdr.achTo, "All");
    std::string text(i == 0 ? 20 : 3000, 'n');
    if (MbWriteMsg(pMsg, 0, &hdr, nullptr, 0, static_cast<uint32_t>(text.size()), 0, nullptr) == 0)
      MbWriteMsg(pMsg, 1, nullptr, text.data(), static_cast<uint32_t>(text.size()), 0, 0, nullptr);
    MbCloseMsg(pMsg);
  }
  MbKillMsg(pArea, 1);
  MbUnlockArea(pArea);
}

TEST_F(SqFailure, FullDiskAtAnyPointKeepsTheBaseAndTheOtherMessages) {
  AreaHandle* pArea = Create();
  ASSERT_EQ(MbLockArea(pArea), 0);
  ASSERT_TRUE(WriteMany(pArea, 4));
  ASSERT_EQ(MbKillMsg(pArea, 2), 0);
  MbUnlockArea(pArea);
  MbCloseArea(pArea);
  const std::string sqd = Sqd(), sqi = Sqi();
  for (size_t limit = sqd.size(); limit < sqd.size() + 3400; limit += 131) {
    dir_.Write("area.sqd", sqd);
    dir_.Write("area.sqi", sqi);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit lim = {limit, limit};
      setrlimit(RLIMIT_FSIZE, &lim);
      MbInitInfo info{};
      MbStartup(&info);
      AreaHandle* p = Open();
      if (p) AddAndKill(p);
      MbShutdown();
      _exit(p ? 0 : 1);
    }
    ASSERT_TRUE(SqChildSucceeded(pid)) << limit;
    EXPECT_TRUE(Consistent()) << limit;
    // Messages 3 and 4 of the first run stay, next to each other, whatever else happened.
    pArea = Open();
    ASSERT_NE(pArea, nullptr) << limit;
    std::string texts;
    for (uint32_t n = 1; n <= pArea->numMsgs; ++n) texts += "[" + Text(pArea, n).substr(0, 6) + "]";
    MbCloseArea(pArea);
    EXPECT_NE(texts.find("[text 3][text 4]"), std::string::npos) << limit << " " << texts;
  }
}

// Two new messages at once: the first one's frame waits to go out with its text when the
// second one's frame is refused by the full disk, and giving that one back takes the
// waiting bytes down with it. Room comes back before the first text is complete: the
// first message must still not count as written when its frame never reached the disk.
TEST_F(SqFailure, WaitingBytesLostToAnotherMessageTakeTheirMessageBack) {
  AreaHandle* pArea = Create();
  ASSERT_TRUE(WriteMany(pArea, 2));
  MbCloseArea(pArea);
  const std::string sqd = Sqd();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Room for the index to grow, not for the first frame.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {sqd.size() + 200, RLIM_INFINITY};
    int bad = setrlimit(RLIMIT_FSIZE, &lim);
    MbInitInfo info{};
    MbStartup(&info);
    AreaHandle* p = Open();
    bad |= (!p || MbLockArea(p) != 0) << 1;
    MsgHeader hdr = Header(SqTestMsg());
    MsgHandle* pFirst = MbOpenMsg(p, MbMsgCreate, 0);
    bad |= (MbWriteMsg(pFirst, 0, &hdr, nullptr, 0, 100, 0, nullptr) != 0) << 2;
    MsgHandle* pSecond = MbOpenMsg(p, MbMsgCreate, 0);
    bad |= (MbWriteMsg(pSecond, 0, &hdr, nullptr, 0, 100, 0, nullptr) != -1) << 3;
    bad |= (MbCloseMsg(pSecond) != 0) << 4;
    lim.rlim_cur = RLIM_INFINITY;
    setrlimit(RLIMIT_FSIZE, &lim);
    const std::string text(100, 'x');
    bad |= (MbWriteMsg(pFirst, 1, nullptr, text.data(), 100, 0, 0, nullptr) != -1 ||
            MbLastError != kMbErrNoDisk) << 5;
    bad |= (MbCloseMsg(pFirst) != 0 || p->numMsgs != 2) << 6;
    bad |= (MbUnlockArea(p) != 0 || MbCloseArea(p) != 0) << 7;
    _exit(bad);
  }
  ASSERT_TRUE(SqChildSucceeded(pid));
  EXPECT_EQ(Sqd().size(), sqd.size());
  EXPECT_TRUE(Consistent());
  pArea = Open();
  ASSERT_NE(pArea, nullptr);
  EXPECT_EQ(pArea->numMsgs, 2u);
  EXPECT_EQ(Text(pArea, 2), "text 2");
  MbCloseArea(pArea);
}

}  // namespace
