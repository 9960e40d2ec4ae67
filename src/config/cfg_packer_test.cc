// Pack, Compress and DefaultPacker lines, the packer list operations, the compressor
// configuration and the Pack lines written back.
#include "config/cfg_packer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/cfg_test_fixture.h"
#include "testing/fixtures.h"
#include "util/uti_list.h"

namespace {

// Runs lines through the real Squish file reader or calls the list functions directly, then
// compares the global cfg as text. Entries and masks are flattened to strings, so one comparison
// covers order, names and masks together.
class CfgPackerTest : public CfgTest {
 protected:
  void SetUp() override {
    CfgTest::SetUp();
    // The Pack handler starts every line's mask from netPrimary, so this is where a first address
    // with parts left out would take them from.
    netPrimary = A(2, 345, 6);
  }

  // The Squish table must be built by now: on an empty table the reader would pass over each line
  // without a message and the packer list would stay empty.
  void ReadSqsh(const std::string& text) {
    CfgReadFile(dir_.Write("squish.cfg", text), CfgSqshTable(), CfgFileKind::kSqsh);
  }

  // The entries as "NAME mask mask ...", in list order.
  static std::vector<std::string> Packers() {
    std::vector<std::string> out;
    for (const PackerRec* p = cfg.pPackers; p; p = p->pNext) {
      std::string entry = p->achName;
      for (const PackerLink* pLink = p->pLinks; pLink; pLink = pLink->pNext) {
        // No separator is added here, since the formatted mask brings its own leading blank.
        entry += UtiFormatAddrMask(pLink->netMask);
      }
      out.push_back(entry);
    }
    return out;
  }

