#include "config/cfg_flagged_links.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "config/cfg_flags.h"
#include "config/cfg_layout.h"
#include "config/cfg_tokens.h"
#include "util/uti_addr.h"
#include "util/uti_strings.h"
#include "util/uti_wild.h"

namespace {

enum class Kind { kLink, kNodeFlag, kFlag };

// One token of the old line's link part, as reading took it.
struct OldToken {
  size_t ofsSep;  // the blanks in front of it begin here
  size_t ofs;
  size_t ofsEnd;
  Kind kind;
  NetAddr addr;  // the link, or the node the flag names
  bool fKeep;
};

bool AddrLess(const NetAddr& a, const NetAddr& b) { return UtiCompareAddr(a, b) < 0; }

bool IsCommentStart(char ch) { return ch == ';' || ch == '%'; }

// Whether a token of the link part (from ofs up to the comment) begins with "-": a
// look at the line alone, so that lines without such a token cost nothing more.
bool HasFlagAmongLinks(const char* pchText, size_t ofs, size_t cchText) {
  size_t i = ofs;
  for (;;) {
    while (i < cchText && UtiIsBlank(pchText[i])) ++i;
    if (i >= cchText || IsCommentStart(pchText[i])) return false;
    if (pchText[i] == '-') return true;
    while (i < cchText && !UtiIsBlank(pchText[i])) ++i;
  }
}

// The base that reading has after the flags in front of the links: the primary address,
// moved on by each node that a flag names.
NetAddr BaseAfterFlags(const std::string& flags) {
  NetAddr base = netPrimary;
  const char* p = flags.c_str();
  SqshFlag flag;
  while (UtiSkipBlanks(p) == '-') {
    CfgReadSqshFlag(p, &base, &flag);
    p = flag.pEnd;
  }
  return base;
}

// The tokens of the link part from ofs on, read with the base chain of reading. False
// when the text is not one that reading accepted. *pofsTail gets where the blanks in
// front of the comment (or of the end) begin.
bool ReadOldTokens(const std::string& text, size_t ofs, NetAddr base,
                   std::vector<OldToken>& tokens, size_t* pofsTail) {
  const char* pBegin = text.c_str();
  const char* p = pBegin + ofs;
  for (;;) {
    const char* pSep = p;
    if (!UtiSkipBlanks(p) || IsCommentStart(*p)) {
      *pofsTail = size_t(pSep - pBegin);
      return true;
    }
    OldToken token{size_t(pSep - pBegin), size_t(p - pBegin), 0, Kind::kLink, {}, true};
    const char* pEnd = nullptr;
    if (*p == '-') {
      SqshFlag flag;
      if (!CfgReadSqshFlag(p, &base, &flag)) return false;
      token.kind = flag.fNode ? Kind::kNodeFlag : Kind::kFlag;
      token.addr = flag.addr;
      pEnd = flag.pEnd;
    } else {
      pEnd = UtiParseAddr(p, &base);
      if (!pEnd) return false;
      token.addr = base;
    }
    token.ofsEnd = size_t(pEnd - pBegin);
    tokens.push_back(token);
    p = pEnd;
  }
}

// The old flag in the form the area's flags text keeps it.
std::string KeptForm(const std::string& text, const OldToken& token) {
  SqshFlag flag{text.c_str() + token.ofsEnd, token.kind == Kind::kNodeFlag, token.addr};
  std::string form;
  CfgAppendSqshFlag(form, text.c_str() + token.ofs, flag);
  return form;
}

// Each flag of the flags text as {where the blanks before it begin, where it ends}.
using Span = std::pair<size_t, size_t>;
std::vector<Span> FlagSpans(const std::string& flags) {
  std::vector<Span> spans;
  for (const char* p = flags.c_str(); *p;) {
    const char* pSep = p;
    if (!UtiSkipBlanks(p)) break;
    const char* pEnd = UtiFlagTokenEnd(p, false);
    spans.emplace_back(size_t(pSep - flags.c_str()), size_t(pEnd - flags.c_str()));
    p = pEnd;
  }
  return spans;
}

// The last flag of the text not found yet that reads as form; marks it found.
bool FindFlag(const std::string& flags, const std::vector<Span>& spans, std::vector<bool>& found,
              const std::string& form) {
  for (size_t j = spans.size(); j-- > 0;) {
    if (found[j]) continue;
    size_t ofs = spans[j].first;
    while (UtiIsBlank(flags[ofs])) ++ofs;
    if (flags.compare(ofs, spans[j].second - ofs, form) != 0) continue;
    found[j] = true;
    return true;
  }
  return false;
}

// Finds each old flag among the links in the area's flags text, the last ones first, as
// reading put them behind the flags in front of the links. A flag found stays where it
// stood; one not found leaves the line. Returns the text less the flags found: the
// flags in front of the links now.
std::string SortOutFlags(const char* pszFlags, const std::string& text,
                         std::vector<OldToken>& tokens) {
  std::string flags = pszFlags ? pszFlags : "";
  std::vector<Span> spans = FlagSpans(flags);
  std::vector<bool> found(spans.size(), false);
  for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
    if (it->kind != Kind::kLink) it->fKeep = FindFlag(flags, spans, found, KeptForm(text, *it));
  }
  std::string front;
  size_t ofsDone = 0;
  for (size_t j = 0; j < spans.size(); ++j) {
    if (!found[j]) front.append(flags, spans[j].first, spans[j].second - spans[j].first);
    ofsDone = spans[j].second;
  }
  front.append(flags, ofsDone, std::string::npos);
  return CfgTrimmed(front);
}

