// Rescans: a node has the messages already stored in an area it linked sent to it again.
// Tarvik does not do that itself; the SysOp's rescan command (cfg.pszRescanCmd) does, run
// once per area and node in a run with the tag and the node's address as separate
// arguments (and the count of most recent messages when the node gave one). ExeRescan
// (exe_remote.h) is %RESCAN and the option R of a link; it counts the rescans of each
// node against the node's limit (maxRescan, 0: none).
//
// A rescan is checked and answered while the request is answered, and counted then,
// whatever the command's exit code will be. The command itself runs only after the run's
// commit, when the tosser's configuration already holds the new link; a run that does not
// commit runs none. A command that cannot be started then is logged.
#pragma once

#include <cstddef>

#include "config/cfg_records.h"

// One area for the node. fVerbose: say why an area that does not exist or that the
// node has not linked actively is passed over (a mask passes over those in silence).
// wCount: the most recent messages to send, 0 for all; a count is the command's third
// argument, after the address. True when the rescan was answered and its command
// queued for the commit; it counts as one rescan against the node's limit. The same area
// asked again for the node is answered as before, not counted again, and queues no
// second command: the queued one takes the larger count (0, all, is the largest).
bool ExeRescanArea(NodeRec* pNode, char* pszTag, bool fVerbose, uint16_t wCount);

// Runs every queued command, in the order answered: the action the commit runs. In test
// mode each is only logged as not run.
void ExeRunQueuedRescans();

// The commands queued in this run (tests).
size_t ExeQueuedRescans();

// Forgets the queued commands (tests start from here).
void ExeForgetRescans();
