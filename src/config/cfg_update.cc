#include "config/cfg_update.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "config/cfg_flagged_links.h"
#include "config/cfg_index_int.h"
#include "config/cfg_layout.h"
#include "config/cfg_line_blocks.h"
#include "config/cfg_ops.h"
#include "config/cfg_packer.h"
#include "config/cfg_text_writer.h"
#include "config/cfg_tokens.h"
#include "frame/checked.h"
#include "frame/fatal.h"
#include "frame/log.h"
#include "frame/paths.h"
#include "frame/run_state.h"
#include "platform/os.h"
#include "util/uti_addr.h"
#include "util/uti_commit.h"
#include "util/uti_files.h"
#include "util/uti_strings.h"
#include "util/uti_wild.h"

TRV_MODULE("TRVCFG");

namespace {

// ---- What start-up read ----------------------------------------------------------------

struct FileStamp {
  std::string path;  // empty: nothing noted
  int64_t size;
  int64_t mtimeNs;
};
FileStamp g_stamps[2];

FileStamp& StampOf(CfgFileKind kind) { return g_stamps[kind == CfgFileKind::kOwn ? 0 : 1]; }

// False, after its log line, when the file is no longer the one start-up read.
bool FileUnchanged(CfgFileKind kind, const std::string& path) {
  const FileStamp& stamp = StampOf(kind);
  if (stamp.path.empty() || stamp.path != path) return true;
  OsFileInfo info;
  if (OsStat(path, info) && info.size == stamp.size && info.mtimeNs == stamp.mtimeNs) return true;
  UtiLogMsg("! File %s was changed by another program, not updated\n", path.c_str());
  return false;
}

// ---- The two files ---------------------------------------------------------------------

bool IsSqsh(CfgFileKind kind) { return kind == CfgFileKind::kSqsh; }

const std::string& PathOf(CfgFileKind kind) { return IsSqsh(kind) ? achSqshCfgFile : achCfgFile; }

const char* LogNameOf(CfgFileKind kind) { return IsSqsh(kind) ? "Sqsh" : "Trvk"; }

uint16_t ChangedBitOf(CfgFileKind kind) { return IsSqsh(kind) ? fSqshChanged : fOwnChanged; }

uint16_t DefinedBitOf(CfgFileKind kind) { return IsSqsh(kind) ? fSqshDefined : fOwnDefined; }

// Active links live in Squish's file, passive ones in the own file.
bool LinkBelongs(const LinkRec* pLink, CfgFileKind kind) {
  return ((pLink->flags & fActive) != 0) == IsSqsh(kind);
}

// The path beside the file with the same name and another extension.
std::string SiblingPath(const std::string& path, const char* pszExt) {
  std::string drive, dir, name, out;
  UtiSplitPath(path, &drive, &dir, &name, nullptr);
  UtiMakePath(out, drive, dir, name, pszExt);
  return out;
}

// ---- Pieces of lines ---------------------------------------------------------------------

// The first word of the text [p, pEnd) after its leading blanks, as far as a blank or a
// NUL, as reading takes a line's words. The text ends with a blank (a line with its line
// feed) or has a NUL after it.
std::string_view FirstWordIn(const char* p, const char* pEnd) {
  while (p < pEnd && UtiIsBlank(*p)) ++p;
  const char* pWordEnd = p < pEnd ? CfgTokenEnd(p) : p;
  return std::string_view(p, static_cast<size_t>(pWordEnd - p));
}

// The area tag that begins the text after the keyword.
std::string TagOf(const char* pszArg) {
  return std::string(FirstWordIn(pszArg, pszArg + std::strlen(pszArg)));
}

template <size_t N>
bool WordIs(std::string_view word, const char (&achKeyword)[N]) {
  // Most lines write their keyword as the table does: an exact match needs no folding.
  return word.size() == N - 1 && (std::memcmp(word.data(), achKeyword, N - 1) == 0 ||
                                  X_MEMICMP(word.data(), achKeyword, N - 1) == 0);
}

bool EndsWithLf(const char* pch, size_t cch) { return cch > 0 && pch[cch - 1] == '\n'; }

bool EndsWithCrLf(const char* pch, size_t cch) {
  return cch > 1 && pch[cch - 2] == '\r' && pch[cch - 1] == '\n';
}

std::string WithoutLf(const char* pch, size_t cch) {
  return std::string(pch, EndsWithLf(pch, cch) ? cch - 1 : cch);
}

// FirstWordIn for a whole line: most lines of a large file begin with the keyword
// "EchoArea" as the table writes it and a blank, which takes no scan.
std::string_view FirstWordOfLine(const char* p, const char* pEnd) {
  static const char kEchoArea[] = "EchoArea";
  constexpr size_t cch = sizeof kEchoArea - 1;
  if (static_cast<size_t>(pEnd - p) > cch && std::memcmp(p, kEchoArea, cch) == 0 && UtiIsBlank(p[cch])) {
    return std::string_view(p, cch);
  }
  return FirstWordIn(p, pEnd);
}

bool IsEchoAreaLine(const std::string& line) {
  return WordIs(FirstWordIn(line.data(), line.data() + line.size()), "EchoArea");
}

[[noreturn]] void LinksTooLong() {
  UtiLogMsg("! The linked node list is too long\n");
  UtiExit(255);
}

[[noreturn]] void CommentTooLong(const AreaRec* pArea) {
  UtiLogMsg("! The inline comment text is too long for area '%s'\n", pArea->achTag);
  UtiExit(255);
}

// The file's links of the area in the short form, one blank between them, the first one
// complete.
std::string LinksText(const AreaRec* pArea, CfgFileKind kind) {
  std::string text;
  NetAddr prev{};
  for (const LinkRec* pLink = pArea->pLinks; pLink; pLink = pLink->pNext) {
    if (LinkBelongs(pLink, kind)) text += UtiFormatAddrShort(pLink->netAddr, &prev);
  }
  if (!text.empty()) text.erase(0, 1);  // each address came with a blank in front
  return text;
}

void TrimBlanksAtEnd(std::string& text) {
  while (!text.empty() && UtiIsBlank(text.back())) text.pop_back();
}

// The local time as 'Tue Dec 28 08:49:41 1999', in English whatever the locale.
std::string LocalTimeText() {
  static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm local {};
  OsLocalTime(OsTimeNow(), local);
  char ach[32];
  std::snprintf(ach, sizeof ach, "%s %s %02d %02d:%02d:%02d %04d", kDays[local.tm_wday % 7],
                kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, local.tm_year + 1900);
  return ach;
}

// The old line behind a comment text, so that it stays in the file as a comment. When
// the two together would not fit the work buffer, or the old line behind the comment
// mark would be longer than reading takes (the next run would stop on it), the line
// stays as it is.
CfgLineFate CommentOut(const std::string& prefix, const char* pchLine, size_t cch,
                       std::string& out) {
  size_t cchMark = prefix.size() - (prefix.rfind('\n') + 1);
  size_t cchLast = cchMark + cch + (EndsWithLf(pchLine, cch) ? 0 : 1);
  if (prefix.size() + cch + 2 > cbWorkBuf || cchLast > CfgMaxLineChars(cbWorkBuf)) {
    return CfgLineFate::kKeep;
  }
  out = prefix;
  out.append(pchLine, cch);
  if (!EndsWithLf(pchLine, cch)) out += '\n';
  return CfgLineFate::kWrite;
}

// A description goes between double quotes, so a quote inside it is written as an
// apostrophe: the line then reads back with the same description and nothing after it.
std::string QuotedDescription(const char* pszDescr) {
  std::string text = "\"";
  for (const char* p = pszDescr; *p; ++p) text += *p == '"' ? '\'' : *p;
  return text + '"';
}

// The line of an area created in this run, its fields placed as the layout gives them.
std::string NewAreaLine(const AreaRec* pArea, CfgFileKind kind, const CfgLineLayout& layout) {
  std::string line = "EchoArea";
  CfgAppendField(line, layout, kFieldTag, pArea->achTag);
  if (IsSqsh(kind)) {
    CfgAppendField(line, layout, kFieldPathOrGroup, pArea->pszPath ? pArea->pszPath : "");
    CfgAppendField(line, layout, kFieldFlags, CfgTrimmed(pArea->pszSqshFlags ? pArea->pszSqshFlags : ""));
  } else {
    std::string group(1, pArea->chGroup ? pArea->chGroup : '?');
    CfgAppendField(line, layout, kFieldPathOrGroup, group);
    if (pArea->pszDescr && *pArea->pszDescr) {
      CfgAppendField(line, layout, kFieldDescr, QuotedDescription(pArea->pszDescr));
    }
    if (pArea->level != cfg.wDefAreaLevel) {
      CfgAppendField(line, layout, kFieldFlags, "-l" + std::to_string(pArea->level));
    }
  }
  CfgAppendField(line, layout, kFieldLinks, LinksText(pArea, kind));
  return line;
}

CfgLineFate RewriteEchoAreaOf(const AreaRec* pArea, const std::string& tag, const char* pchLine,
                              size_t cch, CfgFileKind kind, bool fRepeated, std::string& out);

// ---- The copy ---------------------------------------------------------------------------

// The bytes of a block of the old file: far more than the longest line reading takes.
constexpr size_t kCopyBlock = size_t{1} << 18;

// What a line is to the update, by its first word.
enum class LineKind { kOther, kEchoArea, kPlaceMark, kNode, kPack };

// The tags of the areas whose lines may change, as bits of a filter: an EchoArea line
// whose tag's bit is clear names an area left as it is. A set bit may stand for another
// tag as well; such a line is looked up like the lines of the areas changed.
class TagFilter {
 public:
  void Add(std::string_view tag) { filter_.Add(KeyOf(tag)); }
  bool MayHold(std::string_view tag) const { return filter_.MayHold(KeyOf(tag)); }

