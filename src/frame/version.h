// Program identity: the version text and the build's date and time.
#pragma once

// "0.99a8/W32": the version as the log header and the banner write it.
extern const char kTrvVersion[];
// "Dec 28 1999 11:49:39": the date and time of the build.
extern const char kTrvBuildStamp[];
