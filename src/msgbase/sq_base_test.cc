// Squish bases as a whole: creating, opening and refusing bases, locks, the index kept
// in memory, limits and shutdown.
#include <gtest/gtest.h>

#include "msgbase/sq_int.h"
#include "msgbase/sq_test_support.h"

namespace {

using SqBase = SqTest;

TEST_F(SqBase, CreateWritesAFreshHeaderAndAnEmptyIndex) {
  AreaHandle* pArea = MbOpenArea(base_.c_str(), MbAreaCreate, MbKindSquish | MbKindEcho);
  ASSERT_NE(pArea, nullptr);
  EXPECT_EQ(MbLastError, kMbErrNone);
  EXPECT_EQ(pArea->wKind, MbKindSquish);
  EXPECT_EQ(pArea->fEcho, 1);
  EXPECT_EQ(pArea->numMsgs, 0u);
  EXPECT_EQ(pArea->wHeaderSize, 238);
  EXPECT_EQ(MbNextUid(pArea), 1u);
  EXPECT_EQ(MbGetHighWater(pArea), 0u);

  std::string sqd = Sqd();
  ASSERT_EQ(sqd.size(), 256u);
  EXPECT_EQ(Sqi().size(), 0u);
  std::string want(256, '\0');
  want.replace(0, 2, std::string("\x00\x01", 2));
  want.replace(20, 4, SqLe32(1));
  want.replace(24, base_.size(), base_);
  want.replace(120, 4, SqLe32(256));
  want.replace(130, 2, std::string("\x1c\x00", 2));
  EXPECT_EQ(sqd, want);
  EXPECT_EQ(MbCloseArea(pArea), 0);
  EXPECT_TRUE(Consistent());
}

TEST_F(SqBase, OpenModesAndMissingFiles) {
  // A missing base: mode 0 refuses it, mode 2 creates it.
  EXPECT_EQ(Open(), nullptr);
  EXPECT_EQ(MbLastError, kMbErrNoBase);
  EXPECT_FALSE(OsExists(base_ + ".sqd"));
  AreaHandle* pArea = MbOpenArea(base_.c_str(), MbAreaOpenOrCreate, MbKindSquish);
  ASSERT_NE(pArea, nullptr);
  ASSERT_TRUE(WriteMany(pArea, 2));
  MbCloseArea(pArea);

  EXPECT_EQ(MbOpenArea(base_.c_str(), 3, MbKindSquish), nullptr);
  EXPECT_EQ(MbLastError, kMbErrNoBase);
  EXPECT_EQ(MbOpenArea(nullptr, MbAreaOpenOrCreate, MbKindSquish), nullptr);
  EXPECT_EQ(MbLastError, kMbErrBadArg);

  // A data file whose index went missing keeps its messages: no new base over it.
  ASSERT_TRUE(OsDelete(base_ + ".sqi"));
  std::string sqd = Sqd();
  EXPECT_EQ(MbOpenArea(base_.c_str(), MbAreaOpenOrCreate, MbKindSquish), nullptr);
  EXPECT_EQ(MbLastError, kMbErrNoBase);
  EXPECT_EQ(Sqd(), sqd);
  EXPECT_FALSE(OsExists(base_ + ".sqi"));
}

TEST_F(SqBase, CreateReplacesExistingFiles) {
  AreaHandle* pArea = Create();
  ASSERT_TRUE(WriteMany(pArea, 3));
  MbCloseArea(pArea);
  pArea = Create();
  ASSERT_NE(pArea, nullptr);
  EXPECT_EQ(pArea->numMsgs, 0u);
  EXPECT_EQ(Sqd().size(), 256u);
  EXPECT_EQ(Sqi().size(), 0u);
  MbCloseArea(pArea);
}

TEST_F(SqBase, HeaderChecksOnOpen) {
  struct Case {
    const char* what;
    size_t at;
    std::string bytes;
    bool fOk;
  };
  const Case kCases[] = {
      {"as created", 0, "", true},
      {"count 5, high message 6", 4, SqLe32(5) + SqLe32(6), false},
      {"header length 1023", 0, std::string("\xff\x03", 2), true},
      {"header length 1024", 0, std::string("\x00\x04", 2), false},
      {"end of data 0", 120, SqLe32(0), false},
      {"first frame past the end", 104, SqLe32(257), false},
      {"frame header length 27", 130, std::string("\x1b\x00", 2), false},
  };
  for (const Case& c : kCases) {
    AreaHandle* pArea = Create();
    ASSERT_NE(pArea, nullptr);
    MbCloseArea(pArea);
    Patch(".sqd", c.at, c.bytes);
    pArea = Open();
    EXPECT_EQ(pArea != nullptr, c.fOk) << c.what;
    if (pArea) {
      MbCloseArea(pArea);
    } else {
      EXPECT_EQ(MbLastError, kMbErrBadBase) << c.what;
      // A damaged base is refused, never made anew.
      EXPECT_EQ(MbOpenArea(base_.c_str(), MbAreaOpenOrCreate, MbKindSquish), nullptr) << c.what;
    }
  }
}

TEST_F(SqBase, LockErrors) {
  AreaHandle* pArea = Create();
  ASSERT_NE(pArea, nullptr);
  EXPECT_EQ(MbUnlockArea(pArea), -1);
  EXPECT_EQ(MbLastError, kMbErrNotLocked);

  SqArea* pSq = SqData(pArea);
  ASSERT_TRUE(SqHeaderLock(pSq));
  EXPECT_FALSE(SqHeaderLock(pSq));
  EXPECT_EQ(MbLastError, kMbErrInUse);
  EXPECT_TRUE(SqHeaderUnlock(pSq));
  EXPECT_FALSE(SqHeaderUnlock(pSq));
  EXPECT_EQ(MbLastError, kMbErrNotLocked);
  MbCloseArea(pArea);
}

TEST_F(SqBase, AreaLocksNestAndHoldTheByteAgainstOthers) {
  AreaHandle* pArea = Create();
  ASSERT_NE(pArea, nullptr);
  OsFile other;
  ASSERT_TRUE(other.Open(base_ + ".sqd", kOsRead | kOsWrite));
  ASSERT_EQ(MbLockArea(pArea), 0);
  ASSERT_EQ(MbLockArea(pArea), 0);
  EXPECT_FALSE(other.LockByte(0));
  // Closing an unrelated descriptor of the data file keeps the lock.
  {
    OsFile third;
    ASSERT_TRUE(third.Open(base_ + ".sqd", kOsRead));
  }
  EXPECT_FALSE(other.LockByte(0));
  ASSERT_EQ(MbUnlockArea(pArea), 0);
  EXPECT_FALSE(other.LockByte(0));  // only the outermost unlock releases
  ASSERT_EQ(MbUnlockArea(pArea), 0);
  EXPECT_TRUE(other.LockByte(0));
  EXPECT_TRUE(other.UnlockByte(0));
  MbCloseArea(pArea);
}

// Under the area lock every finished operation is in the files at once: the index holds
// exactly the counted records and the base header counts them.
TEST_F(SqBase, IndexAndHeaderFollowEveryOperationWhileLocked) {
  AreaHandle* pArea = Create();
  ASSERT_EQ(MbLockArea(pArea), 0);
  for (uint32_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(WriteMany(pArea, 1));
    EXPECT_EQ(Sqi().size(), n * 12u);
    EXPECT_EQ(BaseHeader().numMsgs, n);
    EXPECT_TRUE(Consistent()) << n;
  }
  // A new message counts in the files once its text is complete, not at its open.
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, 0);
  ASSERT_NE(pMsg, nullptr);
  MsgHeader hdr = Header(SqTestMsg());
  ASSERT_EQ(MbWriteMsg(pMsg, 0, &hdr, nullptr, 0, 4, 0, nullptr), 0);
  EXPECT_EQ(pArea->numMsgs, 4u);
  EXPECT_EQ(BaseHeader().numMsgs, 3u);
  EXPECT_EQ(BaseHeader().dwNextUid, 4u);
  EXPECT_EQ(Sqi().size(), 36u);
  ASSERT_EQ(MbWriteMsg(pMsg, 1, nullptr, "four", 4, 0, 0, nullptr), 0);
  EXPECT_EQ(BaseHeader().numMsgs, 4u);
  EXPECT_EQ(BaseHeader().dwNextUid, 5u);
  EXPECT_TRUE(Consistent());
  ASSERT_EQ(MbCloseMsg(pMsg), 0);
  ASSERT_EQ(MbKillMsg(pArea, 2), 0);
  EXPECT_EQ(BaseHeader().numMsgs, 3u);
  EXPECT_EQ(Sqi().size(), 36u);
  EXPECT_TRUE(Consistent());
  const std::string sqd = Sqd(), sqi = Sqi();
  ASSERT_EQ(MbUnlockArea(pArea), 0);
  EXPECT_EQ(Sqd(), sqd);
  EXPECT_EQ(Sqi(), sqi);
  const uint32_t uids[] = {1, 3, 4};
  for (uint32_t n = 1; n <= 3; ++n) EXPECT_EQ(IndexRec(n).dwUid, uids[n - 1]);
  MbCloseArea(pArea);
}

