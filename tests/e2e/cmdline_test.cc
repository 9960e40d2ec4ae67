// The command line as the SysOp meets it: the binary run on a small laid-out system.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/os.h"
#include "testing/fido_system.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "testing/text_match.h"

namespace {

namespace fs = std::filesystem;

// Both test-mode tests build on this shared part of the line. The capital X form appends ", QUEUE
// NOT SAVED" to it, so a check for the small x form has to include the newline that follows.
const char kTestModeLine[] = "* TEST MODE -- REQUESTS NOT MARKED, CONFIGS NOT UPDATED";

// The names of every file and folder under the folder, sorted.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

// PartialMatch finds the pattern anywhere in the text, so a test that wants the whole output must
// write ^ and $ itself. The class is internal to googletest and may change with it. The patterns
// here use brackets and counted repeats, which need its POSIX regex build and not its simple
// fallback syntax.
bool Matches(const std::string& text, const std::string& pattern) {
  return testing::internal::RE::PartialMatch(text, testing::internal::RE(pattern));
}

}  // namespace

TEST(CommandLine, NoArgumentShowsBannerUsageAndSummaryAtOnce) {
  TempDir dir;
  RunResult r = RunTarvikIn(dir.Path(), {});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.out.rfind("Usage:    tarvik <command> [nodeaddr] [options] [areas]\n\n", 0), 0u)
      << r.out;
  EXPECT_TRUE(Contains(r.out, "         /b<nn>    - working buffer size in kilobytes (1-64k), "
                              "default is 16k\n"));
  // Standard output is a pipe: the summary follows without the prompt.
  EXPECT_TRUE(Contains(r.out, ".QUE\n\n\nTarvik command line commands summary:\n\nScan      "));
  EXPECT_FALSE(Contains(r.out, "Press Enter"));
  EXPECT_TRUE(Contains(r.out, "Unlinked       - list the unlinked exsiting areas for a given node\n"));
  // Every command that is not a dump is named in the usage and told in the summary.
  EXPECT_TRUE(Contains(r.out, "\n          ReLink, ReFreq, ReKill, Sync, History, Check, Links, Export\n"));
  EXPECT_TRUE(Contains(r.out, "\nExport         - write areas, nodes, uplinks and queue as JSON"));
  EXPECT_FALSE(Contains(r.out, "Dump")) << r.out;
  EXPECT_TRUE(Contains(r.out,
                       "Sync           - sync Squish and Tarvik EchoArea definitions\n"
                       "History        - show the link changes of a node, of area(s) or of all\n\n"));
  EXPECT_TRUE(Matches(r.err, "^\nTarvik, echo area manager for Squish, v0\\.99a8/" +
                                 std::string(OsPlatformName()) +
                                 ", [A-Z][a-z]{2} [ 0-9]{2} [0-9]{4} [0-9:]{8}\n[^\n]+\n[^\n]+\n\n$"))
      << r.err;
}

TEST(CommandLine, CommandWordsCompareWithoutCase) {
  FidoSystem sys;
  struct {
    const char* pszWord;
    int exitCode;
  } const cases[] = {
      {"scan", 0}, {"SCAN", 0}, {"S", 0}, {"noTify", 0}, {"Maint", 0},
      {"DUMPAREA", 0}, {"Scann", 255}, {"", 255},
  };
  for (const auto& c : cases) {
    RunResult r = RunTarvikIn(sys.Root(), {c.pszWord});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.pszWord << "\n" << r.err;
    if (c.exitCode == 255) {
      EXPECT_TRUE(Contains(r.err, "! Invalid command: '" + std::string(c.pszWord) + "'\n"));
      EXPECT_EQ(r.out, "\a");  // an error line rings the bell
    }
  }
}

