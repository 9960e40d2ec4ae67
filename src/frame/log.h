// The log writer. The first character of every format is its class mark:
//   "!" error: a bell on standard output first;
//   "$" system error: written as "!", its final newline replaced by " (<error text>)\n";
//   "*" important action;  "-" detail, written only with fDetailedLog;  else plain.
// Each message goes to standard error, then to the log file (achLogFile, opened for
// appending on the first message after it is set, with a header line), flushed each time.
#pragma once

#include <cstdarg>

void UtiLogMsg(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
void UtiLogMsgV(const char* pszFormat, va_list args);

// The line of the configuration file being read, for CfgLineError.
extern unsigned long numCfgLine;

// Logs "! Line <numCfgLine>: <message>"; the message carries its own newline.
void CfgLineError(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// The number of characters the formatted text takes.
int UtiFormatLength(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// Forgets the open log file, so the next message opens achLogFile anew (tests).
void UtiLogReset();
