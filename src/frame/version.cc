#include "frame/version.h"

const char kTrvVersion[] = "0.99a8/W32";
const char kTrvBuildStamp[] = __DATE__ " " __TIME__;
