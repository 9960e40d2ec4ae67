/*
 * Exercises temporary names, renaming and deleting, tag arguments, program runs and the clock
 * against the real environment, file system and shell. The environment and RunFlags belong to the
 * whole process, so ScopedEnv and DetailedLog change them on construction and put them back on
 * destruction. File tests work inside a TempDir, and log lines are read back from captured stderr.
 */
#include "util/uti_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "frame/run_state.h"
#include "testing/temp_dir.h"

namespace {

// Sets or clears an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* pszName, const char* pszValue) : name_(pszName) {
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid once the environment changes.
    if (const char* pszOld = std::getenv(pszName)) old_ = pszOld;
    // A null value removes the variable, while "" leaves it set but empty; the temporary name
    // cases depend on that difference.
    if (pszValue) {
      ::setenv(pszName, pszValue, 1);
    } else {
      ::unsetenv(pszName);
    }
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
  // Holds no value when the variable was unset, so the destructor can tell that from one that was
  // set to "".
  std::optional<std::string> old_;
};

// Turns on the detail lines for one test.
class DetailedLog {
 public:
  // The whole flag word is saved, so the destructor also undoes other RunFlags changes made during
  // the test.
  DetailedLog() : saved_(RunFlags) { RunFlags |= fDetailedLog; }
  ~DetailedLog() { RunFlags = saved_; }

 private:
  uint32_t saved_;
};

