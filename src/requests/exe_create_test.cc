// Area creation and destruction: the paths the conversions make (and the tags they
// refuse), %CREATE and its description, the forwarded request a new area fulfils,
// autocreation, %DESTROY and its notices, and the folders a run takes back.
#include "requests/exe_create.h"

#include <cstring>
#include <filesystem>

#include "config/cfg_descr.h"
#include "mail/mail_test_fixture.h"
#include "mail/req_parse.h"
#include "queue/que_destroy.h"
#include "queue/que_file.h"
#include "util/uti_commit.h"
#include "util/uti_wild.h"

namespace {

// Appends a copy of cfg to a vector that is held through a static pointer and not deleted, so
// records that only cfg points to stay reachable after it is reset. The copies are held and not
// read back.
void KeepRecords() {
  static std::vector<CfgSettings>* pEarlier = new std::vector<CfgSettings>;
  pEarlier->push_back(cfg);
}

// Each case runs on a configuration built by Fresh, which SetUp calls once and table-driven cases
// call again for each row. Records are added after Fresh, because it resets the settings and frees
// the nodes.
class CreateTest : public MailTest {
 protected:
  void SetUp() override {
    KeepRecords();
    MailTest::SetUp();
    Fresh();
  }
  // The state cleared here belongs to the process and not to the fixture. A tag left in
  // g_lastNoPath, for example, would make ExeNewArea return kNewAreaFailed in a later case without
  // trying a path or logging anything.
  void TearDown() override {
    UtiFreeQueue();
    UtiCommitReset();
    UtiForgetAreaDeletions();
    ExeForgetCreations();
    MailTest::TearDown();
  }

