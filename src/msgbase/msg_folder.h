// The *.MSG kind: a folder with one file per message, "<n>.msg", each a 190-byte
// stored header followed by the text. Zones and points travel in INTL/FMPT/TOPT lines
// at the start of the text; message 1 of an echo folder holds the high water mark, and
// a message 1 that holds anything else is never replaced by it (the close that would
// write the mark fails with code 2 once, and frees the area when called again).
#pragma once

#include <cstdint>

#include "msgbase/msgbase.h"

// Size of the stored header of a *.MSG file.
constexpr uint32_t kMsgFileHeaderSize = 190;

// MbOpenArea for a kind without bit 2: opens (or creates) the folder and scans it.
AreaHandle* MsgOpenArea(const char* pszPath, uint16_t wMode, uint16_t wKind);

// MbReadSummary of a folder (the path is not empty); fEcho: message 1 may be the high
// water mark, which is no message.
bool MsgReadSummary(const char* pszPath, bool fEcho, MbSummary& summary);
