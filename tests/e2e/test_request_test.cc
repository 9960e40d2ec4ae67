// Test requests (subject option -t) through the real binary: a test request among a real
// one, in both orders, is answered as the real request with the same lines would be, and
// leaves the files, the queue, the uplink netmail, the rescans and the folders exactly as
// the real request alone does. The netmail is read back with the tests' own *.MSG reader.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/fido_system.h"
#include "testing/msg_files.h"
#include "testing/netmail_box.h"
#include "testing/run_program.h"
#include "testing/text_match.h"

namespace {

const NetAddr kHub{2, 5020, 9999, 0};
const NetAddr kAnna{2, 5020, 1, 0};
const char kNow[] = "946728000";  // 2000-01-01 12:00 UTC
const char kTestHead[] = "\nTest request: nothing below has been changed\n";

// Anna may have requests forwarded, rescan two areas a run, choose her packer, create and
// destroy areas; the robot uplink 2:5020/50 carries ECHO.*. New areas are *.MSG folders under echo/.
// The extra text goes into the own file before the nodes.
class TestRequestSystem {
 public:
  explicit TestRequestSystem(const std::string& extra = "DetailedLog\n") {
    std::string calls = sys_.File("calls");
    std::string rescan = sys_.Dir().Write(
        "rescan.sh", "#!/bin/sh\nprintf '<%s>' \"$@\" >> " + calls + "\necho >> " + calls + "\n");
    ::chmod(rescan.c_str(), 0755);
    sys_.Dir().Write("Tarvik.CFG", FidoSystem::OwnConfigText(sys_.Root()) + extra +
                                       "LogFile " + sys_.File("tarvik.log") + "\n"
                                       "ForwardRequestTimeout 14\n"
                                       "AllowPackerRequest ZIP ARJ\n"
                                       "NewAreaGroup A\n"
                                       "NewAreaPath " + sys_.File("echo") + "\n"
                                       "RescanCommand " + rescan + "\n"
                                       "Node 2:5020/1 apple AB +O +R2 +S +!C +!D \"Anna Berg\"\n"
                                       "Node 2:5020/50 UpSecret\n"
                                       "UpLink 2:5020/50 AreaFix ECHO.*\n"
                                       "EchoArea DEMO.CHAT A \"Chat\" +R\n"
                                       "EchoArea DEMO.TECH A \"Tech\" +R\n");
    sys_.Dir().Write("compress.cfg", "Archiver ZIP\nEnd Archiver\nArchiver ARJ\nEnd Archiver\n");
    sys_.Dir().Write("squish.cfg", "Compress " + sys_.File("compress.cfg") + "\n"
                                   "Address 2:5020/9999\n"
                                   "EchoArea DEMO.CHAT /fido/chat -$ 2:5020/1\n"
                                   "EchoArea DEMO.TECH /fido/tech -$\n"
                                   "DefaultPacker ZIP\n"
                                   "Pack ZIP 2:All\n");
  }

  void Request(const std::string& subject, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r";
    ASSERT_TRUE(WriteTestMsg(sys_.NetmailPath(), false,
                             MakeTestMsg("Anna Berg", kAnna, "Tarvik", kHub, subject, text)));
  }

  RunResult Scan() {
    RunSpec spec;
    spec.cwd = sys_.Root();
    spec.args = {"scan"};
    spec.env = {{"TZ", "UTC0"}, {"TRVK_NOW", kNow}};
    return RunTarvikWithFaults(spec);  // the build that takes its clock from TRVK_NOW
  }

  // The texts of the messages to the name, in the order they were written.
  std::vector<std::string> TextsTo(const std::string& name) const {
    std::vector<std::string> texts;
    for (const MsgFile& m : ReadMsgFiles(sys_.NetmailPath())) {
      if (m.to == name) texts.push_back(m.text);
    }
    return texts;
  }
  size_t NumMessages() const { return ReadMsgFiles(sys_.NetmailPath()).size(); }
  std::string Log() const { return sys_.Dir().Read("tarvik.log"); }

  // Every file and folder of the system but the netmail folder and the log, with the
  // bytes of each file, the system's own root written as "@".
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    const std::string& root = sys_.Root();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      std::string name = entry.path().string().substr(root.size() + 1);
      if (name.rfind("netmail", 0) == 0 || name.find(".log") != std::string::npos) continue;
      std::string bytes = entry.is_regular_file() ? sys_.Dir().Read(name) : "<folder>";
      for (size_t at; (at = bytes.find(root)) != std::string::npos;) bytes.replace(at, root.size(), "@");
      files[name] = bytes;
    }
    return files;
  }

 private:
  FidoSystem sys_;
};

// The real request links, forwards, creates, rescans and changes the packer; the test
// request asks for the same and for more (an unlink, another forward, another area, a
// second rescan that the node's limit allows only when the first one's count is its own,
// the other packer), so that any of it reaching the files or the other request shows.
const std::vector<std::string> kRealLines = {"+DEMO.TECH", "+ECHO.NEW", "%CREATE NEW.AREA",
                                             "%RESCAN DEMO.TECH", "%COMPRESS ARJ"};
const std::vector<std::string> kTestLines = {
    "+DEMO.TECH",        "+ECHO.NEW",       "%CREATE NEW.AREA", "%RESCAN DEMO.TECH",
    "%RESCAN DEMO.CHAT", "-DEMO.CHAT",      "+ECHO.TWO",        "%CREATE TEST.AREA",
    "%COMPRESS ZIP"};