  // Settings of a system that creates Squish bases in bases/ by the conversion.
  void Fresh(uint16_t wConvert = kConvNone, const char* pszFlags = "-$") {
    KeepRecords();
    // The group strings are reached through the nodes, so they go while the list can still be
    // walked.
    for (NodeRec* p = cfg.pNodes; p; p = p->pNext) UtiFree(p->pszGroup);
    UtiListFree(&cfg.pNodes);
    CfgResetSettings();
    CfgClearIndexes();
    UtiFreeQueue();
    UtiCommitReset();
    // NoteMadeFolder registers RemoveMadeFolders only when the folder list is empty. An entry left
    // from an earlier round would keep it from registering for the next one, so the list is
    // emptied together with the commit state.
    ExeForgetCreations();
    anetAddress[0] = kOwn;
    // Assigned and not or-ed, so a flag such as fTestMode from an earlier round is dropped.
    // Without fMsgReport the "Created area" and "Destroyed area" replies that the cases look for
    // are not written.
    RunFlags = fMsgReport | fConsoleEcho | fDetailedLog;
    // Creation only sets bits in wResult, so a check for kResultArea says something only when the
    // value starts from zero.
    wResult = 0;
    SetFolder(cfg.newAreaDefault, Bases(), wConvert, pszFlags);
    // Differs from the 'A' that Existing gives, which shows that a new area took its group from
    // the settings.
    cfg.newAreaDefault.chGroup = 'N';
  }
  // Ends in "/" so that expected paths can be appended directly. Fresh puts this folder into the
  // settings without making it, so a case can tell from its presence whether a path was really
  // made.
  std::string Bases() const { return dir_.File("bases") + "/"; }
  // The flags choose the kind of base: "-$" gives a Squish base, whose last path part is a file
  // name, and null gives a *.MSG base, which is a folder itself.
  static void SetFolder(NewAreaInfo& info, const std::string& folder, uint16_t wConvert,
                        const char* pszFlags) {
    std::snprintf(info.achPath, sizeof info.achPath, "%s", folder.c_str());
    info.wConvert = wConvert;
    info.pszFlags = pszFlags ? UtiStrDup(pszFlags) : nullptr;
  }
  // An area of the list whose base is at the path.
  static AreaRec* Existing(const char* pszTag, const std::string& path) {
    AreaRec* pArea = UtiCreateArea(pszTag, 'A');
    // Only the record gets the path and nothing is written to disk, so a collision with such an
    // area is found through the area list.
    pArea->pszPath = UtiStrDup(path.c_str());
    return pArea;
  }
  // Runs the path step alone: the folders are made and noted for removal, but no area is added. A
  // path returned here is therefore not reserved by a record for the next call.
  static std::string MakePath(const char* pszTag) {
    std::string path;
    return ExeMakeAreaPath(pszTag, &cfg.newAreaDefault, path) ? path : "<none>";
  }
  // Keeps the order of the link list, so comparing the result also checks the order in which the
  // links were added.
  static std::string LinkList(const AreaRec* pArea) {
    std::string out;
    for (const LinkRec* p = pArea->pLinks; p; p = p->pNext) {
      out += std::string(out.empty() ? "" : " ") + UtiFormatAddr(p->netAddr);
    }
    return out;
  }
  // May be called several times for one node: UplinkLevel goes through every uplink entry whose
  // node has the creator's address and takes the best level among them.
  UplinkRec* AddUplink(NodeRec* pNode, uint16_t flags, uint16_t level, const char* pszMask) {
    UplinkRec* pUplink = UtiNewRec<UplinkRec>();
    pUplink->pNode = pNode;
    pUplink->flags = flags;
    pUplink->level = level;
    UtiTagListAdd(&pUplink->masks, pszMask, -1, -1);
    UtiAppendUplink(pUplink);
    return pUplink;
  }
  // The reply and log of a request text from the node.
  static Captured Request(NodeRec* pNode, const std::string& text) {
    // FixProcessText is given a writable pointer, so it works on a copy that lives until the
    // captured call is over.
    std::string copy = text;
    return Capture([&] { FixProcessText(pNode, copy.data()); });
  }
};

// ---- Paths -----------------------------------------------------------------------------------

TEST_F(CreateTest, TheCrcIsTheReflectedIeeeOneWithoutTheFinalInversion) {
  struct Case {
    const char* pszTag;
    uint32_t dwCrc;
  } const kCases[] = {
      {"123456789", 0x340BC6D9},  // 0xCBF43926 before the final inversion is left out
      {"", 0xFFFFFFFF},
      {"A", 0x2C266174},
      {"ECHO.SOFT.NEWS", 0xB6076048},
  };
  // The empty tag does not enter the loop of ExeTagCrc and gives back the start value. The value
  // of ECHO.SOFT.NEWS is the one that the path cases below expect as the name B6076048.
  for (const Case& c : kCases) EXPECT_EQ(ExeTagCrc(c.pszTag), c.dwCrc) << c.pszTag;
}

// The default conversion drops the dots before it cuts: RU.LINUX.CHAINIK becomes RULINUXCHAINIK
// and then RULINUXC. TREE raises the tag to upper case and splits it at the dots, while NTFS keeps
// both case and dots. The "@" level is added only for a Squish base in one of the two Dir
// conversions.
TEST_F(CreateTest, ConversionsMakeTheirPathsAndFolders) {
  struct Case {
    uint16_t wConvert;
    const char* pszFlags;
    const char* pszTag;
    const char* pszPath;     // below bases/
    const char* pszFolder;   // the deepest folder made, below bases/
  } const kCases[] = {
      {kConvTree, "-$", "ECHO.SOFT.NEWS", "ECHO/SOFT/NEWS", "ECHO/SOFT"},
      {kConvTree, "-$", "..echo...soft.news", "ECHO/SOFT/NEWS", "ECHO/SOFT"},
      {kConvTreeDir, "-$", "ECHO.SOFT.NEWS", "ECHO/SOFT/NEWS/@", "ECHO/SOFT/NEWS"},
      {kConvTreeDir, nullptr, "ECHO.SOFT.NEWS", "ECHO/SOFT/NEWS", "ECHO/SOFT/NEWS"},
      {kConvTree, "-$", "A<B>|C&D.E", "ABCD/E", "ABCD"},
      {kConvNone, "-$", "RU.LINUX.CHAINIK", "RULINUXC", ""},
      {kConvNone, nullptr, "a+b.c", "abc", "abc"},
      {kConvNtfs, "-$", "Echo.Soft&News", "Echo.SoftNews", ""},
      {kConvNtfsDir, "-$", "Echo.Soft", "Echo.Soft/@", "Echo.Soft"},
      {kConvNtfsDir, nullptr, "Echo.Soft", "Echo.Soft", "Echo.Soft"},
      {kConvCrc, "-$", "ECHO.SOFT.NEWS", "B6076048", ""},
      {3, "-$", "LONGNAME1", "LONGNAME", ""},  // a value without a conversion of its own
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.pszTag) + " " + std::to_string(c.wConvert));
    Fresh(c.wConvert, c.pszFlags);
    EXPECT_EQ(MakePath(c.pszTag), Bases() + c.pszPath);
    // An empty pszFolder checks bases/ itself, which has to be made too when the base lies
    // directly in it.
    EXPECT_TRUE(OsIsDir(Bases() + c.pszFolder));
    // A Squish base is made by its first writer; a *.MSG folder is the base.
    EXPECT_EQ(OsIsDir(Bases() + c.pszPath), c.pszFlags == nullptr);
    // Fresh does not touch the disk, and the rows share paths. The third row makes the folder
    // ECHO/SOFT/NEWS, which the fourth row must be able to make as its own *.MSG base.
    std::filesystem::remove_all(Bases());
  }
}

TEST_F(CreateTest, PathsOfDefinedAreasAreNotTakenTwice) {
  Existing("LONGNAME1", Bases() + "LONGNAME");
  // The default conversion moves its window of eight characters along the tag: LONGNAME is taken,
  // so the next try starts at the second character and gives ONGNAME2. Once that is taken too,
  // only the seven characters NGNAME2 are left.
  EXPECT_EQ(MakePath("LONGNAME2"), Bases() + "ONGNAME2");
  Existing("X", Bases() + "ONGNAME2");
  EXPECT_EQ(MakePath("LONGNAME2"), Bases() + "NGNAME2");
  Existing("ABC", Bases() + "ABC");
  Existing("BC", Bases() + "BC");
  Existing("C", Bases() + "C");
  // The windows ABC, BC and C all belong to areas now, and the loop ends with the tag.
  EXPECT_EQ(MakePath("ABC"), "<none>");  // the tag is used up

  // CRC collisions raise the number; written in another case or with "\" it is the same.
  Fresh(kConvCrc);
  Existing("P", Bases() + "B6076048");
  Existing("Q", dir_.File("bases\\b6076049"));
  // The search starts at the CRC and adds one for each taken name: B6076048 and B6076049 are in
  // use, so B607604A is the first free one.
  EXPECT_EQ(MakePath("ECHO.SOFT.NEWS"), Bases() + "B607604A");

  // TREE gives one path only.
  Fresh(kConvTree);
  Existing("OLD", Bases() + "ECHO/SOFT/NEWS");
  // PlanTree raises the tag to upper case first, so the lower-case tag meets the existing path,
  // and it has no second name to try.
  EXPECT_EQ(MakePath("echo.soft.news"), "<none>");
}

