// The rewrite of the two configuration files, driven by records filled by hand the way
// reading fills them (tags, links, line offsets) and changed the way requests change them.
#include "config/cfg_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/cfg_nodes.h"
#include "config/cfg_packer.h"
#include "config/cfg_test_fixture.h"
#include "frame/alloc.h"
#include "platform/os.h"
#include "testing/text_match.h"
#include "util/uti_commit.h"
#include "util/uti_list.h"

namespace {

class CfgUpdateTest : public CfgTest {
 protected:
  void SetUp() override {
    CfgTest::SetUp();
    CfgForgetFileStamps();
    RunFlags = fDetailedLog;
    netPrimary = A(2, 345, 6);
    achSqshCfgFile = dir_.File("Squish.cfg");
    achCfgFile = dir_.File("Tarvik.CFG");
  }

  // An area as reading leaves it after its own line (passive links and their offsets)
  // and its Squish line (active links, flags and offsets). A link address written in
  // both lists is taken as given; the offsets point where `at...` first occurs.
  AreaRec* Area(const std::string& tag, const std::string& ownLine, const std::string& ownLinksAt,
                const std::string& sqshLine, const std::string& sqshFlagsAt,
                const std::string& sqshLinksAt) {
    AreaRec* pArea = UtiCreateArea(tag.c_str(), 'A');
    pArea->flags |= fOwnDefined | fSqshDefined;
    pArea->ofsOwnLinks = Ofs(ownLine, ownLinksAt);
    pArea->ofsOwnComment = Comment(ownLine);
    pArea->ofsSqshLinks = Ofs(sqshLine, sqshLinksAt);
    pArea->ofsSqshFlags = sqshFlagsAt.empty() ? pArea->ofsSqshLinks : Ofs(sqshLine, sqshFlagsAt);
    pArea->ofsSqshComment = Comment(sqshLine);
    if (!sqshFlagsAt.empty()) {
      pArea->pszSqshFlags = UtiStrDup(sqshLine.c_str() + pArea->ofsSqshFlags,
                                      int(pArea->ofsSqshLinks - pArea->ofsSqshFlags));
    }
    return pArea;
  }

  static uint32_t Ofs(const std::string& line, const std::string& at) {
    if (at.empty()) return uint32_t(line.size());  // the end of the line
    size_t pos = line.find(at);
    EXPECT_NE(pos, std::string::npos) << at << " in " << line;
    return uint32_t(pos);
  }
  static uint32_t Comment(const std::string& line) {
    size_t pos = line.find(" ;");
    return pos == std::string::npos ? 0 : uint32_t(pos + 1);
  }

  void TearDown() override { UtiCommitReset(); }

  // Runs the update of one file, committed as a run commits it, and returns what it
  // logged.
  std::string Update(CfgFileKind kind, bool* pfOk = nullptr) {
    UtiCommitReset();
    EXPECT_TRUE(UtiCommitLock(dir_.File("Tarvik.LCK"), dir_.File("Tarvik.CMT")));
    testing::internal::CaptureStderr();
    bool fOk = CfgUpdateFile(kind);
    if (fOk) fOk = UtiCommitRun();
    if (pfOk) *pfOk = fOk;
    return testing::internal::GetCapturedStderr();
  }

  void Destroyed(AreaRec* pArea, NodeRec* pBy) {
    UtiUnlinkArea(pArea);
    DestroyedRec* pDead = UtiNewRec<DestroyedRec>();
    pDead->pArea = pArea;
    pDead->pnodeBy = pBy;
    UtiListInsert(&cfg.pDestroyed, pDead, -1);
  }

  static void Link(AreaRec* pArea, const NetAddr& addr, bool fActiveLink) {
    UtiAddLink(pArea, addr, fActiveLink);
  }
  static void Unmark(AreaRec* pArea) {
    pArea->flags &= uint16_t(~(fSqshChanged | fOwnChanged | fSqshFlagsChanged));
  }

