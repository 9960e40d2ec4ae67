#include "queue/que_history.h"

#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

#include "config/cfg_records.h"
#include "config/cfg_text_reader.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "mail/msg_writer.h"
#include "platform/os.h"
#include "util/uti_addr.h"
#include "util/uti_commit.h"
#include "util/uti_wild.h"

const char* const kHistoryWords[] = {"link",    "unlink",  "passive",   "active",  "create",
                                     "destroy", "forward", "fulfilled", "expired", "packer"};

namespace {

constexpr size_t kMaxMsgid = 128;  // characters of a MSGID the origin keeps
constexpr size_t kFields = 5;

// One change, written out only when the run has committed.
struct HistoryNote {
  int64_t time;
  uint8_t change;
  NetAddr addr;
  size_t origin;  // index into g_origins
  std::string tag;
};

const char kMaintenance[] = "maintenance";
const char kCommandLine[] = "command line";

std::vector<HistoryNote> g_notes;
std::vector<std::string> g_origins = {kMaintenance, kCommandLine};
size_t g_origin = 0;

// Text from outside (a tag, a MSGID) kept on its line and in its field.
std::string OneField(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    unsigned char uch = static_cast<unsigned char>(ch);
    if (uch < ' ' || uch == 0x7F) ch = '?';
  }
  return out;
}

std::string LineOf(const HistoryNote& note) {
  return UtiHistoryTime(note.time) + '\t' + kHistoryWords[note.change] + '\t' + note.tag + '\t' +
         UtiFormatAddr(note.addr) + '\t' + g_origins[note.origin] + '\n';
}

// False when the file holds a last line that a write cut short: the next line must not
// be joined to it.
bool EndsWithLineEnd(OsFile& file) {
  int64_t size = file.Size();
  char ch = '\n';
  return size <= 0 || file.ReadAt(size - 1, &ch, 1) != 1 || ch == '\n';
}

const char* Plural(size_t n) { return n == 1 ? "" : "s"; }

void ForgetNotes() {
  g_notes.clear();
  g_origins.resize(2);
}

// After the commit: every note, one write per line.
void AppendHistory() {
  const std::string& path = cfg.achHistoryFile;
  if (RunFlagSet(fTestMode)) {
    UtiLogMsg("- Hist %zu line%s to %s (test mode, not written)\n", g_notes.size(),
              Plural(g_notes.size()), path.c_str());
    ForgetNotes();
    return;
  }
  OsFile file;
  if (!file.Open(path, kOsRead | kOsWrite | kOsCreate | kOsAppend)) {
    UtiLogMsg("$ Can't open file: %s\n", path.c_str());
    ForgetNotes();
    return;
  }
  std::string start = EndsWithLineEnd(file) ? "" : "\n";
  size_t numWritten = 0;
  for (const HistoryNote& note : g_notes) {
    if (!file.Write(start + LineOf(note))) {
      UtiLogMsg("$ Can't write file: %s\n", path.c_str());
      break;
    }
    start.clear();
    ++numWritten;
  }
  UtiLogMsg("- Hist %zu line%s to %s\n", numWritten, Plural(numWritten), path.c_str());
  ForgetNotes();
}

void SetOrigin(std::string text) {
  g_origins.push_back(std::move(text));
  g_origin = g_origins.size() - 1;
}

// ---- Reading ---------------------------------------------------------------------------------

// The fields of a history line (without its line end); false when it has too few.
bool SplitFields(std::string_view line, std::string_view (&fields)[kFields]) {
  for (size_t i = 0; i + 1 < kFields; ++i) {
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return false;
    fields[i] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  fields[kFields - 1] = line;
  return true;
}

bool Matches(std::string_view (&fields)[kFields], const HistoryFilter& filter,
             const std::string& since) {
  if (!since.empty() && fields[0] < since) return false;
  if (filter.fAddress) return fields[3] == UtiFormatAddr(filter.netAddr);
  if (filter.mask.empty()) return true;
  if (fields[1] == kHistoryWords[kHistPacker]) return false;
  return UtiWildMatch(std::string(fields[2]).c_str(), filter.mask.c_str());
}

}  // namespace

void UtiHistoryNote(uint8_t change, const char* pszTag, const NetAddr& addr) {
  if (cfg.achHistoryFile.empty()) return;
  if (g_notes.empty()) UtiCommitOnCommit(AppendHistory);
  g_notes.push_back(HistoryNote{static_cast<int64_t>(OsTimeNow()), change, addr, g_origin,
                                OneField(pszTag ? pszTag : "")});
  // Written after the commit, but a request that made the change made the line.
  MsgChargeRequest(LineOf(g_notes.back()).size());
}

void UtiHistoryFromRequest(const char* pszMsgid, uint32_t numMsg, const NetAddr& netFrom) {
  if (cfg.achHistoryFile.empty()) return;
  std::string_view msgid = pszMsgid ? std::string_view(pszMsgid).substr(0, kMaxMsgid) : "";
  while (!msgid.empty() && msgid.back() == ' ') msgid.remove_suffix(1);
  std::string id = msgid.empty() ? std::to_string(numMsg) : OneField(msgid);
  SetOrigin("msg " + id + " from " + UtiFormatAddr(netFrom));
}

void UtiHistoryFromCommandLine() { g_origin = 1; }

void UtiHistoryFromMaintenance() { g_origin = 0; }

std::string UtiHistoryTime(int64_t seconds) {
  struct tm utc {};
  OsUtcTimeAt(static_cast<time_t>(seconds), utc);
  char ach[80];  // room for any int the fields may hold
  std::snprintf(ach, sizeof ach, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return ach;
}

bool UtiPrintHistory(const std::string& path, const HistoryFilter& filter) {
  if (!OsExists(path)) return true;
  CfgTextReader reader;
  if (!reader.Open(path)) {
    UtiLogMsg("$ Can't open file: %s\n", path.c_str());
    return false;
  }
  std::string since = filter.dwSince ? UtiHistoryTime(filter.dwSince) : "";
  // Lines of any length: a line is as long as its tag, and tags of the configuration
  // may be long ones.
  std::string line;
  while (reader.ReadLine(line) > 0) {
    if (line.back() != '\n') continue;  // the last line, cut short by a write
    std::string_view fields[kFields];
    if (!SplitFields(std::string_view(line).substr(0, line.size() - 1), fields)) continue;
    if (Matches(fields, filter, since)) std::fwrite(line.data(), 1, line.size(), stdout);
  }
  std::fflush(stdout);
  if (reader.Failed()) {
    UtiLogMsg("$ Can't read file: %s\n", path.c_str());
    return false;
  }
  return true;
}

void UtiHistoryReset() {
  ForgetNotes();
  g_origin = 0;
}
