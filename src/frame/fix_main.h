// The program's entry: the start-up sequence, the command and the end of the run.
#pragma once

// Runs the whole program; ends the process with wResult (255 on a fatal error).
[[noreturn]] void FixMain(int argc, char** argv);

// Parses the command line into wCommand and RunFlags, allocates the work buffer,
// locates and reads the configuration, opens the message base layer and the netmail
// folder. Every error is logged and ends the process with exit code 255. For Check it
// only reads the configuration, without taking the run lock.
void FixParseCommandLine(int argc, char** argv);

// After reading: only a run with /u keeps the areas' marks for rewriting; with /u the
// packer lines are rewritten too when nodes may choose packers.
void FixSettleChangeMarks();

// Writes the new Squish configuration, then the own one, when asked to or when they
// changed, and hands them to the run's commit. False as soon as one of them fails.
bool FixUpdateConfigs();

// The run's commit: the netmail written is flushed, then every file prepared replaces
// its file and the processed requests are deleted or marked. A run that cannot commit
// takes back what it wrote, shuts down and ends with 255. So does a run whose
// replacements stop halfway after the commit record: its requests stay, and the next
// run finishes the replacements before it answers them again. Nothing after this point
// ends a run with 255: what fails later is logged and the run keeps its exit code.
void FixCommitRun();

// Closes the netmail folder and the message base layer, writes the test-mode line and
// frees the work buffer.
void FixShutdown();