  // FIDO.SYSOP.CHAT as read and unchanged, and NEW created in this run.
  void NewSquishArea() {
    const char kOld[] = "EchoArea FIDO.SYSOP.CHAT P";
    Unmark(Area("FIDO.SYSOP.CHAT", "EchoArea FIDO.SYSOP.CHAT A", "", kOld, "", ""));
    AreaRec* pNew = UtiCreateArea("NEW", 'A');
    pNew->flags |= fCreated;
    pNew->pszPath = UtiStrDup("/fido/NEW");
    pNew->pszSqshFlags = UtiStrDup("-$ -0");
    Link(pNew, A(2, 345, 1), true);
    Link(pNew, A(2, 345, 2), true);
  }
};

const char kOwnSysop[] = "EchoArea FIDO.SYSOP A \"Sysop chat\" +R 2:345/1 2 ; moderated";
const char kSqshSysop[] = "EchoArea FIDO.SYSOP D:\\ECHO\\SYSOP -$ 2:345/5";

TEST_F(CfgUpdateTest, PassiveLinkMadeActiveRewritesTheLinkPartOfBothLines) {
  std::string own = std::string("; my areas\n") + kOwnSysop + "\nNode 2:345/1 pw\n";
  std::string sqsh = std::string("Origin x\n") + kSqshSysop + "\nNetArea x\n";
  dir_.Write("Tarvik.CFG", own);
  dir_.Write("Squish.cfg", sqsh);
  AreaRec* pArea = Area("FIDO.SYSOP", kOwnSysop, "2:345/1", kSqshSysop, "-$", "2:345/5");
  Link(pArea, A(2, 345, 1), false);
  Link(pArea, A(2, 345, 2), false);
  Link(pArea, A(2, 345, 5), true);
  Unmark(pArea);
  UtiSwitchLink(pArea, UtiFindLink(pArea, A(2, 345, 2)), true);

  bool fOk = false;
  std::string log = Update(CfgFileKind::kSqsh, &fOk);
  EXPECT_TRUE(fOk);
  EXPECT_EQ(dir_.Read("Squish.cfg"),
            "Origin x\nEchoArea FIDO.SYSOP D:\\ECHO\\SYSOP -$ 2:345/2 5\nNetArea x\n");
  std::string tmp = dir_.File("Squish.$$$");
  EXPECT_EQ(log, "* Updating file: " + achSqshCfgFile + "\n- Make " + tmp +
                     "\n- Sqsh FIDO.SYSOP (links updated)\n- Renm " + tmp + " to " +
                     achSqshCfgFile + "\n");

  Update(CfgFileKind::kOwn, &fOk);
  EXPECT_TRUE(fOk);
  EXPECT_EQ(dir_.Read("Tarvik.CFG"),
            "; my areas\nEchoArea FIDO.SYSOP A \"Sysop chat\" +R 2:345/1 ; moderated\n"
            "Node 2:345/1 pw\n");
  // The old files are the backups; no temporary file is left.
  EXPECT_EQ(dir_.Read("Squish.BAK"), sqsh);
  EXPECT_EQ(dir_.Read("Tarvik.BAK"), own);
  EXPECT_FALSE(OsExists(tmp));
  EXPECT_FALSE(OsExists(dir_.File("Tarvik.$$$")));
}

TEST_F(CfgUpdateTest, LinkPartsAsTheyAreRewritten) {
  struct {
    const char* pszLine;
    const char* pszFlagsAt;  // "" when the line has no flags
    const char* pszLinksAt;  // "" for the end of the line
    const char* pszNewFlags;  // null: the flags did not change
    const char* pszExpect;
  } const cases[] = {
      // No links left: the line ends after the flags, or the comment follows (as it
      // stood, blanks and all).
      {"EchoArea A P -$ 2:345/5", "-$", "2:345/5", nullptr, "EchoArea A P -$\n"},
      {"EchoArea A P -$ 2:345/5 ; keep me  ", "-$", "2:345/5", nullptr,
       "EchoArea A P -$ ; keep me  \n"},
      {"EchoArea A P", "", "", nullptr, "EchoArea A P\n"},
      // Changed flags are written from the first flag on.
      {"EchoArea A P -$ 2:345/5", "-$", "2:345/5", "-$ -0", "EchoArea A P -$ -0\n"},
      {"EchoArea A P   -$n\"Husky (hpt)\" -p2:345/7  2:345/5", "-$", "2:345/5", nullptr,
       "EchoArea A P   -$n\"Husky (hpt)\" -p2:345/7\n"},
      // No flags left: nor the blanks in front of them.
      {"EchoArea A P -x2:345/5 2:345/5", "-x", "2:345/5", "", "EchoArea A P\n"},
  };
  for (const auto& c : cases) {
    AreaRec* pArea = Area("A", "EchoArea A A", "", c.pszLine, c.pszFlagsAt, c.pszLinksAt);
    if (c.pszNewFlags) {
      UtiFree(pArea->pszSqshFlags);
      pArea->pszSqshFlags = UtiStrDup(c.pszNewFlags);
      pArea->flags |= fSqshFlagsChanged;
    }
    std::string line = std::string(c.pszLine) + "\n", out;
    CfgRewriteLinks(pArea, CfgFileKind::kSqsh, line.data(), line.size(), 1000, out);
    EXPECT_EQ(out, c.pszExpect) << c.pszLine;
    UtiUnlinkArea(pArea);
    CfgKeepArea(pArea);
  }
}

// Lines read as the SysOp lined them up, their links changed: the links and the comment
// stay at their columns, and no blank is left at the end.
TEST_F(CfgUpdateTest, RewrittenLinesKeepTheirColumns) {
  struct Case {
    CfgFileKind kind;
    std::string line;
    std::vector<NetAddr> linked;
    std::vector<NetAddr> unlinked;
    const char* pszFlags;  // the flags text after the change; null: unchanged
    std::string expect;
  };
  const NetAddr k1 = A(2, 5020, 1), k2 = A(2, 5020, 2), k3 = A(2, 5020, 3);
  const Case cases[] = {
      {CfgFileKind::kSqsh, "EchoArea A /p -$              2:5020/2 100", {k1}, {}, nullptr,
       "EchoArea A /p -$              2:5020/1 2 100"},
      {CfgFileKind::kSqsh, "EchoArea A /p -$      2:5020/2", {}, {k2}, nullptr, "EchoArea A /p -$"},
      {CfgFileKind::kSqsh, "EchoArea A /p -$    2:5020/2        ; note", {k3}, {}, nullptr,
       "EchoArea A /p -$    2:5020/2 3      ; note"},
      {CfgFileKind::kSqsh, "EchoArea A /p -$\t\t2:5020/2\t\t; c",
       {A(2, 5020, 1000), A(2, 5020, 2000)}, {}, nullptr, "EchoArea A /p -$\t\t2:5020/2 1000 2000\t; c"},
      // The links reach the comment's column: one blank.
      {CfgFileKind::kSqsh, "EchoArea A /p -$ 2:5020/2  ; c", {k3}, {}, nullptr,
       "EchoArea A /p -$ 2:5020/2 3 ; c"},
      // Shorter flags: the links stay at their column; longer ones push them on.
      {CfgFileKind::kSqsh, "EchoArea A /p -$ -0       2:5020/2", {}, {}, "-$",
       "EchoArea A /p -$" + std::string(10, ' ') + "2:5020/2"},
      {CfgFileKind::kSqsh, "EchoArea A /p -$  2:5020/2", {}, {}, "-$ -0 -$gA",
       "EchoArea A /p -$ -0 -$gA 2:5020/2"},
      // A line without links gets one blank in front of its first.
      {CfgFileKind::kSqsh, "EchoArea A /p      -$    ; c", {k1}, {}, nullptr,
       "EchoArea A /p      -$ 2:5020/1 ; c"},
      {CfgFileKind::kOwn, "EchoArea A B \"Descr\"    2:5020/1 2    ; c", {k3}, {k1}, nullptr,
       "EchoArea A B \"Descr\"    2:5020/2 3    ; c"},
      {CfgFileKind::kOwn, "EchoArea A B +R   2:5020/1", {}, {k1}, nullptr, "EchoArea A B +R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    netPrimary = A(2, 5020, 9999);
    bool fSqsh = c.kind == CfgFileKind::kSqsh;
    testing::internal::CaptureStdout();
    CfgReadFile(dir_.Write("area.cfg", c.line + "\n"), fSqsh ? CfgSqshTable() : CfgOwnTable(),
                c.kind);
    testing::internal::GetCapturedStdout();
    AreaRec* pArea = UtiFindArea("A");
    ASSERT_NE(pArea, nullptr);
    for (const NetAddr& addr : c.linked) Link(pArea, addr, fSqsh);
    for (const NetAddr& addr : c.unlinked) UtiRemoveLink(pArea, addr);
    if (c.pszFlags) {
      UtiFree(pArea->pszSqshFlags);
      pArea->pszSqshFlags = UtiStrDup(c.pszFlags);
      pArea->flags |= fSqshFlagsChanged;
    }
    std::string line = c.line + "\n", out;
    CfgRewriteLinks(pArea, c.kind, line.data(), line.size(), 1000, out);
    EXPECT_EQ(out, c.expect + "\n");
  }
}

TEST_F(CfgUpdateTest, LinksGoOutInTheShortFormOrFullWithUseFullAddr) {
  AreaRec* pArea = Area("A", "EchoArea A A", "", "EchoArea A P", "", "");
  for (NetAddr addr : {A(2, 345, 1), A(2, 345, 1, 3), A(2, 346, 1), A(1, 1, 1)}) {
    Link(pArea, addr, true);
  }
  Link(pArea, A(2, 345, 2), false);  // passive: not Squish's
  std::string line = "EchoArea A P\n", out;
  CfgRewriteLinks(pArea, CfgFileKind::kSqsh, line.data(), line.size(), 1000, out);
  EXPECT_EQ(out, "EchoArea A P 1:1/1 2:345/1 .3 346/1\n");
  RunFlags |= fUseFullAddr;
  CfgRewriteLinks(pArea, CfgFileKind::kSqsh, line.data(), line.size(), 1000, out);
  EXPECT_EQ(out, "EchoArea A P 1:1/1 2:345/1 2:345/1.3 2:346/1\n");
}

TEST_F(CfgUpdateTest, ALinkListOrCommentBeyondTheLineIsFatal) {
  AreaRec* pArea = Area("A", "EchoArea A A", "", "EchoArea A P ; note", "", "; note");
  for (uint16_t node = 1; node <= 10; ++node) Link(pArea, A(2, 345, node), true);
  std::string line = "EchoArea A P ; note\n", out;
  EXPECT_EXIT(CfgRewriteLinks(pArea, CfgFileKind::kSqsh, line.data(), line.size(), 30, out),
              testing::ExitedWithCode(255), Literal("! The linked node list is too long\n"));
  // The links fit (39 characters and the line feed), the comment after them does not.
  EXPECT_EXIT(CfgRewriteLinks(pArea, CfgFileKind::kSqsh, line.data(), line.size(), 45, out),
              testing::ExitedWithCode(255),
              Literal("! The inline comment text is too long for area 'A'\n"));
}

TEST_F(CfgUpdateTest, DestroyedAndUnknownAreaLines) {
  const char kLine[] = "  EchoArea OLD.AREA P -$ 2:345/1\n";
  NodeRec node{};
  node.netAddr = A(2, 345, 1);
  struct {
    bool fPreserve;
    bool fByNode;
    const char* pszPattern;  // the output expected, as a regular expression
  } const cases[] = {
      {false, true, "^$"},
      {true, true,
       "^; Destroyed by 2:345/1, [A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9:]{8} [0-9]{4}\n; "
       "  EchoArea OLD.AREA P -\\$ 2:345/1\n$"},
      {true, false, "^; Destroyed idle passthru area, [A-Za-z0-9: ]{24}\n;   EchoArea OLD"},
  };
  for (const auto& c : cases) {
    RunFlags = c.fPreserve ? uint32_t(fPreserveDestroyed) : 0u;
    CfgKeepRecords();
    cfg.pDestroyed = nullptr;
    Destroyed(UtiCreateArea("OLD.AREA", 'A'), c.fByNode ? &node : nullptr);
    std::string out;
    CfgLineFate fate = CfgRewriteEchoArea(kLine, sizeof kLine - 1, kLine + 10,
                                          CfgFileKind::kSqsh, false, out);
    EXPECT_EQ(fate, c.fPreserve ? CfgLineFate::kWrite : CfgLineFate::kDrop);
    if (c.fPreserve) {
      EXPECT_TRUE(testing::internal::RE::PartialMatch(out, c.pszPattern)) << out;
    }
  }

  std::string out;
  testing::internal::CaptureStderr();
  EXPECT_EQ(CfgRewriteEchoArea(kLine, sizeof kLine - 1, kLine + 10, CfgFileKind::kOwn, false, out),
            CfgLineFate::kWrite);  // OLD.AREA is still destroyed
  CfgKeepRecords();
  cfg.pDestroyed = nullptr;
  EXPECT_EQ(CfgRewriteEchoArea(kLine, sizeof kLine - 1, kLine + 10, CfgFileKind::kOwn, false, out),
            CfgLineFate::kWrite);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "! Trvk OLD.AREA (unknown)\n");
  EXPECT_EQ(out, std::string("; Unknown\n; ") + kLine);

  // A comment that does not fit the work buffer with the line: the line stays as it is,
  // and the error is still logged.
  cbWorkBuf = sizeof kLine + 8;
  testing::internal::CaptureStderr();
  EXPECT_EQ(CfgRewriteEchoArea(kLine, sizeof kLine - 1, kLine + 10, CfgFileKind::kOwn, false, out),
            CfgLineFate::kKeep);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "! Trvk OLD.AREA (unknown)\n");
}

