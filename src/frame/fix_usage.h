// The banner, the usage text and the command summary.
#pragma once

// The banner on standard error: title, version and build time, two more lines.
void FixShowBanner();

// The usage text on standard output, then the command summary: at once when standard
// output is not a terminal, else after Enter is pressed within ten seconds.
void FixShowUsage();

// --help, -h, -?: the usage text and the command summary on standard output, at once.
void FixShowHelp();

// --version: the version line on standard output.
void FixShowVersion();

// True for the words that ask for FixShowHelp or FixShowVersion.
bool FixIsHelpWord(const char* pszArg);
bool FixIsVersionWord(const char* pszArg);
