// tarvik Check on laid-out systems: the warnings beyond reading, the fatal lines a scan
// stops with, and a check beside a run that holds the lock. Check never leaves a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/os.h"
#include "testing/fido_system.h"
#include "testing/run_program.h"
#include "testing/text_match.h"

namespace {

namespace fs = std::filesystem;

std::string WithRoot(const std::string& text, const std::string& root) {
  return ReplacedAll(text, "%ROOT%", root);
}

// Every file and folder under the root with its bytes, to tell that a run left all alone.
std::map<std::string, std::string> Snapshot(const FidoSystem& sys) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(sys.Root())) {
    std::string name = fs::relative(entry.path(), sys.Root()).string();
    files[name] = entry.is_directory() ? "<folder>" : sys.Dir().Read(name);
  }
  return files;
}

// The system's own file with the lines, Squish's file with its lines; %ROOT% stands for
// the system's folder in both.
void LayOut(const FidoSystem& sys, const std::string& ownLines, const std::string& sqshLines) {
  sys.Dir().Write("Tarvik.CFG", FidoSystem::OwnConfigText(sys.Root()) + WithRoot(ownLines, sys.Root()));
  sys.Dir().Write("squish.cfg", WithRoot(sqshLines, sys.Root()));
}

RunResult RunCommand(const FidoSystem& sys, const std::string& command) {
  return RunTarvikIn(sys.Root(), {command});
}

// The "!" lines of standard error, in order.
std::string ErrorLines(const std::string& err) {
  std::string lines;
  for (size_t at = 0; at < err.size();) {
    size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    if (err[at] == '!') lines += err.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return lines;
}

}  // namespace

// Each kind of warning on a system that has it and none of the others; the first five
// names are shown, then "...".
TEST(Check, WarnsOfEachKindOnceWithItsCountAndFirstNames) {
  struct {
    const char* pszCase;
    const char* pszOwn;
    const char* pszSqsh;
    const char* pszWarning;
    const char* pszValid;
  } const cases[] = {
      {"base folders: a Squish base's folder, a *.MSG folder; passthru needs none",
       "Node 2:5020/1 pw A\n"
       "EchoArea A.ONE A\nEchoArea A.TWO A\nEchoArea A.PASS A\nEchoArea A.MSG A\nEchoArea A.HERE A\n",
       "EchoArea A.ONE %ROOT%/BASES/one -$ 2:5020/1\n"
       "EchoArea A.TWO %ROOT%/nowhere/two -$ 2:5020/1\n"
       "EchoArea A.PASS %ROOT%/nowhere/pass -$ -0 2:5020/1\n"
       "EchoArea A.MSG %ROOT%/nowhere/msg 2:5020/1\n"
       "EchoArea A.HERE %ROOT%/bases 2:5020/1\n",
       "! Warning: areas whose message base folder does not exist: 2 (A.TWO, A.MSG)\n",
       "Configuration is valid: 5 areas, 1 nodes, 0 uplinks, 5 links\n"},
      {"nodes without links: a passive link counts, six without are cut to five",
       "Node 2:5020/1 pw\nNode 2:5020/2 pw\nNode 2:5020/3 pw\nNode 2:5020/4 pw\n"
       "Node 2:5020/5 pw\nNode 2:5020/6 pw\nNode 2:5020/7.1 pw\nNode 2:5020/8 pw\n"
       "EchoArea A.ONE A 2:5020/8\n",
       "EchoArea A.ONE %ROOT%/bases/one -$ 2:5020/1\n",
       "! Warning: nodes without any link: 6 (2:5020/2, 2:5020/3, 2:5020/4, 2:5020/5, "
       "2:5020/6, ...)\n",
       "Configuration is valid: 1 areas, 8 nodes, 0 uplinks, 2 links\n"},
      {"uplinks: an area, an echo list entry (mask or tag) lead somewhere; no masks does not",
       "AreaDescrFileNA %ROOT%/fido.na\n"
       "Node 2:5020/1 pw\nNode 2:5020/2 pw\nNode 2:5020/3 pw\nNode 2:5020/4 pw\nNode 2:5020/5 pw\n"
       "UpLink 2:5020/1 AreaFix A.*\nUpLink 2:5020/2 AreaFix RU.* NOPE.TAG\n"
       "UpLink 2:5020/3 AreaFix LISTED.*\nUpLink 2:5020/4 AreaFix listed.tag\n"
       "UpLink 2:5020/5 AreaFix\nEchoArea A.ONE A\n",
       "EchoArea A.ONE %ROOT%/bases/one -$ 2:5020/1 2 3 4 5\n",
       "! Warning: uplinks whose masks match no area and no echo list entry: 2 (2:5020/2, "
       "2:5020/5)\n",
       "Configuration is valid: 1 areas, 5 nodes, 5 uplinks, 5 links\n"},
      {"node groups: letters no area uses, also with the default groups \"*\" adds",
       "DefaultNodeGroups B\n"
       "Node 2:5020/1 pw A\nNode 2:5020/2 pw XY\nNode 2:5020/3 pw Z*\nNode 2:5020/4 pw\n"
       "Node 2:5020/5 pw Q*a\nEchoArea A.ONE A\n",
       "EchoArea A.ONE %ROOT%/bases/one -$ 2:5020/1 2 3 4 5\n",
       "! Warning: nodes whose groups match no area: 2 (2:5020/2, 2:5020/3)\n",
       "Configuration is valid: 1 areas, 5 nodes, 0 uplinks, 5 links\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    FidoSystem sys;
    fs::create_directories(sys.File("bases"));
    sys.Dir().Write("fido.na", "LISTED.TAG An area the uplink's list has\n");
    LayOut(sys, c.pszOwn, c.pszSqsh);
    RunResult r = RunCommand(sys, "check");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ErrorLines(r.err), c.pszWarning) << r.err;
    EXPECT_TRUE(r.out.ends_with(c.pszValid)) << r.out;
  }
}