 private:
  // The length and the last eight characters, each with the bit set that tells a small
  // letter from a capital: the tags of a large hub differ mostly at their ends.
  static uint64_t KeyOf(std::string_view tag) {
    uint64_t key = 0;
    if (tag.size() >= sizeof key) {
      std::memcpy(&key, tag.data() + tag.size() - sizeof key, sizeof key);
    } else {
      std::memcpy(&key, tag.data(), tag.size());
    }
    return (key | 0x2020202020202020ull) + tag.size();
  }
  CfgKeyFilter filter_;
};

// Copies the old file into the new one, making the changes on the way. The lines that
// may change are taken one by one, as the line reader gives them; the runs of lines in
// between go out as they stand, in one piece. False after its log line on a read or
// write error.
class UpdateCopy {
 public:
  UpdateCopy(CfgFileKind kind, CfgLineBlocks& in, CfgTextWriter& out, const std::string& path,
             const std::string& tmpPath)
      : kind_(kind), in_(in), out_(out), path_(path), tmpPath_(tmpPath),
        cchRoom_(CfgMaxLineChars(cbWorkBuf)) {}

  bool Run() {
    fMarkInFile_ = RunFlagSet(IsSqsh(kind_) ? fSqshPlaceMark : fOwnPlaceMark);
    if (!IsSqsh(kind_)) NoteChangedNodes();
    NoteAreasToLookAt();
    const char* pBlock = nullptr;
    const char* pBlockEnd = nullptr;
    while (in_.Next(&pBlock, &pBlockEnd)) {
      if (!CopyBlock(pBlock, pBlockEnd)) return WriteFailed();
    }
    if (in_.Failed()) {
      UtiLogMsg("$ Can't read file: %s\n", path_.c_str());
      return false;
    }
    if (!fNewWritten_ && !NewAreas(lastEchoLine_)) return WriteFailed();
    if (IsSqsh(kind_) && cfg.fPackersChanged && !PackLines()) return WriteFailed();
    return AllNodesWritten();
  }

