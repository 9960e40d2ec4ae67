// The command line: the command table, the options, the work buffer size and the
// search for the own configuration file. FixParseCommandLine (fix_main.h) runs these in
// order and stops the run on the first error.
#pragma once

#include <cstdint>
#include <string>

// One row of the command table.
struct CommandRow {
  const char* pszName;
  uint16_t wCommand;
};

// The 45 rows in their fixed order; the first match wins.
extern const CommandRow kCommandTable[];
extern const int numCommandRows;

// The CommandId of a command word (compared without regard to case), 0 when unknown.
uint16_t FixLookupCommand(const char* pszWord);

// True when the argument begins with "-" or "/". An argument "--" ends the options: the
// arguments after it are never options (a Maint command may be an absolute path).
bool FixIsOption(const char* pszArg);
// The index of the "--" among argv[iFirst..argc-1]; argc when there is none.
int FixOptionsEnd(int argc, char** argv, int iFirst);

// The index of the first argument that may hold options: 1 for Scan, Notify, AutoCreate,
// Check and Links (no node address follows the command word), 2 for the others
// (argument 2 is the node address or, for Maint, the first external command).
int FixFirstOptionArg(uint16_t wCommand);

// Applies the option letters of argv[iFirst..argc-1] to RunFlags and notes the /b value
// in *pKbWorkBuf. Path options are accepted and left for FixApplyPathOptions. Returns the
// index of the first invalid option, or 0 when all were valid.
int FixScanOptions(int argc, char** argv, int iFirst, unsigned long* pKbWorkBuf);

// The work buffer size for a /b value in kilobytes: 0 gives 16384, 1 to 63 that many
// kilobytes, 64 or more 65280 (the largest size a 16-bit count holds in whole 256 bytes).
uint16_t FixWorkBufSize(unsigned long kb);

// With the SQUISH variable set: Squish's configuration is its value (default extension
// ".CFG") and the own configuration is Tarvik.CFG in that file's folder.
void FixConfigFromSquishEnv(const char* pszSquish);

// The path options /c /l /q /s of argv[iFirst..argc-1], each with its default extension.
void FixApplyPathOptions(int argc, char** argv, int iFirst);

// Looks for Tarvik.CFG in the current folder, then in the system's configuration folder
// (OsSystemConfigDir: /etc/tarvik on POSIX systems). Fills achCfgFile and returns true
// when one exists; otherwise *pTried, when given, names the places looked at
// ("<current folder>/Tarvik.CFG and /etc/tarvik/Tarvik.CFG").
bool FixLocateConfig(std::string* pTried = nullptr);
