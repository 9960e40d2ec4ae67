// Echo areas of both files as the SysOp meets them: the binary run on a small system
// whose areas, echo lists and Squish configuration come from real systems.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <tuple>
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

RunResult RunOn(const FidoSystem& sys, std::vector<std::string> args) {
  return RunTarvikIn(sys.Root(), std::move(args));
}

std::string ReadFixture(const std::string& name) {
  std::string text;
  OsReadFile(FixturePath(name), text);
  return text;
}

// Where the links of an EchoArea line begin: the addresses that end it, found from the
// end since a quoted flag value may hold blanks; the end of the line when it has none.
size_t LinksAt(const std::string& line) {
  size_t at = line.size();
  for (;;) {
    size_t end = line.find_last_not_of(" \t", at == 0 ? 0 : at - 1);
    if (end == std::string::npos || at == 0) return at;
    size_t start = line.find_last_of(" \t", end);
    start = start == std::string::npos ? 0 : start + 1;
    if (line.find_first_not_of("0123456789:/.", start) <= end) return at;
    at = start;
  }
}

std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
  return out;
}

// A real Squish configuration rewritten with /u: each area line with links is written
// anew from its first link on, and everything in front of the links, the blanks before
// them and quoted flag values included, stays as it was.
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
  int numWithLinks = 0;
  for (size_t i = 0; i < oldLines.size(); ++i) {
    const std::string& oldLine = oldLines[i];
    const std::string& newLine = newLines[i];
    size_t at = LinksAt(oldLine);
    if (oldLine.rfind("EchoArea", 0) != 0 || at == oldLine.size()) {
      EXPECT_EQ(newLine, oldLine);
      continue;
    }
    ++numWithLinks;
    EXPECT_EQ(newLine.substr(0, at), oldLine.substr(0, at));
    // As many links come out as went in, in the short form.
    EXPECT_EQ(Words(newLine.substr(at)).size(), Words(oldLine.substr(at)).size()) << newLine;
  }
  EXPECT_GT(numWithLinks, 60);
  EXPECT_TRUE(Contains(sys.Dir().Read("squish.cfg"),
                       "EchoArea ru.husky /var/spool/ftn/mail/ru.husky -$ -$n\"Husky-project (hpt htick "
                       "fidoconfig)\" -$gA -p2:5020/9696 2:5020/715 9696.128\n"));
}

// The fields of a line put at columns: each after blanks up to its column, one blank
// when the text in front reaches it; empty fields are left out.
std::string AtColumns(const std::vector<std::string>& fields, const std::vector<size_t>& columns) {
  std::string line = fields[0];
  for (size_t i = 1; i < fields.size(); ++i) {
    if (fields[i].empty()) continue;
    line.append(line.size() < columns[i] ? columns[i] - line.size() : 1, ' ');
    line += fields[i];
  }
  return line;
}

// The real Squish configuration laid out by the SysOp in columns (tag, path, flags and
// links), and the own file with its tags in a column: link requests, Sync and its new
// lines keep every field at its column, and no line ends in a blank or a tab.
class AlignedFiles : public ::testing::Test {
 protected:
  struct Area {
    std::string tag, path, flags, links;
  };

  void SetUp() override {
    TRV_NEED_FIXTURE("config/squish.cfg");
    const std::string text = ReadFixture("config/squish.cfg");
    for (const std::string& line : Lines(text)) {
      if (line.rfind("EchoArea ", 0) != 0) continue;
      size_t at = LinksAt(line);
      std::istringstream head(line.substr(0, at));
      Area area;
      std::string keyword;
      head >> keyword >> area.tag >> area.path;
      std::getline(head, area.flags);
      area.flags = Joined(Words(area.flags));  // quoted values hold single blanks only
      area.links = Joined(Words(line.substr(at)));
      areas_.push_back(area);
    }
    size_t widths[3] = {};
    for (const Area& area : areas_) {
      widths[0] = std::max(widths[0], area.tag.size() + 2);
      widths[1] = std::max(widths[1], area.path.size() + 2);
      widths[2] = std::max(widths[2], area.flags.size() + 2);
    }
    columns_ = {0, 9};
    for (size_t width : widths) columns_.push_back(columns_.back() + width);
    for (const std::string& line : Lines(text)) {
      sqsh_ += (line.rfind("EchoArea ", 0) == 0 ? SqshLine(AreaOf(line)) : line) + "\n";
    }
  }

  const Area& AreaOf(const std::string& line) const {
    std::istringstream in(line);
    std::string keyword, tag;
    in >> keyword >> tag;
    for (const Area& area : areas_) {
      if (area.tag == tag) return area;
    }
    ADD_FAILURE() << tag;
    return areas_[0];
  }

  std::string SqshLine(const Area& area, const std::string* pLinks = nullptr) const {
    const std::string& links = pLinks ? *pLinks : area.links;
    return AtColumns({"EchoArea", area.tag, area.path, area.flags, links}, columns_);
  }
  std::string OwnLine(const std::string& tag, const std::string& group) const {
    return AtColumns({"EchoArea", tag, group}, columns_);
  }