 private:
  // The lines of a block; a line that may change ends the run of those before it.
  bool CopyBlock(const char* p, const char* pEnd) {
    const char* pRun = p;
    while (p < pEnd) {
      const char* pLf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(pEnd - p)));
      const char* pNext = pLf ? pLf + 1 : pEnd;
      if (MustLookAt(p, pNext)) {
        if (!out_.WriteAsIs(pRun, static_cast<size_t>(p - pRun)) || !LookAt(p, pNext)) return false;
        pRun = pNext;
      }
      p = pNext;
    }
    return out_.WriteAsIs(pRun, static_cast<size_t>(pEnd - pRun));
  }

  // Counts the line [p, pNext) as reading counted it and tells whether it may change.
  bool MustLookAt(const char* p, const char* pNext) {
    size_t cch = static_cast<size_t>(pNext - p);
    bool fLf = EndsWithLf(p, cch);
    if (fInsideLong_) {
      fInsideLong_ = !fLf;
      return false;
    }
    ++numLine_;
    bool fCrLf = EndsWithCrLf(p, cch);
    bool fWhole = cch - (fCrLf ? 1 : 0) <= cchRoom_ && (fLf || in_.AtEnd());
    if (numLine_ == 1) fStyleCrLf_ = fWhole && fCrLf;
    if (!fWhole) {
      // A line longer than reading takes: only copied, never looked into.
      fInsideLong_ = !fLf;
      return false;
    }
    // The last line of the file gets the line end it lacks.
    return !fLf || MayChange(p, pNext);
  }

  bool MayChange(const char* p, const char* pEnd) {
    std::string_view word = FirstWordOfLine(p, pEnd);
    switch (KindOf(word)) {
      case LineKind::kEchoArea:
        return fLookAtAllAreas_ || !fNewWritten_ ||
               tagsToLookAt_.MayHold(FirstWordIn(word.data() + word.size(), pEnd));
      case LineKind::kPlaceMark: return !fNewWritten_;
      case LineKind::kNode: return changedNodes_.count(numLine_) != 0;
      case LineKind::kPack: return cfg.fPackersChanged || fPackWritten_;
      case LineKind::kOther: break;
    }
    return false;
  }

  LineKind KindOf(std::string_view word) const {
    if (WordIs(word, "EchoArea")) return LineKind::kEchoArea;
    if (WordIs(word, ";NewAreaPlace")) return LineKind::kPlaceMark;
    if (!IsSqsh(kind_) && WordIs(word, "Node")) return LineKind::kNode;
    if (IsSqsh(kind_) && WordIs(word, "Pack")) return LineKind::kPack;
    return LineKind::kOther;
  }

  // The line [p, pNext) into the work buffer as the line reader gives it (CR LF read as
  // LF, a NUL after it), and through the changes.
  bool LookAt(const char* p, const char* pNext) {
    size_t cch = static_cast<size_t>(pNext - p);
    bool fLf = EndsWithLf(p, cch);
    bool fCrLf = EndsWithCrLf(p, cch);
    if (fCrLf) --cch;
    std::memcpy(pchWorkBuf, p, cch);
    if (fCrLf) pchWorkBuf[cch - 1] = '\n';
    pchWorkBuf[cch] = '\0';
    return Line(cch, fLf ? fCrLf : fStyleCrLf_);
  }

  // One whole line in the work buffer, cch characters with its line feed (if any).
  bool Line(size_t cch, bool fLineCrLf) {
    const char* pEnd = pchWorkBuf + cch;
    std::string_view word = FirstWordIn(pchWorkBuf, pEnd);
    CfgLineFate fate = CfgLineFate::kKeep;
    switch (KindOf(word)) {
      case LineKind::kEchoArea: {
        // Reading took the line as far as its first NUL byte; a rewrite looks no further,
        // or it would find links and flags behind it that reading never saw.
        size_t cchSeen = strnlen(pchWorkBuf, cch);
        // Before the first EchoArea line the new ones follow that line's columns.
        if (!fNewWritten_ && !fMarkInFile_ && !NewAreas(WithoutLf(pchWorkBuf, cchSeen))) return false;
        std::string tag(FirstWordIn(word.data() + word.size(), pEnd));
        const AreaRec* pArea = UtiFindArea(tag.c_str());
        fate = RewriteEchoAreaOf(pArea, tag, pchWorkBuf, cchSeen, kind_, Repeated(pArea), composed_);
        if (!fNewWritten_) NoteEchoLine(fate, cchSeen);
        break;
      }
      case LineKind::kPlaceMark:
        if (!fNewWritten_) return PutLine(pchWorkBuf, cch, fLineCrLf) && NewAreas(lastEchoLine_);
        break;
      case LineKind::kNode: fate = NodeLine(cch); break;
      case LineKind::kPack:
        if (cfg.fPackersChanged) {
          if (!PackLines()) return false;
          fate = CfgLineFate::kDrop;
        } else if (fPackWritten_) {
          fate = CfgLineFate::kDrop;
        }
        break;
      case LineKind::kOther: break;
    }
    switch (fate) {
      case CfgLineFate::kKeep: return PutLine(pchWorkBuf, cch, fLineCrLf);
      case CfgLineFate::kWrite: return Put(composed_.data(), composed_.size(), fLineCrLf);
      case CfgLineFate::kDrop: break;
    }
    return true;
  }

  // The tags of the areas whose lines may change in this file: those changed, those
  // created in this run (a line with the tag is that of an area destroyed before), and
  // those destroyed. Reading made an area of every EchoArea line, and only destroying
  // takes one out of the list, so the lines of all other tags name areas left as they
  // are; a full rewrite still looks every line up. When no area is new to this file,
  // there is nothing to place either.
  void NoteAreasToLookAt() {
    fLookAtAllAreas_ = RunFlagSet(fUpdateConfigs);
    bool fNew = false;
    for (const AreaRec* pArea = cfg.pAreas; pArea; pArea = pArea->pNext) {
      bool fMade = (pArea->flags & fCreated) != 0;
      if (fMade && !(pArea->flags & DefinedBitOf(kind_))) fNew = true;
      if (fMade || (pArea->flags & ChangedBitOf(kind_))) tagsToLookAt_.Add(pArea->achTag);
    }
    for (const DestroyedRec* pDead = cfg.pDestroyed; pDead; pDead = pDead->pNext) {
      tagsToLookAt_.Add(pDead->pArea->achTag);
    }
    fNewWritten_ = !fNew;
  }

  // True when an earlier EchoArea line of this file named the same changed area. Reading
  // took the line offsets from the first line only, so only that one can be rewritten.
  // The lines of areas left as they are need not be told apart.
  bool Repeated(const AreaRec* pArea) {
    return pArea && (pArea->flags & ChangedBitOf(kind_)) && !seen_.insert(pArea).second;
  }

  // Keeps the EchoArea line just handled, as it goes into the file, for the new lines
  // that may still follow it; once they are written no line is kept.
  void NoteEchoLine(CfgLineFate fate, size_t cchSeen) {
    if (fate == CfgLineFate::kKeep) {
      KeepAsLastEchoLine(pchWorkBuf, cchSeen);
    } else if (fate == CfgLineFate::kWrite && IsEchoAreaLine(composed_)) {
      KeepAsLastEchoLine(composed_.data(), composed_.size());
    }
  }

  void KeepAsLastEchoLine(const char* pch, size_t cch) {
    lastEchoLine_ = WithoutLf(pch, cch);
  }

  // The nodes whose password a request changed, by the line of their Node line.
  void NoteChangedNodes() {
    for (NodeRec* pNode = cfg.pNodes; pNode; pNode = pNode->pNext) {
      if (pNode->fPasswordChanged) changedNodes_.emplace(pNode->numCfgLine, pNode);
    }
  }

  // The Node line read last, when its node's password was changed.
  CfgLineFate NodeLine(size_t cch) {
    auto it = changedNodes_.find(numLine_);
    if (it == changedNodes_.end()) return CfgLineFate::kKeep;
    CfgLineFate fate = CfgRewriteNodePassword(it->second, pchWorkBuf, cch, composed_);
    if (fate == CfgLineFate::kWrite) {
      UtiLogMsg("- %s Node %s (password updated)\n", LogNameOf(kind_),
                UtiFormatAddr(it->second->netAddr));
      changedNodes_.erase(it);
    }
    return fate;
  }

  // A node told that its password was changed must find it in the file: a Node line
  // that is not where reading found it fails the update.
  bool AllNodesWritten() {
    for (const auto& [numLine, pNode] : changedNodes_) {
      UtiLogMsg("! Node %s is not in line %lu of %s, its password is not updated\n",
                UtiFormatAddr(pNode->netAddr), static_cast<unsigned long>(numLine),
                path_.c_str());
    }
    return changedNodes_.empty();
  }

  // The new lines follow the columns of refLine, the EchoArea line above them.
  bool NewAreas(const std::string& refLine) {
    fNewWritten_ = true;
    out_.SetCrLf(fStyleCrLf_);
    return CfgWriteNewAreas(out_, kind_, refLine);
  }

  bool PackLines() {
    cfg.fPackersChanged = 0;
    fPackWritten_ = true;
    OsFile* pFile = out_.FlushedFile();
    return pFile && ArcWritePackLines(*pFile, fStyleCrLf_ ? "\r\n" : "\n");
  }

  bool Put(const char* pch, size_t cch, bool fCrLf) {
    out_.SetCrLf(fCrLf);
    return out_.Write(pch, cch);
  }

  // A copied line that does not end with a line feed gets one.
  bool PutLine(const char* pch, size_t cch, bool fCrLf) {
    if (!Put(pch, cch, fCrLf)) return false;
    return EndsWithLf(pch, cch) || out_.Write("\n", 1);
  }

  bool WriteFailed() {
    UtiLogMsg("$ Can't write file: %s\n", tmpPath_.c_str());
    return false;
  }

  CfgFileKind kind_;
  CfgLineBlocks& in_;
  CfgTextWriter& out_;
  const std::string& path_;
  const std::string& tmpPath_;
  size_t cchRoom_;  // the most a line takes as reading reads it, its line feed included
  bool fMarkInFile_ = false;
  bool fStyleCrLf_ = false;  // the first line's end, for the lines added
  bool fNewWritten_ = false;
  bool fPackWritten_ = false;
  bool fInsideLong_ = false;  // in a line longer than reading takes, after its first piece
  bool fLookAtAllAreas_ = false;
  TagFilter tagsToLookAt_;
  std::unordered_set<const AreaRec*> seen_;
  std::unordered_map<uint32_t, NodeRec*> changedNodes_;
  uint32_t numLine_ = 0;  // the lines read so far, as reading counted them
  std::string composed_;
  std::string lastEchoLine_;  // the last EchoArea line written, without its line end
};

}  // namespace

