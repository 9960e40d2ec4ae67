// The tarvik executable: everything happens in FixMain.
#include "frame/fix_main.h"

int main(int argc, char** argv) { FixMain(argc, argv); }
