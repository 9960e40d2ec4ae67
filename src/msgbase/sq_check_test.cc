// Damaged Squish bases: each row builds a valid base through the interface, damages it
// at one place, and expects the base to be refused with code 2 by the open or the lock,
// with both files left byte for byte as they were. What a stopped writer leaves is put
// right instead, and the caller is told once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/sq_test_support.h"

namespace {

// Field offsets used by the rows.
constexpr size_t kHdrCount = 4, kHdrNextUid = 20, kHdrFirst = 104, kHdrLast = 108, kHdrFirstFree = 112,
                 kHdrEnd = 120;
constexpr size_t kFrmMark = 0, kFrmNext = 4, kFrmPrev = 8, kFrmLen = 12, kFrmType = 24;
constexpr size_t kIdxFrame = 0, kIdxUid = 4;

// The base of every row: messages 1, 3, 4 and 5 of five written (2 was killed, so its
// frame heads the free chain). `msg[n]` is the frame of message n as numbered now.
struct Layout {
  uint32_t msg[5];  // msg[1] .. msg[4]
  uint32_t dwFree;
  size_t cbData;
};

class SqCheckTable : public SqTest {
 public:
  void SetUp() override {
    SqTest::SetUp();
    MbInitInfo info{};
    info.pfnBaseRepaired = [](const char* pszPath) { repaired_.emplace_back(pszPath); };
    MbStartup(&info);
    repaired_.clear();
  }

  void Put(const char* pszExt, size_t at, const std::string& bytes) { Patch(pszExt, at, bytes); }
  void PutHdr(size_t at, uint32_t v) { Put(".sqd", at, SqLe32(v)); }
  void PutFrm(uint32_t frame, size_t at, uint32_t v) { Put(".sqd", frame + at, SqLe32(v)); }
  void PutIdx(uint32_t num, size_t at, uint32_t v) { Put(".sqi", (num - 1) * 12 + at, SqLe32(v)); }

  Layout Build() {
    AreaHandle* pArea = Create();
    EXPECT_EQ(MbLockArea(pArea), 0);
    EXPECT_TRUE(WriteMany(pArea, 5));
    EXPECT_EQ(MbKillMsg(pArea, 2), 0);
    MbUnlockArea(pArea);
    MbCloseArea(pArea);
    EXPECT_TRUE(Consistent());
    Layout l{};
    for (uint32_t n = 1; n <= 4; ++n) l.msg[n] = IndexRec(n).dwFrame;
    l.dwFree = BaseHeader().dwFirstFree;
    l.cbData = Sqd().size();
    return l;
  }