// With the largest work buffer the buffer holds more than reading takes of one line: a
// line as long as reading allows cannot get the comment mark in front of it, or the
// next run would stop with a line that is too long.
TEST_F(CfgUpdateTest, CommentedLineStaysReadable) {
  cbWorkBuf = 65280;
  const size_t cchMax = CfgMaxLineChars(cbWorkBuf);
  for (size_t cchLine : {cchMax, cchMax - 1, cchMax - 2}) {
    SCOPED_TRACE(cchLine);
    std::string line = "EchoArea UNKNOWN P " + std::string(cchLine - 20, 'x') + "\n";
    ASSERT_EQ(line.size(), cchLine);
    std::string out;
    testing::internal::CaptureStderr();
    CfgLineFate fate = CfgRewriteEchoArea(line.data(), line.size(), line.c_str() + 8,
                                          CfgFileKind::kSqsh, false, out);
    testing::internal::GetCapturedStderr();
    if (cchLine + 2 > cchMax) {
      EXPECT_EQ(fate, CfgLineFate::kKeep);
    } else {
      ASSERT_EQ(fate, CfgLineFate::kWrite);
      EXPECT_EQ(out, "; Unknown\n; " + line);
    }
  }
}

TEST_F(CfgUpdateTest, DestroyedAreaLogsAndWithoutPreserveDisappears) {
  const std::string line = "EchoArea OLD.AREA P -$ 2:345/1";
  dir_.Write("Squish.cfg", "A\n" + line + "\nB\n");
  Destroyed(UtiCreateArea("OLD.AREA", 'A'), nullptr);
  std::string log = Update(CfgFileKind::kSqsh);
  EXPECT_NE(log.find("- Sqsh OLD.AREA (destroyed)\n"), std::string::npos) << log;
  EXPECT_EQ(dir_.Read("Squish.cfg"), "A\nB\n");
}

