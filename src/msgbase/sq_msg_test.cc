// Messages in a Squish base: frames, the free chain, trimming, killing, UIDs, and the
// cases where a write or an open must fail.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "msgbase/sq_int.h"
#include "msgbase/sq_test_support.h"

namespace {

using SqMessages = SqTest;

// The UIDs of messages 1..numMsgs as the index gives them.
std::vector<uint32_t> Uids(AreaHandle* pArea) {
  std::vector<uint32_t> out;
  for (uint32_t n = 1; n <= pArea->numMsgs; ++n) out.push_back(MbNumberToUid(pArea, n));
  return out;
}

// The UID stored in a message's frame as read through the interface.
uint32_t UidOf(AreaHandle* pArea, uint32_t num) {
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgRead, num);
  if (!pMsg) return 0;
  MsgHeader hdr;
  MbReadMsg(pMsg, &hdr, 0, 0, nullptr, 0, nullptr);
  uint32_t uid = SqData(pMsg)->dwUid;
  MbCloseMsg(pMsg);
  return uid;
}

TEST_F(SqMessages, FrameOfANewMessage) {
  AreaHandle* pArea = Create();
  SqTestMsg m;
  m.ctrl = std::string("\x01MSGID: 2:5020/1 12");  // 19 bytes and the NUL
  m.text = std::string(100, 'a');
  m.cbTotal = 356;
  ASSERT_TRUE(Write(pArea, m));
  SqBaseHeader hdr = BaseHeader();
  EXPECT_EQ(hdr.dwFirstFrame, 256u);
  EXPECT_EQ(hdr.dwLastFrame, 256u);
  EXPECT_EQ(hdr.dwEndOfData, 898u);
  EXPECT_EQ(Sqd().size(), 898u);
  SqFrameHeader frm = Frame(256);
  EXPECT_EQ(frm.dwMark, kSqFrameMark);
  EXPECT_EQ(frm.dwFrameLen, 614u);
  EXPECT_EQ(frm.dwMsgLen, 614u);
  EXPECT_EQ(frm.dwCtrlLen, 20u);
  EXPECT_EQ(frm.wType, kSqFrameMsg);
  EXPECT_EQ(frm.dwNext, 0u);
  EXPECT_EQ(frm.dwPrev, 0u);
  // The stored header carries the UID; the index its frame, UID and recipient hash.
  std::string sqd = Sqd();
  EXPECT_EQ(sqd.substr(284, 4), SqLe32(kSqAttrUid));
  EXPECT_EQ(sqd.substr(284 + 214, 4), SqLe32(1));
  SqIndexRec rec = IndexRec(1);
  EXPECT_EQ(rec.dwFrame, 256u);
  EXPECT_EQ(rec.dwUid, 1u);
  EXPECT_EQ(rec.dwHash, SqNameHash("Bob Receiver", 36));

  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgRead, 1);
  ASSERT_NE(pMsg, nullptr);
  EXPECT_EQ(MbTextLength(pMsg), 356u);
  EXPECT_EQ(MbControlLength(pMsg), 20u);
  MsgHeader got;
  char ctrl[32] = {};
  char text[400];
  EXPECT_EQ(MbReadMsg(pMsg, &got, 0, sizeof text, text, sizeof ctrl, ctrl), 356);
  EXPECT_EQ(got.dwAttr, 0u);            // the UID bit never reaches callers
  EXPECT_EQ(got.adwReplies[9], 0u);
  EXPECT_STREQ(got.achTo, "Bob Receiver");
  EXPECT_EQ(std::string(ctrl), m.ctrl);
  EXPECT_EQ(std::string(text, 100), m.text);
  EXPECT_EQ(std::string(text + 100, 256), std::string(256, '\0'));
  // Reading from an offset, and past the end.
  EXPECT_EQ(MbReadMsg(pMsg, nullptr, 90, 20, text, 0, nullptr), 20);
  EXPECT_EQ(MbGetPosition(pMsg), 110u);
  EXPECT_EQ(MbReadMsg(pMsg, nullptr, 1000, 20, text, 0, nullptr), 0);
  EXPECT_EQ(MbGetPosition(pMsg), 356u);
  EXPECT_EQ(MbReadMsg(pMsg, nullptr, 0, 0, nullptr, 0, nullptr), 0);
  MbCloseMsg(pMsg);
  MbCloseArea(pArea);
  EXPECT_TRUE(Consistent());
}