  static std::string PackLines() {
    std::string text;
    ArcFormatPackLines(text);
    return text;
  }
};

TEST_F(CfgPackerTest, LaterPackLineTakesTheExactAddress) {
  testing::internal::CaptureStderr();
  // The bare 2 and 3 take zone and net from the mask before them, giving 2:345/2 and 2:345/3. The
  // ARJ line then finds 2:345/2 under ZIP and removes it there before adding it to its own entry.
  ReadSqsh("Pack ZIP 2:345/1 2 3\nPack ARJ 2:345/2\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "! Duplicate packer entry ZIP 2:345/2 removed\n");
  EXPECT_EQ(Packers(), (std::vector<std::string>{"ZIP 2:345/1 2:345/3", "ARJ 2:345/2"}));
  EXPECT_TRUE(cfg.fPackersChanged);
  // Within one line too, and an entry of the same name stays an entry of its own.
  SetUp();
  // The entry is linked into the list before its masks are read, so the second 1:1/1 finds the
  // first in the same entry, removes it and is appended in its place. A Pack line with only a name
  // still makes an entry; one without a name makes none.
  ReadSqsh("Pack ZIP 1:1/1 1:1/1\nPack ZIP\nPack\n");
  EXPECT_EQ(Packers(), (std::vector<std::string>{"ZIP 1:1/1", "ZIP"}));
  EXPECT_TRUE(cfg.fPackersChanged);
}

TEST_F(CfgPackerTest, MasksAreNeverExactDuplicates) {
  // Masks with an All part skip the duplicate removal, so 2:345/All stays in both entries. 2:345/1
  // is exact but has no equal in ZIP, which leaves the changed flag unset.
  ReadSqsh("Pack ZIP 2:All 2:345/All\nPack ARJ 2:345/1 All 2:345/All\n");
  EXPECT_EQ(Packers(), (std::vector<std::string>{"ZIP 2:All/All.All 2:345/All.All",
                                                 "ARJ 2:345/1 All 2:345/All.All"}));
  EXPECT_FALSE(cfg.fPackersChanged);
  EXPECT_TRUE(ArcHasWildcard(cfg.pPackers));
  // ZIP's masks would cover this address as patterns, but the four parts are compared for
  // equality, so the search passes ZIP and stops at ARJ.
  EXPECT_EQ(ArcFindPackerOf(A(2, 345, 1)), cfg.pPackers->pNext);
  EXPECT_EQ(ArcFindPackerOf(A(2, 345, 2)), nullptr);  // masks are not searched as patterns
}

TEST_F(CfgPackerTest, PackLineErrors) {
  struct Case {
    const char* pszLine;
    const char* pszMessage;
  };
  // An address token counts only when the parser gets to its very end, so one stray letter after a
  // good mask ends the run, even if an earlier mask on the line was fine.
  const Case cases[] = {
      {"Pack ZIP 2:345/1x", "! Line 1 in bad.cfg: Invalid address mask: '2:345/1x'\n"},
      {"Pack ZIP 2:345/1 Allx", "! Line 1 in bad.cfg: Invalid address mask: 'Allx'\n"},
      {"Pack ZIP 0:1/1", "! Line 1 in bad.cfg: Invalid address mask: '0:1/1'\n"},
      {"Compress", "! Line 1 in bad.cfg: Invalid compress file path: \n"},
      {"Compress /no/such/folder/compress", "! Line 1 in bad.cfg: Invalid compress file path: /no/such/folder/compress\n"},
  };
  for (const Case& c : cases) {
    std::string path = dir_.Write("bad.cfg", std::string(c.pszLine) + "\n");
    // The death test runs the read in a child process, so the exit does not end the loop and
    // entries made before the error never reach this process.
    EXPECT_EXIT(CfgReadFile(path, CfgSqshTable(), CfgFileKind::kSqsh), testing::ExitedWithCode(255),
                Literal(InDir(c.pszMessage)))
        << c.pszLine;
  }
}

TEST_F(CfgPackerTest, ListOperations) {
  PackerRec* pZip = ArcAddPacker("ZIP", kArcEnd);
  PackerRec* pArj = ArcAddPacker("ARJ", 0);
  PackerRec* pRar = ArcAddPacker("RAR", 1);
  EXPECT_EQ(Packers(), (std::vector<std::string>{"ARJ", "RAR", "ZIP"}));
  // With three entries in the list, position 5 lies past the end and the insert fails.
  EXPECT_EXIT(ArcAddPacker("LHA", 5), testing::ExitedWithCode(255), Literal("! Can't link packer entry\n"));
  ArcAddPackerLink(pZip, A(1, 1, 1));
  ArcAddPackerLink(pZip, A(1, 1, 2));
  // Unlike the Pack handler, ArcAddPackerLink does not look for duplicates, so RAR and ZIP both
  // hold 1:1/2 from here on.
  ArcAddPackerLink(pRar, A(1, 1, 2));
  EXPECT_EQ(ArcFindPackerOf(A(1, 1, 2)), pRar);  // the first in list order
  EXPECT_FALSE(ArcHasWildcard(pZip));
  EXPECT_FALSE(ArcRemovePackerLink(pArj, A(1, 1, 1)));
  EXPECT_TRUE(ArcRemovePackerLink(pZip, A(1, 1, 1)));
  EXPECT_FALSE(ArcRemovePackerLink(pZip, A(1, 1, 1)));
  EXPECT_EQ(Packers(), (std::vector<std::string>{"ARJ", "RAR 1:1/2", "ZIP 1:1/2"}));
}

TEST_F(CfgPackerTest, DefaultPackerAndCompressFile) {
  // The two keywords treat repeats in opposite ways: the last DefaultPacker with a name wins and
  // an empty one changes nothing, while the first Compress path stays and later ones are ignored.
  ReadSqsh("DefaultPacker ZIP extra\nDefaultPacker ARJ\nDefaultPacker\nCompress " + dir_.File("compress") +
           "\nCompress /elsewhere/other.cfg\n");
  EXPECT_STREQ(cfg.pszDefPacker, "ARJ");
  EXPECT_EQ(cfg.achCompressCfg, dir_.File("compress.CFG"));
}

TEST_F(CfgPackerTest, PackLinesAsWritten) {
  PackerRec* pZip = ArcAddPacker("ZIP", kArcEnd);
  // One mask for each way the writer can stop: at All in the zone, net, node or point, at a point
  // of zero, which is left out, and at a point that is written.
  for (AddrMask mask : {A(2, 345, 1), A(2, kAddrAll, kAddrAll, kAddrAll), A(kAddrAll, kAddrAll, kAddrAll, kAddrAll),
                        A(2, 345, kAddrAll, kAddrAll), A(2, 345, 7, kAddrAll), A(2, 345, 7, 3)}) {
    ArcAddPackerLink(pZip, mask);
  }
  ArcAddPacker("ARJ", kArcEnd);
  // Two blanks follow ZIP because the line start ends in one and each mask begins with one. ARJ
  // has no masks but still gets a line, or the entry would be lost on reading back.
  EXPECT_EQ(PackLines(), "Pack ZIP  2:345/1 2:All All 2:345/All 2:345/7.All 2:345/7.3\nPack ARJ \n");
  // The lines written read back as the same list.
  std::vector<std::string> before = Packers();
  std::string text = PackLines();
  SetUp();
  ReadSqsh(text);
  EXPECT_EQ(Packers(), before);
}

TEST_F(CfgPackerTest, LongEntriesAreSplitOnceALineExceeds102Characters) {
  PackerRec* pZip = ArcAddPacker("ZIP", kArcEnd);
  // Four-digit nodes keep each mask at 12 characters, blank included. The length is checked before
  // a mask is appended: seven masks make 93, so the eighth still goes on the line.
  for (uint16_t node = 1000; node < 1030; ++node) ArcAddPackerLink(pZip, A(2, 5020, node));
  std::string text = PackLines();
  size_t numLines = 0;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1, ++numLines) {
    std::string line = text.substr(start, end - start);
    EXPECT_EQ(line.rfind("Pack ZIP  2:5020/", 0), 0u) << line;
    // "Pack ZIP " and eight masks of 12 characters make 105, past 102: the ninth mask
    // starts the next line. The last line holds the six left over.
    EXPECT_EQ(line.size(), numLines < 3 ? 105u : 9u + 6 * 12) << line;
  }
  EXPECT_EQ(numLines, 4u);
  OsFile out;
  ASSERT_TRUE(out.Open(dir_.File("pack.out"), kOsWrite | kOsCreate | kOsTruncate));
  testing::internal::CaptureStderr();
  RunFlags |= fDetailedLog;
  EXPECT_TRUE(ArcWritePackLines(out));
  out.Close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "- Sqsh packer list updated\n");
  EXPECT_EQ(dir_.Read("pack.out"), text);
}

