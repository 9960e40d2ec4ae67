#include "config/cfg_records.h"

#include <gtest/gtest.h>

#include <cstring>

#include "config/cfg_test_fixture.h"
#include "util/uti_list.h"

namespace {

TEST(CfgRecords, AreaCarriesItsTag) {
  AreaRec* pArea = CfgAllocArea("Fido.Tech extra", 9);
  ASSERT_NE(pArea, nullptr);
  EXPECT_STREQ(pArea->achTag, "Fido.Tech");  // case kept
  EXPECT_EQ(pArea->pPrev, nullptr);
  EXPECT_EQ(pArea->pLinks, nullptr);
  EXPECT_EQ(pArea->flags, 0);
  UtiFree(pArea);

  PackerRec* pPacker = CfgAllocPacker("Zip");
  ASSERT_NE(pPacker, nullptr);
  EXPECT_STREQ(pPacker->achName, "Zip");
  UtiFree(pPacker);
  EXPECT_EQ(CfgAllocArea(nullptr), nullptr);
}

TEST(CfgRecords, FlagTablesInDumpOrder) {
  std::string letters;
  uint32_t all = 0;
  for (const FlagLetters& f : akNodeFlagLetters) {
    letters += std::string(f.pszLetters) + " ";
    EXPECT_EQ(all & f.bit, 0) << f.pszLetters;  // every bit once
    all |= f.bit;
  }
  EXPECT_EQ(letters, "K H C P A O N V I R S F !C !D Y Z M E ");
  EXPECT_EQ(all, 0x3FFFFu);
  letters.clear();
  for (const FlagLetters& f : akUplinkFlagLetters) letters += f.pszLetters;
  EXPECT_EQ(letters, "A+*CN");
}

TEST(CfgRecords, ResetSettingsAndDestroyedLookup) {
  CfgKeepRecords();
  CfgResetSettings();
  EXPECT_EQ(cfg.wMaxLineLen, 78);
  EXPECT_EQ(cfg.pNewAreas, &cfg.newAreaDefault);
  EXPECT_EQ(cfg.pAreas, nullptr);
  EXPECT_EQ(netPrimary.zone, 0);

  AreaRec* pArea = CfgAllocArea("OLD.AREA");
  DestroyedRec* pGone = UtiNewRec<DestroyedRec>();
  pGone->pArea = pArea;
  UtiListInsert(&cfg.pDestroyed, pGone, -1);
  EXPECT_EQ(UtiFindDestroyedArea("old.area"), pGone);
  // One letter more must not match: the whole tag is compared, not its beginning.
  EXPECT_EQ(UtiFindDestroyedArea("OLD.AREAS"), nullptr);
  EXPECT_EQ(UtiFindDestroyedArea(nullptr), nullptr);
  // The area was never put into cfg.pAreas, so the test frees it itself.
  UtiFree(pArea);
  UtiListFree(&cfg.pDestroyed);
  CfgResetSettings();
}

}  // namespace
