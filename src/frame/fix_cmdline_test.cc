/*
 * Checks the command table, the option scan, the buffer size and the path options by feeding small
 * argument vectors to the functions and reading back the globals they change. Argv builds the argc
 * and argv pair. CmdlineTest clears the flags and file names around each of its tests, but not
 * wCommand, so tests that set it put it back to 0 themselves. FixLocateConfig is not exercised
 * here.
 */
#include "frame/fix_cmdline.h"

#include <gtest/gtest.h>

#include <cctype>

#include <string>
#include <vector>

#include "frame/run_state.h"

namespace {

// An argument vector over strings the test keeps alive.
struct Argv {
  // The pointers lead into the strings member, so they are taken only after the strings have been
  // moved in, and the strings must not change afterwards. A copy of an Argv would still point into
  // the first one. The closing null matches the argv convention, and Count leaves it out.
  explicit Argv(std::vector<std::string> args) : strings(std::move(args)) {
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
  int Count() const { return static_cast<int>(strings.size()); }
  char** Get() { return pointers.data(); }
  std::vector<std::string> strings;
  std::vector<char*> pointers;
};

class CmdlineTest : public testing::Test {
 protected:
  void SetUp() override {
    RunFlags = 0;
    achCfgFile.clear();
    achSqshCfgFile.clear();
    achLogFile.clear();
    achQueFile.clear();
  }
  // Clearing again afterwards keeps values from leaking into tests that do not use this fixture.
  void TearDown() override { SetUp(); }
};

}  // namespace

TEST(FixCommandTable, HasItsRowsAndComparesWithoutCase) {
  // An assertion that stops the test, because the fixed indexes below are valid only with this
  // count.
  ASSERT_EQ(numCommandRows, 45);
  EXPECT_STREQ(kCommandTable[0].pszName, "Scan");
  EXPECT_STREQ(kCommandTable[40].pszName, "DumpArea");
  EXPECT_STREQ(kCommandTable[44].pszName, "Export");
  for (int i = 0; i < numCommandRows; ++i) {
    std::string lower = kCommandTable[i].pszName, upper = lower;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Since the first match wins, this also fails if a word appears twice with different commands.
    EXPECT_EQ(FixLookupCommand(lower.c_str()), kCommandTable[i].wCommand) << lower;
    EXPECT_EQ(FixLookupCommand(upper.c_str()), kCommandTable[i].wCommand) << upper;
  }
  // The last rows are near misses: "Linkss" and "Scann" are one letter too long, and "Dump" is
  // only the beginning of three names. They show that neither prefixes nor longer words match.
  struct {
    const char* pszWord;
    uint16_t wCommand;
  } const cases[] = {
      {"S", kCmdScan},        {"AC", kCmdAutoCreate}, {"Link", kCmdAdd},
      {"Unlink", kCmdDelete}, {"LN", kCmdQuery},      {"UL", kCmdUnlinked},
      {"Ru", kCmdRules},      {"R", kCmdReport},      {"Maintenance", kCmdMaint},
      {"refreq", kCmdReFReq}, {"DumpUplink", kCmdDumpUplink}, {"HISTORY", kCmdHistory},
      {"check", kCmdCheck},   {"LINKS", kCmdLinks},   {"Linkss", 0},
      {"Scann", 0},           {"", 0},                {"Dump", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FixLookupCommand(c.pszWord), c.wCommand) << c.pszWord;
}

TEST(FixCommandTable, OptionsStartAfterTheNodeAddressWhereTheCommandTakesOne) {
  EXPECT_EQ(FixFirstOptionArg(kCmdScan), 1);
  EXPECT_EQ(FixFirstOptionArg(kCmdNotify), 1);
  EXPECT_EQ(FixFirstOptionArg(kCmdAutoCreate), 1);
  EXPECT_EQ(FixFirstOptionArg(kCmdCheck), 1);
  EXPECT_EQ(FixFirstOptionArg(kCmdLinks), 1);
  EXPECT_EQ(FixFirstOptionArg(kCmdAdd), 2);
  EXPECT_EQ(FixFirstOptionArg(kCmdMaint), 2);
  EXPECT_EQ(FixFirstOptionArg(kCmdReport), 2);
}

// The rows cover both sides of the limit: 63 gives 63 * 1024 = 64512, 64 gives 65280. "/b" and
// "/bx" have no digits, count as 0 and get the default. The twenty-digit number would overflow an
// unsigned long if it were read to its end.
TEST(FixWorkBufSize, DefaultKilobytesAndTheLargestSize) {
  struct {
    const char* pszOption;  // null: no /b at all
    uint16_t cb;
  } const cases[] = {
      {nullptr, 16384}, {"/b0", 16384}, {"/b", 16384},   {"/bx", 16384}, {"/b1", 1024},
      {"-B16", 16384},  {"/b63", 64512}, {"/b64", 65280}, {"/b200", 65280},
      {"/b99999999999999999999", 65280},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"tarvik", "scan"};
    if (c.pszOption) args.push_back(c.pszOption);
    Argv argv(args);
    // Must start at 0: the row without /b leaves it untouched and expects the default size.
    unsigned long kb = 0;
    ASSERT_EQ(FixScanOptions(argv.Count(), argv.Get(), 1, &kb), 0);
    EXPECT_EQ(FixWorkBufSize(kb), c.cb) << (c.pszOption ? c.pszOption : "(none)");
  }
}

TEST_F(CmdlineTest, OptionLettersSetTheirBits) {
  struct {
    const char* pszOption;
    uint32_t flags;
  } const cases[] = {
      {"/e", fOptionE},          {"-F", fNoForward},      {"/m", fMsgReport},
      {"/N", fNoForceFlags},     {"/o", fOverride},       {"-u", fUpdateConfigs},
      {"/v", fVerbose | fConsoleEcho},                    {"/x", fTestMode},
      {"-X", fTestMode | fTestNoQueue},                   {"/gAB", 0},
      {"/*", 0},                 {"/cfile", 0},           {"/Lfile", 0},
      {"/q", 0},                 {"/s", 0},               {"AREA.TAG", 0},
  };
  for (const auto& c : cases) {
    // The scan only adds bits, so without this reset each row would inherit those of the rows
    // before it.
    RunFlags = 0;
    Argv argv({"tarvik", "scan", c.pszOption});
    unsigned long kb = 0;
    EXPECT_EQ(FixScanOptions(argv.Count(), argv.Get(), 1, &kb), 0) << c.pszOption;
    EXPECT_EQ(RunFlags, c.flags) << c.pszOption;
  }
  Argv bad({"tarvik", "link", "2:5020/1", "/v", "/k", "/z"});
  unsigned long kb = 0;
  // Index 4 is "/k", after the program, the command, the address and the valid "/v". The "/z"
  // behind it is not reached.
  EXPECT_EQ(FixScanOptions(bad.Count(), bad.Get(), 2, &kb), 4);  // the first bad one
  // /d (days) belongs to History alone.
  Argv days({"tarvik", "history", "/d7"});
  // The same arguments are valid or not depending on wCommand alone: 0 for History, index 2 for
  // Add.
  for (uint16_t wCmd : {kCmdHistory, kCmdAdd}) {
    wCommand = wCmd;
    EXPECT_EQ(FixScanOptions(days.Count(), days.Get(), 2, &kb), wCmd == kCmdHistory ? 0 : 2);
  }
  wCommand = 0;
}

// After "--" nothing is an option: a Maint command may be an absolute path.
TEST_F(CmdlineTest, DoubleDashEndsTheOptions) {
  // Each argument after "--" would show if it were read as an option: "/usr/bin/pack" would set
  // fUpdateConfigs, "/cother" would fill achCfgFile and "-k" would be refused.
  Argv argv({"tarvik", "maint", "/v", "--", "/usr/bin/pack", "/cother", "-k"});
  unsigned long kb = 0;
  EXPECT_EQ(FixOptionsEnd(argv.Count(), argv.Get(), 2), 3);
  EXPECT_EQ(FixScanOptions(argv.Count(), argv.Get(), 2, &kb), 0);
  EXPECT_EQ(RunFlags, uint32_t(fVerbose | fConsoleEcho));
  FixApplyPathOptions(argv.Count(), argv.Get(), 2);
  EXPECT_TRUE(achCfgFile.empty());
  Argv plain({"tarvik", "maint", "/v"});
  // Without a "--" the end is the argument count, here 3.
  EXPECT_EQ(FixOptionsEnd(plain.Count(), plain.Get(), 2), 3);
}

TEST_F(CmdlineTest, SquishVariableAndPathOptionsKeepCaseAndAddExtensions) {
  FixConfigFromSquishEnv("/fido/Squish/squish");
  EXPECT_EQ(achSqshCfgFile, "/fido/Squish/squish.CFG");
  EXPECT_EQ(achCfgFile, "/fido/Squish/Tarvik.CFG");
  // An extension already there is kept in its own case.
  FixConfigFromSquishEnv("squish.cfg");
  EXPECT_EQ(achSqshCfgFile, "squish.cfg");
  EXPECT_EQ(achCfgFile, "Tarvik.CFG");

  // The /c and /S values replace both names set from the variable above. "/x" is no path option
  // and is passed over.
  Argv argv({"tarvik", "scan", "/c/etc/fido/own", "-Lfido", "/qtarvik.que", "/S../sq", "/x"});
  FixApplyPathOptions(argv.Count(), argv.Get(), 1);
  EXPECT_EQ(achCfgFile, "/etc/fido/own.CFG");
  EXPECT_EQ(achLogFile, "fido.LOG");
  EXPECT_EQ(achQueFile, "tarvik.que");
  EXPECT_EQ(achSqshCfgFile, "../sq.CFG");
}

// Export's own options: /h is refused by every other command, and a bare /l asks Export
// for the link addresses where elsewhere it would name a log file ".LOG".
TEST_F(CmdlineTest, ExportTakesBareHAndL) {
  const struct {
    uint16_t wCommand;
    const char* pszWord;
    int iBad;
    const char* pszLogFile;
  } cases[] = {
      {kCmdExport, "export", 0, ""},
      {kCmdQuery, "linked", 2, ".LOG"},
  };
  for (const auto& c : cases) {
    wCommand = c.wCommand;
    Argv argv({"tarvik", c.pszWord, "/h", "/l"});
    unsigned long kb = 0;
    // For Query the scan stops at "/h", index 2. The path options are applied all the same, to
    // show that the bare "/l" then gives ".LOG".
    EXPECT_EQ(FixScanOptions(argv.Count(), argv.Get(), 2, &kb), c.iBad) << c.pszWord;
    FixApplyPathOptions(argv.Count(), argv.Get(), 2);
    EXPECT_EQ(achLogFile, c.pszLogFile) << c.pszWord;
    achLogFile.clear();
  }
  wCommand = kCmdExport;
  // With a value behind it, /l names the log file for Export as well.
  Argv named({"tarvik", "export", "/h", "/lexport"});
  FixApplyPathOptions(named.Count(), named.Get(), 2);
  EXPECT_EQ(achLogFile, "export.LOG");
  wCommand = 0;
}