TEST_F(CreateTest, NtfsNamesAreCutToTheLengthLimits) {
  // 255 characters is the longest tag ExeMakeAreaPath accepts, so the cuts seen below come from
  // the conversions.
  std::string longTag(255, 'T');
  Fresh(kConvNtfs);
  std::string path = MakePath(longTag.c_str());
  // The limit counts the folder as well: a folder of 60 characters would leave 199 for the name.
  // The name must also leave room for a four-character suffix within 255, which holds here as long
  // as the folder has at least 8 characters.
  EXPECT_EQ(path.size(), 259u);
  EXPECT_EQ(path, Bases() + std::string(259 - Bases().size(), 'T'));

  Fresh(kConvNtfsDir);
  path = MakePath(longTag.c_str());
  // The limit of 256 covers the folder and the cut tag. The "/@" is added afterwards, so the whole
  // path has 258 characters.
  EXPECT_EQ(path, Bases() + std::string(256 - Bases().size(), 'T') + "/@");
  EXPECT_TRUE(OsIsDir(path.substr(0, path.size() - 2)));

  // TREE keeps 126 characters of the tag and refuses a path longer than 257.
  Fresh(kConvTree);
  EXPECT_EQ(MakePath(longTag.c_str()), Bases() + std::string(126, 'T'));
  // Padded to 200 characters plus the closing "/", which makes 201.
  std::string folder = Bases() + std::string(200 - Bases().size(), 'F') + "/";
  std::snprintf(cfg.newAreaDefault.achPath, kMaxPathLen, "%s", folder.c_str());
  // 201 for the folder, 5 for "AREA/" and 51 for the name give 257, the longest path TREE takes.
  // One character more in the next check gives 258, which is refused and not cut.
  EXPECT_EQ(MakePath(("AREA." + std::string(51, 'X')).c_str()), folder + "AREA/" + std::string(51, 'X'));
  EXPECT_EQ(MakePath(("AREA." + std::string(52, 'Y')).c_str()), "<none>");
}

// Whatever the tag, the path stays inside the folder; a tag that would leave it, or give
// a name the file system refuses, is refused and nothing is made.
TEST_F(CreateTest, UnsafeTagsAreRefusedAndMakeNothing) {
  struct Case {
    uint16_t wConvert;
    const char* pszTag;
  } const kCases[] = {
      {kConvTree, ".."},   {kConvTree, "."},       {kConvTree, "..."},  {kConvTree, "ECHO."},
      {kConvTree, "A..B."}, {kConvTree, "\\/:*?"}, {kConvNtfs, ".."},   {kConvNtfs, "."},
      {kConvNtfs, "./"},   {kConvNtfsDir, ".."},   {kConvNtfs, "A B"},  {kConvTree, "A.B\tC"},
      {kConvNone, "***"},  {kConvNone, "\x01" "A"},
  };
  // The rows fail at different points. A blank or control character is refused before any
  // conversion runs; "***" and "\/:*?" have nothing left once the dropped characters are gone;
  // "ECHO." and "A..B." end in an empty level; and "./" under NTFS loses its slash and becomes
  // ".", which SafeName refuses.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszTag);
    Fresh(c.wConvert);
    EXPECT_EQ(MakePath(c.pszTag), "<none>");
    // The plan is checked in full before MakeFolders is called, so a refused tag does not even
    // bring bases/ into being.
    EXPECT_FALSE(OsExists(Bases()));
  }
  // Dots that only separate levels are fine: "A..B" is the folder A and the base B.
  Fresh(kConvTree);
  EXPECT_EQ(MakePath("A..B"), Bases() + "A/B");
  Fresh(kConvNtfs);
  // SafeName refuses just the whole names "." and "..", so a name that merely starts with a dot
  // passes.
  EXPECT_EQ(MakePath(".X"), Bases() + ".X");
  Fresh(kConvTreeDir);
  // The backslashes are dropped before the split, which leaves "....ETC". The leading dots are
  // skipped, so ETC is the one level from the tag and no step upwards remains.
  EXPECT_EQ(MakePath("..\\..\\etc"), Bases() + "ETC/@");

  // A name longer than the file system takes (from an empty folder, NTFS keeps 255 with
  // ".sqd" beyond); a tag longer than that, or with a blank or control character, under
  // any conversion.
  Fresh(kConvNtfs);
  cfg.newAreaDefault.achPath[0] = '\0';
  // With no folder the NTFS limit does not cut these 252 characters, but 252 plus 4 for the suffix
  // is 256, one more than a name may have.
  EXPECT_EQ(MakePath(std::string(252, 'N').c_str()), "<none>");
  Fresh(kConvCrc);
  // The CRC name would be eight characters long whatever the tag. The refusal comes from the limit
  // on the tag itself, which is checked ahead of the conversion.
  EXPECT_EQ(MakePath(std::string(256, 'C').c_str()), "<none>");
  EXPECT_EQ(MakePath("A\x7F" "B"), "<none>");
  EXPECT_EQ(MakePath("A\tB"), "<none>");
  EXPECT_NE(MakePath(std::string(255, 'C').c_str()), "<none>");
}

