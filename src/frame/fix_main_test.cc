/*
 * Checks how FixSettleChangeMarks treats the change marks of two areas and the packer list, with
 * and without fUpdateConfigs. The fixture links the areas by hand into the global cfg, so setup
 * and teardown reset that shared state around each test.
 */
#include "frame/fix_main.h"

#include <gtest/gtest.h>

#include "config/cfg_records.h"
#include "frame/run_state.h"
#include "frame/alloc.h"
#include "util/uti_strings.h"

namespace {

// Two areas marked by reading, and a packer list.
class SettleTest : public testing::Test {
 protected:
  void SetUp() override {
    CfgResetSettings();
    pFirst = CfgAllocArea("AREA.ONE");
    pSecond = CfgAllocArea("AREA.TWO");
    ASSERT_TRUE(pFirst && pSecond);
    // The two areas carry different marks, so a clear that missed one bit or stopped at the first
    // area would show.
    pFirst->flags = fSqshChanged | fOwnChanged;
    pSecond->flags = fOwnChanged;
    pFirst->pNext = pSecond;
    pSecond->pPrev = pFirst;
    cfg.pAreas = pFirst;
  }
  void TearDown() override {
    UtiFree(pFirst);
    UtiFree(pSecond);
    CfgResetSettings();
    RunFlags = 0;
  }
  AreaRec* pFirst = nullptr;
  AreaRec* pSecond = nullptr;
};

}  // namespace

TEST_F(SettleTest, WithoutOptionUTheMarksOfReadingAreDropped) {
  RunFlags = 0;
  FixSettleChangeMarks();
  EXPECT_EQ(pFirst->flags & (fSqshChanged | fOwnChanged), 0);
  EXPECT_EQ(pSecond->flags & (fSqshChanged | fOwnChanged), 0);
  EXPECT_EQ(cfg.fPackersChanged, 0);
}

TEST_F(SettleTest, WithOptionUMarksStayAndAllowedPackersAreRewritten) {
  RunFlags = fUpdateConfigs;
  FixSettleChangeMarks();
  EXPECT_EQ(pFirst->flags, fSqshChanged | fOwnChanged);
  EXPECT_EQ(cfg.fPackersChanged, 0);  // no packer may be chosen

  TagString* pList = nullptr;
  ASSERT_NE(UtiTagListAdd(&pList, "ZIP", -1, -1), nullptr);
  // One allowed packer is enough: the same call that left fPackersChanged at 0 now sets it.
  cfg.pAllowPacker = pList;
  FixSettleChangeMarks();
  EXPECT_EQ(cfg.fPackersChanged, 1);
  UtiFree(pList);
}