// New areas of this run, and where they go.
TEST_F(CfgUpdateTest, NewAreasGoAfterTheMarkerOrBeforeTheFirstEchoAreaOrAtTheEnd) {
  NewSquishArea();
  const std::string kNewLine = "EchoArea NEW /fido/NEW -$ -0 2:345/1 2\n";
  struct {
    bool fMark;
    const char* pszOld;
    std::string expect;
  } const cases[] = {
      {true, "Origin x\nEchoArea FIDO.SYSOP.CHAT P\n;NewAreaPlace\nPack ZIP 1:1/1\n",
       "Origin x\nEchoArea FIDO.SYSOP.CHAT P\n;NewAreaPlace\n" + kNewLine + "Pack ZIP 1:1/1\n"},
      {false, "Origin x\n  echoarea FIDO.SYSOP.CHAT P\n",
       "Origin x\n" + kNewLine + "  echoarea FIDO.SYSOP.CHAT P\n"},
      {false, "Origin x\nPack ZIP 1:1/1", "Origin x\nPack ZIP 1:1/1\n" + kNewLine},
  };
  for (const auto& c : cases) {
    RunFlags = fDetailedLog | (c.fMark ? uint32_t(fSqshPlaceMark) : 0u);
    dir_.Write("Squish.cfg", c.pszOld);
    std::string log = Update(CfgFileKind::kSqsh);
    EXPECT_EQ(dir_.Read("Squish.cfg"), c.expect);
    EXPECT_NE(log.find("- Sqsh NEW (new passthru area)\n"), std::string::npos) << log;
  }
}

// A new area many nodes wait for gets a line as long as reading takes, read back whole;
// only a line beyond that is fatal.
TEST_F(CfgUpdateTest, NewAreaLineHasTheRoomOfALineReadFromTheFile) {
  NewSquishArea();
  AreaRec* pNew = UtiFindArea("NEW");
  for (uint16_t node = 100; node < 500; ++node) Link(pNew, A(2, 5021, node), true);
  dir_.Write("Squish.cfg", "Origin x\n");
  std::string log = Update(CfgFileKind::kSqsh);
  std::string text = dir_.Read("Squish.cfg");
  size_t cchLine = text.size() - std::string("Origin x\n").size();
  EXPECT_GT(cchLine, 1024u);
  EXPECT_LE(cchLine, CfgMaxLineChars(cbWorkBuf));
  EXPECT_NE(text.find(" 2:345/1 2 5021/100 101 102 "), std::string::npos) << text.substr(0, 200);
  EXPECT_NE(text.find(" 498 499\n"), std::string::npos) << log;

  cbWorkBuf = 1024;
  dir_.Write("Squish.cfg", "Origin x\n");
  EXPECT_EXIT(CfgUpdateFile(CfgFileKind::kSqsh), testing::ExitedWithCode(255),
              "The linked node list is too long");
}

// A new line puts its fields at the columns of the EchoArea line above it (below it
// when it goes in front of the first), with the same kind of blanks; a field that
// reaches its column already, or one that line has no column for, gets one blank.
TEST_F(CfgUpdateTest, NewAreaLinesFollowTheColumnsOfTheLineAbove) {
  NewSquishArea();
  const std::string kSpaced = "EchoArea FIDO.SYSOP.CHAT  /fido/chat      -$     2:345/9\n";
  const std::string kNewSpaced = "EchoArea NEW" + std::string(14, ' ') + "/fido/NEW" +
                                 std::string(7, ' ') + "-$ -0  2:345/1 2\n";
  const std::string kTabbed = "EchoArea\tFIDO.SYSOP.CHAT\t/fido/chat\t-$\t2:345/9\n";
  struct {
    bool fMark;
    std::string old;
    std::string expect;
  } const cases[] = {
      {true, kSpaced + ";NewAreaPlace\n", kSpaced + ";NewAreaPlace\n" + kNewSpaced},
      {false, "Origin x\n" + kSpaced, "Origin x\n" + kNewSpaced + kSpaced},
      {false, kTabbed, "EchoArea\tNEW\t\t/fido/NEW\t-$ -0\t2:345/1 2\n" + kTabbed},
      // Past the columns of narrow fields, and after single blanks.
      {false, "EchoArea FIDO.SYSOP.CHAT  /p  -$ 2:345/9\n",
       "EchoArea NEW" + std::string(14, ' ') + "/fido/NEW -$ -0 2:345/1 2\n" +
           "EchoArea FIDO.SYSOP.CHAT  /p  -$ 2:345/9\n"},
      // Nothing above the marker to follow.
      {true, ";NewAreaPlace\n" + kSpaced,
       ";NewAreaPlace\nEchoArea NEW /fido/NEW -$ -0 2:345/1 2\n" + kSpaced},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.old);
    RunFlags = c.fMark ? uint32_t(fSqshPlaceMark) : 0u;
    dir_.Write("Squish.cfg", c.old);
    Update(CfgFileKind::kSqsh);
    EXPECT_EQ(dir_.Read("Squish.cfg"), c.expect);
  }
}