TEST_F(CreateTest, AFolderThatCannotBeMadeFailsAndLeavesNothing) {
  Fresh(kConvTreeDir, nullptr);
  std::snprintf(cfg.newAreaDefault.achPath, kMaxPathLen, "D:\\BASES\\");
  Captured c = Capture([&] { EXPECT_EQ(MakePath("ECHO.SOFT"), "<none>"); });
  // The configured backslashes show up as "/" because SettingsFolder converts them. The message
  // names the whole base path and not the level at which making it failed.
  EXPECT_TRUE(Contains(c.err, "! Can't make dir D:/BASES/ECHO/SOFT (")) << c.err;

  // A file where a folder must go.
  Fresh(kConvTreeDir, nullptr);
  // ECHO exists as a folder by this, so MakeFolders passes it and fails at SOFT, where a file
  // stands. It has made no folder of its own by then and has nothing to take back.
  dir_.Write("bases/ECHO/SOFT", "a file");
  c = Capture([&] { EXPECT_EQ(MakePath("ECHO.SOFT.NEWS"), "<none>"); });
  EXPECT_TRUE(Contains(c.err, "! Can't make dir " + Bases() + "ECHO/SOFT/NEWS (")) << c.err;

  EXPECT_TRUE(OsIsFile(Bases() + "ECHO/SOFT"));
  EXPECT_FALSE(OsExists(Bases() + "ECHO/SOFT/NEWS"));
}

TEST_F(CreateTest, FoldersOfARunThatDoesNotCommitAreTakenBack) {
  Fresh(kConvTreeDir, nullptr);
  EXPECT_EQ(MakePath("ECHO.SOFT.NEWS"), Bases() + "ECHO/SOFT/NEWS");
  // ECHO exists from the call before, so this one adds only HARD to the list of made folders. On
  // rollback the list is walked backwards: HARD is tried first and stays because of its file, then
  // NEWS and SOFT go, and ECHO stays because HARD is in it.
  EXPECT_EQ(MakePath("ECHO.HARD"), Bases() + "ECHO/HARD");
  dir_.Write("bases/ECHO/HARD/1.msg", "the tosser wrote here");
  UtiCommitFail();
  EXPECT_FALSE(UtiCommitRun());
  EXPECT_FALSE(OsExists(Bases() + "ECHO/SOFT"));
  EXPECT_TRUE(OsExists(Bases() + "ECHO/HARD/1.msg"));  // not empty: kept, and so its folders

  // A run that commits keeps them; one in test mode does not.
  Fresh(kConvTreeDir, nullptr);
  EXPECT_NE(MakePath("KEPT.AREA"), "<none>");
  EXPECT_TRUE(UtiCommitRun());
  EXPECT_TRUE(OsIsDir(Bases() + "KEPT/AREA"));
  Fresh(kConvTreeDir, nullptr);
  // Must be set before the first folder is made: NoteMadeFolder looks at the flag once, when its
  // list is empty, to decide whether a commit also removes the folders.
  RunFlags |= fTestMode;
  EXPECT_NE(MakePath("TRIED.AREA"), "<none>");
  EXPECT_TRUE(UtiCommitRun());
  EXPECT_FALSE(OsExists(Bases() + "TRIED"));
}

// ---- %CREATE -------------------------------------------------------------------------------------

TEST_F(CreateTest, CreateRequestsWithAndWithoutADescription) {
  struct Case {
    const char* pszLine;
    const char* pszReply;     // what the reply holds
    const char* pszDescr;     // of the area made; null: none, "-": no area
  } const kCases[] = {
      {"%CREATE new.area \"New area here\"", "\nCreated area NEW.AREA \"New area here\"\n",
       "New area here"},
      {"%create new.area New area", "\nMissing leading double quota in area description\n"
                                    "\nCreated area NEW.AREA\n", nullptr},
      {"%CREATE new.area \"New area", "\nMissing trailing double quota in area description\n"
                                      "\nCreated area NEW.AREA\n", nullptr},
      {"%CREATE new.area", "\nCreated area NEW.AREA \"From the list\"\n", "From the list"},
      {"%CREATE", "\nMissing tag of the area to create\n", "-"},
      {"%CREATE old.area \"x\"", "\nArea OLD.AREA already exists\n", "-"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszLine);
    Fresh();
    // The listed description is used only when nothing follows the tag. The two rows with a badly
    // quoted text end without a description and do not fall back to this one.
    CfgAddDescr("NEW.*", "From the list");
    Existing("OLD.AREA", dir_.File("old"));
    cfg.newAreaDefault.anetNodes[0] = NetAddr{2, 5020, 7, 0};
    NodeRec* pNode = AddNode(kNode, "pw", fNodeCreate);
    Captured out = Request(pNode, std::string(c.pszLine) + "\r");
    EXPECT_TRUE(Contains(out.out, c.pszReply)) << out.out;
    AreaRec* pArea = UtiFindArea("NEW.AREA");
    // Null and "-" mean different things in the table: null expects an area without a description,
    // "-" expects no area at all.
    if (std::strcmp(c.pszDescr ? c.pszDescr : "", "-") == 0) {
      EXPECT_EQ(pArea, nullptr);
      continue;
    }
    ASSERT_NE(pArea, nullptr);
    // ExeNewArea stores null for an empty description. An empty string in the record would not
    // equal "(none)" and would fail here.
    EXPECT_STREQ(pArea->pszDescr ? pArea->pszDescr : "(none)", c.pszDescr ? c.pszDescr : "(none)");
    EXPECT_STREQ(pArea->achTag, "NEW.AREA");
    EXPECT_EQ(pArea->chGroup, 'N');
    EXPECT_EQ(pArea->flags & (fCreated | fSqshChanged | fOwnChanged),
              fCreated | fSqshChanged | fOwnChanged);
    EXPECT_EQ(pArea->pnodeCreator, pNode);
    // The creator is linked first, then the nodes of the settings.
    EXPECT_EQ(LinkList(pArea), "2:5020/1 2:5020/7");
    EXPECT_TRUE(Contains(out.err, "- Link 2:5020/1 to active list for NEW.AREA (autouplink)\n"));
    EXPECT_TRUE(Contains(out.err, "- Link 2:5020/7 to active list for NEW.AREA (autolink)\n"));
    EXPECT_TRUE(Contains(out.err, "* Area NEW.AREA created by 2:5020/1 in " + Bases() +
                                      "NEWAREA.SQ?\n")) << out.err;
    EXPECT_EQ(wResult & kResultArea, kResultArea);
    EXPECT_FALSE(Contains(out.out, "Summary of echo link changes")) << out.out;
  }
}

