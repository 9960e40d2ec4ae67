/*
 * Tests the configuration reader from the bottom up: the keyword tables and their hash lookup, the
 * line reader that turns CR LF into LF, then files written to a temporary folder and read through
 * CfgReadFile, and last the checks that follow reading. The fixture tests work on process-wide
 * settings, so a loop over cases calls SetUp again before each one. Calls that end the process run
 * as death tests in a child process, which leaves the globals of the test program as they were.
 */
#include "config/cfg_reader.h"

#include <gtest/gtest.h>

#include "config/cfg_test_fixture.h"
#include "config/cfg_text_reader.h"
#include "util/uti_strings.h"

namespace {

// A keyword handler gets no context argument, so the counting handler can report only through
// these globals. A test that counts calls sets g_calls to 0 first.
int g_calls = 0;
std::string g_lastArg;
void CountingHandler(char* pszArg) {
  ++g_calls;
  // Copied, because pszArg points into the work buffer, which the next line read overwrites.
  g_lastArg = pszArg;
}

TEST(CfgTableTest, OwnAndSquishTablesHaveTheirRowsAndNoClash) {
  size_t count = 0;
  const CfgKeywordDef* pOwn = CfgOwnKeywords(&count);
  EXPECT_EQ(count, 67u);
  CfgTable table;
  ASSERT_TRUE(CfgBuildTable(pOwn, count, &table));
  ASSERT_NE(table.pPlaceRow, nullptr);
  for (size_t i = 0; i < count; ++i) {
    EXPECT_NE(CfgFindKeyword(table, pOwn[i].pszKeyword), nullptr) << pOwn[i].pszKeyword;
  }
  const CfgKeywordDef* pSqsh = CfgSqshKeywords(&count);
  EXPECT_EQ(count, 11u);
  ASSERT_TRUE(CfgBuildTable(pSqsh, count, &table));
  EXPECT_NE(table.pPlaceRow, nullptr);
}

TEST(CfgTableTest, LookupIgnoresCaseAndNeedsTheWholeKeyword) {
  size_t count = 0;
  const CfgKeywordDef* pOwn = CfgOwnKeywords(&count);
  CfgTable table;
  ASSERT_TRUE(CfgBuildTable(pOwn, count, &table));
  const CfgKeyword* pRow = CfgFindKeyword(table, "EchoArea");
  ASSERT_NE(pRow, nullptr);
  EXPECT_EQ(CfgFindKeyword(table, "echoarea"), pRow);
  EXPECT_EQ(CfgFindKeyword(table, "ECHOAREA"), pRow);
  // One letter more than a known keyword has to miss, so matching the beginning is not enough.
  EXPECT_EQ(CfgFindKeyword(table, "EchoAreas"), nullptr);
  EXPECT_EQ(CfgFindKeyword(table, ""), nullptr);
}

TEST(CfgTableTest, HashClashIsReported) {
  // "ar" and "bb" hash alike: 0x61 * 16 + 0x72 == 0x62 * 16 + 0x62.
  ASSERT_EQ(UtiStrHash("ar"), UtiStrHash("bb"));
  const CfgKeywordDef defs[] = {{"Node", CountingHandler}, {"ar", CountingHandler}, {"bb", CountingHandler}};
  CfgTable table;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CfgBuildTable(defs, 3, &table));
  // 0x610 + 0x72 and 0x620 + 0x62 both give 0x682, printed with eight digits. The Node row clashes
  // with nothing and must not be named.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "! Hash clash for ar and bb (0x00000682)\n");
}

