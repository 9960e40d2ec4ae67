// Password changes by request (%PWD): the new password replaces only the password token
// of the node's Node line, counts from the next run on, and shows nowhere: not in the
// reply, its quote, the log file, standard output or standard error of a verbose run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/fido_system.h"
#include "testing/netmail_box.h"
#include "testing/run_program.h"
#include "testing/text_match.h"

namespace {

const NetAddr kAnna{2, 5020, 1, 0};
const NetAddr kBea{2, 5020, 2, 0};
const NetAddr kCarl{2, 5020, 3, 0};
const NetAddr kDora{2, 5020, 4, 0};

// Anna's line has a tab, double blanks (the field after them stays at its column, so
// a longer password leaves one), a comment and a DOS line end, all of which stay;
// Bea's password comes from a password list.
const char kNodeLines[] =
    "PasswordList passwords.lst\n"
    "Node 2:5020/1\tapple  AB +K   \"Anna Berg\" ; the hub's friend\r\n"
    "Node 2:5020/2 * A \"Bea\"\n"
    "node 2:5020/3 plum\n"
    "Node 5020/4 fig A ; two changes in one request\n"
    "EchoArea DEMO.CHAT A \"Anything goes\"\n";

RunResult Scan(const FidoSystem& sys) { return RunTarvikIn(sys.Root(), {"scan", "/v"}); }

void Request(const FidoSystem& sys, const std::string& from, const NetAddr& orig,
             const std::string& password, const std::string& text) {
  ASSERT_TRUE(sys.PutRequestText(from, orig, password, text));
}

// The texts of the messages written to the name, line feeds for carriage returns.
std::vector<std::string> TextsTo(const FidoSystem& sys, const std::string& to) {
  return ReadTestTextsTo(sys.NetmailPath(), false, to);
}

// The one reply to the name.
std::string ReplyTo(const FidoSystem& sys, const std::string& to) {
  std::vector<std::string> texts = TextsTo(sys, to);
  EXPECT_EQ(texts.size(), 1u) << to;
  return texts.empty() ? "" : texts[0];
}

void ClearNetmail(const FidoSystem& sys) {
  for (const auto& entry : std::filesystem::directory_iterator(sys.NetmailPath())) {
    std::filesystem::remove(entry.path());
  }
}

// The own file with each (old, new) piece replaced once.
std::string Replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& pieces) {
  for (const auto& [from, to] : pieces) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

TEST(PasswordChange, NewPasswordReplacesTheTokenAndIsShownNowhere) {
  FidoSystem sys(std::string("LogFile tarvik.log\nDetailedLog\nAllowPasswordChange\n") + kNodeLines);
  sys.Dir().Write("squish.cfg", "EchoArea DEMO.CHAT /fido/chat -$ 2:5020/1\n");
  sys.Dir().Write("passwords.lst", "2:5020/2 pear\n");
  std::string own = sys.Dir().Read("Tarvik.CFG");

  Request(sys, "Anna Berg", kAnna, "apple", "%pwd Orange7\r");
  Request(sys, "Bea", kBea, "pear", "%PWD Banana8\r");
  Request(sys, "Carl", kCarl, "plum",
          "%PWD two Words9\r%PWD Seventeen_chars_x\r%PWD *\r%PWD\r  %PWD\tTabbed7 x\r");
  Request(sys, "Dora", kDora, "fig", "%PWD First1\r%PWD Second2\r");
  RunResult first = Scan(sys);
  ASSERT_EQ(first.exitCode, 1) << first.err;

  std::string anna = ReplyTo(sys, "Anna Berg");
  EXPECT_TRUE(Contains(anna, "\nPassword changed for node 2:5020/1\n")) << anna;
  EXPECT_TRUE(Contains(anna, "--------------------------------------\n%pwd ********\n")) << anna;
  EXPECT_TRUE(Contains(ReplyTo(sys, "Bea"),
                       "\nThe password of node 2:5020/2 is kept in a password list, ask the SysOp\n"));
  std::string carl = ReplyTo(sys, "Carl");
  EXPECT_EQ(CountOf(carl, "\nInvalid new password, not changed\n"), 5u) << carl;
  EXPECT_TRUE(Contains(carl, "\n%PWD ********\n%PWD ********\n%PWD ********\n%PWD\n  %PWD ********\n"))
      << carl;
  // The last of two changes in one request is the one that stands.
  EXPECT_EQ(CountOf(ReplyTo(sys, "Dora"), "\nPassword changed for node 2:5020/4\n"), 2u);

  // Only the two password tokens changed; the list file is the SysOp's and stays.
  EXPECT_EQ(sys.Dir().Read("Tarvik.CFG"),
            Replaced(own, {{"Node 2:5020/1\tapple  AB", "Node 2:5020/1\tOrange7 AB"},
                           {"Node 5020/4 fig A", "Node 5020/4 Second2 A"}}));
  EXPECT_EQ(sys.Dir().Read("Tarvik.BAK"), own);
  EXPECT_EQ(sys.Dir().Read("passwords.lst"), "2:5020/2 pear\n");
  EXPECT_TRUE(Contains(first.err, "* Password of node 2:5020/1 changed by request\n")) << first.err;
  EXPECT_TRUE(Contains(first.err, "- Trvk Node 2:5020/4 (password updated)\n")) << first.err;

  std::string replies;
  for (const TestMsg& m : ReadTestMsgs(sys.NetmailPath(), false)) replies += m.text;
  const std::string seen[] = {first.out, first.err, sys.Dir().Read("tarvik.log"), replies};
  for (const std::string& text : seen) {
    for (const char* pszSecret :
         {"Orange7", "Banana8", "Words9", "Seventeen", "Tabbed7", "First1", "Second2"}) {
      EXPECT_FALSE(Contains(text, pszSecret)) << pszSecret << " in:\n" << text;
    }
  }

  // The next run takes only the new passwords.
  ClearNetmail(sys);
  Request(sys, "Anna Berg", kAnna, "apple", "%QUERY\r");
  Request(sys, "Anna Berg", kAnna, "orange7", "%QUERY\r");
  Request(sys, "Dora", kDora, "First1", "%QUERY\r");
  Request(sys, "Dora", kDora, "Second2", "%QUERY\r");
  RunResult second = Scan(sys);
  ASSERT_EQ(second.exitCode, 1) << second.err;
  for (const char* pszTo : {"Anna Berg", "Dora"}) {
    std::vector<std::string> texts = TextsTo(sys, pszTo);
    ASSERT_EQ(texts.size(), 2u) << pszTo;
    EXPECT_EQ(CountOf(texts[0] + texts[1], "is invalid for node"), 1u) << pszTo;
    EXPECT_EQ(CountOf(texts[0] + texts[1], "Following is the original message text"), 1u) << pszTo;
  }
  EXPECT_TRUE(Contains(second.err, "! Invalid password from 2:5020/1\n")) << second.err;
  EXPECT_TRUE(Contains(second.err, "! Invalid password from 2:5020/4\n")) << second.err;
}

TEST(PasswordChange, WithoutTheKeywordNothingChanges) {
  FidoSystem sys("Node 2:5020/1 apple\n");
  std::string own = sys.Dir().Read("Tarvik.CFG");
  Request(sys, "Anna Berg", kAnna, "apple", "%PWD Orange7\r");
  RunResult r = Scan(sys);
  ASSERT_EQ(r.exitCode, 1) << r.err;
  std::string reply = ReplyTo(sys, "Anna Berg");
  EXPECT_TRUE(Contains(reply, "\nSorry, this system does not accept password changes\n")) << reply;
  EXPECT_TRUE(Contains(reply, "\n%PWD ********\n")) << reply;
  EXPECT_EQ(sys.Dir().Read("Tarvik.CFG"), own);
  EXPECT_FALSE(std::filesystem::exists(sys.File("Tarvik.BAK")));
  EXPECT_FALSE(Contains(r.out + r.err, "Orange7"));
}

// Neither a node acting for another (%FROM) nor an uplink changes a password: the
// uplink's is the one this system sends upstream.
TEST(PasswordChange, NotForAnotherNodeNorForAnUplink) {
  FidoSystem sys("AllowPasswordChange\n"
                 "Node 2:5020/1 apple +M\n"
                 "Node 2:5020/2 pear\n"
                 "Node 2:5020/100 upsecret\n"
                 "UpLink 2:5020/100 AreaFix *\n");
  std::string own = sys.Dir().Read("Tarvik.CFG");
  const NetAddr kUplink{2, 5020, 100, 0};
  Request(sys, "Anna Berg", kAnna, "apple", "%FROM 2:5020/100\r%PWD hacked\r");
  Request(sys, "Anna Berg", kAnna, "apple", "%FROM 2:5020/2\r%PWD newpear\r");
  Request(sys, "Up Link", kUplink, "upsecret", "%PWD newup\r");
  RunResult r = Scan(sys);
  ASSERT_EQ(r.exitCode, 1) << r.err;

  const std::string kNotWithFrom = "\nA password is changed only by its own node, not with %FROM\n";
  std::vector<std::string> anna = TextsTo(sys, "Anna Berg");  // the copies of both
  ASSERT_EQ(anna.size(), 2u);
  for (const std::string& text : anna) EXPECT_TRUE(Contains(text, kNotWithFrom)) << text;
  EXPECT_TRUE(Contains(ReplyTo(sys, "Up Link"),
                       "\nThe password of node 2:5020/100 is used for its uplink, ask the SysOp\n"));
  for (const TestMsg& m : ReadTestMsgs(sys.NetmailPath(), false)) {
    EXPECT_FALSE(Contains(m.text, "Password changed")) << m.text;
  }
  EXPECT_EQ(sys.Dir().Read("Tarvik.CFG"), own);
  EXPECT_FALSE(std::filesystem::exists(sys.File("Tarvik.BAK")));
}
