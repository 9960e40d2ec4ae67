#include "queue/que_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "frame/run_state.h"
#include "testing/temp_dir.h"
#include "util/uti_addr.h"
#include "util/uti_commit.h"

namespace {

// What reading the file logs when it ends the process: its exit code and standard error.
struct Stop {
  int code = -1;
  std::string err;
};
// The child sends standard error to a file, which the parent reads once the child has ended. A
// read that finds no error exits with 0, and a child killed by a signal gives -1, so neither can
// pass for the expected 255.
Stop ReadStopping(const std::string& path, const std::string& errPath) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    UtiReadQueue(path);
    // Leaves without running the exit handlers and stream flushes inherited from the test process.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Stop stop;
  stop.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::FILE* f = std::fopen(errPath.c_str(), "rb");
  for (int ch; f && (ch = std::fgetc(f)) != EOF;) stop.err += static_cast<char>(ch);
  if (f) std::fclose(f);
  return stop;
}

// Each test reads a queue file of a temporary folder in the zone given to TZ, with the
// primary address 2:5020/1.
class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Zone("UTC0");
    // Shortened addresses in the file are completed from this one.
    netPrimary = NetAddr{2, 5020, 1, 0};
    RunFlags = 0;
    path_ = dir_.File("tarvik.que");
  }
  void TearDown() override {
    UtiFreeQueue();
    UtiCommitReset();
    unsetenv("TZ");
    tzset();
  }
  static void Zone(const char* pszTz) {
    setenv("TZ", pszTz, 1);
    // Makes the C library take up the new TZ value.
    tzset();
  }

  // Reads the text as the queue file, writes the queue back through a commit and
  // returns the file's new text.
  std::string RoundTrip(const std::string& text) {
    dir_.Write("tarvik.que", text);
    UtiReadQueue(path_);
    EXPECT_TRUE(UtiCommitLock(dir_.File("Tarvik.LCK"), dir_.File("Tarvik.CMT")));
    UtiWriteQueue(path_);
    // UtiWriteQueue only registers the temporary file; this run puts it in place of the queue
    // file, so the new text can be read only afterwards.
    EXPECT_TRUE(UtiCommitRun());
    return dir_.Read("tarvik.que");
  }

  TempDir dir_;
  std::string path_;
};

TEST_F(QueueTest, ExampleLinesAreWrittenBackByteForByte) {
  // The shorter tag is padded to the ten characters of the longer one, and "6" and "7.1" take zone
  // and net from 1:234/5. Both must be rebuilt for the bytes to match.
  const std::string kText =
      "ECHO.TAG   freq 2000-01-05@10:00:00 2000-01-19@10:00:00 1:234/5 6 7.1\n"
      "OLD.PASSTH idle 1999-12-20@10:00:00 2000-01-19@10:00:00\n";
  EXPECT_EQ(RoundTrip(kText), kText);
  QueueEntry* pEntry = UtiFindQueue("echo.tag", kQueFReq);
  ASSERT_NE(pEntry, nullptr);
  ASSERT_NE(pEntry->pNodes, nullptr);
  EXPECT_EQ(pEntry->pNodes->netAddr, (NetAddr{1, 234, 5, 0}));
  // The third node, after 5 and 6.
  EXPECT_EQ(pEntry->pNodes->pNext->pNext->netAddr, (NetAddr{1, 234, 7, 1}));
  // The tag exists, but with another type.
  EXPECT_EQ(UtiFindQueue("ECHO.TAG", kQueIdle), nullptr);
}

