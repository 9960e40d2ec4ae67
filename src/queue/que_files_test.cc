// Outgoing files: each file queued once per node and subject, and sent at the end of the
// run as a netmail message of its own with the file's text or the error text.
#include "queue/que_files.h"

#include <string>
#include <vector>

#include "mail/mail_test_fixture.h"
#include "util/uti_strings.h"

namespace {

// Two nodes that differ in what a message takes from its node: John has a SysOp name and the crash
// flag, Mary has neither.
class OutFilesTest : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    pJohn_ = AddNode(kNode, "secret", fNodeCrash);
    // A heap copy, because TearDown frees the name of each node.
    pJohn_->pszSysop = UtiStrDup("John Doe");
    pMary_ = AddNode(kMary, "other");
  }
  void TearDown() override {
    // The records point to nodes and the names hang on them, so both are freed while the node list
    // still stands, before the base class cleans up.
    UtiFreeFiles();
    for (NodeRec* p = cfg.pNodes; p; p = p->pNext) UtiFree(p->pszSysop);
    MailTest::TearDown();
  }

  // Sends the queued files: the log, and the messages written.
  std::string Send() {
    Captured c = Capture([] { UtiSendFiles(); });
    return c.err;
  }

  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    // Goes on behind each match, so overlapping ones count once. The part must not be empty, or
    // the search would never move on.
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
    return n;
  }

  static constexpr NetAddr kMary{2, 5020, 2, 0};
  NodeRec* pJohn_ = nullptr;
  NodeRec* pMary_ = nullptr;
};

TEST_F(OutFilesTest, EachFileIsQueuedOncePerNodeAndSubject) {
  std::string rules = dir_.Write("echo.rul", "x\n");
  Captured c = Capture([&] {
    OutFileRec* pFirst = UtiQueueFile(pJohn_, rules.c_str(), "Rules for area ECHO");
    ASSERT_NE(pFirst, nullptr);
    struct Case {
      NodeRec* pNode;
      std::string path;
      const char* pszSubj;
      bool fSame;  // gives the first record back
    } const kCases[] = {
        {pJohn_, rules, "Rules for area ECHO", true},
        {pJohn_, dir_.File("ECHO.RUL"), "rules for area echo", true},
        {pJohn_, rules, "Rules for area ECHO2", false},
        {pMary_, rules, "Rules for area ECHO", false},
    };
    // The second case differs from the first record only in letter case. Queueing does not open
    // the file, so no file of that spelling has to exist.
    for (const Case& k : kCases) {
      SCOPED_TRACE(k.path + " " + k.pszSubj);
      OutFileRec* p = UtiQueueFile(k.pNode, k.path.c_str(), k.pszSubj);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p == pFirst, k.fSame);
    }
    // An empty or null path gives null and leaves neither a record nor a log line, so the counts
    // below don't include these two calls.
    EXPECT_EQ(UtiQueueFile(pJohn_, "", "Empty"), nullptr);
    EXPECT_EQ(UtiQueueFile(pJohn_, nullptr, "None"), nullptr);
    OutFileRec* pNoSubj = UtiQueueFile(pJohn_, rules.c_str(), nullptr);
    ASSERT_NE(pNoSubj, nullptr);
    EXPECT_STREQ(pNoSubj->pszSubj, "<none>");
  });
  int numRecords = 0;
  for (const OutFileRec* p = pOutFiles; p; p = p->pNext) ++numRecords;
  // The first record, the one for ECHO2, Mary's and the one without a subject. Repeated requests
  // add no record and no log line.
  EXPECT_EQ(numRecords, 4);
  EXPECT_EQ(Count(c.err, "- File "), 4) << c.err;
  EXPECT_TRUE(Contains(c.err, "- File " + rules + " \"Rules for area ECHO\" to 2:5020/1\n")) << c.err;
  EXPECT_TRUE(Contains(c.err, "- File " + rules + " \"Rules for area ECHO\" to 2:5020/2\n")) << c.err;
}