TEST(CommandLine, OptionLettersAreCheckedAndInvalidOnesStopTheRun) {
  FidoSystem sys("Node 2:5020/1 pw AB\n");
  struct {
    std::vector<std::string> args;
    const char* pszBad;  // null: accepted
  } const cases[] = {
      {{"scan", "/e", "-f", "/M", "/n", "-o", "/u", "/g", "/*", "/b32", "AREA.ONE"}, nullptr},
      {{"link", "2:5020/1", "/Gab", "-m", "/l" + sys.File("run")}, nullptr},
      {{"scan", "/k"}, "/k"},
      {{"link", "2:5020/1", "AREA.*", "-Kill"}, "-Kill"},
      {{"scan", "/v", "/"}, "/"},
  };
  for (const auto& c : cases) {
    RunResult r = RunTarvikIn(sys.Root(), c.args);
    if (!c.pszBad) {
      // 1 when the run wrote netmail (link with -m answers by netmail).
      EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << c.args[1] << "\n" << r.err;
      continue;
    }
    EXPECT_EQ(r.exitCode, 255) << c.pszBad;
    EXPECT_TRUE(Contains(r.err, "! Invalid option: '" + std::string(c.pszBad) + "'\n")) << r.err;
  }
}

TEST(CommandLine, TestModeLineNamesTheQueueOnlyForCapitalX) {
  FidoSystem sys;
  RunResult small = RunTarvikIn(sys.Root(), {"scan", "/x"});
  EXPECT_EQ(small.exitCode, 0);
  EXPECT_TRUE(Contains(small.err, std::string(kTestModeLine) + "\n")) << small.err;
  RunResult capital = RunTarvikIn(sys.Root(), {"scan", "-X"});
  EXPECT_EQ(capital.exitCode, 0);
  EXPECT_TRUE(Contains(capital.err, std::string(kTestModeLine) + ", QUEUE NOT SAVED\n"));
  RunResult none = RunTarvikIn(sys.Root(), {"scan"});
  EXPECT_FALSE(Contains(none.err, "TEST MODE"));
}

