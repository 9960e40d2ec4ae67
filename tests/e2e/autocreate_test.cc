// Area creation through the binary: BadMail filled by the tests' own message writer, then
// "tarvik autocreate" (on a *.MSG folder and on a Squish base); the Create and Destroy
// commands; Sync for an area that Squish's file lacks. Afterwards both configuration
// files hold the lines asked for and a new base opens as a valid empty Squish base.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/os.h"
#include "testing/fido_system.h"
#include "testing/fixtures.h"
#include "testing/netmail_box.h"
#include "testing/run_program.h"
#include "testing/text_match.h"

namespace {

// The hub 2:450/2 may autocreate; Anna may create and destroy by request.
std::string OwnLines(const std::string& root) {
  return "DetailedLog\n"
         "NewAreaPath " + root + "/bases TREE\n"
         "NewAreaFlags -$\n"
         "NewAreaNodes 2:5020/1\n"
         "NewAreaRefuse JUNK.*\n"
         "Node 2:450/2 hub A +A\n"
         "Node 2:5020/1 apple AB +!C +!D \"Anna Berg\"\n"
         "Node 2:5020/2 pear A +Y\n"
         "EchoArea OLD.AREA A\n";
}

class AutoCreateTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    sys_ = std::make_unique<FidoSystem>();
    root_ = sys_->Root();
    sys_->Dir().Write("Tarvik.CFG", FidoSystem::OwnConfigText(root_) + OwnLines(root_));
    badPath_ = Squish() ? root_ + "/bad/bad" : root_ + "/bad";
    sys_->Dir().Write("squish.cfg", "BadArea BAD " + badPath_ + (Squish() ? " -$" : "") + "\n"
                                    "EchoArea OLD.AREA " + root_ + "/old -$\t2:5020/1 2 3\n");
    if (Squish()) OsMakeDir(root_ + "/bad");
  }
  bool Squish() const { return GetParam(); }

  RunResult Run(std::vector<std::string> args) { return RunTarvikIn(root_, std::move(args)); }
  void PutEcho(const std::string& tag, const std::string& path, const std::string& subj) {
    TestMsg msg = MakeTestMsg("Writer", {2, 450, 1, 0}, "All", {2, 5020, 9999, 0}, subj,
                              "Hello\r--- x\rSEEN-BY: 450/2\r\x01PATH: " + path + "\r",
                              "\x01" "AREA:" + tag);
    ASSERT_TRUE(WriteTestMsg(badPath_, Squish(), msg));
  }
  std::vector<std::string> BadSubjects() const {
    std::vector<std::string> out;
    for (const TestMsg& m : ReadTestMsgs(badPath_, Squish())) out.push_back(m.hdr.achSubj);
    return out;
  }
  std::string Sqsh() const { return sys_->Dir().Read("squish.cfg"); }
  std::string Own() const { return sys_->Dir().Read("Tarvik.CFG"); }

  // The base opens through the message base layer (which makes it) as an empty base that
  // the independent checker accepts where the fixtures have it.
  static void ExpectEmptySquishBase(const std::string& path) {
    MbInitInfo info{};
    info.wDefZone = 2;
    MbStartup(&info);
    AreaHandle* pArea = MbOpenArea(path.c_str(), MbAreaOpenOrCreate, MbKindSquish | MbKindEcho);
    ASSERT_NE(pArea, nullptr) << path << ": " << MbErrorText(MbLastError);
    EXPECT_EQ(pArea->numMsgs, 0u);
    EXPECT_EQ(MbCloseArea(pArea), 0);
    MbShutdown();
    EXPECT_TRUE(OsIsFile(path + ".sqd"));
    if (!FixtureForOptionalCheck("tools/sqcheck.py")) return;
    std::string cmd = "python3 '" + FixturePath("tools/sqcheck.py") + "' '" + path + "' 2>&1";
    std::FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    for (int ch; p && (ch = std::fgetc(p)) != EOF;) out += static_cast<char>(ch);
    EXPECT_TRUE(p && pclose(p) == 0) << out;
  }

  std::unique_ptr<FidoSystem> sys_;
  std::string root_;
  std::string badPath_;
};

