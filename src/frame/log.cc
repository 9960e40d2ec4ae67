#include "frame/log.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "frame/run_state.h"
#include "frame/version.h"
#include "platform/os.h"

unsigned long numCfgLine = 0;
std::string achCfgLineFile;

namespace {

std::FILE* g_pLogFile = nullptr;
std::string g_reportedLogFile;  // the log file whose failure standard error was told of
std::string g_lineMark;         // put into every message (UtiLogMarkLines), '%' doubled

bool IsClassMark(char ch) { return ch == '!' || ch == '*' || ch == '-'; }

// The format with the line mark after its class mark and the blank after that.
void PutLineMark(std::string& format) {
  if (g_lineMark.empty()) return;
  size_t at = 0;
  if (IsClassMark(format[0])) at = format.size() > 1 && format[1] == ' ' ? 2 : 1;
  format.insert(at, g_lineMark);
}

// Standard error hears once per log file that it cannot be opened; the messages still
// reach standard error.
void ReportLogFileFailure(int err) {
  if (g_reportedLogFile == achLogFile) return;
  g_reportedLogFile = achLogFile;
  std::fprintf(stderr, "! Can't open log file: %s (%s)\n", achLogFile.c_str(), OsErrorText(err));
}

// Opens achLogFile for appending and writes the run's header line; tried again at the
// next message when it fails.
void OpenLogFile() {
  // Check writes no file: its messages reach standard error only.
  if (g_pLogFile || achLogFile.empty() || RunFlagSet(fCheckOnly)) return;
  std::string resolved;
  // "e": external programs the run starts do not inherit the log file.
  if (OsResolvePath(achLogFile, resolved)) g_pLogFile = std::fopen(resolved.c_str(), "ae");
  if (!g_pLogFile) {
    ReportLogFileFailure(OsErrno());
    return;
  }
  std::fprintf(g_pLogFile, "\n--- %s (v%s)\n\n", UtiLogTime(OsTimeNow()).c_str(), TrvVersion());
  std::fflush(g_pLogFile);
}

}  // namespace

void UtiLogMsgV(const char* pszFormat, va_list args) {
  if (!pszFormat) return;
  if (pszFormat[0] == '-' && !RunFlagSet(fDetailedLog)) return;
  int savedErrno = OsErrno();
  OpenLogFile();

  // A "$" message is written as "!" with the system's error text after it.
  std::string format(pszFormat);
  bool fSystem = format[0] == '$';
  if (fSystem) {
    format[0] = '!';
    if (!format.empty() && format.back() == '\n') format.pop_back();
  }
  PutLineMark(format);
  if (format[0] == '!') {
    std::fputc('\a', stdout);
    std::fflush(stdout);
  }

  va_list copy;
  va_copy(copy, args);
  std::vfprintf(stderr, format.c_str(), args);
  if (fSystem) std::fprintf(stderr, " (%s)\n", OsErrorText(savedErrno));
  std::fflush(stderr);
  if (g_pLogFile) {
    std::vfprintf(g_pLogFile, format.c_str(), copy);
    if (fSystem) std::fprintf(g_pLogFile, " (%s)\n", OsErrorText(savedErrno));
    std::fflush(g_pLogFile);
  }
  va_end(copy);
}

void UtiLogMsg(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  UtiLogMsgV(pszFormat, args);
  va_end(args);
}

void CfgLineError(const char* pszFormat, ...) {
  char message[1024];
  va_list args;
  va_start(args, pszFormat);
  std::vsnprintf(message, sizeof message, pszFormat, args);
  va_end(args);
  if (achCfgLineFile.empty()) {
    UtiLogMsg("! Line %lu: %s", numCfgLine, message);
  } else {
    UtiLogMsg("! Line %lu in %s: %s", numCfgLine, achCfgLineFile.c_str(), message);
  }
}

std::string UtiLogTime(time_t t) {
  struct tm local {};
  OsLocalTime(t, local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%a %b %e %H:%M:%S %Y", &local);
  return stamp;
}

int UtiFormatLength(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  int n = std::vsnprintf(nullptr, 0, pszFormat, args);
  va_end(args);
  return n < 0 ? 0 : n;
}

void UtiLogMarkLines(const std::string& mark) {
  g_lineMark.clear();
  for (char ch : mark) g_lineMark += ch == '%' ? std::string("%%") : std::string(1, ch);
}

void UtiLogReset() {
  if (g_pLogFile) std::fclose(g_pLogFile);
  g_pLogFile = nullptr;
  g_reportedLogFile.clear();
}
