/*
 * Runs the log writer against captured standard output and standard error, and against log files
 * in temporary folders. The first character of a format picks the class: "!" and "$" also ring the
 * bell on standard output, and "-" is dropped unless fDetailedLog is set. Log file name, flags and
 * line mark are global to the process, so the fixture clears them around each test. UtiLogReset
 * also stands in for the start of a new process in the middle of a test.
 */
#include "frame/log.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/run_state.h"
#include "platform/os.h"
#include "testing/temp_dir.h"

namespace {

// What one message wrote to standard output and standard error.
struct Written {
  std::string out;
  std::string err;
};

// An ASSERT that fails inside the lambda leaves only the lambda, so both captures are still ended
// here and the test goes on with its checks. Captures of one stream can't be nested, so the lambda
// must not call Capture itself.
template <class F>
Written Capture(F write) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  write();
  Written w;
  w.err = testing::internal::GetCapturedStderr();
  w.out = testing::internal::GetCapturedStdout();
  return w;
}

// Each test starts without a log file, without DetailedLog and without a line mark.
class LogTest : public testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // The configuration line number and its file name are not reset here; a test that sets them has
  // to clear them itself.
  static void Reset() {
    UtiLogReset();
    UtiLogMarkLines("");
    achLogFile.clear();
    RunFlags = 0;
  }
};

// The day is padded with a blank, as in "Jan  5", and the seconds may reach 60 for a leap second.
// Dot and parentheses are escaped because the text is used as a regular expression.
const std::string kHeaderPattern =
    "\n--- [A-Z][a-z][a-z] [A-Z][a-z][a-z] [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] "
    "[0-9][0-9][0-9][0-9] \\(v0\\.99a8/" + std::string(OsPlatformName()) + "\\)\n\n";

}  // namespace

TEST_F(LogTest, ClassesDecideBellAndWhetherTheLineIsWritten) {
  // The two "- Sent" rows differ only in their flags: with 0 nothing is written, with fDetailedLog
  // the line appears. The bell goes to standard output alone, so it never mixes with the text.
  struct {
    const char* pszFormat;
    uint32_t flags;
    const char* pszErr;
    const char* pszOut;
  } const cases[] = {
      {"! Invalid command: '%s'\n", 0, "! Invalid command: 'x'\n", "\a"},
      {"* Linked %s\n", 0, "* Linked x\n", ""},
      {"- Sent %s\n", 0, "", ""},
      {"- Sent %s\n", fDetailedLog, "- Sent x\n", ""},
      {"Plain %s\n", 0, "Plain x\n", ""},
  };
  for (const auto& c : cases) {
    RunFlags = c.flags;
    Written w = Capture([&] { UtiLogMsg(c.pszFormat, "x"); });
    EXPECT_EQ(w.err, c.pszErr) << c.pszFormat;
    EXPECT_EQ(w.out, c.pszOut) << c.pszFormat;
  }
}

// The mark stands after the class mark and its blank, in front of a plain line, and is
// written as it is, a '%' in it too; it is gone once cleared.
TEST_F(LogTest, MarkedLinesCarryTheMarkAfterTheClassMark) {
  // Without this flag the "- Detail" row would write nothing and could not show its mark.
  RunFlags = fDetailedLog;
  struct {
    const char* pszFormat;
    const char* pszErr;
  } const cases[] = {
      {"* Area %s created\n", "* (t%d) Area x created\n"},
      {"- Detail %s\n", "- (t%d) Detail x\n"},
      {"!%s\n", "!(t%d) x\n"},
      {"Plain %s\n", "(t%d) Plain x\n"},
  };
  // The "%d" in the mark would take an argument if the mark were joined to the format; here it has
  // to come out unchanged. In the "!%s" row no blank follows the class mark, so the line mark
  // comes directly after "!".
  UtiLogMarkLines("(t%d) ");
  for (const auto& c : cases) {
    Written w = Capture([&] { UtiLogMsg(c.pszFormat, "x"); });
    EXPECT_EQ(w.err, c.pszErr) << c.pszFormat;
  }
  Written w = Capture([] {
    OsFile missing;
    // The open has to fail right before the message, because a "$" message adds the text of the
    // latest system error, here number 2.
    ASSERT_FALSE(missing.Open("/no/such/folder/x", kOsRead));
    UtiLogMsg("$ Can't open file: %s\n", "x");
  });
  EXPECT_EQ(w.err, std::string("! (t%d) Can't open file: x (") + OsErrorText(2) + ")\n");
  UtiLogMarkLines("");
  w = Capture([] { UtiLogMsg("* Area %s created\n", "x"); });
  EXPECT_EQ(w.err, "* Area x created\n");
}

