// A temporary folder for one test, removed with everything in it when the test ends.
#pragma once

#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // The path of a name inside the folder.
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Writes a file inside the folder (folders on the way are created) and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;
  // Writes a program (a shell script, say) as Write does, executable by all (mode 0755).
  std::string WriteScript(const std::string& name, const std::string& text) const;
  // Reads a file inside the folder; empty when missing.
  std::string Read(const std::string& name) const;

 private:
  std::string path_;
};