TEST_F(CreateTest, CreateRefusalsAndFailures) {
  NodeRec* pNode = AddNode(kNode, "pw");
  Captured out = Request(pNode, "%CREATE NEW.AREA\r");
  EXPECT_TRUE(Contains(out.out, "\nArea creation is not allowed for node 2:5020/1\n")) << out.out;

  pNode->flags = fNodeCreate;
  UtiTagListAdd(&cfg.newAreaDefault.pRefuse, "NEW.*", -1, -1);
  out = Request(pNode, "%CREATE NEW.AREA \"Nice\"\r");
  // The reply does not give the reason. The mask that refused the tag is named in the log only.
  EXPECT_TRUE(Contains(out.out, "\nCan't create area NEW.AREA \"Nice\"\n")) << out.out;
  EXPECT_TRUE(Contains(out.err, "- Area NEW.AREA matches refuse create mask NEW.*\n"));

  Fresh(kConvTree);
  // Fresh has freed the node list, so the earlier pNode must not be used again and the node is
  // added anew.
  pNode = AddNode(kNode, "pw", fNodeCreate);
  out = Request(pNode, "%CREATE ..\r");
  EXPECT_TRUE(Contains(out.out, "\nCan't create area ..\n")) << out.out;
  EXPECT_TRUE(Contains(out.err, "! Can't make unique file name for new area ..\n")) << out.err;
  EXPECT_EQ(UtiFindArea(".."), nullptr);
  // ExeNewArea returns before it sets any result bit when no path can be made.
  EXPECT_EQ(wResult & kResultArea, 0);
}

// ---- A new area for a forwarded request ------------------------------------------------------------

class ForwardedCreateTest : public CreateTest {
 protected:
  // Has to be queued first: FulfilForwardedRequest takes the first node of the entry for the
  // uplink that was asked and the ones after it for the waiting nodes.
  static constexpr NetAddr kUplink{2, 5020, 50, 0};
  static constexpr NetAddr kWaiting{2, 5020, 60, 0};
  // Has no node record, so it is linked like the other waiting node but gets no message and has no
  // say in the level or the passthru choice.
  static constexpr NetAddr kUnknown{2, 5020, 61, 0};

  // The uplink (flags), a waiting node (flags) and an unknown one asked for FIDO.NEW.
  void Prepare(uint16_t wUplinkFlags, uint16_t wNodeFlags, bool fOwnWaiting = false) {
    // ExeAutoCreate refuses a sender whose node lacks this flag, so without it the queue entry
    // would not be reached.
    pUplinkNode_ = AddNode(kUplink, "up", fNodeAutoCreate);
    AddUplink(pUplinkNode_, wUplinkFlags, 0, "FIDO.*");
    pWaiting_ = AddNode(kWaiting, "wait", wNodeFlags);
    QueueEntry* pEntry = UtiAddQueue("FIDO.NEW", kQueFReq, 86400);
    UtiAddQueueNode(pEntry, kUplink);
    UtiAddQueueNode(pEntry, kWaiting);
    UtiAddQueueNode(pEntry, kUnknown);
    if (fOwnWaiting) UtiAddQueueNode(pEntry, kOwn);
  }
  // Both are set by Prepare and hold until the next Fresh, which frees the nodes they point to.
  NodeRec* pUplinkNode_ = nullptr;
  NodeRec* pWaiting_ = nullptr;
};

