// Echo list files, the description lookup, and the description and area list files.
#include "config/cfg_descr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/cfg_test_fixture.h"
#include "config/cfg_text_reader.h"
#include "platform/os.h"
#include "testing/fixtures.h"
#include "testing/text_match.h"
#include "util/uti_commit.h"
#include "util/uti_list.h"

namespace {

// Drives the echo list code through small list files and configuration texts in a temporary
// folder, then compares the global description list, flattened to "TAG|description" strings, with
// what is expected. The split tests need no list and call the line splitter directly. The others
// share the cfg globals and the commit state, so a test that needs a fresh start halfway calls
// SetUp() again. A saved file can be read back under its own name once Commit() has run.
class CfgDescrTest : public CfgTest {
 protected:
  void SetUp() override {
    CfgTest::SetUp();
    UtiCommitReset();
    netPrimary = A(2, 345, 6);
  }

  // The entries as "TAG|description", in list order.
  static std::vector<std::string> Entries() {
    std::vector<std::string> out;
    for (const DescrRec* p = cfg.pDescrs; p; p = p->pNext) {
      out.push_back(std::string(p->achTag) + "|" + p->pszDescr);
      // Checks the stored hash against the upper-cased tag on each pass, so every list comparison
      // covers it too. An ASSERT could not stand here, as it needs a function returning void.
      EXPECT_EQ(p->dwTagHash, UtiStrHash(p->achTag));
    }
    return out;
  }

  // The saved files reach their names at the run's commit.
  void Commit() {
    // A failed ASSERT leaves this helper and not the calling test, which then goes on to its file
    // checks and fails there as well.
    ASSERT_TRUE(UtiCommitLock(dir_.File("Tarvik.LCK"), dir_.File("Tarvik.CMT")));
    EXPECT_TRUE(UtiCommitRun());
    UtiCommitReset();
  }

