// The rewrite of both configuration files at the end of a run, as the SysOp meets it: the
// binary run with /u on a small system, and the same run stopped at every file operation.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "testing/fido_system.h"
#include "testing/run_program.h"
#include "testing/text_match.h"

namespace {

namespace fs = std::filesystem;

// The same text with CR LF line ends.
std::string Dos(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

const char kOwnAreas[] =
    "DetailedLog\n"
    "EchoArea FIDO.SYSOP A \"Sysop chat\" +R 2:345/1 2 ; moderated\n"
    "EchoArea NO.LINKS B \"Nobody here\"\n"
    "  EchoArea QUOTED C\n";
const char kOwnAreasAfter[] =
    "DetailedLog\n"
    "EchoArea FIDO.SYSOP A \"Sysop chat\" +R 2:345/1 ; moderated\n"
    "EchoArea NO.LINKS B \"Nobody here\"\n"
    "  EchoArea QUOTED C\n";

// 2:345/2 is linked passively in the own file and actively here: reading makes it active.
const char kSqsh[] =
    "; Squish areas\n"
    "EchoArea FIDO.SYSOP D:\\ECHO\\SYSOP -$ 2:345/5 2\n"
    "EchoArea NO.LINKS /fido/nolinks -$\n"
    "EchoArea QUOTED /fido/quoted -$n\"Husky-project (hpt htick)\" -p2:345/7.1   2:345/1 ; q\n"
    "Pack ZIP 2:345/1";
const std::string kSqshAfter =
    "; Squish areas\n"
    "EchoArea FIDO.SYSOP D:\\ECHO\\SYSOP -$ 2:345/2 5\n"
    "EchoArea NO.LINKS /fido/nolinks -$\n"
    "EchoArea QUOTED /fido/quoted -$n\"Husky-project (hpt htick)\" -p2:345/7.1   2:345/1 ; q\n"
    "Pack ZIP 2:345/1\n";

class UpdateTest : public ::testing::Test {
 protected:
  // Lays out the system with the areas; the own file in the style of `fDos` too.
  void LayOut(bool fDos = false) {
    sys_ = std::make_unique<FidoSystem>();
    own_ = FidoSystem::OwnConfigText(sys_->Root()) + kOwnAreas;
    sqsh_ = kSqsh;
    if (fDos) {
      own_ = Dos(own_);
      sqsh_ = Dos(sqsh_);
    }
    sys_->Dir().Write("Tarvik.CFG", own_);
    sys_->Dir().Write("squish.cfg", sqsh_);
  }

  RunResult Run(std::vector<std::string> args, RunEnv env = {}) {
    if (env.empty()) return RunTarvikIn(sys_->Root(), std::move(args));
    // Only the test build of the program reads the fault settings.
    return RunTarvikWithFaultsIn(sys_->Root(), std::move(args), std::move(env));
  }

  std::string Read(const std::string& name) const { return sys_->Dir().Read(name); }
  bool Exists(const std::string& name) const { return fs::exists(sys_->File(name)); }

  std::string OwnAfter() const { return FidoSystem::OwnConfigText(sys_->Root()) + kOwnAreasAfter; }

  std::unique_ptr<FidoSystem> sys_;
  std::string own_;
  std::string sqsh_;
};

TEST_F(UpdateTest, OptionURewritesEveryLineWithLinksAndKeepsTheRest) {
  LayOut();
  RunResult r = Run({"scan", "/u"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Read("squish.cfg"), kSqshAfter);
  EXPECT_EQ(Read("Tarvik.CFG"), OwnAfter());
  // The old files are the backups; the temporary files are gone.
  EXPECT_EQ(Read("squish.BAK"), sqsh_);
  EXPECT_EQ(Read("Tarvik.BAK"), own_);
  EXPECT_FALSE(Exists("squish.$$$"));
  EXPECT_FALSE(Exists("Tarvik.$$$"));
  // Squish's file first, then the own file.
  std::string sqshPath = sys_->File("squish.cfg");
  std::string ownPath = sys_->File("Tarvik.CFG");
  size_t atSqsh = r.err.find("* Updating file: " + sqshPath + "\n");
  size_t atOwn = r.err.find("* Updating file: " + ownPath + "\n");
  ASSERT_NE(atSqsh, std::string::npos) << r.err;
  ASSERT_NE(atOwn, std::string::npos) << r.err;
  EXPECT_LT(atSqsh, atOwn);
  EXPECT_TRUE(Contains(r.err, "- Sqsh FIDO.SYSOP (links updated)\n- Sqsh QUOTED (links updated)\n"))
      << r.err;
  EXPECT_TRUE(Contains(r.err, "- Renm " + sys_->File("squish.$$$") + " to " + sqshPath + "\n"));
  EXPECT_TRUE(Contains(r.err, "- Trvk FIDO.SYSOP (links updated)\n"));

  // Run again: the earlier backup goes, and the files read back as they were written.
  RunResult again = Run({"scan", "/u"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_TRUE(Contains(again.err, "- Kill " + sys_->File("squish.BAK") + "\n"));
  EXPECT_EQ(Read("squish.cfg"), kSqshAfter);
  EXPECT_EQ(Read("squish.BAK"), kSqshAfter);
  EXPECT_EQ(Read("Tarvik.CFG"), OwnAfter());
}

TEST_F(UpdateTest, OptionURewritesPackLinesWhereNodesMayChooseTheirPacker) {
  LayOut();
  sys_->Dir().Write("compress.cfg", "Archiver ZIP\nArchiver ARJ\n");
  sys_->Dir().Write("Tarvik.CFG", own_ + "AllowPackerRequest ZIP ARJ\n");
  sys_->Dir().Write("squish.cfg", "Compress " + sys_->File("compress.cfg") + "\n" + sqsh_ +
                                      "\nPack ARJ 2:345/2 3\nPack ZIP 2:345/4\n");
  RunResult r = Run({"scan", "/u"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The whole list takes the place of the first Pack line, every mask written in full.
  std::string areas = kSqshAfter.substr(0, kSqshAfter.rfind("Pack"));
  EXPECT_EQ(Read("squish.cfg"), "Compress " + sys_->File("compress.cfg") + "\n" + areas +
                                    "Pack ZIP  2:345/1\nPack ARJ  2:345/2 2:345/3\n"
                                    "Pack ZIP  2:345/4\n");
  EXPECT_TRUE(Contains(r.err, "- Sqsh packer list updated\n")) << r.err;
}

TEST_F(UpdateTest, DosFilesStayDosFiles) {
  LayOut(true);
  RunResult r = Run({"scan", "/u"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Read("squish.cfg"), Dos(kSqshAfter));
  EXPECT_EQ(Read("Tarvik.CFG"), Dos(OwnAfter()));
}

TEST_F(UpdateTest, WithoutChangesNothingIsWritten) {
  LayOut();
  RunResult r = Run({"scan"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(Contains(r.err, "Updating file"));
  EXPECT_EQ(Read("squish.cfg"), sqsh_);
  EXPECT_FALSE(Exists("squish.BAK"));
  EXPECT_FALSE(Exists("squish.$$$"));
}

TEST_F(UpdateTest, TestModeLeavesTheFilesAndShowsTheNewOnesBeside) {
  LayOut();
  RunResult r = Run({"scan", "/u", "/x"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Read("squish.cfg"), sqsh_);
  EXPECT_EQ(Read("Tarvik.CFG"), own_);
  EXPECT_FALSE(Exists("squish.BAK"));
  EXPECT_EQ(Read("squish.$$$"), kSqshAfter);
  EXPECT_EQ(Read("Tarvik.$$$"), OwnAfter());
  EXPECT_TRUE(Contains(r.err, "* Updating file: " + sys_->File("squish.cfg") + "\n- Make " +
                                  sys_->File("squish.$$$") + "\n"))
      << r.err;
  // Only the queue is written back in test mode.
  EXPECT_FALSE(Contains(r.err, "- Renm " + sys_->File("squish.$$$")));
  EXPECT_FALSE(Contains(r.err, "- Renm " + sys_->File("Tarvik.$$$")));
}

// The run is stopped at its first, second, third ... file operation, as a power cut or a
// full disk would stop it. After every stop each configured name holds the whole old or
// the whole new file, the own file is new only after Squish's, a backup is the whole old
// file, and the next run completes the update. A run that meets a full disk changes
// nothing and ends with 255. The power cuts count the operations of the run (the first
// run that gets through has passed them all); a full disk is tried at each of them,
// since some (a link) have another way to go.
TEST_F(UpdateTest, StoppedAtAnyFileOperationLeavesCompleteFiles) {
  int numOps = -1;
  for (const char* pszMode : {"crash", "full"}) {
    int lastN = numOps < 0 ? 40 : numOps + 1;
    for (int n = 1; n <= lastN; ++n) {
      SCOPED_TRACE(std::string(pszMode) + " at operation " + std::to_string(n));
      LayOut();
      std::string ownAfter = OwnAfter();
      RunResult r = Run({"scan", "/u"}, FaultEnv(n, pszMode));
      bool fCrashed = r.exitCode == 250;
      bool fRefused = r.exitCode == 255;
      if (!fCrashed && !fRefused) {
        ASSERT_EQ(r.exitCode, 0) << r.err;
      }
      std::string sqsh = Read("squish.cfg");
      std::string own = Read("Tarvik.CFG");
      if (fRefused) {
        EXPECT_EQ(sqsh, sqsh_);
        EXPECT_EQ(own, own_);
        EXPECT_FALSE(Exists("squish.$$$") || Exists("Tarvik.$$$") || Exists("Tarvik.CMT"));
      }
      EXPECT_TRUE(sqsh == sqsh_ || sqsh == kSqshAfter) << sqsh;
      EXPECT_TRUE(own == own_ || own == ownAfter) << own;
      EXPECT_TRUE(own != ownAfter || sqsh == kSqshAfter);
      EXPECT_TRUE(!Exists("squish.BAK") || Read("squish.BAK") == sqsh_);
      EXPECT_TRUE(!Exists("Tarvik.BAK") || Read("Tarvik.BAK") == own_);

      if (numOps < 0 && !fCrashed && !fRefused) {
        numOps = n - 1;  // this run got through every operation
        EXPECT_EQ(sqsh, kSqshAfter);
        EXPECT_EQ(own, ownAfter);
        break;
      }
      RunResult next = Run({"scan", "/u"});
      ASSERT_EQ(next.exitCode, 0) << next.err;
      EXPECT_EQ(Read("squish.cfg"), kSqshAfter);
      EXPECT_EQ(Read("Tarvik.CFG"), ownAfter);
    }
  }
  // Write, flush, link, rename and folder flush for each of the two files.
  EXPECT_GE(numOps, 10);
}

}  // namespace
