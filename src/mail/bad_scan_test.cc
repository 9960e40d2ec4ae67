// The BadMail scan on a *.MSG folder and on a Squish base: the tag and the sender found in
// each message, what is left alone, the messages of refused areas deleted only after the
// commit, test mode, and the fake autocreation.
#include "mail/bad_scan.h"

#include <string>
#include <vector>

#include "mail/mail_test_fixture.h"
#include "queue/que_file.h"
#include "requests/exe_create.h"
#include "util/uti_commit.h"

namespace {

// Keeps a copy of the settings for the life of the process, so the records they point to stay
// reachable after the fixture's SetUp resets cfg.
void KeepRecords() {
  static std::vector<CfgSettings>* pEarlier = new std::vector<CfgSettings>;
  pEarlier->push_back(cfg);
}

constexpr NetAddr kHub{2, 450, 2, 0};  // may autocreate

// Each test runs twice, with the parameter false for a *.MSG folder and true for a Squish base.
// The commit state, the remembered creations and the list of pending kills outlive a test, so they
// are reset both before and after it.
class BadScanTest : public MailTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    KeepRecords();
    MailTest::SetUp();
    RunFlags = fDetailedLog | fConsoleEcho;
    if (GetParam()) RunFlags |= fBadMailSquish;
    cfg.achBadMail = GetParam() ? dir_.File("bad/bad") : dir_.File("bad");
    // The Squish base is named bad inside the folder bad, so the folder has to exist first.
    if (GetParam()) OsMakeDir(dir_.File("bad"));
    std::snprintf(cfg.newAreaDefault.achPath, kMaxPathLen, "%s/bases/", dir_.Path().c_str());
    cfg.newAreaDefault.pszFlags = UtiStrDup("-$");
    cfg.newAreaDefault.chGroup = 'N';
    AddNode(kHub, "hub", fNodeAutoCreate);
    UtiCommitReset();
    ExeForgetCreations();
    FixForgetBadMailKills();
  }
  void TearDown() override {
    UtiFreeQueue();
    UtiCommitReset();
    FixForgetBadMailKills();
    ExeForgetCreations();
    MailTest::TearDown();
  }

  // An echomail message as the tosser leaves it in BadMail.
  void PutEcho(const std::string& tag, const std::string& path, const std::string& subj = "hi") {
    // The literal is split after \x01 because a hex escape takes every hex digit that follows:
    // "\x01AREA:" would begin with the byte 0x1A and lose its A.
    std::string ctrl = tag.empty() ? "\x01MSGID: 2:450/2 1" : "\x01" "AREA:" + tag;
    std::string text = "Hello\r--- x\r * Origin: y (2:450/1)\rSEEN-BY: 450/2\r" + path;
    TestMsg msg = MakeTestMsg("Writer", {2, 450, 1, 0}, "All", {2, 450, 2, 0}, subj, text, ctrl);
    ASSERT_TRUE(WriteTestMsg(cfg.achBadMail, GetParam(), msg));
  }
  std::vector<std::string> Subjects() const {
    std::vector<std::string> out;
    for (const TestMsg& m : ReadTestMsgs(cfg.achBadMail, GetParam())) out.push_back(m.hdr.achSubj);
    return out;
  }
  static void Run(std::vector<std::string> extra) {
    std::vector<std::string> args = {"tarvik", "autocreate"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    // Pointers are taken once args is complete, since a later insertion could move the strings;
    // args also has to outlive the call.
    for (std::string& a : args) argv.push_back(a.data());
    FixScanBadMail(int(argv.size()), argv.data());
  }
  static Captured Scan(std::vector<std::string> extra = {}) {
    return Capture([&] { Run(extra); });
  }
};

TEST_P(BadScanTest, TheLastPathEntryCreatesTheArea) {
  // The first PATH line must not count. The second one resolves to 5020/10, 5020/30, 450/1 and
  // 450/2, which is kHub once the zone is filled in.
  PutEcho("FIDO.NEW", "\x01PATH: 5020/1\r\x01PATH: 5020/10 30 450/1 2\r", "created");
  PutEcho("FIDO.NEW", "\x01PATH: 450/2\r", "second");
  Captured c = Scan();
  EXPECT_TRUE(Contains(c.out, "Scanning mail: " + cfg.achBadMail)) << c.out;
  AreaRec* pArea = UtiFindArea("FIDO.NEW");
  ASSERT_NE(pArea, nullptr) << c.err;
  EXPECT_TRUE(Contains(c.err, "* Area FIDO.NEW created by 2:450/2 in ")) << c.err;
  ASSERT_NE(pArea->pLinks, nullptr);
  EXPECT_EQ(pArea->pLinks->netAddr, kHub);
  EXPECT_TRUE(UtiCommitRun());
  // The created area's mail stays for the tosser.
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"created", "second"}));
}

// Each of the five messages leaves by another way: existing area, no tag, unparsable PATH, no
// PATH, and a node without a record here. None of these answers is kAutoRefused, so the commit
// deletes nothing.
TEST_P(BadScanTest, MessagesThatCreateNothingAreLeftAlone) {
  UtiCreateArea("HERE.AREA", 'A')->pszPath = UtiStrDup(dir_.File("here").c_str());
  PutEcho("HERE.AREA", "\x01PATH: 450/2\r", "exists");
  PutEcho("", "\x01PATH: 450/2\r", "no area kludge");
  PutEcho("BAD.PATH", "\x01PATH: 450/2 x/y\r", "bad path");
  PutEcho("NO.PATH", "", "no path");
  PutEcho("NOT.ALLOWED", "\x01PATH: 450/3\r", "not allowed");
  Captured c = Scan();
  EXPECT_FALSE(Contains(c.err, "HERE.AREA")) << c.err;  // not even asked about
  EXPECT_TRUE(Contains(c.err, " has invalid address in PATH kludge\n")) << c.err;
  EXPECT_TRUE(Contains(c.err, " has no PATH kludge\n")) << c.err;
  EXPECT_TRUE(Contains(c.err, "- Node 450/3 is not allowed to create area NOT.ALLOWED\n")) << c.err;
  EXPECT_EQ(UtiFindArea("BAD.PATH"), nullptr);
  EXPECT_EQ(UtiFindArea("NO.PATH"), nullptr);
  EXPECT_TRUE(UtiCommitRun());
  EXPECT_EQ(Subjects().size(), 5u);
}