std::string CfgTempPath(CfgFileKind kind) {
  std::string tmpPath = SiblingPath(PathOf(kind), ".$$$");
  // Two files of one name with other extensions in one folder (squish.cfg, squish.tvk)
  // would share it: the own file's takes a name of its own then.
  if (!IsSqsh(kind) && tmpPath == SiblingPath(achSqshCfgFile, ".$$$")) {
    tmpPath = SiblingPath(PathOf(kind), ".$T$");
  }
  return tmpPath;
}

int64_t CfgNoteFileStamp(CfgFileKind kind, const std::string& path) {
  FileStamp& stamp = StampOf(kind);
  OsFileInfo info;
  if (!OsStat(path, info)) {
    stamp = FileStamp{};
    return -1;
  }
  stamp = FileStamp{path, info.size, info.mtimeNs};
  return info.size;
}

void CfgForgetFileStamps() {
  g_stamps[0] = FileStamp{};
  g_stamps[1] = FileStamp{};
}

void CfgRewriteLinks(const AreaRec* pArea, CfgFileKind kind, const char* pchLine, size_t cch,
                     size_t cchRoom, std::string& out) {
  if (IsSqsh(kind)) {
    switch (CfgRewriteFlaggedLinks(pArea, pchLine, cch, cchRoom, out)) {
      case CfgFlaggedRewrite::kNoFlags: break;
      case CfgFlaggedRewrite::kDone: return;
      case CfgFlaggedRewrite::kLinksTooLong: LinksTooLong();
      case CfgFlaggedRewrite::kCommentTooLong: CommentTooLong(pArea);
    }
  }
  size_t cchText = EndsWithLf(pchLine, cch) ? cch - 1 : cch;
  uint32_t ofsComment = IsSqsh(kind) ? pArea->ofsSqshComment : pArea->ofsOwnComment;
  bool fComment = ofsComment && ofsComment < cchText;
  uint32_t ofsOldLinks = IsSqsh(kind) ? pArea->ofsSqshLinks : pArea->ofsOwnLinks;
  size_t ofsLinks = std::min<size_t>(ofsOldLinks, cchText);
  bool fHadLink = ofsLinks < (fComment ? size_t(ofsComment) : cchText);

  if (IsSqsh(kind) && (pArea->flags & fSqshFlagsChanged)) {
    // The new flags take the place of the old ones, even when none are left.
    out.assign(pchLine, std::min<size_t>(pArea->ofsSqshFlags, cchText));
    if (pArea->pszSqshFlags) out += pArea->pszSqshFlags;
  } else {
    out.assign(pchLine, ofsLinks);
  }
  TrimBlanksAtEnd(out);
  std::string links = LinksText(pArea, kind);
  if (!links.empty()) {
    CfgAppendGap(out, fHadLink ? CfgGapBefore(pchLine, ofsLinks) : CfgGap{});
    out += links;
  }
  if (out.size() + 1 > cchRoom) LinksTooLong();
  if (fComment) {
    CfgAppendGap(out, CfgGapBefore(pchLine, ofsComment));
    out.append(pchLine + ofsComment, cchText - ofsComment);
    if (out.size() + 1 > cchRoom) CommentTooLong(pArea);
  }
  out += '\n';
}

