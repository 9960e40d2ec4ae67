#include "config/cfg_text_reader.h"

#include <cstring>

namespace {
constexpr size_t kReadChunk = 1 << 16;
}

CfgTextReader::CfgTextReader() : buf_(kReadChunk) {}

bool CfgTextReader::Open(const std::string& path) {
  pos_ = len_ = 0;
  fEof_ = fError_ = false;
  return file_.Open(path, kOsRead);
}

void CfgTextReader::Close() { file_.Close(); }

bool CfgTextReader::Fill() {
  if (pos_ < len_) return true;
  if (fEof_ || fError_) return false;
  long got = file_.Read(buf_.data(), buf_.size());
  pos_ = 0;
  if (got < 0) {
    fError_ = true;
    len_ = 0;
    return false;
  }
  len_ = static_cast<size_t>(got);
  if (len_ == 0) {
    fEof_ = true;
    return false;
  }
  return true;
}

bool CfgTextReader::AtEnd() { return !Fill(); }

long CfgTextReader::ReadLine(char* pchBuf, size_t cbBuf) {
  if (cbBuf == 0) return 0;
  size_t room = cbBuf - 1;
  size_t cch = 0;
  fLastCrLf_ = false;
  while (cch < room && Fill()) {
    size_t avail = len_ - pos_;
    size_t take = avail < room - cch ? avail : room - cch;
    const char* src = buf_.data() + pos_;
    const char* lf = static_cast<const char*>(std::memchr(src, '\n', take));
    size_t n = lf ? static_cast<size_t>(lf - src) + 1 : take;
    std::memcpy(pchBuf + cch, src, n);
    cch += n;
    pos_ += n;
    if (lf) {
      // CR LF reads as LF; a CR elsewhere is kept as it stands.
      if (cch >= 2 && pchBuf[cch - 2] == '\r') {
        pchBuf[cch - 2] = '\n';
        --cch;
        fLastCrLf_ = true;
      }
      break;
    }
    // A CR that ends the buffer may be the first half of a CR LF in the next chunk.
    if (cch > 0 && pchBuf[cch - 1] == '\r' && Fill() && buf_[pos_] == '\n') {
      pchBuf[cch - 1] = '\n';
      ++pos_;
      fLastCrLf_ = true;
      break;
    }
  }
  if (fError_) return -1;
  pchBuf[cch] = '\0';
  return static_cast<long>(cch);
}