TEST_F(SqMessages, TextBeyondTheReservedRoomIsDropped) {
  AreaHandle* pArea = Create();
  SqTestMsg m;
  m.text = "0123456789";
  m.cbTotal = 6;
  ASSERT_TRUE(Write(pArea, m));
  EXPECT_EQ(Text(pArea, 1), "012345");
  MbCloseArea(pArea);
}

TEST_F(SqMessages, FreeFramesAreReusedFirstFit) {
  AreaHandle* pArea = Create();
  SqTestMsg m;
  m.ctrl = std::string(19, 'c');
  m.cbTotal = 356;
  ASSERT_TRUE(Write(pArea, m));
  // Kills under the area lock, as the program makes them, leave the index exact.
  auto kill = [&](uint32_t n) {
    MbLockArea(pArea);
    EXPECT_EQ(MbKillMsg(pArea, n), 0);
    MbUnlockArea(pArea);
  };
  kill(1);
  SqFrameHeader frm = Frame(256);
  EXPECT_EQ(frm.wType, kSqFrameFree);
  EXPECT_EQ(frm.dwFrameLen, 614u);
  EXPECT_EQ(frm.dwMsgLen, 0u);
  EXPECT_EQ(frm.dwCtrlLen, 0u);
  SqBaseHeader hdr = BaseHeader();
  EXPECT_EQ(hdr.dwFirstFree, 256u);
  EXPECT_EQ(hdr.dwLastFree, 256u);
  EXPECT_EQ(hdr.dwFirstFrame, 0u);
  EXPECT_EQ(hdr.numMsgs, 0u);
  EXPECT_TRUE(Consistent());

  // A message that needs 614 bytes (238 + 20 + 356) fits the free frame exactly.
  ASSERT_TRUE(Write(pArea, m));
  EXPECT_EQ(IndexRec(1).dwFrame, 256u);
  EXPECT_EQ(BaseHeader().dwFirstFree, 0u);
  EXPECT_EQ(BaseHeader().dwEndOfData, 898u);
  kill(1);
  // One byte more does not: it is appended at the end of data.
  m.cbTotal = 357;
  ASSERT_TRUE(Write(pArea, m));
  EXPECT_EQ(IndexRec(1).dwFrame, 898u);
  EXPECT_EQ(BaseHeader().dwFirstFree, 256u);
  EXPECT_EQ(BaseHeader().dwEndOfData, 898u + 28u + 615u);
  // A smaller message takes the big free frame and keeps its length.
  m.cbTotal = 10;
  ASSERT_TRUE(Write(pArea, m));
  EXPECT_EQ(IndexRec(2).dwFrame, 256u);
  EXPECT_EQ(Frame(256).dwFrameLen, 614u);
  EXPECT_EQ(Frame(256).dwMsgLen, 238u + 20u + 10u);
  MbCloseArea(pArea);
  EXPECT_TRUE(Consistent());
}

TEST_F(SqMessages, TrimKeepsTheSkippedMessages) {
  struct Case {
    uint32_t max, skip;
    int before;                    // messages before the new one
    std::vector<uint32_t> uids;    // UIDs after the new one was written
  };
  const Case kCases[] = {
      {3, 1, 3, {1, 3, 4}},        // message 2 goes; the new one is number 3
      {2, 1, 2, {1, 3}},           // message 2 was the last frame
      {3, 0, 5, {4, 5, 6}},        // no skip: the oldest go, down to max - 1
      {0, 0, 3, {1, 2, 3, 4}},     // no limit
      {3, 5, 4, {1, 2, 3, 4, 5}},  // all within the skip count: nothing goes
  };
  for (const Case& c : kCases) {
    AreaHandle* pArea = Create();
    ASSERT_EQ(MbLockArea(pArea), 0);
    ASSERT_TRUE(WriteMany(pArea, c.before));
    ASSERT_EQ(MbSetLimits(pArea, c.max, c.skip, 0), 0);
    ASSERT_TRUE(WriteMany(pArea, 1));
    EXPECT_EQ(Uids(pArea), c.uids) << c.max << "/" << c.skip;
    EXPECT_EQ(pArea->numHigh, c.uids.size());
    for (uint32_t n = 1; n <= pArea->numMsgs; ++n)
      EXPECT_EQ(UidOf(pArea, n), c.uids[n - 1]) << c.max << "/" << c.skip << " #" << n;
    ASSERT_EQ(MbUnlockArea(pArea), 0);
    EXPECT_TRUE(Consistent()) << c.max << "/" << c.skip;
    MbCloseArea(pArea);
  }
}

