// Rescan and packer requests through the real binary: the SysOp's rescan command, a shell
// script that records its arguments, runs once per rescan after the run has rewritten
// Squish's file; a packer change rewrites the Pack lines of Squish's file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/fido_system.h"
#include "testing/netmail_box.h"
#include "testing/run_program.h"
#include "testing/text_match.h"

namespace {

const NetAddr kAnna{2, 5020, 1, 0};

// Anna may rescan two areas a run and choose her packer; DEMO.NEWS may not be rescanned.
const char kOwnLines[] =
    "DetailedLog\n"
    "AllowPackerRequest ZIP ARJ\n"
    "Node 2:5020/1 apple AB +R2+S \"Anna Berg\"\n"
    "EchoArea DEMO.CHAT A \"Anything goes\" +R\n"
    "EchoArea DEMO.TECH A \"Hardware and software\" +R\n"
    "EchoArea DEMO.NEWS A \"News from the hub\"\n"
    "EchoArea DEMO.MISC B \"Odds and ends\" +R\n";

const char kSqshAreas[] =
    "Address 2:5020/9999\n"
    "EchoArea DEMO.CHAT /fido/chat -$ 2:5020/2\n"
    "EchoArea DEMO.TECH /fido/tech -$\n"
    "EchoArea DEMO.NEWS /fido/news -$\n"
    "EchoArea DEMO.MISC /fido/misc -$ 2:5020/1\n"
    "DefaultPacker ZIP\n"
    "Pack ARJ 2:5020/1 2:5020/3\n"
    "Pack ZIP 2:All\n";

class RescanE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_ = std::make_unique<FidoSystem>();
    sys_->Dir().Write("Tarvik.CFG", FidoSystem::OwnConfigText(sys_->Root()) + kOwnLines +
                                        "RescanCommand " + RescanScript() + "\n");
    sys_->Dir().Write("compress.cfg", "Archiver ZIP\n  Extension zip\nEnd Archiver\n"
                                      "Archiver ARJ\nEnd Archiver\n");
    sqsh_ = "Compress " + sys_->File("compress.cfg") + "\n" + kSqshAreas;
    sys_->Dir().Write("squish.cfg", sqsh_);
  }

  // The rescan command: a script that writes a line per call with its arguments, then
  // the area's line of Squish's file as it stands while the command runs, and fails.
  std::string RescanScript() {
    std::string calls = sys_->File("calls");
    return sys_->Dir().WriteScript(
        "rescan.sh", "#!/bin/sh\nprintf '<%s>' \"$@\" >> " + calls + "\ngrep \"^EchoArea $1 \" " +
                         sys_->SquishConfigPath() + " >> " + calls + "\nexit 7\n");
  }

  void Request(const std::vector<std::string>& lines) {
    ASSERT_TRUE(sys_->PutRequest("Anna Berg", kAnna, "apple", lines));
  }
  RunResult Run(const std::vector<std::string>& args) { return RunTarvikIn(sys_->Root(), args); }
  // The newest reply to the node, as the node reads it.
  std::string Reply() {
    std::vector<std::string> texts = ReadTestTextsTo(sys_->NetmailPath(), false, "Anna Berg");
    return texts.empty() ? "" : texts.back();
  }
  std::string Calls() const {
    return sys_->Dir().Read("calls");  // empty when missing
  }
  std::string Sqsh() const { return sys_->Dir().Read("squish.cfg"); }
  // The line of Squish's file for the area, with its line end.
  std::string SqshLine(const std::string& tag) const {
    std::string text = Sqsh();
    size_t at = text.find("EchoArea " + tag + " ");
    return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) + 1 - at);
  }
  // A call the script recorded: its arguments, then the area's line it saw.
  std::string Call(const std::string& tag) const {
    return "<" + tag + "><2:5020/1>" + SqshLine(tag);
  }

  std::unique_ptr<FidoSystem> sys_;
  std::string sqsh_;
};