CfgLineFate CfgRewriteEchoArea(const char* pchLine, size_t cch, const char* pszArg,
                               CfgFileKind kind, bool fRepeated, std::string& out) {
  std::string tag = TagOf(pszArg);
  return RewriteEchoAreaOf(UtiFindArea(tag.c_str()), tag, pchLine, cch, kind, fRepeated, out);
}

namespace {

// CfgRewriteEchoArea for the area that the line's tag names (null: none).
CfgLineFate RewriteEchoAreaOf(const AreaRec* pArea, const std::string& tag, const char* pchLine,
                              size_t cch, CfgFileKind kind, bool fRepeated, std::string& out) {
  const char* pszLogName = LogNameOf(kind);

  // An area created by this run has no line in the file yet: a line with its tag is that
  // of an area of the same tag that the run destroyed first, and goes as that area goes.
  if (pArea && (pArea->flags & fCreated) && !(pArea->flags & DefinedBitOf(kind))) pArea = nullptr;
  if (pArea) {
    if (!(pArea->flags & ChangedBitOf(kind))) return CfgLineFate::kKeep;
    if (fRepeated) {
      // Its links are all written into the area's first line now.
      UtiLogMsg("- %s %s (repeated line commented)\n", pszLogName, tag.c_str());
      return CommentOut("; ", pchLine, cch, out);
    }
    UtiLogMsg("- %s %s %s\n", pszLogName, tag.c_str(),
              (pArea->flags & fSqshFlagsChanged) ? "(flags and links updated)" : "(links updated)");
    CfgRewriteLinks(pArea, kind, pchLine, cch, CfgMaxLineChars(cbWorkBuf), out);
    return CfgLineFate::kWrite;
  }

  if (const DestroyedRec* pDead = UtiFindDestroyedArea(tag.c_str())) {
    UtiLogMsg("- %s %s (destroyed)\n", pszLogName, tag.c_str());
    if (!RunFlagSet(fPreserveDestroyed)) return CfgLineFate::kDrop;
    std::string prefix = pDead->pnodeBy ? std::string("; Destroyed by ") +
                                              UtiFormatAddr(pDead->pnodeBy->netAddr) + ", "
                                        : std::string("; Destroyed idle passthru area, ");
    prefix += LocalTimeText() + "\n; ";
    return CommentOut(prefix, pchLine, cch, out);
  }

  UtiLogMsg("! %s %s (unknown)\n", pszLogName, tag.c_str());
  return CommentOut("; Unknown\n; ", pchLine, cch, out);
}

}  // namespace

