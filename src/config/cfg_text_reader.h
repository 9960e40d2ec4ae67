// Line-by-line reading of the configuration's text files (the two configuration files,
// password lists, area mask files, echo lists, the compressor configuration), as a DOS
// program reads them in text mode: a CR LF line end reads as a single LF.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/os.h"

class CfgTextReader {
 public:
  CfgTextReader();

  // Opens the file for reading (found without regard to case). False when it cannot be
  // opened, with the system's error left for a "$" log line.
  bool Open(const std::string& path);
  void Close();

  // Reads like fgets: at most cbBuf - 1 characters, stopping after the first line feed,
  // and writes a NUL after them. Returns the number of characters read, 0 at the end of
  // the file and -1 on a read error.
  long ReadLine(char* pchBuf, size_t cbBuf);
  // Reads one whole line, however long, with its line feed into the text (replacing
  // what it held). Returns its length, 0 at the end of the file and -1 on a read error.
  long ReadLine(std::string& line);

  // True when nothing is left to read (a read error counts as the end).
  bool AtEnd();
  bool Failed() const { return fError_; }
  // True when the line last read ended in CR LF (read as LF), so that a rewrite can
  // give it the same line end again.
  bool LastLineCrLf() const { return fLastCrLf_; }

 private:
  bool Fill();

  OsFile file_;
  std::vector<char> buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool fEof_ = false;
  bool fError_ = false;
  bool fLastCrLf_ = false;
};

// A file of short lines that a keyword reads whole (password lists, area mask files,
// echo lists, the compressor configuration): lines of at most 1022 characters with
// their line end. A file that cannot be opened or read and an overlong line end the
// run with their log lines; with /v the start and the end of the scan are printed.
class CfgLineFile {
 public:
  // The most characters a line holds, its line end included.
  static constexpr size_t kMaxChars = 1022;

  explicit CfgLineFile(const std::string& path);

  // The next line without its line feed (blanks kept), or null after the last one.
  char* Next();

  // The number of the line last returned, counted from 1.
  unsigned long Line() const { return numLine_; }
  const char* Path() const { return path_.c_str(); }

 private:
  std::string path_;
  CfgTextReader reader_;
  char achLine_[kMaxChars + 1];
  unsigned long numLine_ = 0;
};
