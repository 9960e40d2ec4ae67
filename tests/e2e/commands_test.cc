// The SysOp's command-line commands through the binary: per-node link commands answered
// on standard output or by netmail, group options, Report for an unknown address, the
// dumps, Maint with its external commands, and the commands whose work is not built.
#include <gtest/gtest.h>


#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "msgbase/sq_format.h"
#include "testing/fido_system.h"
#include "testing/netmail_box.h"
#include "testing/run_program.h"
#include "testing/text_match.h"

namespace {

// Each test runs the program as a separate process on a fresh system and judges it by exit code,
// captured output and the files it leaves. The fixture lays out the configuration; its helpers
// start a run, then reread the netmail and squish.cfg from disk, so a check sees what was really
// written. Several tests chain runs on one system, where a later run depends on what the earlier
// one left. In these tests exit code 0 goes with runs that send no netmail, 1 with runs that write
// some, and 255 with refused commands.
const char kOwnLines[] =
    "DetailedLog\n"
    "Node 2:5020/1 apple AB \"Anna Berg\"\n"
    "Node 2:5020/2 pear A +Y\n"
    "EchoArea A.ONE A\n"
    "EchoArea A.TWO A\n"
    "EchoArea B.ONE B\n"
    "EchoArea C.ONE C\n";

// Holds one system per test. The tags in squish.cfg must match the EchoArea lines of kOwnLines,
// and no area starts with a link, so any address LinksOf finds was put there by a run.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_ = std::make_unique<FidoSystem>(kOwnLines);
    std::string root = sys_->Root();
    // Written after the system exists because the paths need its root. The flags differ on
    // purpose: A.ONE has a base with three limits, A.TWO is passthru, B.ONE has no flags, and
    // C.ONE has a base without limits.
    sys_->Dir().Write("squish.cfg",
                      "EchoArea A.ONE " + root + "/a1 -$ -$m100 -$s5 -$d30\n"
                      "EchoArea A.TWO " + root + "/a2 -0\n"
                      "EchoArea B.ONE " + root + "/b1\n"
                      "EchoArea C.ONE " + root + "/c1 -$\n");
  }

  RunResult Run(std::vector<std::string> args) { return RunTarvikIn(sys_->Root(), std::move(args)); }

  std::vector<TestMsg> Netmail() const { return ReadTestMsgs(sys_->NetmailPath(), false); }
  std::string Sqsh() const { return sys_->Dir().Read("squish.cfg"); }
  // The links of an area in Squish's file: the words after its path and flags, one
  // blank apart ("" when the line has none).
  std::string LinksOf(const std::string& tag) const {
    std::string text = Sqsh();
    // The blank after the tag keeps a tag from matching a longer one that begins the same way.
    size_t at = text.find("EchoArea " + tag + " ");
    if (at == std::string::npos) return "?";
    std::istringstream line(text.substr(at, text.find('\n', at) - at));
    std::string word, links;
    line >> word >> word >> word;  // the keyword, the tag and the path
    while (line >> word) {
      if (word[0] != '-') links += (links.empty() ? "" : " ") + word;
    }
    return links;
  }

  // Owned by pointer so that SetUp can be called again to swap in a new system in the middle of a
  // test.
  std::unique_ptr<FidoSystem> sys_;
};

TEST_F(CommandsTest, LinkAnswersOnStandardOutputOrByNetmailWithM) {
  RunResult r = Run({"link", "2:5020/1", "a.one"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "A.ONE")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Linked")) << r.out;
  EXPECT_TRUE(Netmail().empty());
  EXPECT_EQ(LinksOf("A.ONE"), "2:5020/1");

  r = Run({"unlink", "2:5020/1", "A.ONE", "/m"});
  // The exit code is 1 here because the answer went out as netmail; standard output must then stay
  // without it.
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_FALSE(Contains(r.out, "Unlinked")) << r.out;
  std::vector<TestMsg> msgs = Netmail();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_STREQ(msgs[0].hdr.achTo, "Anna Berg");
  EXPECT_STREQ(msgs[0].hdr.achSubj, "Manual mode operation report");
  EXPECT_EQ(msgs[0].hdr.netDest, (NetAddr{2, 5020, 1, 0}));
  EXPECT_TRUE(Contains(Lf(msgs[0].text), "A.ONE")) << Lf(msgs[0].text);
  EXPECT_EQ(LinksOf("A.ONE"), "");

  // The link is already gone from the run before, so this one has nothing to remove and must say
  // so while still ending with 0.
  r = Run({"unlink", "2:5020/1", "A.ONE"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "\nLinks not changed for node 2:5020/1\n")) << r.out;
}

TEST_F(CommandsTest, GroupOptionsLinkWholeGroups) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> linked;  // the areas the node is linked to afterwards
  } const kCases[] = {
      {{"link", "2:5020/1", "/gAB"}, {"A.ONE", "A.TWO", "B.ONE"}},
      {{"link", "2:5020/2", "/*"}, {"A.ONE", "A.TWO"}},
      {{"link", "2:5020/2", "/*", "/o"}, {"A.ONE", "A.TWO", "B.ONE", "C.ONE"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[2] + (c.args.size() > 3 ? " " + c.args[3] : ""));
    // Starts each case without links; otherwise the areas linked by the case before would still
    // count.
    SetUp();
    RunResult r = Run(c.args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* pszTag : {"A.ONE", "A.TWO", "B.ONE", "C.ONE"}) {
      bool fExpected = std::find(c.linked.begin(), c.linked.end(), pszTag) != c.linked.end();
      // Checked both ways: an expected area must hold exactly this address, and any other area
      // must not.
      EXPECT_EQ(LinksOf(pszTag) == c.args[1], fExpected) << pszTag << ": " << LinksOf(pszTag);
    }
  }
}

