/*
 * Turns the areas created and the notify records of a run into announcement texts and hands them
 * to their targets. Each public function gathers lines that belong together into one text no
 * larger than the work buffer, marks their sources as reported, and passes text, count and heading
 * function to Deliver. Deliver sends netmail and echomail at once but stores file text in
 * g_fileNotes, which AppendFileNotes writes out as a commit callback. The marks on areas and
 * records drive the repetition: whatever did not fit or belongs to another minute stays unmarked
 * and is picked up by a later call.
 */
#include "queue/que_announce.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "config/cfg_ops.h"
#include "frame/log.h"
#include "frame/run_state.h"
#include "mail/msg_writer.h"
#include "platform/os.h"
#include "queue/que_file.h"
#include "queue/que_notify.h"
#include "util/uti_addr.h"
#include "util/uti_commit.h"
#include "util/uti_wild.h"

namespace {

const char kRobotName[] = "Tarvik";
const char kUnknownArea[] = "! Can't post notification to an unknown area %s\n";
const char kUnknownIdleArea[] = "! Can't post notification message to unknown area %s\n";

// Where one kind of notification goes; each array ends at its first empty entry.
struct Targets {
  // Ends at the first address with zone 0. The two lists below end at a null pointer, and the
  // loops read at most kMaxList16 entries of each.
  const NetAddr* anet;
  char* const* apszArea;
  char* const* apszFile;
};

// Copies just the pointers, so the lists stay owned by the settings. The settings pointer must not
// be null.
Targets NewAreaTargets(const NewAreaInfo* p) { return {p->anetNotify, p->apszNotifyArea, p->apszNotifyFile}; }
Targets FreqTargets() { return {cfg.anetFreqNotify, cfg.apszFreqNotifyArea, cfg.apszFreqNotifyFile}; }
Targets IdleTargets() { return {cfg.anetIdleNotify, cfg.apszIdleNotifyArea, cfg.apszIdleNotifyFile}; }

// One notify file's text, appended once the run has committed (never in test mode).
struct FileNote {
  std::string path;
  std::string text;
};
// Filled by Deliver and emptied by AppendFileNotes. Being empty also means that no commit callback
// is pending for it.
std::vector<FileNote> g_fileNotes;

void AppendFileNotes() {
  for (const FileNote& note : g_fileNotes) {
    if (RunFlagSet(fTestMode)) {
      UtiLogMsg("- Make %s (test mode, not written)\n", note.path.c_str());
      continue;
    }
    OsFile file;
    if (!file.Open(note.path, kOsWrite | kOsCreate | kOsAppend)) {
      UtiLogMsg("$ Can't open file: %s\n", note.path.c_str());
      // A failed open skips this note alone; the remaining files still get theirs.
      continue;
    }
    UtiLogMsg("- Make %s\n", note.path.c_str());
    // One write: a crash leaves this notification whole or not at all.
    if (!file.Write(note.text)) UtiLogMsg("$ Can't write file: %s\n", note.path.c_str());
  }
  // Emptying the list lets the next Deliver with a file target register the callback again.
  g_fileNotes.clear();
}

std::string Format(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* pszFormat, ...) {
  // Text beyond 1023 characters is cut off, so callers limit tags and descriptions with %.128s.
  char ach[1024];
  va_list args;
  va_start(args, pszFormat);
  std::vsnprintf(ach, sizeof ach, pszFormat, args);
  va_end(args);
  return ach;
}

const char* Plural(size_t n) { return n > 1 ? "s" : ""; }
const char* HaveHas(size_t n) { return n > 1 ? "have" : "has"; }
std::string Now() { return UtiFormatTime(static_cast<uint32_t>(OsTimeNow())); }

// The list text, kept within the work buffer. False when the line does not fit.
bool AppendLine(std::string& text, const std::string& line) {
  // The extra 1 keeps one byte of the buffer size free: with a size of 100 and 60 characters
  // present, a line of 39 fits and one of 40 does not. On false the text is unchanged, so the
  // caller can deliver what it has.
  if (text.size() + line.size() + 1 > cbWorkBuf) return false;
  text += line;
  return true;
}

using HeadingFn = std::string (*)(const NetAddr& netSystem, size_t n, uint32_t dwMinute);

// Netmail to each address, a post into each area, and the file text for each file.
void Deliver(const Targets& t, const std::string& text, size_t n, uint32_t dwMinute,
             HeadingFn fnHeading, const char* pszUnknownArea, const std::string& fileHeading) {
  for (int i = 0; i < kMaxList16 && t.anet[i].zone; ++i) {
    const NetAddr& target = t.anet[i];
    const NodeRec* pNode = UtiFindNode(target);
    // The heading is built anew for each target because it names our own address, which depends on
    // the address written to.
    NetAddr netSystem = UtiMatchOwnAddr(target);
    MsgSendNetmail(netSystem, kRobotName, target, UtiNodeSysop(pNode), UtiNodeMsgAttr(pNode),
                   fnHeading(netSystem, n, dwMinute).c_str(), text.c_str());
  }
  for (int i = 0; i < kMaxList16 && t.apszArea[i]; ++i) {
    const AreaRec* pArea = UtiFindArea(t.apszArea[i]);
    if (!pArea) {
      UtiLogMsg(pszUnknownArea, t.apszArea[i]);
      continue;
    }
    NetAddr netSystem = UtiAreaAddress(pArea);
    MsgPostEcho(pArea, netSystem, kRobotName, netSystem, "All", kAttrLocal,
                fnHeading(netSystem, n, dwMinute).c_str(), text.c_str());
  }
  // Without a file target there is no note to build and no callback to register.
  if (!t.apszFile[0]) return;
  // The heading, dashes as long as its line, an empty line, then the list.
  std::string note = fileHeading + std::string(fileHeading.size() - 2, '-') + "\n\n";
  // List lines end in a carriage return, as the messages use them; the file gets line feeds
  // instead.
  for (char ch : text) note += ch == '\r' ? '\n' : ch;
  for (int i = 0; i < kMaxList16 && t.apszFile[i]; ++i) {
    // Registers once per batch. Registering for each note would run the callback again on a list
    // it has already emptied.
    if (g_fileNotes.empty()) UtiCommitOnCommit(AppendFileNotes);
    g_fileNotes.push_back(FileNote{t.apszFile[i], note});
  }
}

// ---- New areas -----------------------------------------------------------------------------

NetAddr CreatorAddress(const NodeRec* pCreator) { return pCreator ? pCreator->netAddr : netPrimary; }

// HeadingFn has no parameter for the creator, so ExeNotifyNewAreasOf must set this before it calls
// Deliver.
const NodeRec* g_pCreator;  // for the heading function

std::string NewAreaHeading(const NetAddr& netSystem, size_t n, uint32_t) {
  std::string system = UtiFormatAddr(netSystem);
  return Format("New area%s created at %s by node %s", Plural(n), system.c_str(),
                UtiFormatAddr(CreatorAddress(g_pCreator)));
}

// The settings whose uplink address is the creator's, else the default ones.
const NewAreaInfo* SettingsOf(const NodeRec* pCreator) {
  NetAddr addr = CreatorAddress(pCreator);
  for (const NewAreaInfo* p = cfg.pNewAreas; p; p = p->pNext) {
    // Entries with a mask are passed over even when their uplink matches; the first match in list
    // order wins. The result is never null.
    if (!p->pszMask && p->netUplink == addr) return p;
  }
  return &cfg.newAreaDefault;
}

bool Announceable(const AreaRec* pArea) {
  return (pArea->flags & fCreated) && !(pArea->flags & fAnnounced);
}

// ---- Records -------------------------------------------------------------------------------

// The records of the type not reported yet that fall into the first one's minute, with
// their lines; each line taken is marked done. Stops at a line that does not fit.
template <class LineFn>
size_t Collect(uint8_t chType, LineFn fnLine, std::string& text, uint32_t& dwMinute) {
  size_t n = 0;
  for (NotifyRec* p = pNotifies; p; p = p->pNext) {
    if (p->chType != chType || p->fDone) continue;
    if (n == 0) {
      dwMinute = p->dwTime - p->dwTime % 60;
    } else if (p->dwTime < dwMinute || p->dwTime > dwMinute + 59) {
      continue;
    }
    // The line is added before the record is marked, so a record that does not fit stays open for
    // a following call.
    if (!AppendLine(text, fnLine(p))) break;
    p->fDone = 1;
    ++n;
  }
  return n;
}

std::string TagAndDescr(const NotifyRec* p) {
  if (p->pszDescr && *p->pszDescr) return Format("%.128s\t\"%.128s\"", p->achTag, p->pszDescr);
  return Format("%.128s", p->achTag);
}

std::string FreqLine(const NotifyRec* p) {
  // An uplink or node that is not set gives an all-zero address here rather than a null access.
  NetAddr netUplink = p->pUplink && p->pUplink->pNode ? p->pUplink->pNode->netAddr : NetAddr{};
  if (p->chType == kNotifyFreqSent) {
    std::string uplink = UtiFormatAddr(netUplink);
    std::string node = p->pNode ? UtiFormatAddr(p->pNode->netAddr) : "";
    const char* pszSysop = p->pNode ? p->pNode->pszSysop : nullptr;
    if (pszSysop) {
      return Format("%.128s\tto %s for %s\t\"%s\"\r", p->achTag, uplink.c_str(), node.c_str(), pszSysop);
    }
    return Format("%.128s\tto %s for %s\r", p->achTag, uplink.c_str(), node.c_str());
  }
  std::string line = TagAndDescr(p);
  // Warnings and expiries name the uplink just when the record has one: "TAG", tab, "to" and the
  // address.
  return p->pUplink ? line + Format("\tto %s\r", UtiFormatAddr(netUplink)) : line + "\r";
}

std::string IdleLine(const NotifyRec* p) { return TagAndDescr(p) + "\r"; }

// " on <minute>", or nothing for a group without a time.
std::string OnMinute(uint32_t dwMinute) { return dwMinute ? std::string(" on ") + UtiFormatTime(dwMinute) : ""; }

std::string FreqWarnHeading(const NetAddr& s, size_t n, uint32_t dwMinute) {
  std::string system = UtiFormatAddr(s);
  return Format("Forwarded request%s to be expired at %s%s", Plural(n), system.c_str(), OnMinute(dwMinute).c_str());
}
std::string FreqExpiredHeading(const NetAddr& s, size_t n, uint32_t) {
  return Format("Forwarded request%s %s been expired at %s", Plural(n), HaveHas(n), UtiFormatAddr(s));
}
std::string FreqSentHeading(const NetAddr& s, size_t n, uint32_t) {
  return Format("Forwarded request%s at %s", Plural(n), UtiFormatAddr(s));
}
std::string IdleWarnHeading(const NetAddr& s, size_t n, uint32_t dwMinute) {
  std::string system = UtiFormatAddr(s);
  return Format("Idle passthru area%s to be deleted at %s%s", Plural(n), system.c_str(), OnMinute(dwMinute).c_str());
}
std::string IdleDeletedHeading(const NetAddr& s, size_t n, uint32_t) {
  return Format("Idle passthru area%s %s been deleted at %s", Plural(n), HaveHas(n), UtiFormatAddr(s));
}

// The heading of a notify file: the one for addresses at the primary address, with the
// time of writing where the warning's minute does not stand.
std::string FileHeading(HeadingFn fnHeading, size_t n, uint32_t dwMinute, bool fWarning) {
  std::string heading = fnHeading(netPrimary, n, dwMinute);
  // A warning's heading already ends with its minute through OnMinute; the others get the current
  // time, for example "Forwarded request at ... on ...".
  if (!fWarning) heading += " on " + Now();
  return "\n" + heading + "\n";
}

}  // namespace