TEST_F(SqMessages, TrimMovesTheCurrentMessage) {
  AreaHandle* pArea = Create();
  ASSERT_EQ(MbLockArea(pArea), 0);
  ASSERT_TRUE(WriteMany(pArea, 4));
  ASSERT_EQ(MbSetLimits(pArea, 4, 1, 0), 0);
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgRead, 4);
  MbCloseMsg(pMsg);
  ASSERT_TRUE(WriteMany(pArea, 1));  // message 2 goes; former 4 is now 3
  EXPECT_EQ(pArea->numCur, 3u);
  EXPECT_EQ(Text(pArea, MbMsgCurrent), "text 4");
  EXPECT_EQ(Text(pArea, MbMsgPrev), "text 3");  // now current: 2
  ASSERT_TRUE(WriteMany(pArea, 1));  // message 2 goes itself: message 1 becomes current
  EXPECT_EQ(pArea->numCur, 1u);
  EXPECT_EQ(Text(pArea, MbMsgNext), "text 4");
  MbUnlockArea(pArea);
  MbCloseArea(pArea);
  EXPECT_TRUE(Consistent());
}

TEST_F(SqMessages, KillRenumbersAndKeepsThePosition) {
  struct Case {
    uint32_t cur, kill;
    uint32_t curAfter;
    const char* pszCur;  // text of the current message after the kill, "" for none
    const char* pszNext;
  };
  const Case kCases[] = {
      {3, 3, 2, "text 2", "text 4"},  // the current one: the one before takes over
      {3, 2, 2, "text 3", "text 4"},
      {3, 4, 3, "text 3", "text 5"},
      {3, 5, 3, "text 3", "text 4"},
      {3, 1, 2, "text 3", "text 4"},
      {1, 1, 0, "", "text 2"},        // no message before: back before the first
      {0, 1, 0, "", "text 2"},
  };
  for (const Case& c : kCases) {
    AreaHandle* pArea = Create();
    ASSERT_EQ(MbLockArea(pArea), 0);
    ASSERT_TRUE(WriteMany(pArea, 5));
    if (c.cur != 0) MbCloseMsg(MbOpenMsg(pArea, MbMsgRead, c.cur));
    ASSERT_EQ(pArea->numCur, c.cur);
    ASSERT_EQ(MbKillMsg(pArea, c.kill), 0);
    EXPECT_EQ(pArea->numHigh, 4u);
    EXPECT_EQ(pArea->numCur, c.curAfter) << c.cur << "/" << c.kill;
    if (c.curAfter != 0) {
      EXPECT_EQ(Text(pArea, MbMsgCurrent), c.pszCur) << c.cur << "/" << c.kill;
    }
    MbCloseMsg(MbOpenMsg(pArea, MbMsgRead, c.curAfter == 0 ? 1 : c.curAfter));
    EXPECT_EQ(Text(pArea, c.curAfter == 0 ? 1 : MbMsgNext),
              c.curAfter == 0 ? std::string("text 2") : std::string(c.pszNext))
        << c.cur << "/" << c.kill;
    ASSERT_EQ(MbUnlockArea(pArea), 0);
    EXPECT_TRUE(Consistent()) << c.cur << "/" << c.kill;
    MbCloseArea(pArea);
  }
}

TEST_F(SqMessages, KillFromTheCachedNeighbours) {
  // Kills through the frames remembered around the current message must leave the
  // neighbours' caches right: read 2, kill 3, then 3 is the former 4.
  AreaHandle* pArea = Create();
  ASSERT_EQ(MbLockArea(pArea), 0);
  ASSERT_TRUE(WriteMany(pArea, 5));
  MbCloseMsg(MbOpenMsg(pArea, MbMsgRead, 2));
  ASSERT_EQ(MbKillMsg(pArea, 3), 0);
  EXPECT_EQ(Text(pArea, 3), "text 4");
  EXPECT_EQ(Text(pArea, MbMsgNext), "text 5");
  EXPECT_EQ(MbKillMsg(pArea, 5), -1);
  EXPECT_EQ(MbLastError, kMbErrNoBase);
  MbUnlockArea(pArea);
  MbCloseArea(pArea);
}