TEST_F(CfgUpdateTest, NewAreaLinesOfTheOwnFile) {
  cfg.wDefAreaLevel = 1;
  struct {
    const char* pszTag;
    char chGroup;
    const char* pszDescr;
    uint16_t level;
    const char* pszExpect;
  } const cases[] = {
      {"FIDO.SYSOP.CHAT", 'B', "Chat \"here\"", 1,
       "EchoArea FIDO.SYSOP.CHAT B \"Chat 'here'\" 2:345/1\n"},
      {"NEW", 0, "", 5, "EchoArea NEW ? -l5 2:345/1\n"},
  };
  for (const auto& c : cases) {
    AreaRec* pArea = UtiCreateArea(c.pszTag, c.chGroup);
    pArea->chGroup = c.chGroup;
    pArea->flags = fCreated;
    pArea->pszDescr = UtiStrDup(c.pszDescr);
    pArea->level = c.level;
    Link(pArea, A(2, 345, 1), false);
    Link(pArea, A(2, 345, 9), true);
  }
  dir_.Write("Tarvik.CFG", "Node 2:345/1 pw\n");
  Update(CfgFileKind::kOwn);
  EXPECT_EQ(dir_.Read("Tarvik.CFG"),
            std::string("Node 2:345/1 pw\n") + cases[0].pszExpect + cases[1].pszExpect);

  // In front of a line with its fields at columns, at those columns.
  AreaRec* pOld = UtiCreateArea("OLD.AREA", 'A');
  pOld->flags |= fOwnDefined | fSqshDefined;
  const std::string kAligned = "EchoArea OLD.AREA        A  \"Old\"            2:345/9\n";
  dir_.Write("Tarvik.CFG", kAligned);
  Update(CfgFileKind::kOwn);
  EXPECT_EQ(dir_.Read("Tarvik.CFG"), "EchoArea FIDO.SYSOP.CHAT B  \"Chat 'here'\"    2:345/1\n"
                                     "EchoArea NEW" + std::string(13, ' ') + "? -l5" +
                                         std::string(15, ' ') + "2:345/1\n" + kAligned);
}

TEST_F(CfgUpdateTest, DosFileStaysDosAndMixedLinesKeepTheirEnds) {
  const std::string line = "EchoArea A P -$ 2:345/5";
  AreaRec* pArea = Area("A", "EchoArea A A", "", line, "-$", "2:345/5");
  Link(pArea, A(2, 345, 5), true);
  Link(pArea, A(2, 345, 6), true);
  AreaRec* pNew = UtiCreateArea("B", 'A');
  pNew->flags |= fCreated;
  pNew->pszPath = UtiStrDup("/fido/B");
  dir_.Write("Squish.cfg", "Origin x\r\n" + line + " ; c\r\nunix line\nlast");
  pArea->ofsSqshComment = uint32_t(line.size() + 1);
  Update(CfgFileKind::kSqsh);
  EXPECT_EQ(dir_.Read("Squish.cfg"), "Origin x\r\nEchoArea B /fido/B\r\n"
                                     "EchoArea A P -$ 2:345/5 6 ; c\r\nunix line\nlast\r\n");
}

TEST_F(CfgUpdateTest, ChangedPackerListReplacesThePackLines) {
  PackerRec* pZip = ArcAddPacker("ZIP", kArcEnd);
  ArcAddPackerLink(pZip, A(2, 345, 1));
  ArcAddPackerLink(pZip, AddrMask{2, kAddrAll, kAddrAll, kAddrAll});
  ArcAddPackerLink(ArcAddPacker("ARJ", kArcEnd), A(2, 345, 2));
  struct {
    const char* pszOld;
    const char* pszExpect;
  } const cases[] = {
      {"Origin x\nPack ZIP 2:345/1\nNetArea A P\n  pack ARJ 2:345/2 3\nEnd\n",
       "Origin x\nPack ZIP  2:345/1 2:All\nPack ARJ  2:345/2\nNetArea A P\nEnd\n"},
      // A file without Pack lines gets them at its end, in the style of its first line.
      {"Origin x\r\nEnd", "Origin x\r\nEnd\r\nPack ZIP  2:345/1 2:All\r\nPack ARJ  2:345/2\r\n"},
  };
  for (const auto& c : cases) {
    cfg.fPackersChanged = 1;
    dir_.Write("Squish.cfg", c.pszOld);
    std::string log = Update(CfgFileKind::kSqsh);
    EXPECT_EQ(dir_.Read("Squish.cfg"), c.pszExpect);
    EXPECT_NE(log.find("- Sqsh packer list updated\n"), std::string::npos) << log;
    EXPECT_EQ(cfg.fPackersChanged, 0);
  }
  // Unchanged, the Pack lines are copied like any other line.
  dir_.Write("Squish.cfg", "Pack ZIP 2:345/1\nPack ZIP 2:345/1\n");
  Update(CfgFileKind::kSqsh);
  EXPECT_EQ(dir_.Read("Squish.cfg"), "Pack ZIP 2:345/1\nPack ZIP 2:345/1\n");
}