TEST_F(LogTest, SystemErrorAddsErrorTextAndKeepsFormat) {
  OsFile file;
  // A writable array, so that a "$" overwritten with "!" in place would show up in the comparison
  // at the end of this part.
  char format[] = "$ Can't open file: %s\n";
  Written w = Capture([&] {
    ASSERT_FALSE(file.Open("/no/such/folder/x", kOsRead));
    UtiLogMsg(format, "x");
  });
  std::string text = OsErrorText(2);  // ENOENT's text
  EXPECT_EQ(w.err, "! Can't open file: x (" + text + ")\n");
  EXPECT_EQ(w.out, "\a");
  EXPECT_STREQ(format, "$ Can't open file: %s\n");

  // Without a final newline the error text still ends the line.
  w = Capture([&] {
    ASSERT_FALSE(file.Open("/no/such/folder/x", kOsRead));
    UtiLogMsg("$ Exec %s failed", "rescan");
  });
  EXPECT_EQ(w.err, "! Exec rescan failed (" + text + ")\n");
}

TEST_F(LogTest, LogFileGetsHeaderPerRunAndEveryWrittenLine) {
  TempDir dir;
  dir.Write("tarvik.log", "old line\n");
  achLogFile = dir.Path() + "/TARVIK.LOG";  // found without regard to case
  // DetailedLog is off in this first run, so "- dropped" must be missing from the file as well.
  Capture([] {
    UtiLogMsg("* First run %d\n", 1);
    UtiLogMsg("- dropped\n");
  });
  UtiLogReset();  // the next process opens the file anew
  RunFlags = fDetailedLog;
  Capture([] {
    UtiLogMsg("! Second run\n");
    UtiLogMsg("- detail\n");
    OsFile missing;
    ASSERT_FALSE(missing.Open("/no/such/folder/x", kOsRead));
    UtiLogMsg("$ Can't open file: %s\n", "x");
  });
  std::string log = dir.Read("tarvik.log");
  // The match covers the whole file, so order counts too: the old line survives, then each run has
  // its own header in front of its lines. A "$" line is stored with "!", and the bell is not
  // stored.
  std::string pattern = std::string("^old line\n") + kHeaderPattern + "\\* First run 1\n" +
                        kHeaderPattern + "! Second run\n- detail\n" +
                        "! Can't open file: x \\(" + OsErrorText(2) + "\\)\n$";
  EXPECT_TRUE(testing::internal::RE::FullMatch(log, testing::internal::RE(pattern))) << log;
}

TEST_F(LogTest, LogFileThatCannotBeOpenedIsReportedOnceAndTriedAgain) {
  TempDir dir;
  // The folder "logs" does not exist yet, so the file can't be created. Two messages give a single
  // report, yet both still reach standard error.
  achLogFile = dir.Path() + "/logs/run.log";
  Written w = Capture([] {
    UtiLogMsg("* before\n");
    UtiLogMsg("* still before\n");
  });
  EXPECT_EQ(w.err, "! Can't open log file: " + achLogFile +
                       " (No such file or directory)\n* before\n* still before\n");
  // No UtiLogReset comes between, so the next message itself has to try the open again. Lines
  // logged before that are not written later.
  ASSERT_TRUE(OsMakeDir(dir.Path() + "/logs"));
  Capture([] { UtiLogMsg("* after\n"); });
  std::string log = dir.Read("logs/run.log");
  EXPECT_EQ(log.find("before"), std::string::npos);
  EXPECT_NE(log.find("* after\n"), std::string::npos);
}

TEST_F(LogTest, CfgLineErrorNamesTheLineAndItsFileAndCutsLongMessages) {
  numCfgLine = 12;
  achCfgLineFile = "/fido/Tarvik.CFG";
  Written w = Capture([] { CfgLineError("Line is too long: '%s'\n", "EchoArea X"); });
  EXPECT_EQ(w.err, "! Line 12 in /fido/Tarvik.CFG: Line is too long: 'EchoArea X'\n");
  EXPECT_EQ(w.out, "\a");
  w = Capture([] { CfgLineError("%s", std::string(2000, 'y').c_str()); });
  EXPECT_EQ(w.err, "! Line 12 in /fido/Tarvik.CFG: " + std::string(1023, 'y'));
  // No file is being read: only the line number.
  achCfgLineFile.clear();
  w = Capture([] { CfgLineError("Oops\n"); });
  EXPECT_EQ(w.err, "! Line 12: Oops\n");
  numCfgLine = 0;
}

TEST(UtiFormatLength, CountsTheFormattedCharacters) {
  // The count leaves out the terminating null: "abc-42" has 6 characters, and "%5s|" pads "x" to 5
  // before the bar makes 6.
  EXPECT_EQ(UtiFormatLength("%s-%u", "abc", 42u), 6);
  EXPECT_EQ(UtiFormatLength("%s", ""), 0);
  EXPECT_EQ(UtiFormatLength("%5s|", "x"), 6);
}