TEST_F(SqMessages, KillAfterAnotherWriterMovedTheMessages) {
  AreaHandle* pArea = Create();
  ASSERT_TRUE(WriteMany(pArea, 3));
  MbCloseMsg(MbOpenMsg(pArea, MbMsgRead, 1));  // remembers the frame of message 2
  // Another writer kills message 2 and gives its frame to a new last message.
  AreaHandle* pOther = Open();
  ASSERT_EQ(MbLockArea(pOther), 0);
  ASSERT_EQ(MbKillMsg(pOther, 2), 0);
  SqTestMsg m;
  m.text = "text 9";
  ASSERT_TRUE(Write(pOther, m));
  ASSERT_EQ(MbUnlockArea(pOther), 0);
  MbCloseArea(pOther);
  // Message 2 is now the former message 3.
  ASSERT_EQ(MbKillMsg(pArea, 2), 0);
  EXPECT_EQ(pArea->numMsgs, 2u);
  EXPECT_EQ(Text(pArea, 1), "text 1");
  EXPECT_EQ(Text(pArea, 2), "text 9");
  // Without the lock the index keeps an empty record in the place the last one left;
  // the next unlock cuts it.
  ASSERT_EQ(MbLockArea(pArea), 0);
  ASSERT_EQ(MbUnlockArea(pArea), 0);
  MbCloseArea(pArea);
  EXPECT_TRUE(Consistent());
}

TEST_F(SqMessages, SequentialReadsUseTheRememberedFrames) {
  AreaHandle* pArea = Create();
  ASSERT_TRUE(WriteMany(pArea, 3));
  // Spoil the index records of messages 2 and 3: reading in order does not need them.
  Patch(".sqi", 12, std::string(24, '\x7f'));
  EXPECT_EQ(Text(pArea, 1), "text 1");
  EXPECT_EQ(Text(pArea, 2), "text 2");
  EXPECT_EQ(Text(pArea, 3), "text 3");
  // Two back is not remembered: the index is asked, and here it is intact.
  EXPECT_EQ(Text(pArea, 1), "text 1");
  // Two ahead is not either, and that index record is spoilt.
  EXPECT_EQ(MbOpenMsg(pArea, MbMsgRead, 3), nullptr);
  EXPECT_EQ(MbLastError, kMbErrBadBase);
  MbCloseArea(pArea);
}

TEST_F(SqMessages, UidSearch) {
  AreaHandle* pArea = Create();
  ASSERT_EQ(MbLockArea(pArea), 0);
  ASSERT_TRUE(WriteMany(pArea, 4));
  ASSERT_EQ(MbKillMsg(pArea, 3), 0);  // UIDs 1, 2, 4
  struct Case {
    uint32_t uid;
    uint16_t mode;
    uint32_t num;
    bool fError;  // code 5
  };
  static const Case kCases[] = {
      {3, MbUidDown, 2, false}, {3, MbUidUp, 3, false},  {3, MbUidExact, 0, true},
      {4, MbUidExact, 3, false}, {1, MbUidExact, 1, false}, {0, MbUidDown, 0, true},
      {9, MbUidDown, 3, false}, {9, MbUidUp, 0, true},     {9, MbUidExact, 0, true},
  };
  for (const Case& c : kCases) {
    MbLastError = kMbErrNone;
    EXPECT_EQ(MbUidToNumber(pArea, c.uid, c.mode), c.num) << c.uid << " mode " << c.mode;
    EXPECT_EQ(MbLastError, c.fError ? kMbErrNoBase : kMbErrNone) << c.uid << " mode " << c.mode;
  }
  EXPECT_EQ(MbNumberToUid(pArea, 3), 4u);
  EXPECT_EQ(MbNumberToUid(pArea, 4), 0u);
  EXPECT_EQ(MbLastError, kMbErrNoBase);
  EXPECT_EQ(MbNumberToUid(pArea, 0), 0u);
  MbUnlockArea(pArea);
  // Also without the index in memory.
  EXPECT_EQ(MbUidToNumber(pArea, 3, MbUidUp), 3u);
  MbCloseArea(pArea);
}

