// Reading the configuration: the binary run on a laid-out own configuration file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/fido_system.h"
#include "testing/run_program.h"
#include "testing/text_match.h"

namespace {

// The binary gets sys.Root() as its working directory. The arguments are taken by value and moved
// on, so a call can pass a braced list.
RunResult RunOn(const FidoSystem& sys, std::vector<std::string> args) {
  return RunTarvikIn(sys.Root(), std::move(args));
}

// Everything a hub's own file may hold, with files found without regard to case.
std::string HubLines(const FidoSystem& sys) {
  // Both files are written here as a side effect, under names whose case differs from the
  // configuration's: Passwords.LST is asked for as passwords.lst, uplink.msk as UPLINK.MSK. The *
  // in place of a password for node 2:5020/1 is looked up in that list, so the list has to hold a
  // line for the node.
  sys.Dir().Write("Passwords.LST", "; node passwords\nPassword 2:5020/1 listed\n");
  sys.Dir().Write("uplink.msk", "RU.*\nSU.*\n");
  return "LogFile " + sys.File("TARVIK.LOG") +
         "\nDetailedLog\nPasswordList " + sys.File("passwords.lst") +
         "\nDefaultNodeGroups AB\nDefaultNodeFlags +K\n"
         "Node 2:5020/1 * A +O5 \"Uplink SysOp\"\nNode 2:5020/2 secret\n"
         "UpLink 2:5020/1 +L2 AreaFix FIDO.* @" + sys.File("UPLINK.MSK") +
         "\nEchoArea FIDO.SYSOP A \"Sysop chat\" 2:5020/2\n"
         "NewAreaPath " + sys.Root() + " TREE\nForwardRequestTimeout 14 7\n";
}

}  // namespace

TEST(Config, HubConfigurationReadsCompletely) {
  FidoSystem sys;
  sys.Dir().Write("Tarvik.CFG", FidoSystem::OwnConfigText(sys.Root()) + HubLines(sys));
  // FIDO.SYSOP has to stand in both files, since a scan stops on an area that one of them lacks.
  // UnknownThing shows that a keyword unknown in Squish's file brings no warning.
  sys.Dir().Write("squish.cfg", "Address 2:5020/9999\nEchoArea FIDO.SYSOP /x -$ 2:5020/1\nUnknownThing\n");
  RunResult r = RunOn(sys, {"scan", "-v"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "Scanning file: " + sys.OwnConfigPath() + "\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Tarvik config: scanning node definitions...\n"));
  EXPECT_TRUE(Contains(r.out, "Tarvik config: scanning uplink definitions...\n"));
  // The path is expected as the configuration spells it, not as the file is named on disk.
  EXPECT_TRUE(Contains(r.out, "Scanning file: " + sys.File("passwords.lst") + "\n"));
  EXPECT_TRUE(Contains(r.out, "Finished scan: " + sys.File("squish.cfg") + "\n"));
  // Errors and warnings both start with "! ", so one check rules out either.
  EXPECT_FALSE(Contains(r.err, "! "));
}

TEST(Config, ErrorsEndTheRunWithTheirLineAndWriteNothing) {
  struct {
    const char* pszLines;
    // Counted from 1 over the whole own file. Four lines stand in front of pszLines, so its first
    // line is 5 and the repeated Node on its second is 6. Lines added to the text FidoSystem lays
    // out would move these numbers.
    unsigned numLine;
    const char* pszText;
  } const cases[] = {
      {"Node 2:5020/1 pw\nNode 2:5020/1 pw\n", 6, "Node 2:5020/1 is already defined\n"},
      {"UpLink 2:5020/7 AreaFix\n", 5, "Uplink node 2:5020/7 is not defined\n"},
      {"NetMail /somewhere/else\n", 5, "'NetMail' keyword is already defined\n"},
      {"DefaultAreaFlags +R +X\n", 5, "Unknown area flag: '+X'\n"},
      {"Node 2:5020/1 *\n", 5, "Password for node 2:5020/1 is not found in password list\n"},
  };
  for (const auto& c : cases) {
    FidoSystem sys(c.pszLines);
    // Has to be read before the run, as the measure for the comparison after it.
    std::string own = sys.Dir().Read("Tarvik.CFG");
    RunResult r = RunOn(sys, {"scan"});
    EXPECT_EQ(r.exitCode, 255) << c.pszLines;
    EXPECT_TRUE(Contains(r.err, "! Line " + std::to_string(c.numLine) + " in " +
                                    sys.OwnConfigPath() + ": " + c.pszText))
        << r.err;
    EXPECT_EQ(sys.Dir().Read("Tarvik.CFG"), own);
    EXPECT_EQ(sys.Dir().Read("squish.cfg"), "");
    EXPECT_FALSE(std::filesystem::exists(sys.File("tarvik.que")));
  }
}

