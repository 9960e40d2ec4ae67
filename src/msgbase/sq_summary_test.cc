// The summary of a base that lists show: count and newest date read from the Squish
// header and last frame (or the folder's listing and highest message), and refused
// cleanly when the base is locked, missing or cut short.
#include <gtest/gtest.h>

#include <cstring>

#include "msgbase/sq_test_support.h"

namespace {

class SummaryTest : public SqTest {
 protected:
  // Writes one message written on that day of 2026 into the open area.
  static void WriteOn(AreaHandle* pArea, unsigned month, unsigned day) {
    MsgHeader hdr = Header(SqTestMsg{});
    hdr.stampWritten = MbStamp{uint16_t((46u << 9) | (month << 5) | day), 0};
    MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, MbMsgNew);
    ASSERT_NE(pMsg, nullptr);
    EXPECT_EQ(MbWriteMsg(pMsg, 0, &hdr, "x\r", 2, 2, 0, nullptr), 0);
    EXPECT_EQ(MbCloseMsg(pMsg), 0);
  }
  // Day and month of the newest message, or -1 with the error code when it failed.
  int NewestDay(uint16_t wKind, const std::string& path, uint32_t* pnumMsgs = nullptr) {
    MbSummary summary{};
    if (MbReadSummary(path.c_str(), wKind, &summary) != 0) return -1;
    if (pnumMsgs) *pnumMsgs = summary.numMsgs;
    return ((summary.stampNewest.wDate >> 5) & 0x0F) * 100 + (summary.stampNewest.wDate & 0x1F);
  }
};

TEST_F(SummaryTest, SquishCountAndNewestDateFollowWritesAndKills) {
  AreaHandle* pArea = Create();
  ASSERT_NE(pArea, nullptr);
  uint32_t numMsgs = 99;
  EXPECT_EQ(NewestDay(MbKindSquish, base_, &numMsgs), 0);  // empty: no date
  EXPECT_EQ(numMsgs, 0u);
  WriteOn(pArea, 3, 1);
  WriteOn(pArea, 12, 30);
  WriteOn(pArea, 7, 4);  // the newest is the last written, whatever its date
  EXPECT_EQ(NewestDay(MbKindSquish, base_, &numMsgs), 704);
  EXPECT_EQ(numMsgs, 3u);
  ASSERT_EQ(MbKillMsg(pArea, 3), 0);
  EXPECT_EQ(NewestDay(MbKindSquish, base_, &numMsgs), 1230);
  EXPECT_EQ(numMsgs, 2u);
  EXPECT_EQ(MbCloseArea(pArea), 0);

  // A kill stopped after it marked the last frame free: the one before it is the newest.
  Patch(".sqd", BaseHeader().dwLastFrame + 24, std::string("\x01\x00", 2));
  EXPECT_EQ(NewestDay(MbKindSquish, base_), 301);

  // Held by another process: refused at once, without waiting for the lock.
  OsFile holder;
  ASSERT_TRUE(holder.Open(base_ + ".sqd", kOsRead | kOsWrite));
  ASSERT_TRUE(holder.LockByte(0));
  uint64_t slept = OsSleptMs();
  EXPECT_EQ(NewestDay(MbKindSquish, base_), -1);
  EXPECT_EQ(MbLastError, kMbErrInUse);
  EXPECT_EQ(OsSleptMs(), slept);
  holder.Close();

  OsDelete(base_ + ".sqd");
  EXPECT_EQ(NewestDay(MbKindSquish, base_), -1);
  EXPECT_EQ(MbLastError, kMbErrNoBase);
  EXPECT_EQ(MbReadSummary(nullptr, MbKindSquish, nullptr), -1);
  EXPECT_EQ(MbLastError, kMbErrBadArg);
}

// Cut at every length, the base is refused as damaged until the last message's header
// is there whole.
TEST_F(SummaryTest, SquishBaseCutShortIsDamaged) {
  AreaHandle* pArea = Create();
  ASSERT_NE(pArea, nullptr);
  WriteOn(pArea, 5, 6);
  WriteOn(pArea, 6, 7);
  ASSERT_EQ(MbCloseArea(pArea), 0);
  const std::string whole = Sqd();
  const size_t cbNeeded = BaseHeader().dwLastFrame + kSqFrameHeaderSize + kMsgHeaderSize;
  for (size_t cb = 0; cb < whole.size(); ++cb) {
    dir_.Write("area.sqd", whole.substr(0, cb));
    int day = NewestDay(MbKindSquish, base_);
    if (cb < cbNeeded) {
      EXPECT_EQ(day, -1) << cb;
      EXPECT_EQ(MbLastError, kMbErrBadBase) << cb;
    } else {
      EXPECT_EQ(day, 607) << cb;
    }
  }
}

TEST_F(SummaryTest, FolderCountsItsMessagesButNotTheHighWaterMark) {
  const std::string folder = dir_.File("msgs");
  AreaHandle* pArea = MbOpenArea(folder.c_str(), MbAreaCreate, MbKindFolder | MbKindEcho);
  ASSERT_NE(pArea, nullptr);
  uint32_t numMsgs = 99;
  EXPECT_EQ(NewestDay(MbKindFolder | MbKindEcho, folder, &numMsgs), 0);
  EXPECT_EQ(numMsgs, 0u);
  WriteOn(pArea, 8, 9);
  WriteOn(pArea, 2, 3);
  MbSetHighWater(pArea, 2);
  ASSERT_EQ(MbCloseArea(pArea), 0);
  ASSERT_TRUE(OsIsFile(folder + "/1.msg"));
  EXPECT_EQ(NewestDay(MbKindFolder | MbKindEcho, folder, &numMsgs), 203);
  EXPECT_EQ(numMsgs, 2u);
  // Outside an echo folder message 1 is a message like any other.
  EXPECT_EQ(NewestDay(MbKindFolder, folder, &numMsgs), 203);
  EXPECT_EQ(numMsgs, 3u);
  // The mark alone is no message.
  OsDelete(folder + "/2.msg");
  OsDelete(folder + "/3.msg");
  EXPECT_EQ(NewestDay(MbKindFolder | MbKindEcho, folder, &numMsgs), 0);
  EXPECT_EQ(numMsgs, 0u);
  EXPECT_EQ(NewestDay(MbKindFolder | MbKindEcho, dir_.File("none")), -1);
  EXPECT_EQ(MbLastError, kMbErrNoBase);
}

}  // namespace
