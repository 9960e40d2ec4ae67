// The link history end to end: one scan with every kind of change (queue maintenance,
// two requests, one with a MSGID and one without) leaves one line per change once it
// has committed; runs that do not commit, or only try, leave none; a history file that
// cannot be written is logged once and the run still commits; the History command
// picks lines by address, area mask and age, and a line a write cut short is neither
// joined nor shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/fido_system.h"
#include "testing/netmail_box.h"
#include "testing/run_program.h"
#include "testing/text_match.h"

namespace {

namespace fs = std::filesystem;

constexpr long kNow = 1798977600;  // 2027-01-03 12:00 UTC
constexpr NetAddr kAnna{2, 5020, 1, 0};
constexpr NetAddr kPiet{2, 5020, 2, 0};

// Anna may forward, choose packers, create and destroy; she is linked to DEMO.LINUX,
// DEMO.PAUSE (group B, active) and OLD.AREA, and passively to DEMO.RESUME (group C).
// Piet waits in the queue for ECHO.DONE, which exists now; Anna's ECHO.GONE expired, and
// so did the time of IDLE.PASS, which only the uplink 2:5020/50 is linked to.
std::string OwnLines(const std::string& root, const std::string& history) {
  return "DetailedLog\n"
         "HistoryFile " + history + "\n"
         "ForwardRequestTimeout 14\n"
         "NewAreaPath " + root + "/new TREE\n"
         "NewAreaGroup A\n"
         "AllowPackerRequest ZIP ARJ\n"
         "Node 2:5020/1 apple ABC +O +S +!C +!D \"Anna Berg\"\n"
         "Node 2:5020/2 pear A +O \"Piet Meer\"\n"
         "Node 2:5020/50 UpSecret\n"
         "UpLink 2:5020/50 AreaFix ECHO.*\n"
         "EchoArea DEMO.CHAT A \"Chat\"\n"
         "EchoArea DEMO.LINUX A \"Linux\"\n"
         "EchoArea DEMO.PAUSE B \"Pause me\"\n"
         "EchoArea DEMO.RESUME C \"Resume me\" 2:5020/1\n"
         "EchoArea OLD.AREA A \"Old\"\n"
         "EchoArea ECHO.DONE A \"Arrived\"\n"
         "EchoArea IDLE.PASS A \"Nobody reads it\"\n";
}

std::string SqshLines(const std::string& root) {
  return "Compress " + root + "/compress.cfg\n"
         "EchoArea DEMO.CHAT " + root + "/chat -$\n"
         "EchoArea DEMO.LINUX " + root + "/linux -$ 2:5020/1\n"
         "EchoArea DEMO.PAUSE " + root + "/pause -$ 2:5020/1\n"
         "EchoArea DEMO.RESUME " + root + "/resume -$\n"
         "EchoArea OLD.AREA " + root + "/old -$ 2:5020/1\n"
         "EchoArea ECHO.DONE " + root + "/done -$ 2:5020/50\n"
         "EchoArea IDLE.PASS " + root + "/idle -$ -0 2:5020/50\n";
}

const char kQueue[] =
    "ECHO.DONE freq 2027-01-02@12:00:00 2027-01-16@12:00:00 2:5020/50 2:5020/2\n"
    "ECHO.GONE freq 2026-12-14@12:00:00 2026-12-28@12:00:00 2:5020/50 2:5020/1\n"
    "IDLE.PASS idle 2026-12-01@12:00:00 2026-12-31@12:00:00\n";

// The times of the runs' minute with their seconds written "ss": the clock runs on from
// where a run starts it.
std::string Seconds(std::string text) {
  const std::string kMinute = "2027-01-03T12:00:";
  for (size_t at = text.find(kMinute); at != std::string::npos; at = text.find(kMinute, at + 1)) {
    text.replace(at + kMinute.size(), 2, "ss");
  }
  return text;
}

// The lines of the output that hold a tab: the history's, not the progress lines.
std::string TabbedLines(const std::string& out) {
  std::string lines;
  for (size_t at = 0, end; at < out.size(); at = end + 1) {
    end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    if (Contains(line, "\t")) lines += line + "\n";
  }
  return lines;
}

class HistoryRun : public ::testing::Test {
 protected:
  // The history file is history.txt beside the configuration unless another is given.
  void LayOut(const std::string& history = "") {
    sys_ = std::make_unique<FidoSystem>();
    history_ = history.empty() ? sys_->File("history.txt") : history;
    sys_->Dir().Write("Tarvik.CFG", FidoSystem::OwnConfigText(sys_->Root()) +
                                        OwnLines(sys_->Root(), history_));
    sys_->Dir().Write("squish.cfg", SqshLines(sys_->Root()));
    sys_->Dir().Write("compress.cfg", "Archiver ZIP\nArchiver ARJ\n");
    sys_->Dir().Write("tarvik.que", kQueue);
  }

