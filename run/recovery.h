// Finishing what an interrupted run left, and the two undo steps a run and
// its recovery share: taking back a run's own backups, and putting the
// configuration folders back from their backups.
//
// Every step is safe to repeat from its start, so a recovery that is itself
// interrupted is finished by the next start in the same way.
#pragma once

#include <string>
#include <vector>

#include "run/run_journal.h"

// "" when the interrupted run's record fits what is on disk, else why not
// (for the log): a folder it names is neither there nor backed up.
std::string JournalMismatch(const std::string& instDir, const JournalRecord& record);

// After RunJournal::Begin found an interrupted run: checks its record
// against the folders, then undoes or finishes what it was doing, by stage:
//   checking               nothing had been created
//   probing                its probe files are removed (an empty file only)
//   backing up             its partial and complete backups are removed;
//                          nothing else had changed
//   applying, rolling back, restoring
//                          the rollback is finished: each named folder whose
//                          backup still exists is replaced by it
// and leaves the journal held at stage checking, so that the run goes on as
// a fresh one. The log says what was recovered. False when the record does
// not fit the folders (nothing is changed then) or the rollback could not
// finish; the journal then stays as it is for the next start.
bool RecoverInterruptedRun(const std::string& instDir, RunJournal* journal);

// Removes the partial and complete backups of `folders` (which the caller's
// run made: none of them existed before it). True when none is left.
bool RemoveOwnBackups(const std::string& instDir, const std::vector<std::string>& folders);

// For each of `folders` whose backup exists: first makes the backup whole
// and durable (run/secure_backup.h; when one cannot be, nothing is deleted
// and the result is false); then deletes the folder (read-only
// files included: the backup holds the same files, attributes and all),
// then, after all deletions, renames each backup to its folder's name. A
// folder whose backup is gone is already back and left alone. Every step is
// made whatever the earlier ones returned; each logs its own failure. True
// when every backup is back in place.
bool RestoreFromBackups(const std::string& instDir, const std::vector<std::string>& folders);
