// Program identity: the version text and the build's date and time.
#pragma once

// "0.99a8/LNX": the version and the system of the build, as the log header, the banner
// and the program id write it.
const char* TrvVersion();
// "Dec 28 1999 11:49:39": the date and time of the build.
extern const char kTrvBuildStamp[];