TEST_P(AutoCreateTest, BadMailCreatesTheAreaInBothFilesAndItsBaseOpensEmpty) {
  PutEcho("FIDO.NEW.ECHO", "5020/10 450/1 2", "new one");
  PutEcho("JUNK.ECHO", "450/2", "junk one");
  PutEcho("JUNK.ECHO", "450/2", "junk two");
  PutEcho("OLD.AREA", "450/2", "dupe of an old area");
  PutEcho("FIDO.NEW.ECHO", "450/2", "new two");

  RunResult r = Run({"autocreate"});
  ASSERT_EQ(r.exitCode, 2) << r.err;
  EXPECT_TRUE(Contains(r.out, "Scanning mail: " + badPath_)) << r.out;
  std::string path = root_ + "/bases/FIDO/NEW/ECHO";
  EXPECT_TRUE(Contains(r.err, "* Area FIDO.NEW.ECHO created by 2:450/2 in " + path + ".SQ?\n"))
      << r.err;
  EXPECT_TRUE(Contains(Sqsh(), "BadArea BAD " + badPath_ + (Squish() ? " -$" : "") + "\n"
                               "EchoArea FIDO.NEW.ECHO " + path + " -$\t2:450/2 5020/1\n"
                               "EchoArea OLD.AREA "))
      << Sqsh();
  EXPECT_TRUE(Contains(Own(), "EchoArea FIDO.NEW.ECHO N\nEchoArea OLD.AREA A\n")) << Own();
  // The refused area's mail is gone; the created area's and the old area's stay.
  EXPECT_EQ(BadSubjects(), (std::vector<std::string>{"new one", "dupe of an old area", "new two"}));
  EXPECT_TRUE(OsIsDir(root_ + "/bases/FIDO/NEW"));
  EXPECT_FALSE(OsExists(path + ".sqd"));  // the first writer makes it
  ExpectEmptySquishBase(path);

  // A second run finds the area defined and leaves its mail alone.
  r = Run({"autocreate"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(BadSubjects().size(), 3u);
}

TEST_P(AutoCreateTest, TestModeAndTheFakeAutocreationChangeNothing) {
  PutEcho("JUNK.ECHO", "450/2", "junk");
  PutEcho("FIDO.NEW", "450/2", "new");
  std::string sqsh = Sqsh();
  RunResult r = Run({"autocreate", "/x"});
  ASSERT_EQ(r.exitCode, 2) << r.err;
  EXPECT_EQ(Sqsh(), sqsh);
  EXPECT_EQ(BadSubjects().size(), 2u);
  EXPECT_FALSE(OsExists(root_ + "/bases/FIDO"));  // the folders tried are taken back

  r = Run({"autocreate", "/x", "2:450/2", "fake.area"});
  ASSERT_EQ(r.exitCode, 2) << r.err;
  EXPECT_TRUE(Contains(r.err, "* FAKE AutoCreation of FAKE.AREA by 2:450/2\n")) << r.err;
  EXPECT_FALSE(Contains(r.out, "Scanning mail")) << r.out;

  r = Run({"autocreate", "/x", "2:450/2", "old.area"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_TRUE(Contains(r.err, "! Area OLD.AREA already exists\n")) << r.err;
  EXPECT_EQ(Sqsh(), sqsh);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, AutoCreateTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "SquishBadMail" : "MsgBadMail";
                         });

class CreateCommandTest : public AutoCreateTest {};

TEST_P(CreateCommandTest, CreateThenDestroyFromTheCommandLine) {
  RunResult r = Run({"create", "2:5020/1", "ru.new.area", "/m"});
  ASSERT_EQ(r.exitCode, 3) << r.err;  // a report by netmail, an area created
  std::string path = root_ + "/bases/RU/NEW/AREA";
  EXPECT_TRUE(Contains(Sqsh(), "EchoArea RU.NEW.AREA " + path + " -$\t2:5020/1\n")) << Sqsh();
  EXPECT_TRUE(Contains(Own(), "EchoArea RU.NEW.AREA N\n")) << Own();
  std::vector<TestMsg> msgs = ReadTestMsgs(sys_->NetmailPath(), false);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_TRUE(Contains(Lf(msgs[0].text), "\nCreated area RU.NEW.AREA\n")) << Lf(msgs[0].text);
  ExpectEmptySquishBase(path);

  // The old area's links are told; the node with flag Y is not.
  sys_->Dir().Write("old.sqd", "old base");
  r = Run({"destroy", "2:5020/1", "OLD.AREA", "RU.NEW.AREA"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "* Area OLD.AREA destroyed by 2:5020/1 in " + root_ + "/old.SQ?\n"))
      << r.err;
  EXPECT_FALSE(Contains(Sqsh(), "OLD.AREA")) << Sqsh();
  EXPECT_FALSE(Contains(Sqsh(), "RU.NEW.AREA")) << Sqsh();
  EXPECT_FALSE(Contains(Own(), "OLD.AREA")) << Own();
  EXPECT_FALSE(OsExists(root_ + "/old.sqd"));
  EXPECT_FALSE(OsExists(path + ".sqd"));
  msgs = ReadTestMsgs(sys_->NetmailPath(), false);
  std::vector<NetAddr> told;
  for (const TestMsg& m : msgs) {
    if (std::string(m.hdr.achSubj) == "Area destroyed notification") told.push_back(m.hdr.netDest);
  }
  EXPECT_EQ(told, (std::vector<NetAddr>{{2, 5020, 1, 0}, {2, 5020, 3, 0}, {2, 5020, 1, 0}}));
}

TEST_P(CreateCommandTest, SyncAddsTheSquishLineOfAnAreaOnlyTheOwnFileHas) {
  sys_->Dir().Write("Tarvik.CFG", Own() + "EchoArea ONLY.OWN B \"Own only\"\n");
  RunResult r = Run({"sync"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(Sqsh(), "EchoArea ONLY.OWN " + root_ + "/bases/ONLY/OWN -$\t2:5020/1\n"))
      << Sqsh();
  EXPECT_TRUE(OsIsDir(root_ + "/bases/ONLY"));
}

// AutoCreate needs the BadMail area: without BadArea the run ends before changing anything.
TEST_P(CreateCommandTest, AutoCreateWithoutBadMailEndsTheRun) {
  sys_->Dir().Write("squish.cfg", "EchoArea OLD.AREA " + root_ + "/old -$\n");
  RunResult r = Run({"autocreate"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_TRUE(Contains(r.err, "! Can't open BadMail folder -- ")) << r.err;
  EXPECT_EQ(Sqsh(), "EchoArea OLD.AREA " + root_ + "/old -$\n");
}

INSTANTIATE_TEST_SUITE_P(Once, CreateCommandTest, ::testing::Values(false));

}  // namespace