  // Walks the list itself instead of calling UtiFindDescr, which would fall back to masks and
  // gives the text alone, not the entry.
  static const DescrRec* Find(const char* pszTag) {
    for (const DescrRec* p = cfg.pDescrs; p; p = p->pNext) {
      if (UtiStrEqualNoCase(p->achTag, pszTag)) return p;
    }
    return nullptr;
  }
};

struct SplitCase {
  const char* pszLine;
  const char* pszTag;  // null: the line gives no entry
  const char* pszDescr;
};

void CheckSplits(DescrFormat format, const std::vector<SplitCase>& cases) {
  for (const SplitCase& c : cases) {
    // The splitter writes terminators into the line, so it gets a writable copy. The tag and
    // description it returns point into that copy and end with this iteration.
    std::string line = c.pszLine;
    char* pszTag = nullptr;
    char* pszDescr = nullptr;
    bool fEntry = CfgSplitDescrLine(line.data(), format, &pszTag, &pszDescr);
    EXPECT_EQ(fEntry, c.pszTag != nullptr) << c.pszLine;
    // With no entry on either side there is nothing to compare. A wrong result has already been
    // reported by the line above.
    if (!fEntry || !c.pszTag) continue;
    EXPECT_STREQ(pszTag, c.pszTag) << c.pszLine;
    EXPECT_STREQ(pszDescr, c.pszDescr) << c.pszLine;
  }
}

TEST(CfgDescrSplit, NaLines) {
  // Splitting neither upper-cases the tag nor changes the quotes; AppendDescr and its callers do
  // that later. A tag followed by blanks gives no entry, because trimming comes first and leaves a
  // tag alone.
  CheckSplits(DescrFormat::kNa, {
                                    {"fido.sysop   Sysop \"chat\" area  ", "fido.sysop", "Sysop \"chat\" area"},
                                    {"\t FIDO.SYSOP\tSysop chat", "FIDO.SYSOP", "Sysop chat"},
                                    {"FIDO.SYSOP", nullptr, nullptr},
                                    {"FIDO.SYSOP    ", nullptr, nullptr},
                                    {"", nullptr, nullptr},
                                    {"   ", nullptr, nullptr},
                                    {"  ; FIDO.SYSOP Sysop chat", nullptr, nullptr},
                                    {"FIDO.* All of Fido", "FIDO.*", "All of Fido"},
                                });
}

TEST(CfgDescrSplit, DzLines) {
  // Blanks are skipped in front of the line only, so the tag in "A, FIDO.SYSOP" keeps its blank.
  // "A,FIDO.SYSOP" fails for want of a second comma, while "A,FIDO.SYSOP," and "A,,Sysop chat" do
  // split and are then refused for an empty field.
  CheckSplits(DescrFormat::kDz, {
                                    {"A,FIDO.SYSOP,Sysop chat,extra", "FIDO.SYSOP", "Sysop chat"},
                                    {"A, FIDO.SYSOP,Sysop chat", " FIDO.SYSOP", "Sysop chat"},
                                    {"  A,FIDO.SYSOP, Sysop chat ", "FIDO.SYSOP", " Sysop chat "},
                                    {"A,FIDO.SYSOP", nullptr, nullptr},
                                    {"A,FIDO.SYSOP,", nullptr, nullptr},
                                    {"A,,Sysop chat", nullptr, nullptr},
                                    {" ;A,FIDO.SYSOP,Sysop chat", nullptr, nullptr},
                                    {"", nullptr, nullptr},
                                });
}

TEST_F(CfgDescrTest, FilesLoadInOrderWithQuotesTurnedIntoApostrophes) {
  dir_.Write("one.na", "; list\nfido.sysop   Sysop \"chat\" area  \r\nFIDO.LONE\n\nfido.other Other\n");
  dir_.Write("two.dz", "A,fido.dz,From DZ,x\nA,FIDO.SYSOP,Second\n");
  // One line may name several files, and the same file twice is loaded twice: 2 + 2 entries from
  // one.na and 2 from two.dz make the 6 below. Duplicates stay in the list.
  ReadOwn("AreaDescrFileNA " + dir_.File("one.na") + " " + dir_.File("one.na") +
          "\nAreaDescrFileDZ " + dir_.File("two.dz") + "\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"FIDO.SYSOP|Sysop 'chat' area", "FIDO.OTHER|Other",
                                                 "FIDO.SYSOP|Sysop 'chat' area", "FIDO.OTHER|Other",
                                                 "FIDO.DZ|From DZ", "FIDO.SYSOP|Second"}));
  EXPECT_EQ(cfg.pDescrsLast->pPrev->pNext, cfg.pDescrsLast);
  EXPECT_STREQ(UtiFindDescr("Fido.Sysop"), "Sysop 'chat' area");  // the first entry wins
  EXPECT_EQ(UtiFindDescr("FIDO.LONE"), nullptr);
}

TEST_F(CfgDescrTest, ExactEntryWinsOverAnEarlierMask) {
  CfgAddDescr("fido.*", "Any Fido area");
  CfgAddDescr("FIDO.SYSOP", "Sysop chat");
  CfgAddDescr("[A-C]*.LOCAL", "Local area");
  // The mask stands first in the list, but the exact index is searched before the masks.
  EXPECT_STREQ(UtiFindDescr("FIDO.SYSOP"), "Sysop chat");
  EXPECT_STREQ(UtiFindDescr("fido.other"), "Any Fido area");
  EXPECT_STREQ(UtiFindDescr("B.LOCAL"), "Local area");
  EXPECT_EQ(UtiFindDescr("D.LOCAL"), nullptr);
  EXPECT_EQ(UtiFindDescr("OTHER"), nullptr);
  // The list replaced from outside: the lookup follows it.
  CfgKeepRecords();
  cfg.pDescrs = cfg.pDescrsLast = nullptr;
  // An empty list returns before the index is synchronised, so the index still holds the old
  // entries at this point.
  EXPECT_EQ(UtiFindDescr("FIDO.SYSOP"), nullptr);
  // The new head differs from the one indexed, which makes the next lookup rebuild the index.
  // Without that, the old "FIDO.*" would still answer for FIDO.OTHER below.
  CfgAddDescr("FIDO.SYSOP", "New");
  EXPECT_STREQ(UtiFindDescr("FIDO.SYSOP"), "New");
  EXPECT_EQ(UtiFindDescr("FIDO.OTHER"), nullptr);
}

