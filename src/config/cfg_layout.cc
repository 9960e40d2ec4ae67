#include "config/cfg_layout.h"

#include <cstring>

#include "config/cfg_tokens.h"
#include "util/uti_strings.h"
#include "util/uti_wild.h"

namespace {

constexpr size_t kTabWidth = 8;

size_t NextTabStop(size_t col) { return (col / kTabWidth + 1) * kTabWidth; }

// Lined up at a column, not just apart: several blanks, or a tab among them.
bool LinesUp(const std::string& blanks) {
  return blanks.size() > 1 || blanks.find('\t') != std::string::npos;
}

bool IsCommentStart(char ch) { return ch == ';' || ch == '%'; }

// Walks the fields of one EchoArea line and notes the blanks in front of each.
class LayoutReader {
 public:
  explicit LayoutReader(const std::string& line) : pBegin_(line.c_str()), p_(pBegin_) {}

  // Moves to the next token; false at the end of the line.
  bool Next() { return UtiSkipBlanks(p_) != '\0'; }
  char Here() const { return *p_; }
  void Note(CfgField field) { layout_.gaps[field] = CfgGapBefore(pBegin_, size_t(p_ - pBegin_)); }
  void SkipWord() { p_ = CfgTokenEnd(p_); }
  void SkipFlag() { p_ = UtiFlagTokenEnd(p_, false); }
  // Skips the description in double quotes; false when it is not closed.
  bool SkipQuoted() {
    const char* pClose = std::strchr(p_ + 1, '"');
    if (!pClose) return false;
    p_ = pClose + 1;
    return true;
  }
  const CfgLineLayout& Layout() const { return layout_; }

 private:
  const char* pBegin_;
  const char* p_;
  CfgLineLayout layout_;
};

}  // namespace

size_t CfgColumnAt(const char* pchLine, size_t cch) {
  size_t col = 0;
  for (size_t i = 0; i < cch; ++i) col = pchLine[i] == '\t' ? NextTabStop(col) : col + 1;
  return col;
}

CfgGap CfgGapBefore(const char* pchLine, size_t ofs) {
  size_t start = ofs;
  while (start > 0 && UtiIsBlank(pchLine[start - 1])) --start;
  CfgGap gap;
  gap.blanks.assign(pchLine + start, ofs - start);
  gap.colStart = CfgColumnAt(pchLine, start);
  gap.colField = CfgColumnAt(pchLine, ofs);
  return gap;
}

void CfgAppendGap(std::string& line, const CfgGap& gap) {
  size_t col = CfgColumnAt(line.data(), line.size());
  if (gap.blanks.empty() || !LinesUp(gap.blanks)) {
    line += ' ';
    return;
  }
  if (col == gap.colStart) {
    line += gap.blanks;
    return;
  }
  bool fTabs = gap.blanks.find('\t') != std::string::npos;
  size_t cchBefore = line.size();
  if (fTabs) {
    for (; NextTabStop(col) <= gap.colField; col = NextTabStop(col)) line += '\t';
  }
  for (; col < gap.colField; ++col) line += ' ';
  if (line.size() == cchBefore) line += fTabs ? '\t' : ' ';
}

CfgLineLayout CfgLayoutOf(const std::string& line, CfgFileKind kind) {
  LayoutReader in(line);
  if (!in.Next()) return in.Layout();
  in.SkipWord();  // the keyword
  for (CfgField field : {kFieldTag, kFieldPathOrGroup}) {
    if (!in.Next()) return in.Layout();
    in.Note(field);
    in.SkipWord();
  }
  bool fOwn = kind == CfgFileKind::kOwn;
  if (fOwn && in.Next() && in.Here() == '"') {
    in.Note(kFieldDescr);
    if (!in.SkipQuoted()) return in.Layout();
  }
  bool fFlagSeen = false;
  while (in.Next() && (in.Here() == '-' || (fOwn && in.Here() == '+'))) {
    if (!fFlagSeen) in.Note(kFieldFlags);
    fFlagSeen = true;
    if (fOwn) {
      in.SkipWord();
    } else {
      in.SkipFlag();
    }
  }
  if (in.Next() && !IsCommentStart(in.Here())) in.Note(kFieldLinks);
  return in.Layout();
}

void CfgAppendField(std::string& line, const CfgLineLayout& layout, CfgField field,
                    const std::string& text) {
  if (text.empty()) return;
  CfgAppendGap(line, layout.gaps[field]);
  line += text;
}