  // The bases the layer said it put right, in order.
  static inline std::vector<std::string> repaired_;
};

struct Damage {
  const char* pszWhat;
  void (*fn)(SqCheckTable& t, const Layout& l);  // patches the files
};

using T = SqCheckTable&;
using L = const Layout&;

const Damage kDamages[] = {
    {"a wrong previous link", [](T t, L l) { t.PutFrm(l.msg[3], kFrmPrev, l.msg[1]); }},
    {"a previous link naming a free frame", [](T t, L l) { t.PutFrm(l.msg[2], kFrmPrev, l.dwFree); }},
    {"a bad frame mark", [](T t, L l) { t.PutFrm(l.msg[3], kFrmMark, 0x12345678); }},
    {"an unknown frame type", [](T t, L l) { t.PutFrm(l.msg[2], kFrmType, 7); }},
    {"the end of data past the end of the file",
     [](T t, L l) { t.PutHdr(kHdrEnd, static_cast<uint32_t>(l.cbData + 100)); }},
    {"a frame running past the end of data", [](T t, L l) { t.PutFrm(l.msg[4], kFrmLen, 100000); }},
    {"a next link to the frame itself", [](T t, L l) { t.PutFrm(l.msg[2], kFrmNext, l.msg[2]); }},
    {"the last next link to the frame itself",
     [](T t, L l) { t.PutFrm(l.msg[4], kFrmNext, l.msg[4]); }},
    {"the last next link back to the first", [](T t, L l) { t.PutFrm(l.msg[4], kFrmNext, l.msg[1]); }},
    {"a next link skipping a message", [](T t, L l) { t.PutFrm(l.msg[1], kFrmNext, l.msg[3]); }},
    {"a count of 0 with messages in the chain",
     [](T t, L) { t.Put(".sqd", kHdrCount, SqLe32(0) + SqLe32(0)); }},
    {"a count below the chain", [](T t, L) { t.Put(".sqd", kHdrCount, SqLe32(3) + SqLe32(3)); }},
    {"a count above the chain, the index file as long",
     [](T t, L l) {
       t.Put(".sqd", kHdrCount, SqLe32(5) + SqLe32(5));
       t.PutHdr(kHdrNextUid, 7);
       t.Put(".sqi", 48, SqLe32(l.dwFree) + SqLe32(6) + SqLe32(0));
     }},
    {"a count above the index file's size",
     [](T t, L) { t.Put(".sqd", kHdrCount, SqLe32(5) + SqLe32(5)); }},
    {"an index record naming the free frame", [](T t, L l) { t.PutIdx(3, kIdxFrame, l.dwFree); }},
    {"an index record naming no frame", [](T t, L l) { t.PutIdx(2, kIdxFrame, l.msg[2] + 40); }},
    {"two index records swapped",
     [](T t, L l) {
       t.PutIdx(2, kIdxFrame, l.msg[3]);
       t.PutIdx(3, kIdxFrame, l.msg[2]);
     }},
    {"one frame named by two index records", [](T t, L l) { t.PutIdx(4, kIdxFrame, l.msg[3]); }},
    {"UIDs out of order", [](T t, L) { t.PutIdx(3, kIdxUid, 1); }},
    {"a UID at the next UID", [](T t, L) { t.PutIdx(4, kIdxUid, 6); }},
    {"the first frame at the second message", [](T t, L l) { t.PutHdr(kHdrFirst, l.msg[2]); }},
    {"the last frame at the first message", [](T t, L l) { t.PutHdr(kHdrLast, l.msg[1]); }},
    {"the free chain starting at a message frame",
     [](T t, L l) { t.PutHdr(kHdrFirstFree, l.msg[1]); }},
    {"a free frame's next link to itself", [](T t, L l) { t.PutFrm(l.dwFree, kFrmNext, l.dwFree); }},
    {"a free frame's next link to a message frame",
     [](T t, L l) { t.PutFrm(l.dwFree, kFrmNext, l.msg[4]); }},
    {"a free frame's previous link to a message frame",
     [](T t, L l) { t.PutFrm(l.dwFree, kFrmPrev, l.msg[1]); }},
};

TEST_F(SqCheckTable, DamagedBasesAreRefusedAndLeftAsTheyWere) {
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.pszWhat);
    const Layout l = Build();
    d.fn(*this, l);
    const std::string sqd = Sqd(), sqi = Sqi();
    for (uint16_t wMode : {MbAreaOpen, MbAreaOpenOrCreate}) {
      AreaHandle* pArea = MbOpenArea(base_.c_str(), wMode, MbKindSquish);
      if (pArea) {
        EXPECT_EQ(MbLockArea(pArea), -1);
        EXPECT_EQ(MbLastError, kMbErrBadBase);
        // Nothing of the refused base is written at the close either.
        EXPECT_EQ(MbCloseArea(pArea), 0);
      } else {
        EXPECT_EQ(MbLastError, kMbErrBadBase);
      }
    }
    // Without the area lock, a write takes the byte lock and is refused the same way.
    AreaHandle* pArea = Open();
    if (pArea) {
      EXPECT_EQ(MbOpenMsg(pArea, MbMsgCreate, 0), nullptr);
      EXPECT_EQ(MbLastError, kMbErrBadBase);
      EXPECT_EQ(MbKillMsg(pArea, 1), -1);
      EXPECT_EQ(MbLastError, kMbErrBadBase);
      MbCloseArea(pArea);
    }
    EXPECT_EQ(MbShutdown(), 0);
    EXPECT_TRUE(Sqd() == sqd);
    EXPECT_TRUE(Sqi() == sqi);
    EXPECT_TRUE(repaired_.empty());
  }
}

// States that a stop between two writes leaves are put right by the next lock, before
// anything else is written: the base then passes the checker without exception.
struct Leftover {
  const char* pszWhat;
  void (*fn)(SqCheckTable& t, const Layout& l);
  std::vector<std::string> texts;  // the messages afterwards
};

