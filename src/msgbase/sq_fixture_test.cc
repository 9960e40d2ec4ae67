// Squish bases written by other software on public systems: read them whole, then add
// and kill messages and check that they still read back and stay consistent.
#include <gtest/gtest.h>

#include <string>

#include "msgbase/sq_test_support.h"

namespace {

// The tests work on a copy of a stored base, so kills and writes leave the fixture itself
// untouched and a test can compare its copy with the original afterwards.
class SqRealBase : public SqTest {
 protected:
  void SetUp() override {
    SqTest::SetUp();
    TRV_NEED_FIXTURE("squish");
  }

  // Copies a fixture base (folder/name) into the test folder as "area".
  void CopyFixture(const std::string& folder, const std::string& name) {
    // Both files must come from the same base, because the index records hold frame offsets into
    // the data file. A failed ASSERT_TRUE returns only from this helper, so callers wrap the call
    // in ASSERT_NO_FATAL_FAILURE to end the test as well.
    for (const char* pszExt : {".sqd", ".sqi"}) {
      ASSERT_TRUE(OsCopyFile(FixturePath("squish/" + folder + "/" + name + pszExt),
                             base_ + pszExt));
    }
  }

  // Reads every message as the program's scans do; returns how many read completely.
  static uint32_t Scan(AreaHandle* pArea) {
    uint32_t numRead = 0;
    std::string text;
    // A number that does not open is passed over and just lowers the result, so callers find
    // losses by comparing it with the expected message count.
    for (uint32_t n = 1; n <= pArea->numHigh; ++n) {
      MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgRead, n);
      if (!pMsg) continue;
      MsgHeader hdr;
      char ctrl[511];
      uint32_t uid = MbNumberToUid(pArea, n);
      // The header and control information are read first, with no text asked for. A UID of 0
      // counts as a failure even when the message itself can be read.
      bool fOk = uid != 0 && MbReadMsg(pMsg, &hdr, 0, 0, nullptr, sizeof ctrl, ctrl) == 0;
      uint32_t cbText = MbTextLength(pMsg);
      text.assign(cbText, '\0');
      // After a failed header read the text is not read at all. Otherwise the call must return
      // exactly the stored length, so a short read is not counted.
      fOk = fOk && MbReadMsg(pMsg, nullptr, 0, cbText, text.data(), 0, nullptr) ==
                       static_cast<int32_t>(cbText);
      MbCloseMsg(pMsg);
      if (fOk) ++numRead;
    }
    return numRead;
  }
};

TEST_F(SqRealBase, ReadsEveryMessageOfAnEchoBase) {
  ASSERT_NO_FATAL_FAILURE(CopyFixture("ru.linux.chainik", "ru.linux.chainik"));
  AreaHandle* pArea = MbOpenArea(base_.c_str(), MbAreaOpenOrCreate, MbKindSquish | MbKindEcho);
  ASSERT_NE(pArea, nullptr);
  ASSERT_EQ(MbLockArea(pArea), 0);
  EXPECT_EQ(pArea->numMsgs, 1834u);
  EXPECT_EQ(pArea->numHigh, 1834u);
  // The UIDs run from 1 to 1834 without a gap, which is why number and UID are equal in the
  // lookups below.
  EXPECT_EQ(MbNextUid(pArea), 1835u);
  EXPECT_EQ(MbGetHighWater(pArea), 0u);
  EXPECT_EQ(Scan(pArea), 1834u);
  EXPECT_EQ(MbNumberToUid(pArea, 1), 1u);
  EXPECT_EQ(MbNumberToUid(pArea, 1834), 1834u);
  EXPECT_EQ(MbUidToNumber(pArea, 917, MbUidExact), 917u);

  struct Case {
    uint32_t num;
    const char* pszFrom;
    const char* pszTo;
    NetAddr netOrig;
    const char* pszDate;
    const char* pszCtrlStart;
    const char* pszTextStart;
    uint32_t cbText;
  };
  // The first two messages and the last one. The literal is split before CHRS because C is a hex
  // digit and would otherwise be taken into the \x01 escape.
  static const Case kCases[] = {
      {1, "Denis Chernayev", "Kostya Pakhomov", {2, 5030, 830, 57}, "19 Apr 12  19:51:02",
       "\x01REPLY: 2:4625/46 4f8dc814\x01MSGID: 2:5030/830.57@fidonet 4f903477\x01" "CHRS: CP866 2",
       "Hi, Kostya!\r\r", 978},
      {2, "Kostya Pakhomov", "Rinat H. Sadretdinow", {2, 4625, 46, 0}, "19 Apr 12  21:47:34",
       "\x01REPLY: <1187448185@ddt.demos.su> 3a5debd0\x01MSGID: 2:4625/46 4f905dd8",
       "Hi, Rinat!\r\r", 1314},
      {1834, "Maxim Gribanov", "All", {2, 5064, 56, 0}, "07 May 14  11:47:42",
       "\x01TID: hpt/lnx 1.4.0-sta 16-02-06\x01MSGID: 2:5064/56 5369e5f0",
       "\x8f\xe0\xa8\xa2\xa5\xe2, All!\r\r", 1906},
  };
  for (const Case& c : kCases) {
    MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgRead, c.num);
    ASSERT_NE(pMsg, nullptr) << c.num;
    MsgHeader hdr;
    // The buffer starts as zeros and the read is offered one byte less than its size, so the
    // control information ends in a NUL when it is turned into a string below.
    char ctrl[511] = {};
    ASSERT_EQ(MbReadMsg(pMsg, &hdr, 0, 0, nullptr, sizeof ctrl - 1, ctrl), 0);
    EXPECT_STREQ(hdr.achFrom, c.pszFrom);
    EXPECT_STREQ(hdr.achTo, c.pszTo);
    EXPECT_EQ(hdr.netOrig, c.netOrig) << c.num;
    EXPECT_EQ((NetAddr{2, 5020, 9696, 0}), hdr.netDest) << c.num;
    EXPECT_STREQ(hdr.achFtsDate, c.pszDate);
    EXPECT_EQ(hdr.dwAttr, 0u) << c.num;
    EXPECT_EQ(std::string(ctrl).substr(0, std::strlen(c.pszCtrlStart)), c.pszCtrlStart);
    EXPECT_EQ(MbTextLength(pMsg), c.cbText);
    std::string text(c.cbText, '\0');
    EXPECT_EQ(MbReadMsg(pMsg, nullptr, 0, c.cbText, text.data(), 0, nullptr),
              static_cast<int32_t>(c.cbText));
    EXPECT_EQ(text.substr(0, std::strlen(c.pszTextStart)), c.pszTextStart);
    MbCloseMsg(pMsg);
  }
  EXPECT_EQ(MbUnlockArea(pArea), 0);
  EXPECT_EQ(MbCloseArea(pArea), 0);
  // Reading changes nothing.
  std::string orig;
  // The comparison comes after unlock and close, since releasing the area is also a point where a
  // base could be written.
  ASSERT_TRUE(OsReadFile(FixturePath("squish/ru.linux.chainik/ru.linux.chainik.sqd"), orig));
  EXPECT_EQ(Sqd(), orig);
}

