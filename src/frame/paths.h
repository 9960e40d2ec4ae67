// Path helpers: splitting and joining paths, default extensions and full paths.
//
// Paths read from configuration, the command line or the environment may use "\" or
// "/"; paths composed here use "/". Paths keep the case in which they were written: on a
// case-sensitive file system an upper-cased name would be another file, and existing
// files are found without regard to case by the platform layer anyway.
#pragma once

#include <string>

// Flag bits returned by UtiSplitPath.
enum : unsigned {
  kPathWild = 0x01,   // "*" or "?" in the last component
  kPathExt = 0x02,    // an extension was found
  kPathName = 0x04,   // a name was found
  kPathDir = 0x08,    // a folder was found
  kPathDrive = 0x10,  // a drive ("C:") was found
};

// Splits a path into drive ("C:"), folder (with its trailing separator), name and
// extension (with its dot). Any output may be null. Leading blanks are skipped; a long
// path is split whole, never cut. A last component "." or ".." belongs to the folder.
unsigned UtiSplitPath(const std::string& path, std::string* pDrive, std::string* pDir,
                      std::string* pName, std::string* pExt);

// Joins the parts: the drive letter and ":" when a drive is given, the folder with a
// "/" after it unless it ends with "/" or "\", the name, then the extension as given.
void UtiMakePath(std::string& out, const std::string& drive, const std::string& dir,
                 const std::string& name, const std::string& ext);

// The path with the extension (".CFG") when it has none, or always when fForce is set.
// The case of both is kept.
void UtiDefaultExt(std::string& out, const std::string& path, const std::string& ext,
                   bool fForce);

// The current folder (there are no drive letters). 0 on success, -1 on failure.
int UtiCurrentDir(std::string& out);

// The absolute form of the path, "." and ".." resolved and the existing folders spelled
// as on disk; the file itself need not exist. False when the path names a drive or its
// folder does not exist. The process's current folder is not changed.
bool UtiFullPath(std::string& out, const std::string& path);

// What the spellings of one path have in common, to tell whether two paths name the same
// file or one lies inside the other: the full path (UtiFullPath) in lower case, without
// a trailing "/". Where its folders do not exist yet, the absolute form of the text with
// "." and ".." folded. The keys of paths whose folders exist are kept for the run (they
// stay as they are while the run makes new folders), so a hub's thousands of areas are
// resolved once, not once per new or destroyed area.
std::string UtiPathKey(const std::string& path);

// Forgets the keys kept (tests).
void UtiForgetPathKeys();
