// The keywords of the own file: argument forms, defaults and error texts.
#include <gtest/gtest.h>

#include "config/cfg_charset.h"
#include "config/cfg_test_fixture.h"
#include "util/uti_addr.h"

namespace {

class CfgKeywordTest : public CfgTest {
 protected:
  // Reads the lines and expects the run to end with the line error.
  void ExpectLineError(const std::string& text, const std::string& message) {
    std::string path = dir_.Write("bad.cfg", text);
    EXPECT_EXIT(CfgReadFile(path, CfgOwnTable(), CfgFileKind::kOwn), testing::ExitedWithCode(255),
                Literal(InDir(message)))
        << text;
  }
};

// One row per fatal case: the lines read and the message logged.
struct ErrorCase {
  // May hold several lines, where the earlier ones only prepare the state that makes the last one
  // fail.
  const char* pszText;
  // Includes the number of the line at which reading stopped, counted from 1, and the closing line
  // break.
  const char* pszMessage;
};

TEST_F(CfgKeywordTest, FatalErrorsOfEachFamily) {
  const ErrorCase cases[] = {
      // System, files and once-only keywords.
      {"Address 2:345/6 2:345/6x\n", "! Line 1 in bad.cfg: Invalid address: '2:345/6x'\n"},
      {"Address 345/6\n", "! Line 1 in bad.cfg: Invalid address: '345/6'\n"},
      {"NetMail .\nNetMail .\n", "! Line 2 in bad.cfg: 'NetMail' keyword is already defined\n"},
      {"NetMail $\n", "! Line 1 in bad.cfg: Invalid netmail path: \n"},
      {"NetMail C:\\FIDO\\NETMAIL\n", "! Line 1 in bad.cfg: Invalid netmail path: C:\\FIDO\\NETMAIL\n"},
      {"NetMail /no/such/folder/at/all/net\n", "! Line 1 in bad.cfg: Invalid netmail path: /no/such/folder/at/all/net\n"},
      {"SquishCfg sq\nSquishCfg sq\n", "! Line 2 in bad.cfg: 'SquishCfg' keyword is already defined\n"},
      {"SquishCfg\n", "! Line 1 in bad.cfg: Invalid Squish config path: \n"},
      {"QueueFile q\nQueueFile q\n", "! Line 2 in bad.cfg: 'QueueFile' keyword is already defined\n"},
      {"QueueFile C:\\q\n", "! Line 1 in bad.cfg: Invalid queue file path: C:\\q\n"},
      {"LogFile C:\\x\n", "! Line 1 in bad.cfg: Invalid log file path: C:\\x\n"},
      {"TextCharset\n", "! Line 1 in bad.cfg: Character set missing\n"},
      {"TextCharset CP-NONE\n", "! Line 1 in bad.cfg: Unknown character set: 'CP-NONE'\n"},
      {"RescanCommand a\nRescanCommand b\n", "! Line 2 in bad.cfg: Duplicate rescan command definition\n"},
      {"MaxRequestOutput\n", "! Line 1 in bad.cfg: Invalid MaxRequestOutput value: '' (kilobytes, 1 to 1048576)\n"},
      {"MaxRequestOutput 0\n", "! Line 1 in bad.cfg: Invalid MaxRequestOutput value: '0' (kilobytes, 1 to 1048576)\n"},
      {"MaxRequestOutput 64k\n", "! Line 1 in bad.cfg: Invalid MaxRequestOutput value: '64k' (kilobytes, 1 to 1048576)\n"},
      {"MaxRequestOutput 1048577\n",
       "! Line 1 in bad.cfg: Invalid MaxRequestOutput value: '1048577' (kilobytes, 1 to 1048576)\n"},
      {"MaxRequestOutput 99999999999999999999\n",
       "! Line 1 in bad.cfg: Invalid MaxRequestOutput value: '99999999999999999999' (kilobytes, 1 to 1048576)\n"},
      {"PasswordFailLimit\n", "! Line 1 in bad.cfg: Invalid PasswordFailLimit value: '' (failures and hours, 1 to 65535)\n"},
      {"PasswordFailLimit 0\n", "! Line 1 in bad.cfg: Invalid PasswordFailLimit value: '0' (failures and hours, 1 to 65535)\n"},
      {"PasswordFailLimit 65536 1\n",
       "! Line 1 in bad.cfg: Invalid PasswordFailLimit value: '65536' (failures and hours, 1 to 65535)\n"},
      {"PasswordFailLimit 5 0\n", "! Line 1 in bad.cfg: Invalid PasswordFailLimit value: '0' (failures and hours, 1 to 65535)\n"},
      {"PasswordFailLimit 5 24h\n", "! Line 1 in bad.cfg: Invalid PasswordFailLimit value: '24h' (failures and hours, 1 to 65535)\n"},
      // Defaults for areas and nodes.
      {"DefaultAreaDescr \"x\"\nDefaultAreaDescr y\n", "! Line 2 in bad.cfg: 'DefaultAreaDescr' keyword is already defined\n"},
      {"DefaultAreaFlags R\n", "! Line 1 in bad.cfg: Invalid area flag: 'R'\n"},
      {"DefaultAreaFlags +R +X -V\n", "! Line 1 in bad.cfg: Unknown area flag: '+X -V'\n"},
      {"DefaultNodeGroups A\nDefaultNodeGroups B\n", "! Line 2 in bad.cfg: 'DefaultNodeGroups' keyword is already defined\n"},
      {"DefaultNodeGroups AB1\n", "! Line 1 in bad.cfg: Invalid group character: '1'\n"},
      {"DefaultNodeFlags K\n", "! Line 1 in bad.cfg: Invalid node flag: 'K'\n"},
      {"DefaultNodeFlags +K+Q\n", "! Line 1 in bad.cfg: Unknown node flag: '+Q'\n"},
      {"DefaultNodeFlags +!X\n", "! Line 1 in bad.cfg: Unknown node flag: '+!X'\n"},
      // New areas.
      {"NewAreaGroup =FIDO.* 1\n", "! Line 1 in bad.cfg: Invalid new area group: '1'\n"},
      {"NewAreaGroup\n", "! Line 1 in bad.cfg: New area group missing\n"},
      {"Address 2:345/6\nNewAreaNodes 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\nNewAreaNodes 17 18\n",
       "! Line 3 in bad.cfg: Too many addresses: '17'\n"},
      {"NewAreaNodes 2:345/1x\n", "! Line 1 in bad.cfg: Invalid address: '2:345/1x'\n"},
      {"NewAreaNotify @\n", "! Line 1 in bad.cfg: Missing file name after @\n"},
      {"Address 2:345/6\nNewAreaNotify 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\n",
       "! Line 2 in bad.cfg: Too many notify addresses: '17'\n"},
      // Request forwarding and idle passthru areas.
      {"ForwardRequestTimeout 14 7x\n", "! Line 1 in bad.cfg: Invalid numeric value: '7x'\n"},
      {"IdlePassthruTimeout -1\n", "! Line 1 in bad.cfg: Invalid numeric value: '-1'\n"},
      {"ForwardRequestRefuse FIDO.* @\n", "! Line 1 in bad.cfg: Missing file name after @\n"},
      {"ForwardRequestNotify a b c d e f g h i j k l m n o p q\n", "! Line 1 in bad.cfg: Too many notify areas: 'q'\n"},
      {"IdlePassthruNotify @1 @2 @3 @4 @5 @6 @7 @8 @9 @10 @11 @12 @13 @14 @15 @16 @17\n",
       "! Line 1 in bad.cfg: Too many notify files: '@17'\n"},
      {"IdlePassthruIgnoreNodes 2:1/1 1:x\n", "! Line 1 in bad.cfg: Invalid address: '1:x'\n"},
  };
  for (const ErrorCase& c : cases) ExpectLineError(c.pszText, c.pszMessage);
}

TEST_F(CfgKeywordTest, ThirtyThirdAddressIsTooMany) {
  std::string text = "Address 2:345/1";
  for (int i = 2; i <= 20; ++i) text += " " + std::to_string(i);
  text += "\nAddress 2:345/21";
  for (int i = 22; i <= 32; ++i) text += " " + std::to_string(i);
  ReadOwn(text + "\n");
  EXPECT_EQ(anetAddress[31], A(2, 345, 32));
  SetUp();
  ExpectLineError(text + "\nAddress 2:345/33\n", "! Line 3 in bad.cfg: Too many addresses: '2:345/33'\n");
}

TEST_F(CfgKeywordTest, AddressesAndTheDefaultNewAreaRecord) {
  // Each short form is completed from the address before it: ".1" adds a point to 2:345/6, and "7"
  // replaces the node and drops that point.
  ReadOwn("Address 2:345/6 .1 7\nAddress 1:1/1\n");
  EXPECT_EQ(netPrimary, A(2, 345, 6));
  EXPECT_EQ(anetAddress[1], A(2, 345, 6, 1));
  EXPECT_EQ(anetAddress[2], A(2, 345, 7));
  // The second Address line continues at the next free entry and leaves the primary address alone.
  EXPECT_EQ(anetAddress[3], A(1, 1, 1));
  // Zone 0 marks the end of the used entries.
  EXPECT_EQ(anetAddress[4].zone, 0);
  EXPECT_EQ(cfg.newAreaDefault.netUplink, netPrimary);
  EXPECT_TRUE(wCfgSeen & kSeenAddress);
}

TEST_F(CfgKeywordTest, PathKeywordsMakeFullPathsWithTheirExtensions) {
  std::string root = dir_.Path();
  // Creates the folder in mixed case; the NetMail line below names it in lower case.
  dir_.Write("Fido/NetMail/x", "");
  ReadOwn("NetMail $" + root + "/fido/netmail\nSquishCfg " + root + "/./squish\nQueueFile " + root +
          "/Fido/../tarvik\nLogFile " + root + "/tarvik.log\nLogFile " + root + "/other\n");
  EXPECT_TRUE(RunFlagSet(fNetMailSquish));
  // The '$' is gone and the path has the spelling of the folder on disk.
  EXPECT_EQ(cfg.achNetMail, root + "/Fido/NetMail");
  // The "/./" step is removed and the missing extension added.
  EXPECT_EQ(achSqshCfgFile, root + "/squish.CFG");
  EXPECT_EQ(achQueFile, root + "/tarvik.QUE");
  // The second LogFile line has no effect, and the extension already written is kept in lower
  // case.
  EXPECT_EQ(achLogFile, root + "/tarvik.log");
}

TEST_F(CfgKeywordTest, CommandLineFileNamesWinOverTheKeywords) {
  std::string root = dir_.Path();
  achQueFile = root + "/given";
  achSqshCfgFile = root + "/given.cfg";
  ReadOwn("QueueFile TARVIK\nSquishCfg C:\\SQUISH\n");
  EXPECT_EQ(achQueFile, root + "/given.QUE");
  EXPECT_EQ(achSqshCfgFile, root + "/given.cfg");
  SetUp();
  achQueFile = root + "/given";
  ExpectLineError("QueueFile TARVIK\nQueueFile TARVIK\n", "! Line 2 in bad.cfg: 'QueueFile' keyword is already defined\n");
}

TEST_F(CfgKeywordTest, NamesListsAndFlagKeywords) {
  ReadOwn("Alias AreaFix\nAlias areafix\nAlias\nIgnoreMsgsFrom Some Robot\nIgnoreKeyword Foo Bar\n"
          "AllowPackerRequest ZIP ARJ\nAllowPackerRequest rar\nHelpFileExt .HLP .TXT\n"
          "RescanCommand rescan.sh -x\nSortAreaTag\nUseMSGID ignored words\nPreserveDeletedAreas\n"
          "IdlePassthruIgnorePassive\nAllowPasswordChange\nSwapPath x\nSwapEMS\nSwapXMS\n");
  EXPECT_STREQ(cfg.apszAlias[0], "AreaFix");
  EXPECT_EQ(cfg.apszAlias[1], nullptr);
  EXPECT_STREQ(cfg.apszIgnoreFrom[0], "Some Robot");
  ASSERT_NE(cfg.pIgnoreKeyword, nullptr);
  EXPECT_STREQ(cfg.pIgnoreKeyword->achText, "Foo");
  EXPECT_EQ(cfg.pIgnoreKeyword->pNext, nullptr);
  ASSERT_NE(cfg.pAllowPacker, nullptr);
  EXPECT_STREQ(cfg.pAllowPacker->pNext->pNext->achText, "rar");
  EXPECT_STREQ(cfg.pHelpExt->pNext->achText, ".TXT");
  EXPECT_STREQ(cfg.pszRescanCmd, "rescan.sh -x");
  EXPECT_EQ(RunFlags, uint32_t(fSortAreaTag | fUseMsgid | fPreserveDestroyed | fIdleIgnorePassive |
                               fAllowPasswordChange));
}

TEST_F(CfgKeywordTest, TextCharsetDefaultsToCp437AndTheLastLineWins) {
  EXPECT_STREQ(CfgTextCharset(), "CP437");
  EXPECT_EQ(CfgTextToUtf8("\x81"), "\xC3\xBC");
  ReadOwn("TextCharset CP866\nTextCharset koi8-r\n");
  EXPECT_STREQ(CfgTextCharset(), "koi8-r");
  EXPECT_EQ(CfgTextToUtf8("\xC1"), "\xD0\xB0");
  EXPECT_EQ(CfgTextToUtf8(nullptr), "");
}

// Covers both sides of each limit. A line length of 20 falls back to 78 and 32 is kept; a part
// length of 500 or 16385 becomes 16384, and 1024 is kept. "x" reads as 0 and takes the fallback.
TEST_F(CfgKeywordTest, NumbersOfTheMessageLimits) {
  struct Case {
    const char* pszText;
    uint16_t wLine;
    uint16_t wPart;
  } cases[] = {
      {"MaxMsgLineLength 20\nMaxMsgPartLength 500\n", 78, 16384},
      {"MaxMsgLineLength 32\nMaxMsgPartLength 1024\n", 32, 1024},
      {"MaxMsgLineLength 65568x\nMaxMsgPartLength 16384\n", 32, 16384},  // low 16 bits of 65568
      {"MaxMsgLineLength x\nMaxMsgPartLength 16385\n", 78, 16384},
  };
  for (const Case& c : cases) {
    // Each case needs fresh settings, so that a value left by the one before cannot pass for a
    // result.
    SetUp();
    ReadOwn(c.pszText);
    EXPECT_EQ(cfg.wMaxLineLen, c.wLine) << c.pszText;
    EXPECT_EQ(cfg.wMaxPartLen, c.wPart) << c.pszText;
  }
}

TEST_F(CfgKeywordTest, RequestOutputLimitInKilobytes) {
  struct Case {
    const char* pszText;
    uint32_t dwKilobytes;
  } const cases[] = {
      {"", kDefaultMaxRequestOut},
      {"MaxRequestOutput 1\n", 1},
      {"MaxRequestOutput 1048576 ignored\n", 1048576},
      {"MaxRequestOutput 64\nMaxRequestOutput 128\n", 128},  // the last one counts
  };
  for (const Case& c : cases) {
    SetUp();
    ReadOwn(c.pszText);
    CfgFinishDefaults();
    EXPECT_EQ(cfg.dwMaxRequestOut, c.dwKilobytes) << c.pszText;
  }
}

TEST_F(CfgKeywordTest, PasswordFailLimitAndItsHours) {
  struct Case {
    const char* pszText;
    uint16_t wLimit;
    uint16_t wHours;
  } const cases[] = {
      {"", 0, 0},  // off
      {"PasswordFailLimit 5\n", 5, kDefaultPwFailHours},
      {"PasswordFailLimit 1 48 ignored\n", 1, 48},
      {"PasswordFailLimit 65535 65535\n", 65535, 65535},
      {"PasswordFailLimit 3 2\nPasswordFailLimit 4\n", 4, kDefaultPwFailHours},  // the last one counts
  };
  for (const Case& c : cases) {
    SetUp();
    ReadOwn(c.pszText);
    EXPECT_EQ(cfg.wPwFailLimit, c.wLimit) << c.pszText;
    EXPECT_EQ(cfg.wPwFailHours, c.wHours) << c.pszText;
  }
}

TEST_F(CfgKeywordTest, TimeoutNumbers) {
  // The surplus words "x" and "junk" stand after the last number each keyword reads, so they are
  // no error.
  ReadOwn("ForwardRequestTimeout 14 7 x\nIdlePassthruTimeout 30 20 10 junk\n");
  EXPECT_EQ(cfg.wFreqTimeout, 14);
  EXPECT_EQ(cfg.wFreqWarn, 7);
  EXPECT_EQ(cfg.wIdleTimeout, 30);
  EXPECT_EQ(cfg.wIdleWarn, 20);
  EXPECT_EQ(cfg.wIdleKill, 10);
}

TEST_F(CfgKeywordTest, NumbersAboveTheRangeStayTheLargest) {
  // Wrapped round, a level of 65536 would open every area to every node and a timeout
  // of 65536 days would switch the timeout off.
  ReadOwn("ForwardRequestTimeout 65536 99999999999\nIdlePassthruTimeout 70000 65535 1\n"
          "DefaultAreaFlags -L65536\nDefaultNodeFlags +L65536 +O100000 +R65535 +E65536\n"
          "EchoArea HIGH A -L131072\n");
  EXPECT_EQ(cfg.wFreqTimeout, 65535);
  EXPECT_EQ(cfg.wFreqWarn, 65535);
  EXPECT_EQ(cfg.wIdleTimeout, 65535);
  EXPECT_EQ(cfg.wIdleWarn, 65535);
  EXPECT_EQ(cfg.wIdleKill, 1);
  EXPECT_EQ(cfg.wDefAreaLevel, 65535);
  EXPECT_EQ(cfg.wDefNodeLevel, 65535);
  EXPECT_EQ(cfg.wDefMaxFreq, 65535);
  EXPECT_EQ(cfg.wDefMaxRescan, 65535);
  EXPECT_EQ(cfg.wDefMaxLinks, 65535);
  EXPECT_EQ(UtiFindArea("HIGH")->level, 65535);
}

TEST_F(CfgKeywordTest, DefaultAreaAndNodeSettings) {
  ReadOwn("DefaultAreaDescr \"Echo \"quoted\nDefaultAreaFlags +R -L5 +Irules.txt\nDefaultAreaFlags +V+R-V\n"
          "DefaultNodeGroups AbaC\nDefaultNodeFlags +K+H -H +O5 +R3 -L7 +!C +!d +E25\n");
  EXPECT_STREQ(cfg.pszDefAreaDescr, "Echo ");
  EXPECT_EQ(cfg.wDefAreaFlags, fAreaR | fAreaI);
  EXPECT_EQ(cfg.wDefAreaLevel, 5);
  EXPECT_STREQ(cfg.pszDefRules, "rules.txt");
  EXPECT_STREQ(cfg.pszDefNodeGroups, "AbC");
  EXPECT_EQ(cfg.dwDefNodeFlags,
            fNodeKill | fNodeForward | fNodeRescan | fNodeCreate | fNodeDestroy | fNodeLinkLimit);
  EXPECT_EQ(cfg.wDefMaxFreq, 5);
  EXPECT_EQ(cfg.wDefMaxRescan, 3);
  EXPECT_EQ(cfg.wDefMaxLinks, 25);
  EXPECT_EQ(cfg.wDefNodeLevel, 7);
  // An empty description is not counted, so a later one is still taken.
  SetUp();
  ReadOwn("DefaultAreaDescr \"\"\nDefaultAreaDescr Later\n");
  EXPECT_STREQ(cfg.pszDefAreaDescr, "Later");
}

TEST_F(CfgKeywordTest, NewAreaTargetSelection) {
  testing::internal::CaptureStderr();
  ReadOwn("Address 2:345/6\nNewAreaPath D:\\ECHO\\ CRC\nNewAreaPath =2:345/1 D:\\ECHO TREE\n"
          "NewAreaGroup =2:345/1 f\nNewAreaGroup =fido.* g\nNewAreaFlags =FIDO.* -$ -0\n"
          "NewAreaNodes =345/1 2 3\nNewAreaRefuse =2:345/1 bad.* worse\nNewAreaPath =2:345/1 x HPFS\n"
          "NewAreaPath y Fancy\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            InDir("! Line 9 in own.cfg: Warning: HPFS conversion ignored in this version\n! Line 10 in own.cfg: Warning: Unknown conversion\n"));
  NewAreaInfo* pDefault = cfg.pNewAreas;
  ASSERT_EQ(pDefault, &cfg.newAreaDefault);
  EXPECT_STREQ(pDefault->achPath, "y\\");
  EXPECT_EQ(pDefault->wConvert, kConvCrc);
  NewAreaInfo* pUplink = pDefault->pNext;
  ASSERT_NE(pUplink, nullptr);
  EXPECT_EQ(pUplink->netUplink, A(2, 345, 1));
  EXPECT_EQ(pUplink->pszMask, nullptr);
  EXPECT_STREQ(pUplink->achPath, "x\\");
  EXPECT_EQ(pUplink->wConvert, kConvTree);
  EXPECT_EQ(pUplink->chGroup, 'F');
  EXPECT_EQ(pUplink->anetNodes[0], A(2, 345, 2));
  EXPECT_EQ(pUplink->anetNodes[1], A(2, 345, 3));
  ASSERT_NE(pUplink->pRefuse, nullptr);
  EXPECT_STREQ(pUplink->pRefuse->achText, "BAD.*");
  EXPECT_STREQ(pUplink->pRefuse->pNext->achText, "WORSE");
  NewAreaInfo* pMask = pUplink->pNext;
  ASSERT_NE(pMask, nullptr);
  EXPECT_STREQ(pMask->pszMask, "fido.*");  // the mask as first written
  EXPECT_EQ(pMask->chGroup, 'G');
  EXPECT_STREQ(pMask->pszFlags, "-$ -0");
  EXPECT_EQ(pMask->pNext, nullptr);
}

TEST_F(CfgKeywordTest, NotifyListsSortTokensIntoTheirLists) {
  ReadOwn("Address 2:345/6\nNewAreaNotify 2:345/1 FIDO.SYSOP @c:\\notify.txt 2\n"
          "ForwardRequestNotify local.area 1:1/1\nForwardRequestNotify @/var/x.txt .5\n");
  const NewAreaInfo& d = cfg.newAreaDefault;
  EXPECT_EQ(d.anetNotify[0], A(2, 345, 1));
  // The area and the file between them do not disturb the base, so "2" is still completed from
  // 2:345/1.
  EXPECT_EQ(d.anetNotify[1], A(2, 345, 2));
  EXPECT_EQ(d.anetNotify[2].zone, 0);
  EXPECT_STREQ(d.apszNotifyArea[0], "FIDO.SYSOP");
  EXPECT_STREQ(d.apszNotifyFile[0], "c:\\notify.txt");  // file names keep their case
  EXPECT_EQ(d.apszNotifyFile[1], nullptr);
  // Area names are stored in upper case, whatever the line used.
  EXPECT_STREQ(cfg.apszFreqNotifyArea[0], "LOCAL.AREA");
  EXPECT_EQ(cfg.anetFreqNotify[0], A(1, 1, 1));
  EXPECT_EQ(cfg.anetFreqNotify[1], A(2, 345, 6, 5));  // each line starts again from netPrimary
  EXPECT_STREQ(cfg.apszFreqNotifyFile[0], "/var/x.txt");
}

TEST_F(CfgKeywordTest, MaskListsAndIgnoredNodes) {
  // Holds a comment, an indented mask with words after it, and an empty line; only two masks may
  // come out of it.
  dir_.Write("keep.lst", "; kept areas\n  local.*   trailing words\n\nOTHER\n");
  ReadOwn("Address 2:345/6\nForwardRequestRefuse fido.* @" + dir_.File("keep.lst") +
          " LAST\nKeepIdlePassthru a\nIdlePassthruKeepAreas b\nIdlePassthruIgnoreNodes 2:345/1 2 .3\n");
  std::vector<std::string> refuse;
  for (TagString* p = cfg.pFreqRefuse; p; p = p->pNext) refuse.push_back(p->achText);
  // The masks of the file take the place of the "@" token, between the mask before it and the one
  // after.
  EXPECT_EQ(refuse, (std::vector<std::string>{"FIDO.*", "LOCAL.*", "OTHER", "LAST"}));
  ASSERT_NE(cfg.pIdleKeep, nullptr);
  // KeepIdlePassthru and IdlePassthruKeepAreas feed the same list, so "b" follows "a".
  EXPECT_STREQ(cfg.pIdleKeep->pNext->achText, "B");
  // ".3" is completed from the node just before it, 2:345/2, and not from the primary address.
  EXPECT_EQ(cfg.anetIdleIgnore[2], A(2, 345, 2, 3));
}

}  // namespace