TEST_F(SqMessages, HighWaterMarkFollowsItsUid) {
  AreaHandle* pArea = Create();
  ASSERT_EQ(MbLockArea(pArea), 0);
  EXPECT_EQ(MbGetHighWater(pArea), 0u);
  ASSERT_TRUE(WriteMany(pArea, 5));
  ASSERT_EQ(MbSetHighWater(pArea, 4), 0);
  EXPECT_EQ(pArea->numHighWater, 4u);
  EXPECT_EQ(MbGetHighWater(pArea), 4u);
  // Kills move numbers, not UIDs: the mark stays on the same message.
  ASSERT_EQ(MbKillMsg(pArea, 1), 0);
  EXPECT_EQ(MbGetHighWater(pArea), 3u);
  EXPECT_EQ(Text(pArea, 3), "text 4");
  ASSERT_EQ(MbKillMsg(pArea, 3), 0);  // the marked message itself: the one before
  EXPECT_EQ(MbGetHighWater(pArea), 2u);
  ASSERT_EQ(MbSetLimits(pArea, 3, 0, 0), 0);
  ASSERT_TRUE(WriteMany(pArea, 1));  // trimming does not move it either
  EXPECT_EQ(MbGetHighWater(pArea), 1u);
  EXPECT_EQ(Text(pArea, 1), "text 3");
  EXPECT_EQ(MbSetHighWater(pArea, 9), -1);
  EXPECT_EQ(MbLastError, kMbErrNoBase);
  ASSERT_EQ(MbSetHighWater(pArea, 0), 0);
  EXPECT_EQ(MbGetHighWater(pArea), 0u);
  MbUnlockArea(pArea);
  EXPECT_EQ(BaseHeader().dwHighWater, 0u);
  MbCloseArea(pArea);
}

TEST_F(SqMessages, CreateClosedWithoutWritingGivesBackItsNumber) {
  AreaHandle* pArea = Create();
  ASSERT_TRUE(WriteMany(pArea, 2));
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, 0);
  ASSERT_NE(pMsg, nullptr);
  EXPECT_EQ(pArea->numMsgs, 3u);
  EXPECT_EQ(MbCloseMsg(pMsg), 0);
  EXPECT_EQ(pArea->numMsgs, 2u);
  EXPECT_EQ(MbNextUid(pArea), 4u);  // the UID stays used
  ASSERT_EQ(MbLockArea(pArea), 0);
  pMsg = MbOpenMsg(pArea, MbMsgCreate, 0);
  MbCloseMsg(pMsg);
  ASSERT_TRUE(WriteMany(pArea, 1));
  EXPECT_EQ(Uids(pArea), (std::vector<uint32_t>{1, 2, 5}));
  MbUnlockArea(pArea);
  EXPECT_EQ(BaseHeader().numMsgs, 3u);
  EXPECT_EQ(BaseHeader().dwNextUid, 6u);
  MbCloseArea(pArea);
  EXPECT_TRUE(Consistent());
}

