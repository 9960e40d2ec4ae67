// Opening and closing the BadMail area and echo areas, with their progress lines.
#include "mail/mail_areas.h"

#include "mail/mail_test_fixture.h"

namespace {

using AreasTest = MailTest;

TEST_F(AreasTest, BadMailAndEchoAreasOpenLockedAndCloseWithProgressLines) {
  RunFlags |= fVerbose;
  cfg.achBadMail = dir_.File("bad");
  AreaRec* pArea = MakeArea("SOME.ECHO", dir_.File("echo"));
  Captured c = Capture([&] {
    AreaHandle* pBad = FixOpenBadMail();
    ASSERT_NE(pBad, nullptr);
    FixCloseBadMail(pBad);
    AreaHandle* pEcho = FixOpenEchoArea(pArea);
    ASSERT_NE(pEcho, nullptr);
    EXPECT_TRUE(pEcho->fEcho);
    FixCloseEchoArea(pArea, pEcho);
  });
  EXPECT_EQ(c.out, "Opened BadMail folder: " + cfg.achBadMail + "/*.MSG\n"
                   "Closed BadMail folder: " + cfg.achBadMail + "/*.MSG\n"
                   "Opened EchoMail folder: " + dir_.File("echo") + "/*.MSG\n"
                   "Closed EchoMail folder: " + dir_.File("echo") + "/*.MSG\n");
}

TEST_F(AreasTest, SquishEchoAreaThatCannotBeOpenedNamesItsDataFile) {
  std::string base = dir_.File("sq/echo");
  dir_.Write("sq/echo.sqd/x", "");  // a folder where the data file belongs
  AreaRec* pArea = MakeArea("SQ.ECHO", base);
  pArea->pszSqshFlags = UtiStrDup("-$ ");
  Captured c = Capture([&] { EXPECT_EQ(FixOpenEchoArea(pArea), nullptr); });
  UtiFree(pArea->pszSqshFlags);
  EXPECT_EQ(c.err, "! Can't open SQ.ECHO area mail folder -- base locked or does not exist: '" +
                       base + ".SQD'\n");
}

// A damaged or locked BadMail base is passed over with its log line; the run goes on.
TEST_F(AreasTest, BadMailThatCannotBeOpenedIsLoggedAndPassedOver) {
  cfg.achBadMail = dir_.File("sq/bad");
  RunFlags |= fBadMailSquish;
  dir_.Write("sq/bad.sqd/x", "");  // a folder where the data file belongs
  Captured c = Capture([] { EXPECT_EQ(FixOpenBadMail(), nullptr); });
  EXPECT_EQ(c.err, "! Can't open BadMail folder -- base locked or does not exist\n");
}

TEST_F(AreasTest, NetmailOpensOnceAndClosesOnce) {
  AreaHandle* pOpen = pNetMail;
  FixOpenNetMail();
  EXPECT_EQ(pNetMail, pOpen);
  FixCloseNetMail();
  EXPECT_EQ(pNetMail, nullptr);
  FixCloseNetMail();  // nothing left to close
}

}  // namespace
