#include "config/cfg_text_reader.h"

#include <cstdio>
#include <cstring>

#include "config/cfg_tokens.h"
#include "frame/run_state.h"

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

// True means that at least one unread byte stands at pos_. A refill overwrites the chunk, so
// callers must have copied what they need first.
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

// After a read error the result is -1 even if part of a line was copied, and the buffer then has
// no closing NUL.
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

long CfgTextReader::ReadLine(std::string& line) {
  line.clear();
  for (;;) {
    size_t cch = line.size();
    line.resize(cch + kReadChunk);
    long got = ReadLine(line.data() + cch, kReadChunk);
    line.resize(cch + (got > 0 ? static_cast<size_t>(got) : 0));
    if (got < 0) return -1;
    if (got == 0 || line.back() == '\n') return static_cast<long>(line.size());
  }
}

CfgLineFile::CfgLineFile(const std::string& path) : path_(path) {
  if (!reader_.Open(path)) CfgLogFatal("$ Can't open file: %s\n", path.c_str());
  if (RunFlagSet(fVerbose)) std::printf("Scanning file: %s\n", path.c_str());
}

// The returned text lies in achLine_ and lasts until the next call.
char* CfgLineFile::Next() {
  long cch = reader_.ReadLine(achLine_, sizeof achLine_);
  if (cch > 0) {
    ++numLine_;
    if (achLine_[cch - 1] == '\n') {
      achLine_[cch - 1] = '\0';
    } else if (!reader_.AtEnd()) {
      CfgLogFatal("! Line %lu is too long in file '%s'\n", numLine_, path_.c_str());
    }
    return achLine_;
  }
  if (reader_.Failed()) CfgLogFatal("$ Can't read file: %s\n", path_.c_str());
  reader_.Close();
  if (RunFlagSet(fVerbose)) std::printf("Finished scan: %s\n", path_.c_str());
  return nullptr;
}
