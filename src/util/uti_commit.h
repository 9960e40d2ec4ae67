// The run's commit: how everything a run changes reaches the disk, so that a crash, a full
// disk or a second run at any moment loses nothing a node was told about.
//
//  - One run at a time: the run lock (a file beside the own configuration, never replaced
//    or deleted) is taken before anything is read and held until the process ends.
//  - During the run, modules only prepare: a file is written whole under its temporary
//    name and flushed, then handed over here with the name it replaces; the messages the
//    run writes register how to take them back; the processed requests register what to
//    do with them once everything is committed; a folder made for a new area is named
//    so that it is flushed with the rest.
//  - UtiCommitRun: when anything failed, everything prepared is taken back (messages
//    withdrawn, temporary files removed; requests were never touched). Otherwise the
//    folders that hold the folders made are flushed, a commit record naming the
//    replacements is written and flushed, backups are made, every
//    temporary file is renamed over its file, the folders flushed and the record removed;
//    then the actions that wait for the commit run (requests deleted or marked, and
//    whatever cannot be taken back).
//  - A run that finds a commit record at start-up finishes its replacements first: the
//    temporary files it names were complete before the record was written.
//
// A run that ends any other way before its commit (a fatal error) takes back what it
// prepared on its way out.
#pragma once

#include <string>

#include "platform/os.h"

// The run lock and the commit record beside it. Returns false, after the log line
// "! Another Tarvik run holds <path>", when another run keeps the lock through five
// tries a second apart; false after a "$" line when the file cannot be opened.
bool UtiCommitLock(const std::string& lockPath, const std::string& recordPath);

// Start-up, with the lock held: finishes the replacements of a commit record left by a
// run that stopped halfway ("* Finishing the commit of an earlier run"), then removes
// the record. False when they cannot be finished (logged); the record stays then.
bool UtiCommitRecover();

// Removes a temporary file left by a run that never committed (nothing named so exists
// unless such a run made it). False when it exists and cannot be removed.
bool UtiCommitRemoveLeftover(const std::string& tmpPath);

// Creates a temporary file for writing after removing any leftover of that name, never
// following a link planted there. False (errno set) when it cannot be made.
bool UtiCommitCreateTemp(OsFile& file, const std::string& tmpPath);

// Writes the text as the whole temporary file (UtiCommitCreateTemp) and flushes it. False,
// after "$ Can't write file: <tmpPath>" and with the file removed, when that fails.
bool UtiCommitWriteTemp(const std::string& tmpPath, const std::string& text);

// A temporary file written whole and flushed, to be renamed over `path` at the commit;
// the old file is kept as `bakPath` (empty: no backup). `stamp` is the size and time that
// start-up read of `path`: a file changed since by another program is not replaced and
// the run does not commit; neither does it when a folder stands under `path`.
void UtiCommitAddFile(const std::string& tmpPath, const std::string& path,
                      const std::string& bakPath, const OsFileInfo& stamp);

// A folder the run made for what it commits (a new area's): the folder that holds it is
// flushed before the commit record, so that a crash after the commit still finds it.
void UtiCommitAddFolder(const std::string& path);

// Something the run prepared could not be done (a reply that could not be written, a
// file that could not be written whole): the run will not commit. The caller has logged
// why.
void UtiCommitFail();
bool UtiCommitFailed();

// Actions. A rollback action takes back something the run wrote (its messages); it runs
// when the run does not commit, the latest first. Commit actions run after the commit:
// first those that delete or mark the messages the run processed (requests, BadMail),
// then, each group in the order given, what cannot be taken back (external programs,
// notify files, deleting message bases).
using UtiCommitAction = void (*)();
void UtiCommitOnRollback(UtiCommitAction fn);
void UtiCommitOnCommitFirst(UtiCommitAction fn);
void UtiCommitOnCommit(UtiCommitAction fn);

// Commits what the run prepared, or takes it back. True when committed and the commit
// actions have run; false after its log lines when the run took everything back (or, in
// the rare case that a replacement failed twice after the record was written, left the
// record for the next run to finish: "! Commit not finished ..."; the commit actions
// have not run then, so the processed requests stay for the next run to answer again).
bool UtiCommitRun();

// Takes back what the run prepared and was not committed: rollback actions, temporary
// files. Called by UtiCommitRun and on a fatal exit; does nothing after a commit.
void UtiCommitRollback();

// Forgets everything (tests).
void UtiCommitReset();
