// Packer requests: with %COMPRESS (ExePacker, exe_remote.h) a node lists the archivers it
// may choose for the mail that Squish packs for it (cfg.pAllowPacker) and changes its
// choice; a name it may not choose is refused, and the list follows the refusal. The
// choice lives in the packer list of Squish's Pack lines; a change moves the node's exact
// address to an entry of the chosen name and marks the list for rewriting
// (cfg.fPackersChanged), which the configuration update does with the other files.
#pragma once

#include "config/cfg_records.h"

// The entry a node that chooses the packer joins: the first entry of that name (without
// regard to case) that stands before the first entry with an All mask. Null when there
// is none: a new entry at the head of the list must be made, so that the choice comes
// before every mask that covers the node.
PackerRec* ExePackerToJoin(const char* pszName);