// Fifty messages of a refused area: one log line, and every one of them deleted, also
// where two deleted ones follow each other, but only once the run has committed.
TEST_P(BadScanTest, MessagesOfRefusedAreasGoAfterTheCommit) {
  UtiTagListAdd(&cfg.newAreaDefault.pRefuse, "JUNK.*", -1, -1);
  QueueEntry* pKill = UtiAddQueue("IDLE.AREA", kQueKill, 86400);
  UtiAddQueueNode(pKill, kHub);
  PutEcho("IDLE.AREA", "\x01PATH: 450/2\r", "idle");
  // 450/9 has no node record, which creates nothing but is no lasting refusal, so the message
  // stays.
  PutEcho("KEPT", "\x01PATH: 450/9\r", "kept");
  for (int i = 0; i < 50; ++i) PutEcho("JUNK.ECHO", "\x01PATH: 450/2\r", "junk");
  PutEcho("NEW.AREA", "\x01PATH: 450/2\r", "new");
  Captured c = Scan();
  size_t numRefusals = 0;
  // Counts the matches; ++at moves past the start of the one just found, or the search would
  // return it forever.
  for (size_t at = 0; (at = c.err.find("matches refuse create mask", at)) != std::string::npos; ++at) {
    ++numRefusals;
  }
  EXPECT_EQ(numRefusals, 1u) << c.err;
  EXPECT_TRUE(Contains(c.err, "- Area IDLE.AREA was idle passthru, no autocreate until ")) << c.err;
  // One idle, one kept, fifty junk and one new make 53; the commit then takes the idle one and the
  // junk, 51 in all.
  EXPECT_EQ(Subjects().size(), 53u);  // nothing deleted before the commit

  c = Capture([] { EXPECT_TRUE(UtiCommitRun()); });
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"kept", "new"})) << c.err;
  EXPECT_TRUE(Contains(c.err, "- Kill msg #")) << c.err;
}

TEST_P(BadScanTest, ARunThatDoesNotCommitOrOnlyTriesDeletesNothing) {
  UtiTagListAdd(&cfg.newAreaDefault.pRefuse, "JUNK.*", -1, -1);
  PutEcho("JUNK.ECHO", "\x01PATH: 450/2\r", "junk");
  Scan();
  // Marks the run as failed, so the kill queued by the scan is not carried out.
  UtiCommitFail();
  EXPECT_FALSE(UtiCommitRun());
  EXPECT_EQ(Subjects().size(), 1u);

  UtiCommitReset();
  ExeForgetCreations();
  RunFlags |= fTestMode;
  Scan();
  EXPECT_TRUE(UtiCommitRun());
  EXPECT_EQ(Subjects().size(), 1u);
}

TEST_P(BadScanTest, TheFakeAutocreationTakesTheScansPlaceInTestMode) {
  PutEcho("FROM.BADMAIL", "\x01PATH: 450/2\r");
  RunFlags |= fTestMode;
  // "/x" is dropped as an option, and the lower-case tag is turned into FAKE.AREA before the
  // lookup.
  Captured c = Scan({"/x", "2:450/2", "fake.area"});
  EXPECT_TRUE(Contains(c.err, "* FAKE AutoCreation of FAKE.AREA by 2:450/2\n")) << c.err;
  EXPECT_NE(UtiFindArea("FAKE.AREA"), nullptr);
  EXPECT_EQ(UtiFindArea("FROM.BADMAIL"), nullptr);  // BadMail was not read
  EXPECT_FALSE(Contains(c.out, "Scanning mail")) << c.out;

  c = Scan({"2:450/2"});
  EXPECT_TRUE(Contains(c.err, "! No area specified for fake autocreation\n")) << c.err;
  EXPECT_EQ(UtiFindArea("FROM.BADMAIL"), nullptr);

  // Without test mode, or without arguments, the scan runs.
  RunFlags &= ~fTestMode;
  Scan({"2:450/2", "other.area"});
  EXPECT_NE(UtiFindArea("FROM.BADMAIL"), nullptr);
  EXPECT_EQ(UtiFindArea("OTHER.AREA"), nullptr);
}

TEST_P(BadScanTest, TheFakeAutocreationEndsTheRunOnABadAddressOrAnExistingArea) {
  RunFlags |= fTestMode;
  UtiCreateArea("OLD.AREA", 'A');
  // A death test runs the call in a child process, so UtiExit ends only the child and this test
  // goes on to the second case.
  EXPECT_EXIT(Run({"2:450/x", "new.area"}), ::testing::ExitedWithCode(255),
              "! Invalid node address: '2:450/x'");
  EXPECT_EXIT(Run({"2:450/2", "old.area"}), ::testing::ExitedWithCode(255),
              "! Area OLD.AREA already exists");
}

INSTANTIATE_TEST_SUITE_P(BothKinds, BadScanTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // The suffix becomes part of the test name, where only letters, digits
                           // and underscores are permitted.
                           return info.param ? "Squish" : "Msg";
                         });

}  // namespace
