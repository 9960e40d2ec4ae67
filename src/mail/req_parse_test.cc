// Request parsing: the subject, the command arguments, walking the body and quoting it.
#include "mail/req_parse.h"

#include <cstring>

#include "mail/mail_test_fixture.h"

namespace {

// Most tests here open a reply with MsgStartReply, let the parser write into it, send it and read
// it back from the netmail base as one string, so an expected text is exactly what the node
// receives. The tests that work on the base or on the request limits go through the same steps by
// hand where they need control over their order.
class ParseTest : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    pNode_ = AddNode(kNode, "secret");
  }

  // The reply to a body, all its parts, line feeds for carriage returns; empty when none
  // was written.
  std::string ReplyTo(const std::string& body) {
    // Taken before the reply is started, because the replies of earlier calls in the same test
    // stay in the netmail base. Without it the second case of a loop would also get the first
    // case's reply.
    size_t before = Netmail().size();
    EXPECT_TRUE(MsgStartReply(kOwn, "Tarvik", kNode, "John", 0, "Report", true));
    std::vector<char> text(body.begin(), body.end());
    // FixProcessText works in place: it writes zeros into the text to cut words and to end the
    // processed part. It therefore gets a writable copy with its own terminating zero, never the
    // case's string.
    text.push_back('\0');
    // No request is open here unless the test has called FixBeginRequest, so RunCommand skips the
    // check for repeated commands and a case may list the areas as an earlier one did.
    FixProcessText(pNode_, text.data());
    return SendAndRead(before);
  }

  // Sends the reply and reads the messages that came after the first `before` ones.
  std::string SendAndRead(size_t before = 0) {
    MsgSendReply();
    std::vector<TestMsg> msgs = Netmail();
    std::string all;
    for (size_t i = before; i < msgs.size(); ++i) {
      std::string text = msgs[i].text;
      // A stored text may end in a zero byte, which would stay in the joined string and make every
      // comparison with a literal fail.
      if (!text.empty() && text.back() == '\0') text.pop_back();
      all += Lf(text);
    }
    return all;
  }

  NodeRec* pNode_ = nullptr;
};

const char kQuoteHead[] =
    "\nFollowing is the original message text\n--------------------------------------\n";

