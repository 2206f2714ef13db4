// Finishing what an interrupted run left, and the two undo steps a run and
// its recovery share: taking back a run's own backups, and putting the
// configuration folders back from their backups.
//
// Every step is safe to repeat from its start, so a recovery that is itself
// interrupted is finished by the next start in the same way.
#pragma once

#include <string>
#include <vector>

#include "run/backup/secure_backup.h"
#include "run/state/run_journal.h"

// What the next start does with an interrupted run's journal, judged from
// the journal, the identity of the install folder as held
// (`folderIdentity`) and what the folder holds:
//   kFollow     the journal is this folder's (its install identity), from
//               "applying" on the manifest there is the one it names
//               (checksum and run id) and names this folder too, and its
//               claims hold: the recovery does what its stage asks
//   kCompleted  an "applying" journal beside the completed form of the
//               manifest it names (CompletesManifest), of the same run: the
//               run ended successfully and was ended just before its journal
//               went; nothing is undone
//   kSetAside   the journal cannot be the folder's own run's (another
//               folder's, a copy's, a planted one, or its claims do not
//               hold) and the folder's true state is proven (untouched: the
//               seven folders there, no backup, no manifest, no marker; or
//               configured: a completed manifest of this folder whose
//               records of the written files hold): it is renamed aside,
//               never followed, and the run goes on
//   kRefuse     contradicted where the true state cannot be proven, or a
//               journal that may be the folder's own whose backups are not
//               proven: nothing is changed; `why` ends with the next step
// The claims, by stage. The recovery deletes only what is provably that
// run's: a partial copy "X~bu" by its name; a backup "X_bu"
//   backing up     when taking it away loses nothing: the seven folders hold
//                  exactly what the backup manifest of the journal's own run
//                  describes (the run wrote it once its copies were
//                  complete, before naming them X_bu), or, with no manifest
//                  (a run of an earlier version), the folder holds every
//                  file of the backup with its bytes and no marker of an
//                  apply is there;
//   applying, rolling back, restoring
//                  when the record names all seven folders and the manifest
//                  there is the one it names (a record of an earlier version
//                  names none, and then none may be there); from restoring
//                  (which undoes a configuration made long before), and for
//                  a record of an earlier version, also only when every
//                  backup still there holds exactly what the manifest
//                  describes, every folder already put back holds what the
//                  manifest describes of its backup, and nothing was added
//                  or changed since the configuration in a folder not yet
//                  deleted, as --restore proves them.
// A journal of an earlier version (no run id, no folder) is never the run
// of a manifest of this version (which carries a run id).
enum class JournalVerdict { kFollow, kCompleted, kSetAside, kRefuse };
struct JournalJudgement {
  JournalVerdict verdict = JournalVerdict::kRefuse;
  std::string why;  // kSetAside, kRefuse: why the journal is not followed
};
[[nodiscard]] JournalJudgement JudgeJournal(const std::string& instDir, const JournalRecord& record,
                                            const std::string& folderIdentity);

// "" when every path the recovery of `record` composes fits the path limit,
// else why not ("the path ... is too long", or a folder that cannot be
// listed): the install folder with the longest suffix a
// run composes, and every entry of the named folders, their backups and
// partial copies in its backup's name (a folder moved to a longer path
// after a run was interrupted in it).
[[nodiscard]] std::string RecoveryPathTooLong(const std::string& instDir,
                                              const JournalRecord& record);

// After RunJournal::Begin found an interrupted run: judges its record
// (JudgeJournal: a record set aside is renamed away and a fresh journal
// taken; one of a run that had completed is ended; one refused changes
// nothing), then undoes or finishes what it was doing, by stage:
//   checking               nothing had been created
//   probing                its probe files are removed (an empty file only)
//   backing up             its partial and complete backups are removed;
//                          nothing else had changed
//   applying, rolling back, restoring
//                          the rollback is finished: each named folder whose
//                          backup still exists is replaced by it (and, from
//                          rolling back and restoring, a partial backup that
//                          the rollback or the restore was taking away is
//                          removed)
// (and the backup manifest goes after the last backup), and leaves the
// journal held at stage checking, so that the run goes on as a fresh one.
// The log says what was recovered. False when a path is too long or the
// record does not fit the folders (nothing is changed then; the log says
// why) or the rollback could not finish; the journal then stays as it is
// for the next start.
[[nodiscard]] bool RecoverInterruptedRun(const std::string& instDir, RunJournal* journal);

// Removes the partial and complete backups of `folders` (which the caller's
// run made: none of them existed before it), then the backup manifest and
// its temporaries. True when none is left. Rule 8: before each removal
// `guard` must still find the install folder the run holds; when it does
// not, nothing more is removed and the result is false.
[[nodiscard]] bool RemoveOwnBackups(const std::string& instDir,
                                    const std::vector<std::string>& folders, FolderGuard* guard);

// For each of `folders` whose backup exists: first makes the backup whole
// and durable (run/backup/secure_backup.h, told what `proof` the caller
// has; when one cannot be, nothing is deleted and the result is false);
// then deletes the folder (read-only
// files included: the backup holds the same files, attributes and all),
// then, after all deletions, renames each backup to its folder's name. A
// folder whose backup is gone is already back and left alone. Every step is
// made whatever the earlier ones returned; each logs its own failure. True
// when every backup is back in place. Rule 8: before each folder's backup is
// secured, each folder is deleted and each backup renamed, `guard` must
// still find the install folder the run holds; when it does not, nothing
// more is changed (the journal, in the run's own folder, finishes the rest
// at its next start) and the result is false.
[[nodiscard]] bool RestoreFromBackups(const std::string& instDir,
                                      const std::vector<std::string>& folders, FolderGuard* guard,
                                      BackupProof proof = BackupProof::kUnproven);
