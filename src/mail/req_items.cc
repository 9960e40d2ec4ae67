#include "mail/req_items.h"

#include <algorithm>
#include <string>

#include "util/uti_strings.h"

namespace {

constexpr unsigned kMaxRescanCount = 65535;

bool IsSign(char ch) { return ch == '+' || ch == '-' || ch == '='; }

// The blank-separated tokens of the line, up to its end.
std::vector<std::string> LineTokens(const char* p) {
  std::vector<std::string> tokens;
  for (;;) {
    // Every blank parts tokens (a form feed too); only CR and LF end the line.
    while (*p && *p != '\r' && *p != '\n' && UtiIsBlank(*p)) ++p;
    if (!*p || *p == '\r' || *p == '\n') return tokens;
    const char* pStart = p;
    while (*p && !UtiIsBlank(*p)) ++p;
    tokens.emplace_back(pStart, p);
  }
}

// A count of 1 to 65535 messages, in decimal digits only.
bool ReadCount(const std::string& digits, uint16_t* pwCount) {
  if (digits.empty() || digits.size() > 5) return false;
  unsigned count = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return false;
    count = count * 10 + unsigned(ch - '0');
  }
  if (count == 0 || count > kMaxRescanCount) return false;
  *pwCount = uint16_t(count);
  return true;
}

// "R", "R=n", "S" or "S=n" in either case. "R=" with a count that is not one is a bad
// count; anything else is an unknown option.
void ReadOption(ReqItem& item, const std::string& text) {
  std::string upper = text;
  for (char& ch : upper) ch = UtiToUpper(ch);
  uint16_t wCount = 0;
  bool fBare = upper.size() == 1;
  bool fCounted = upper.size() > 2 && upper[1] == '=' && ReadCount(upper.substr(2), &wCount);
  if (upper[0] == 'R' && (fBare || fCounted)) {
    item.fRescan = true;
    item.wRescanCount = wCount;
  } else if (upper[0] == 'S' && (fBare || fCounted)) {
    item.fSample = true;
  } else {
    item.refused.push_back(ReqRefusedOption{upper.compare(0, 2, "R=") == 0, text});
  }
}

// The options of a comma-separated text ("R=2,S"), each read in turn.
void ReadOptions(ReqItem& item, const std::string& text) {
  for (size_t start = 0; start < text.size();) {
    size_t comma = std::min(text.find(',', start), text.size());
    if (comma > start) ReadOption(item, text.substr(start, comma - start));
    start = comma + 1;
  }
}

bool HasBadCount(const ReqItem& item) {
  for (const ReqRefusedOption& option : item.refused) {
    if (option.fBadCount) return true;
  }
  return false;
}

// Reads the line's tokens into items, one item at a time.
class LineReader {
 public:
  explicit LineReader(char chLineSign) : chLineSign_(chLineSign) {}

  // False once the line has no room for the token (a line without "+" or "-" has one
  // item); the items read so far stand.
  bool Take(const std::string& token) {
    if (fOptionNext_ || (token[0] == ',' && !items_.empty())) {
      TakeOption(fOptionNext_ ? token : token.substr(1));
      return true;
    }
    bool fMany = chLineSign_ == '+' || chLineSign_ == '-';
    if (!items_.empty() && !fMany) return false;
    std::string text = token;
    char chSign = chPendingSign_ ? chPendingSign_ : chLineSign_;
    chPendingSign_ = '\0';
    if ((fMany || items_.empty()) && IsSign(text[0]) && (text[0] != '=' || !fMany)) {
      chSign = text[0];
      text.erase(0, 1);
      if (text.empty()) {
        chPendingSign_ = chSign;
        return true;
      }
    }
    TakeItem(chSign, text);
    return true;
  }

  std::vector<ReqItem> Items() {
    // A sign that nothing followed is an item without a tag.
    if (chPendingSign_) TakeItem(chPendingSign_, "");
    for (ReqItem& item : items_) {
      // A bad count rescans nothing; "=" without a rescan or sample option asks for R.
      if (HasBadCount(item)) {
        item.fRescan = false;
      } else if (item.chSign == '=' && !item.fSample) {
        item.fRescan = true;
      }
    }
    return std::move(items_);
  }

  void TakeItem(char chSign, const std::string& text) {
    ReqItem item;
    item.chSign = chSign;
    size_t comma = text.find(',');
    item.tag = text.substr(0, comma);
    items_.push_back(std::move(item));
    if (comma != std::string::npos) {
      items_.back().fComma = true;
      TakeOption(text.substr(comma + 1));
    }
  }

 private:
  // Options that end in a comma (the item or the token ended in it) leave the next token
  // to be an option too.
  void TakeOption(const std::string& text) {
    items_.back().fComma = true;
    fOptionNext_ = text.empty() || text.back() == ',';
    ReadOptions(items_.back(), text);
  }

  char chLineSign_;
  char chPendingSign_ = '\0';
  bool fOptionNext_ = false;
  std::vector<ReqItem> items_;
};

}  // namespace

std::vector<ReqItem> FixReadItems(const char* pszLine) {
  std::vector<std::string> tokens = LineTokens(pszLine);
  if (tokens.empty()) return {};
  char chFirst = tokens[0][0];
  LineReader reader(IsSign(chFirst) ? chFirst : '\0');
  for (const std::string& token : tokens) {
    if (!reader.Take(token)) break;
  }
  return reader.Items();
}

ReqItem FixReadItem(const char* pszText, char chSign) {
  LineReader reader(chSign);
  reader.TakeItem(chSign, pszText);
  return reader.Items().front();
}