TEST_F(SqMessages, CreateClosedUnwrittenAfterALaterOneWasWritten) {
  AreaHandle* pArea = Create();
  ASSERT_EQ(MbLockArea(pArea), 0);
  ASSERT_TRUE(WriteMany(pArea, 1));
  MsgHandle* pFirst = MbOpenMsg(pArea, MbMsgCreate, 0);  // number 2, never written
  ASSERT_NE(pFirst, nullptr);
  MsgHandle* pSecond = MbOpenMsg(pArea, MbMsgCreate, 0);  // number 3
  ASSERT_NE(pSecond, nullptr);
  MsgHeader hdr = Header(SqTestMsg());
  ASSERT_EQ(MbWriteMsg(pSecond, 0, &hdr, "late", 4, 4, 0, nullptr), 0);
  EXPECT_EQ(MbCloseMsg(pFirst), 0);
  EXPECT_EQ(pArea->numMsgs, 2u);
  // The open one moved down with it: a header written again lands in its own record.
  hdr.dwAttr = kMsgRecv;
  ASSERT_EQ(MbWriteMsg(pSecond, 0, &hdr, nullptr, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(MbCloseMsg(pSecond), 0);
  EXPECT_EQ(Text(pArea, 2), "late");
  EXPECT_EQ(MbNumberToUid(pArea, 2), 3u);
  ASSERT_EQ(MbUnlockArea(pArea), 0);
  MbCloseArea(pArea);
  EXPECT_TRUE(Consistent());
}

TEST_F(SqMessages, ReplacingAMessage) {
  AreaHandle* pArea = Create();
  ASSERT_TRUE(WriteMany(pArea, 3));
  const uint32_t oldFrame = IndexRec(2).dwFrame;
  ASSERT_EQ(MbLockArea(pArea), 0);
  SqTestMsg m;
  m.text = std::string(500, 'r');
  ASSERT_TRUE(Write(pArea, m, 2));
  EXPECT_EQ(Text(pArea, 2), m.text);
  EXPECT_EQ(Uids(pArea), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(Text(pArea, 3), "text 3");
  EXPECT_EQ(Text(pArea, 1), "text 1");
  MbUnlockArea(pArea);
  EXPECT_EQ(BaseHeader().dwFirstFree, oldFrame);
  EXPECT_NE(IndexRec(2).dwFrame, oldFrame);
  EXPECT_TRUE(Consistent());
  MbCloseArea(pArea);
}

TEST_F(SqMessages, ReplacementClosedWithoutWritingIsRestored) {
  AreaHandle* pArea = Create();
  ASSERT_TRUE(WriteMany(pArea, 3));
  const std::string sqd = Sqd(), sqi = Sqi();
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, 2);
  ASSERT_NE(pMsg, nullptr);
  EXPECT_EQ(IndexRec(2).dwFrame, 0u);  // marked while open
  EXPECT_EQ(MbOpenMsg(pArea, MbMsgCreate, 2), nullptr);
  EXPECT_EQ(MbCloseMsg(pMsg), 0);
  EXPECT_EQ(Sqd(), sqd);
  EXPECT_EQ(Sqi(), sqi);
  EXPECT_EQ(Text(pArea, 2), "text 2");
  MbCloseArea(pArea);
}

TEST_F(SqMessages, RewritingInPlace) {
  AreaHandle* pArea = Create();
  SqTestMsg m;
  m.ctrl = "\x01MSGID: 1";
  m.text = "request text";
  ASSERT_TRUE(Write(pArea, m));
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgReadWrite, 1);
  ASSERT_NE(pMsg, nullptr);
  MsgHeader hdr;
  ASSERT_EQ(MbReadMsg(pMsg, &hdr, 0, 0, nullptr, 0, nullptr), 0);
  hdr.dwAttr |= kMsgRecv;
  // Marking it received rewrites the header and keeps control information and text.
  ASSERT_EQ(MbWriteMsg(pMsg, 0, &hdr, nullptr, 0, 0, 0, nullptr), 0);
  MbCloseMsg(pMsg);
  EXPECT_EQ(Text(pArea, 1), "request text");
  EXPECT_EQ(IndexRec(1).dwHash, SqNameHash("Bob Receiver", 36) | kSqHashRecv);
  EXPECT_EQ(UidOf(pArea, 1), 1u);
  EXPECT_TRUE(Consistent());

  // More bytes than it holds do not fit in place.
  pMsg = MbOpenMsg(pArea, MbMsgWrite, 1);
  ASSERT_NE(pMsg, nullptr);
  EXPECT_EQ(MbWriteMsg(pMsg, 0, &hdr, "x", 1, 24, 0, nullptr), -1);
  EXPECT_EQ(MbLastError, kMbErrTooLong);
  EXPECT_EQ(MbWriteMsg(pMsg, 0, &hdr, "REQUEST", 7, 12, 0, nullptr), 0);
  MbCloseMsg(pMsg);
  EXPECT_EQ(Text(pArea, 1), "REQUEST text");
  MbCloseArea(pArea);
}

TEST_F(SqMessages, ReadsSeeWritesMadeSinceTheOpen) {
  AreaHandle* pArea = Create();
  ASSERT_EQ(MbLockArea(pArea), 0);
  SqTestMsg m;
  m.text = "before";
  ASSERT_TRUE(Write(pArea, m));
  MsgHandle* pReader = MbOpenMsg(pArea, MbMsgRead, 1);
  MsgHandle* pWriter = MbOpenMsg(pArea, MbMsgReadWrite, 1);
  ASSERT_NE(pReader, nullptr);
  ASSERT_NE(pWriter, nullptr);
  MsgHeader hdr;
  ASSERT_EQ(MbReadMsg(pWriter, &hdr, 0, 0, nullptr, 0, nullptr), 0);
  hdr.dwAttr |= kMsgRecv;
  ASSERT_EQ(MbWriteMsg(pWriter, 0, &hdr, "after!", 6, 6, 0, nullptr), 0);
  MsgHeader got;
  char text[8];
  ASSERT_EQ(MbReadMsg(pReader, &got, 0, sizeof text, text, 0, nullptr), 6);
  EXPECT_EQ(got.dwAttr, kMsgRecv);
  EXPECT_EQ(std::string(text, 6), "after!");
  MbCloseMsg(pReader);
  MbCloseMsg(pWriter);
  MbUnlockArea(pArea);
  MbCloseArea(pArea);
}

TEST_F(SqMessages, OpenModesAndArguments) {
  AreaHandle* pArea = Create();
  ASSERT_TRUE(WriteMany(pArea, 2));
  MsgHeader hdr{};
  char buf[8];

  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgRead, 2);
  ASSERT_NE(pMsg, nullptr);
  EXPECT_EQ(MbWriteMsg(pMsg, 0, &hdr, nullptr, 0, 0, 0, nullptr), -1);
  EXPECT_EQ(MbLastError, kMbErrAccess);
  MbCloseMsg(pMsg);

  pMsg = MbOpenMsg(pArea, MbMsgCreate, 0);
  ASSERT_NE(pMsg, nullptr);
  EXPECT_EQ(MbReadMsg(pMsg, &hdr, 0, sizeof buf, buf, 0, nullptr), -1);
  EXPECT_EQ(MbLastError, kMbErrAccess);
  EXPECT_EQ(MbTextLength(pMsg), 0xFFFFFFFFu);
  EXPECT_EQ(MbWriteMsg(pMsg, 0, nullptr, "x", 1, 1, 0, nullptr), -1);
  EXPECT_EQ(MbLastError, kMbErrBadArg);
  MbCloseMsg(pMsg);

  MbCloseMsg(MbOpenMsg(pArea, MbMsgRead, 2));
  EXPECT_EQ(MbOpenMsg(pArea, MbMsgRead, 0), nullptr);
  EXPECT_EQ(MbLastError, kMbErrNoBase);
  EXPECT_EQ(pArea->numCur, 0u);
  EXPECT_EQ(Text(pArea, MbMsgNext), "text 1");
  EXPECT_EQ(MbOpenMsg(pArea, MbMsgRead, 3), nullptr);
  EXPECT_EQ(MbLastError, kMbErrNoBase);
  EXPECT_EQ(MbOpenMsg(pArea, 4, 1), nullptr);
  EXPECT_EQ(MbKillMsg(pArea, 0), -1);
  EXPECT_EQ(MbLastError, kMbErrNoBase);
  MbCloseArea(pArea);
}

