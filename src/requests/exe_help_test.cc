// Help and rules files: which file each request queues and what the reply says, the
// rules of a request's own links, masks, the Rules command's walk and the rules sent
// on linking.
#include "requests/exe_help.h"

#include <string>
#include <vector>

#include "mail/mail_test_fixture.h"
#include "mail/req_parse.h"
#include "queue/que_files.h"
#include "requests/exe_link.h"
#include "util/uti_strings.h"

namespace {

// Runs the call as Capture does; the bell that the log writes before an error line on
// standard output is left out of the reply text.
template <class F>
Captured CaptureReply(F call) {
  Captured c = Capture(call);
  std::erase(c.out, '\a');
  return c;
}

// The records of a run live until the process ends; those of earlier cases stay
// reachable here, so that the leak checker does not take them for lost.
void KeepRecords() {
  static std::vector<CfgSettings>* pEarlier = new std::vector<CfgSettings>;
  pEarlier->push_back(cfg);
}

class HelpTest : public MailTest {
 protected:
  void SetUp() override {
    KeepRecords();
    MailTest::SetUp();
    RunFlags = fConsoleEcho | fDetailedLog;
    achCfgFile = dir_.File("Tarvik.CFG");
    pNode_ = AddNode(kNode, "secret");
  }
  void TearDown() override {
    UtiFreeFiles();
    UtiChangeClear();
    numManualOp = 0;
    achCfgFile.clear();
    MailTest::TearDown();
  }

  // Fresh settings for the next case of a table.
  void Fresh() {
    UtiFreeFiles();
    UtiChangeClear();
    KeepRecords();
    CfgResetSettings();
    CfgClearIndexes();
    anetAddress[0] = kOwn;
    numManualOp = 0;
    pNode_ = AddNode(kNode, "secret");
  }

  static void HelpExtensions(const std::vector<const char*>& exts) {
    for (const char* pszExt : exts) UtiTagListAdd(&cfg.pHelpExt, pszExt, -1, -1);
  }

  // An area with flag I (or not) whose message base path is in the test folder.
  AreaRec* Area(const char* pszTag, bool fRules, bool fLinked) {
    AreaRec* pArea = UtiCreateArea(pszTag, 'A');
    pArea->pszPath = UtiStrDup(dir_.File(pszTag).c_str());
    if (fRules) pArea->flags |= fAreaI;
    if (fLinked) UtiAddLink(pArea, pNode_->netAddr, true);
    return pArea;
  }

  // Runs the handler on a copy of the argument (null for none): the reply and the log.
  static Captured Run(ExeHandler pfn, NodeRec* pNode, const char* pszArg) {
    std::string arg = pszArg ? pszArg : "";
    return CaptureReply([&] { pfn(pNode, pszArg ? arg.data() : nullptr); });
  }

  // The queued files, one "<file name> | <subject>" each, the folder left out.
  std::vector<std::string> Queued() const {
    std::vector<std::string> out;
    for (const OutFileRec* p = pOutFiles; p; p = p->pNext) {
      std::string path = p->pszPath;
      if (path.rfind(dir_.Path() + "/", 0) == 0) path.erase(0, dir_.Path().size() + 1);
      out.push_back(path + " | " + p->pszSubj);
    }
    return out;
  }