// An error names the file it was found in, the own file or Squish's, on standard error
// and in the log file alike.
TEST(Config, ErrorNamesItsFileOnStandardErrorAndInTheLog) {
  struct {
    const char* pszOwnLine;
    const char* pszSqshText;
    const char* pszFile;
    unsigned numLine;
    const char* pszText;
  } const cases[] = {
      {"DefaultAreaFlags +X\n", "", "Tarvik.CFG", 6, "Unknown area flag: '+X'\n"},
      {"", "Origin Test\nEchoArea DEMO.CHAT /fido/chat -$ 0:1/2\n", "squish.cfg", 2,
       "Invalid address: '0:1/2'\n"},
  };
  for (const auto& c : cases) {
    FidoSystem sys("LogFile run.log\n" + std::string(c.pszOwnLine));
    sys.Dir().Write("squish.cfg", c.pszSqshText);
    RunResult r = RunOn(sys, {"scan"});
    EXPECT_EQ(r.exitCode, 255) << r.err;
    std::string line = "! Line " + std::to_string(c.numLine) + " in " + sys.File(c.pszFile) +
                       ": " + c.pszText;
    EXPECT_TRUE(Contains(r.err, line)) << r.err;
    EXPECT_TRUE(Contains(sys.Dir().Read("run.log"), line)) << sys.Dir().Read("run.log");
  }
}

TEST(Config, MissingRequiredKeywordsAreAllNamed) {
  FidoSystem sys;
  sys.Dir().Write("Tarvik.CFG", "Address 2:5020/9999\nNetMail " + sys.NetmailPath() + "\n");
  // The options name both files, yet the keywords are still demanded of the own file. The two
  // messages are expected back to back, so the check must not stop at the first missing keyword.
  RunResult r = RunOn(sys, {"scan", "/s" + sys.File("squish.cfg"), "/q" + sys.File("tarvik.que")});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_TRUE(Contains(r.err, "! Missing 'SquishCfg' keyword\n! Missing 'QueueFile' keyword\n")) << r.err;
}

TEST(Config, WarningsGoToTheLogFileAndTheRunGoesOn) {
  FidoSystem sys("LogFile " + std::string("run") + "\nFoo bar\nIgnoreKeyword Baz\nBaz\n");
  RunResult r = RunOn(sys, {"scan"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string warning = "! Line 6 in " + sys.OwnConfigPath() + ": Warning: unknown keyword: 'Foo'\n";
  EXPECT_TRUE(Contains(r.err, warning)) << r.err;
  EXPECT_FALSE(Contains(r.err, "'Baz'"));
  EXPECT_TRUE(Contains(sys.Dir().Read("run.LOG"), warning));
}

TEST(Config, SquishFileNamedOnTheCommandLineWins) {
  FidoSystem sys;
  sys.Dir().Write("other.cfg", "");
  // The name is given without its extension and has to be found as other.cfg.
  RunResult r = RunOn(sys, {"scan", "-v", "/s" + sys.File("other")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "Scanning file: " + sys.File("other.cfg") + "\n")) << r.out;
  EXPECT_FALSE(Contains(r.out, "Scanning file: " + sys.File("squish.cfg")));
}

TEST(Config, MissingSquishFileIsASystemError) {
  FidoSystem sys;
  // Removed after FidoSystem has laid it out. The failure belongs to no line of a file, so the
  // message carries no line number, and the comparison ends at the opening bracket, leaving the
  // reason inside it open.
  std::filesystem::remove(sys.File("squish.cfg"));
  RunResult r = RunOn(sys, {"scan"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_TRUE(Contains(r.err, "! Can't open file: " + sys.File("squish.cfg") + " (")) << r.err;
}
