/*
 * Checks the path helpers in two ways: splitting, joining and default extensions on plain text,
 * full paths and keys on real folders made under a temporary one. Expected full paths are built on
 * OsFullPath of the temporary folder, because the system may spell that folder differently from
 * its given path. Keys live in a map for the whole process, so the test that makes them also
 * clears them.
 */
#include "frame/paths.h"

#include <gtest/gtest.h>

#include <cctype>

#include "platform/os.h"
#include "testing/fixtures.h"
#include "testing/temp_dir.h"

namespace {

// One path with the parts and the exact flag word expected from it; an empty string stands for a
// part that was not found, and its flag must then be missing.
struct SplitCase {
  const char* pszPath;
  const char* pszDrive;
  const char* pszDir;
  const char* pszName;
  const char* pszExt;
  unsigned flags;
};

// The wildcard flag looks at the last component only: "*.msg" sets it, the folder "in?" does not.
// Likewise the dot in "tarvik.d" gives no extension. In "c:squish" the drive is taken off without
// any separator after it.
const SplitCase kSplitCases[] = {
    {"C:\\BBS\\AREAS\\COMP.SQD", "C:", "\\BBS\\AREAS\\", "COMP", ".SQD",
     kPathExt | kPathName | kPathDir | kPathDrive},
    {"\\BBS\\..", "", "\\BBS\\..", "", "", kPathDir},
    {"/fido/.", "", "/fido/.", "", "", kPathDir},
    {"  squish.cfg", "", "", "squish", ".cfg", kPathExt | kPathName},
    {"/fido/netmail/*.msg", "", "/fido/netmail/", "*", ".msg",
     kPathWild | kPathExt | kPathName | kPathDir},
    {"/fido/in?/x", "", "/fido/in?/", "x", "", kPathName | kPathDir},
    {"/etc/tarvik.d/Tarvik", "", "/etc/tarvik.d/", "Tarvik", "", kPathName | kPathDir},
    {"C:", "C:", "", "", "", kPathDrive},
    {"c:squish", "c:", "", "squish", "", kPathName | kPathDrive},
    {"", "", "", "", "", 0},
};

}  // namespace

TEST(UtiSplitPath, SplitsDriveFolderNameAndExtension) {
  for (const SplitCase& c : kSplitCases) {
    std::string drive, dir, name, ext;
    EXPECT_EQ(UtiSplitPath(c.pszPath, &drive, &dir, &name, &ext), c.flags) << c.pszPath;
    EXPECT_EQ(drive, c.pszDrive) << c.pszPath;
    EXPECT_EQ(dir, c.pszDir) << c.pszPath;
    EXPECT_EQ(name, c.pszName) << c.pszPath;
    EXPECT_EQ(ext, c.pszExt) << c.pszPath;
  }
  // Any output may be left out.
  EXPECT_EQ(UtiSplitPath("/a/b.c", nullptr, nullptr, nullptr, nullptr),
            unsigned(kPathExt | kPathName | kPathDir));
}

// A shortened path would name another file, so long paths are taken whole.
TEST(UtiSplitPath, LongPathsAreNeverCut) {
  std::string name, ext;
  // The name alone has 300 characters, more than the old limit of 260 for a whole path.
  UtiSplitPath("/fido/" + std::string(300, 'x') + ".CFG", nullptr, nullptr, &name, &ext);
  EXPECT_EQ(name, std::string(300, 'x'));
  EXPECT_EQ(ext, ".CFG");

  TempDir dir;
  std::string deep = dir.Path();
  // Six folders of 60 characters with their separators add 366 characters, so the path passes 260
  // however short the temporary folder is. Each single name stays below the usual limit of 255
  // bytes.
  for (int i = 0; i < 6; ++i) deep += "/" + std::string(60, char('a' + i));
  // Write takes a path below the temporary folder, so that folder and the "/" after it are cut off
  // the front.
  dir.Write(deep.substr(dir.Path().size() + 1) + "/Squish.cfg", "");
  std::string withExt, full;
  // The name asked for is "SQUISH.CFG" while the disk has "Squish.cfg", so finding it also shows
  // that case is ignored at this length.
  UtiDefaultExt(withExt, deep + "/SQUISH", ".CFG", false);
  ASSERT_TRUE(UtiFullPath(full, withExt));
  EXPECT_TRUE(OsIsFile(full)) << full;
  // "/Squish.cfg" has 11 characters; comparing just the end leaves the spelling of the temporary
  // folder out of it.
  EXPECT_EQ(full.substr(full.size() - 11), "/Squish.cfg");
}

TEST(UtiMakePath, AddsSeparatorOnlyWhenMissing) {
  std::string out;
  UtiMakePath(out, "", "/fido/netmail", "1", ".msg");
  EXPECT_EQ(out, "/fido/netmail/1.msg");
  UtiMakePath(out, "", "/fido/netmail/", "1", ".msg");
  EXPECT_EQ(out, "/fido/netmail/1.msg");
  // A closing "\" counts as a separator too, so no "/" is put after it and the given style is
  // kept.
  UtiMakePath(out, "", "\\FIDO\\", "AREAS", ".BBS");
  EXPECT_EQ(out, "\\FIDO\\AREAS.BBS");
  UtiMakePath(out, "C:", "\\SQUISH\\", "SQUISH", ".CFG");
  EXPECT_EQ(out, "C:\\SQUISH\\SQUISH.CFG");
  UtiMakePath(out, "", "", "Tarvik", ".CFG");
  EXPECT_EQ(out, "Tarvik.CFG");
}

