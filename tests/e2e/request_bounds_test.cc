// Hostile requests: what one request may make a run write. Each case puts one request
// into the netmail folder of a laid-out system, runs `tarvik scan` and checks what the
// run left in the netmail folder: its bytes, the messages and the words of the reply.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/fido_system.h"
#include "testing/msg_files.h"
#include "testing/netmail_box.h"
#include "testing/run_program.h"
#include "testing/text_match.h"

namespace {

const NetAddr kAnna{2, 5020, 1, 0};

constexpr int kAreas = 30;
constexpr int kUplinkTags = 3000;

// Anna may have areas forwarded (O) and gets an area creation command for each area she
// links (F). Her uplink North carries 3,000 tags from a mask file, so one %AVAIL answer
// is about 200 KB.
const char kOwnLines[] =
    "HelpFileExt USE\n"
    "ForwardRequestTimeout 14 7\n"
    "NewAreaGroup A\n"
    "Node 2:5020/1 apple A +O +F \"Anna Berg\"\n"
    "Node 2:5020/100 north A \"North\"\n"
    "UpLink 2:5020/100 AreaFix @uplink.lst\n";

std::string AreaTag(int i) {
  char achTag[16];
  std::snprintf(achTag, sizeof achTag, "AREA.%02d", i);
  return achTag;
}

// The lines, `times` times over.
std::vector<std::string> Repeated(std::vector<std::string> lines, int times) {
  std::vector<std::string> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), lines.begin(), lines.end());
  return out;
}

class RequestBoundsTest : public ::testing::Test {
 protected:
  void LayOut(const std::string& extraOwnLines) {
    sys_ = std::make_unique<FidoSystem>(std::string(kOwnLines) + extraOwnLines);
    std::string own, sqsh = "Address 2:5020/9999\n";
    for (int i = 1; i <= kAreas; ++i) {
      own += "EchoArea " + AreaTag(i) + " A \"Area number " + std::to_string(i) + "\"\n";
      sqsh += "EchoArea " + AreaTag(i) + " " + sys_->Root() + "/a" + std::to_string(i) + " -$\n";
    }
    sys_->Dir().Write("Tarvik.CFG", sys_->Dir().Read("Tarvik.CFG") + own);
    sys_->Dir().Write("squish.cfg", sqsh);
    std::string masks;
    char achTag[32];
    for (int i = 1; i <= kUplinkTags; ++i) {
      std::snprintf(achTag, sizeof achTag, "UPLINK.TAG.%04d\n", i);
      masks += achTag;
    }
    sys_->Dir().Write("uplink.lst", masks);
    sys_->Dir().Write("Tarvik.USE", std::string(40, 'h') + "\n");
  }

  void Request(const std::vector<std::string>& lines) {
    ASSERT_TRUE(sys_->PutRequest("Anna Berg", kAnna, "apple", lines));
  }

  RunResult Scan() { return RunTarvikIn(sys_->Root(), {"scan"}); }

  // The bytes of every file in the netmail folder.
  uintmax_t NetmailBytes() const {
    uintmax_t cb = 0;
    for (const auto& entry : std::filesystem::directory_iterator(sys_->NetmailPath())) {
      cb += entry.file_size();
    }
    return cb;
  }

  std::unique_ptr<FidoSystem> sys_;
};