TEST_F(SqMessages, DamagedFramesGiveTheirCodes) {
  AreaHandle* pArea = Create();
  ASSERT_TRUE(WriteMany(pArea, 3));
  const uint32_t f2 = IndexRec(2).dwFrame;
  struct Case {
    const char* what;
    size_t at;
    std::string bytes;
    uint16_t wCode;
  };
  const Case kCases[] = {
      {"free frame", f2 + 24, std::string("\x01\x00", 2), kMbErrBadFrame},
      {"being rewritten", f2 + 24, std::string("\x03\x00", 2), kMbErrInUse},
      {"unknown type", f2 + 24, std::string("\x07\x00", 2), kMbErrBadBase},
      {"bad mark", f2, SqLe32(0x12345678), kMbErrBadBase},
      {"next past the end", f2 + 4, SqLe32(0x7FFFFFFF), kMbErrBadBase},
      {"control beyond the message", f2 + 20, SqLe32(1000), kMbErrBadBase},
  };
  const std::string sqd = Sqd();
  for (const Case& c : kCases) {
    dir_.Write("area.sqd", sqd);
    Patch(".sqd", c.at, c.bytes);
    EXPECT_EQ(MbOpenMsg(pArea, MbMsgRead, 2), nullptr) << c.what;
    EXPECT_EQ(MbLastError, c.wCode) << c.what;
    EXPECT_EQ(MbKillMsg(pArea, 2), -1) << c.what;
  }
  dir_.Write("area.sqd", sqd);
  Patch(".sqi", 12, SqLe32(100));  // a frame offset inside the base header
  EXPECT_EQ(MbOpenMsg(pArea, MbMsgRead, 2), nullptr);
  EXPECT_EQ(MbLastError, kMbErrBadArg);
  MbCloseArea(pArea);
}