// Old links stay while they are active links of the area.
void MarkKeptLinks(const AreaRec* pArea, std::vector<OldToken>& tokens) {
  std::vector<NetAddr> active;
  for (const LinkRec* p = pArea->pLinks; p; p = p->pNext) {
    if (p->flags & fActive) active.push_back(p->netAddr);
  }
  for (OldToken& token : tokens) {
    if (token.kind == Kind::kLink) {
      token.fKeep = std::binary_search(active.begin(), active.end(), token.addr, AddrLess);
    }
  }
}

// The active links that the old line does not hold, each with the index of the kept
// link it goes after (-1: in front of all), in the order they are written.
std::vector<std::pair<int, NetAddr>> PlaceNewLinks(const AreaRec* pArea,
                                                   const std::vector<OldToken>& tokens) {
  std::vector<std::pair<NetAddr, int>> kept;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind == Kind::kLink && tokens[i].fKeep) kept.emplace_back(tokens[i].addr, int(i));
  }
  auto byAddr = [](const std::pair<NetAddr, int>& a, const std::pair<NetAddr, int>& b) {
    return AddrLess(a.first, b.first);
  };
  std::sort(kept.begin(), kept.end(), byAddr);
  std::vector<std::pair<int, NetAddr>> placed;
  for (const LinkRec* p = pArea->pLinks; p; p = p->pNext) {
    if (!(p->flags & fActive)) continue;
    auto at = std::lower_bound(kept.begin(), kept.end(), std::make_pair(p->netAddr, 0), byAddr);
    if (at != kept.end() && at->first == p->netAddr) continue;
    placed.emplace_back(at == kept.begin() ? -1 : std::prev(at)->second, p->netAddr);
  }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return placed;
}

// The short form of the address after base, never empty: the same node is written
// as its node number (and point).
std::string ShortAddr(const NetAddr& addr, const NetAddr& base) {
  NetAddr prev = base;
  std::string text = UtiFormatAddrShort(addr, &prev) + 1;
  if (text.empty() || text == ".0") {
    text = std::to_string(addr.node);
    if (addr.point) text += "." + std::to_string(addr.point);
  }
  return text;
}

// Writes the link part: tokens after their blanks, each address so that reading takes
// it for the node it stands for.
class LinkPartWriter {
 public:
  LinkPartWriter(std::string& out, const NetAddr& base, size_t cchRoom)
      : out_(out), base_(base), cchRoom_(cchRoom) {}

  void Old(const std::string& text, const OldToken& token) {
    Separator(text.substr(token.ofsSep, token.ofs - token.ofsSep));
    std::string written = text.substr(token.ofs, token.ofsEnd - token.ofs);
    switch (token.kind) {
      case Kind::kFlag:
        Put(written);
        break;
      case Kind::kNodeFlag:
        Put(written.substr(0, 2) + (fLinkWritten_ ? AddrText(written.substr(2), token.addr)
                                                  : LeadingAddrText(written.substr(2), token.addr)));
        break;
      case Kind::kLink:
        Put(AddrText(written, token.addr));
        fLinkWritten_ = true;
        break;
    }
  }

  void New(const NetAddr& addr) {
    Separator(" ");
    Put(AddrText("", addr));
    fLinkWritten_ = true;
  }

  bool Empty() const { return fEmpty_; }
  bool Fits() const { return !fTooLong_; }

 private:
  // The first token of the link part follows what stands in front of it directly.
  void Separator(const std::string& blanks) {
    if (!fEmpty_) out_ += blanks.empty() ? " " : blanks;
  }

  // The address as written while it names the node after the address now before it.
  std::string AddrText(const std::string& written, const NetAddr& addr) {
    NetAddr parsed = base_;
    const char* pEnd = written.empty() ? nullptr : UtiParseAddr(written.c_str(), &parsed);
    bool fSame = pEnd && !*pEnd && parsed == addr;
    std::string text = fSame ? written : ShortAddr(addr, base_);
    base_ = addr;
    return text;
  }

