// %PWD: which new passwords are taken, the refusals in their order, and what a change
// leaves in the node record for the update of the own file.
#include "requests/exe_password.h"

#include <string>
#include <vector>

#include "config/cfg_ops.h"
#include "mail/mail_test_fixture.h"
#include "requests/exe_remote.h"

namespace {

TEST(ExeValidPassword, OneToSixteenPrintableCharactersButNotTheListMark) {
  struct {
    std::string password;
    bool fValid;
  } const cases[] = {
      {"a", true},
      {std::string(16, 'p'), true},
      {"p;w,\"x%-*!~", true},
      {"**", true},
      {"", false},
      {std::string(17, 'p'), false},
      {"*", false},
      {"two words", false},
      {"tab\there", false},
      {"ctl\x01", false},
      {"caf\xe9", false},
      {"del\x7f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ExeValidPassword(c.password.c_str()), c.fValid) << c.password;
}

class PasswordTest : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    RunFlags = fConsoleEcho | fDetailedLog;
    pNode_ = AddNode(kNode, "Old");
  }

  // ExePassword with the argument as the request parser builds it: the word, its zero
  // and the rest of the line.
  Captured Pwd(const std::string& word, const std::string& rest = "") {
    std::vector<char> arg(256, '\0');
    word.copy(arg.data(), word.size());
    rest.copy(arg.data() + word.size() + 1, rest.size());
    return Capture([&] { result_ = ExePassword(pNode_, arg.data()); });
  }

  NodeRec* pNode_ = nullptr;
  bool result_ = false;
};

const char kInvalid[] = "\nInvalid new password, not changed\n";

TEST_F(PasswordTest, RefusalsLeaveThePasswordAsItWas) {
  struct {
    uint32_t dwFlags;
    bool fListed;
    bool fUplink;
    std::string word, rest;
    const char* pszReply;
  } const cases[] = {
      // The keyword is asked first, then whether the node is an uplink, the password
      // list next, the new password last; the node becomes an uplink at the first case
      // that says so.
      {0, true, false, "bad pw", "x", "\nSorry, this system does not accept password changes\n"},
      {fAllowPasswordChange, true, false, "bad pw", "x",
       "\nThe password of node 2:5020/1 is kept in a password list, ask the SysOp\n"},
      {fAllowPasswordChange, false, false, "New", "Pw", kInvalid},
      {fAllowPasswordChange, false, false, std::string(17, 'n'), "", kInvalid},
      {fAllowPasswordChange, false, false, "*", "", kInvalid},
      {fAllowPasswordChange, true, true, "Good", "",
       "\nThe password of node 2:5020/1 is used for its uplink, ask the SysOp\n"},
      {0, true, true, "Good", "", "\nSorry, this system does not accept password changes\n"},
  };
  // %PWD without an argument.
  RunFlags = fConsoleEcho | fAllowPasswordChange;
  pNode_->fListedPassword = false;
  Captured got = Capture([&] { result_ = ExePassword(pNode_, nullptr); });
  EXPECT_EQ(got.out, kInvalid);
  EXPECT_FALSE(result_);
  UplinkRec* pUplink = UtiNewRec<UplinkRec>();
  pUplink->pNode = pNode_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    RunFlags = fConsoleEcho | fDetailedLog | c.dwFlags;
    pNode_->fListedPassword = c.fListed;
    if (c.fUplink && !cfg.pUplinks) UtiAppendUplink(pUplink);
    Captured got = Pwd(c.word, c.rest);
    EXPECT_EQ(got.out, c.pszReply);
    EXPECT_EQ(got.err, "");
    EXPECT_FALSE(result_);
    EXPECT_STREQ(pNode_->achPassword, "Old");
    EXPECT_FALSE(pNode_->fPasswordChanged);
  }
}

TEST_F(PasswordTest, NewPasswordCountsAtOnceAndMarksTheNodeForTheUpdate) {
  RunFlags |= fAllowPasswordChange;
  std::string longest(16, 'L');
  Captured got = Pwd(longest);
  EXPECT_TRUE(result_);
  EXPECT_EQ(got.out, "\nPassword changed for node 2:5020/1\n");
  EXPECT_EQ(got.err, "* Password of node 2:5020/1 changed by request\n");
  EXPECT_EQ(pNode_->achPassword, longest);
  EXPECT_TRUE(pNode_->fPasswordChanged);
  // A second change in the same request replaces the first.
  Pwd("b");
  EXPECT_STREQ(pNode_->achPassword, "b");
}

}  // namespace