TEST_F(CfgUpdateTest, RepeatedLineOfAChangedAreaIsCommentedOut) {
  const std::string first = "EchoArea A P -$ 2:345/5";
  AreaRec* pArea = Area("A", "EchoArea A A", "", first, "-$", "2:345/5");
  Link(pArea, A(2, 345, 5), true);
  Link(pArea, A(2, 345, 7), true);
  UtiRemoveLink(pArea, A(2, 345, 7));
  dir_.Write("Squish.cfg", first + "\nEchoArea A P 2:345/7 ; second\n");
  Update(CfgFileKind::kSqsh);
  EXPECT_EQ(dir_.Read("Squish.cfg"),
            "EchoArea A P -$ 2:345/5\n; EchoArea A P 2:345/7 ; second\n");
}

// A file of many blocks: the changed areas' lines are rewritten wherever they stand, a
// repeated line in other letter case is found as well (its link joins the first line),
// and every other line keeps its bytes and its line end.
TEST_F(CfgUpdateTest, LargeFileChangesOnlyTheLinesOfChangedAreas) {
  const int kAreas = 12000;
  auto line = [](int i, const char* pszLinks) {
    char ach[96];
    std::snprintf(ach, sizeof ach, "EchoArea HUB.AREA%05d /fido/echo/hub.area%05d -$ %s", i, i, pszLinks);
    return std::string(ach);
  };
  auto end = [](int i) { return i % 3 == 0 ? "\r\n" : "\n"; };
  std::string old = "; areas\r\n", expect = old;
  for (int i = 0; i < kAreas; ++i) {
    bool fChanged = i % 997 == 0 || i == kAreas - 1;
    old += line(i, "2:345/1") + end(i);
    expect += line(i, i == 997 ? "2:345/1 2 9" : fChanged ? "2:345/1 2" : "2:345/1") + end(i);
    if (i % 50 == 0) {
      old += "; comment\n";
      expect += "; comment\n";
    }
  }
  old += "echoarea hub.area00997 /x 2:345/9\nNetArea x";
  expect += "; echoarea hub.area00997 /x 2:345/9\nNetArea x\r\n";
  ASSERT_GT(old.size(), size_t{2} << 18);  // three blocks at least
  testing::internal::CaptureStdout();
  CfgReadFile(dir_.Write("Squish.cfg", old), CfgSqshTable(), CfgFileKind::kSqsh);
  testing::internal::GetCapturedStdout();
  for (int i = 0; i < kAreas; i += 997) {
    char achTag[32];
    std::snprintf(achTag, sizeof achTag, "HUB.AREA%05d", i);
    Link(UtiFindArea(achTag), A(2, 345, 2), true);
  }
  Link(UtiFindArea("hub.area11999"), A(2, 345, 2), true);
  bool fOk = false;
  std::string log = Update(CfgFileKind::kSqsh, &fOk);
  EXPECT_TRUE(fOk) << log;
  // Where the texts part, so that a failure shows a few lines and not the whole file.
  std::string written = dir_.Read("Squish.cfg");
  size_t at = size_t(std::mismatch(written.begin(), written.end(), expect.begin(), expect.end()).first -
                     written.begin());
  size_t from = at > 100 ? at - 100 : 0;
  EXPECT_EQ(written.substr(from, 200), expect.substr(from, 200));
  EXPECT_EQ(written.size(), expect.size());
  EXPECT_TRUE(Contains(log, "- Sqsh hub.area00997 (repeated line commented)\n")) << log;
}

// A line longer than reading takes (62 characters with its line feed, for a work buffer
// of 64) is copied as it stands, never looked into; one that just fits, CR LF read as
// LF, is a repeated line like any other.
TEST_F(CfgUpdateTest, LinesLongerThanReadingTakesAreCopiedAsTheyStand) {
  cbWorkBuf = 64;
  AreaRec* pArea = Area("A", "EchoArea A A", "", "EchoArea A P 2:345/5", "", "2:345/5");
  Link(pArea, A(2, 345, 5), true);
  Link(pArea, A(2, 345, 7), true);
  const std::string kTooLong = "EchoArea A P ;" + std::string(48, 'x');  // 63 with the LF
  const std::string kJustFits = "EchoArea A P ;" + std::string(47, 'x');
  const std::string kLongLast = "EchoArea A P ;" + std::string(60, 'x');
  dir_.Write("Squish.cfg", "EchoArea A P 2:345/5\nEchoArea A P\n" + kTooLong + "\n" + kTooLong +
                               "\r\n" + kJustFits + "\r\n" + kLongLast);
  std::string log = Update(CfgFileKind::kSqsh);
  // The repeated line that just fits stays too: behind a comment mark it would not.
  EXPECT_EQ(dir_.Read("Squish.cfg"), "EchoArea A P 2:345/5 7\n; EchoArea A P\n" + kTooLong + "\n" +
                                         kTooLong + "\r\n" + kJustFits + "\r\n" + kLongLast);
  size_t numRepeated = 0;
  for (size_t at = log.find("(repeated line commented)"); at != std::string::npos;
       at = log.find("(repeated line commented)", at + 1)) {
    ++numRepeated;
  }
  EXPECT_EQ(numRepeated, 2u) << log;
}

TEST_F(CfgUpdateTest, TestModeLeavesTheFilesAndTheTemporaryFile) {
  AreaRec* pArea = Area("A", "EchoArea A A", "", "EchoArea A P", "", "");
  Link(pArea, A(2, 345, 5), true);
  dir_.Write("Squish.cfg", "EchoArea A P\n");
  dir_.Write("Squish.BAK", "older\n");
  RunFlags |= fTestMode;
  bool fOk = false;
  std::string log = Update(CfgFileKind::kSqsh, &fOk);
  EXPECT_TRUE(fOk);
  EXPECT_EQ(log, "* Updating file: " + achSqshCfgFile + "\n- Make " + dir_.File("Squish.$$$") +
                     "\n- Sqsh A (links updated)\n");
  EXPECT_EQ(dir_.Read("Squish.cfg"), "EchoArea A P\n");
  EXPECT_EQ(dir_.Read("Squish.BAK"), "older\n");
  EXPECT_EQ(dir_.Read("Squish.$$$"), "EchoArea A P 2:345/5\n");
}

