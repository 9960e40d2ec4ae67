// File delete and rename with their log lines, temporary names, the system time and
// the running of SysOp-configured external programs.
#pragma once

#include <string>
#include <vector>

#include "platform/os.h"

// True when the file does not exist; otherwise deletes it and logs "- Kill <path>", or
// logs "$ Delete failed: <path>" and returns false.
bool UtiDeleteFile(const std::string& path);

// Renames a file, logging "- Renm <from> to <to>", or "$ Rename failed: <from> to <to>"
// and returning false.
bool UtiRenameFile(const std::string& from, const std::string& to);

// The name for a temporary copy of a file: the file's name without its folder and
// extension, with ".$$$", in the folder named by the first of TRVKTEMP, TEMP and TMP
// that is set (at most 258 characters of it, "/" appended unless it ends with a
// separator); in the current folder when none is set.
std::string UtiTempName(const std::string& path);

// The command interpreter that runs external programs: COMSPEC, else /bin/sh.
std::string UtiCommandInterpreter();

// The current date and time in UTC with milliseconds.
void UtiSystemTime(OsUtcTime& out);

// ---- External programs -----------------------------------------------------------------
// An external program is the SysOp's command text, run through the command interpreter
// with the program's arguments after it. The arguments are handed over as separate
// words and never become part of the command text, so nothing a node writes (a tag in
// a request) can change what the command does; they are passed as they stand, without
// quotes around them.

constexpr size_t kMaxTagArg = 128;

// The argument for an area tag: its first 128 characters. False when the tag holds a
// double quote: such a tag is never passed, and the command is not run for it.
bool UtiTagArgument(const char* pszTag, std::string& out);

// Runs the command text with the arguments and waits for it. Returns the program's exit
// status (0 to 255, 128 plus the signal number when it was killed), or -1 when it could
// not be started.
int UtiRunProgram(const std::string& command, const std::vector<std::string>& args);

// What UtiRunLogged returns in test mode, where no program runs.
constexpr int kUtiNotRun = -2;

// Runs an external program the way every caller does: logs "- Exec <execText>" first,
// then runs the command and returns as UtiRunProgram. A program that cannot be started
// logs "! Can't run <command> for <forWhat>" (with the system's error text), one that
// ends with a code other than 0 logs "! <command> for <forWhat> ended with code <n>";
// both are error lines, written without DetailedLog too. `forWhat` is the area tag or
// the uplink the run serves. In test mode nothing runs: the Exec line ends with
// " (test mode, not run)" and the result is kUtiNotRun.
int UtiRunLogged(const std::string& command, const std::vector<std::string>& args,
                 const std::string& execText, const std::string& forWhat);

// Logs the "Can't run" line of a program that is not started at all (errno tells why):
// a tag that is never passed, a program that could not be started.
void UtiLogCantRun(const std::string& command, const std::string& forWhat);