TEST_F(SqMessages, KillWithAFreeChainTailOnAMessageKeepsTheMessageChain) {
  AreaHandle* pArea = Create();
  ASSERT_TRUE(WriteMany(pArea, 3));
  const uint32_t f2 = IndexRec(2).dwFrame;
  // The header's free chain names the frame of message 1.
  Patch(".sqd", 112, SqLe32(256) + SqLe32(256));
  EXPECT_EQ(MbKillMsg(pArea, 3), -1);
  EXPECT_EQ(MbLastError, kMbErrBadBase);
  EXPECT_EQ(Frame(256).wType, kSqFrameMsg);
  EXPECT_EQ(Frame(256).dwNext, f2);
  EXPECT_EQ(Text(pArea, 1), "text 1");
  EXPECT_EQ(Text(pArea, 2), "text 2");
  MbCloseArea(pArea);
}

TEST_F(SqMessages, ReplacementWithADamagedFreeChainRemovesTheMessage) {
  AreaHandle* pArea = Create();
  ASSERT_TRUE(WriteMany(pArea, 4));
  ASSERT_EQ(MbKillMsg(pArea, 1), 0);  // a free frame at 256
  Patch(".sqd", 256 + 8, SqLe32(600));  // its previous link now points elsewhere
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, 2);
  ASSERT_NE(pMsg, nullptr);
  MsgHeader hdr = Header(SqTestMsg());
  EXPECT_EQ(MbWriteMsg(pMsg, 0, &hdr, nullptr, 0, 10, 0, nullptr), -1);
  EXPECT_EQ(MbLastError, kMbErrBadBase);
  EXPECT_EQ(MbCloseMsg(pMsg), 0);
  EXPECT_EQ(pArea->numMsgs, 2u);
  EXPECT_EQ(Text(pArea, 1), "text 2");
  EXPECT_EQ(Text(pArea, 2), "text 4");
  MbCloseArea(pArea);
}

// A disk that fills up while a new message waits to go out: the write that completes its
// text fails with code 4 and the message is taken back, leaving the base as it was.
TEST_F(SqMessages, FullDiskTakesBackTheNewMessage) {
  AreaHandle* pArea = Create();
  ASSERT_EQ(MbLockArea(pArea), 0);
  ASSERT_TRUE(WriteMany(pArea, 2));
  MbUnlockArea(pArea);
  MbCloseArea(pArea);
  const std::string sqd = Sqd();

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // No file may grow past the data file's size now.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {sqd.size(), sqd.size()};
    int bad = setrlimit(RLIMIT_FSIZE, &lim) != 0;
    MbInitInfo info{};
    MbStartup(&info);
    AreaHandle* p = Open();
    bad |= (!p || MbLockArea(p) != 0) << 1;
    MsgHandle* pMsg = p ? MbOpenMsg(p, MbMsgCreate, 0) : nullptr;
    MsgHeader hdr = Header(SqTestMsg());
    std::string text(1000, 't');
    bad |= (!pMsg || MbWriteMsg(pMsg, 0, &hdr, nullptr, 0, 2000, 0, nullptr) != 0) << 2;
    bad |= (MbWriteMsg(pMsg, 1, nullptr, text.data(), 1000, 0, 0, nullptr) != 0) << 3;
    bad |= (MbWriteMsg(pMsg, 1, nullptr, text.data(), 1000, 0, 0, nullptr) != -1 ||
            MbLastError != kMbErrNoDisk) << 4;
    bad |= (MbCloseMsg(pMsg) != 0 || p->numMsgs != 2) << 5;
    bad |= (MbUnlockArea(p) != 0 || MbCloseArea(p) != 0) << 6;
    _exit(bad);
  }
  ASSERT_TRUE(SqChildSucceeded(pid));
  EXPECT_EQ(Sqd().size(), sqd.size());
  EXPECT_EQ(BaseHeader().numMsgs, 2u);
  EXPECT_EQ(BaseHeader().dwEndOfData, sqd.size());
  EXPECT_TRUE(Consistent());
  pArea = Open();
  ASSERT_NE(pArea, nullptr);
  EXPECT_EQ(Text(pArea, 2), "text 2");
  EXPECT_EQ(MbNextUid(pArea), 4u);
  MbCloseArea(pArea);
}

}  // namespace