// Passwords changed by request: each changed node's password token is replaced where
// reading found it, whatever stands around it; every other byte of the file stays.
TEST_F(CfgUpdateTest, ChangedPasswordsReplaceOnlyTheirTokens) {
  dir_.Write("pw.lst", "2:345/5 listed\n");
  std::string head = "; nodes\nPasswordList " + dir_.File("pw.lst") + "\n";
  ReadOwn(head +
              "Node 2:345/1 old\n"
              "  node\t345/2\told\tAB +K \"J D\" ; c\r\n"
              "Node 3 averylongoldpass +R3 ; shorter now\n"
              "Node 2:345/4 old ; the same old password, not changed\n"
              "Node 2:345/5 * A\n"
              "Node 2:345/7 x",
          "Tarvik.CFG");
  EXPECT_TRUE(UtiFindNode(A(2, 345, 5))->fListedPassword);
  EXPECT_FALSE(UtiFindNode(A(2, 345, 4))->fListedPassword);
  const struct {
    NetAddr addr;
    const char* pszPassword;
  } changes[] = {{A(2, 345, 1), "P1"}, {A(2, 345, 2), "Pass-Two"}, {A(2, 345, 3), "p3"},
                 {A(2, 345, 7), "seven7"}};
  for (const auto& c : changes) CfgChangeNodePassword(UtiFindNode(c.addr), c.pszPassword);

  bool fOk = false;
  std::string log = Update(CfgFileKind::kOwn, &fOk);
  EXPECT_TRUE(fOk) << log;
  EXPECT_EQ(dir_.Read("Tarvik.CFG"), head +
                                         "Node 2:345/1 P1\n"
                                         "  node\t345/2\tPass-Two\tAB +K \"J D\" ; c\r\n"
                                         "Node 3 p3 +R3 ; shorter now\n"
                                         "Node 2:345/4 old ; the same old password, not changed\n"
                                         "Node 2:345/5 * A\n"
                                         "Node 2:345/7 seven7\n");
  for (const char* pszNode : {"2:345/1", "2:345/2", "2:345/3", "2:345/7"}) {
    EXPECT_TRUE(Contains(log, std::string("- Trvk Node ") + pszNode + " (password updated)\n")) << log;
  }
  EXPECT_FALSE(Contains(log, "Pass-Two")) << log;
}

// The field after a new password stays at its column where the gap in front of it was
// lined up (several blanks or a tab), with at least one blank; a single blank stays one.
TEST(CfgRewriteNodePassword, FieldAfterThePasswordKeepsItsColumn) {
  struct {
    const char* pszLine;
    const char* pszPassword;
    const char* pszWritten;
  } const cases[] = {
      {"Node 2:5020/1      apple  ABcN\n", "Zebra123", "Node 2:5020/1      Zebra123 ABcN\n"},
      {"Node 2:5020/1      apple  ABcN\n", "pear", "Node 2:5020/1      pear   ABcN\n"},
      {"Node 2:5020/1      apple  ABcN\n", "mango", "Node 2:5020/1      mango  ABcN\n"},
      {"Node 2:5020/1      apple  ABcN\n", "banana", "Node 2:5020/1      banana ABcN\n"},
      {"Node 2:5020/1 apple AB +K\r\n", "Zebra123", "Node 2:5020/1 Zebra123 AB +K\r\n"},
      {"Node 2:5020/1 apple AB\n", "a", "Node 2:5020/1 a AB\n"},
      // Tabs: to the tab stop where the field stood, one tab when it is reached.
      {"Node 2:5020/1\tapple\tAB\n", "ab", "Node 2:5020/1\tab\tAB\n"},
      {"Node 2:5020/1\tapple\tAB\n", "Zebra123", "Node 2:5020/1\tZebra123\tAB\n"},
      {"Node 2:5020/1 apple \t ; c\n", "kiwi", "Node 2:5020/1 kiwi\t ; c\n"},
      // Nothing after the password: the rest of the line as it was.
      {"Node 2:5020/1  apple\n", "b", "Node 2:5020/1  b\n"},
      {"Node 2:5020/1 apple  \r\n", "Zebra123", "Node 2:5020/1 Zebra123  \r\n"},
      {"Node 2:5020/1 apple", "Zebra123", "Node 2:5020/1 Zebra123\n"},
  };
  NodeRec node{};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLine);
    std::string line = c.pszLine;
    node.ofsPassword = uint32_t(line.find_first_not_of(" \t", line.find("/1") + 2));
    std::snprintf(node.achPassword, sizeof node.achPassword, "%s", c.pszPassword);
    std::string out;
    ASSERT_EQ(CfgRewriteNodePassword(&node, line.data(), line.size(), out), CfgLineFate::kWrite);
    EXPECT_EQ(out, c.pszWritten);
  }
}

// A node told that its password changed must find it in the file: when its Node line is
// not where reading found it, the update fails and the file stays as it was.
TEST_F(CfgUpdateTest, ChangedPasswordWithoutItsNodeLineFailsTheUpdate) {
  std::string own = "; nodes\nNode 2:345/1 old\n";
  ReadOwn(own, "Tarvik.CFG");
  NodeRec* pNode = UtiFindNode(A(2, 345, 1));
  CfgChangeNodePassword(pNode, "new");
  pNode->numCfgLine = 1;
  bool fOk = true;
  std::string log = Update(CfgFileKind::kOwn, &fOk);
  EXPECT_FALSE(fOk);
  EXPECT_TRUE(Contains(log, "! Node 2:345/1 is not in line 1 of " + achCfgFile +
                                ", its password is not updated\n"))
      << log;
  EXPECT_EQ(dir_.Read("Tarvik.CFG"), own);
  EXPECT_FALSE(OsExists(CfgTempPath(CfgFileKind::kOwn)));
  // Nor is a line rewritten where no token stands at the offset.
  std::string out;
  pNode->ofsPassword = 12;
  EXPECT_EQ(CfgRewriteNodePassword(pNode, "Node 2:345/1\n", 13, out), CfgLineFate::kKeep);
  EXPECT_EQ(CfgRewriteNodePassword(pNode, "Node 2:345/1 \n", 14, out), CfgLineFate::kKeep);
}

