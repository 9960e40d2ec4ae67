// The two configuration files of arbitrary text (the own file, a form feed, Squish's
// file) read whole as start-up reads them, links changed the way requests change them
// (added, removed, made active or passive, an area destroyed, one created), both files
// written back by the update through the run's commit and read once more: the records
// read again must be the records the update wrote out. A fatal configuration error
// comes back here as an exception (UtiCatchExitStops) and ends the input.
//
// The names of the two files, the queue file and the log are set before reading, so no
// keyword of the input makes the update write anywhere but the temporary folder; inputs
// that name device or kernel files are skipped, since a keyword may read a named file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/cfg_ops.h"
#include "config/cfg_reader.h"
#include "config/cfg_records.h"
#include "config/cfg_update.h"
#include "frame/alloc.h"
#include "frame/fatal.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "fuzz_folder.h"
#include "fuzz_records.h"
#include "platform/os.h"
#include "util/uti_commit.h"
#include "util/uti_list.h"
#include "util/uti_strings.h"

namespace {

std::string strFolder;

std::string In(const char* pszName) { return strFolder + "/" + pszName; }

const char* const kFiles[] = {"Tarvik.CFG", "Tarvik.BAK", "Tarvik.$$$", "Squish.cfg", "Squish.BAK",
                              "Squish.$$$", "Tarvik.LCK", "Tarvik.CMT", "fuzz.log"};

void RemoveFiles() {
  for (const char* pszName : kFiles) OsDelete(In(pszName));
}

void RemoveFolder() {
  RemoveFiles();
  OsRemoveDir(strFolder);
}

void SetUpOnce() {
  if (!strFolder.empty()) return;
  strFolder = FuzzNewFolder("cfg");
  std::atexit(RemoveFolder);
}

// The state of a process that has read nothing yet.
void FreshState() {
  CfgResetSettings();
  CfgClearIndexes();
  CfgForgetFileStamps();
  pChanges = nullptr;
  wCfgSeen = 0;
  RunFlags = 0;
  wCommand = kCmdScan;
  numCfgLine = 0;
  achAllGroups.clear();
  achCfgFile = In("Tarvik.CFG");
  achSqshCfgFile = In("Squish.cfg");
  achQueFile = In("tarvik.que");
  achLogFile = In("fuzz.log");
  UtiLogReset();
  static std::vector<char> buf(16384);
  cbWorkBuf = uint16_t(buf.size());
  pchWorkBuf = buf.data();
}

// A small generator so the changes follow from the input and a crash repeats.
struct Picker {
  uint32_t state;
  uint32_t Next(uint32_t n) {
    state = state * 1103515245u + 12345u;
    return n ? (state >> 8) % n : 0;
  }
};

// Links added, removed and switched, one area destroyed and one created, as requests
// and area creation leave the records for the update.
void ChangeRecords(Picker& pick) {
  std::vector<NetAddr> addrs = {NetAddr{2, 5020, 1, 0}, NetAddr{2, 5020, 1, 5},
                                NetAddr{1, 1, 1, 0}};
  for (const NodeRec* p = cfg.pNodes; p && addrs.size() < 16; p = p->pNext)
    addrs.push_back(p->netAddr);
  std::vector<AreaRec*> areas;
  for (AreaRec* p = cfg.pAreas; p; p = p->pNext) areas.push_back(p);
  for (AreaRec* pArea : areas) {
    const NetAddr& addr = addrs[pick.Next(uint32_t(addrs.size()))];
    switch (pick.Next(4)) {
      case 0:
        UtiAddLink(pArea, addr, pick.Next(2) == 0);
        break;
      case 1:
        if (pArea->pLinks) UtiRemoveLink(pArea, pArea->pLinks->netAddr);
        break;
      case 2:
        if (pArea->pLinks) UtiSwitchLink(pArea, pArea->pLinks, !(pArea->pLinks->flags & fActive));
        break;
      default:
        break;
    }
  }
  if (!areas.empty() && pick.Next(2) == 0) {
    AreaRec* pDead = areas[pick.Next(uint32_t(areas.size()))];
    UtiUnlinkArea(pDead);
    DestroyedRec* pRec = UtiNewRec<DestroyedRec>();
    pRec->pArea = pDead;
    pRec->pnodeBy = cfg.pNodes;
    UtiListInsert(&cfg.pDestroyed, pRec, -1);
  }
  if (pick.Next(2) == 0 && !UtiFindArea("FUZZ.NEW.AREA")) {
    AreaRec* pNew = UtiCreateArea("FUZZ.NEW.AREA", 'F');
    pNew->flags |= fCreated;
    pNew->pszPath = UtiStrDup("/fido/fuzz.new");
    pNew->pszSqshFlags = UtiStrDup(pick.Next(2) ? "-$" : "-0 -$");
    UtiAddLink(pNew, addrs[pick.Next(uint32_t(addrs.size()))], true);
    UtiAddLink(pNew, addrs[pick.Next(uint32_t(addrs.size()))], false);
  }
}

bool WriteFile(const std::string& path, const std::string& text) {
  OsFile file;
  return file.Open(path, kOsWrite | kOsCreate | kOsTruncate) && (text.empty() || file.Write(text));
}

bool NamesSystemFiles(const std::string& input) {
  std::string folded = input;
  for (char& ch : folded) ch = char(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
  for (const char* pszPart : {"dev/", "proc/", "sys/", "run/", "fd/"}) {
    if (folded.find(pszPart) != std::string::npos) return true;
  }
  return false;
}

bool UpdateBoth() {
  UtiCommitReset();
  if (!UtiCommitLock(In("Tarvik.LCK"), In("Tarvik.CMT"))) std::abort();
  bool fOk = CfgUpdateFile(CfgFileKind::kSqsh) && CfgUpdateFile(CfgFileKind::kOwn);
  return UtiCommitRun() && fOk;
}

// Reads, changes, updates and reads again. Returns normally only when every step passed
// without a fatal stop.
void RoundTrip(const std::string& own, const std::string& sqsh, uint32_t dwSeed) {
  if (!WriteFile(achCfgFile, own) || !WriteFile(achSqshCfgFile, sqsh)) return;
  CfgReadConfig();
  Picker pick{dwSeed};
  ChangeRecords(pick);
  std::string expected = FuzzRecordsText();
  if (!UpdateBoth()) return;  // an update that gives up logs why and leaves the files

  FreshState();
  CfgReadConfig();
  if (FuzzRecordsText() != expected) {
    std::string ownNow, sqshNow;
    OsReadFile(achCfgFile, ownNow);
    OsReadFile(achSqshCfgFile, sqshNow);
    std::string report = "Records written:\n" + expected + "\nRecords read again:\n" +
                         FuzzRecordsText() + "\nFiles:\n" + ownNow + "\f" + sqshNow + "\n";
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t cbData) {
  SetUpOnce();
  std::string input(reinterpret_cast<const char*>(pbData), cbData);
  if (NamesSystemFiles(input)) return 0;
  size_t cut = input.find('\f');
  std::string own = input.substr(0, cut);
  std::string sqsh = cut == std::string::npos ? std::string() : input.substr(cut + 1);
  uint32_t dwSeed = 0;
  for (unsigned char ch : input) dwSeed = dwSeed * 31 + ch;

  FreshState();
  UtiCatchExitStops(true);
  int code = 0;
  try {
    RoundTrip(own, sqsh, dwSeed);
  } catch (const UtiExitStop& stop) {
    code = stop.code;
  }
  // TRVK_FUZZ_SHOW shows how each input ended (0, or the exit code of a fatal stop).
  if (OsGetEnv("TRVK_FUZZ_SHOW")) std::fprintf(stderr, "exit %d\n", code);
  UtiCatchExitStops(false);
  UtiCommitReset();
  UtiLogReset();
  RemoveFiles();
  return 0;
}