TEST_F(SqBase, SearchWithoutTheLockLeavesTheIndexOfOthersAlone) {
  AreaHandle* pArea = Create();
  ASSERT_TRUE(WriteMany(pArea, 2));
  // Another writer adds two messages while this handle still counts two.
  AreaHandle* pOther = Open();
  ASSERT_EQ(MbLockArea(pOther), 0);
  ASSERT_TRUE(WriteMany(pOther, 2));
  ASSERT_EQ(MbUnlockArea(pOther), 0);
  MbCloseArea(pOther);
  EXPECT_EQ(MbUidToNumber(pArea, 2, MbUidExact), 2u);
  EXPECT_EQ(MbGetHighWater(pArea), 0u);
  EXPECT_EQ(Sqi().size(), 4u * 12u);
  MbCloseArea(pArea);
  EXPECT_TRUE(Consistent());
}

TEST_F(SqBase, IndexChangesWithoutTheLockGoStraightToTheFile) {
  AreaHandle* pArea = Create();
  ASSERT_TRUE(WriteMany(pArea, 4));
  EXPECT_EQ(Sqi().size(), 4u * 12u);
  ASSERT_EQ(MbKillMsg(pArea, 2), 0);
  // The later records moved down and the file holds the counted ones.
  EXPECT_EQ(IndexRec(2).dwUid, 3u);
  EXPECT_EQ(IndexRec(3).dwUid, 4u);
  EXPECT_EQ(Sqi().size(), 3u * 12u);
  EXPECT_EQ(Text(pArea, 3), "text 4");
  EXPECT_TRUE(Consistent());
  MbCloseArea(pArea);
}