TEST(UtiTempName, FolderFromTheFirstVariableSet) {
  struct {
    const char *pszTrvkTemp, *pszTemp, *pszTmp, *pszPath, *pszExpect;
  } cases[] = {
      {nullptr, nullptr, nullptr, "C:\\SQUISH\\SQUISH.CFG", "SQUISH.$$$"},
      {nullptr, "D:\\TMP", nullptr, "C:\\SQUISH\\SQUISH.CFG", "D:\\TMP/SQUISH.$$$"},
      {nullptr, "/var/tmp/", "/x", "/fido/squish.cfg", "/var/tmp/squish.$$$"},
      {nullptr, nullptr, "/x", "/fido/Req.Prog.sh", "/x/Req.Prog.$$$"},
      {"/t", "/var/tmp", "/x", "uplink", "/t/uplink.$$$"},
      {"", "/var/tmp", nullptr, "/a/b.c", "b.$$$"},  // set but empty: current folder
      {nullptr, "D:\\TMP\\", nullptr, "/fido/areafix.cmd", "D:\\TMP\\areafix.$$$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszExpect);
    // All three variables are set or cleared for each row, so values inherited from the caller's
    // environment cannot change the result.
    ScopedEnv trvk("TRVKTEMP", c.pszTrvkTemp), temp("TEMP", c.pszTemp), tmp("TMP", c.pszTmp);
    EXPECT_EQ(UtiTempName(c.pszPath), c.pszExpect);
  }
}

TEST(UtiTempName, TakesAtMost258CharactersOfTheFolder) {
  std::string longDir(300, 'd');
  // TEMP and TMP can stay as they are, because TRVKTEMP is looked at first.
  ScopedEnv trvk("TRVKTEMP", longDir.c_str());
  EXPECT_EQ(UtiTempName("x.cfg"), std::string(258, 'd') + "/x.$$$");
}

TEST(UtiFiles, DeleteAndRenameLogTheirLines) {
  DetailedLog detailed;
  TempDir dir;
  std::string from = dir.Write("a.txt", "x");
  std::string to = dir.File("b.txt");

  testing::internal::CaptureStderr();
  EXPECT_TRUE(UtiRenameFile(from, to));
  // The first call already moved the file, so the same call now fails for want of its source.
  EXPECT_FALSE(UtiRenameFile(from, to));
  EXPECT_TRUE(UtiDeleteFile(to));
  EXPECT_TRUE(UtiDeleteFile(to));  // missing: nothing to do, nothing logged
  std::string log = testing::internal::GetCapturedStderr();

  EXPECT_EQ(log, "- Renm " + from + " to " + to + "\n" +
                 "! Rename failed: " + from + " to " + to + " (No such file or directory)\n" +
                 "- Kill " + to + "\n");
  EXPECT_FALSE(OsExists(to));
}

TEST(UtiFiles, DeleteFailureIsLogged) {
  TempDir dir;
  // The file inside keeps the folder from being empty, so even a removal call that accepts empty
  // folders would fail.
  dir.Write("sub/keep", "x");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(UtiDeleteFile(dir.File("sub")));  // a folder is not deleted as a file
  std::string log = testing::internal::GetCapturedStderr();
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test; the system's reason after "(" is left open.
  EXPECT_EQ(log.rfind("! Delete failed: " + dir.File("sub") + " (", 0), 0u) << log;
}

TEST(UtiTagArgument, CutsAt128AndRefusesDoubleQuotes) {
  std::string arg;
  EXPECT_TRUE(UtiTagArgument("A&B", arg));
  EXPECT_EQ(arg, "A&B");  // passed as it stands, no quotes added
  std::string longTag(200, 'T');
  EXPECT_TRUE(UtiTagArgument(longTag.c_str(), arg));
  EXPECT_EQ(arg, std::string(128, 'T'));
  EXPECT_FALSE(UtiTagArgument("BAD\"TAG", arg));
  EXPECT_FALSE(UtiTagArgument(nullptr, arg));
}

TEST(UtiRunProgram, ArgumentsArriveAsSeparateUnchangedWords) {
  ScopedEnv comspec("COMSPEC", nullptr);
  EXPECT_EQ(UtiCommandInterpreter(), "/bin/sh");
  TempDir dir;
  std::string out = dir.File("args.txt");
  std::string marker = dir.File("pwned");
  // Writes each argument on a line of its own, in brackets.
  std::string command = "w() { for a; do printf '[%s]\\n' \"$a\"; done > '" + out + "'; }; w";
  // Each tag holds characters that a shell would act on or split at, so an argument expanded on
  // the way would change the output or create the marker.
  const char* apszTags[] = {"A&B", "A;touch pwned", "$(touch pwned)", "TWO WORDS",
                            "`touch pwned`", "A|B>C", "'quoted'"};
  std::vector<std::string> args;
  std::string expect;
  for (const char* pszTag : apszTags) {
    std::string arg;
    ASSERT_TRUE(UtiTagArgument(pszTag, arg));
    args.push_back(arg);
    expect += "[" + arg + "]\n";
  }
  args.push_back("2:5020/52");
  expect += "[2:5020/52]\n";

  // Changing into the folder first makes a relative "touch pwned" land exactly at the marker's
  // path; without it the marker check could pass for the wrong reason.
  EXPECT_EQ(UtiRunProgram("cd '" + dir.Path() + "' && " + command, args), 0);
  EXPECT_EQ(dir.Read("args.txt"), expect);
  EXPECT_FALSE(OsExists(marker));
}

TEST(UtiRunProgram, ExitStatusAndStartFailure) {
  ScopedEnv comspec("COMSPEC", nullptr);
  EXPECT_EQ(UtiRunProgram("exit 3", {}), 3);
  EXPECT_EQ(UtiRunProgram("test \"$1\" = x && true", {"x"}), 0);
  // Destructors run in reverse order: this one clears COMSPEC again, then the outer one restores
  // the value from before the test.
  ScopedEnv missing("COMSPEC", "/nonexistent/shell");
  EXPECT_EQ(UtiCommandInterpreter(), "/nonexistent/shell");
  // A start failure gives -1, which no exit status from 0 to 255 can equal.
  EXPECT_EQ(UtiRunProgram("true", {}), -1);
}

TEST(UtiSystemTime, FollowsTheClock) {
  OsSetFixedTime(86400 * 365);  // 1971-01-01 00:00:00 UTC, a Friday
  OsUtcTime now;
  UtiSystemTime(now);
  OsSetFixedTime(0);
  EXPECT_EQ(now.year, 1971);
  EXPECT_EQ(now.month, 1);
  EXPECT_EQ(now.day, 1);
  // Days count from Sunday as 0. 1970-01-01 was a Thursday (4), and 365 days are 52 weeks and one
  // day, which gives 5.
  EXPECT_EQ(now.dayOfWeek, 5);
  EXPECT_EQ(now.hour, 0);
}

}  // namespace
