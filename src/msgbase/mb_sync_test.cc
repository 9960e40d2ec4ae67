// MbSyncWritten under a full disk: a writer (this binary started again, since the platform
// layer reads the failing operation's number once per process) writes messages and then
// flushes them, with each of its file operations failing in turn. Every flush that fails
// must make MbSyncWritten fail, and the operations at which it does are its flushes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "msgbase/mb_int.h"
#include "testing/temp_dir.h"

namespace {

constexpr const char* kRootVar = "TRVK_MBSYNC_ROOT";
constexpr const char* kCaseVar = "TRVK_MBSYNC_CASE";

// The writer's exit codes besides gtest's own.
constexpr int kSynced = 0;
constexpr int kWriteFailed = 3;
constexpr int kSyncFailed = 4;

// What the writer writes before it flushes, and how many flushes that takes.
struct SyncCase {
  const char* pszName;
  bool fFolderExists;     // "mail" is there already; otherwise the area makes it
  int numMsgs;            // messages written into "mail"
  bool fTakeOneBack;      // the first of them is killed again
  bool fSquish;           // then one message into the Squish base "base"
  size_t numFlushes;
};
const SyncCase kCases[] = {
    {"two messages", true, 2, false, false, 3},                // two files, the folder
    {"one taken back", true, 2, true, false, 2},               // the gone one needs nothing
    {"a Squish base", true, 0, false, true, 3},                // .sqd, .sqi and their folder
    {"into a folder made", false, 1, false, false, 3},         // and the folder above it
    {"past the limit", true, int(kMbSyncEachMax), false, false, 1},  // one of the file system
};

int RunWriter(const std::string& root, size_t iCase, int numFailAt) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv(kRootVar, root.c_str(), 1);
    setenv(kCaseVar, std::to_string(iCase).c_str(), 1);
    setenv("TRVK_FAIL_FILE_OP", std::to_string(numFailAt).c_str(), 1);
    setenv("TRVK_FAIL_MODE", "full", 1);
    execl("/proc/self/exe", "msgbase_test", "--gtest_filter=MbSyncWriter.WritesThenFlushes",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A writer that synced has not yet shown that the failing operation lies past all of its
// operations: a failed flush of a file that is gone is rightly ignored. This many synced
// runs in a row do show it.
constexpr int kSyncedInARow = 4;

TEST(MbSync, EveryFlushOfTheWrittenFilesIsChecked) {
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
    const SyncCase& c = kCases[i];
    size_t numSyncFailures = 0;
    int numSynced = 0;
    for (int numFailAt = 1; numFailAt < 200 && numSynced < kSyncedInARow; ++numFailAt) {
      TempDir dir;
      int rc = RunWriter(dir.Path(), i, numFailAt);
      ASSERT_TRUE(rc == kSynced || rc == kWriteFailed || rc == kSyncFailed)
          << c.pszName << ": writer ended with " << rc << " at operation " << numFailAt;
      numSynced = rc == kSynced ? numSynced + 1 : 0;
      if (rc == kSyncFailed) ++numSyncFailures;
    }
    EXPECT_EQ(numSynced, kSyncedInARow) << c.pszName;
    EXPECT_EQ(numSyncFailures, c.numFlushes) << c.pszName;
  }
}

// ---- The writer -----------------------------------------------------------------------------

bool WriteMsg(AreaHandle* pArea) {
  MsgHandle* pMsg = MbOpenMsg(pArea, MbMsgCreate, MbMsgNew);
  if (!pMsg) return false;
  MsgHeader hdr{};
  std::strcpy(hdr.achFrom, "Tarvik");
  std::strcpy(hdr.achTo, "SysOp");
  std::strcpy(hdr.achSubj, "Reply");
  hdr.netOrig = {2, 5020, 1, 0};
  hdr.netDest = {2, 5020, 2, 0};
  const char achText[] = "Area linked.\r";
  bool fOk = MbWriteMsg(pMsg, 0, &hdr, achText, sizeof achText - 1, sizeof achText - 1, 0,
                        nullptr) == 0;
  return MbCloseMsg(pMsg) == 0 && fOk;
}

bool WriteCase(const std::string& root, const SyncCase& c) {
  std::string folder = root + "/mail";
  if (c.fFolderExists && !OsMakeDir(folder)) return false;
  AreaHandle* pArea = MbOpenArea(folder.c_str(), MbAreaCreate, MbKindFolder);
  if (!pArea) return false;
  bool fOk = true;
  for (int i = 0; i < c.numMsgs && fOk; ++i) fOk = WriteMsg(pArea);
  if (fOk && c.fTakeOneBack) fOk = MbKillMsg(pArea, 1) == 0;
  fOk = MbCloseArea(pArea) == 0 && fOk;
  if (fOk && c.fSquish) {
    AreaHandle* pBase = MbOpenArea((root + "/base").c_str(), MbAreaCreate, MbKindSquish);
    fOk = pBase && WriteMsg(pBase);
    if (pBase) fOk = MbCloseArea(pBase) == 0 && fOk;
  }
  return fOk;
}

// Does nothing unless started by the test above.
TEST(MbSyncWriter, WritesThenFlushes) {
  const char* pszRoot = std::getenv(kRootVar);
  const char* pszCase = std::getenv(kCaseVar);
  if (!pszRoot || !pszCase) GTEST_SKIP() << "started only by the full disk test";
  MbInitInfo info{};
  MbStartup(&info);
  bool fWritten = WriteCase(pszRoot, kCases[std::strtoul(pszCase, nullptr, 10)]);
  int rc = !fWritten ? kWriteFailed : MbSyncWritten() == 0 ? kSynced : kSyncFailed;
  MbShutdown();
  std::_Exit(rc);
}

}  // namespace