TEST_F(ForwardedCreateTest, TheWaitingNodesDecideWhetherTheAreaIsPassthru) {
  struct Case {
    const char* pszName;
    uint16_t wUplinkFlags, wNodeFlags;
    bool fOwnWaiting;
    const char* pszKeep;       // a ForwardRequestKeepAreas mask
    const char* pszNewFlags;   // NewAreaFlags
    const char* pszFlags;      // the area's flags
    const char* pszLog;        // the reason logged
  } const kCases[] = {
      {"nothing keeps it", 0, 0, false, nullptr, "-$", "-0 -$", ""},
      {"uplink N", fUplinkNoPassthru, 0, false, nullptr, "-$", "-$",
       "- Area FIDO.NEW is not passthru due to uplink 2:5020/50 flag\n"},
      {"waiting node N", 0, fNodeNoPassthru, false, nullptr, "-$", "-$",
       "- Area FIDO.NEW is not passthru due to link 2:5020/60 flag\n"},
      {"own address", 0, 0, true, nullptr, "-$", "-$",
       "- Area FIDO.NEW is not passthru due to linked aka 2:5020/9999\n"},
      {"keep mask", 0, 0, false, "FIDO.N*", "-$", "-$",
       "- Area FIDO.NEW is not passthru sinces it matches 'FIDO.N*'\n"},
      {"-0 given and kept", 0, 0, false, nullptr, "-$ -0", "-$ -0", ""},
      {"-0 given, blanked", fUplinkNoPassthru, 0, false, nullptr, "-$ -0 -$m100", "-$    -$m100", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    Fresh(kConvNone, c.pszNewFlags);
    // Comes after Fresh, which resets the settings.
    if (c.pszKeep) UtiTagListAdd(&cfg.pFreqKeep, c.pszKeep, -1, -1);
    Prepare(c.wUplinkFlags, c.wNodeFlags, c.fOwnWaiting);
    int result = 0;
    Captured out = Capture([&] { result = ExeAutoCreate("FIDO.NEW", NetAddr{0, 5020, 50, 0}); });
    ASSERT_EQ(result, kAutoCreated) << out.err;
    AreaRec* pArea = UtiFindArea("FIDO.NEW");
    ASSERT_NE(pArea, nullptr);
    // SetPassthru puts "-0 " in front only when no such token is there yet. To take passthru away
    // it overwrites the two characters with blanks, so "-$ -0 -$m100" keeps its length and has
    // four blanks in the middle.
    EXPECT_STREQ(pArea->pszSqshFlags, c.pszFlags);
    EXPECT_TRUE(Contains(out.err, c.pszLog)) << out.err;
    // The uplink is linked once, as the creator. The loop over the queue entry goes past its first
    // node without linking it.
    std::string links = "2:5020/50 2:5020/60 2:5020/61";
    if (c.fOwnWaiting) links += " 2:5020/9999";
    EXPECT_EQ(LinkList(pArea), links);
    EXPECT_TRUE(Contains(out.err, "- Link 2:5020/61 to active list for FIDO.NEW (freq node)\n"));
    EXPECT_TRUE(Contains(out.err, "- DelQ FIDO.NEW freq for autocreated area\n"));
    EXPECT_EQ(UtiFindQueue("FIDO.NEW", 0), nullptr);
  }
}

TEST_F(ForwardedCreateTest, TheLevelComesFromTheCreatorsUplinkEntries) {
  struct Case {
    uint16_t wWaitingLevel;
    uint16_t wAreaLevel;
  } const kCases[] = {{0, 0}, {4, 3}, {7, 7}, {10, 7}};
  // The entries that match FIDO.NEW have the levels 0, 3 and 7, and the highest one not above the
  // waiting node's level wins: level 4 gives 3, level 10 gives 7. For level 0 nothing above 0 is
  // found and the area keeps the level it was created with.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.wWaitingLevel);
    Fresh();
    Prepare(0, 0);
    pWaiting_->level = c.wWaitingLevel;
    AddUplink(pUplinkNode_, 0, 3, "FIDO.*");
    AddUplink(pUplinkNode_, 0, 7, "FIDO.N*");
    AddUplink(pUplinkNode_, 0, 5, "OTHER.*");  // carries other areas: no say
    Capture([] { ExeAutoCreate("FIDO.NEW", NetAddr{0, 5020, 50, 0}); });
    AreaRec* pArea = UtiFindArea("FIDO.NEW");
    ASSERT_NE(pArea, nullptr);
    EXPECT_EQ(pArea->level, c.wAreaLevel);
  }
}

TEST_F(ForwardedCreateTest, AnotherCreatorThanTheUplinkAskedIsLoggedAndTheNodesAreTold) {
  Prepare(0, fNodeForceCreate);
  NodeRec* pOther = AddNode(NetAddr{2, 5020, 70, 0}, "other", fNodeAutoCreate);
  (void)pOther;
  Captured out = Capture([] { ExeAutoCreate("FIDO.NEW", NetAddr{0, 5020, 70, 0}); });
  EXPECT_TRUE(Contains(out.err, "- Area FIDO.NEW created not by freq uplink 2:5020/50\n")) << out.err;
  // The waiting node with flag F gets the creation command for its own robot.
  std::vector<TestMsg> msgs = Netmail();
  // One message for three queued nodes: the first is taken as the uplink and passed over, and the
  // unknown one has no node record to send by.
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].hdr.netDest, kWaiting);
  EXPECT_EQ(Lf(msgs[0].text).substr(0, 17), "%CREATE FIDO.NEW\n");
}

// ---- Autocreation ----------------------------------------------------------------------------------