  void Request(const NetAddr& from, const std::string& password,
               const std::vector<std::string>& lines, const std::string& msgid = "") {
    std::string ctrl = msgid.empty() ? "" : "\x01MSGID: " + msgid;
    ASSERT_TRUE(sys_->PutRequest("A Node", from, password, lines, ctrl));
  }

  RunResult Run(std::vector<std::string> args, RunEnv env = {}) {
    RunEnv clock = {{"TZ", "UTC0"}, {"TRVK_NOW", std::to_string(kNow)}};
    return RunTarvikWithFaultsIn(sys_->Root(), std::move(args), Appended(clock, env));
  }

  std::string History() const { return Seconds(sys_->Dir().Read("history.txt")); }
  bool HasHistory() const { return fs::exists(history_); }

  std::unique_ptr<FidoSystem> sys_;
  std::string history_;
};

TEST_F(HistoryRun, OneRunNotesEveryKindOfChange) {
  LayOut();
  Request(kAnna, "apple",
          {"+DEMO.CHAT", "-DEMO.LINUX", "%PAUSE B", "%RESUME C", "+ECHO.NEW", "%CREATE MY.NEW",
           "%DESTROY OLD.AREA", "%COMPRESS ARJ"},
          "2:5020/1 5e0a1b2c");
  Request(kPiet, "pear", {"+ECHO.NEW", "+DEMO.CHAT"});
  RunResult r = Run({"scan"});
  ASSERT_EQ(r.exitCode, 3) << r.err;  // netmail written, an area created

  const std::string kAnnasMsg = "msg 2:5020/1 5e0a1b2c from 2:5020/1\n";
  const std::string kPietsMsg = "msg 2 from 2:5020/2\n";
  const std::string kAt = "2027-01-03T12:00:ssZ\t";
  EXPECT_EQ(History(),
            kAt + "fulfilled\tECHO.DONE\t2:5020/2\tmaintenance\n" +
            kAt + "expired\tECHO.GONE\t2:5020/1\tmaintenance\n" +
            kAt + "destroy\tIDLE.PASS\t2:5020/50\tmaintenance\n" +
            kAt + "link\tDEMO.CHAT\t2:5020/1\t" + kAnnasMsg +
            kAt + "unlink\tDEMO.LINUX\t2:5020/1\t" + kAnnasMsg +
            kAt + "passive\tDEMO.PAUSE\t2:5020/1\t" + kAnnasMsg +
            kAt + "active\tDEMO.RESUME\t2:5020/1\t" + kAnnasMsg +
            kAt + "forward\tECHO.NEW\t2:5020/1\t" + kAnnasMsg +
            kAt + "create\tMY.NEW\t2:5020/1\t" + kAnnasMsg +
            kAt + "link\tMY.NEW\t2:5020/1\t" + kAnnasMsg +
            kAt + "destroy\tOLD.AREA\t2:5020/1\t" + kAnnasMsg +
            kAt + "packer\tARJ\t2:5020/1\t" + kAnnasMsg +
            kAt + "forward\tECHO.NEW\t2:5020/2\t" + kPietsMsg +
            kAt + "link\tDEMO.CHAT\t2:5020/2\t" + kPietsMsg);
  EXPECT_TRUE(Contains(r.err, "- Hist 14 lines to " + history_ + "\n")) << r.err;

  // A second run with nothing to do adds nothing; a command-line change says so.
  std::string before = sys_->Dir().Read("history.txt");
  ASSERT_EQ(Run({"scan"}).exitCode, 0);
  EXPECT_EQ(sys_->Dir().Read("history.txt"), before);
  ASSERT_EQ(Run({"unlink", "2:5020/2", "DEMO.CHAT"}).exitCode, 0);
  EXPECT_EQ(History().substr(before.size()),
            kAt + "unlink\tDEMO.CHAT\t2:5020/2\tcommand line\n");
}

// Test mode only tries; a run stopped by a full disk takes everything back. Either way
// the history is not touched, and the next real run writes it.
TEST_F(HistoryRun, RunsThatDoNotCommitNoteNothing) {
  struct {
    const char* pszWhy;
    std::vector<std::string> args;
    RunEnv env;
    int exitCode;
    const char* pszLogged;
  } const cases[] = {
      {"test mode", {"scan", "/x"}, {}, 1, " (test mode, not written)\n"},
      {"full disk", {"scan"}, {{"TRVK_FAIL_FILE_OP", "1"}, {"TRVK_FAIL_MODE", "full"}}, 255,
       "! Run not committed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszWhy);
    LayOut();
    sys_->Dir().Write("tarvik.que", "");
    Request(kPiet, "pear", {"+DEMO.CHAT"});
    RunResult r = Run(c.args, c.env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_TRUE(Contains(r.err, c.pszLogged)) << r.err;
    EXPECT_FALSE(HasHistory());
    ASSERT_EQ(Run({"scan"}).exitCode, 1);
    EXPECT_EQ(History(), "2027-01-03T12:00:ssZ\tlink\tDEMO.CHAT\t2:5020/2\tmsg 1 from 2:5020/2\n");
  }
}

// A history that cannot be opened (a folder stands there) or written (a full device):
// said once, however many lines were due, and the changes are committed all the same.
TEST_F(HistoryRun, UnwritableHistoryIsLoggedOnceAndTheRunCommits) {
  struct {
    const char* pszWhy;
    bool fFolder;
    const char* pszLogged;
  } const cases[] = {
      {"a folder", true, "! Can't open file: "},
      {"a full device", false, "! Can't write file: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszWhy);
    TempDir elsewhere;
    std::string path = c.fFolder ? elsewhere.File("history") : "/dev/full";
    if (c.fFolder) fs::create_directories(path);
    LayOut(path);
    sys_->Dir().Write("tarvik.que", "");
    Request(kAnna, "apple", {"+DEMO.CHAT", "-DEMO.LINUX", "%PAUSE B"});
    RunResult r = Run({"scan"});
    ASSERT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(CountOf(r.err, c.pszLogged + path + " ("), 1u) << r.err;
    EXPECT_FALSE(Contains(r.err, "Run not committed")) << r.err;
    std::string sqsh = sys_->Dir().Read("squish.cfg");
    EXPECT_TRUE(Contains(sqsh, "/chat -$ 2:5020/1\n")) << sqsh;
    EXPECT_TRUE(Contains(sqsh, "/linux -$\n")) << sqsh;
    EXPECT_TRUE(ReadTestMsgs(sys_->NetmailPath(), false).size() == 1u);  // the reply; request gone
  }
}

// The History command over a file that earlier runs wrote, whose last line a write cut
// short; one more run appends after it on a line of its own.
TEST_F(HistoryRun, HistoryCommandPicksByAddressMaskAndDays) {
  LayOut();
  sys_->Dir().Write("tarvik.que", "");
  const std::string kOld =
      "2026-12-01T10:00:00Z\tlink\tDEMO.CHAT\t2:5020/1\tmsg 7 from 2:5020/1\n"
      "2026-12-20T10:00:00Z\tpacker\tZIP\t2:5020/2\tcommand line\n"
      "2026-12-31T10:00:00Z\tunlink\tDEMO.CHAT\t2:5020/2\tmsg 2:5020/2 1 from 2:5020/2\n"
      "2027-01-02T10:00:00Z\tcreate\tECHO.NEW\t2:5020/50\tmaintenance\n";
  const std::string kCut = "2027-01-02T11:00:00Z\tlink\tDEMO";
  sys_->Dir().Write("history.txt", kOld + kCut);
  ASSERT_EQ(Run({"link", "2:5020/2", "DEMO.CHAT"}).exitCode, 0);
  const std::string kNew = "2027-01-03T12:00:ssZ\tlink\tDEMO.CHAT\t2:5020/2\tcommand line\n";
  ASSERT_EQ(History(), kOld + kCut + "\n" + kNew);

  // Lines by their place in kOld, then the new one.
  auto Lines = [&](std::vector<int> which) {
    std::string out;
    for (int i : which) {
      size_t at = 0;
      for (int n = 0; n < i; ++n) at = kOld.find('\n', at) + 1;
      out += i < 4 ? kOld.substr(at, kOld.find('\n', at) + 1 - at) : kNew;
    }
    return out;
  };
  struct {
    std::vector<std::string> args;
    std::string out;
  } const cases[] = {
      {{}, Lines({0, 1, 2, 3, 4})},
      {{"2:5020/2"}, Lines({1, 2, 4})},
      {{"5020/1"}, Lines({0})},  // relative to the primary address
      {{"demo.*"}, Lines({0, 2, 4})},
      {{"ZIP"}, ""},  // a mask picks areas, never packers
      {{"/d3"}, Lines({3, 4})},
      {{"2:5020/2", "-D7"}, Lines({2, 4})},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"history"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.size() > 1 ? args[1] : "(all)");
    RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Seconds(TabbedLines(r.out)), c.out);
  }

  struct {
    std::vector<std::string> args;
    std::string logged;
  } const refused[] = {
      {{"history", "2:5020/x"}, "! Invalid node address: '2:5020/x'\n"},
      {{"history", "/d0"}, "! Invalid option: '/d0'\n"},
      {{"history", "/d7x"}, "! Invalid option: '/d7x'\n"},
      {{"history", "DEMO.*", "ECHO.*"}, "! Invalid argument: 'ECHO.*'\n"},
      {{"link", "2:5020/2", "DEMO.LINUX", "/d7"}, "! Invalid option: '/d7'\n"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.logged);
    RunResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(Contains(r.err, c.logged)) << r.err;
    EXPECT_EQ(r.out.find('\t'), std::string::npos) << r.out;
  }
  EXPECT_EQ(History(), kOld + kCut + "\n" + kNew);
}

TEST(HistoryCommand, NeedsTheKeyword) {
  FidoSystem sys;
  RunResult r = RunTarvikIn(sys.Root(), {"history"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_TRUE(Contains(r.err, "! No link history: the 'HistoryFile' keyword is missing\n"))
      << r.err;
}

}  // namespace
