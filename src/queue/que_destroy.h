// Destroying an area: taking it out of the area list into the run's destroyed-areas list
// (so that the configuration update comments out or drops its lines in both files), and
// deleting its message base files once the run has committed.
//
// Used by queue maintenance for idle passthru areas and by area destruction on request;
// it needs nothing of either.
#pragma once

#include "config/cfg_records.h"

// Takes the area out of cfg.pAreas, appends it to cfg.pDestroyed (the caller sets the
// destroying node, if any) and sets fUpdateConfigs, so both configuration files are
// rewritten. Null when the area is not in the area list. Out of memory: logs
// "! Insufficient memory (destroyed area)" and exits 255.
DestroyedRec* UtiDestroyArea(AreaRec* pArea);

// Deletes the area's message base files now; false when nothing could be deleted (the
// folder cannot be read, or the path is refused as below). Only files inside the area's
// own base go:
//  - a Squish base: the files of the base's folder named by the path with a
//    three-character extension ("<name>.???": .sqd, .sqi, .sql and the like);
//  - a *.MSG folder: the files in the folder, then the folder when it is empty.
// Nothing below the folder is touched; a symbolic link is removed as a link, never what
// it points to, and a *.MSG folder that is itself a link is left alone. A path that is
// empty, names a root folder or names no base deletes nothing and is logged.
bool UtiDeleteAreaFiles(const AreaRec* pArea);

// Deletes the area's files (UtiDeleteAreaFiles) after the run's commit, in the order
// asked for; a run that does not commit deletes nothing. A base that an area of the area
// list uses by then (an area made anew on the same path in this run) is kept.
void UtiDeleteAreaFilesAtCommit(const AreaRec* pArea);

// Forgets the deletions asked for (tests).
void UtiForgetAreaDeletions();