// What stops a scan stops Check with the same lines and exit code, the warnings that
// reading prints before it included; Check leaves no file, where the scan leaves its lock.
TEST(Check, StopsWithTheFatalLinesOfAScan) {
  struct {
    const char* pszCase;
    const char* pszOwn;
    const char* pszSqsh;
    const char* pszQueue;  // null: no queue file; "/": a folder in its place
  } const cases[] = {
      {"own file", "Frobnicate 1\nNode 2:5020/1 pw\nNode 2:5020/1 pw\n", "", nullptr},
      {"Squish's file", "EchoArea A.ONE A\n",
       "EchoArea A.ONE %ROOT%/one -$\nEchoArea A.TWO %ROOT%/two -$\n", nullptr},
      {"a file the own file names", "PasswordList %ROOT%/missing.lst\n", "", nullptr},
      {"the queue", "EchoArea A.ONE A\n", "EchoArea A.ONE %ROOT%/one -$\n",
       "A.ONE Freq 2026-12-01@10:00:00 2026-11-01@10:00:00 2:5020/1\n"},
      {"a queue that cannot be opened", "", "", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    FidoSystem sys;
    LayOut(sys, c.pszOwn, c.pszSqsh);
    if (c.pszQueue && std::string(c.pszQueue) == "/") {
      fs::create_directories(sys.File("tarvik.que"));
    } else if (c.pszQueue) {
      sys.Dir().Write("tarvik.que", c.pszQueue);
    }
    auto before = Snapshot(sys);
    RunResult check = RunCommand(sys, "check");
    EXPECT_EQ(Snapshot(sys), before);
    RunResult scan = RunCommand(sys, "scan");
    EXPECT_EQ(check.exitCode, 255);
    EXPECT_EQ(scan.exitCode, 255);
    EXPECT_NE(ErrorLines(scan.err), "");
    EXPECT_EQ(ErrorLines(check.err), ErrorLines(scan.err)) << check.err;
    EXPECT_FALSE(Contains(check.out, "Configuration is valid"));
  }
}

// While another run holds the lock, Check answers, and leaves the log (its warning goes
// to standard error only), the lock, a commit record, a leftover temporary file and the
// missing queue and save files as they were.
TEST(Check, AnswersBesideARunThatHoldsTheLockAndLeavesEveryFile) {
  FidoSystem sys;
  fs::create_directories(sys.File("bases"));
  sys.Dir().Write("fido.na", "A.ONE The first area\n");
  LayOut(sys,
         "LogFile %ROOT%/tarvik.log\nAreaDescrFileNA %ROOT%/fido.na\n"
         "AreaDescrSaveFile %ROOT%/descr.lst\nAreaListSaveFile %ROOT%/areas.lst\n"
         "Node 2:5020/1 pw A\nNode 2:5020/2 pw A\nEchoArea A.ONE A\n",
         "EchoArea A.ONE %ROOT%/bases/one -$ 2:5020/1\n");
  sys.Dir().Write("tarvik.log", "earlier runs\n");
  sys.Dir().Write("Tarvik.$$$", "what a run is writing\n");
  sys.Dir().Write("Tarvik.CMT", "a commit record a run is writing\n");
  OsFile lock;
  ASSERT_TRUE(lock.Open(sys.File("Tarvik.LCK"), kOsRead | kOsWrite | kOsCreate));
  ASSERT_TRUE(lock.LockByte(0));
  auto before = Snapshot(sys);

  RunResult r = RunCommand(sys, "Check");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "Configuration is valid: 1 areas, 2 nodes, 0 uplinks, 1 links\n"))
      << r.out;
  EXPECT_EQ(ErrorLines(r.err), "! Warning: nodes without any link: 1 (2:5020/2)\n");
  EXPECT_EQ(Snapshot(sys), before);
}