TEST_F(QueueTest, LinesReadAsTheirEntriesAndWriteBackInTheirForm) {
  struct Case {
    const char* pszIn;
    const char* pszOut;
  } const kCases[] = {
      // The later line of a tag wins; comments and blank lines go.
      {"A freq 2000-01-05@10:00:00 2000-01-19@10:00:00 1:234/5\n"
       "  ; a comment\n\n"
       "a Kill 2000-01-06@10:00:00 2000-01-20@10:00:00 1:234/6 ; why\n",
       "a KILL 2000-01-06@10:00:00 2000-01-20@10:00:00 1:234/6\n"},
      // The case of the type word's first letter is the warned mark.
      {"A freq 2000-01-05@10:00:00 2000-01-19@10:00:00\nB FReq 2000-01-05@10:00:00 2000-01-19@10:00:00\n",
       "A freq 2000-01-05@10:00:00 2000-01-19@10:00:00\nB FREQ 2000-01-05@10:00:00 2000-01-19@10:00:00\n"},
      // A day beyond its month runs into the next one; time2 may equal time1.
      {"A idle 2000-02-31@00:00:00 2000-03-02@00:00:00\n",
       "A idle 2000-03-02@00:00:00 2000-03-02@00:00:00\n"},
      // Addresses continue from the primary address and from each other.
      {"A freq 2000-01-05@10:00:00 2000-01-19@10:00:00 7 2:5030/8.1 .2\r\n",
       "A freq 2000-01-05@10:00:00 2000-01-19@10:00:00 2:5020/7 5030/8.1 .2\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszIn);
    EXPECT_EQ(RoundTrip(c.pszIn), c.pszOut);
    // Reading adds to the list without emptying it, so entries of this case would turn up in the
    // next one's output.
    UtiFreeQueue();
    UtiCommitReset();
  }
}

TEST_F(QueueTest, MalformedLinesStopTheRun) {
  struct Case {
    const char* pszLine;
    const char* pszLog;
  } const kCases[] = {
      {"A freq", "! Incomplete queue entry 1: A\n"},
      {"A freq 2000-01-05@10:00:00", "! Incomplete queue entry 1: A\n"},
      {"A frog 2000-01-05@10:00:00 2000-01-19@10:00:00", "! Invalid queue entry 1 type: frog\n"},
      {"A freq 1979-12-31@23:59:59 2000-01-19@10:00:00",
       "! Invalid queue entry 1 time1: 1979-12-31@23:59:59\n"},
      {"A freq 2000-01-05@10:00:00 2000-1-5@10:00:00",
       "! Invalid queue entry 1 time2: 2000-1-5@10:00:00\n"},
      {"A freq 2000-01-05@10:00:00 2000-01-05@09:59:59",
       "! Invalid queue entry 1 time1 > time2: 2000-01-05@09:59:59\n"},
      {"A freq 2000-01-05@10:00:00 2000-01-19@10:00:00 1:234/x",
       "! Invalid queue entry 1 node address: 1:234/x\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszLine);
    dir_.Write("tarvik.que", std::string("; queue\n") + c.pszLine + "\n");
    std::string expected = c.pszLog;
    expected.replace(expected.find(" 1"), 2, " 2");  // the comment is line 1
    Stop stop = ReadStopping(path_, dir_.File("err"));
    EXPECT_EQ(stop.code, 255);
    EXPECT_EQ(stop.err, expected);
  }
  // Lines are counted whole, however long: the reader takes a long one in pieces.
  dir_.Write("tarvik.que", "A idle 2000-01-05@10:00:00 2000-01-05@10:00:00" +
                               std::string(70000, ' ') + "\nB freq\n");
  Stop stop = ReadStopping(path_, dir_.File("err"));
  EXPECT_EQ(stop.code, 255);
  EXPECT_EQ(stop.err, "! Incomplete queue entry 2: B\n");
}

// A forwarded request that hundreds of nodes wait for, and a long tag that every tag is
// padded to, give lines far past 1022 characters: what is written is read back whole.
TEST_F(QueueTest, LongLinesAreReadWholeAndWrittenBackAsTheyStand) {
  const std::string kLongTag(1500, 'L');
  std::string text = "ECHO.MANY" + std::string(kLongTag.size() - 9, ' ') +
                     " freq 2000-01-05@10:00:00 2000-01-19@10:00:00 1:234/5";
  for (int node = 100; node < 500; ++node) text += " " + std::to_string(node);
  text += "\n" + kLongTag + " idle 2000-01-05@10:00:00 2000-01-19@10:00:00\n";
  EXPECT_EQ(RoundTrip(text), text);
  const QueueEntry* pEntry = UtiFindQueue("ECHO.MANY", kQueFReq);
  ASSERT_NE(pEntry, nullptr);
  size_t numNodes = 0;
  const QueueNode* pLast = nullptr;
  for (const QueueNode* p = pEntry->pNodes; p; p = p->pNext, ++numNodes) pLast = p;
  EXPECT_EQ(numNodes, 401u);
  EXPECT_EQ(pLast->netAddr, (NetAddr{1, 234, 499, 0}));
  EXPECT_NE(UtiFindQueue(kLongTag.c_str(), kQueIdle), nullptr);
}

TEST_F(QueueTest, MissingFileIsCreatedEmpty) {
  UtiReadQueue(path_);
  EXPECT_EQ(pQueue, nullptr);
  // Reading alone creates the file; nothing has been written back yet.
  EXPECT_TRUE(OsIsFile(path_));
  EXPECT_EQ(dir_.Read("tarvik.que"), "");
}

// Stamps are local standard time: daylight saving is never applied.
TEST_F(QueueTest, StampsAreLocalStandardTime) {
  struct Case {
    const char* pszTz;
    const char* pszStamp;
    uint32_t dwSeconds;
  } const kCases[] = {
      {"UTC0", "1980-01-01@00:00:00", 315532800u},
      {"UTC0", "2000-01-31@23:05:00", 949359900u},
      {"EST5EDT", "2000-07-01@07:00:00", 962452800u},  // 12:00 UTC, summer or not
      {"CET-1CEST", "2099-12-31@23:59:59", 4102441199u},
  };
  // Each stamp is checked both ways. In CET the last second of 2099 is one hour earlier in UTC,
  // 4102444799 - 3600 = 4102441199, which still fits 32 unsigned bits.
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.pszTz) + " " + c.pszStamp);
    Zone(c.pszTz);
    uint32_t dw = 0;
    ASSERT_TRUE(UtiParseTime(c.pszStamp, &dw));
    EXPECT_EQ(dw, c.dwSeconds);
    EXPECT_STREQ(UtiFormatTime(dw), c.pszStamp);
  }
  uint32_t dw = 0;
  // Each text breaks one rule: a value just outside its range, a character after the stamp, a
  // blank in place of '@', or a missing end.
  for (const char* pszBad : {"2100-01-01@00:00:00", "2000-13-01@00:00:00", "2000-01-00@00:00:00",
                             "2000-01-01@24:00:00", "2000-01-01@00:60:00", "2000-01-01@00:00:60",
                             "2000-01-01@00:00:00x", "2000-01-01 00:00:00", "2000-01-01@00:00"}) {
    EXPECT_FALSE(UtiParseTime(pszBad, &dw)) << pszBad;
  }
}