TEST(TestRequest, AmongRealOnesChangesNothingAndIsAnsweredAsTheRealOneWouldBe) {
  TestRequestSystem alone;
  alone.Request("apple", kRealLines);
  RunResult aloneRun = alone.Scan();
  ASSERT_EQ(aloneRun.exitCode, 3) << aloneRun.err;
  std::vector<std::string> aloneReplies = alone.TextsTo("Anna Berg");
  ASSERT_EQ(aloneReplies.size(), 1u);
  ASSERT_TRUE(Contains(aloneReplies[0], "ECHO.NEW")) << aloneReplies[0];

  for (bool fTestFirst : {true, false}) {
    SCOPED_TRACE(fTestFirst ? "test request first" : "test request last");
    // The same two requests, once with the test request made a real one: its answers are
    // what the test request must say.
    TestRequestSystem withTest, withReal;
    for (TestRequestSystem* sys : {&withTest, &withReal}) {
      std::string testSubject = sys == &withTest ? "apple -t" : "apple";
      if (fTestFirst) sys->Request(testSubject, kTestLines);
      sys->Request("apple", kRealLines);
      if (!fTestFirst) sys->Request(testSubject, kTestLines);
    }
    RunResult r = withTest.Scan();
    ASSERT_EQ(r.exitCode, aloneRun.exitCode) << r.err;
    ASSERT_EQ(withReal.Scan().exitCode, 3);

    std::vector<std::string> replies = withTest.TextsTo("Anna Berg");
    std::vector<std::string> realReplies = withReal.TextsTo("Anna Berg");
    ASSERT_EQ(replies.size(), 2u);
    ASSERT_EQ(realReplies.size(), 2u);
    size_t atTest = fTestFirst ? 0 : 1;
    EXPECT_EQ(replies[atTest], kTestHead + realReplies[atTest]);
    EXPECT_EQ(replies[1 - atTest], aloneReplies[0]);

    // Files, queue, rescans and folders as the real request alone leaves them; the
    // uplink is asked for the real request's area only, and no request is left.
    EXPECT_EQ(withTest.Files(), alone.Files());
    EXPECT_EQ(withTest.TextsTo("AreaFix"), alone.TextsTo("AreaFix"));
    EXPECT_EQ(withTest.NumMessages(), alone.NumMessages() + 1);
    // The copy's log lines and output reach the log and the console once, in their place.
    std::string log = withTest.Log();
    size_t atTestLog = log.find("* Msg #" + std::string(fTestFirst ? "1" : "2") +
                                " is a test request, nothing it asks for is done\n");
    ASSERT_NE(atTestLog, std::string::npos) << log;
    EXPECT_EQ(CountOf(log, "- (test request) Pack ZIP for 2:5020/1\n"), 1u) << log;
    EXPECT_GT(log.find("- (test request) Pack ZIP for 2:5020/1\n"), atTestLog) << log;
    EXPECT_EQ(CountOf(log, "\n--- "), 1u) << log;  // the run's header line
    EXPECT_EQ(CountOf(r.out, "Scanning mail"), 1u) << r.out;
  }
}

// Without DetailedLog the copy's lines are the important ones of the real request, each
// marked, so that none reads as done; the run keeps its one header line when a real
// request logs after it.
TEST(TestRequest, EveryLineItLogsIsMarkedWithoutDetailedLog) {
  TestRequestSystem sys("AllowPasswordChange\n");
  sys.Request("apple -t", {"%CREATE NEW.AREA", "%DESTROY DEMO.TECH", "+ECHO.NEW", "%PWD Banana9"});
  sys.Request("apple", {"%CREATE REAL.AREA"});
  RunResult r = sys.Scan();
  ASSERT_EQ(r.exitCode, 3) << r.err;
  std::string log = sys.Log();
  const std::string kMarked[] = {
      "* (test request) Area NEW.AREA created by 2:5020/1 in ",
      "* (test request) Area DEMO.TECH destroyed by 2:5020/1 in ",
      "* (test request) FReq ECHO.NEW to 2:5020/50 for 2:5020/1\n",
      "* (test request) Password of node 2:5020/1 changed by request\n",
  };
  size_t atMarker = log.find("* Msg #1 is a test request, nothing it asks for is done\n");
  ASSERT_NE(atMarker, std::string::npos) << log;
  for (const std::string& line : kMarked) {
    EXPECT_GT(log.find(line), atMarker) << line << " in:\n" << log;
    EXPECT_TRUE(Contains(r.err, line)) << r.err;
  }
  // Every line from the marker to the real request's first is the copy's.
  size_t atReal = log.find("* Area REAL.AREA created by 2:5020/1 in ");
  ASSERT_NE(atReal, std::string::npos) << log;
  for (size_t at = log.find('\n', atMarker) + 1; at < atReal; at = log.find('\n', at) + 1) {
    std::string line = log.substr(at, log.find('\n', at) - at);
    if (line.empty()) continue;
    EXPECT_EQ(line.substr(1, 16), " (test request) ") << log;
  }
  EXPECT_EQ(CountOf(log, "\n--- "), 1u) << log;
  EXPECT_FALSE(Contains(log, "Banana9")) << log;
}

}  // namespace
