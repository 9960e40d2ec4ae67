/*
 * Runs the notification functions on a small test system and checks the netmail, the log and the
 * notify file they leave. SetUp takes the commit lock and fills the target lists; the request and
 * idle lists name an echo area that does not exist, so their posts fail on purpose. Each test
 * creates areas or records, calls the functions inside Capture and reads the results back through
 * Sent, Netmail or the test folder. File text is expected only after UtiCommitRun.
 */
#include "queue/que_announce.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/cfg_ops.h"
#include "mail/mail_test_fixture.h"
#include "queue/que_notify.h"
#include "util/uti_commit.h"

namespace {

// A system whose notifications go to one address, one echo area and one file.
class AnnounceTest : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    // Headings contain formatted times, so the zone is fixed to UTC and tzset makes the C library
    // read it again.
    setenv("TZ", "UTC0", 1);
    tzset();
    UtiCommitReset();
    ASSERT_TRUE(UtiCommitLock(dir_.File("Tarvik.LCK"), dir_.File("Tarvik.CMT")));
    // Does not get fCreated, so the area that receives the posts is not itself announced as new.
    notes_ = Keep(UtiCreateArea("HUB.NOTES", 'A'));
    notes_->pszPath = UtiStrDup(dir_.File("notes").c_str());
    file_ = dir_.File("notify.txt");
    pszFile_ = UtiStrDup(file_.c_str());
    for (NewAreaInfo* p : {&cfg.newAreaDefault}) {
      p->anetNotify[0] = kNode;
      // A literal that nobody frees, unlike pszFile_, which is allocated and freed in TearDown.
      p->apszNotifyArea[0] = const_cast<char*>("HUB.NOTES");
      p->apszNotifyFile[0] = pszFile_;
    }
    cfg.anetFreqNotify[0] = kNode;
    cfg.apszFreqNotifyArea[0] = const_cast<char*>("NO.SUCH");
    cfg.apszFreqNotifyFile[0] = pszFile_;
    cfg.anetIdleNotify[0] = kNode;
    // No file is set for idle notifications, so they reach only the netmail address.
    cfg.apszIdleNotifyArea[0] = const_cast<char*>("NO.SUCH");
  }
  void TearDown() override {
    for (AreaRec* pArea : created_) {
      // Taken out of the area list before its memory goes, so the list does not keep a pointer to
      // a freed area.
      UtiUnlinkArea(pArea);
      UtiFree(pArea->pszDescr);
      UtiFree(pArea->pszSqshFlags);
      UtiFree(pArea->pszPath);
      UtiFree(pArea);
    }
    UtiFreeNotifies();
    UtiCommitReset();
    // Two target lists share this one string, so it is freed once, here.
    UtiFree(pszFile_);
    unsetenv("TZ");
    tzset();
    MailTest::TearDown();
  }

  // Hands the area to TearDown, which unlinks and frees it, and returns it for use in the same
  // expression.
  AreaRec* Keep(AreaRec* pArea) {
    created_.push_back(pArea);
    return pArea;
  }
  AreaRec* NewArea(const char* pszTag, const char* pszDescr, const char* pszFlags = nullptr) {
    AreaRec* pArea = Keep(UtiCreateArea(pszTag, 'A'));
    // Without this flag ExeNotifyNewAreas passes the area over.
    pArea->flags |= fCreated;
    // The strings are duplicated because TearDown frees them.
    pArea->pszDescr = pszDescr ? UtiStrDup(pszDescr) : nullptr;
    pArea->pszSqshFlags = pszFlags ? UtiStrDup(pszFlags) : nullptr;
    return pArea;
  }
  NotifyRec* Record(const char* pszTag, uint8_t chType, uint32_t dwTime = 0) {
    NotifyRec* p = UtiAddNotify(pszTag, chType);
    // Set explicitly so that the test decides the grouping; records left at time 0 share one
    // group.
    p->dwTime = dwTime;
    return p;
  }
  // The netmail written, subject and text (line feeds for carriage returns).
  std::vector<std::pair<std::string, std::string>> Sent() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const TestMsg& m : Netmail()) out.emplace_back(m.hdr.achSubj, Lf(m.text));
    return out;
  }

  std::vector<AreaRec*> created_;
  AreaRec* notes_ = nullptr;
  std::string file_;
  char* pszFile_ = nullptr;
};

