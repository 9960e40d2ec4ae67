// Requests for another node and notes for the SysOp as the request parser meets them:
// which node the lines are carried out for, what is answered and where the commands end.
// The replies' addressees are tested end to end (tests/e2e/from_note_test.cc).
#include "mail/req_from.h"

#include <string>
#include <vector>

#include "mail/mail_test_fixture.h"
#include "mail/req_parse.h"

namespace {

// Compared literally, so a change to the wording or the dashes of the quote heading breaks these
// tests.
const char kQuote[] =
    "\nFollowing is the original message text\n--------------------------------------\n";
const char kNotFirst[] = "\n%FROM must be the first line of a request, the rest is ignored\n";

// Runs a whole request through the scan, the line walk and the reply, so a test can compare the
// node acted for, the answer text and the note flag in one step.
class FromTest : public MailTest {
 protected:
  struct Outcome {
    NodeRec* pActing;
    std::string reply;
    bool fNote;
  };

  // One request of the sender with the body, as the scan runs it.
  Outcome Run(NodeRec* pSender, const std::string& body) {
    // The netmail area may already hold messages, so only those past this count belong to the
    // reply of this run.
    size_t before = Netmail().size();
    Outcome out{};
    FixBeginRequest();
    EXPECT_TRUE(MsgStartReply(kOwn, "Tarvik", kNode, "John", 0, "Report", true));
    // One buffer serves both ReqFromBegin and FixProcessText, because ReqFromLine recognises the
    // first line by its pointer, not its text. With a second copy, an accepted "%FROM" would be
    // answered as one that comes too late.
    std::vector<char> text(body.begin(), body.end());
    text.push_back('\0');
    Capture([&] {
      out.pActing = ReqFromBegin(pSender, text.data());
      FixProcessText(out.pActing, text.data());
      MsgSendReply();
    });
    // Read while the request is still open, before FixEndRequest.
    out.fNote = FixRequestHoldsNote();
    FixEndRequest();
    std::vector<TestMsg> msgs = Netmail();
    // A reply may span several messages; their texts are joined in order, each without one closing
    // NUL, so that the expectation is a single string.
    for (size_t i = before; i < msgs.size(); ++i) {
      std::string part = msgs[i].text;
      if (!part.empty() && part.back() == '\0') part.pop_back();
      out.reply += Lf(part);
    }
    return out;
  }
};

TEST_F(FromTest, FirstLineChoosesTheNodeAndEveryRefusalEndsTheCommands) {
  NodeRec* pSender = AddNode(kNode, "secret", fNodeActForOthers);
  NodeRec* pPlain = AddNode(NetAddr{2, 5020, 4, 0}, "plain");
  NodeRec* pTarget = AddNode(NetAddr{2, 5020, 2, 0}, "target");
  AddNode(NetAddr{2, 5020, 3, 0}, "third");
  // "%x" is no command, so each one carried out leaves this answer. Counting the answers shows how
  // far the walk came: "%FROM 2:5020/2", "%x", "%FROM 2:5020/3", "%x" gives just one, as the
  // second "%FROM" ends the commands.
  const std::string kX = "\nInvalid command '%x', ignored\n";
  // The address is cut out in two ways. "%From:2:5020/2" is one word longer than the six
  // characters of "%FROM:", so the rest of it is the address. "%FROM:" followed by a space and a
  // tab has nothing left on its line, so the address becomes "(none)" and the next line is not
  // read for it.
  struct {
    const char* pszBody;
    NodeRec* pSender;
    NodeRec* pActing;
    std::string reply;
  } const cases[] = {
      {"%FROM 2:5020/2\r%x", pSender, pTarget, kX + kQuote + "%FROM 2:5020/2\n%x\n"},
      {"%from: 2:5020/2\r%x", pSender, pTarget, kX + kQuote + "%from: 2:5020/2\n%x\n"},
      {"%From:2:5020/2\r%x", pSender, pTarget, kX + kQuote + "%From:2:5020/2\n%x\n"},
      // Parsed against the sender's address; quoted text and blank lines come before it.
      {"\r> %x\r \t%FROM 2 for Piet\r%x", pSender, pTarget,
       kX + kQuote + "\n> %x\n \t%FROM 2 for Piet\n%x\n"},
      {"%FROM 2:5020/9\r%x", pSender, pSender,
       std::string("\nNode 2:5020/9 is not known here\n") + kQuote + "%FROM 2:5020/9\n"},
      {"%FROM 2:5020/2.7\r%x", pSender, pSender,
       std::string("\nNode 2:5020/2.7 is not known here\n") + kQuote + "%FROM 2:5020/2.7\n"},
      {"%FROM: Piet\r%x", pSender, pSender,
       std::string("\nNode Piet is not known here\n") + kQuote + "%FROM: Piet\n"},
      // Without an address.
      {"%FROM\r%x", pSender, pSender,
       std::string("\nNode (none) is not known here\n") + kQuote + "%FROM\n"},
      {"%FROM: \t\r2:5020/2", pSender, pSender,
       std::string("\nNode (none) is not known here\n") + kQuote + "%FROM: \t\n"},
      {"%FROM 2:5020/2\r%x", pPlain, pPlain,
       std::string("\nNode 2:5020/4 is not allowed to act for other nodes\n") + kQuote +
           "%FROM 2:5020/2\n"},
      {"%x\r%FROM 2:5020/2\r%x", pSender, pSender,
       kX + kNotFirst + kQuote + "%x\n%FROM 2:5020/2\n"},
      // A second one, after the accepted first: the lines before it were the target's.
      {"%FROM 2:5020/2\r%x\r%FROM 2:5020/3\r%x", pSender, pTarget,
       kX + kNotFirst + kQuote + "%FROM 2:5020/2\n%x\n%FROM 2:5020/3\n"},
      {"%FROMAGE 2:5020/2", pSender, pSender,
       std::string("\nInvalid command '%FROMAGE', ignored\n") + kQuote + "%FROMAGE 2:5020/2\n"},
      {"--- tear\r%FROM 2:5020/2", pSender, pSender, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszBody);
    Outcome out = Run(c.pSender, c.pszBody);
    // A refused "%FROM" also yields the sender, so this alone cannot tell a refusal from a request
    // without "%FROM"; the reply does.
    EXPECT_EQ(out.pActing, c.pActing);
    EXPECT_EQ(out.reply, c.reply);
    EXPECT_FALSE(out.fNote);
    EXPECT_EQ(ReqFromTarget(), nullptr);  // forgotten with the request
  }
}

TEST_F(FromTest, NoteEndsTheCommandsAfterItsLine) {
  // The node lacks the flag to act for others, yet the "%FROM" after the note draws no refusal,
  // since the walk stops at the note line.
  NodeRec* pNode = AddNode(kNode, "secret");
  struct {
    const char* pszBody;
    std::string reply;
    bool fNote;
  } const cases[] = {
      {"%x\r%note: thanks\r+DEAR\r%y\r%FROM 2:5020/2",
       std::string("\nInvalid command '%x', ignored\n") + kQuote + "%x\n%note: thanks\n", true},
      {"%NOTE\r\rSysOp, please", std::string(kQuote) + "%NOTE\n", true},
      {"%x\r%NOTES", std::string("\nInvalid command '%x', ignored\n\nInvalid command '%NOTES', "
                                 "ignored\n") + kQuote + "%x\n%NOTES\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszBody);
    Outcome out = Run(pNode, c.pszBody);
    EXPECT_EQ(out.reply, c.reply);
    EXPECT_EQ(out.fNote, c.fNote);
  }
}

// Acting for another node never reaches its password, though the sender's own request
// could change the sender's.
TEST_F(FromTest, PasswordIsNotChangedForAnotherNode) {
  // With password changes allowed in general, the refusal can only come from acting for another
  // node.
  RunFlags |= fAllowPasswordChange;
  NodeRec* pSender = AddNode(kNode, "secret", fNodeActForOthers);
  NodeRec* pTarget = AddNode(NetAddr{2, 5020, 2, 0}, "target");
  Outcome out = Run(pSender, "%FROM 2:5020/2\r%PWD hacked\r%PWD hacked too");
  EXPECT_EQ(out.pActing, pTarget);
  const std::string kRefused = "\nA password is changed only by its own node, not with %FROM\n";
  // The refusal appears twice because it does not end the request, unlike a refused "%FROM". The
  // quote masks both passwords, with the same eight asterisks whatever their length.
  EXPECT_EQ(out.reply, kRefused + kRefused + kQuote + "%FROM 2:5020/2\n%PWD ********\n%PWD ********\n");
  EXPECT_STREQ(pTarget->achPassword, "target");
  EXPECT_STREQ(pSender->achPassword, "secret");
  EXPECT_FALSE(pTarget->fPasswordChanged);
}

TEST(ReqIsFromWord, TheWordAloneOrWithAColon) {
  for (const char* pszWord : {"%FROM", "%from", "%FROM:", "%From:2:5020/1"}) {
    EXPECT_TRUE(ReqIsFromWord(pszWord)) << pszWord;
  }
  // "%FRO" and the empty word fail the comparison of the first five characters, so the character
  // after them is never read. "%FROMAGE" and "%FROM-" pass it and fail on the sixth, which must be
  // a colon or the end.
  for (const char* pszWord : {"%FRO", "%FROMAGE", "FROM", "%FROM-", ""}) {
    EXPECT_FALSE(ReqIsFromWord(pszWord)) << pszWord;
  }
}

}  // namespace