CfgLineFate CfgRewriteNodePassword(const NodeRec* pNode, const char* pchLine, size_t cch,
                                   std::string& out) {
  size_t cchSeen = strnlen(pchLine, cch);
  size_t ofs = pNode->ofsPassword;
  if (ofs >= cchSeen || UtiIsBlank(pchLine[ofs])) return CfgLineFate::kKeep;
  size_t ofsEnd = ofs;
  while (ofsEnd < cchSeen && !UtiIsBlank(pchLine[ofsEnd])) ++ofsEnd;
  size_t ofsNext = ofsEnd;
  while (ofsNext < cchSeen && UtiIsBlank(pchLine[ofsNext])) ++ofsNext;
  out.assign(pchLine, ofs);
  out += pNode->achPassword;
  // The field after the password keeps its column where the SysOp lined it up.
  if (ofsNext < cchSeen) {
    CfgAppendGap(out, CfgGapBefore(pchLine, ofsNext));
    ofsEnd = ofsNext;
  }
  out.append(pchLine + ofsEnd, cch - ofsEnd);
  if (!EndsWithLf(pchLine, cch)) out += '\n';
  return CfgLineFate::kWrite;
}

bool CfgWriteNewAreas(CfgTextWriter& out, CfgFileKind kind, const std::string& refLine) {
  CfgLineLayout layout = CfgLayoutOf(refLine, kind);
  for (const AreaRec* pArea = cfg.pAreas; pArea; pArea = pArea->pNext) {
    if (!(pArea->flags & fCreated) || (pArea->flags & DefinedBitOf(kind))) continue;
    UtiLogMsg("- %s %s (new %sarea)\n", LogNameOf(kind), pArea->achTag,
              UtiIsPassthru(pArea->pszSqshFlags) ? "passthru " : "");
    std::string line = NewAreaLine(pArea, kind, layout);
    // A new line has the room of a line read from the file, line feed included: the
    // next run reads it as any other. (A fixed shorter room would stop every run that
    // creates an area many nodes wait for, as long as the request stays.) Columns far
    // to the right are given up before the line is.
    const size_t cchRoom = CfgMaxLineChars(cbWorkBuf);
    if (line.size() + 1 > cchRoom) line = NewAreaLine(pArea, kind, CfgLineLayout{});
    if (line.size() + 1 > cchRoom) LinksTooLong();
    line += '\n';
    if (!out.Write(line)) return false;
  }
  return true;
}