TEST_F(AnnounceTest, NewAreasOfOneCreatorGoInOneTextToEveryTarget) {
  NewArea("NEW.ONE", "First one");
  NewArea("NEW.TWO", nullptr, "-$ -0");
  // An empty description must look the same as a missing one: the tag alone, without quotes.
  NewArea("NEW.THREE", "");
  Captured c = Capture([] { ExeNotifyNewAreas(); });
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u) << c.err;
  EXPECT_EQ(sent[0].first, "New areas created at 2:5020/9999 by node 2:5020/9999");
  // rfind with position 0 tests only the beginning, so whatever follows the list in the message
  // does not matter.
  EXPECT_EQ(sent[0].second.rfind("NEW.ONE\t\"First one\"\nNEW.TWO\t[passthru]\nNEW.THREE\n", 0), 0u)
      << sent[0].second;
  EXPECT_TRUE(Contains(c.err, "- Post msg #")) << c.err;
  EXPECT_TRUE(Contains(c.err, " to HUB.NOTES, \"New areas created at 2:5020/9999 by node"));

  // A second call finds nothing left to announce.
  Capture([] { ExeNotifyNewAreas(); });
  // The count stays at 1 because the first call flagged all three areas as announced.
  EXPECT_EQ(Sent().size(), 1u);

  // The file gets its text once the run has committed.
  EXPECT_FALSE(OsExists(file_));
  Capture([] { EXPECT_TRUE(UtiCommitRun()); });
  std::string text = dir_.Read("notify.txt");
  // The heading ends with the time of writing, which the test cannot know, so it is read back from
  // the file. The file starts with a line feed, hence the heading runs from index 1 to the next
  // line feed.
  std::string heading = text.substr(1, text.find('\n', 1) - 1);
  EXPECT_EQ(heading.rfind("New areas created at 2:5020/9999 by node 2:5020/9999 on ", 0), 0u);
  EXPECT_EQ(text, "\n" + heading + "\n" + std::string(heading.size(), '-') +
                      "\n\nNEW.ONE\t\"First one\"\nNEW.TWO\t[passthru]\nNEW.THREE\n");
}

TEST_F(AnnounceTest, HeadingsCountTheirLinesAndWarningsOfTwoMinutesGoApart) {
  struct Case {
    std::vector<std::pair<uint8_t, uint32_t>> records;  // type, time
    std::vector<std::string> subjects;
  } const kCases[] = {
      {{{kNotifyFreqExpired, 0}}, {"Forwarded request has been expired at 2:5020/9999"}},
      {{{kNotifyFreqExpired, 0}, {kNotifyFreqExpired, 0}},
       {"Forwarded requests have been expired at 2:5020/9999"}},
      {{{kNotifyFreqWarn, 946728000}, {kNotifyFreqWarn, 946728059}, {kNotifyFreqWarn, 946728060}},
       {"Forwarded requests to be expired at 2:5020/9999 on 2000-01-01@12:00:00",
        "Forwarded request to be expired at 2:5020/9999 on 2000-01-01@12:01:00"}},
      {{{kNotifyFreqSent, 0}}, {"Forwarded request at 2:5020/9999"}},
      {{{kNotifyIdleDeleted, 0}, {kNotifyIdleDeleted, 0}},
       {"Idle passthru areas have been deleted at 2:5020/9999"}},
      {{{kNotifyIdleWarn, 946728000}}, {"Idle passthru area to be deleted at 2:5020/9999 on 2000-01-01@12:00:00"}},
  };
  // The records of a case share a type, so the number of subjects shows how many groups the times
  // made: three warnings at seconds 0, 59 and 60 give two.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.subjects[0]);
    // Clears the netmail of the previous case, so that Sent shows only this one. Each number is
    // looked up from the message's UID just before the kill, in case earlier kills changed the
    // numbering.
    for (const TestMsg& m : Netmail()) MbKillMsg(pNetMail, MbUidToNumber(pNetMail, m.dwUid, MbUidExact));
    int i = 0;
    for (auto [chType, dwTime] : c.records) Record(("AREA." + std::to_string(i++)).c_str(), chType, dwTime);
    Captured out = Capture([] { ExeCreateNotifications(); });
    std::vector<std::string> subjects;
    for (auto& [subj, text] : Sent()) subjects.push_back(subj);
    EXPECT_EQ(subjects, c.subjects) << out.err;
    EXPECT_EQ(pNotifies, nullptr);
  }
}

TEST_F(AnnounceTest, UnknownAreaIsLoggedAndTheOtherTargetsAreServed) {
  NotifyRec* p = Record("WANTED.ECHO", kNotifyFreqExpired);
  UtiSetNotifyDescr(p, "Wanted");
  Captured c = Capture([] { ExeCreateNotifications(); });
  EXPECT_TRUE(Contains(c.err, "! Can't post notification to an unknown area NO.SUCH\n")) << c.err;
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].second.rfind("WANTED.ECHO\t\"Wanted\"\n", 0), 0u) << sent[0].second;

  // The first call freed its records, so this is the only one the second call reports, and p must
  // not be used any more.
  Record("IDLE.ECHO", kNotifyIdleDeleted);
  c = Capture([] { ExeCreateNotifications(); });
  EXPECT_TRUE(Contains(c.err, "! Can't post notification message to unknown area NO.SUCH\n"));
}

// A run that does not commit writes no notify file.
TEST_F(AnnounceTest, NotifyFilesWaitForTheCommit) {
  Record("WANTED.ECHO", kNotifyFreqSent);
  Capture([] {
    ExeCreateNotifications();
    UtiCommitRollback();
  });
  // The file text was only queued, while the netmail was already written and has to be taken back
  // by the rollback; hence both are checked.
  EXPECT_FALSE(OsExists(file_));
  EXPECT_TRUE(Netmail().empty());
}

}  // namespace