TEST_F(SqBase, SetLimits) {
  AreaHandle* pArea = Create();
  ASSERT_NE(pArea, nullptr);
  // A mark in the base name field: any header write would clear it.
  Patch(".sqd", 24, "MARK");
  ASSERT_EQ(Sqd().substr(24, 4), "MARK");
  EXPECT_EQ(MbSetLimits(pArea, MbKeepLimit, MbKeepLimit, MbKeepLimit), 0);
  EXPECT_EQ(MbSetLimits(pArea, 0, 0, 0), 0);  // the stored values
  EXPECT_EQ(Sqd().substr(24, 4), "MARK");

  EXPECT_EQ(MbSetLimits(pArea, 500, 0x10005, 30), 0);
  SqBaseHeader hdr = BaseHeader();
  EXPECT_EQ(hdr.maxMsgs, 500u);
  EXPECT_EQ(hdr.dwSkip, 5u);  // kept in 16 bits
  EXPECT_EQ(hdr.wKeepDays, 30);
  EXPECT_EQ(hdr.achBase[0], '\0');
  EXPECT_EQ(MbSetLimits(pArea, MbKeepLimit, 7, MbKeepLimit), 0);
  hdr = BaseHeader();
  EXPECT_EQ(hdr.maxMsgs, 500u);
  EXPECT_EQ(hdr.dwSkip, 7u);
  EXPECT_EQ(hdr.wKeepDays, 30);
  MbCloseArea(pArea);
}