namespace {

// The new file is open to no more users than the old one, and belongs to the same owner,
// before anything is written: node passwords stand in it. Only a file system without
// permissions fails the mode, and it has none to widen either; an owner the process may
// not give is logged and the file stays the run's.
void CopyAccess(const std::string& path, const std::string& tmpPath) {
  OsCopyMode(path, tmpPath);
  if (!OsCopyOwner(path, tmpPath)) {
    UtiLogMsg("$ Can't give %s the owner of %s\n", tmpPath.c_str(), path.c_str());
  }
}

}  // namespace

bool CfgUpdateFile(CfgFileKind kind) {
  const std::string& path = PathOf(kind);
  std::string tmpPath = CfgTempPath(kind);
  if (!FileUnchanged(kind, path)) return false;

  CfgLineBlocks in(kCopyBlock);
  if (!in.Open(path)) {
    UtiLogMsg("$ Can't open file: %s\n", path.c_str());
    return false;
  }
  UtiLogMsg("* Updating file: %s\n", path.c_str());
  CfgTextWriter out;
  if (!out.Open(tmpPath)) {
    UtiLogMsg("$ Can't open file: %s\n", tmpPath.c_str());
    in.Close();
    return false;
  }
  UtiLogMsg("- Make %s\n", tmpPath.c_str());
  CopyAccess(path, tmpPath);

  UpdateCopy copy(kind, in, out, path, tmpPath);
  bool fOk = copy.Run();
  if (fOk && !out.Finish()) {
    UtiLogMsg("$ Can't write file: %s\n", tmpPath.c_str());
    fOk = false;
  }
  in.Close();
  out.Close();
  if (!fOk) {
    OsDelete(tmpPath);
    return false;
  }
  // In test mode the new file stays under its temporary name for inspection.
  if (RunFlagSet(fTestMode)) return true;
  OsFileInfo stamp;
  const FileStamp& noted = StampOf(kind);
  if (noted.path == path) {
    stamp.fExists = true;
    stamp.size = noted.size;
    stamp.mtimeNs = noted.mtimeNs;
  }
  UtiCommitAddFile(tmpPath, path, SiblingPath(path, ".BAK"), stamp);
  return true;
}