  // The text with the line of the tag's area replaced; the line must be there.
  std::string WithLine(std::string text, const std::string& tag, const std::string& line) const {
    std::string old = SqshLine(AreaOf("EchoArea " + tag)) + "\n";
    size_t at = text.find(old);
    EXPECT_NE(at, std::string::npos) << old;
    return at == std::string::npos ? text : text.replace(at, old.size(), line + "\n");
  }

  static void ExpectNoBlankAtLineEnds(const std::string& text) {
    for (const std::string& line : Lines(text)) {
      bool fBlankEnd = !line.empty() && (line.back() == ' ' || line.back() == '\t');
      EXPECT_FALSE(fBlankEnd) << "'" << line << "'";
    }
  }

  std::vector<Area> areas_;
  std::vector<size_t> columns_;
  std::string sqsh_;
};

TEST_F(AlignedFiles, LinkChangesAndSyncKeepTheColumns) {
  FidoSystem sys;
  std::string own = "NewAreaPath " + sys.Root() +
                    "/bases TREE\nNewAreaFlags -$\nNewAreaNodes 2:5020/1\n"
                    "Node 2:5020/1 apple A\nNode 2:5020/715 pear A\n";
  std::string ownAreas;
  for (const Area& area : areas_) ownAreas += OwnLine(area.tag, "A") + "\n";
  sys.Dir().Write("Tarvik.CFG", FidoSystem::OwnConfigText(sys.Root()) + own + ownAreas);
  sys.Dir().Write("squish.cfg", sqsh_);

  // Links added and removed.
  for (const auto& [from, password, lines] :
       {std::tuple{NetAddr{2, 5020, 1, 0}, "apple", "+RU.HUSKY\r+RU.PERL\r"},
        std::tuple{NetAddr{2, 5020, 715, 0}, "pear", "-RU.HUSKY\r-RU.PERL\r-RU.NETHACK\r"}}) {
    ASSERT_TRUE(sys.PutRequestText("A Node", from, password, lines));
  }
  RunResult r = RunOn(sys, {"scan"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  const std::string husky = "2:5020/1 9696.128", perl = "2:5020/1", none;
  std::string expected = WithLine(sqsh_, "ru.husky", SqshLine(AreaOf("EchoArea ru.husky"), &husky));
  expected = WithLine(expected, "ru.perl", SqshLine(AreaOf("EchoArea ru.perl"), &perl));
  expected = WithLine(expected, "ru.nethack", SqshLine(AreaOf("EchoArea ru.nethack"), &none));
  EXPECT_EQ(sys.Dir().Read("squish.cfg"), expected);

  // Sync: an area only the own file has gets its Squish line, one only Squish's file has
  // its own line, both in front of the first EchoArea line, at its columns.
  std::string ownNow = sys.Dir().Read("Tarvik.CFG");
  std::string fidonews = OwnLine("fidonews", "A") + "\n";
  ownNow.erase(ownNow.find(fidonews), fidonews.size());
  sys.Dir().Write("Tarvik.CFG", ownNow + OwnLine("ONLY.OWN", "B") + "\n");
  r = RunOn(sys, {"sync"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Area onlyOwn{"ONLY.OWN", sys.Root() + "/bases/ONLY/OWN", "-$", "2:5020/1"};
  std::string firstArea = SqshLine(areas_[0]);
  EXPECT_TRUE(Contains(sys.Dir().Read("squish.cfg"),
                       "\n" + SqshLine(onlyOwn) + "\n" + firstArea + "\n"))
      << sys.Dir().Read("squish.cfg");
  EXPECT_TRUE(Contains(sys.Dir().Read("Tarvik.CFG"),
                       "\n" + OwnLine("fidonews", "N") + "\n" + OwnLine(areas_[0].tag, "A") + "\n"))
      << sys.Dir().Read("Tarvik.CFG");
  ExpectNoBlankAtLineEnds(sys.Dir().Read("squish.cfg"));
  ExpectNoBlankAtLineEnds(sys.Dir().Read("Tarvik.CFG"));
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
  ASSERT_TRUE(sys.PutRequestText("Anna", NetAddr{2, 5020, 1, 0}, "apple", "+RU.HUSKY\r"));
  RunResult r = RunOn(sys, {"scan"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  const std::string oldLine =
      "EchoArea ru.husky /var/spool/ftn/mail/ru.husky -$ -$n\"Husky-project (hpt htick fidoconfig)\" "
      "-$gA -p2:5020/9696 2:5020/9696.128 2:5020/715\n";
  const std::string newLine =
      "EchoArea ru.husky /var/spool/ftn/mail/ru.husky -$ -$n\"Husky-project (hpt htick fidoconfig)\" "
      "-$gA -p2:5020/9696 2:5020/1 715 9696.128\n";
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