TEST_F(CfgDescrTest, EchoAreaLinesTakeDescriptionsLoadedBeforeThem) {
  dir_.Write("a.na", "FIDO.SYSOP Listed sysop\nFIDO.* Listed fido\n");
  // FIDO.EARLY comes before any list and before the default, so it is not marked and stays null.
  // FIDO.OWN has its own text and is not marked either. An empty "" counts as no description, so
  // FIDO.EMPTY is marked and finds the mask. LOCAL is marked, matches nothing and keeps the
  // default.
  ReadOwn("EchoArea FIDO.EARLY A\nAreaDescrFileNA " + dir_.File("a.na") +
          "\nDefaultAreaDescr \"Default\"\n"
          "EchoArea FIDO.SYSOP A\nEchoArea FIDO.OWN A \"Own text\"\nEchoArea FIDO.EMPTY A \"\"\n"
          "EchoArea LOCAL A\n");
  EXPECT_EQ(UtiFindArea("FIDO.EARLY")->pszDescr, nullptr);
  EXPECT_STREQ(UtiFindArea("FIDO.SYSOP")->pszDescr, "Listed sysop");
  EXPECT_STREQ(UtiFindArea("FIDO.OWN")->pszDescr, "Own text");
  EXPECT_STREQ(UtiFindArea("FIDO.EMPTY")->pszDescr, "Listed fido");
  EXPECT_STREQ(UtiFindArea("LOCAL")->pszDescr, "Default");
}

// An area looks in the lists loaded before its line, however many come after it; an
// exact tag wins over a mask that comes first.
TEST_F(CfgDescrTest, EachAreaSeesTheListsAsTheyStoodAtItsLine) {
  dir_.Write("a.na", "X.* Mask of a\nX.ONE From a\n");
  dir_.Write("b.na", "X.ONE From b\nX.TWO From b\nY.* Mask of b\n");
  // Appending the first entry of b.na settles the areas marked so far, before that entry is linked
  // in. X.TWO therefore gets the mask of a.na although b.na has its exact tag, and Y.ONE loses its
  // mark with nothing found.
  ReadOwn("AreaDescrFileNA " + dir_.File("a.na") + "\nEchoArea X.TWO A\nEchoArea Y.ONE A\n" +
          "AreaDescrFileNA " + dir_.File("b.na") + "\nEchoArea X.ONE A\nEchoArea Y.TWO A\n");
  EXPECT_STREQ(UtiFindArea("X.TWO")->pszDescr, "Mask of a");
  EXPECT_EQ(UtiFindArea("Y.ONE")->pszDescr, nullptr);
  EXPECT_STREQ(UtiFindArea("X.ONE")->pszDescr, "From a");
  EXPECT_STREQ(UtiFindArea("Y.TWO")->pszDescr, "Mask of b");
  EXPECT_STREQ(UtiFindDescr("X.TWO"), "From b");  // the lists as they stand now
}

