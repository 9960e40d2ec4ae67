// What a run does once it has committed: the processed request is deleted, the rescan
// command and the uplink program run, the notify file is appended to. A disk that fills
// up for good at any file operation of such a run ends it with 255 only while nothing is
// committed (or the commit record is left for the next run to finish), with the request
// still waiting; once the files are in place, whatever fails is logged and the run ends
// with its own exit code. The next run, with room again, leaves the system as one
// undisturbed run does.
#include <gtest/gtest.h>


#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/fido_system.h"
#include "testing/netmail_box.h"
#include "testing/run_program.h"
#include "testing/text_match.h"

namespace {

namespace fs = std::filesystem;

const NetAddr kAnna{2, 5020, 1, 0};

// Anna may rescan and have requests forwarded; the program uplink 2:5020/60 carries
// PROG.*; forwarded requests are noted in a notify file.
const char kOwnLines[] =
    "DetailedLog\n"
    "ForwardRequestTimeout 14\n"
    "ForwardRequestNotify @notify.txt\n"
    "AreaListSaveFile areas.lst\n"
    "NewAreaGroup A\n"
    "Node 2:5020/1 apple AB +O+R2 \"Anna Berg\"\n"
    "Node 2:5020/60 ProgPass\n"
    "EchoArea DEMO.CHAT A \"Chat\" +R\n";

class AfterCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    LayOut();
    RunResult r = Scan();
    ASSERT_EQ(r.exitCode, 3) << r.err;
    expected_ = Changed();
    ASSERT_TRUE(Contains(Read("runs"), "<DEMO.CHAT><2:5020/1>\n")) << Read("runs");
    ASSERT_TRUE(Contains(Read("runs"), "<*>")) << Read("runs");
    ASSERT_TRUE(Contains(Read("notify.txt"), "PROG.ONE\tto 2:5020/60 for 2:5020/1"));
    LayOut();
  }

  void LayOut() {
    sys_ = std::make_unique<FidoSystem>();
    std::string script = sys_->Dir().WriteScript(
        "prog.sh", "#!/bin/sh\nprintf '<%s>' \"$@\" >> " + sys_->File("runs") + "\necho >> " +
                       sys_->File("runs") + "\n");
    fs::create_directories(sys_->File("tmp"));
    sys_->Dir().Write("Tarvik.CFG", FidoSystem::OwnConfigText(sys_->Root()) + kOwnLines +
                                        "RescanCommand " + script + "\n"
                                        "UpLink 2:5020/60 @" + script + " PROG.*\n");
    sys_->Dir().Write("squish.cfg", "EchoArea DEMO.CHAT /fido/chat -$ 2:5020/2\n");
    ASSERT_TRUE(sys_->PutRequest("Anna Berg", kAnna, "apple", {"+DEMO.CHAT,R", "+PROG.ONE"}));
    original_ = Changed();
  }

  RunResult Scan(RunEnv faults = {}) {
    RunEnv env = {{"TZ", "UTC0"}, {"TRVK_NOW", "946728000"}, {"TRVKTEMP", sys_->File("tmp")}};
    return RunTarvikWithFaultsIn(sys_->Root(), {"scan"}, Appended(env, faults));
  }

  std::string Read(const std::string& name) const { return sys_->Dir().Read(name); }

  // The files the run replaces, as they stand.
  std::vector<std::string> Changed() const {
    std::vector<std::string> now;
    for (const char* pszName : kChanged) now.push_back(sys_->Dir().Read(pszName));
    return now;
  }

  bool RequestWaiting() const {
    for (const TestMsg& m : ReadTestMsgs(sys_->NetmailPath(), false)) {
      if (std::string(m.hdr.achTo) == "Tarvik" && !(m.hdr.dwAttr & kMsgRecv)) return true;
    }
    return false;
  }

  static constexpr const char* kChanged[] = {"squish.cfg", "tarvik.que", "areas.lst"};
  std::unique_ptr<FidoSystem> sys_;
  std::vector<std::string> original_, expected_;
};

TEST_F(AfterCommit, DiskThatStaysFullEndsWith255OnlyWhileNothingIsCommitted) {
  int numOps = CountFileOps([&](int n) {
    LayOut();
    return Scan(FaultEnv(n, "crash")).exitCode == 250;
  });
  int numRefused = 0, numUnfinished = 0, numCommitted = 0;
  for (int n = 1; n <= numOps; ++n) {
    SCOPED_TRACE("disk full from operation " + std::to_string(n));
    LayOut();
    RunResult r = Scan(FaultEnv(n, "stays-full"));
    bool fUnfinished = r.exitCode == 255 && Contains(r.err, "! Commit not finished");
    if (r.exitCode == 255) {
      // Nothing that waits for the commit ran, and the request is answered again.
      EXPECT_TRUE(RequestWaiting());
      EXPECT_EQ(Read("runs"), "") << r.err;
      EXPECT_FALSE(fs::exists(sys_->File("notify.txt")));
      if (fUnfinished) {
        ++numUnfinished;
        EXPECT_TRUE(fs::exists(sys_->File("Tarvik.CMT")));
      } else {
        ++numRefused;
        EXPECT_TRUE(Contains(r.err, "! Run not committed")) << r.err;
        EXPECT_EQ(Changed(), original_);
      }
    } else {
      ++numCommitted;
      EXPECT_EQ(r.exitCode, 3) << r.err;
      EXPECT_EQ(Changed(), expected_);
      EXPECT_FALSE(fs::exists(sys_->File("Tarvik.CMT")));
      // The rescan ran; the program's request file and the notify file are there, or the
      // log says why not.
      EXPECT_TRUE(Contains(Read("runs"), "<DEMO.CHAT><2:5020/1>\n")) << r.err;
      EXPECT_TRUE(Contains(Read("runs"), "<*>") || Contains(r.err, "! Can't write file: ") ||
                  Contains(r.err, "! Can't create file: "))
          << r.err;
      EXPECT_TRUE(fs::file_size(sys_->File("notify.txt")) > 0 ||
                  Contains(r.err, "! Can't write file: notify.txt ("))
          << r.err;
    }
    RunResult next = Scan();
    EXPECT_TRUE(next.exitCode >= 0 && next.exitCode <= 3) << next.err;
    EXPECT_EQ(Changed(), expected_);
    EXPECT_FALSE(RequestWaiting());
    // The record names the replacements only: what waited for a commit that the next run
    // finished is not done again, and the link is there already when the request is.
    if (!fUnfinished) {
      EXPECT_TRUE(Contains(Read("runs"), "<DEMO.CHAT><2:5020/1>\n"));
    }
  }
  EXPECT_GT(numRefused, 0);
  EXPECT_GT(numUnfinished, 0);
  EXPECT_GT(numCommitted, 0);
}

}  // namespace