  // A flag in front of every link is read again as one of the flags in front of the
  // links, whose nodes the link changes read relative to the primary address: it is
  // written so that both readings name its node.
  std::string LeadingAddrText(const std::string& written, const NetAddr& addr) {
    NetAddr fromPrimary = netPrimary;
    const char* pEnd = UtiParseAddr(written.c_str(), &fromPrimary);
    bool fBoth = pEnd && !*pEnd && fromPrimary == addr;
    std::string text = AddrText(written, addr);
    return fBoth && text == written ? text : UtiFormatAddr(addr);
  }

  void Put(const std::string& token) {
    out_ += token;
    fEmpty_ = false;
    if (out_.size() + 1 > cchRoom_) fTooLong_ = true;
  }

  std::string& out_;
  NetAddr base_;
  size_t cchRoom_;
  bool fEmpty_ = true;
  bool fLinkWritten_ = false;
  bool fTooLong_ = false;
};

void WriteLinkPart(const AreaRec* pArea, const std::string& text,
                   const std::vector<OldToken>& tokens, LinkPartWriter& writer) {
  std::vector<std::pair<int, NetAddr>> placed = PlaceNewLinks(pArea, tokens);
  size_t next = 0;
  auto newLinksAfter = [&](int index) {
    for (; next < placed.size() && placed[next].first == index; ++next) writer.New(placed[next].second);
  };
  newLinksAfter(-1);
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (!tokens[i].fKeep) continue;
    writer.Old(text, tokens[i]);
    if (tokens[i].kind == Kind::kLink) newLinksAfter(int(i));
  }
}

// Ends the line after its link part: the inline comment after the blanks that put it
// where it stood (cfg_layout.h), or nothing (trailing blanks go), then the line feed.
// Without a link part the blanks in front of it go too.
CfgFlaggedRewrite EndLine(const std::string& text, size_t ofsTail, bool fNoLinkPart,
                          size_t cchRoom, std::string& out) {
  if (fNoLinkPart) {
    while (!out.empty() && UtiIsBlank(out.back())) out.pop_back();
  }
  size_t ofsComment = ofsTail;
  while (ofsComment < text.size() && UtiIsBlank(text[ofsComment])) ++ofsComment;
  bool fComment = ofsComment < text.size();
  if (fComment) {
    CfgAppendGap(out, CfgGapBefore(text.c_str(), ofsComment));
    out.append(text, ofsComment, std::string::npos);
  }
  if (out.size() + 1 > cchRoom) {
    return fComment ? CfgFlaggedRewrite::kCommentTooLong : CfgFlaggedRewrite::kLinksTooLong;
  }
  out += '\n';
  return CfgFlaggedRewrite::kDone;
}

}  // namespace

CfgFlaggedRewrite CfgRewriteFlaggedLinks(const AreaRec* pArea, const char* pchLine, size_t cch,
                                         size_t cchRoom, std::string& out) {
  size_t cchText = cch > 0 && pchLine[cch - 1] == '\n' ? cch - 1 : cch;
  size_t ofsLinks = std::min<size_t>(pArea->ofsSqshLinks, cchText);
  if (!HasFlagAmongLinks(pchLine, ofsLinks, cchText)) return CfgFlaggedRewrite::kNoFlags;

  std::string text(pchLine, cchText);
  size_t ofsFlags = std::min<size_t>(pArea->ofsSqshFlags, ofsLinks);
  std::string oldFront = CfgTrimmed(std::string_view(text).substr(ofsFlags, ofsLinks - ofsFlags));
  NetAddr oldBase = BaseAfterFlags(oldFront);
  std::vector<OldToken> tokens;
  size_t ofsTail = 0;
  if (!ReadOldTokens(text, ofsLinks, oldBase, tokens, &ofsTail)) return CfgFlaggedRewrite::kNoFlags;

  std::string front = oldFront;
  if (pArea->flags & fSqshFlagsChanged) front = SortOutFlags(pArea->pszSqshFlags, text, tokens);
  MarkKeptLinks(pArea, tokens);

  bool fSameFront = front == oldFront;
  if (fSameFront) {
    out.assign(text, 0, ofsLinks);
  } else {
    out.assign(text, 0, ofsFlags);
    if (!front.empty()) {
      out += front;
      CfgAppendGap(out, oldFront.empty() ? CfgGap{} : CfgGapBefore(text.c_str(), ofsLinks));
    }
  }
  LinkPartWriter writer(out, fSameFront ? oldBase : BaseAfterFlags(front), cchRoom);
  WriteLinkPart(pArea, text, tokens, writer);
  if (!writer.Fits()) return CfgFlaggedRewrite::kLinksTooLong;
  return EndLine(text, ofsTail, writer.Empty(), cchRoom, out);
}
