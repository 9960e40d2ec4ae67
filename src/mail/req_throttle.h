// Password-guess throttling (PasswordFailLimit <n> [<hours>], off while n is 0). Each
// request with a wrong password counts against its origin address. The count's window
// opens with the first failure counted and lasts the configured hours; a right password
// changes nothing in it. Once an address has n failures in its window, every further
// request from it, with any password, is ignored until that window ends: the first one
// logs "! Too many invalid passwords from <address>, requests ignored until <time>" (the
// log's local time), later ones log nothing. When the window has ended, the next wrong
// password opens a new one.
//
// The counts live in a small text file, one line per address with an open window:
//   <address> <first failure, seconds since 1970> <failures> <1: its ban was logged, else 0>
// It is read at the first request and, when the run changed it, written whole through
// the run's commit (never in test mode); a run that cannot write it does not commit. Windows that have ended are dropped on reading,
// so the file holds only the addresses failing now. A file that cannot be read or is
// damaged is logged and the counts start afresh.
#pragma once

#include <string>

#include "util/netaddr.h"

// Where the state file is; empty (the default) keeps the counts within the run only.
void FixThrottleSetStateFile(const std::string& path);
const std::string& FixThrottleStateFile();

// True when requests from the address are ignored now (logged as above).
bool FixThrottleIgnores(const NetAddr& netFrom);

// A request from the address came with a wrong password.
void FixThrottleCountFailure(const NetAddr& netFrom);

// End of the run: hands the state file to the run's commit when the run changed it; the
// run will not commit when it cannot be written.
void FixThrottlePrepareCommit();

// Forgets everything (tests).
void FixThrottleReset();
