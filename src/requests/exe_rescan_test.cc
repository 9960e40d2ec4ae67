// Rescans: the checks of one area, masks and the areas linked in a request, the node's
// limit, and the commands that wait for the run's commit and run with tag and address as
// separate arguments.
#include "requests/exe_rescan.h"

#include <cstdlib>
#include <optional>

#include "mail/mail_test_fixture.h"
#include "mail/req_items.h"
#include "requests/exe_link.h"
#include "util/uti_commit.h"

namespace {

// The records of a run live until the process ends; those of earlier cases stay
// reachable here, so that the leak checker does not take them for lost.
void KeepRecords() {
  static std::vector<CfgSettings>* pEarlier = new std::vector<CfgSettings>;
  pEarlier->push_back(cfg);
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* pszName, const char* pszValue) : name_(pszName) {
    if (const char* pszOld = std::getenv(pszName)) old_ = pszOld;
    ::setenv(pszName, pszValue, 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class RescanTest : public MailTest {
 protected:
  void SetUp() override {
    KeepRecords();
    MailTest::SetUp();
    RunFlags = fConsoleEcho | fDetailedLog;
    saved_ = exeLinkHooks;
    exeLinkHooks.pfnRescan = ExeRescanTag;
    UtiCommitReset();
    ExeForgetRescans();
    SetCommand("rescan");
    pNode_ = AddNode(kNode, "secret", fNodeRescan);
  }
  void TearDown() override {
    exeLinkHooks = saved_;
    ExeForgetRescans();
    UtiCommitReset();
    UtiChangeClear();
    MailTest::TearDown();
  }

  static void SetCommand(const std::string& command) {
    UtiFree(cfg.pszRescanCmd);
    cfg.pszRescanCmd = UtiStrDup(command.c_str());
  }
  static AreaRec* Area(const char* pszTag, uint16_t flags = fAreaR, const char* pszSqsh = "-$") {
    AreaRec* pArea = UtiCreateArea(pszTag, 'A');
    pArea->flags = flags;
    pArea->pszSqshFlags = UtiStrDup(pszSqsh);
    return pArea;
  }
  static AreaRec* Linked(AreaRec* pArea, bool fActiveLink = true) {
    UtiAddLink(pArea, kNode, fActiveLink);
    pArea->flags = uint16_t(pArea->flags & ~(fSqshChanged | fOwnChanged));
    return pArea;
  }

  // %RESCAN with the argument (null: none); the reply and the log.
  Captured Rescan(const char* pszArg) {
    std::string arg = pszArg ? pszArg : "";
    return Capture([&] { result_ = ExeRescan(pNode_, pszArg ? arg.data() : nullptr); });
  }
  // An item of a request line through the request's own walk (link lines).
  Captured Line(ExeHandler pfn, const char* pszArg) {
    ReqItem item = FixReadItem(pszArg, pfn == ExeUnlinkArea ? '-' : '+');
    return Capture([&] { ExeForEachItem(pNode_, item, pfn); });
  }
  // A "=TAG" line.
  Captured RescanLine(const char* pszLine) {
    return Capture([&] { ExeRescanItem(pNode_, FixReadItems(pszLine).at(0)); });
  }

  // A script that appends its arguments, each in angle brackets, as one line to a file
  // beside it, and ends with the exit code.
  std::string RecorderScript(int exitCode) {
    std::string calls = dir_.File("calls");
    std::string script = "#!/bin/sh\nfor a; do printf '<%s>' \"$a\"; done >> " + calls +
                         "\necho >> " + calls + "\nexit " + std::to_string(exitCode) + "\n";
    return dir_.WriteScript("rescan.sh", script);
  }
  std::string Calls() { return OsExists(dir_.File("calls")) ? dir_.Read("calls") : ""; }

  ExeLinkHooks saved_{};
  NodeRec* pNode_ = nullptr;
  bool result_ = false;
};

// ---- One area ------------------------------------------------------------------------------

enum class Had { kNone, kActive, kPassive };

struct OneAreaCase {
  const char* pszName;
  bool fCommand;       // a RescanCommand is configured
  uint16_t nodeFlags;  // besides the flag R unless fNoNodeR
  bool fNoNodeR;
  uint16_t maxRescan, numRescan;
  const char* pszTag;  // the area there is
  uint16_t areaFlags;
  const char* pszSqsh;
  Had had;
  bool fRescanPassthru;
  const char* pszArg;
  const char* pszReply;
  bool fResult;
  const char* pszLog;  // a line the log must hold; "" for none
};

TEST_F(RescanTest, OneAreaIsCheckedAnsweredAndCounted) {
  const char kDone[] = "\nArea ECHO rescanned for node 2:5020/1\n";
  const OneAreaCase cases[] = {
      {"rescanned", true, 0, false, 0, 0, "ECHO", fAreaR, "-$", Had::kActive, false, "echo",
       kDone, true, ""},
      {"no command", false, 0, false, 0, 0, "ECHO", fAreaR, "-$", Had::kActive, false, "ECHO",
       "\nSorry, this system is not set up for remote rescan requests\n", false, ""},
      {"node without R", true, 0, true, 0, 0, "ECHO", fAreaR, "-$", Had::kActive, false, "ECHO",
       "\nNode 2:5020/1 is not allowed to force area rescan\n", false, ""},
      {"missing area", true, 0, false, 0, 0, "ECHO", fAreaR, "-$", Had::kActive, false, "NO.SUCH",
       "\nArea NO.SUCH doesn't exist\n\nArea NO.SUCH can't be rescanned since it does not exist\n",
       false, ""},
      {"not linked", true, 0, false, 0, 0, "ECHO", fAreaR, "-$", Had::kNone, false, "ECHO",
       "\nArea ECHO is not linked to node 2:5020/1\n", false, ""},
      {"passive", true, 0, false, 0, 0, "ECHO", fAreaR, "-$", Had::kPassive, false, "ECHO",
       "\nArea ECHO is not active for node 2:5020/1\n", false, ""},
      {"area without R", true, 0, false, 0, 0, "ECHO", 0, "-$", Had::kActive, false, "ECHO",
       "\nArea ECHO is not allowed to be rescanned\n", false, ""},
      {"passthru", true, 0, false, 0, 0, "ECHO", fAreaR, "-$ -0", Had::kActive, false, "ECHO",
       "\nArea ECHO can't be rescanned since it is passthru\n", false, ""},
      {"passthru with RescanPassthru", true, 0, false, 0, 0, "ECHO", fAreaR, "-$ -0",
       Had::kActive, true, "ECHO", kDone, true, ""},
      {"limit 1 reached", true, 0, false, 1, 1, "ECHO", fAreaR, "-$", Had::kActive, false, "ECHO",
       "\nArea ECHO can't be rescanned since this would exceed\n"
       "limit of maximum 1 area being rescanned for node 2:5020/1\n",
       false, "- Scan ECHO for 2:5020/1 exceeds limit 1\n"},
      {"limit 3 reached", true, 0, false, 3, 3, "ECHO", fAreaR, "-$", Had::kActive, false, "ECHO",
       "\nArea ECHO can't be rescanned since this would exceed\n"
       "limit of maximum 3 areas being rescanned for node 2:5020/1\n",
       false, "- Scan ECHO for 2:5020/1 exceeds limit 3\n"},
      {"below the limit", true, 0, false, 3, 2, "ECHO", fAreaR, "-$", Had::kActive, false, "ECHO",
       kDone, true, ""},
      {"no limit", true, 0, false, 0, 900, "ECHO", fAreaR, "-$", Had::kActive, false, "ECHO",
       kDone, true, ""},
      // Never handed to the command interpreter: answered as a command that fails (the
      // bell comes from the log's error line).
      {"tag with a double quote", true, 0, false, 0, 0, "SAY\"HI", fAreaR, "-$", Had::kActive,
       false, "SAY\"HI", "\nRescan failed -- system error, please inform the Sysop...\n\a", false,
       "! Can't run rescan for SAY\"HI ("},
  };
  for (const OneAreaCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    KeepRecords();
    CfgResetSettings();
    CfgClearIndexes();
    anetAddress[0] = kOwn;
    ExeForgetRescans();
    UtiCommitReset();
    wResult = 0;
    RunFlags = fConsoleEcho | fDetailedLog | (c.fRescanPassthru ? uint32_t(fRescanPassthru) : 0u);
    cfg.pszRescanCmd = c.fCommand ? UtiStrDup("rescan") : nullptr;
    pNode_ = AddNode(kNode, "secret", c.nodeFlags | (c.fNoNodeR ? 0u : uint32_t(fNodeRescan)));
    pNode_->maxRescan = c.maxRescan;
    pNode_->numRescan = c.numRescan;
    AreaRec* pArea = Area(c.pszTag, c.areaFlags, c.pszSqsh);
    if (c.had != Had::kNone) Linked(pArea, c.had == Had::kActive);

    Captured got = Rescan(c.pszArg);
    EXPECT_EQ(got.out, c.pszReply);
    EXPECT_EQ(result_, c.fResult);
    if (*c.pszLog) {
      EXPECT_TRUE(Contains(got.err, c.pszLog)) << got.err;
    }
    // Counted, marked in the exit code and queued only when answered as done.
    EXPECT_EQ(pNode_->numRescan, c.numRescan + (c.fResult ? 1 : 0));
    EXPECT_EQ(wResult, c.fResult ? kResultArea : 0);
    EXPECT_EQ(ExeQueuedRescans(), c.fResult ? 1u : 0u);
    // Nothing is run while the request is answered.
    EXPECT_FALSE(Contains(got.err, "Exec rescan ECHO")) << got.err;
  }
}

// ---- Masks and the areas of the request ---------------------------------------------------------

TEST_F(RescanTest, MaskRescansTheMatchingActiveLinksAndPassesOverTheRest) {
  Linked(Area("ECHO.ONE"));
  Area("ECHO.NOT.LINKED");
  Linked(Area("ECHO.PASSIVE"), false);
  Linked(Area("ECHO.CLOSED", 0));
  Linked(Area("ECHO.TWO"));
  Linked(Area("OTHER"));
  Captured got = Rescan("ECHO.*");
  EXPECT_TRUE(result_);
  // Areas the node does not read are passed over in silence; a closed one is said.
  EXPECT_EQ(got.out,
            "\nRescanning all linked areas matching mask 'ECHO.*' ...\n"
            "\nArea ECHO.ONE rescanned for node 2:5020/1\n"
            "\nArea ECHO.CLOSED is not allowed to be rescanned\n"
            "\nArea ECHO.TWO rescanned for node 2:5020/1\n"
            "\n... 2 areas have been rescanned\n");
  EXPECT_EQ(ExeQueuedRescans(), 2u);

  EXPECT_EQ(Rescan("NO.*").out,
            "\nRescanning all linked areas matching mask 'NO.*' ...\n"
            "\n... no areas have been rescanned\n");
  EXPECT_EQ(Rescan("OTH*").out,
            "\nRescanning all linked areas matching mask 'OTH*' ...\n"
            "\nArea OTHER rescanned for node 2:5020/1\n"
            "\n... 1 area has been rescanned\n");
}

TEST_F(RescanTest, MaskWithoutAnyAreaRescansNothing) {
  Captured got = Rescan("*");
  EXPECT_TRUE(result_);
  EXPECT_EQ(got.out,
            "\nRescanning all linked areas matching mask '*' ...\n"
            "\n... no areas have been rescanned\n");
}

TEST_F(RescanTest, WithoutArgumentTheAreasLinkedOrResumedInTheRequestAreRescanned) {
  Area("ECHO.ONE");
  Area("ECHO.TWO")->chGroup = 'C';  // the node reads it only: a read-only link counts too
  UtiFree(pNode_->pszGroup);
  pNode_->pszGroup = UtiStrDup("ABc");
  Linked(Area("ECHO.PAUSED"), false);
  Linked(Area("ECHO.GONE"));
  EXPECT_EQ(Rescan(nullptr).out,
            "\nRescanning all areas linked during this session ...\n"
            "\n... no areas have been rescanned\n");

  Line(ExeLinkArea, "ECHO.ONE");
  Line(ExeLinkArea, "ECHO.TWO");
  Line(ExeActiveArea, "ECHO.PAUSED");
  Line(ExeUnlinkArea, "ECHO.GONE");  // unlinked: not rescanned
  Captured got = Rescan(nullptr);
  EXPECT_EQ(got.out,
            "\nRescanning all areas linked during this session ...\n"
            "\nArea ECHO.ONE rescanned for node 2:5020/1\n"
            "\nArea ECHO.TWO rescanned for node 2:5020/1\n"
            "\nArea ECHO.PAUSED rescanned for node 2:5020/1\n"
            "\n... 3 areas have been rescanned\n");
  EXPECT_EQ(pNode_->numRescan, 3);

  // The request's areas that cannot be rescanned are said, even without an argument.
  UtiChangeClear();
  Area("CLOSED", 0);
  Line(ExeLinkArea, "CLOSED");
  EXPECT_EQ(Rescan(nullptr).out,
            "\nRescanning all areas linked during this session ...\n"
            "\nArea CLOSED is not allowed to be rescanned\n"
            "\n... no areas have been rescanned\n");
}

TEST_F(RescanTest, OptionRAndTheLimitOfOneAcrossARequest) {
  pNode_->maxRescan = 1;
  Area("ECHO");
  Area("SECOND");
  Captured got = Line(ExeLinkArea, "echo,r");
  EXPECT_EQ(got.out, "\nArea ECHO rescanned for node 2:5020/1\n");
  Line(ExeLinkArea, "SECOND");
  got = Rescan("SECOND");
  EXPECT_FALSE(result_);
  EXPECT_EQ(got.out,
            "\nArea SECOND can't be rescanned since this would exceed\n"
            "limit of maximum 1 area being rescanned for node 2:5020/1\n");
  EXPECT_EQ(pNode_->numRescan, 1);
  EXPECT_EQ(ExeQueuedRescans(), 1u);

  // Resuming with the option, inside a mask walk too.
  pNode_->maxRescan = 0;
  Linked(Area("PAUSED.ONE"), false);
  Linked(Area("PAUSED.TWO"), false);
  EXPECT_EQ(Line(ExeActiveArea, "PAUSED.*,R").out,
            "\nArea PAUSED.ONE rescanned for node 2:5020/1\n"
            "\nArea PAUSED.TWO rescanned for node 2:5020/1\n");
  EXPECT_EQ(ExeQueuedRescans(), 3u);
}

// ---- The commands after the commit ---------------------------------------------------------

TEST_F(RescanTest, CommandsRunAfterTheCommitInOrderWithSeparateArguments) {
  SetCommand(RecorderScript(3));
  Linked(Area("ECHO"));
  // A tag with characters that a shell would read is passed as it stands.
  Linked(Area("A&B|C"));
  NodeRec* pPoint = AddNode(NetAddr{2, 5020, 1, 7}, "point", fNodeRescan);
  UtiAddLink(UtiFindArea("ECHO"), pPoint->netAddr, true);
  Rescan("ECHO");
  Rescan("a&b|c");
  Capture([&] { ExeRescan(pPoint, std::string("ECHO").data()); });
  EXPECT_EQ(Calls(), "");  // answered, not run

  Captured got = Capture([] { EXPECT_TRUE(UtiCommitRun()); });
  EXPECT_EQ(Calls(), "<ECHO><2:5020/1>\n<A&B|C><2:5020/1>\n<ECHO><2:5020/1.7>\n");
  // A non-zero exit code is only logged: the rescan was counted when it was answered.
  std::string cmd = cfg.pszRescanCmd;
  EXPECT_TRUE(Contains(got.err, "- Exec " + cmd + " ECHO 2:5020/1\n"
                                "! " + cmd + " for ECHO ended with code 3\n"
                                "- Exec rescan ECHO for 2:5020/1, exit code (3)\n"
                                "- Exec " + cmd + " A&B|C 2:5020/1\n"
                                "! " + cmd + " for A&B|C ended with code 3\n"
                                "- Exec rescan A&B|C for 2:5020/1, exit code (3)\n"))
      << got.err;
  EXPECT_EQ(pNode_->numRescan, 2);
  EXPECT_EQ(wResult, kResultArea);
  EXPECT_EQ(ExeQueuedRescans(), 0u);
}

TEST_F(RescanTest, CountOfRecentMessagesIsTheThirdArgumentAndOneRescan) {
  SetCommand(RecorderScript(0));
  pNode_->maxRescan = 2;
  Linked(Area("ECHO"));
  Linked(Area("EXTRA"));
  Area("NEW");
  Linked(Area("PAUSED"), false);
  const char kNewDone[] = "\nArea NEW rescanned for node 2:5020/1\n";
  const char kEchoDone[] = "\nArea ECHO rescanned for node 2:5020/1\n";
  EXPECT_EQ(Line(ExeLinkArea, "NEW,R=50").out, kNewDone);
  // "=TAG" leaves the link alone and is refused with the texts of one area.
  EXPECT_EQ(RescanLine("=echo, r=10").out, kEchoDone);
  EXPECT_EQ(RescanLine("=PAUSED").out, "\nArea PAUSED is not active for node 2:5020/1\n");
  EXPECT_EQ(RescanLine("=ECHO,S=5").out, "\nArea ECHO: samples are not offered here\n");
  // Asked again, an area is answered as the first time, within the limit it has used
  // already; its one command takes the largest count, and all messages above any.
  EXPECT_EQ(RescanLine("=new,r=20").out, kNewDone);
  EXPECT_EQ(RescanLine("=NEW,R=70").out, kNewDone);
  EXPECT_EQ(RescanLine("=ECHO ,Q").out,
            "\nUnknown option 'Q' for area ECHO, ignored\n" + std::string(kEchoDone));
  EXPECT_EQ(RescanLine("=E*,R=7").out,
            "\nRescanning all linked areas matching mask 'E*' ...\n" + std::string(kEchoDone) +
                "\nArea EXTRA can't be rescanned since this would exceed\n"
                "limit of maximum 2 areas being rescanned for node 2:5020/1\n"
                "\n... 1 area has been rescanned\n");
  EXPECT_EQ(pNode_->numRescan, 2);
  EXPECT_EQ(ExeQueuedRescans(), 2u);
  EXPECT_FALSE(UtiFindLink(UtiFindArea("PAUSED"), kNode)->flags & fActive);

  Captured got = Capture([] { EXPECT_TRUE(UtiCommitRun()); });
  EXPECT_EQ(Calls(), "<NEW><2:5020/1><70>\n<ECHO><2:5020/1>\n");
  std::string cmd = cfg.pszRescanCmd;
  EXPECT_TRUE(Contains(got.err, "- Exec " + cmd + " NEW 2:5020/1 70\n")) << got.err;
  EXPECT_TRUE(Contains(got.err, "- Exec " + cmd + " ECHO 2:5020/1\n")) << got.err;
}

TEST_F(RescanTest, RunThatDoesNotCommitRunsNoCommand) {
  SetCommand(RecorderScript(0));
  Linked(Area("ECHO"));
  Rescan("ECHO");
  UtiCommitFail();
  Capture([] { EXPECT_FALSE(UtiCommitRun()); });
  EXPECT_EQ(Calls(), "");
}

TEST_F(RescanTest, CommandThatCannotBeStartedIsLoggedAfterTheCommit) {
  Linked(Area("ECHO"));
  EXPECT_EQ(Rescan("ECHO").out, "\nArea ECHO rescanned for node 2:5020/1\n");
  ScopedEnv noShell("COMSPEC", dir_.File("no-such-shell").c_str());
  Captured got = Capture([] { EXPECT_TRUE(UtiCommitRun()); });
  EXPECT_TRUE(Contains(got.err, "! Can't run " + std::string(cfg.pszRescanCmd) + " for ECHO ("))
      << got.err;
  EXPECT_FALSE(Contains(got.err, "exit code")) << got.err;
}

}  // namespace