TEST_F(CfgUpdateTest, EarlierBackupIsReplaced) {
  dir_.Write("Squish.cfg", "now\n");
  dir_.Write("Squish.BAK", "before\n");
  std::string log = Update(CfgFileKind::kSqsh);
  EXPECT_NE(log.find("- Kill " + dir_.File("Squish.BAK") + "\n"), std::string::npos) << log;
  EXPECT_EQ(dir_.Read("Squish.BAK"), "now\n");
  EXPECT_EQ(dir_.Read("Squish.cfg"), "now\n");
}

// The file holds node passwords: what replaces it is open to no more users than it was.
TEST_F(CfgUpdateTest, NewFileKeepsThePermissionsOfTheOld) {
  namespace fs = std::filesystem;
  const fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;
  std::string path = dir_.Write("Tarvik.CFG", "Node 2:345/1 secret\n");
  fs::permissions(path, kOwnerOnly);
  for (bool fTest : {true, false}) {
    RunFlags = fTest ? uint32_t(fTestMode) : 0u;
    bool fOk = false;
    Update(CfgFileKind::kOwn, &fOk);
    ASSERT_TRUE(fOk);
    std::string written = fTest ? dir_.File("Tarvik.$$$") : path;
    EXPECT_EQ(fs::status(written).permissions(), kOwnerOnly) << written;
  }
  EXPECT_EQ(fs::status(dir_.File("Tarvik.BAK")).permissions(), kOwnerOnly);
}

TEST_F(CfgUpdateTest, FileChangedSinceStartupIsLeftAlone) {
  std::string path = dir_.Write("Squish.cfg", "EchoArea A P 2:345/5\n");
  testing::internal::CaptureStdout();
  CfgReadFile(path, CfgSqshTable(), CfgFileKind::kSqsh);
  testing::internal::GetCapturedStdout();
  AreaRec* pArea = UtiFindArea("A");
  ASSERT_NE(pArea, nullptr);
  UtiAddLink(pArea, A(2, 345, 7), true);
  // Another program edits the file after start-up read it.
  dir_.Write("Squish.cfg", "EchoArea B Q\nEchoArea A P 2:345/5\n");
  bool fOk = true;
  std::string log = Update(CfgFileKind::kSqsh, &fOk);
  EXPECT_FALSE(fOk);
  EXPECT_EQ(log, "! File " + path + " was changed by another program, not updated\n");
  EXPECT_EQ(dir_.Read("Squish.cfg"), "EchoArea B Q\nEchoArea A P 2:345/5\n");
  EXPECT_FALSE(OsExists(dir_.File("Squish.BAK")));
  EXPECT_FALSE(OsExists(dir_.File("Squish.$$$")));

  // Unchanged since it was read, the same file is updated.
  testing::internal::CaptureStdout();
  CfgReadFile(path, CfgSqshTable(), CfgFileKind::kSqsh);
  testing::internal::GetCapturedStdout();
  Update(CfgFileKind::kSqsh, &fOk);
  EXPECT_TRUE(fOk);
  EXPECT_EQ(dir_.Read("Squish.cfg"), "EchoArea B Q\nEchoArea A P 2:345/5 7\n");
}

// Reading takes a line as far as its first NUL byte. A rewrite of the line must look no
// further: flags or links behind the NUL, which reading never saw, would otherwise be
// rewritten as the area's and read back as links or a path it did not have.
TEST_F(CfgUpdateTest, LineWithANulByteIsRewrittenAsFarAsReadingSawIt) {
  using namespace std::string_literals;
  const std::string kLines[] = {
      "EchoArea A P\0 -$ 2:345/9 -x2:345/9\n"s,
      "EchoArea A P\0 2:345/9 ; note\n"s,
      "EchoArea A P\0\0\0/chat -$ 2:345/1 2\n"s,
  };
  for (const std::string& line : kLines) {
    CfgKeepRecords();
    CfgResetSettings();
    CfgClearIndexes();
    CfgForgetFileStamps();
    std::string path = dir_.Write("Squish.cfg", "EchoArea B Q\n" + line);
    testing::internal::CaptureStdout();
    CfgReadFile(path, CfgSqshTable(), CfgFileKind::kSqsh);
    testing::internal::GetCapturedStdout();
    AreaRec* pArea = UtiFindArea("A");
    ASSERT_NE(pArea, nullptr);
    EXPECT_EQ(pArea->pLinks, nullptr);
    UtiAddLink(pArea, A(2, 345, 7), true);
    bool fOk = false;
    Update(CfgFileKind::kSqsh, &fOk);
    EXPECT_TRUE(fOk);
    EXPECT_EQ(dir_.Read("Squish.cfg"), "EchoArea B Q\nEchoArea A P 2:345/7\n");
  }
}

// Both files are written before either is replaced, so they need temporary names of
// their own also when they share a name.
TEST_F(CfgUpdateTest, FilesOfOneNameGetTemporaryNamesOfTheirOwn) {
  EXPECT_EQ(CfgTempPath(CfgFileKind::kSqsh), dir_.File("Squish.$$$"));
  EXPECT_EQ(CfgTempPath(CfgFileKind::kOwn), dir_.File("Tarvik.$$$"));
  achCfgFile = dir_.File("Squish.tvk");
  EXPECT_EQ(CfgTempPath(CfgFileKind::kOwn), dir_.File("Squish.$T$"));
}

TEST_F(CfgUpdateTest, MissingFileIsAnOpenError) {
  bool fOk = true;
  std::string log = Update(CfgFileKind::kOwn, &fOk);
  EXPECT_FALSE(fOk);
  EXPECT_EQ(log.rfind("! Can't open file: " + achCfgFile + " (", 0), 0u) << log;
}

}  // namespace
