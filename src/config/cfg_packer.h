// The packer list: Squish's Pack lines as packer entries with their address masks, the
// default packer, the compressor configuration's archivers, and the Pack lines written
// back when the list changed.
#pragma once

#include <string>

#include "config/cfg_records.h"
#include "platform/os.h"

// The position that appends an entry.
constexpr int kArcEnd = -1;

// Creates an entry with no masks and inserts it at the position (0 first, kArcEnd
// last). Out of memory: logs "! Insufficient memory (packer entry)", exits 255; a
// position beyond the list: logs "! Can't link packer entry", exits 255.
PackerRec* ArcAddPacker(const char* pszName, int position);

// The first entry, in list order, that lists a mask equal to the address in all four
// parts; null when none.
PackerRec* ArcFindPackerOf(const NetAddr& addr);

// True when any mask of the entry has an All part.
bool ArcHasWildcard(const PackerRec* pPacker);

// Appends the mask. Out of memory: logs "! Insufficient memory (packer link)", exits 255.
void ArcAddPackerLink(PackerRec* pPacker, const AddrMask& mask);

// Removes and frees the first mask equal to the given one; false when there is none.
bool ArcRemovePackerLink(PackerRec* pPacker, const AddrMask& mask);

// Reads the compressor configuration (cfg.achCompressCfg) for its Archiver names into
// cfg.pArchivers, then warns about each allowed packer that is not among them. A
// missing or unreadable file ends the run with 255 after its log line.
void ArcCheckPackers();

// The Pack lines of the whole list, each ended by pszEol: "Pack <name> " and the masks,
// a line started anew once it is longer than 102 characters.
void ArcFormatPackLines(std::string& out, const char* pszEol = "\n");

// Writes the Pack lines to the file and logs "- Sqsh packer list updated". False on a
// write error (the caller reports it).
bool ArcWritePackLines(OsFile& out, const char* pszEol = "\n");
