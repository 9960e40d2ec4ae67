#include "config/cfg_text_writer.h"

#include <cstring>

#include "util/uti_commit.h"

namespace {
constexpr size_t kFlushAt = 1 << 16;
// The bytes written after which the disk is set to work on them while more are written.
constexpr size_t kStartSyncAt = 1 << 20;
}

bool CfgTextWriter::Open(const std::string& path) {
  buf_.clear();
  cbNotStarted_ = 0;
  fFailed_ = false;
  return UtiCommitCreateTemp(file_, path);
}

bool CfgTextWriter::Write(const void* pText, size_t cch) {
  if (fFailed_) return false;
  const char* p = static_cast<const char*>(pText);
  const char* pEnd = p + cch;
  while (p < pEnd) {
    const char* pLf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(pEnd - p)));
    if (!pLf) {
      buf_.append(p, pEnd);
      break;
    }
    buf_.append(p, pLf);
    buf_ += fCrLf_ ? "\r\n" : "\n";
    p = pLf + 1;
  }
  // The limit is checked once per call, so the buffer can pass 65536 bytes by the length of one
  // text.
  return buf_.size() < kFlushAt || Flush();
}

bool CfgTextWriter::WriteAsIs(const char* pch, size_t cch) {
  if (fFailed_) return false;
  if (buf_.size() + cch < kFlushAt) {
    buf_.append(pch, cch);
    return true;
  }
  return Flush() && WriteOut(pch, cch);
}

bool CfgTextWriter::Flush() {
  if (fFailed_) return false;
  if (buf_.empty()) return true;
  if (!WriteOut(buf_.data(), buf_.size())) return false;
  buf_.clear();
  return true;
}

bool CfgTextWriter::WriteOut(const char* pch, size_t cch) {
  if (!file_.Write(pch, cch)) {
    fFailed_ = true;
    return false;
  }
  cbNotStarted_ += cch;
  if (cbNotStarted_ >= kStartSyncAt) {
    file_.StartSync();
    cbNotStarted_ = 0;
  }
  return true;
}

bool CfgTextWriter::Finish() {
  if (!Flush()) return false;
  if (!file_.Sync()) {
    fFailed_ = true;
    return false;
  }
  return true;
}