void ExeNotifyNewAreasOf(const NodeRec* pCreator, const NewAreaInfo* pSettings) {
  NetAddr creator = CreatorAddress(pCreator);
  std::string text;
  size_t n = 0;
  for (AreaRec* pArea = cfg.pAreas; pArea; pArea = pArea->pNext) {
    // Creators are compared by address, not by record pointer, the same way SettingsOf finds their
    // settings.
    if (!Announceable(pArea) || !(CreatorAddress(pArea->pnodeCreator) == creator)) continue;
    const char* pszMarker = UtiIsPassthru(pArea->pszSqshFlags) ? "\t[passthru]" : "";
    std::string line = pArea->pszDescr && *pArea->pszDescr
                           ? Format("%.128s\t\"%.128s\"%s\r", pArea->achTag, pArea->pszDescr, pszMarker)
                           : Format("%.128s%s\r", pArea->achTag, pszMarker);
    if (!AppendLine(text, line)) break;  // the rest goes into a later notification
    // Marked as soon as its line is in the text, so a further call for the same creator starts
    // with the first area left over.
    pArea->flags |= fAnnounced;
    ++n;
  }
  if (n == 0) return;
  // Must come before Deliver, which calls NewAreaHeading for each address and area.
  g_pCreator = pCreator;
  std::string system = UtiFormatAddr(UtiMatchOwnAddr(creator));
  // Built here and not by FileHeading, since it names our address matched to the creator instead
  // of the primary one.
  std::string fileHeading = Format("\nNew area%s created at %s by node %s on %s\n", Plural(n),
                                   system.c_str(), UtiFormatAddr(creator), Now().c_str());
  Deliver(NewAreaTargets(pSettings), text, n, 0, NewAreaHeading, kUnknownArea, fileHeading);
}

