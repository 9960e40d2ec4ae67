// Writing a configuration file anew: text goes out with "\n" line ends in memory and
// each "\n" becomes the line end chosen for it (LF, or CR LF for a file that came from
// DOS), so every rewritten line can keep the end it had. The disk is set to work on a
// large file while it is still being written, so that flushing it at the end takes less.
#pragma once

#include <cstddef>
#include <string>

#include "platform/os.h"

class CfgTextWriter {
 public:
  // Creates the file anew: a leftover of that name is removed first, and a link planted
  // under the name is never followed. False when it cannot be made.
  bool Open(const std::string& path);

  // The line end that each "\n" of the text written from now on becomes.
  void SetCrLf(bool fCrLf) { fCrLf_ = fCrLf; }

  // Buffered writes: false once any write to the file has failed (the system's error
  // is left for a "$" log line).
  bool Write(const void* pText, size_t cch);
  bool Write(const std::string& text) { return Write(text.data(), text.size()); }

  // Text that goes out as it stands, its line ends included; a large piece is written
  // straight from where it is.
  bool WriteAsIs(const char* pch, size_t cch);

  // Writes what is buffered and hands out the file for writing to it directly (text
  // written so goes out as it stands); null when a write has failed.
  OsFile* FlushedFile() { return Flush() ? &file_ : nullptr; }

  // Writes what is buffered and flushes the file to the disk. False on failure.
  bool Finish();
  void Close() { file_.Close(); }

 private:
  bool Flush();
  bool WriteOut(const char* pch, size_t cch);

  OsFile file_;
  std::string buf_;
  size_t cbNotStarted_ = 0;  // written to the file since the disk was last set to work
  bool fCrLf_ = false;
  bool fFailed_ = false;
};