TEST_F(RequestBoundsTest, RepeatedCommandsAreAnsweredOnceAndTheOutputStaysBounded) {
  struct Case {
    const char* pszName;
    std::vector<std::string> lines;
    uintmax_t cbMax;            // bytes the netmail folder may hold after the run
    const char* pszAnswer;      // a line of the answer
    size_t numAnswers;          // how often it stands in the reply
    const char* pszRepeat;      // stands once for every repeat
    size_t numRepeats;
    size_t numToAnnasRobot;     // area creation commands
    size_t numFilesSent;        // help files
  } const kCases[] = {
      // Without the bound: 250 answers of 200 KB each, 50 MB.
      {"avail", Repeated({"%AVAIL"}, 250), 512 * 1024,
       "\nList of uplink areas available for node 2:5020/1\n", 1,
       "\n%AVAIL was answered above\n", 249, 0, 0},
      // Case and blanks do not make other words; other words are answered again.
      {"list", Repeated({"%LIST", "%list", "  %List  ", "%LIST AREA.*", "%list  area.* "}, 300),
       128 * 1024, "\nList of existing areas available for node 2:5020/1", 2,
       "\n%LIST was answered above\n", 1498, 0, 0},
      {"help", Repeated({"%help use", "%HELP   USE  "}, 500), 128 * 1024,
       "\nUsage help will be sent in a separate message\n", 1,
       "\n%HELP was answered above\n", 999, 0, 1},
      // Each %ALL links the 30 areas anew; Anna's robot is asked once for each area.
      {"all churn", Repeated({"%ALL", "-%ALL"}, 1000), 64 * 1024,
       "\nSummary of echo link changes for node 2:5020/1\n", 1, "was answered above", 0,
       size_t(kAreas), 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    LayOut("");
    Request(c.lines);
    RunResult r = Scan();
    ASSERT_EQ(r.exitCode, 1) << r.err;
    EXPECT_LE(NetmailBytes(), c.cbMax);
    std::vector<MsgFile> msgs = ReadMsgFiles(sys_->NetmailPath());
    std::string reply;
    size_t numToRobot = 0, numFiles = 0;
    for (const MsgFile& m : msgs) {
      if (m.to == "Tarvik") {
        ++numToRobot;
      } else if (m.subject.rfind("Remote request operation report", 0) == 0) {
        reply += m.text;
      } else {
        ++numFiles;
      }
    }
    EXPECT_EQ(CountOf(reply, c.pszAnswer), c.numAnswers) << reply.substr(0, 2000);
    EXPECT_EQ(CountOf(reply, c.pszRepeat), c.numRepeats);
    EXPECT_EQ(numToRobot, c.numToAnnasRobot);
    EXPECT_EQ(numFiles, c.numFilesSent);
  }
}

TEST_F(RequestBoundsTest, RequestPastItsOutputLimitIsCutShortAndCountsAsProcessed) {
  // One list of the 30 areas is over 2 KB: past the limit of 1 KB.
  LayOut("MaxRequestOutput 1\n");
  Request({"+AREA.01", "%LIST", "%QUERY", "+AREA.02", "%HELP"});
  RunResult r = Scan();
  ASSERT_EQ(r.exitCode, 1) << r.err;
  std::vector<MsgFile> msgs = ReadMsgFiles(sys_->NetmailPath());
  // The request is gone; the reply and the creation command of AREA.01 stay.
  ASSERT_EQ(msgs.size(), 2u) << r.err;
  EXPECT_EQ(msgs[0].to, "Tarvik");
  EXPECT_TRUE(Contains(msgs[0].text, "%CREATE AREA.01 \"Area number 1\"")) << msgs[0].text;
  const std::string& reply = msgs[1].text;
  EXPECT_EQ(msgs[1].to, "Anna Berg");
  EXPECT_TRUE(Contains(reply, "\nList of existing areas available for node 2:5020/1\n")) << reply;
  EXPECT_TRUE(Contains(reply,
                       "\nThis request is too large, the rest of it is ignored\n"
                       "\nSummary of echo link changes for node 2:5020/1\n"))
      << reply;
  // The quote shows the lines carried out, and nothing after them ran.
  EXPECT_TRUE(reply.ends_with("---\n+AREA.01\n%LIST\n")) << reply;
  EXPECT_FALSE(Contains(reply, "List of all areas linked")) << reply;
  EXPECT_FALSE(Contains(reply, "Usage help")) << reply;
  EXPECT_EQ(CountOf(sys_->Dir().Read("squish.cfg"), "2:5020/1"), 1u);
  EXPECT_TRUE(Contains(r.err, "! Msg #1 is too large, the rest of it is ignored\n")) << r.err;

  // The next run finds nothing to answer.
  RunResult again = Scan();
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(ReadMsgFiles(sys_->NetmailPath()).size(), 2u);
}

// Every link change of a request is a line of the link history: a request that links and
// unlinks all areas over and over is cut short at its limit like its reply would be.
TEST_F(RequestBoundsTest, LinkHistoryOfOneRequestStaysWithinItsOutputLimit) {
  LayOut("HistoryFile history.log\nMaxRequestOutput 16\n");
  Request(Repeated({"%ALL", "-%ALL"}, 1000));  // 60,000 history lines without the limit
  RunResult r = Scan();
  ASSERT_EQ(r.exitCode, 1) << r.err;
  std::string history = sys_->Dir().Read("history.log");
  EXPECT_GE(CountOf(history, "\tlink\tAREA."), size_t(kAreas));
  // The limit, and the last line carried out past it: one walk over the areas.
  EXPECT_LE(history.size(), 16u * 1024 + kAreas * 80) << CountOf(history, "\n");
  EXPECT_TRUE(Contains(r.err, "! Msg #1 is too large, the rest of it is ignored\n")) << r.err;
}

// A test request counts what it would make the run write as the real one does, though
// it writes only its reply (no creation command for Anna's robot): it is cut short at
// the same line and answered in the same words.
TEST_F(RequestBoundsTest, TestRequestIsCutShortWhereTheRealOneIs) {
  const std::vector<std::string> lines = {"+AREA.01", "+AREA.02", "%LIST", "%QUERY", "%HELP"};
  LayOut("MaxRequestOutput 1\n");
  Request(lines);
  ASSERT_EQ(Scan().exitCode, 1);
  std::vector<MsgFile> real = ReadMsgFiles(sys_->NetmailPath());
  ASSERT_EQ(real.size(), 3u);
  ASSERT_TRUE(Contains(real[2].text, "This request is too large")) << real[2].text;

  LayOut("MaxRequestOutput 1\n");
  std::string sqsh = sys_->Dir().Read("squish.cfg");
  ASSERT_TRUE(sys_->PutRequest("Anna Berg", kAnna, "apple -t", lines));
  RunResult r = Scan();
  ASSERT_EQ(r.exitCode, 1) << r.err;
  std::vector<MsgFile> msgs = ReadMsgFiles(sys_->NetmailPath());
  ASSERT_EQ(msgs.size(), 1u) << r.err;
  EXPECT_EQ(msgs[0].text, "\nTest request: nothing below has been changed\n" + real[2].text);
  EXPECT_EQ(sys_->Dir().Read("squish.cfg"), sqsh);
}

}  // namespace