void ExeNotifyNewAreas() {
  // One call may announce many areas further down the list, and these are then skipped. Areas that
  // did not fit are still announceable when the loop reaches them, which starts another
  // notification.
  for (const AreaRec* pArea = cfg.pAreas; pArea; pArea = pArea->pNext) {
    if (!Announceable(pArea)) continue;
    ExeNotifyNewAreasOf(pArea->pnodeCreator, SettingsOf(pArea->pnodeCreator));
  }
}

size_t ExeNotifyFreq(uint8_t chType) {
  std::string text;
  uint32_t dwMinute = 0;
  size_t n = Collect(chType, FreqLine, text, dwMinute);
  if (n == 0) return 0;
  // A type other than warning or expired gets the heading for sent requests.
  HeadingFn fnHeading = chType == kNotifyFreqWarn      ? FreqWarnHeading
                        : chType == kNotifyFreqExpired ? FreqExpiredHeading
                                                       : FreqSentHeading;
  bool fWarning = chType == kNotifyFreqWarn;
  Deliver(FreqTargets(), text, n, dwMinute, fnHeading, kUnknownArea,
          FileHeading(fnHeading, n, dwMinute, fWarning));
  return n;
}

size_t ExeNotifyIdle(uint8_t chType) {
  std::string text;
  uint32_t dwMinute = 0;
  size_t n = Collect(chType, IdleLine, text, dwMinute);
  if (n == 0) return 0;
  HeadingFn fnHeading = chType == kNotifyIdleWarn ? IdleWarnHeading : IdleDeletedHeading;
  bool fWarning = chType == kNotifyIdleWarn;
  Deliver(IdleTargets(), text, n, dwMinute, fnHeading, kUnknownIdleArea,
          FileHeading(fnHeading, n, dwMinute, fWarning));
  return n;
}

void ExeCreateNotifications() {
  if (!pNotifies) return;
  UtiLogMsg("* Creating notifications\n");
  for (uint8_t chType : {kNotifyFreqExpired, kNotifyFreqWarn, kNotifyFreqSent}) {
    // Each call reports one minute's group or one buffer full and marks its records done, so the
    // loop runs until a call reports none.
    while (ExeNotifyFreq(chType) != 0) {
    }
  }
  for (uint8_t chType : {kNotifyIdleDeleted, kNotifyIdleWarn}) {
    while (ExeNotifyIdle(chType) != 0) {
    }
  }
  // The records can go now although files may still be waiting for the commit, because the notes
  // hold their own copies of path and text.
  UtiFreeNotifies();
}
