/*
 * Splits and joins paths purely as text and asks the platform layer where the disk matters.
 * UtiDefaultExt splits a path and joins it again with another extension. UtiPathKey first tries
 * UtiFullPath and falls back to folding the text when that fails. Keys that were resolved stay in
 * one map for the process until UtiForgetPathKeys empties it.
 */
#include "frame/paths.h"

#include <unordered_map>
#include <vector>

#include "platform/os.h"

namespace {

bool IsSeparator(char ch) { return ch == '/' || ch == '\\'; }

// Leading blanks skipped. Nothing is cut off the end: paths longer than the old limit of
// 260 characters are common on POSIX, and a shortened one would name another file.
std::string SkipLeadingBlanks(const std::string& path) {
  // Only the blank character counts, a tab stays; a path of nothing but blanks becomes empty.
  size_t start = path.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : path.substr(start);
}

// Absolute, with "." and ".." folded, where the folders need not exist.
std::string LexicalFullPath(const std::string& path) {
  std::string slashed = OsSlashes(path);
  std::string cwd;
  // If the current folder can't be read, the text stays relative and the result has no leading
  // "/".
  if (!slashed.empty() && slashed[0] != '/' && !OsHasDrive(slashed) && OsCurrentDir(cwd)) {
    slashed = cwd + "/" + slashed;
  }
  std::vector<std::string> parts;
  // The bound includes size() so that an empty text or an empty last part still ends the loop
  // normally. "/a/x/../b/." collects a and x, drops x at "..", adds b and skips ".", giving
  // "/a/b".
  for (size_t at = 0; at <= slashed.size();) {
    size_t end = slashed.find('/', at);
    if (end == std::string::npos) end = slashed.size();
    std::string part = slashed.substr(at, end - at);
    if (part == "..") {
      // A ".." with nothing left to drop is ignored, so "/../a" gives "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string out = slashed.empty() || slashed[0] != '/' ? "" : "/";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

std::unordered_map<std::string, std::string>& KeptPathKeys() {
  // Never freed, so the map stays usable while other static objects are destroyed at exit.
  static auto* pKept = new std::unordered_map<std::string, std::string>;
  return *pKept;
}

}  // namespace

unsigned UtiSplitPath(const std::string& path, std::string* pDrive, std::string* pDir,
                      std::string* pName, std::string* pExt) {
  std::string text = SkipLeadingBlanks(path);
  std::string drive;
  if (text.size() >= 2 && text[1] == ':') {
    drive = text.substr(0, 2);
    text.erase(0, 2);
  }

  // The last component runs from the last separator to the end.
  size_t cut = text.find_last_of("/\\");
  size_t lastStart = cut == std::string::npos ? 0 : cut + 1;
  std::string dir = text.substr(0, lastStart);
  std::string last = text.substr(lastStart);
  // This must come before the search for the dot, which would otherwise split ".." into the name
  // "." and the extension ".".
  if (last == "." || last == "..") {
    dir += last;
    last.clear();
  }
  std::string name = last, ext;
  // Only the last component is searched, so the dot in "/etc/fido.d/tarvik" makes no extension.
  // The last dot counts: "a.b.c" gives "a.b" and ".c", while ".cfg" is all extension with no name.
  size_t dot = last.rfind('.');
  if (dot != std::string::npos) {
    name = last.substr(0, dot);
    ext = last.substr(dot);
  }

  unsigned flags = 0;
  if (last.find_first_of("*?") != std::string::npos) flags |= kPathWild;
  if (!ext.empty()) flags |= kPathExt;
  if (!name.empty()) flags |= kPathName;
  if (!dir.empty()) flags |= kPathDir;
  if (!drive.empty()) flags |= kPathDrive;
  if (pDrive) *pDrive = drive;
  if (pDir) *pDir = dir;
  if (pName) *pName = name;
  if (pExt) *pExt = ext;
  return flags;
}

void UtiMakePath(std::string& out, const std::string& drive, const std::string& dir,
                 const std::string& name, const std::string& ext) {
  // The output is emptied before the parts are read, so none of them may be the same string as
  // out.
  out.clear();
  if (!drive.empty()) {
    out += drive[0];
    out += ':';
  }
  if (!dir.empty()) {
    out += dir;
    if (!IsSeparator(dir.back())) out += '/';
  }
  out += name;
  out += ext;
}

void UtiDefaultExt(std::string& out, const std::string& path, const std::string& ext,
                   bool fForce) {
  std::string drive, dir, name, oldExt;
  // The parts are split into local strings, so out and path may be one string; ext may not be.
  unsigned flags = UtiSplitPath(path, &drive, &dir, &name, &oldExt);
  // No upper-casing here: on a case-sensitive file system it would name another file.
  if ((flags & kPathExt) && !fForce) {
    UtiMakePath(out, drive, dir, name, oldExt);
  } else {
    UtiMakePath(out, drive, dir, name, ext);
  }
}

int UtiCurrentDir(std::string& out) { return OsCurrentDir(out) ? 0 : -1; }

bool UtiFullPath(std::string& out, const std::string& path) {
  // Computed, not done by changing folders: the process's current folder stays put.
  std::string full;
  if (!OsFullPath(SkipLeadingBlanks(path), full)) return false;
  out = full;
  return true;
}

std::string UtiPathKey(const std::string& path) {
  auto& kept = KeptPathKeys();
  // The map is looked up by the path exactly as written, so each spelling has its own entry. A
  // relative path keeps the key of the folder that was current when it was first resolved.
  if (auto it = kept.find(path); it != kept.end()) return it->second;
  std::string full;
  bool fResolved = UtiFullPath(full, path);
  if (!fResolved) full = LexicalFullPath(SkipLeadingBlanks(path));
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  for (char& ch : full) {
    // Only A to Z are changed, whatever the locale; other bytes, such as those of UTF-8 letters,
    // stay as they are.
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  }
  // A key made from the text alone is worked out anew each time, since its folders may be made
  // later and UtiFullPath then gives the answer.
  if (fResolved) kept.emplace(path, full);
  return full;
}

void UtiForgetPathKeys() { KeptPathKeys().clear(); }
