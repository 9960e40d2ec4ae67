/*
 * Prints the program's banner, usage text, help and version line, and recognises the words that
 * ask for the last two. FixParseCommandLine tests argv[1] for the version word before it shows the
 * banner and for a help word after it, so a version request gives one line and nothing else. The
 * texts are constants shared by the two screens: the short usage may stop and wait for a key, the
 * full help never does. The functions only print and return; the caller picks the exit code.
 */
#include "frame/fix_usage.h"

#include <cstdio>
#include <cstring>

#include "frame/version.h"
#include "platform/os.h"

namespace {

// The program name the usage text shows, and the default /b size in kilobytes.
const char kUsageName[] = "tarvik";
// Only printed in the usage text, as "16k". The buffer itself is sized by FixWorkBufSize in
// FixParseCommandLine, so a change here alone alters the text and not the buffer.
constexpr unsigned kDefaultKbWorkBuf = 16;
constexpr int kSummaryWaitSeconds = 10;

// A printf format: %s takes the program name and %u the default buffer size, in that order. A
// literal percent sign added here must be doubled.
const char kUsageFormat[] =
    "Usage:    %s <command> [nodeaddr] [options] [areas]\n"
    "\n"
    "Command:  Scan, AutoCreate, Link, Unlink, Passive, Active, Linked, Unlinked,\n"
    "          List, Avail, Help, Rules, Report, Notify, Create, Destroy, Maint,\n"
    "          ReLink, ReFreq, ReKill, Sync, History, Check, Links, Export\n"
    "\n"
    "Options: /g<...>   - limit the operation scope to these groups\n"
    "         /*        - expand the scope to all available node groups\n"
    "         /o        - override all the area access restrictions\n"
    "         /m        - report by sending a message to the node\n"
    "         /n        - suppress force area creation node flags\n"
    "         /f        - suppress linkup requests forwarding\n"
    "         /v        - verbose mode, show all actions and msgs\n"
    "         /u        - intentionally update both config files\n"
    "         /x        - test mode, don't update config files\n"
    "         /d<nn>    - history of the last nn days only\n"
    "         /b<nn>    - working buffer size in kilobytes (1-64k), default is %uk\n"
    "         /s<file>  - override Squish config file name, default ext is .CFG\n"
    "         /c<file>  - override Tarvik config file name, default ext is .CFG\n"
    "         /l<file>  - override Tarvik log file name, default ext is .LOG\n"
    "         /q<file>  - override Tarvik que file name, default ext is .QUE\n"
    "\n";

// Written with fputs, so a percent sign needs no doubling here. The leading newline sets the
// summary off from the prompt or from the help options, which end without a blank line.
const char kCommandSummary[] =
    "\n"
    "Tarvik command line commands summary:\n"
    "\n"
    "Scan           - scan and process remote requests in the netmail folder\n"
    "AutoCreate     - scan badarea folder and autocreate areas if necessary\n"
    "Link,Add       - link the given node to the specified area(s)\n"
    "Unlink,Delete  - unlink the given node from the specified area(s)\n"
    "Passive        - make the given node passive in the specified area(s)\n"
    "Active         - make the given node active in the specified area(s)\n"
    "Linked,Query   - list status of linked/passive areas of a given node\n"
    "Unlinked       - list the unlinked exsiting areas for a given node\n"
    "List           - list status of existing areas available to a given node\n"
    "Avail          - list status of uplink areas available to a given node\n"
    "Help           - send remote usage help information to a given node\n"
    "Rules          - send linked area(s) rules to a given node\n"
    "Report         - send list of all existing links to a given node\n"
    "Links          - list the links of the specified area(s) with the node names\n"
    "Export         - write areas, nodes, uplinks and queue as JSON to standard output\n"
    "                 (/h: a web page of the areas instead, /l: with their links)\n"
    "Notify         - send status of all areas to all known nodes\n"
    "Create         - create specified area and link the given node\n"
    "Destroy        - destroy specified area and notify the given node\n"
    "ReLink         - resend AreaFix request to uplink for existing area(s)\n"
    "ReFreq         - resend AreaFix request to uplink for freq queue area(s)\n"
    "ReKill         - resend AreaFix request to uplink for kill queue area(s)\n"
    "Maint          - execute maintenance mode tasks in command line\n"
    "Check          - check both config files as a run reads them, change nothing\n"
    "Sync           - sync Squish and Tarvik EchoArea definitions\n"
    "History        - show the link changes of a node, of area(s) or of all\n";

// What --help adds to the usage and the summary: the options and commands the usage
// text leaves out.
const char kHelpOptions[] =
    "Also:    /X        - test mode as /x, and the queue file is not saved either\n"
    "         --        - end of the options: the arguments after it are never options\n"
    "                     (tags that begin with -, Maint commands given as /paths)\n";

// Continues the table of kCommandSummary in the same columns, so it has to be printed straight
// after it.
const char kHelpDumps[] =
    "DumpNode       - write the records of the given nodes (all if none) to the log\n"
    "DumpUplink     - write the records of the given uplinks (all if none) to the log\n"
    "DumpArea       - write the records of the given areas (all if none) to the log\n";

bool IsEnterKey(int key) {
  // The terminal may hand Enter over as a carriage return or, translated, a line feed.
  return key == '\r' || key == '\n';
}

}  // namespace

// Goes to standard error because it is shown before the command is known: Export sets standard
// output aside only later, and its document must not begin with a banner.
void FixShowBanner() {
  std::fprintf(stderr,
               "\n"
               "Tarvik, echo area manager for Squish, v%s, %s\n"
               "Distributed free of charge, without warranty of any kind.\n"
               "Use at your own risk.\n"
               "\n",
               TrvVersion(), kTrvBuildStamp);
  std::fflush(stderr);
}

void FixShowUsage() {
  std::printf(kUsageFormat, kUsageName, kDefaultKbWorkBuf);
  // Output into a pipe or a file gets the whole text without a prompt, so a script is not held up
  // waiting for a key.
  if (!OsStdoutIsTerminal()) {
    std::fputs(kCommandSummary, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    return;
  }
  std::fputs("Press Enter for command summary or any other key to quit help.\n", stdout);
  // The prompt has to be visible before the wait begins.
  std::fflush(stdout);
  int key = OsWaitKey(kSummaryWaitSeconds);
  // Whatever else OsWaitKey returns ends the usage here, without the summary.
  if (!IsEnterKey(key)) return;
  std::fputs("\n", stdout);
  std::fputs(kCommandSummary, stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

// Asks for no key even on a terminal, unlike FixShowUsage, and adds the options and dump commands
// that the short usage leaves out.
void FixShowHelp() {
  std::printf(kUsageFormat, kUsageName, kDefaultKbWorkBuf);
  std::fputs(kHelpOptions, stdout);
  std::fputs(kCommandSummary, stdout);
  std::fputs(kHelpDumps, stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

void FixShowVersion() {
  std::printf("Tarvik, echo area manager for Squish, v%s, %s\n", TrvVersion(), kTrvBuildStamp);
  std::fflush(stdout);
}

// Exact, case-sensitive match: "-H" or plain "Help" is not taken here and goes on to
// FixLookupCommand as a command word.
bool FixIsHelpWord(const char* pszArg) {
  return std::strcmp(pszArg, "--help") == 0 || std::strcmp(pszArg, "-h") == 0 ||
         std::strcmp(pszArg, "-?") == 0;
}

bool FixIsVersionWord(const char* pszArg) { return std::strcmp(pszArg, "--version") == 0; }
