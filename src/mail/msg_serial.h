// MSGID serial numbers. A serial is the clock's candidate (the seconds since 1970 shifted
// left by 7, the hundredths of the second in the low bits) or, when that is not above the
// last serial handed out, the last one plus one: serials increase strictly and never wait.
//
// So that they also stay unique across runs when a run hands out more serials than the
// clock gives, the last serial is kept in a small state file (eight hexadecimal digits
// and a line feed). Before serials go out, a block of them is reserved by writing its end
// into the file (whole new file, flushed, renamed), so a run that stops halfway leaves a
// mark above every serial it used; at the end of the run the last serial used is written
// through the run's commit. Runs of one system never overlap (the run lock), so two runs
// never hand out the same serial. A missing file starts from the clock; one that cannot
// be read, is damaged or cannot be written is logged, and the run falls back to waiting
// for the clock's next hundredth for each serial.
#pragma once

#include <cstdint>
#include <string>

// Where the state file is; empty (the default) keeps serials within the run only.
void MsgSerialSetStateFile(const std::string& path);

// The next serial.
uint32_t MsgNextSerial();

// End of the run: hands the state file with the last serial to the run's commit (nothing
// when no serial was handed out or the file is not trusted).
void MsgSerialPrepareCommit();

// Forgets everything (tests); msWait is how long a serial waits for the clock when the
// state file is not trusted (5000 ms in a run).
void MsgSerialReset(unsigned msWait = 5000);
