// Destroying an area: whether its files may go, taking it out of the area list into the
// run's destroyed-areas list (so that the configuration update comments out or drops its
// lines in both files), and deleting its message base files once the run has committed.
//
// Used by queue maintenance for idle passthru areas and by area destruction on request;
// it needs nothing of either.
#pragma once

#include <string>

#include "config/cfg_records.h"

// Takes the area out of cfg.pAreas, appends it to cfg.pDestroyed (the caller sets the
// destroying node, if any) and sets fUpdateConfigs, so both configuration files are
// rewritten. Null when the area is not in the area list. Out of memory: logs
// "! Insufficient memory (destroyed area)" and exits 255.
DestroyedRec* UtiDestroyArea(AreaRec* pArea);

// Deletes the area's message base files now; false when nothing could be deleted (the
// folder cannot be read, or the path is refused as below). Only the files a base of its
// kind consists of go, found without regard to case:
//  - a Squish base: "<name>.sqd", "<name>.sqi" and "<name>.sql" in the base's folder,
//    nothing else of that name ("<name>.txt" stays);
//  - a *.MSG folder: the numbered messages ("<number>.msg") and the file "lastread",
//    then the folder when it is empty.
// Nothing below the folder is touched; a symbolic link is removed as a link, never what
// it points to, and a *.MSG folder that is itself a link is left alone. A path that is
// empty, names a root folder or names no base deletes nothing and is logged.
bool UtiDeleteAreaFiles(const AreaRec* pArea);

// Whether the area may be destroyed with its files. False, after the log line
// "! Area <tag> can't be destroyed, its files are shared with <what>", when its base
// is shared with the system or another area:
//  - a *.MSG folder that is or holds (at any depth) a file of the system (both
//    configuration files, the queue, the log, the area list and compressor files, rules
//    and notify files; the help files, the run lock and the commit record lie beside the
//    own configuration file), the netmail or BadMail folder or base, or another area's
//    base or folder;
//  - a Squish base whose files are files of the system, or whose path is the netmail or
//    BadMail base or folder or another area's path.
// Always true with PreserveDestroyedAreas, when no files are deleted. Paths compare as
// full paths without regard to case.
bool UtiMayDestroyArea(const AreaRec* pArea);

// True when a new area must not take the message base path: a base there would be
// shared as UtiMayDestroyArea tells (another area's path, an empty netmail folder), or
// something stands there already: a Squish base file (for a Squish base), a file or link,
// or a folder that is not empty. An empty folder of nobody's may be taken.
bool UtiBasePathInUse(const std::string& path, bool fSquish);

// Deletes the area's files (UtiDeleteAreaFiles) after the run's commit, in the order
// asked for; a run that does not commit deletes nothing. A base that an area of the area
// list uses by then is kept: an area made anew on the same path in this run, or one whose
// base lies inside the *.MSG folder (which would go once emptied).
void UtiDeleteAreaFilesAtCommit(const AreaRec* pArea);

// Forgets the deletions asked for (tests).
void UtiForgetAreaDeletions();