TEST(UtiDefaultExt, AddsExtensionOnlyWhenMissingAndKeepsCase) {
  // In "/etc/fido.d/" the dot belongs to the folder and the name is empty, so the extension stands
  // alone as ".CFG". In the last row the leading blanks are lost, since the path is put together
  // from its split parts.
  struct {
    const char* pszPath;
    const char* pszExt;
    bool fForce;
    const char* pszWant;
  } const cases[] = {
      {"SQUISH", ".CFG", false, "SQUISH.CFG"},
      {"squish.txt", ".CFG", false, "squish.txt"},
      {"squish.txt", ".CFG", true, "squish.CFG"},
      {"/etc/fido.d/tarvik", ".LOG", false, "/etc/fido.d/tarvik.LOG"},
      {"/etc/fido.d/", ".CFG", false, "/etc/fido.d/.CFG"},
      {"  ./areas", ".QUE", false, "./areas.QUE"},
  };
  for (const auto& c : cases) {
    std::string out;
    UtiDefaultExt(out, c.pszPath, c.pszExt, c.fForce);
    EXPECT_EQ(out, c.pszWant) << c.pszPath;
  }
}

TEST(UtiFullPath, ResolvesFoldersAndNameWithoutRegardToCase) {
  TempDir dir;
  dir.Write("Fido/Squish/tarvik.cfg", "");
  std::string base;
  ASSERT_TRUE(OsFullPath(dir.Path(), base));  // the temporary folder as the system spells it

  std::string out;
  ASSERT_TRUE(UtiFullPath(out, dir.Path() + "/FIDO/squish/Tarvik.CFG"));
  EXPECT_EQ(out, base + "/Fido/Squish/tarvik.cfg");
  // Backslashes work as separators here: "SQUISH\.." cancels out and "\." is dropped, which leaves
  // the folders fido and Squish, found as "Fido/Squish".
  ASSERT_TRUE(UtiFullPath(out, dir.Path() + "\\fido\\SQUISH\\..\\Squish\\.\\New.QUE"));
  EXPECT_EQ(out, base + "/Fido/Squish/New.QUE");  // a missing file keeps its spelling
  // A path that ends in ".." comes back as the bare folder, without a trailing "/".
  ASSERT_TRUE(UtiFullPath(out, "  " + dir.Path() + "/Fido/.."));
  EXPECT_EQ(out, base);
}

TEST(UtiFullPath, FailsForDrivesAndMissingFolders) {
  TempDir dir;
  // A value no call would produce, to show that a failed call leaves the output untouched.
  std::string out = "unchanged";
  EXPECT_FALSE(UtiFullPath(out, "C:\\SQUISH\\SQUISH.CFG"));
  EXPECT_FALSE(UtiFullPath(out, "c:squish.cfg"));
  // Just the last component may be missing, as New.QUE was in the test above; a missing folder
  // makes the call fail.
  EXPECT_FALSE(UtiFullPath(out, dir.Path() + "/missing/Tarvik.CFG"));
  EXPECT_EQ(out, "unchanged");
}

TEST(UtiFullPath, RelativePathsStartAtTheCurrentFolderWhichStaysPut) {
  std::string before, after, out;
  ASSERT_EQ(UtiCurrentDir(before), 0);
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before[0], '/');
  ASSERT_TRUE(UtiFullPath(out, "no-such-file.CFG"));
  ASSERT_EQ(UtiCurrentDir(after), 0);
  EXPECT_EQ(before, after);
  std::string want;
  // The current folder goes through OsFullPath too, because its reported spelling may differ from
  // the one UtiFullPath returns.
  ASSERT_TRUE(OsFullPath(before, want));
  EXPECT_EQ(out, want + "/no-such-file.CFG");
}

TEST(UtiPathKey, SpellingsOfOnePathShareTheirKey) {
  TempDir dir;
  dir.Write("Fido/Msgs/1.msg", "");
  std::string base;
  ASSERT_TRUE(OsFullPath(dir.Path(), base));
  // A key is lower case all through, the temporary folder's part included. The cast is needed
  // because std::tolower is undefined for negative char values.
  for (char& ch : base) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  // The rows vary case, separator, trailing separator and dot parts. In the last one "Area/.."
  // cancels out and the closing "/" goes, leaving "/fido/new/sub" although none of it was made.
  struct Case {
    const char* pszPath;  // below the test folder
    const char* pszKey;   // below its key
  } const kCases[] = {
      {"/Fido/Msgs", "/fido/msgs"},
      {"\\FIDO\\msgs\\", "/fido/msgs"},
      {"/fido/x/../MSGS/.", "/fido/msgs"},
      {"/Fido/New/Area/../Sub/", "/fido/new/sub"},  // folders that do not exist yet
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(UtiPathKey(dir.Path() + c.pszPath), base + c.pszKey) << c.pszPath;
  }
  // The map outlives this test and its folder, so its entries are dropped before another test
  // runs.
  UtiForgetPathKeys();
}

// Tests read fixtures from any working folder, as CTest runs them from the build folder.
TEST(FixturePath, IsAbsoluteAndFindsTheFixtures) {
  TRV_NEED_FIXTURE("README.md");
  std::string path = FixturePath("README.md");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], '/');
  EXPECT_TRUE(OsIsFile(path)) << path;
}