// The length limit counts the first word alone, so the blanks around "secret" don't matter. After
// it each option must be exactly two characters: in "secret -lq" the character after "-l" is no
// blank, which refuses the whole subject and not just that option.
TEST(FixCheckSubject, PasswordOfUpTo16CharactersAndSingleLetterOptions) {
  struct {
    std::string subj;
    bool fValid;
  } const cases[] = {
      {"secret", true},
      {"   secret   ", true},
      {std::string(16, 'p'), true},
      {std::string(17, 'p'), false},
      {"secret -l -q", true},
      {"secret\t-L\t-?", true},
      {"secret -lq", false},
      {"secret -l-q", false},
      {"secret l", false},
      {"secret -", false},  // an option without its letter
      {"secret - x", false},
      {"", false},
      {"   ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FixCheckSubject(c.subj.c_str()), c.fValid) << c.subj;
}

TEST(FixSubjectPassword, FirstWordCutTo16) {
  // One byte more than the longest password. FixSubjectPassword clears all of it first and copies
  // at most 16 characters, so the 26 letters below stop at "p" and byte 16 stays zero.
  char achPassword[kMaxPassword + 1];
  FixSubjectPassword("  Secret -l", achPassword);
  EXPECT_STREQ(achPassword, "Secret");
  FixSubjectPassword("abcdefghijklmnopqrstuvwxyz", achPassword);
  EXPECT_STREQ(achPassword, "abcdefghijklmnop");
}

// When the command word ended its line, the text after it belongs to the next line and must not be
// read: the first two rows pass "ab" as bait and expect the group string or null. The other rows
// read up to the line end, and a rest made of blanks counts as no argument.
TEST_F(ParseTest, CommandArgumentIsTheUpperCasedWordThenTheRestOfTheLine) {
  std::string longWord(300, 'w');
  std::string word253(253, 'v');
  struct {
    char c;              // the character that ended the command word
    std::string rest;    // the text after it
    bool fDefault;
    // Compared as a string: "AB" is either the node's own group string, handed out by pointer, or
    // the word "ab" upper-cased into the shared buffer.
    const char* pszWord;  // null: no argument at all
    const char* pszRest;  // what follows the word's terminating zero
  } const cases[] = {
      {'\r', "ab\r", true, "AB", ""},  // the node's own groups
      {'\n', "ab\r", false, nullptr, nullptr},
      {'\0', "", true, "AB", ""},
      {' ', "ab\rnext line", true, "AB", ""},
      {' ', " \t \r", true, "AB", ""},
      {' ', " \t \r", false, nullptr, nullptr},
      {' ', "new.area  \"A New Area\" \rnext", false, "NEW.AREA", "\"A New Area\" "},
      {'\t', "tag\tRest Of Line", false, "TAG", "Rest Of Line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rest);
    char* psz = FixCommandArg(pNode_, c.c, c.rest.c_str(), c.fDefault);
    if (!c.pszWord) {
      EXPECT_EQ(psz, nullptr);
      continue;
    }
    ASSERT_NE(psz, nullptr);
    EXPECT_STREQ(psz, c.pszWord);
    // Only the shared buffer holds a second string behind the word's zero. The group string
    // belongs to the node, and reading past its end would leave it.
    if (psz != pNode_->pszGroup) {
      EXPECT_STREQ(psz + std::strlen(psz) + 1, c.pszRest);
    }
  }
  // A word is cut at 254 characters and then nothing else follows it.
  char* psz = FixCommandArg(pNode_, ' ', (longWord + " more").c_str(), false);
  // Copying stops inside the 300-character word, so what comes next is more of that word and not a
  // rest of the line. FixCommandArg then leaves the remaining bytes zero.
  EXPECT_EQ(std::string(psz), std::string(254, 'W'));
  EXPECT_EQ(psz[255], '\0');
  // A shorter word leaves the rest of the line room up to the buffer's last byte.
  psz = FixCommandArg(pNode_, ' ', (word253 + " abc").c_str(), false);
  EXPECT_EQ(std::string(psz), std::string(253, 'V'));
  // The word fills bytes 0 to 252 and its zero is byte 253, so the rest starts at 254. The copy
  // stops before byte 255, the final zero, which leaves room for the "a" of "abc".
  EXPECT_STREQ(psz + 254, "a");
  // A secret argument keeps its case.
  psz = FixCommandArg(pNode_, ' ', "NewPass more\r", false, true);
  EXPECT_STREQ(psz, "NewPass");
  // "NewPass" takes bytes 0 to 6 and its zero is byte 7, so the rest of the line starts at 8.
  EXPECT_STREQ(psz + 8, "more");
}

// A secret is hidden in two ways. In "%Pwd:newkiwi" the colon has text behind it, so the stars
// follow the colon directly. In "%pwd: newkiwi" the word ends in its colon and is found as a row
// of its own, so a blank and the stars replace everything after it, including the tab or blanks
// that stood there. The first word alone decides, so a "%PWD" later in a line hides nothing.
TEST(FixShownLine, TheArgumentOfPwdIsHidden) {
  struct {
    std::string line;
    // A count of 6 ends the line at the carriage return, as QuoteText does when it passes a
    // pointer into the whole text and the length of one line.
    size_t cch;  // npos: the whole line
    const char* pszShown;
  } const cases[] = {
      {"%PWD NewPass", std::string::npos, "%PWD ********"},
      {"  %pwd\tNew Pass  ", std::string::npos, "  %pwd ********"},
      {"%PWD x\rnext line", 6, "%PWD ********"},
      {"%pwd: newkiwi", std::string::npos, "%pwd: ********"},
      {" %Pwd:newkiwi more", std::string::npos, " %Pwd:********"},
      {"%PWD:", std::string::npos, "%PWD:"},
      {"%LIST:secret", std::string::npos, "%LIST:secret"},
      {"%PWD", std::string::npos, "%PWD"},
      {"%PWD  \t", std::string::npos, "%PWD  \t"},  // nothing to hide
      {"%PWDX secret", std::string::npos, "%PWDX secret"},
      {"PWD secret", std::string::npos, "PWD secret"},
      {"%LIST secret", std::string::npos, "%LIST secret"},
      {"+FIDO.TEST %PWD x", std::string::npos, "+FIDO.TEST %PWD x"},
  };
  for (const auto& c : cases) {
    size_t cch = c.cch == std::string::npos ? c.line.size() : c.cch;
    EXPECT_EQ(FixShownLine(c.line.c_str(), cch), c.pszShown) << c.line;
  }
}

TEST_F(ParseTest, PasswordLineKeepsTheCaseOfTheNewPasswordAndIsQuotedHidden) {
  RunFlags |= fAllowPasswordChange;
  // The command word may carry a colon, as %FROM: and %NOTE: may.
  for (const char* pszWord : {"%pwd ", "%PWD: ", "%Pwd:"}) {
    SCOPED_TRACE(pszWord);
    // Makes a different password for each spelling, "Newpwd", "NewPWD" and "NewPwd", by dropping
    // the "%" and cutting at the colon or blank. As they differ just in case, the check of
    // achPassword fails both when a round leaves the old password and when the argument is
    // upper-cased.
    std::string password = std::string("New") + (pszWord + 1);
    password.erase(password.find_first_of(": "));
    // The first two spellings bring their own blank and go through the table lookup; "%Pwd:" is
    // joined to the password and goes through JoinedSecretCommand. The "%x" line behind it shows
    // that the argument ends with its line.
    std::string reply = ReplyTo(pszWord + password + "\r%x\r");
    EXPECT_EQ(reply, "\nPassword changed for node 2:5020/1\n\nInvalid command '%x', ignored\n" +
                         std::string(kQuoteHead) + pszWord + "********\n%x\n");
    EXPECT_EQ(pNode_->achPassword, password);
    EXPECT_TRUE(pNode_->fPasswordChanged);
  }
}

TEST(FixFindRemoteCommand, WordsCompareWithoutCase) {
  const RemoteCommand* pList = FixFindRemoteCommand("%LIST");
  ASSERT_NE(pList, nullptr);
  EXPECT_EQ(FixFindRemoteCommand("%list"), pList);
  EXPECT_EQ(FixFindRemoteCommand("%List"), pList);
  EXPECT_EQ(FixFindRemoteCommand("%LISTS"), nullptr);
  EXPECT_EQ(FixFindRemoteCommand("LIST"), nullptr);
  // Aliases are separate rows, so their handlers are compared and not the row pointers.
  // AnsweredBefore also knows a command by its handler, which is what makes %LINKED a repeat of
  // %QUERY.
  EXPECT_EQ(FixFindRemoteCommand("%pause")->pfnHandler, FixFindRemoteCommand("%PASSIVE")->pfnHandler);
  EXPECT_EQ(FixFindRemoteCommand("%resume")->pfnHandler, FixFindRemoteCommand("%ACTIVE")->pfnHandler);
  EXPECT_EQ(FixFindRemoteCommand("%Linked")->pfnHandler, FixFindRemoteCommand("%QUERY")->pfnHandler);
  struct {
    const char* pszWord;
    bool fDefault;
  } const defaults[] = {{"%ALL", true},     {"+%ALL", true},    {"-%all", true},
                        {"%PASSIVE", true}, {"%ACTIVE", true},  {"%rescan", false},
                        {"%CREATE", false}, {"%HELP", false},   {"%AVAIL", false}};
  for (const auto& d : defaults) {
    // Stops the test on a missing row, since the next line reads through the pointer.
    ASSERT_NE(FixFindRemoteCommand(d.pszWord), nullptr) << d.pszWord;
    EXPECT_EQ(FixFindRemoteCommand(d.pszWord)->fDefaultGroups, d.fDefault) << d.pszWord;
  }
}

// A zero is written where the walk stops, so the quote ends there too. When the text starts with a
// tear line or kludge, or holds nothing but blanks, no text is left and even the quote's heading
// is omitted. A line starting with ">" gets no answer but does count as processed, so a body made
// of one is quoted.
TEST_F(ParseTest, BodyWalkStopsAtTearOriginAndKludgeAndQuotesWhatItProcessed) {
  struct {
    std::string body;
    std::string reply;
  } const cases[] = {
      {"%a\n%b\r\n\r\n%c",
       "\nInvalid command '%a', ignored\n\nInvalid command '%b', ignored\n\n"
       "Invalid command '%c', ignored\n" + std::string(kQuoteHead) + "%a\n%b\n\n%c\n"},
      {"%LISTS now\r--- tear line\r * Origin: Somewhere (2:5020/1)\r%after\r",
       "\nInvalid command '%LISTS', ignored\n" + std::string(kQuoteHead) + "%LISTS now\n"},
      {"   %indented\r> %quoted\r \t> %quoted too\r\001Kludge: x\r%after\r",
       "\nInvalid command '%indented', ignored\n" + std::string(kQuoteHead) +
           "   %indented\n> %quoted\n \t> %quoted too\n"},
      {"%x\r* Origin: Somewhere (2:5020/1)\r%after",
       "\nInvalid command '%x', ignored\n" + std::string(kQuoteHead) + "%x\n"},
      {"---\r%after\r", ""},
      {"\r\r  \r", ""},
      {"\001PID: x\r%after\r", ""},
      {"> nothing but a quote\r",
       std::string(kQuoteHead) + "> nothing but a quote\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplyTo(c.body), c.reply) << c.body;
}

TEST_F(ParseTest, StandardFormsThatAreNotOfferedAreAnsweredAsSuch) {
  const std::string kBinary = "\nBinary area lists are not offered here, the plain list follows\n";
  // The underline is as long as the title: 42 characters up to the address and 8 for "2:5020/1"
  // make 50, and " (filtered)" adds 11 for the 61 below.
  const std::string kList = "\nList of existing areas available for node 2:5020/1\n" +
                            std::string(50, '-') + "\n<none>\n";
  // Words after the command choose the areas, as they do after %LIST.
  const std::string kFiltered = "\nList of existing areas available for node 2:5020/1 (filtered)\n" +
                                std::string(61, '-') + "\n<none>\n";
  // "%LIST, B" is cut at the blank into "%LIST,", which is no row but ends in a comma, so
  // FindLineCommand joins the next word and finds "%LIST,B". With "X" the joined word is no row
  // either, and the answer names just the first word. A line end after the comma prevents joining,
  // so "B" on the next line is a link request for an area B.
  struct {
    std::string body;
    std::string reply;  // before the quote
  } const cases[] = {
      {"%BLIST", kBinary + kList},
      {"%list,b", kBinary + kList},
      {"%LIST, B", kBinary + kList},
      {"%LIST\t,b", kBinary + kList},
      // The word after the option is the command's argument; the next line is its own.
      {"%LIST, B more\r%x", kBinary + kFiltered + "\nInvalid command '%x', ignored\n"},
      {"%LIST, B\r%x", kBinary + kList + "\nInvalid command '%x', ignored\n"},
      // Other options make no command; an option on the next line is no option.
      {"%LIST,X", "\nInvalid command '%LIST,X', ignored\n"},
      {"%LIST, X", "\nInvalid command '%LIST,', ignored\n"},
      {"%LIST,\rB", "\nInvalid command '%LIST,', ignored\n"
                     "\nArea B doesn't exist\n"},
      {"%BLISTS", "\nInvalid command '%BLISTS', ignored\n"},
      {"%Receipt", "\nReceipts are not offered here, ignored\n"},
      {"%RECEIPT yes please", "\nReceipts are not offered here, ignored\n"},
  };
  for (const auto& c : cases) {
    // QuoteText ends the last line even when the body doesn't, and ReplyTo returns line feeds, so
    // the body is brought into the same form.
    std::string quoted = c.body + "\n";
    for (char& ch : quoted) ch = ch == '\r' ? '\n' : ch;
    EXPECT_EQ(ReplyTo(c.body), c.reply + kQuoteHead + quoted) << c.body;
  }
}

TEST_F(ParseTest, QuoteEndsItsLinesWithLineFeedsWhenEchoed) {
  RunFlags |= fConsoleEcho;
  // The captured output is checked and not ReplyTo's result, because ReplyTo turns carriage
  // returns into line feeds and would hide which of the two the quote used.
  Captured c = Capture([&] { ReplyTo("%x\r\r> y"); });
  EXPECT_TRUE(Contains(c.out, "\nInvalid command '%x', ignored\n" + std::string(kQuoteHead) +
                                  "%x\n\n> y\n"))
      << c.out;
}

TEST_F(ParseTest, UnknownSubjectOptionIsAnsweredWithTheRestOfTheSubject) {
  ASSERT_TRUE(MsgStartReply(kOwn, "Tarvik", kNode, "John", 0, "Report", true));
  // The unknown option is printed from its "-" to the end of the subject, hence "-x -Q" in the
  // answer. The walk then moves on by two characters, so -Q still runs.
  FixSubjectOptions(pNode_, "secret -l -x -Q");
  // -l and -Q list the areas (none here) around the option that is not known.
  EXPECT_EQ(SendAndRead(),
            "\nList of existing areas available for node 2:5020/1\n" + std::string(50, '-') +
                "\n<none>\n\nUnknown option '-x -Q', ignored\n"
                "\nList of all areas linked to node 2:5020/1\n" + std::string(41, '-') + "\n<none>\n");
}

// The first word is skipped as the password before options are looked at, so "-t" standing first
// is never the test option, even with "-l" behind it.
TEST(FixSubjectIsTest, TestOptionAnywhereAmongTheOptionsButNotAsThePassword) {
  const struct {
    const char* pszSubj;
    bool fTest;
  } kCases[] = {
      {"secret -t", true},  {"secret -l -T -q", true}, {" secret  -t ", true},
      {"secret -l", false}, {"secret", false},         {"-t", false}, {"-t -l", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(FixSubjectIsTest(c.pszSubj), c.fTest) << c.pszSubj;
}

TEST_F(ParseTest, TestOptionRunsNothingAndIsNotAnswered) {
  ASSERT_TRUE(MsgStartReply(kOwn, "Tarvik", kNode, "John", 0, "Report", true));
  FixSubjectOptions(pNode_, "secret -t -q -T");
  EXPECT_EQ(SendAndRead(),
            "\nList of all areas linked to node 2:5020/1\n" + std::string(41, '-') + "\n<none>\n");
}

TEST_F(ParseTest, ListAndHelpCommandsAreAnsweredOncePerRequestWithTheSameWords) {
  const std::string kList = "\nList of existing areas available for node 2:5020/1\n";
  const std::string kFilteredList = "\nList of existing areas available for node 2:5020/1 (filtered)\n";
  const std::string kLinked = "\nList of all areas linked to node 2:5020/1\n";
  struct {
    const char* pszSubj;
    const char* pszBody;
    std::string answer;
    size_t numAnswers;
    // Names the row that the repeat was found under, not the spelling in the request: "%list" is
    // reported as %LIST. The binary list case leaves the name out, because its three repeats come
    // from the rows %LIST and %LIST,B.
    const char* pszRepeat;
    size_t numRepeats;
  } const cases[] = {
      {"secret", "%LIST\r%list\r  %List  \r", kList, 1, "\n%LIST was answered above\n", 2},
      // A list with words is answered under its filtered title.
      {"secret", "%LIST\r%LIST FIDO.*\r%list  fido.* \r%LIST FIDO.* x\r", kList, 1,
       "\n%LIST was answered above\n", 1},
      {"secret", "%LIST\r%LIST FIDO.*\r%list  fido.* \r%LIST FIDO.* x\r", kFilteredList, 2,
       "\n%LIST was answered above\n", 1},
      // One command under two names, and a subject option with the line it stands for.
      {"secret", "%QUERY\r%LINKED\r", kLinked, 1, "\n%LINKED was answered above\n", 1},
      {"secret -l -L", "%LIST\r", kList, 1, "\n%LIST was answered above\n", 2},
      {"secret -I", "%info\r%INFO\r", "\nSettings of node 2:5020/1\n", 1,
       "\n%INFO was answered above\n", 2},
      {"secret", "%HELP\r%HELP\r%HELP RUS\r", "\nThe usage help file with extension", 2,
       "\n%HELP was answered above\n", 1},
      {"secret", "%RULES\r%RULES\r%RULES ECHO\r%rules echo\r", "\n... no rules were sent\n", 1,
       "\n%RULES was answered above\n", 2},
      // The binary list forms are answered with the plain list: each repeats the others.
      {"secret", "%BLIST\r%LIST\r%list, b\r%LIST ,B\r", kList, 1, " was answered above\n", 3},
      // Link commands are carried out every time.
      {"secret", "%ALL\r%ALL\r%x\r%x\r", "\nInvalid command '%x', ignored\n", 2,
       "was answered above", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszBody);
    size_t before = Netmail().size();
    // Must come before the subject options, so that what they answer is noted for the body as
    // well. With "secret -l -L" and a %LIST line, -l gives the list and both others are repeats.
    FixBeginRequest();
    ASSERT_TRUE(MsgStartReply(kOwn, "Tarvik", kNode, "John", 0, "Report", true));
    FixSubjectOptions(pNode_, c.pszSubj);
    std::string body = c.pszBody;
    FixProcessText(pNode_, body.data());
    std::string reply = SendAndRead(before);
    // The request's state is shared by the whole program. Left open, it would make RunCommand
    // treat commands of a later ReplyTo call as repeats.
    FixEndRequest();
    EXPECT_EQ(CountOf(reply, c.answer), c.numAnswers) << reply;
    EXPECT_EQ(CountOf(reply, c.pszRepeat), c.numRepeats) << reply;
  }
}

TEST_F(ParseTest, LinesPastTheRequestOutputLimitAreNotCarriedOut) {
  std::string body;
  for (int i = 1; i <= 100; ++i) body += "%x" + std::to_string(i) + "\r";
  for (uint32_t dwKilobytes : {1u, kDefaultMaxRequestOut}) {
    SCOPED_TRACE(dwKilobytes);
    // The limit is in kilobytes; FixBeginRequest multiplies it by 1024 when it starts counting, so
    // it has to be set before that call.
    cfg.dwMaxRequestOut = dwKilobytes;
    size_t before = Netmail().size();
    FixBeginRequest();
    ASSERT_TRUE(MsgStartReply(kOwn, "Tarvik", kNode, "John", 0, "Report", true));
    std::string text = body;
    bool fWhole = FixProcessText(pNode_, text.data());
    std::string reply = SendAndRead(before);
    FixEndRequest();
    // Each answer is 32 or 33 bytes: the 32nd line takes the reply past 1 KB.
    size_t numAnswered = CountOf(reply, "Invalid command");
    EXPECT_EQ(fWhole, dwKilobytes != 1);
    EXPECT_EQ(numAnswered, dwKilobytes == 1 ? 32u : 100u);
    EXPECT_EQ(CountOf(reply, "\nThis request is too large, the rest of it is ignored\n"),
              fWhole ? 0u : 1u);
    // The quote holds the lines carried out and no other.
    std::string quoted = reply.substr(reply.find(kQuoteHead) + std::strlen(kQuoteHead));
    // The answers above the quote contain "%x" too, so the count starts after the quote's heading.
    EXPECT_EQ(CountOf(quoted, "%x"), numAnswered) << quoted;
  }
}

// All items stand on one line, so the check between lines can't stop them; CarryOutItems checks
// before each item as well. The "%x" line behind them meets the same limit in WalkLines, and
// fToldTooLarge keeps the node from being told a second time.
TEST_F(ParseTest, ItemsOfOneLinePastTheRequestOutputLimitAreNotCarriedOut) {
  cfg.dwMaxRequestOut = 1;
  std::string body = "+";
  for (int i = 1; i <= 100; ++i) body += "X" + std::to_string(i) + " ";
  body += "\r%x\r";
  FixBeginRequest();
  ASSERT_TRUE(MsgStartReply(kOwn, "Tarvik", kNode, "John", 0, "Report", true));
  bool fWhole = FixProcessText(pNode_, body.data());
  std::string reply = SendAndRead();
  FixEndRequest();
  EXPECT_FALSE(fWhole);
  size_t numAnswered = CountOf(reply, "doesn't exist");
  // The bounds are loose on purpose of the answer's wording: at 23 or 24 bytes each, 1 KB is used
  // up around the 43rd item.
  EXPECT_GT(numAnswered, 30u);
  EXPECT_LT(numAnswered, 60u);
  EXPECT_EQ(CountOf(reply, "\nThis request is too large, the rest of it is ignored\n"), 1u) << reply;
  EXPECT_FALSE(Contains(reply, "Invalid command")) << reply;
}

TEST_F(ParseTest, BodiesAbove65280BytesAreRefused) {
  struct {
    size_t cb;
    bool fProcessed;
  } const cases[] = {{kMaxRequestText, true}, {kMaxRequestText + 1, false}};
  for (const auto& c : cases) {
    // Three bytes of command and blanks up to the wanted size: the walk skips the blanks, so both
    // bodies ask for the same and differ by one byte in length.
    std::string body = "%x\r" + std::string(c.cb - 3, ' ');
    ASSERT_TRUE(WriteTestMsg(pNetMail, MakeTestMsg("John", kNode, "Tarvik", kOwn, "secret", body)));
    // Counted after the request itself was written to the base, so that SendAndRead returns the
    // reply without it.
    size_t before = Netmail().size();
    uint32_t dwUid = Netmail().back().dwUid;
    MsgHandle* pMsg = MbOpenMsg(pNetMail, MbMsgReadWrite, MbUidToNumber(pNetMail, dwUid, MbUidExact));
    ASSERT_NE(pMsg, nullptr);
    // Makes sure the base stored the body without adding or dropping a byte; otherwise the two
    // cases would not lie on either side of the limit.
    ASSERT_EQ(MbTextLength(pMsg), c.cb);
    ASSERT_TRUE(MsgStartReply(kOwn, "Tarvik", kNode, "John", 0, "Report", true));
    bool fRead = true;
    Captured log = Capture([&] { fRead = FixProcessBody(pNode_, pMsg, dwUid); });
    MbCloseMsg(pMsg);
    std::string reply = SendAndRead(before);
    EXPECT_EQ(fRead, c.fProcessed);
    EXPECT_EQ(Contains(reply, "Invalid command '%x', ignored"), c.fProcessed) << c.cb;
    EXPECT_EQ(Contains(reply, "Memory allocation failure occured while processing your request,\n"
                              "Split message into smaller parts and and try again...\n"),
              !c.fProcessed);
    EXPECT_EQ(Contains(log.err, "! Msg# " + std::to_string(dwUid) + " is too long to process\n"),
              !c.fProcessed);
  }
}

TEST_F(ParseTest, EmptyBodyWritesNothing) {
  ASSERT_TRUE(WriteTestMsg(pNetMail, MakeTestMsg("John", kNode, "Tarvik", kOwn, "secret", "")));
  MsgHandle* pMsg = MbOpenMsg(pNetMail, MbMsgReadWrite, pNetMail->numHigh);
  ASSERT_NE(pMsg, nullptr);
  ASSERT_TRUE(MsgStartReply(kOwn, "Tarvik", kNode, "John", 0, "Report", true));
  // FixReadBody reports a length of zero as kEmpty, and FixAnswerBody returns true for it before
  // anything is walked or quoted. The uid is used for log lines alone, so its value doesn't matter
  // here.
  EXPECT_TRUE(FixProcessBody(pNode_, pMsg, 1));
  MbCloseMsg(pMsg);
  // Skips the request, the one message in the base before the reply.
  EXPECT_EQ(SendAndRead(1), "");
}

}  // namespace
