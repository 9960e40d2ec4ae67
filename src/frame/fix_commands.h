// The commands the SysOp runs from the command line besides Scan: the per-node commands,
// which do for one node what its requests would do and answer by netmail (/m) or on
// standard output, and the commands that walk the configuration (Notify, Report, Maint,
// Sync and the three dumps). argv[1] is the command word, argv[2] the node address (or
// the first further argument); options begin with "-" or "/", and an argument "--" ends
// them (what follows is never an option).
#pragma once

// Link, Unlink, Passive, Active, List, Query/Linked, Unlinked, Avail, Help, Rules, Create,
// Destroy, ReLink, ReFReq and ReKill for the node at argv[2]. A missing, invalid or
// unknown address ends the run with 255 before anything is changed.
void FixManualCommand(int argc, char** argv);

// Every node without flag Y gets its area list by netmail.
void FixNotify();

// The report of every existing link, by netmail to the address at argv[2], known as a
// node or not.
void FixReport(int argc, char** argv);

// For every area: its Squish limits (-$m, -$s, -$d) handed to the message base, then each
// command given run with the tag, the path, "Squish" or "Msg" and "PassThru" or
// "NotPassThru" as separate arguments (in test mode only logged, not run).
void FixMaint(int argc, char** argv);

// Areas that only Squish's file defines get their line in the own file; those that only
// the own file defines get theirs in Squish's, with a path, flags and links as a new area
// gets them (not when no path can be made).
void FixSync();

// The lines of the link history, on standard output, newest last: those of the node
// whose address argv[2] names (an argument with ":" or "/"), of the areas a mask there
// matches, or all; with /d<days> only those of the last so many days. No HistoryFile
// keyword, an invalid address or days value, or a second argument end the run with 255.
void FixHistory(int argc, char** argv);

// Check, after the configuration was read as a run reads it: the queue file read the same
// way, the warnings of CfgCheckConfig, then "Configuration is valid: <n> areas, <n>
// nodes, <n> uplinks, <n> links" on standard output. Nothing is locked, written or
// started (fCheckOnly); a fatal line ends the process with 255 as it ends a scan.
void FixCheck();

// Links: the links of every area that one of the masks from argv[2] on matches (every
// area when none is given), on standard output (ExeListAreaLinks).
void FixLinks(int argc, char** argv);

// The node, uplink or area records named by the arguments (all when none), in the log.
void FixDumpNode(int argc, char** argv);
void FixDumpUplink(int argc, char** argv);
void FixDumpArea(int argc, char** argv);