  NodeRec* pNode_ = nullptr;
};

using Files = std::vector<std::string>;

const char kWillSend[] = "\nUsage help will be sent in a separate message\n";
const char kHelpSubj[] = " | Tarvik remote request help";

TEST_F(HelpTest, HelpQueuesTheFileOfTheExtensionAskedFor) {
  struct Case {
    const char* pszName;
    std::vector<const char*> exts;  // HelpFileExt
    std::vector<const char*> files; // help files beside the configuration
    const char* pszArg;
    bool fManual;
    const char* pszReply;
    Files queued;
    const char* pszLog;  // part of the log, "" for none
  } const kCases[] = {
      {"default", {"USE", "RUS"}, {"Tarvik.USE", "Tarvik.RUS"}, nullptr, false, kWillSend,
       {std::string("Tarvik.USE") + kHelpSubj}, ""},
      {"first listed is the default", {"RUS", "USE"}, {"Tarvik.USE", "Tarvik.RUS"}, nullptr,
       false, kWillSend, {std::string("Tarvik.RUS") + kHelpSubj}, ""},
      {"word", {"USE", "RUS"}, {"Tarvik.USE", "Tarvik.RUS"}, "RUS", false, kWillSend,
       {std::string("Tarvik.RUS") + kHelpSubj}, ""},
      {"dot and other case", {"USE", "RUS"}, {"Tarvik.USE", "Tarvik.RUS"}, ".rus", false,
       kWillSend, {std::string("Tarvik.rus") + kHelpSubj}, ""},
      {"not listed", {"USE", "RUS"}, {"Tarvik.USE", "Tarvik.RUS", "Tarvik.DE"}, "DE", false,
       "\nThe usage help file with extension .DE was not found at this system\n", {}, ""},
      {"none configured", {}, {"Tarvik.USE"}, nullptr, false,
       "\nThe usage help file with extension .USE was not found at this system\n", {}, ""},
      {"listed but missing", {"USE", "RUS"}, {"Tarvik.USE"}, "RUS", false,
       "\nThe usage help file with extension .RUS was not found at this system.\n"
       "Sending default help file. Please, inform the SysOp of this error...\n"
       "\nUsage help will be sent in a separate message\n",
       {std::string("Tarvik.USE") + kHelpSubj}, "Can't locate file: "},
      // The default file itself is not looked for: its message says it cannot be opened.
      {"default missing", {"USE"}, {}, nullptr, false, kWillSend,
       {std::string("Tarvik.USE") + kHelpSubj}, ""},
      {"command line", {"USE"}, {"Tarvik.USE"}, nullptr, true, "",
       {std::string("Tarvik.USE") + kHelpSubj}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    Fresh();
    TempDir folder;
    achCfgFile = folder.File("Tarvik.CFG");
    for (const char* pszFile : c.files) folder.Write(pszFile, "help\n");
    HelpExtensions(c.exts);
    numManualOp = c.fManual ? 1 : 0;
    Captured r = Run(ExeSendHelp, pNode_, c.pszArg);
    EXPECT_EQ(r.out, c.pszReply);
    Files queued;
    for (const OutFileRec* p = pOutFiles; p; p = p->pNext) {
      std::string path = p->pszPath;
      ASSERT_EQ(path.rfind(folder.Path() + "/", 0), 0u) << path;
      queued.push_back(path.substr(folder.Path().size() + 1) + " | " + p->pszSubj);
    }
    EXPECT_EQ(queued, c.queued);
    if (*c.pszLog) {
      EXPECT_TRUE(Contains(r.err, c.pszLog + folder.File("Tarvik.RUS"))) << r.err;
    } else {
      EXPECT_FALSE(Contains(r.err, "Can't locate")) << r.err;
    }
  }
}

TEST_F(HelpTest, RulesFileIsTheAreasOwnThenTheDefaultThenBesideTheBase) {
  AreaRec* pArea = Area("ECHO", true, false);
  EXPECT_EQ(ExeRulesPath(pArea), dir_.File("ECHO") + ".RUL");
  cfg.pszDefRules = UtiStrDup("/fido/default.rul");
  EXPECT_EQ(ExeRulesPath(pArea), "/fido/default.rul");
  pArea->pszRules = UtiStrDup("/fido/echo.txt");
  EXPECT_EQ(ExeRulesPath(pArea), "/fido/echo.txt");
}

// ECHO and EMPTY have flag I, EMPTY without its file; EBAR has none; ESELF names its own
// file; OTHER has rules but does not match E*. The node is linked to all but ESELF.
class RulesTest : public HelpTest {
 protected:
  void SetUp() override {
    HelpTest::SetUp();
    Area("EBAR", false, true);
    Area("ECHO", true, true);
    Area("EMPTY", true, true);
    AreaRec* pSelf = Area("ESELF", true, false);
    pSelf->pszRules = UtiStrDup(dir_.File("self.txt").c_str());
    Area("OTHER", true, true);
    for (const char* pszFile : {"ECHO.RUL", "self.txt", "OTHER.RUL"}) dir_.Write(pszFile, "rules\n");
  }
};

TEST_F(RulesTest, RulesForATagOrAMask) {
  struct Case {
    const char* pszArg;
    const char* pszReply;
    Files queued;
  } const kCases[] = {
      {"echo", "\nRules for area ECHO will be sent in a separate message\n",
       {"ECHO.RUL | Rules for area ECHO"}},
      // A single tag need not be linked.
      {"ESELF", "\nRules for area ESELF will be sent in a separate message\n",
       {"self.txt | Rules for area ESELF"}},
      {"EBAR", "\nRules for area EBAR are not available at this system\n", {}},
      {"EMPTY", "\nRules for area EMPTY were not found at this system\n", {}},
      {"NOPE", "\nArea NOPE doesn't exist\n", {}},
      // Only linked areas, in list order, each answered as for its tag.
      {"E*",
       "\nSending rules for all linked areas matching mask 'E*' ...\n"
       "\nRules for area EBAR are not available at this system\n"
       "\nRules for area ECHO will be sent in a separate message\n"
       "\nRules for area EMPTY were not found at this system\n"
       "\n... sent rules for 1 area\n",
       {"ECHO.RUL | Rules for area ECHO"}},
      {"*O*",
       "\nSending rules for all linked areas matching mask '*O*' ...\n"
       "\nRules for area ECHO will be sent in a separate message\n"
       "\nRules for area OTHER will be sent in a separate message\n"
       "\n... sent rules for 2 areas\n",
       {"ECHO.RUL | Rules for area ECHO", "OTHER.RUL | Rules for area OTHER"}},
      {"X*",
       "\nSending rules for all linked areas matching mask 'X*' ...\n"
       "\n... no rules were sent\n",
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszArg);
    UtiFreeFiles();
    Captured r = Run(ExeSendRules, pNode_, c.pszArg);
    EXPECT_EQ(r.out, c.pszReply);
    EXPECT_EQ(Queued(), c.queued);
    EXPECT_EQ(Contains(r.err, "Can't locate file: " + dir_.File("EMPTY") + ".RUL"),
              Contains(c.pszReply, "EMPTY were not found"))
        << r.err;
  }
}

TEST_F(RulesTest, MaskWithoutAreasSendsNothing) {
  Fresh();
  Captured r = Run(ExeSendRules, pNode_, "*");
  EXPECT_EQ(r.out,
            "\nSending rules for all linked areas matching mask '*' ...\n"
            "\n... no rules were sent\n");
  EXPECT_TRUE(Queued().empty());
}

TEST_F(RulesTest, RulesWithoutArgumentAreThoseOfTheRequestsLinks) {
  struct Case {
    const char* pszName;
    const char* pszText;  // the request's lines
    const char* pszReply;  // what the reply holds before the summary
    Files queued;
  } const kCases[] = {
      {"after +ESELF", "+ESELF\r%RULES\r",
       "\nSending rules for all areas linked during this session ...\n"
       "\nRules for area ESELF will be sent in a separate message\n"
       "\n... sent rules for 1 area\n"
       "\nSummary of echo link changes",
       {"self.txt | Rules for area ESELF"}},
      {"alone", "%RULES\r",
       "\nSending rules for all areas linked during this session ...\n"
       "\n... no rules were sent\n\nFollowing",
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    UtiFreeFiles();
    std::string text = c.pszText;
    Captured r = CaptureReply([&] { FixProcessText(pNode_, text.data()); });
    EXPECT_TRUE(Contains(r.out, c.pszReply)) << r.out;
    EXPECT_EQ(Queued(), c.queued);
  }
}

TEST_F(RulesTest, OnlyAreasLinkedOrMadeActiveCount) {
  UtiChangeMark(UtiFindArea("EBAR"), kChangeUnlinked);
  UtiChangeMark(UtiFindArea("OTHER"), kChangePassive);
  UtiChangeMark(UtiFindArea("EMPTY"), kChangeLinked);
  UtiChangeMark(UtiFindArea("ECHO"), kChangeActive);
  Captured r = Run(ExeSendRules, pNode_, nullptr);
  EXPECT_EQ(r.out,
            "\nSending rules for all areas linked during this session ...\n"
            "\nRules for area EMPTY were not found at this system\n"
            "\nRules for area ECHO will be sent in a separate message\n"
            "\n... sent rules for 1 area\n");
  EXPECT_EQ(Queued(), Files{"ECHO.RUL | Rules for area ECHO"});
}

TEST_F(RulesTest, SameRulesAskedTwiceAreQueuedOnce) {
  std::string text = "%RULES ECHO\r%RULES echo\r%RULES E*\r";
  Captured r = CaptureReply([&] { FixProcessText(pNode_, text.data()); });
  EXPECT_EQ(Queued(), Files{"ECHO.RUL | Rules for area ECHO"});
  size_t numLogged = 0;
  for (size_t at = 0; (at = r.err.find("- File ", at)) != std::string::npos; ++at) ++numLogged;
  EXPECT_EQ(numLogged, 1u) << r.err;
}

TEST_F(RulesTest, RulesCommandSendsTheLinkedAreasWithRules) {
  numManualOp = 1;
  struct Case {
    const char* pszArg;
    const char* pszReply;
    Files queued;
  } const kCases[] = {
      {"echo", "", {"ECHO.RUL | Rules for area ECHO"}},
      {"EBAR", "", {}},  // linked, no rules: passed over in silence
      {"ESELF", "\nArea ESELF is not linked to node 2:5020/1\n", {}},
      {"EMPTY", "\nRules for area EMPTY were not found at this system\n", {}},
      {"NOPE", "\nArea NOPE doesn't exist\n", {}},
      // A mask says nothing of the areas the node is not linked to.
      {"E*", "\nRules for area EMPTY were not found at this system\n",
       {"ECHO.RUL | Rules for area ECHO"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszArg);
    UtiFreeFiles();
    std::string arg = c.pszArg;
    Captured r = CaptureReply([&] { ExeForEachArea(pNode_, arg.data(), ExeRulesArea); });
    EXPECT_EQ(r.out, c.pszReply);
    EXPECT_EQ(Queued(), c.queued);
  }
}

TEST_F(RulesTest, LinkingSendsTheRulesToANodeWithFlagI) {
  ASSERT_TRUE(exeLinkHooks.pfnSendRulesQuietly == ExeSendRulesQuietly);
  struct Case {
    uint16_t nodeFlags;
    const char* pszTag;
    const char* pszReply;
    Files queued;
  } const kCases[] = {
      {fNodeRules, "ESELF", "\nRules for area ESELF will be sent in a separate message\n",
       {"self.txt | Rules for area ESELF"}},
      {0, "ESELF", "", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.nodeFlags);
    UtiFreeFiles();
    pNode_->flags = c.nodeFlags;
    AreaRec* pArea = UtiFindArea(c.pszTag);
    UtiRemoveLink(pArea, pNode_->netAddr);
    std::string tag = c.pszTag;
    Captured r = CaptureReply([&] { ExeLinkArea(pNode_, tag.data()); });
    EXPECT_EQ(r.out, c.pszReply);
    EXPECT_EQ(Queued(), c.queued);
  }
  // An area without rules, or whose file is missing, as the link by group gives them: only
  // the missing file is worth a word.
  pNode_->flags = fNodeRules;
  UtiFreeFiles();
  for (const char* pszTag : {"EBAR", "EMPTY"}) UtiRemoveLink(UtiFindArea(pszTag), pNode_->netAddr);
  std::string groups = "A";
  Captured r = CaptureReply([&] { ExeLinkGroups(pNode_, groups.data()); });
  EXPECT_EQ(r.out, "\nRules for area EMPTY were not found at this system\n");
  EXPECT_TRUE(Queued().empty());
}

}  // namespace