TEST_F(CfgPackerTest, CompressorConfigurationArchiversAndAllowedPackers) {
  // Only three lines yield a name: the OS2 prefix is dropped, the blanks after ARJ are cut, and
  // "Two Words" is kept whole. An Archiver without a name, or behind a word such as End, is passed
  // over.
  dir_.Write("compress.cfg",
             "; comment\r\nOS2 Archiver ZIP\r\n\tExtension ZIP\r\nArchiver ARJ  \r\nArchiver\r\n"
             "DOS Archiver\r\nEnd Archiver\r\narchiver Two Words\r\nDOS\r\n");
  cfg.achCompressCfg = dir_.File("compress.cfg");
  // Lower case on purpose: zip and arj must match ZIP and ARJ, leaving RAR as the only warning.
  ASSERT_TRUE(UtiTagListAdd(&cfg.pAllowPacker, "zip", -1, -1));
  ASSERT_TRUE(UtiTagListAdd(&cfg.pAllowPacker, "RAR", -1, -1));
  ASSERT_TRUE(UtiTagListAdd(&cfg.pAllowPacker, "arj", -1, -1));
  testing::internal::CaptureStderr();
  ArcCheckPackers();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "! Archiver RAR is not found in " + cfg.achCompressCfg + "\n");
  std::vector<std::string> names;
  for (const TagString* p = cfg.pArchivers; p; p = p->pNext) names.push_back(p->achText);
  EXPECT_EQ(names, (std::vector<std::string>{"ZIP", "ARJ", "Two Words"}));
}

TEST_F(CfgPackerTest, RealCompressorConfiguration) {
  TRV_NEED_FIXTURE("config/compress.cfg");
  cfg.achCompressCfg = FixturePath("config/compress.cfg");
  ASSERT_TRUE(UtiTagListAdd(&cfg.pAllowPacker, "Zip", -1, -1));
  testing::internal::CaptureStderr();
  ArcCheckPackers();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::vector<std::string> names;
  for (const TagString* p = cfg.pArchivers; p; p = p->pNext) names.push_back(p->achText);
  EXPECT_EQ(names, (std::vector<std::string>{"ARC", "PAK", "ARJ", "ZOO", "LH113", "LHarc", "ZIP"}));
}

TEST_F(CfgPackerTest, CompressorConfigurationErrors) {
  EXPECT_EXIT(ArcCheckPackers(), testing::ExitedWithCode(255),
              Literal("! Missing compressor configuration file specification in Squish.cfg\n"));
  cfg.achCompressCfg = dir_.File("missing.cfg");
  EXPECT_EXIT(ArcCheckPackers(), testing::ExitedWithCode(255),
              Literal("! Can't open file: " + cfg.achCompressCfg + " ("));
  // The overlong line is a comment, yet it still ends the run, because its length is checked as it
  // is read and before its content is looked at.
  cfg.achCompressCfg = dir_.Write("long.cfg", "Archiver ZIP\n" + std::string(1022, ';') + "\n");
  EXPECT_EXIT(ArcCheckPackers(), testing::ExitedWithCode(255),
              Literal("! Line 2 is too long in file '" + cfg.achCompressCfg + "'\n"));
}

}  // namespace
