/*
 * Defines the single set of run-state globals, all zero, null or empty at start.
 */
#include "frame/run_state.h"

uint16_t wCommand = 0;
uint32_t RunFlags = 0;
uint16_t wResult = 0;
uint16_t cbWorkBuf = 0;
char* pchWorkBuf = nullptr;
std::string achCfgFile;
std::string achSqshCfgFile;
std::string achLogFile;
std::string achQueFile;
uint16_t numManualOp = 0;
std::string achAllGroups;
