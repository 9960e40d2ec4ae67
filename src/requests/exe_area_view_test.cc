// The area view gives what a walk of the list gives, also after the list has changed.
#include "requests/exe_area_view.h"

#include <string>
#include <vector>

#include "config/cfg_test_fixture.h"
#include "mail/mail_test_fixture.h"
#include "util/uti_wild.h"

namespace {

class AreaViewTest : public MailTest {
 protected:
  void SetUp() override {
    // The areas of earlier cases stay reachable for the leak checker.
    static std::vector<CfgSettings>* pEarlier = new std::vector<CfgSettings>;
    pEarlier->push_back(cfg);
    MailTest::SetUp();
  }

  // The tags of the matching areas, as the view gives them and as a list walk does.
  static std::string Viewed(const char* pszMask) {
    std::vector<AreaRec*> areas;
    ExeMatchingAreas(pszMask, areas);
    std::string tags;
    for (const AreaRec* p : areas) tags += std::string(tags.empty() ? "" : " ") + p->achTag;
    return tags;
  }
  static std::string Walked(const char* pszMask) {
    std::string tags;
    for (const AreaRec* p = cfg.pAreas; p; p = p->pNext) {
      if (UtiWildMatch(p->achTag, pszMask)) tags += std::string(tags.empty() ? "" : " ") + p->achTag;
    }
    return tags;
  }
};

TEST_F(AreaViewTest, MatchesInListOrderAsAWalkDoes) {
  // Not sorted: the list order is the file order.
  for (const char* pszTag : {"ru.golded", "RU.FIDO", "Ru.Fido.Talk", "SU.GENERAL", "RU.", "RUS.X", "RU*STAR",
                             "A[B]", "ru.fido"}) {
    UtiCreateArea(pszTag, 'A');
  }
  const char* const masks[] = {"RU.*", "ru.f*", "R?.*", "*", "*fido*", "[rs]U.*", "[A-Z]U.*", "RU\\*STAR",
                               "RU*", "A[[]B]", "RU.FIDO", "ZZ*", "RU.FIDO.TALK?"};
  // The first masks are matched by walking the list, the later ones through the view.
  for (int round = 0; round < 3; ++round) {
    for (const char* pszMask : masks) {
      SCOPED_TRACE(pszMask);
      EXPECT_EQ(Viewed(pszMask), Walked(pszMask));
    }
  }
  EXPECT_EQ(Viewed("ru.f*"), "RU.FIDO Ru.Fido.Talk ru.fido");
  EXPECT_EQ(ExeLongestTag(), 12);

  // Areas that come and go are seen at once, by the walks and by the view taken anew.
  AreaRec* pNew = UtiCreateArea("RU.FIDO.A.VERY.LONG.TAG", 'B');
  for (int i = 0; i < 40; ++i) EXPECT_EQ(Viewed("RU.FIDO*"), Walked("RU.FIDO*"));
  EXPECT_EQ(ExeLongestTag(), 23);
  UtiUnlinkArea(pNew);
  CfgKeepArea(pNew);  // out of the list, as destroyed areas are, not lost
  EXPECT_EQ(ExeLongestTag(), 12);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(Viewed("RU.FIDO*"), "RU.FIDO Ru.Fido.Talk ru.fido");
}

}  // namespace