TEST_F(CommandsTest, ReportForAnUnknownAddressGoesToSysOp) {
  RunResult r = Run({"report", "2:5020/77"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  std::vector<TestMsg> msgs = Netmail();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_STREQ(msgs[0].hdr.achTo, "SysOp");
  // The name falls back to SysOp, but the message still goes to the address that was asked for.
  EXPECT_EQ(msgs[0].hdr.netDest, (NetAddr{2, 5020, 77, 0}));
  EXPECT_STREQ(msgs[0].hdr.achSubj, "Existing links notification report");
  EXPECT_TRUE(msgs[0].hdr.dwAttr & kMsgKill);
}

TEST_F(CommandsTest, NotifyWritesToEveryNodeWithoutFlagY) {
  RunResult r = Run({"notify"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  std::vector<TestMsg> msgs = Netmail();
  // One message for two nodes: 2:5020/2 carries +Y and is passed over.
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_STREQ(msgs[0].hdr.achTo, "Anna Berg");
  EXPECT_STREQ(msgs[0].hdr.achSubj, "Node links notification report");
}

TEST_F(CommandsTest, DumpsNeverShowAPassword) {
  // A known, an unknown and a malformed address in one run: the bad ones are logged without
  // stopping the run or changing its exit code.
  RunResult r = Run({"dumpnode", "2:5020/1", "2:5020/55", "x:y"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "* Dump node\n-  netAddr: 2:5020/1\n-  pszSysop: 'Anna Berg'\n"))
      << r.err;
  EXPECT_TRUE(Contains(r.err, "-  achPassword: '********'\n")) << r.err;
  EXPECT_FALSE(Contains(r.err, "apple"));
  EXPECT_TRUE(Contains(r.err, "! Node 2:5020/55 is not known\n")) << r.err;
  EXPECT_TRUE(Contains(r.err, "! Invalid node address: 'x:y'\n")) << r.err;

  r = Run({"dumparea", "B.ONE"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "* Dump area\n-  achTag: 'B.ONE'\n-  chGroup: 'B'\n")) << r.err;
  r = Run({"dumpnode"});
  EXPECT_TRUE(Contains(r.err, "-  netAddr: 2:5020/2\n")) << r.err;  // every node
}

// ReLink, ReFReq and ReKill repeat requests to an uplink: a node that is none is told so
// once, whatever the tags.
TEST_F(CommandsTest, RequestsToAnUplinkAreRepeatedOnlyForAnUplink) {
  for (const char* pszCommand : {"relink", "refreq", "rekill"}) {
    SCOPED_TRACE(pszCommand);
    // "A.*" and "B.ONE" cover three areas, so a message given per tag or per area would show up
    // more than once.
    RunResult r = Run({pszCommand, "2:5020/1", "A.*", "B.ONE"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    size_t at = r.out.find("Node 2:5020/1 is not an uplink");
    if (std::string(pszCommand) == "relink") {
      EXPECT_NE(at, std::string::npos) << r.out;
      // Searches on from just past the first hit, so a second copy of the message fails the test.
      EXPECT_EQ(r.out.find("Node 2:5020/1 is not an uplink", at + 1), std::string::npos) << r.out;
    }
    EXPECT_TRUE(Netmail().empty());
  }
}

// Maint runs both commands for every area, in order, after the area's limits are set.
TEST_F(CommandsTest, MaintRunsEachCommandPerAreaAfterSettingTheLimits) {
  std::string root = sys_->Root();
  // The script gets the tag, the base path without extension, the base kind and the passthru
  // state. It copies the .sqd while Maint is still running, which shows the limits were set before
  // the command started. The closing "exit 0" matters for areas without a .sqd, where the file
  // test would otherwise make the script fail.
  std::string first = sys_->Dir().WriteScript(
      "first.sh", "echo \"one $1 $3 $4\" >> " + root + "/maint.log\n"
                  "[ -f \"$2.sqd\" ] && cp \"$2.sqd\" \"$2.seen\"\nexit 0\n");
  std::string second = sys_->Dir().WriteScript("second.sh", "echo \"two $1\" >> " + root + "/maint.log\n");
  RunResult r = Run({"maint", "/v", "--", first, second});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(sys_->Dir().Read("maint.log"),
            "one A.ONE Squish NotPassThru\ntwo A.ONE\n"
            "one A.TWO Msg PassThru\ntwo A.TWO\n"
            "one B.ONE Msg NotPassThru\ntwo B.ONE\n"
            "one C.ONE Squish NotPassThru\ntwo C.ONE\n");
  EXPECT_TRUE(Contains(r.out, "Checking area: A.ONE\n"));
  std::string header = sys_->Dir().Read("a1.seen");
  // Stops the test before the decoder could read past the end of a short copy.
  ASSERT_GE(header.size(), size_t(kSqBaseHeaderSize));
  SqBaseHeader hdr{};
  SqDecodeBaseHeader(reinterpret_cast<const uint8_t*>(header.data()), hdr);
  // The three values come from A.ONE's flags -$m100, -$s5 and -$d30.
  EXPECT_EQ(hdr.maxMsgs, 100u);
  EXPECT_EQ(hdr.dwSkip, 5u);
  EXPECT_EQ(hdr.wKeepDays, 30u);
}

// In test mode Maint writes into no base: with new limits in Squish's flags the bases
// keep every byte, a base that is missing is not made, and the log names the limits.
TEST_F(CommandsTest, MaintInTestModeLeavesEveryBaseAsItWas) {
  ASSERT_EQ(Run({"maint"}).exitCode, 0);  // makes the bases with the first limits
  // With its base gone, C.ONE shows whether test mode would create one.
  std::filesystem::remove(sys_->File("c1.sqd"));
  std::filesystem::remove(sys_->File("c1.sqi"));
  // Gives A.ONE a limit that differs from the one in its base, so a run that did write would
  // change the bytes compared below.
  sys_->Dir().Write("squish.cfg", ReplacedAll(Sqsh(), "-$m100", "-$m500"));
  const std::vector<std::string> kBaseFiles = {"a1.sqd", "a1.sqi"};
  std::vector<std::string> before;
  for (const std::string& name : kBaseFiles) before.push_back(sys_->Dir().Read(name));

  RunResult r = Run({"maint", "/x"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (size_t i = 0; i < kBaseFiles.size(); ++i) {
    EXPECT_EQ(sys_->Dir().Read(kBaseFiles[i]), before[i]) << kBaseFiles[i];
  }
  EXPECT_FALSE(std::filesystem::exists(sys_->File("c1.sqd")));
  // Only the message limit of A.ONE was edited, so 5 and 30 stay. C.ONE has a bare -$ and reports
  // zeros, even though its base is missing.
  for (const char* pszLine : {"- Limits of A.ONE: 500 msgs, skip 5, 30 days (test mode, not written)\n",
                              "- Limits of C.ONE: 0 msgs, skip 0, 0 days (test mode, not written)\n"}) {
    EXPECT_TRUE(Contains(r.err, pszLine)) << pszLine << r.err;
  }
  EXPECT_FALSE(Contains(r.err, "Limits of A.TWO")) << r.err;  // passthru: no base
  EXPECT_FALSE(Contains(r.err, "Limits of B.ONE")) << r.err;  // a *.MSG folder has none
}

TEST_F(CommandsTest, BadAddressesAndCommandsNotBuiltEndTheRunWithNothingChanged) {
  struct Case {
    std::vector<std::string> args;
    const char* pszLog;
  } const kCases[] = {
      {{"link"}, "! Node address missing\n"},
      {{"link", "2:5020/x", "A.ONE"}, "! Invalid node address: '2:5020/x'\n"},
      {{"link", "2:5020/44", "A.ONE"}, "! Node 2:5020/44 is not known\n"},
      {{"report"}, "! Node address missing\n"},
      {{"help"}, "! Node address missing\n"},
      {{"rules", "2:5020/44", "A.ONE"}, "! Node 2:5020/44 is not known\n"},
      {{"create"}, "! Node address missing\n"},
      {{"destroy", "2:5020/44", "A.ONE"}, "! Node 2:5020/44 is not known\n"},
  };
  std::string before = Sqsh();
  // The cases share one system without a new SetUp: each must leave squish.cfg and the netmail
  // untouched, so a change made by one would also fail those after it.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszLog);
    RunResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(Contains(r.err, c.pszLog)) << r.err;
    EXPECT_EQ(Sqsh(), before);
    EXPECT_TRUE(Netmail().empty());
  }
}

}  // namespace