TEST_F(CreateTest, AutocreationAsksTheSendersNodeAndTheQueue) {
  AddNode(NetAddr{2, 5020, 50, 0}, "up", fNodeAutoCreate);
  AddNode(NetAddr{2, 5020, 51, 0}, "plain");
  // The same net and node in two zones, both with the flag: the zone cannot be settled, and
  // ExeAutoCreate gives up before it looks for a node.
  AddNode(NetAddr{1, 5020, 52, 0}, "z1", fNodeAutoCreate);
  AddNode(NetAddr{3, 5020, 52, 0}, "z3", fNodeAutoCreate);
  Existing("HERE", dir_.File("here"));
  QueueEntry* pKill = UtiAddQueue("KILLED", kQueKill, 86400);
  UtiAddQueueNode(pKill, NetAddr{2, 5020, 50, 0});
  struct Case {
    const char* pszTag;
    NetAddr sender;
    int result;
    const char* pszLog;
  } const kCases[] = {
      {"NOT.ALLOWED", {0, 5020, 51, 0}, kAutoNotCreated,
       "- Node 5020/51 is not allowed to create area NOT.ALLOWED\n"},  // no zone without flag A
      {"NOT.KNOWN", {7, 5020, 99, 3}, kAutoNotCreated,
       "- Node 5020/99 is not allowed to create area NOT.KNOWN\n"},
      {"TWO.ZONES", {0, 5020, 52, 0}, kAutoNotCreated,
       "! Can't evaluate zone: 5020/52 is both in zone 1 and 3\n"},
      {"KILLED", {0, 5020, 50, 0}, kAutoRefused, "- Area KILLED was idle passthru, no autocreate until "},
      {"here", {0, 5020, 50, 0}, kAutoNotCreated, ""},
      {"New.Echo", {9, 5020, 50, 4}, kAutoCreated, "* Area New.Echo created by 2:5020/50 in "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszTag);
    // A value ExeAutoCreate does not return, so a result that was not assigned would show.
    int result = 99;
    Captured out = Capture([&] { result = ExeAutoCreate(c.pszTag, c.sender); });
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(Contains(out.err, c.pszLog)) << out.err;
    // The same tag and sender again: the reason is not logged twice.
    if (*c.pszLog && c.result != kAutoCreated && c.pszLog[0] == '-') {
      // The memory holds a single tag and address, so the repeat has to follow directly. The row
      // with the "!" line is left out because that return comes before RepeatAutoReport is asked.
      out = Capture([&] { ExeAutoCreate(c.pszTag, c.sender); });
      EXPECT_EQ(out.err, "");
    }
  }
  // Autocreation keeps the tag as written, unlike %CREATE, which raises it to upper case. The area
  // is found here because the lookup ignores case.
  EXPECT_NE(UtiFindArea("NEW.ECHO"), nullptr);
}

// ---- %DESTROY ---------------------------------------------------------------------------------------

TEST_F(CreateTest, DestroySendsANoticeToEveryLinkButNodesWithFlagY) {
  NodeRec* pNode = AddNode(kNode, "pw", fNodeDestroy);
  AddNode(NetAddr{2, 5020, 2, 0}, "two");
  AddNode(NetAddr{2, 5020, 3, 0}, "quiet", fNodeNoNotify);
  std::string base = dir_.Write("old/area.sqd", "sqd");
  dir_.Write("old/area.sqi", "sqi");
  AreaRec* pArea = Existing("OLD.AREA", dir_.File("old/area"));
  pArea->pszSqshFlags = UtiStrDup("-$");
  pArea->pszDescr = UtiStrDup("Old times");
  for (const NetAddr& addr : {kNode, NetAddr{2, 5020, 2, 0}, NetAddr{2, 5020, 3, 0},
                              NetAddr{2, 5020, 4, 0}}) {
    // The destroying node is linked too and is not spared: SendDestroyNotices leaves out only
    // nodes with the no-notify flag.
    UtiAddLink(pArea, addr, true);
  }
  Captured out = Request(pNode, "%DESTROY old.area\r");
  EXPECT_TRUE(Contains(out.out, "\nDestroyed area OLD.AREA \"Old times\"\n")) << out.out;
  EXPECT_TRUE(Contains(out.err, "* Area OLD.AREA destroyed by 2:5020/1 in " + dir_.File("old/area") +
                                    ".SQ?\n* Desc \"Old times\"\n")) << out.err;
  EXPECT_EQ(UtiFindArea("OLD.AREA"), nullptr);
  ASSERT_NE(cfg.pDestroyed, nullptr);
  // The destroyed area's record is kept in this list together with the node that asked for it.
  EXPECT_EQ(cfg.pDestroyed->pnodeBy, pNode);

  std::vector<TestMsg> msgs = Netmail();
  ASSERT_EQ(msgs.size(), 3u);
  std::vector<NetAddr> told;
  for (const TestMsg& m : msgs) {
    told.push_back(m.hdr.netDest);
    EXPECT_STREQ(m.hdr.achSubj, "Area destroyed notification");
    EXPECT_STREQ(m.hdr.achFrom, "Tarvik");
    const std::string notice =
        "\nArea OLD.AREA \"Old times\" destroyed at 2:5020/9999 by node 2:5020/1\n";
    // Compares only the beginning, so text that follows the notice in the message does not matter.
    EXPECT_EQ(Lf(m.text).substr(0, notice.size()), notice);
  }
  // The notices follow the order of the link list, with node 3 left out.
  EXPECT_EQ(told, (std::vector<NetAddr>{kNode, {2, 5020, 2, 0}, {2, 5020, 4, 0}}));
  EXPECT_STREQ(msgs[2].hdr.achTo, "SysOp");  // not a known node

  // The base goes once the run has committed.
  EXPECT_TRUE(OsExists(base));
  EXPECT_TRUE(UtiCommitRun());
  EXPECT_FALSE(OsExists(base));
  EXPECT_FALSE(OsExists(dir_.File("old/area.sqi")));
}