TEST_F(QueueTest, EntryOperationsKeepOneEntryPerTagAndNodesOnce) {
  // A fixed clock makes time1 and time2 exact: now, and 3600 seconds later.
  OsSetFixedTime(1000000000);
  QueueEntry* pEntry = UtiAddQueue("ECHO.X", kQueFReq, 3600);
  EXPECT_EQ(pEntry->time1, 1000000000u);
  EXPECT_EQ(pEntry->time2, 1000003600u);
  EXPECT_TRUE(UtiAddQueueNode(pEntry, NetAddr{2, 5020, 7, 0}));
  // The same address again is refused, which leaves one node, so the single removal below is
  // enough to make it disappear.
  EXPECT_FALSE(UtiAddQueueNode(pEntry, NetAddr{2, 5020, 7, 0}));
  EXPECT_TRUE(UtiHasQueueNode(pEntry, NetAddr{2, 5020, 7, 0}));
  EXPECT_TRUE(UtiRemoveQueueNode(pEntry, NetAddr{2, 5020, 7, 0}));
  EXPECT_FALSE(UtiHasQueueNode(pEntry, NetAddr{2, 5020, 7, 0}));
  // This frees the first entry, so pEntry must not be used from here on.
  UtiAddQueue("echo.x", kQueKill, 0);  // replaces the first, whatever its type
  EXPECT_EQ(UtiFindQueue("ECHO.X", kQueFReq), nullptr);
  // Type 0 finds the new entry, which shows that the null above came from the type and not from
  // the tag.
  EXPECT_NE(UtiFindQueue("ECHO.X", 0), nullptr);
  EXPECT_TRUE(UtiRemoveQueue("Echo.X"));
  EXPECT_FALSE(UtiRemoveQueue("Echo.X"));
  EXPECT_EQ(pQueue, nullptr);
  OsSetFixedTime(0);
}

}  // namespace
