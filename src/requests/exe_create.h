// Area creation and destruction: %CREATE and %DESTROY with the Create and Destroy
// commands (the handlers ExeCreateArea and ExeDestroyArea of exe_remote.h), the
// autocreation of BadMail (exe_autocreate.h), and the Squish half of Sync.
//
// A new area gets its message base path under the NewAreaPath folder of its settings,
// made from the tag by the folder's conversion. Whatever the tag holds, the path stays
// inside that folder: a tag that would give an empty, "." or ".." component or a name too
// long for the file system is refused, and so is a tag with a blank or control character
// or of more than 255 characters, which the configuration lines could not hold.
// Creating an area makes its folders only; the base is made by its first writer.
// Folders made by a run that does not commit (or runs in test mode) are removed again
// when still empty, so no orphan is left behind.
#pragma once

#include <cstdint>
#include <string>

#include "config/cfg_records.h"
#include "requests/exe_autocreate.h"

// Results of ExeNewArea.
enum : int {
  kNewAreaRefused = -1,  // the tag matches a refuse mask of its settings
  kNewAreaCreated = 0,
  kNewAreaFailed = 1,    // no path could be made for it
  // No echo tag is written so, and the configuration lines would misread it: a mask
  // ("*?[]"), a robot's command, a comment or a flag (UtiHasNonTagChar).
  kNewAreaBadTag = 2,
};

// Creates the area for the creator: record, path, flags, the creator and the NewArea
// nodes as links, and for a forwarded request that waited for it the waiting nodes,
// its level and whether it is passthru. pszDescr may be null. Every way an area is
// created comes here, so a tag that is not valid is refused for all of them.
int ExeNewArea(const char* pszTag, const char* pszDescr, NodeRec* pCreator);

// The message base path for a new area of the tag under the settings, its folders made.
// False (nothing made) when no unique, safe path can be made or a folder cannot be made.
bool ExeMakeAreaPath(const char* pszTag, const NewAreaInfo* pInfo, std::string& path);

// Sync: gives an area that Squish's file lacks a path, the flags and the NewArea nodes of
// the first mask record matching its tag (else the default record). False, after
// "! Can't make unique file name for area %s", when no path can be made.
bool ExeMakeAreaBase(AreaRec* pArea);

// The CRC conversion's value of a tag: CRC-32 with the reflected IEEE polynomial and the
// start value 0xFFFFFFFF, without the final inversion.
uint32_t ExeTagCrc(const char* pszTag);

// Forgets the one-entry memories of repeated log lines, the folders made and the path
// keys kept (tests).
void ExeForgetCreations();