TEST_F(CfgDescrTest, RealEchoListsLoadWithTheirEntries) {
  struct Case {
    const char* pszFile;
    int numEntries;
    const char* pszTag;
    const char* pszDescr;
  };
  const Case cases[] = {
      {"echolists/fidonet.na", 197, "4DOS", "Expand DOS with extra features"},
      {"echolists/fidonet.na", 197, "CNET_BBS", "CNET BBS Software for the C= Computers"},
      {"echolists/fidonet.na", 197, "ZONE3_TECH", "Zone3 Technology Chat"},
      {"echolists/fsxnet.na", 13, "FSX_GEN", "General Chat + More.."},
      {"echolists/fsxnet.na", 13, "FSX_DAT", "InterBBS Data"},
      {"echolists/fsxnet-2021.na", 26, "FSX_ARTS", "Arts + Artistic Chat"},
      {"echolists/fsxnet-2021.na", 26, "FSX_MUSIC", "Music Chat (Artists,Songs Etc)"},
      // A file echo list in another form loads its lines as they split.
      {"echolists/fsx_file.na", 10, "AREA", "FSX_NODE  0     !      Weekly Nodelist (fsxNet)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszFile);
    TRV_NEED_FIXTURE(c.pszFile);
    // Several cases load the same file; without a fresh list the second would count 394 entries
    // instead of 197.
    SetUp();
    CfgLoadDescrFile(FixturePath(c.pszFile).c_str(), DescrFormat::kNa);
    EXPECT_EQ(UtiListCount(cfg.pDescrs), c.numEntries);
    const DescrRec* pDescr = Find(c.pszTag);
    ASSERT_NE(pDescr, nullptr) << c.pszTag;
    EXPECT_STREQ(pDescr->pszDescr, c.pszDescr);
  }
}

TEST_F(CfgDescrTest, FileErrorsEndTheRun) {
  // The two lines that fit are 2 + 1019 characters plus a line feed, and 2 + 1020 without one:
  // 1022 each.
  std::string longLine(1021, 'x');
  // 1022 characters with the line end fit; the last line may lack its line end.
  dir_.Write("fits.na", "A " + longLine.substr(2) + "\n" + "B " + longLine.substr(1));
  CfgLoadDescrFile(dir_.File("fits.na").c_str(), DescrFormat::kNa);
  EXPECT_EQ(UtiListCount(cfg.pDescrs), 2);
  std::string tooLong = dir_.Write("long.na", "A x\nB " + longLine + "\nC x\n");
  // The length is checked before the line is split, so the DZ format makes no difference, though
  // no line here has a comma. The exit happens in a child process, and this one keeps its list.
  EXPECT_EXIT(CfgLoadDescrFile(tooLong.c_str(), DescrFormat::kDz), testing::ExitedWithCode(255),
              Literal("! Line 2 is too long in file '" + tooLong + "'\n"));
  std::string missing = dir_.File("missing.na");
  EXPECT_EXIT(CfgLoadDescrFile(missing.c_str(), DescrFormat::kNa), testing::ExitedWithCode(255),
              Literal("! Can't open file: " + missing + " ("));
}

// An echo list is cut into lines where it lies in memory, not by the line reader of the
// other lists: both must give the same lines, line ends and limits included.
TEST_F(CfgDescrTest, EchoListLinesAreCutAsTheLineReaderCutsThem) {
  struct Case {
    const char* pszName;
    std::string text;
    unsigned long numTooLong;  // the line that ends the run, 0 for none
  };
  // With "A " in front this makes 1021 characters. One more for the line feed reaches the limit of
  // 1022, as a CR LF counts once. In CR CR LF the first CR stays in the line, which gives 1023.
  std::string pad1019(1019, 'x');
  const Case cases[] = {
      {"CR LF ends", "; list\r\nA one\r\n\r\nB two\r\n", 0},
      {"CRs not before a line feed stay", "A o\rne\nB two\r\r\nC three\r", 0},
      {"no line feed at the end", "A one\nB two", 0},
      {"no lines", "", 0},
      {"a NUL ends the text of its line", std::string("A o\0ne\nB two\n", 13), 0},
      {"longest line with CR LF", "A " + pad1019 + "\r\nB two\n", 0},
      {"longest last line", "A one\nB " + pad1019 + "y", 0},
      {"CR CR LF past the limit", "A " + pad1019 + "\r\r\nB two\n", 1},
      {"CR LF past the limit", "A one\nB " + pad1019 + "y\r\n", 2},
      {"last line past the limit", "A one\nB " + pad1019 + "yy", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    SetUp();
    std::string path = dir_.Write("list.na", c.text);
    if (c.numTooLong) {
      std::string message = "! Line " + std::to_string(c.numTooLong) + " is too long in file '" + path + "'\n";
      EXPECT_EXIT(CfgLoadDescrFile(path.c_str(), DescrFormat::kNa), testing::ExitedWithCode(255), Literal(message));
      EXPECT_EXIT(CfgLineFile file(path); while (file.Next()) {}, testing::ExitedWithCode(255), Literal(message));
      // Reading the file in this process would end the test run itself.
      continue;
    }
    CfgLineFile file(path);
    while (char* pszLine = file.Next()) {
      char* pszTag = nullptr;
      char* pszDescr = nullptr;
      if (CfgSplitDescrLine(pszLine, DescrFormat::kNa, &pszTag, &pszDescr)) CfgAddDescr(pszTag, pszDescr);
    }
    // These are copies of the texts, so they outlast the SetUp() below that empties the list for
    // the second load.
    std::vector<std::string> expected = Entries();
    SetUp();
    CfgLoadDescrFile(path.c_str(), DescrFormat::kNa);
    EXPECT_EQ(Entries(), expected);
  }
}

TEST_F(CfgDescrTest, DescriptionSaveFileHoldsWhatWasLoadedAboveIt) {
  std::string longTag(130, 'T');
  std::string longDescr(130, 'd');
  dir_.Write("a.na", "FIDO.SYSOP Sysop \"chat\"\n" + longTag + " " + longDescr + "\nFIDO.* Fido\n");
  // Each save line writes the list as it stands when that line is read, so before.txt comes out
  // empty. A second name on the line is ignored, and the keyword without a name does nothing.
  ReadOwn("AreaDescrSaveFile " + dir_.File("before.txt") + "\nAreaDescrFileNA " + dir_.File("a.na") +
          "\nAreaDescrSaveFile " + dir_.File("after.txt") + " ignored\nAreaDescrSaveFile\n");
  EXPECT_FALSE(OsIsFile(dir_.File("after.txt")));
  Commit();
  EXPECT_TRUE(OsIsFile(dir_.File("before.txt")));
  EXPECT_EQ(dir_.Read("before.txt"), "");
  // Fields of 130 characters are cut to 128 in the file; the list keeps them whole.
  EXPECT_EQ(dir_.Read("after.txt"), "FIDO.SYSOP\tSysop 'chat'\n" + longTag.substr(0, 128) + "\t" +
                                        longDescr.substr(0, 128) + "\nFIDO.*\tFido\n");
  std::string badPath = dir_.File("no/such/folder/save.txt");
  // The temporary file cannot be created in a missing folder, and here that ends the run while the
  // configuration is still being read.
  EXPECT_EXIT(ReadOwn("AreaDescrSaveFile " + badPath + "\n", "bad.cfg"), testing::ExitedWithCode(255),
              Literal("! Can't open file: " + badPath + " ("));
}

TEST_F(CfgDescrTest, AreaListFileListsTheAreasAsTheyStand) {
  ReadOwn("AreaListSaveFile " + dir_.File("areas.lst") +
          " extra\nEchoArea B.AREA A \"Second \"\nEchoArea A.AREA A \"First\"\n"
          "EchoArea C.AREA A \"\"\n");
  // A description that is empty but not null must also give the tag alone, without a tab.
  UtiFindArea("C.AREA")->pszDescr = const_cast<char*>("");
  UtiSaveAreaList();
  Commit();
  EXPECT_EQ(dir_.Read("areas.lst"), "B.AREA\tSecond \nA.AREA\tFirst\nC.AREA\n");
  // One that cannot be written keeps the run from committing.
  std::string badPath = dir_.File("no/such/areas.lst");
  SetUp();
  ReadOwn("AreaListSaveFile " + badPath + "\n");
  testing::internal::CaptureStderr();
  // Unlike the description save file, a failure here does not exit: it is logged and marks the
  // commit as failed.
  UtiSaveAreaList();
  EXPECT_TRUE(Contains(testing::internal::GetCapturedStderr(), "! Can't open file: " + badPath + " ("));
  EXPECT_TRUE(UtiCommitFailed());
  UtiCommitReset();
  // Without the keyword nothing is written; the keyword is once-only.
  SetUp();
  ReadOwn("AreaListSaveFile\n");
  EXPECT_EQ(cfg.pszAreaListFile, nullptr);
  // With no file name set this returns before it builds or prepares anything.
  UtiSaveAreaList();
  EXPECT_EXIT(ReadOwn("AreaListSaveFile a\nAreaListSaveFile b\n", "twice.cfg"), testing::ExitedWithCode(255),
              Literal(InDir("! Line 2 in twice.cfg: 'AreaListSaveFile' keyword is already defined\n")));
}

}  // namespace