TEST_F(SqRealBase, AddingAndKillingKeepsTheBaseConsistent) {
  ASSERT_NO_FATAL_FAILURE(CopyFixture("ru.linux.chainik", "ru.linux.chainik"));
  AreaHandle* pArea = Open();
  ASSERT_NE(pArea, nullptr);
  ASSERT_EQ(MbLockArea(pArea), 0);
  // Killing from the highest number down keeps the numbers still to be killed valid: removing 1
  // first would turn message 2 into number 1.
  for (uint32_t n : {1834u, 1000u, 500u, 2u, 1u}) ASSERT_EQ(MbKillMsg(pArea, n), 0) << n;
  for (int i = 0; i < 3; ++i) {
    SqTestMsg m;
    m.ctrl = "\x01MSGID: 2:5020/1 " + std::to_string(1000 + i);
    m.text = "Added " + std::to_string(i) + "\r" + std::string(300 * i, '.');
    ASSERT_TRUE(Write(pArea, m));
  }
  // 1834 messages less 5 killed plus 3 added.
  EXPECT_EQ(pArea->numMsgs, 1832u);
  ASSERT_EQ(MbUnlockArea(pArea), 0);
  ASSERT_EQ(MbCloseArea(pArea), 0);
  EXPECT_TRUE(Consistent());

  // Opening the base again makes the checks below depend on what reached the files, not on what
  // the first handle held in memory.
  pArea = Open();
  ASSERT_NE(pArea, nullptr);
  ASSERT_EQ(MbLockArea(pArea), 0);
  EXPECT_EQ(Scan(pArea), 1832u);
  EXPECT_EQ(MbNumberToUid(pArea, 1), 3u);
  // Four killed UIDs (1, 2, 500 and 1000) lie below 1833, so that message is now number 1829, the
  // last of the old ones.
  EXPECT_EQ(MbNumberToUid(pArea, 1829), 1833u);
  // The killed top UID 1834 is not given out again: the additions continue at 1835 and end at
  // 1837.
  EXPECT_EQ(MbNumberToUid(pArea, 1832), 1837u);
  EXPECT_EQ(Text(pArea, 1830).substr(0, 8), "Added 0\r");
  EXPECT_EQ(Text(pArea, 1832).size(), 8u + 600u);
  EXPECT_EQ(MbUidToNumber(pArea, 1000, MbUidExact), 0u);
  // UID 1000 is gone, so the upward search settles on 1001, which has four killed UIDs below it
  // and is therefore number 997.
  EXPECT_EQ(MbUidToNumber(pArea, 1000, MbUidUp), 997u);
  MbUnlockArea(pArea);
  MbCloseArea(pArea);
}

TEST_F(SqRealBase, NewlyCreatedBaseFromAnotherSystem) {
  ASSERT_NO_FATAL_FAILURE(CopyFixture("empty", "ru.linux.chainik"));
  AreaHandle* pArea = MbOpenArea(base_.c_str(), MbAreaOpenOrCreate, MbKindSquish | MbKindEcho);
  ASSERT_NE(pArea, nullptr);
  EXPECT_EQ(pArea->numMsgs, 0u);
  // This base starts at next UID 2 though it holds no messages, so number 1 gets UID 2 and two
  // writes leave the next UID at 4.
  EXPECT_EQ(MbNextUid(pArea), 2u);
  ASSERT_EQ(MbLockArea(pArea), 0);
  ASSERT_TRUE(WriteMany(pArea, 2));
  EXPECT_EQ(MbNumberToUid(pArea, 1), 2u);
  ASSERT_EQ(MbUnlockArea(pArea), 0);
  MbCloseArea(pArea);
  EXPECT_EQ(BaseHeader().dwNextUid, 4u);
  EXPECT_TRUE(Consistent());
}

}  // namespace