TEST_F(CreateTest, PreservedOrTriedDestructionsKeepTheFiles) {
  // Either flag keeps ExeDestroyArea from queueing the file deletion, while the area still leaves
  // the list and the reply stays the same.
  for (uint32_t flag : {fPreserveDestroyed, fTestMode}) {
    SCOPED_TRACE(flag);
    Fresh();
    RunFlags |= flag;
    NodeRec* pNode = AddNode(kNode, "pw", fNodeDestroy);
    std::string msg = dir_.Write("msgs/1.msg", "message");
    Existing("OLD.AREA", dir_.File("msgs"));
    Captured out = Request(pNode, "%DESTROY OLD.AREA\r");
    EXPECT_TRUE(Contains(out.out, "\nDestroyed area OLD.AREA\n")) << out.out;
    // The commit itself succeeds, so the message file is still there because no deletion was
    // queued and not because the run failed.
    EXPECT_TRUE(UtiCommitRun());
    EXPECT_TRUE(OsExists(msg));
  }
}

TEST_F(CreateTest, DestroyRefusals) {
  NodeRec* pNode = AddNode(kNode, "pw");
  Existing("OLD.AREA", dir_.File("old"));
  cfg.achNetMail = dir_.File("netmail");
  // The base is the system's netmail folder, which UtiMayDestroyArea does not allow to be
  // destroyed. The link is there so that a notice sent in spite of the refusal would show up at
  // the end.
  UtiAddLink(Existing("NET.AREA", cfg.achNetMail), NetAddr{2, 5020, 2, 0}, true);
  struct Case {
    uint16_t flags;
    const char* pszLine;
    const char* pszReply;
  } const kCases[] = {
      {0, "%DESTROY OLD.AREA", "\nArea destroy is not allowed for node 2:5020/1\n"},
      {fNodeDestroy, "%DESTROY", "\nMissing tag of the area to destroy\n"},
      {fNodeDestroy, "%DESTROY NO.AREA", "\nArea NO.AREA does not exists\n"},
      {fNodeDestroy, "%DESTROY NET.AREA",
       "\nArea NET.AREA can't be destroyed here: its files are shared with the system\n"},
  };
  // The rows follow the order of the checks in ExeDestroyArea, each one getting a step further
  // than the row before: permission, tag, existence, shared files.
  for (const Case& c : kCases) {
    pNode->flags = c.flags;
    Captured out = Request(pNode, std::string(c.pszLine) + "\r");
    EXPECT_TRUE(Contains(out.out, c.pszReply)) << out.out;
  }
  EXPECT_NE(UtiFindArea("OLD.AREA"), nullptr);
  EXPECT_NE(UtiFindArea("NET.AREA"), nullptr);
  EXPECT_EQ(cfg.pDestroyed, nullptr);
  EXPECT_TRUE(Netmail().empty());  // no notice to the linked node
}

// ---- Sync ------------------------------------------------------------------------------------------------

TEST_F(CreateTest, SyncGivesAnAreaAPathFlagsAndLinksFromTheFirstMatchingMask) {
  NewAreaInfo* pMasked = UtiNewRec<NewAreaInfo>();
  pMasked->pszMask = UtiStrDup("FIDO.*");
  SetFolder(*pMasked, dir_.File("fido") + "/", kConvTree, nullptr);
  pMasked->anetNodes[0] = NetAddr{2, 5020, 8, 0};
  UtiListInsert(&cfg.pNewAreas, pMasked, -1);
  // The uplink record of the creator is not Sync's choice.
  NewAreaInfo* pByUplink = UtiNewRec<NewAreaInfo>();
  pByUplink->netUplink = kNode;
  SetFolder(*pByUplink, dir_.File("uplink") + "/", kConvNone, "-$");
  UtiListInsert(&cfg.pNewAreas, pByUplink, -1);

  // Made without ExeNewArea, so the area has no path, flags or links until ExeMakeAreaBase gives
  // it some.
  AreaRec* pFido = UtiCreateArea("FIDO.SYSOP", 'A');
  AreaRec* pOther = UtiCreateArea("OTHER", 'A');
  ASSERT_TRUE(ExeMakeAreaBase(pFido));
  ASSERT_TRUE(ExeMakeAreaBase(pOther));
  EXPECT_STREQ(pFido->pszPath, (dir_.File("fido") + "/FIDO/SYSOP").c_str());
  // Null flags in the settings are stored as an empty string, since CopyOrDie copies "" in place
  // of null.
  EXPECT_STREQ(pFido->pszSqshFlags, "");
  EXPECT_EQ(LinkList(pFido), "2:5020/8");
  EXPECT_STREQ(pOther->pszPath, (Bases() + "OTHER").c_str());
  EXPECT_STREQ(pOther->pszSqshFlags, "-$");

  Fresh(kConvTree);
  AreaRec* pBad = UtiCreateArea("BAD.", 'A');
  Captured out = Capture([&] { EXPECT_FALSE(ExeMakeAreaBase(pBad)); });
  EXPECT_TRUE(Contains(out.err, "! Can't make unique file name for area BAD.\n")) << out.err;
  // The path is made before anything is assigned, so a failure leaves the record as it was.
  EXPECT_EQ(pBad->pszPath, nullptr);
}

}  // namespace
