// Character set conversion on POSIX: the C library's iconv.
#include <iconv.h>

#include <cerrno>
#include <string>

#include "platform/os.h"

namespace {

const char kUtf8[] = "UTF-8";
const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// One open conversion, kept for the character set last asked for: the text of a whole
// configuration is converted string by string.
class Utf8Converter {
 public:
  ~Utf8Converter() { Close(); }

  iconv_t For(const char* pszCharset) {
    if (cd_ != Invalid() && charset_ == pszCharset) return cd_;
    Close();
    cd_ = ::iconv_open(kUtf8, pszCharset);
    if (cd_ != Invalid()) charset_ = pszCharset;
    return cd_;
  }

  static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }

 private:
  void Close() {
    if (cd_ != Invalid()) ::iconv_close(cd_);
    cd_ = Invalid();
    charset_.clear();
  }

  iconv_t cd_ = Invalid();
  std::string charset_;
};

Utf8Converter g_converter;

}  // namespace

bool OsCharsetKnown(const char* pszCharset) {
  return g_converter.For(pszCharset) != Utf8Converter::Invalid();
}

bool OsToUtf8(const char* pszCharset, const std::string& text, std::string& out) {
  out.clear();
  iconv_t cd = g_converter.For(pszCharset);
  if (cd == Utf8Converter::Invalid()) return false;
  ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  char* pIn = const_cast<char*>(text.data());
  size_t cbIn = text.size();
  char achOut[256];
  while (cbIn > 0) {
    char* pOut = achOut;
    size_t cbOut = sizeof achOut;
    size_t rc = ::iconv(cd, &pIn, &cbIn, &pOut, &cbOut);
    out.append(achOut, static_cast<size_t>(pOut - achOut));
    if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // EILSEQ or EINVAL: a byte without a character (or a sequence cut short at the end).
    out += kReplacement;
    ++pIn;
    --cbIn;
  }
  char* pOut = achOut;
  size_t cbOut = sizeof achOut;
  ::iconv(cd, nullptr, nullptr, &pOut, &cbOut);
  out.append(achOut, static_cast<size_t>(pOut - achOut));
  return true;
}