TEST_F(RescanE2eTest, RescanCommandRunsOncePerRescanAfterTheRun) {
  Request({"+DEMO.CHAT,R", "+demo.tech", "%RESCAN demo.tech", "+DEMO.NEWS,R", "%RESCAN DEMO.MISC"});
  RunResult r = Run({"scan"});
  // Netmail written and areas rescanned, whatever the command's exit code.
  ASSERT_EQ(r.exitCode, 3) << r.err;
  std::string reply = Reply();
  EXPECT_TRUE(Contains(reply,
                       "\nArea DEMO.CHAT rescanned for node 2:5020/1\n"
                       "\nArea DEMO.TECH rescanned for node 2:5020/1\n"
                       "\nArea DEMO.NEWS is not allowed to be rescanned\n"
                       "\nArea DEMO.MISC can't be rescanned since this would exceed\n"
                       "limit of maximum 2 areas being rescanned for node 2:5020/1\n"))
      << reply;
  // Each command ran once, in order, when Squish's file already held the new link.
  EXPECT_TRUE(Contains(SqshLine("DEMO.CHAT"), " 2:5020/1 2\n")) << Sqsh();
  EXPECT_TRUE(Contains(SqshLine("DEMO.TECH"), " 2:5020/1\n")) << Sqsh();
  EXPECT_EQ(Calls(), Call("DEMO.CHAT") + Call("DEMO.TECH"));
  EXPECT_TRUE(Contains(r.err, "- Exec rescan DEMO.CHAT for 2:5020/1, exit code (7)\n"
                              "- Exec " + sys_->File("rescan.sh") + " DEMO.TECH 2:5020/1\n"
                              "! " + sys_->File("rescan.sh") + " for DEMO.TECH ended with code 7\n"
                              "- Exec rescan DEMO.TECH for 2:5020/1, exit code (7)\n"))
      << r.err;

  // The limit holds for one run: the next one rescans an area the node had already.
  Request({"%RESCAN DEMO.MISC"});
  r = Run({"scan"});
  ASSERT_EQ(r.exitCode, 3) << r.err;
  EXPECT_TRUE(Contains(Reply(), "\nArea DEMO.MISC rescanned for node 2:5020/1\n"));
  EXPECT_EQ(Calls(), Call("DEMO.CHAT") + Call("DEMO.TECH") + Call("DEMO.MISC"));
}

TEST_F(RescanE2eTest, CommandLineLinkWithOptionRRescans) {
  RunResult r = Run({"link", "2:5020/1", "demo.tech,r"});
  ASSERT_EQ(r.exitCode, 2) << r.err;
  EXPECT_TRUE(Contains(r.out, "\nArea DEMO.TECH rescanned for node 2:5020/1\n")) << r.out;
  EXPECT_TRUE(Contains(SqshLine("DEMO.TECH"), " 2:5020/1\n")) << Sqsh();
  EXPECT_EQ(Calls(), Call("DEMO.TECH"));
}

TEST_F(RescanE2eTest, CompressRewritesThePackLines) {
  Request({"%COMPRESS", "%COMPRESS rar", "%COMPRESS zip"});
  RunResult r = Run({"scan"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  std::string reply = Reply();
  EXPECT_TRUE(Contains(reply, "\nList of packers available for node 2:5020/1\n" +
                                  std::string(43, '-') +
                                  "\nZIP\tDefault packer at 2:5020/9999\n"
                                  "ARJ\tCurrent packer for 2:5020/1\n\n"
                                  "\nPacker RAR is not available\n"
                                  "\nList of packers available for node 2:5020/1\n" +
                                  std::string(43, '-') +
                                  "\nZIP\tDefault packer at 2:5020/9999\n"
                                  "ARJ\tCurrent packer for 2:5020/1\n\n"
                                  "\nChanged packer to ZIP\n"))
      << reply;
  // The only ZIP entry stands behind an All mask: a new one heads the list, written in
  // the place of the first Pack line.
  std::string expected = sqsh_;
  expected.replace(expected.find("Pack ARJ"), std::string::npos,
                   "Pack ZIP  2:5020/1\nPack ARJ  2:5020/3\nPack ZIP  2:All\n");
  EXPECT_EQ(Sqsh(), expected);
  EXPECT_TRUE(Contains(r.err, "- Pack ZIP for 2:5020/1\n")) << r.err;
  EXPECT_EQ(Calls(), "");

  // Asked again, the list shows the new choice.
  Request({"%COMPRESS ?"});
  ASSERT_EQ(Run({"scan"}).exitCode, 1);
  EXPECT_TRUE(Contains(Reply(),
                       "ZIP\tCurrent packer for 2:5020/1 (default at 2:5020/9999)\nARJ\n\n"))
      << Reply();
  EXPECT_EQ(Sqsh(), expected);
}

}  // namespace
