// The files the package ships beside the program, used as the README's Quick start has a
// SysOp use them: the sample configuration laid out on a Squish system under another
// root (its squish.cfg made of the lines of the sample's comments) with only the lines
// that the Quick start names edited; the logrotate file and the cron example, which
// must name the sample's paths; the package's version, which must be the program's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/netmail_box.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "testing/text_match.h"

namespace {

namespace fs = std::filesystem;

const char kSampleRoot[] = "/srv/fido";

std::string SourceText(const std::string& relPath) {
  std::ifstream in(std::string(TRV_SOURCE_DIR) + "/" + relPath, std::ios::binary);
  EXPECT_TRUE(in) << relPath;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// The words of the first line that begins with the words given; none when there is none.
std::vector<std::string> LineWords(const std::string& text, const std::string& start) {
  std::vector<std::string> lead = Words(start);
  for (const std::string& line : Lines(text)) {
    std::vector<std::string> words = Words(line);
    if (words.size() >= lead.size() && std::equal(lead.begin(), lead.end(), words.begin())) {
      return words;
    }
  }
  return {};
}

std::string WithRoot(const std::string& text, const std::string& root) {
  return ReplacedAll(text, kSampleRoot, root);
}

// A line that Tarvik reads as a keyword line: not empty, not a comment.
bool IsActive(const std::string& line) {
  size_t at = line.find_first_not_of(" \t");
  return at != std::string::npos && line[at] != ';' && line[at] != '%';
}

std::string Keyword(const std::string& line) {
  size_t begin = line.find_first_not_of(" \t");
  return line.substr(begin, line.find_first_of(" \t", begin) - begin);
}

// The value of the first active line with the keyword (what follows it and its blanks).
std::string ValueOf(const std::string& sample, const std::string& keyword) {
  for (const std::string& line : Lines(sample)) {
    if (!IsActive(line) || Keyword(line) != keyword) continue;
    size_t at = line.find_first_not_of(" \t", line.find(keyword) + keyword.size());
    return at == std::string::npos ? "" : line.substr(at);
  }
  return "";
}

// The lines of the sample's comments that begin with ";| ", as a file of their own.
std::string SquishLines(const std::string& sample) {
  std::string out;
  for (std::string line : Lines(sample)) {
    if (line.rfind(";|", 0) != 0) continue;
    line.erase(0, line.size() > 2 && line[2] == ' ' ? 3 : 2);
    out += line + "\n";
  }
  return out;
}

std::string QuickStart(const std::string& readme) {
  size_t begin = readme.find("## Quick start");
  EXPECT_NE(begin, std::string::npos) << "README.md has no Quick start";
  if (begin == std::string::npos) return "";
  return readme.substr(begin, readme.find("\n## ", begin + 1) - begin);
}

// The edits the Quick start asks for on a system whose folders lie under `root`: the
// paths of the active lines it names. Every other active line stays as the sample has it.
std::string WithQuickStartEdits(const std::string& sample, const std::string& root) {
  const char* const kPathKeywords[] = {"NetMail", "SquishCfg", "QueueFile", "LogFile",
                                       "NewAreaPath"};
  std::vector<std::string> lines = Lines(sample);
  for (std::string& line : lines) {
    if (!IsActive(line)) continue;
    for (const char* pszKeyword : kPathKeywords) {
      if (Keyword(line) == pszKeyword) line = WithRoot(line, root);
    }
  }
  return Joined(lines);
}

// The Squish system the SysOp already has: its folders and squish.cfg under `root`, the
// sample and the help file copied beside squish.cfg and edited as the Quick start says.
void LayOutSampleSystem(const TempDir& dir, const std::string& extraOwnLines = "") {
  std::string sample = SourceText("examples/tarvik.cfg");
  for (const char* pszDir : {"netmail", "bad", "log", "echo"}) fs::create_directories(dir.File(pszDir));
  dir.Write("squish.cfg", WithRoot(SquishLines(sample), dir.Path()));
  dir.Write("Tarvik.CFG", WithQuickStartEdits(sample, dir.Path()) + extraOwnLines);
  dir.Write("Tarvik.USE", SourceText("examples/Tarvik.USE"));
}

RunResult RunOnSample(const TempDir& dir, std::vector<std::string> args) {
  // SQUISH as step 1 of the Quick start sets it
  return RunTarvikIn(dir.Path(), std::move(args), {{"SQUISH", dir.File("squish.cfg")}});
}

void PutUplinkEcho(const std::string& badFolder, const std::string& tag) {
  TestMsg msg = MakeTestMsg("Writer", {2, 5020, 100, 0}, "All", {2, 5020, 9999, 0}, tag,
                            "Hello\r--- x\rSEEN-BY: 5020/100\r\x01PATH: 5020/100\r",
                            "\x01" "AREA:" + tag);
  ASSERT_TRUE(WriteTestMsg(badFolder, false, msg));
}

}  // namespace

TEST(SampleConfiguration, EveryActiveLineIsOneTheQuickStartNames) {
  std::string sample = SourceText("examples/tarvik.cfg");
  std::string quickStart = QuickStart(SourceText("README.md"));
  for (const std::string& line : Lines(sample)) {
    if (!IsActive(line)) continue;
    EXPECT_TRUE(Contains(quickStart, "`" + Keyword(line))) << line;
  }
  // After those edits no active line names the sample's folders.
  for (const std::string& line : Lines(WithQuickStartEdits(sample, "/elsewhere"))) {
    EXPECT_FALSE(IsActive(line) && Contains(line, kSampleRoot)) << line;
  }
}

TEST(SampleConfiguration, RunsOnAnotherSystemWithTheQuickStartEditsAlone) {
  TempDir dir;
  LayOutSampleSystem(dir);
  RunResult r = RunOnSample(dir, {"list", "2:5020/1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "DEMO.CHAT")) << r.out;

  ASSERT_TRUE(WriteTestMsg(dir.File("netmail"), false,
                           MakeTestMsg("Anna Berg", {2, 5020, 1, 0}, "AreaFix",
                                       {2, 5020, 9999, 0}, "apple", "%QUERY\r")));
  r = RunOnSample(dir, {"scan"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(RunOnSample(dir, {"maint"}).exitCode, 0);
}

// The sample's node with +O asks for an area the hub does not carry: the request goes
// to the sample's uplink and waits in the queue, as the node is told.
TEST(SampleConfiguration, ForwardedRequestOfTheNodeWithOReachesTheUplink) {
  TempDir dir;
  LayOutSampleSystem(dir);
  ASSERT_TRUE(WriteTestMsg(dir.File("netmail"), false,
                           MakeTestMsg("Anna Berg", {2, 5020, 1, 0}, "AreaFix",
                                       {2, 5020, 9999, 0}, "apple", "+FIDO.TEST\r")));
  RunResult r = RunOnSample(dir, {"scan"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  std::vector<std::string> toUplink = ReadTestTextsTo(dir.File("netmail"), false, "AreaFix");
  ASSERT_EQ(toUplink.size(), 1u) << r.err;
  EXPECT_TRUE(Contains(toUplink[0], "+FIDO.TEST\n")) << toUplink[0];
  std::string queue = dir.Read("tarvik.que");
  EXPECT_EQ(queue.rfind("FIDO.TEST freq ", 0), 0u) << queue;
  EXPECT_TRUE(Contains(queue, " 2:5020/100 1\n")) << queue;
  std::vector<std::string> reply = ReadTestTextsTo(dir.File("netmail"), false, "Anna Berg");
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_FALSE(Contains(reply[0], "restricted")) << reply[0];
}

// The sample's new-area settings, and its per-uplink example switched on with the lines
// its explanation says to add: either way the uplink's echomail creates an area and the
// refused tag stays uncreated, its mail gone from BadMail.
TEST(SampleConfiguration, AutoCreateHonoursNewAreaRefuse) {
  struct {
    const char* pszName;
    const char* pszExtraLines;
    const char* pszGroup;
  } const cases[] = {
      {"default settings", "", "N"},
      {"per-uplink settings",
       "NewAreaGroup =2:5020/100 A\n"
       "NewAreaFlags =2:5020/100 -$ -$m500\n"
       "NewAreaRefuse =2:5020/100 *.BINARY *.FILES\n",
       "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    TempDir dir;
    LayOutSampleSystem(dir, c.pszExtraLines);
    PutUplinkEcho(dir.File("bad"), "PICS.BINARY");
    PutUplinkEcho(dir.File("bad"), "FIDO.NEWAREA");
    RunResult r = RunOnSample(dir, {"autocreate"});
    ASSERT_EQ(r.exitCode, 2) << r.err;
    std::string sqsh = dir.Read("squish.cfg"), own = dir.Read("Tarvik.CFG");
    EXPECT_EQ(LineWords(sqsh, "EchoArea FIDO.NEWAREA"),
              (std::vector<std::string>{"EchoArea", "FIDO.NEWAREA", dir.File("echo/FIDO/NEWAREA"),
                                        "-$", "-$m500", "2:5020/100"}))
        << sqsh;
    EXPECT_EQ(LineWords(own, "EchoArea FIDO.NEWAREA"),
              (std::vector<std::string>{"EchoArea", "FIDO.NEWAREA", c.pszGroup}))
        << own;
    EXPECT_FALSE(Contains(sqsh + own, "PICS.BINARY"));
    std::vector<TestMsg> bad = ReadTestMsgs(dir.File("bad"), false);
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_STREQ(bad[0].hdr.achSubj, "FIDO.NEWAREA");
  }
}

TEST(Package, LogrotateAndCronNameTheSamplesPaths) {
  std::string sample = SourceText("examples/tarvik.cfg");
  std::string logFile = ValueOf(sample, "LogFile");
  ASSERT_FALSE(logFile.empty());
  EXPECT_TRUE(Contains(SourceText("debian/tarvik.logrotate"), "\n" + logFile + " {\n"));

  std::string cron = SourceText("examples/tarvik.cron");
  EXPECT_TRUE(Contains(cron, "\nSQUISH=" + ValueOf(sample, "SquishCfg") + "\n")) << cron;
  for (const char* pszRun : {"autocreate scan; do tarvik $c ", "tarvik maint "}) {
    EXPECT_TRUE(Contains(cron, pszRun)) << pszRun;
  }
}

// The Debian version is the program's, with "~" before the letters of a pre-release
// ("0.99a8" gives "0.99~a8", which sorts before the release 0.99).
TEST(Package, VersionIsTheProgramsWholeVersion) {
  RunSpec spec;
  spec.args = {"--version"};
  RunResult r = RunTarvik(spec);
  ASSERT_EQ(r.exitCode, 0);
  const std::string kLead = "Tarvik, echo area manager for Squish, v";
  ASSERT_EQ(r.out.rfind(kLead, 0), 0u) << r.out;
  std::string version = r.out.substr(kLead.size(), r.out.find('/') - kLead.size());
  size_t letters = version.find_first_of("abcdefghijklmnopqrstuvwxyz");
  if (letters != std::string::npos) version.insert(letters, "~");

  std::string changelog = SourceText("debian/changelog");
  EXPECT_EQ(changelog.substr(0, changelog.find('\n')),
            "tarvik (" + version + ") unstable; urgency=medium");
}

namespace {

// The names under the folder, folders with a "/" after them.
std::string Listing(const TempDir& dir) {
  std::string names;
  for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
    names += fs::relative(entry.path(), dir.Path()).string() + (entry.is_directory() ? "/\n" : "\n");
  }
  return names;
}

// Check finds the sample valid once the folders of its message bases exist, and says
// that the hub's point reads no area; it writes nothing, not even the log.
TEST(SampleConfiguration, ChecksValidAndWritesNothing) {
  TempDir dir;
  LayOutSampleSystem(dir);
  for (const char* pszDir : {"echo/FIDO", "echo/DEMO"}) fs::create_directories(dir.File(pszDir));
  std::string before = Listing(dir);
  RunResult r = RunOnSample(dir, {"check"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "Configuration is valid: 5 areas, 4 nodes, 1 uplinks, 11 links\n"))
      << r.out;
  EXPECT_TRUE(Contains(r.err, "\n! Warning: nodes without any link: 1 (2:5020/9999.1)\n")) << r.err;
  EXPECT_EQ(Listing(dir), before);
}

}  // namespace
