// The program's entry: the start-up sequence, the command and the shutdown sequence.
#pragma once

[[noreturn]] void FixMain(int argc, char** argv);