TEST_F(SqBase, CloseAndShutdownReleaseEverything) {
  AreaHandle* pArea = Create();
  ASSERT_EQ(MbLockArea(pArea), 0);
  ASSERT_EQ(MbLockArea(pArea), 0);
  ASSERT_TRUE(WriteMany(pArea, 2));
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, 0);  // never written
  ASSERT_NE(pMsg, nullptr);
  std::string other = dir_.File("other");
  AreaHandle* pOther = MbOpenArea(other.c_str(), MbAreaOpenOrCreate, MbKindSquish);
  ASSERT_NE(pOther, nullptr);
  ASSERT_EQ(MbLockArea(pOther), 0);

  EXPECT_EQ(MbShutdown(), 0);
  // Both locks are gone, the index is written back and the unwritten message dropped.
  for (const std::string& b : {base_, other}) {
    OsFile f;
    ASSERT_TRUE(f.Open(b + ".sqd", kOsRead | kOsWrite));
    EXPECT_TRUE(f.LockByte(0)) << b;
  }
  EXPECT_EQ(Sqi().size(), 24u);
  EXPECT_EQ(BaseHeader().numMsgs, 2u);
  EXPECT_TRUE(Consistent());
  EXPECT_EQ(MbShutdown(), 0);  // nothing left to close
}

// Cuts a base with messages and free frames at every length of either file: each cut
// must be refused or read cleanly, never crash or run away.
TEST_F(SqBase, CutFilesAreRefusedCleanly) {
  AreaHandle* pArea = Create();
  ASSERT_EQ(MbLockArea(pArea), 0);
  for (int i = 0; i < 3; ++i) {
    SqTestMsg m;
    m.ctrl = "\x01MSGID: 2:5020/1 " + std::to_string(i);
    m.text = std::string(40 + i, 'x');
    ASSERT_TRUE(Write(pArea, m));
  }
  ASSERT_EQ(MbKillMsg(pArea, 2), 0);
  MbUnlockArea(pArea);
  MbCloseArea(pArea);
  const std::string sqd = Sqd(), sqi = Sqi();
  for (int which = 0; which < 2; ++which) {
    const std::string& whole = which == 0 ? sqd : sqi;
    for (size_t len = 0; len < whole.size(); ++len) {
      dir_.Write("area.sqd", which == 0 ? sqd.substr(0, len) : sqd);
      dir_.Write("area.sqi", which == 1 ? sqi.substr(0, len) : sqi);
      AreaHandle* p = Open();
      if (which == 0 && len < 256) {
        EXPECT_EQ(p, nullptr) << len;
        EXPECT_EQ(MbLastError, kMbErrBadBase) << len;
      }
      if (!p) continue;
      if (MbLockArea(p) == 0) {
        for (uint32_t n = 1; n <= p->numHigh; ++n) {
          MsgHandle* pMsg = MbOpenMsg(p, MbMsgRead, n);
          if (!pMsg) continue;
          MsgHeader hdr;
          char ctrl[64], text[64];
          MbReadMsg(pMsg, &hdr, 0, sizeof text, text, sizeof ctrl, ctrl);
          MbCloseMsg(pMsg);
        }
        SqTestMsg m;
        m.text = "new";
        Write(p, m);
        MbUnlockArea(p);
      }
      EXPECT_EQ(MbCloseArea(p), 0);
    }
  }
}

}  // namespace