TEST_F(OutFilesTest, EachFileBecomesAMessageOfItsOwnInTheOrderQueued) {
  std::string help = dir_.Write("Tarvik.USE", "Send +TAG to link.\r\nSend -TAG to unlink.\r\n");
  std::string rules = dir_.Write("echo.rul", "Be polite.\n\nNo ads.");  // no final line end
  UtiQueueFile(pJohn_, help.c_str(), "Tarvik remote request help");
  UtiQueueFile(pMary_, rules.c_str(), "Rules for area ECHO");
  std::string log = Send();
  EXPECT_TRUE(Contains(log, "* Sending out files\n")) << log;
  // Sending frees the records, so a second call would have nothing to send.
  EXPECT_EQ(pOutFiles, nullptr);

  std::vector<TestMsg> msgs = Netmail();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_STREQ(msgs[0].hdr.achFrom, "Tarvik");
  EXPECT_STREQ(msgs[0].hdr.achTo, "John Doe");
  EXPECT_STREQ(msgs[0].hdr.achSubj, "Tarvik remote request help");
  EXPECT_EQ(msgs[0].hdr.netDest, kNode);
  EXPECT_EQ(msgs[0].hdr.netOrig, kOwn);
  // The crash bit goes with the fNodeCrash flag given to John in SetUp.
  EXPECT_EQ(msgs[0].hdr.dwAttr, uint32_t(kAttrPvt | kAttrLocal | kAttrCrash));
  // CR LF reads as one line end; the text ends with one more.
  EXPECT_EQ(msgs[0].text, std::string("Send +TAG to link.\rSend -TAG to unlink.\r\r\0", 42));
  // Mary has no SysOp name, so the general one stands in.
  EXPECT_STREQ(msgs[1].hdr.achTo, "SysOp");
  EXPECT_STREQ(msgs[1].hdr.achSubj, "Rules for area ECHO");
  EXPECT_EQ(msgs[1].hdr.netDest, kMary);
  // The length is given so that the closing NUL stays in the string: 10 + 2 + 7 + 1 + 1 = 21. The
  // file has no final line end, so the one return before the NUL is the one added after the text.
  EXPECT_EQ(msgs[1].text, std::string("Be polite.\r\rNo ads.\r\0", 21));
  EXPECT_EQ(wResult & kResultNetmail, kResultNetmail);
}

TEST_F(OutFilesTest, NothingQueuedSendsNothing) {
  std::string log = Send();
  // Not even the heading line is logged when the list is empty.
  EXPECT_EQ(log, "");
  EXPECT_TRUE(Netmail().empty());
}

TEST_F(OutFilesTest, LongLinesAndLongFilesComeThroughWhole) {
  // A line far longer than one piece of reading stays one line.
  std::string longLine(1500, 'w');
  // The line is read in pieces of at most 510 characters, so it takes three of them; a line end
  // put after each piece would show in the text.
  std::string path = dir_.Write("wide.txt", "top\n" + longLine + "\nend\n");
  UtiQueueFile(pJohn_, path.c_str(), "Wide");
  Send();
  std::vector<TestMsg> msgs = Netmail();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].text, "top\r" + longLine + "\rend\r\r" + '\0');

  // A file longer than one part goes on in the next, no line lost or cut.
  std::string text;
  // 60 lines of 50 characters make 3000, which needs at least three parts of 1024. With the
  // message already sent above, that gives at least four.
  for (int i = 0; i < 60; ++i) text += std::string(49, char('a' + i % 26)) + "\n";
  path = dir_.Write("long.txt", text);
  cfg.wMaxPartLen = 1024;
  UtiQueueFile(pJohn_, path.c_str(), "Long");
  Send();
  msgs = Netmail();
  ASSERT_GE(msgs.size(), 4u);
  // Index 0 is still the "Wide" message, as Netmail returns the earlier ones too.
  EXPECT_STREQ(msgs[1].hdr.achSubj, "Long");
  EXPECT_STREQ(msgs[2].hdr.achSubj, "Long (part 2)");
  std::string joined = "\r";  // the first line starts the text
  for (size_t i = 1; i < msgs.size(); ++i) joined += msgs[i].text;
  for (int i = 0; i < 26; ++i) {
    // 60 lines are twice the alphabet and 8 more, so a to h occur three times and the other
    // letters twice. A line cut at a part's end would not be found between two returns.
    EXPECT_EQ(Count(joined, "\r" + std::string(49, char('a' + i)) + "\r"), i < 8 ? 3 : 2) << i;
  }
}

TEST_F(OutFilesTest, FileThatCannotBeHadGivesItsMessageWithTheErrorText) {
  struct Case {
    const char* pszName;
    std::string path;
    const char* pszLog;
    const char* pszText;
  } const kCases[] = {
      {"vanished", dir_.File("gone.rul"), "! Can't open file: ",
       "\rCan't open file to be sent.\rPlease, inform the SysOp of this error...\r"},
      // A folder opens but does not read.
      {"unreadable", dir_.Path() + "/sub", "! Can't read file: ",
       "\rProblem occured while reading file to be sent.\rPlease, inform the SysOp of this "
       "error...\r"},
  };
  // Creates the folder "sub" that the second case tries to read as a file.
  dir_.Write("sub/x", "");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    // Messages of earlier cases stay, so each case checks for one more than before.
    size_t numBefore = Netmail().size();
    UtiQueueFile(pJohn_, c.path.c_str(), "Rules for area ECHO");
    std::string log = Send();
    // The '$' that starts the log format comes out as '!', with a reason in parentheses after the
    // path.
    EXPECT_TRUE(Contains(log, c.pszLog + c.path + " (")) << log;
    std::vector<TestMsg> msgs = Netmail();
    ASSERT_EQ(msgs.size(), numBefore + 1);
    // The error text is the whole message here: the extra line end is added only after a file read
    // to its end.
    EXPECT_EQ(msgs.back().text, std::string(c.pszText) + '\0');
  }
}

}  // namespace
