// Reading a text file in large blocks of whole lines, each line as it stands in the file
// (its line end, LF or CR LF, included), so that a copy of the file can hand on a run of
// lines it leaves as they are in one piece instead of line by line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/os.h"

class CfgLineBlocks {
 public:
  explicit CfgLineBlocks(size_t cbBlock);

  // Opens the file for reading (found without regard to case). False when it cannot be
  // opened, with the system's error left for a "$" log line.
  bool Open(const std::string& path);
  void Close() { file_.Close(); }

  // The next block, [*ppBegin, *ppEnd): whole lines, of which only the last may lack its
  // line feed, at the end of the file or where a line is longer than a block (the block
  // then holds a piece of it, and the next block goes on with it). False after the last
  // block and on a read error.
  bool Next(const char** ppBegin, const char** ppEnd);

  // True when the block handed out last ends the file (a read error counts as the end).
  bool AtEnd() const { return fEnd_ && cut_ == len_; }
  bool Failed() const { return fError_; }

 private:
  OsFile file_;
  std::vector<char> buf_;
  size_t len_ = 0;  // the bytes in the buffer
  size_t cut_ = 0;  // where the block handed out last ends in it
  bool fEnd_ = false;
  bool fError_ = false;
};
