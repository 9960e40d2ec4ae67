// The log writer. The first character of every format is its class mark:
//   "!" error: a bell on standard output first;
//   "$" system error: written as "!", its final newline replaced by " (<error text>)\n";
//   "*" important action;  "-" detail, written only with fDetailedLog;  else plain.
// Each message goes to standard error, then to the log file (achLogFile, opened for
// appending on the first message after it is set, with a header line), flushed each time.
// Check (fCheckOnly) never opens the log file.
#pragma once

#include <cstdarg>
#include <ctime>
#include <string>

void UtiLogMsg(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
void UtiLogMsgV(const char* pszFormat, va_list args);

// The line of the configuration file being read and that file's path, for CfgLineError.
extern unsigned long numCfgLine;
extern std::string achCfgLineFile;

// Logs "! Line <numCfgLine> in <achCfgLineFile>: <message>", or "! Line <numCfgLine>:
// <message>" while no file is named; the message carries its own newline and is cut to
// 1023 characters.
void CfgLineError(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// A moment as the log writes its times: local time, as in "Sun Jan  3 09:00:00 2027".
std::string UtiLogTime(time_t t);

// The number of characters the formatted text takes.
int UtiFormatLength(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// From now on every message carries the mark after its class mark and blank ("* " +
// mark + text), or in front of a message without a class mark: a copy of the process
// that answers a test request marks all it logs with "(test request) ". An empty mark
// ends the marking.
void UtiLogMarkLines(const std::string& mark);

// Forgets the open log file, so the next message opens achLogFile anew (tests).
void UtiLogReset();
