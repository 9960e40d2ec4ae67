#include "config/cfg_line_blocks.h"

#include <cstring>
#include <string_view>

CfgLineBlocks::CfgLineBlocks(size_t cbBlock) : buf_(cbBlock) {}

bool CfgLineBlocks::Open(const std::string& path) {
  len_ = cut_ = 0;
  fEnd_ = fError_ = false;
  return file_.Open(path, kOsRead);
}

bool CfgLineBlocks::Next(const char** ppBegin, const char** ppEnd) {
  // The start of a line cut off by the last block goes to the front.
  std::memmove(buf_.data(), buf_.data() + cut_, len_ - cut_);
  len_ -= cut_;
  cut_ = 0;
  while (len_ < buf_.size() && !fEnd_) {
    long got = file_.Read(buf_.data() + len_, buf_.size() - len_);
    if (got < 0) {
      fError_ = fEnd_ = true;
      len_ = 0;
      return false;
    }
    if (got == 0) fEnd_ = true;
    len_ += static_cast<size_t>(got);
  }
  if (len_ == 0) return false;
  cut_ = len_;
  if (!fEnd_) {
    size_t lastLf = std::string_view(buf_.data(), len_).rfind('\n');
    if (lastLf != std::string_view::npos) cut_ = lastLf + 1;
  }
  *ppBegin = buf_.data();
  *ppEnd = buf_.data() + cut_;
  return true;
}