const Leftover kLeftovers[] = {
    {"a frame no chain reaches",
     [](T t, L) { t.Put(".sqd", kHdrFirstFree, SqLe32(0) + SqLe32(0)); },
     {"text 1", "text 3", "text 4", "text 5"}},
    {"bytes past the end of data", [](T t, L l) { t.Put(".sqd", l.cbData, std::string(100, 'x')); },
     {"text 1", "text 3", "text 4", "text 5"}},
    {"an index hash without the Recv bit of its message",
     [](T t, L l) { t.Put(".sqd", l.msg[2] + kSqFrameHeaderSize, SqLe32(kMsgRecv)); },
     {"text 1", "text 3", "text 4", "text 5"}},
    {"a kill stopped after marking the frame free",
     [](T t, L l) {
       t.PutFrm(l.msg[2], kFrmType, kSqFrameFree);
       t.PutFrm(l.msg[2], 16, 0);
       t.PutFrm(l.msg[2], 20, 0);
     },
     {"text 1", "text 4", "text 5"}},
};

TEST_F(SqCheckTable, WhatAStopLeavesIsPutRightAtTheNextLock) {
  TRV_NEED_FIXTURE("tools/sqcheck.py");  // the leftovers are told by the independent checker
  for (const Leftover& row : kLeftovers) {
    SCOPED_TRACE(row.pszWhat);
    const Layout l = Build();
    row.fn(*this, l);
    EXPECT_FALSE(Consistent());
    AreaHandle* pArea = Open();
    ASSERT_NE(pArea, nullptr);
    ASSERT_EQ(MbLockArea(pArea), 0);
    std::vector<std::string> texts;
    for (uint32_t n = 1; n <= pArea->numMsgs; ++n) texts.push_back(Text(pArea, n));
    EXPECT_EQ(texts, row.texts);
    EXPECT_TRUE(Consistent());
    EXPECT_EQ(MbUnlockArea(pArea), 0);
    EXPECT_EQ(MbCloseArea(pArea), 0);
    EXPECT_TRUE(Consistent());
    // Opened and checked again, the base is sound: the repair was told once.
    pArea = Open();
    ASSERT_NE(pArea, nullptr);
    ASSERT_EQ(MbLockArea(pArea), 0);
    EXPECT_EQ(MbUnlockArea(pArea), 0);
    EXPECT_EQ(MbCloseArea(pArea), 0);
    EXPECT_EQ(repaired_, std::vector<std::string>{base_});
    repaired_.clear();
  }
}

// The same base undamaged opens, and reading it under the lock changes no byte.
TEST_F(SqCheckTable, AnUndamagedBaseOpensAndReadingItWritesNothing) {
  Build();
  const std::string sqd = Sqd(), sqi = Sqi();
  AreaHandle* pArea = Open();
  ASSERT_NE(pArea, nullptr);
  ASSERT_EQ(MbLockArea(pArea), 0);
  EXPECT_EQ(pArea->numMsgs, 4u);
  EXPECT_EQ(Text(pArea, 2), "text 3");
  EXPECT_EQ(MbUnlockArea(pArea), 0);
  EXPECT_EQ(MbCloseArea(pArea), 0);
  EXPECT_TRUE(Sqd() == sqd);
  EXPECT_TRUE(Sqi() == sqi);
  EXPECT_TRUE(repaired_.empty());
}

// The index file may hold empty records or zeros past the count (another writer grows it
// ahead of need), and a chain whose header was made by another system opens as well.
TEST_F(SqCheckTable, RecordsPastTheCountAreAccepted) {
  Build();
  Put(".sqi", 48, SqLe32(0) + SqLe32(kSqEmptyUid) + SqLe32(kSqEmptyHash) + std::string(24, '\0'));
  AreaHandle* pArea = Open();
  ASSERT_NE(pArea, nullptr);
  ASSERT_EQ(MbLockArea(pArea), 0);
  EXPECT_EQ(Text(pArea, 4), "text 5");
  EXPECT_EQ(MbUnlockArea(pArea), 0);
  MbCloseArea(pArea);
  EXPECT_EQ(Sqi().size(), 48u);
  EXPECT_TRUE(Consistent());
}

}  // namespace
