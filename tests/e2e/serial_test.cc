// MSGID serials across runs: two runs started together (test mode answers the same
// requests in both) never give two messages the same MSGID.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "testing/mail_system.h"
#include "testing/run_program.h"

namespace {

std::string Msgid(const std::string& ctrl) {
  size_t at = ctrl.find("\001MSGID: ");
  if (at == std::string::npos) return "";
  // The search starts one past the opening \001, which would otherwise be found as its own end and
  // give an empty string. Without a closing \001 the rest of the text is taken.
  size_t end = ctrl.find('\001', at + 1);
  return ctrl.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST(SerialRuns, TwoRunsAtOnceHandOutNoSerialTwice) {
  constexpr int kRequests = 20;
  MailSystem sys(false, "UseMSGID\n");
  for (int i = 0; i < kRequests; ++i) {
    ASSERT_TRUE(sys.PutRequest("John Doe", MailSystem::kJohn, "Secret", "%bogus\r"));
  }
  RunSpec spec;
  spec.cwd = sys.Root();
  spec.args = {"scan", "/c" + sys.OwnConfigPath(), "/x"};
  RunResult a, b;
  // Each thread writes only its own result, and both are joined before either result is read.
  std::thread first([&] { a = RunTarvik(spec); });
  std::thread second([&] { b = RunTarvik(spec); });
  first.join();
  second.join();
  ASSERT_EQ(a.exitCode, 1) << a.err;
  ASSERT_EQ(b.exitCode, 1) << b.err;

  std::set<std::string> msgids;
  int numReplies = 0;
  for (const TestMsg& m : sys.Messages()) {
    if (std::string(m.hdr.achTo) != "John Doe") continue;
    ++numReplies;
    std::string msgid = Msgid(m.ctrl);
    EXPECT_FALSE(msgid.empty());
    // insert gives false in second for a string already in the set, whichever run wrote it.
    EXPECT_TRUE(msgids.insert(msgid).second) << "twice: " << msgid;
  }
  // Two runs over 20 requests make 40 replies; without this count, a run that answered nothing
  // would still pass the uniqueness check.
  EXPECT_EQ(numReplies, 2 * kRequests);
}

}  // namespace
