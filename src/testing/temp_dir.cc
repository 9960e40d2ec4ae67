/*
 * Keeps a test's files under one uniquely named folder: names resolve against the path stored at
 * construction, and destruction deletes the tree.
 */
#include "testing/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "trvk-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs pattern's writable buffer.
  char* made = ::mkdtemp(pattern.data());
  path_ = made ? made : pattern;
}

TempDir::~TempDir() {
  // With an error_code, filesystem errors don't throw out of the destructor, which would terminate
  // the test process.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  fs::path p = fs::path(path_) / name;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
  return p.string();
}

std::string TempDir::WriteScript(const std::string& name, const std::string& text) const {
  std::string path = Write(name, text);
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec, ec);
  return path;
}

std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(fs::path(path_) / name, std::ios::binary);
  std::stringstream ss;
  // A file that didn't open adds nothing here, so the result is empty.
  ss << in.rdbuf();
  return ss.str();
}
