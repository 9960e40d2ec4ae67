// Echo areas of both files as the SysOp meets them: the binary run on a small system
// whose areas, echo lists and Squish configuration come from real systems.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/os.h"
#include "testing/fido_system.h"
#include "testing/fixtures.h"
#include "testing/netmail_box.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "testing/text_match.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

RunResult RunOn(const FidoSystem& sys, std::vector<std::string> args) {
  RunSpec spec;
  spec.cwd = sys.Root();
  spec.args = std::move(args);
  return RunTarvik(spec);
}

std::string ReadFixture(const std::string& name) {
  std::string text;
  OsReadFile(FixturePath(name), text);
  return text;
}

// A real Squish configuration rewritten with /u: each area line with links is written
// anew from its first link on, and everything in front of the links, quoted flag values
// included, stays as it was.
TEST(EchoAreas, RealSquishConfigurationKeepsEverythingBeforeTheLinks) {
  TRV_NEED_FIXTURE("config/squish.cfg");
  FidoSystem sys;
  const std::string before = ReadFixture("config/squish.cfg");
  ASSERT_FALSE(before.empty());
  sys.Dir().Write("squish.cfg", before);
  // The areas are only in Squish's file: Sync lets the run go on.
  RunResult r = RunOn(sys, {"sync", "/u"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> oldLines = Lines(before);
  std::vector<std::string> newLines = Lines(sys.Dir().Read("squish.cfg"));
  ASSERT_EQ(newLines.size(), oldLines.size());
  int numRewritten = 0;
  for (size_t i = 0; i < oldLines.size(); ++i) {
    const std::string& oldLine = oldLines[i];
    const std::string& newLine = newLines[i];
    size_t tab = newLine.find('\t');
    if (oldLine.rfind("EchoArea", 0) != 0 || tab == std::string::npos) {
      EXPECT_EQ(newLine, oldLine);
      continue;
    }
    ++numRewritten;
    std::string kept = newLine.substr(0, tab);
    ASSERT_EQ(oldLine.rfind(kept, 0), 0u) << newLine;
    // Only links followed what was kept, and as many come out as went in.
    std::vector<std::string> oldLinks = Words(oldLine.substr(kept.size()));
    std::vector<std::string> newLinks = Words(newLine.substr(tab + 1));
    ASSERT_FALSE(oldLinks.empty()) << oldLine;
    EXPECT_TRUE(oldLinks[0][0] >= '0' && oldLinks[0][0] <= '9') << oldLine;
    EXPECT_EQ(newLinks.size(), oldLinks.size()) << newLine;
  }
  EXPECT_GT(numRewritten, 60);
  EXPECT_TRUE(Contains(sys.Dir().Read("squish.cfg"),
                       "EchoArea ru.husky /var/spool/ftn/mail/ru.husky -$ -$n\"Husky-project (hpt htick "
                       "fidoconfig)\" -$gA -p2:5020/9696\t 2:5020/715 9696.128\n"));
}

// A node links an area whose flags hold a quoted value with blanks: the area's line in
// the real Squish configuration changes only in its links, and no other line changes.
TEST(EchoAreas, LinkRequestOnAnAreaWithAQuotedFlagValue) {
  TRV_NEED_FIXTURE("config/squish.cfg");
  const std::string before = ReadFixture("config/squish.cfg");
  std::string ownAreas = "Node 2:5020/1 apple A\n";
  for (const std::string& line : Lines(before)) {
    if (line.rfind("EchoArea ", 0) == 0) ownAreas += "EchoArea " + Words(line)[1] + " A\n";
  }
  FidoSystem sys(ownAreas);
  sys.Dir().Write("squish.cfg", before);
  ASSERT_TRUE(WriteTestMsg(sys.NetmailPath(), false,
                           MakeTestMsg("Anna", NetAddr{2, 5020, 1, 0}, "Tarvik", NetAddr{2, 5020, 9999, 0},
                                       "apple", "+RU.HUSKY\r")));
  RunResult r = RunOn(sys, {"scan"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  const std::string oldLine =
      "EchoArea ru.husky /var/spool/ftn/mail/ru.husky -$ -$n\"Husky-project (hpt htick fidoconfig)\" "
      "-$gA -p2:5020/9696 2:5020/9696.128 2:5020/715\n";
  const std::string newLine =
      "EchoArea ru.husky /var/spool/ftn/mail/ru.husky -$ -$n\"Husky-project (hpt htick fidoconfig)\" "
      "-$gA -p2:5020/9696\t 2:5020/1 715 9696.128\n";
  std::string expected = before;
  size_t at = expected.find(oldLine);
  ASSERT_NE(at, std::string::npos);
  expected.replace(at, oldLine.size(), newLine);
  EXPECT_EQ(sys.Dir().Read("squish.cfg"), expected);
}

TEST(EchoAreas, AreaListFileAndDescriptionsFromAnEchoList) {
  TRV_NEED_FIXTURE("echolists/fidonet.na");
  FidoSystem sys("AreaDescrFileNA fidonet.na\nAreaDescrSaveFile descr.sav\n"
                 "AreaListSaveFile areas.lst\n"
                 "EchoArea 4DOS A 2:5020/1\nEchoArea ZONE3_TECH B \"Own words\"\nEchoArea LOCAL.ONLY L\n");
  sys.Dir().Write("fidonet.na", ReadFixture("echolists/fidonet.na"));
  sys.Dir().Write("squish.cfg", "EchoArea 4DOS /fido/4dos -$ 2:5020/2\nEchoArea ZONE3_TECH /fido/z3\n"
                                "EchoArea LOCAL.ONLY /fido/local\n");
  RunResult r = RunOn(sys, {"scan"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Without DefaultAreaDescr an area read from the files has no description at all.
  EXPECT_EQ(sys.Dir().Read("areas.lst"),
            "4DOS\tExpand DOS with extra features\nZONE3_TECH\tOwn words\nLOCAL.ONLY\n");
  const std::vector<std::string> saved = Lines(sys.Dir().Read("descr.sav"));
  ASSERT_EQ(saved.size(), 197u);
  EXPECT_EQ(saved[0], "4DOS\tExpand DOS with extra features");
}

TEST(EchoAreas, AreaDefinedInOneFileOnlyStopsTheRun) {
  FidoSystem sys("EchoArea OWN.ONLY A\nEchoArea BOTH A\n");
  sys.Dir().Write("squish.cfg", "EchoArea BOTH /fido/both\nEchoArea SQSH.ONLY /fido/sq\n");
  RunResult r = RunOn(sys, {"scan"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_TRUE(Contains(r.err, "! Area OWN.ONLY is not defined in " + sys.SquishConfigPath() + "\n")) << r.err;
  EXPECT_TRUE(Contains(r.err, "! Area SQSH.ONLY is not defined in " + sys.OwnConfigPath() + "\n")) << r.err;
  EXPECT_EQ(RunOn(sys, {"sync"}).exitCode, 0);
}

}  // namespace