TEST(CfgTextReaderTest, CrLfReadsAsLfAndLastLineMayLackItsEnd) {
  TempDir dir;
  CfgTextReader reader;
  ASSERT_TRUE(reader.Open(dir.Write("t.cfg", "one\r\ntwo\rx\nlast")));
  char buf[64];
  EXPECT_EQ(reader.ReadLine(buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "one\n");
  // A CR without an LF behind it is ordinary text and is counted: t, w, o, CR, x and LF make 6.
  EXPECT_EQ(reader.ReadLine(buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "two\rx\n");
  EXPECT_EQ(reader.ReadLine(buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "last");
  EXPECT_TRUE(reader.AtEnd());
  // An empty line would still count its LF, so 0 can only mean the end of the file.
  EXPECT_EQ(reader.ReadLine(buf, sizeof buf), 0);
}

TEST(CfgTextReaderTest, CrLfSplitAtTheBufferLimitStillCountsOnce) {
  TempDir dir;
  CfgTextReader reader;
  ASSERT_TRUE(reader.Open(dir.Write("t.cfg", "abc\r\nd\n")));
  char buf[5];  // room for four characters: "abc" and the line end
  EXPECT_EQ(reader.ReadLine(buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "abc\n");
  // If the LF of the split pair were left behind, it would come back here as an empty line of
  // length 1 instead of "d" with its LF.
  EXPECT_EQ(reader.ReadLine(buf, sizeof buf), 2);
}

// A whole line is read in pieces of the reader's buffer: a CR LF where a piece ends, and
// lines that run over the buffer, still read as one line each with one LF.
TEST(CfgTextReaderTest, WholeLinesOfAnyLength) {
  TempDir dir;
  const std::string kFirst(65534, 'a');  // its CR ends the first piece
  // Longer than two pieces of 65535 characters, so the line has to be joined over several refills.
  const std::string kSecond(150000, 'b');
  CfgTextReader reader;
  ASSERT_TRUE(reader.Open(dir.Write("t.que", kFirst + "\r\n" + kSecond + "\n" + "last")));
  // Not empty at the start, so the first read also shows that the old text is replaced and not
  // appended to.
  std::string line = "left over";
  EXPECT_EQ(reader.ReadLine(line), long(kFirst.size() + 1));
  EXPECT_EQ(line, kFirst + "\n");
  EXPECT_TRUE(reader.LastLineCrLf());
  EXPECT_EQ(reader.ReadLine(line), long(kSecond.size() + 1));
  EXPECT_EQ(line, kSecond + "\n");
  EXPECT_FALSE(reader.LastLineCrLf());
  EXPECT_EQ(reader.ReadLine(line), 4);
  EXPECT_EQ(line, "last");
  EXPECT_EQ(reader.ReadLine(line), 0);
  EXPECT_EQ(line, "");
}

class CfgReaderTest : public CfgTest {};

TEST_F(CfgReaderTest, CommentsPercentLinesAndPlacementMarker) {
  ReadOwn("  % a comment\n;comment\n;NewAreaPlaces\nInclude other.cfg\n");
  EXPECT_FALSE(RunFlagSet(fOwnPlaceMark));
  ReadOwn(";newareaplace here and there\n");
  EXPECT_TRUE(RunFlagSet(fOwnPlaceMark));
  // The file read before had four lines; 1 shows that the line count starts anew with each file.
  EXPECT_EQ(numCfgLine, 1u);
}

TEST_F(CfgReaderTest, ArgumentHasNoBlanksAtEitherEnd) {
  const CfgKeywordDef defs[] = {{"Key", CountingHandler}};
  CfgTable table;
  ASSERT_TRUE(CfgBuildTable(defs, 1, &table));
  g_calls = 0;
  // The bare "key" line still calls the handler, with an empty argument, while the empty line
  // after it calls nothing: two calls in all.
  CfgReadFile(dir_.Write("t.cfg", "\tKEY \t  some text   \t\r\nkey\n\n"), table, CfgFileKind::kSqsh);
  EXPECT_EQ(g_calls, 2);
  EXPECT_EQ(g_lastArg, "");
  CfgReadFile(dir_.Write("t.cfg", "key  x y  "), table, CfgFileKind::kSqsh);
  EXPECT_EQ(g_lastArg, "x y");
}

TEST_F(CfgReaderTest, UnknownKeywordWarnsUnlessIgnoredEarlier) {
  struct Case {
    const char* pszText;
    const char* pszStderr;
  } cases[] = {
      {"\n\n\n\n\n\n\n\n\n\n\nFoo bar\n", "! Line 12 in own.cfg: Warning: unknown keyword: 'Foo'\n"},
      {"IgnoreKeyword FOO\nfoo bar\n", ""},
      {"foo bar\nIgnoreKeyword FOO\n", "! Line 1 in own.cfg: Warning: unknown keyword: 'foo'\n"},
  };
  for (const Case& c : cases) {
    // An ignore entry kept from the second case would silence the warning that the third expects.
    SetUp();
    testing::internal::CaptureStderr();
    ReadOwn(c.pszText);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), InDir(c.pszStderr)) << c.pszText;
  }
}

TEST_F(CfgReaderTest, UnknownKeywordOfSquishFileIsSilent) {
  testing::internal::CaptureStderr();
  CfgReadFile(dir_.Write("squish.cfg", "Foo bar\nEchoArea X y\n"), CfgSqshTable(), CfgFileKind::kSqsh);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(CfgReaderTest, LineLengthLimitFollowsTheWorkBuffer) {
  EXPECT_EQ(CfgMaxLineChars(16384), 16382u);
  // "Alias " and the x's make 16381 characters, and the LF brings the line to exactly the limit of
  // 16382.
  std::string longest = "Alias " + std::string(16381 - 6, 'x') + "\n";
  ReadOwn(longest + "Alias y\n");
  EXPECT_STREQ(cfg.apszAlias[1], "y");
  // One x more than before: with its LF the line has 16383 characters, one over the limit.
  std::string path = dir_.Write("long.cfg", "Alias " + std::string(16382 - 6, 'x') + "\nAlias y\n");
  EXPECT_EXIT(CfgReadFile(path, CfgOwnTable(), CfgFileKind::kOwn), testing::ExitedWithCode(255),
              Literal("! Line 1 in " + path + ": Line is too long: '" + path + "'"));
  // The last line may fill the buffer when the file ends right there.
  ReadOwn("Alias " + std::string(16382 - 6, 'z'));
}

TEST_F(CfgReaderTest, MissingFileIsASystemError) {
  std::string path = dir_.File("missing.cfg");
  EXPECT_EXIT(CfgReadFile(path, CfgOwnTable(), CfgFileKind::kOwn), testing::ExitedWithCode(255),
              Literal("! Can't open file: " + path + " ("));
}

TEST_F(CfgReaderTest, RequiredKeywordsAreReportedInOrder) {
  struct Case {
    const char* pszText;
    const char* pszMissing;
  } cases[] = {
      {"", "! Missing 'Address' keyword\n! Missing 'NetMail' keyword\n! Missing 'SquishCfg' keyword\n"
           "! Missing 'QueueFile' keyword\n"},
      {"Address 2:345/6\nNetMail .\nSquishCfg squish\n", "! Missing 'QueueFile' keyword\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    ReadOwn(c.pszText);
    EXPECT_EXIT(CfgCheckRequired(), testing::ExitedWithCode(255), Literal(c.pszMissing));
  }
  SetUp();
  ReadOwn(RequiredLines(dir_.Path()));
  // With nothing missing the check returns, so it can be called in the test program itself.
  CfgCheckRequired();
}

TEST_F(CfgReaderTest, KeywordMustBePresentEvenWhenAnOptionNamesTheFile) {
  achSqshCfgFile = dir_.File("given.cfg");
  achQueFile = dir_.File("given.que");
  // The check goes by the bits in wCfgSeen, which keyword lines set, so the file names filled in
  // above do not stand in for the keywords.
  ReadOwn("Address 2:345/6\nNetMail .\n");
  EXPECT_EXIT(CfgCheckRequired(), testing::ExitedWithCode(255),
              Literal("! Missing 'SquishCfg' keyword\n! Missing 'QueueFile' keyword\n"));
}

TEST_F(CfgReaderTest, AreasDefinedInOneFileStopTheRunExceptForSync) {
  achCfgFile = "/x/Tarvik.CFG";
  achSqshCfgFile = "/x/Squish.cfg";
  // The message names the file that lacks the area, so an area with only fOwnDefined is reported
  // against Squish's file. BOTH carries both flags and must not appear.
  UtiCreateArea("OWN.ONLY", 'A')->flags |= fOwnDefined;
  UtiCreateArea("BOTH", 'A')->flags |= fOwnDefined | fSqshDefined;
  UtiCreateArea("SQ.ONLY", 'A')->flags |= fSqshDefined;
  EXPECT_EXIT(CfgCheckAreaDefinitions(), testing::ExitedWithCode(255),
              Literal("! Area OWN.ONLY is not defined in /x/Squish.cfg\n"
                      "! Area SQ.ONLY is not defined in /x/Tarvik.CFG\n"));
  wCommand = kCmdSync;
  CfgCheckAreaDefinitions();
}

TEST_F(CfgReaderTest, FinishingFillsTheDefaults) {
  ReadOwn("NewAreaPath D:\\ECHO TREE\nNewAreaGroup F\nNewAreaFlags =FIDO.* -$\nNewAreaPath =2:345/1 E:\\X\n"
          "NewAreaNotify =2:345/1 NO.SUCH.AREA\nIdlePassthruNotify GONE\n");
  testing::internal::CaptureStderr();
  CfgFinishDefaults();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "! Area NO.SUCH.AREA is not known (NewAreaNotify)\r\n! Area GONE is not known (IdlePassthruNotify)\r\n");
  EXPECT_EQ(cfg.wMaxLineLen, 78);
  // One less than the work buffer of 16384 bytes.
  EXPECT_EQ(cfg.wMaxPartLen, 16383);
  EXPECT_STREQ(cfg.pszDefAreaDescr, "<no description>");
  // The list is headed by the default record, so the first record made for a mask or address is
  // its pNext.
  NewAreaInfo* pMask = cfg.pNewAreas->pNext;
  ASSERT_NE(pMask, nullptr);
  EXPECT_STREQ(pMask->pszMask, "FIDO.*");
  // The mask record was given only flags, so its group, path and conversion come from the default
  // record.
  EXPECT_EQ(pMask->chGroup, 'F');
  EXPECT_STREQ(pMask->achPath, "D:\\ECHO\\");
  EXPECT_EQ(pMask->wConvert, kConvTree);
  NewAreaInfo* pAddr = pMask->pNext;
  ASSERT_NE(pAddr, nullptr);
  EXPECT_STREQ(pAddr->achPath, "E:\\X\\");
  // The conversion goes with the path: this record names a path of its own without a conversion,
  // so it does not take over the default's TREE.
  EXPECT_EQ(pAddr->wConvert, kConvNone);
}

}  // namespace