TEST(CommandLine, VerboseRunShowsMemoryUsage) {
  FidoSystem sys;
  RunResult r = RunTarvikIn(sys.Root(), {"scan", "/v"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Matches(r.out, "(^|\n)Memory usage : peak [1-9][0-9]*Kb\n")) << r.out;
  EXPECT_FALSE(Contains(RunTarvikIn(sys.Root(), {"scan"}).out, "Memory usage"));
}

TEST(CommandLine, LogFileOptionGetsOneHeaderPerRun) {
  FidoSystem sys;
  std::string logOption = "/l" + sys.File("Tarvik");  // default extension .LOG
  ASSERT_EQ(RunTarvikIn(sys.Root(), {"scan", "/x", logOption}).exitCode, 0);
  ASSERT_EQ(RunTarvikIn(sys.Root(), {"scan", "/X", logOption}).exitCode, 0);
  std::string log = sys.Dir().Read("Tarvik.LOG");
  std::string header = "\n--- [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]{2} [0-9:]{8} [0-9]{4} "
                       "\\(v0\\.99a8/" + std::string(OsPlatformName()) + "\\)\n\n";
  EXPECT_TRUE(Matches(log, "^" + header + "\\* TEST MODE[^\n]*UPDATED\n" + header +
                               "\\* TEST MODE[^\n]*QUEUE NOT SAVED\n$"))
      << log;
}

TEST(CommandLine, HelpAndVersionWordsAnswerAndEndWell) {
  FidoSystem sys;
  for (const char* pszWord : {"--help", "-h", "-?"}) {
    RunResult r = RunTarvikIn(sys.Root(), {pszWord});
    EXPECT_EQ(r.exitCode, 0) << pszWord;
    EXPECT_TRUE(Contains(r.out, "tarvik <command>")) << r.out;
    EXPECT_TRUE(Contains(r.out, "Scan")) << r.out;  // the command summary
    // What the usage text leaves out: capital X, the end of the options, the dumps.
    for (const char* pszPart : {"\n         /q<file>  - override Tarvik que file name, "
                                "default ext is .QUE\n\nAlso:    /X        - test mode as /x",
                                "\n         --        - end of the options",
                                "\nHistory        - show the link changes of a node, of area(s) or of all\n"
                                "DumpNode       - ",
                                "\nDumpUplink     - ", "\nDumpArea       - "}) {
      EXPECT_TRUE(Contains(r.out, pszPart)) << pszPart;
    }
  }
  RunResult r = RunTarvikIn(sys.Root(), {"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.rfind("Tarvik, echo area manager for Squish, v0.99a8/", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
}

// The system folder is /etc/tarvik; the test build takes TRVK_CONFIG_DIR in its place so
// that the search can be tried on a laid-out one.
TEST(ConfigSearch, CurrentFolderThenSystemFolderWithoutRegardToCase) {
  FidoSystem sys;  // its files serve the own configurations laid out below
  const std::string own = FidoSystem::OwnConfigText(sys.Root());
  fs::create_directories(sys.File("work"));
  fs::create_directories(sys.File("etc/tarvik"));
  struct {
    const char* pszInWork;    // the name written in the current folder, or null
    const char* pszInSystem;  // the same in the system folder
    const char* pszUsed;      // the file read (as spelled on disk), or null when none is found
  } const cases[] = {
      {nullptr, nullptr, nullptr},
      {nullptr, "tarvik.cfg", "etc/tarvik/tarvik.cfg"},
      {"TARVIK.CFG", "tarvik.cfg", "work/TARVIK.CFG"},
  };
  for (const auto& c : cases) {
    if (c.pszInWork) sys.Dir().Write(std::string("work/") + c.pszInWork, own);
    if (c.pszInSystem) sys.Dir().Write(std::string("etc/tarvik/") + c.pszInSystem, own);
    RunSpec spec;
    spec.cwd = sys.File("work");
    spec.args = {"scan"};
    spec.env = {{"TRVK_CONFIG_DIR", sys.File("etc/tarvik")}};
    RunResult r = RunTarvikWithFaults(spec);
    if (!c.pszUsed) {
      EXPECT_EQ(r.exitCode, 255);
      EXPECT_TRUE(Contains(r.err, "! Can't locate Tarvik config file (looked for " +
                                      sys.File("work/Tarvik.CFG") + " and " +
                                      sys.File("etc/tarvik/Tarvik.CFG") + ")\n"))
          << r.err;
      continue;
    }
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "Scanning file: " + sys.File(c.pszUsed) + "\n")) << r.out;
  }
}

// The program itself looks in /etc/tarvik and nowhere that its environment names.
TEST(ConfigSearch, ProgramLooksInEtcTarvikOnly) {
  if (OsIsFile("/etc/tarvik/Tarvik.CFG")) GTEST_SKIP() << "this machine has /etc/tarvik/Tarvik.CFG";
  FidoSystem sys;
  sys.Dir().Write("etc/Tarvik.CFG", FidoSystem::OwnConfigText(sys.Root()));
  RunResult r = RunTarvikIn(sys.File("netmail"), {"scan"}, {{"TRVK_CONFIG_DIR", sys.File("etc")}});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_TRUE(Contains(r.err, "! Can't locate Tarvik config file (looked for " +
                                  sys.File("netmail/Tarvik.CFG") +
                                  " and /etc/tarvik/Tarvik.CFG)\n"))
      << r.err;
}

TEST(ConfigSearch, OptionCAndFullPathFailures) {
  FidoSystem sys;
  struct {
    std::string option;
    int exitCode;
    std::string err;
  } const cases[] = {
      {"/c" + sys.File("TARVIK"), 0, ""},  // default extension, found without regard to case
      {"-c" + sys.File("missing/own"), 255, "! Invalid file path: " + sys.File("missing/own.CFG")},
      {"/cC:\\FIDO\\TARVIK", 255, "! Invalid file path: C:\\FIDO\\TARVIK.CFG\n"},
      {"/c" + sys.File("nothere"), 255,
       "! Can't open file: " + sys.File("nothere.CFG") + " (No such file or directory)\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> before = Listing(sys.Root());
    RunResult r = RunTarvikIn(sys.File("netmail"), {"scan", c.option});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.option << "\n" << r.err;
    EXPECT_TRUE(Contains(r.err, c.err)) << r.err;
    // A run that found no configuration leaves no file of its own (no run lock).
    if (c.exitCode == 255) {
      EXPECT_EQ(Listing(sys.Root()), before) << c.option;
    }
  }
}

TEST(ConfigSearch, SquishVariableNamesTheFolderOfTheOwnConfiguration) {
  FidoSystem sys;  // has Tarvik.CFG in the current folder
  sys.Dir().Write("squish/tarvik.cfg", FidoSystem::OwnConfigText(sys.Root()));
  sys.Dir().Write("squish/Squish.CFG", "");
  fs::create_directories(sys.File("other"));
  auto run = [&](const std::string& cwd, const std::string& squish,
                 std::vector<std::string> args) {
    return RunTarvikIn(cwd, std::move(args), {{"SQUISH", squish}});
  };
  RunResult r = run(sys.File("other"), sys.File("squish/Squish"), {"scan"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The own file is taken from Squish's folder and not looked for anywhere else.
  r = run(sys.Root(), sys.File("nowhere/squish"), {"scan"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_TRUE(Contains(r.err, "! Invalid file path: " + sys.File("nowhere/Tarvik.CFG") + "\n"))
      << r.err;
  r = run(sys.Root(), sys.File("netmail/squish.cfg"), {"scan"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_TRUE(Contains(r.err, sys.File("netmail/Tarvik.CFG"))) << r.err;
  // Option c wins over the variable.
  r = run(sys.Root(), sys.File("squish/Squish"), {"scan", "/c" + sys.File("own")});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_TRUE(Contains(r.err, sys.File("own.CFG"))) << r.err;
  // An empty variable counts as not set.
  EXPECT_EQ(run(sys.Root(), "", {"scan"}).exitCode, 0);
}

// Whatever key is pressed, the exit code stays 255, as for a run without arguments on a pipe.
// Ctrl-C (\x03) is among the keys that quit help, and must still give that code and leave the
// terminal restored.
TEST(CommandLine, OnATerminalTheSummaryWaitsForEnter) {
  TempDir dir;
  const char kPrompt[] = "Press Enter for command summary or any other key to quit help.";
  struct {
    const char* pszKeys;
    bool fSummary;
  } const cases[] = {
      {"\r", true}, {"q", false}, {"\x03", false},
      {"", false},  // no key: the wait ends after ten seconds
  };
  for (const auto& c : cases) {
    RunSpec spec;
    spec.cwd = dir.Path();
    spec.fTerminal = true;
    spec.terminalPrompt = kPrompt;
    spec.terminalKeys = c.pszKeys;
    RunResult r = RunTarvik(spec);
    // The skip leaves the whole test, not just this case, since the other cases need a terminal
    // too.
    if (r.fNoTerminal) GTEST_SKIP() << "no terminal can be opened here";
    EXPECT_EQ(r.exitCode, 255) << int(c.pszKeys[0]);
    // A terminal turns the program's "\n" into "\r\n", which is why the line end differs from that
    // in the piped tests.
    EXPECT_TRUE(Contains(r.out, std::string(kPrompt) + "\r\n")) << r.out;
    EXPECT_EQ(Contains(r.out, "Tarvik command line commands summary:"), c.fSummary)
        << int(c.pszKeys[0]);
    EXPECT_TRUE(r.fTerminalRestored) << int(c.pszKeys[0]);
  }
}
