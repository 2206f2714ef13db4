// Undoing a configuration (TarvikCmd --restore): each of the seven
// configuration folders is put back from its _bu copy, through the run
// journal like a run's rollback, so that an interrupted restore is finished
// by the next start; afterwards the folder is as it was before the
// configuration and no _bu folder is left.
//
// It never loses a byte that exists only in the current folders: a file
// added or changed since the configuration (other than the files the tool
// itself writes: the twelve rewritten configuration files and the three
// markers) makes it refuse, list those files and change nothing. And it
// puts back exactly what the configuration's backup held, or nothing: a
// _bu folder that is not that backup, whole (a file taken from it, one
// planted in it or changed), makes it refuse and list those files too.
//
// Where this folder's own backup manifest proves the backups and the
// folders still hold every file and folder of them (nothing taken away
// since), each folder differs from its backup only in the files the
// configuration wrote: the restore then puts back only those and takes the
// backups away, as a failed run's rollback does (run/backup/put_back.h);
// no folder is deleted. Otherwise (backups of an earlier version, another
// folder's manifest, a file taken away) each folder is put back whole from
// its backup, made durable first.
#pragma once

#include <string>
#include <vector>

enum class RestoreOutcome {
  kRestored,          // the seven folders are back as before the configuration
  kFailed,            // nothing was lost; `reason` says what stopped it
  kRefused,           // files changed or added since the configuration, or
                      // backups that are not the configuration's
  kNothingToRestore,  // no complete set of _bu backups
  kBusy,              // another run is working on the folder
};

struct RestoreResult {
  RestoreOutcome outcome = RestoreOutcome::kFailed;
  // kRefused: each file (below the install folder) with what happened to
  // it: "english\application\notes.txt (added)", "... (changed)".
  std::vector<std::string> changes;
  std::string reason;  // kFailed, kNothingToRestore: one line
};

// An exception inside it ends it as kFailed (logged), never the process.
[[nodiscard]] RestoreResult RestoreConfiguration(const std::string& folder);

// What --restore decides before its first change, with the folder as it
// stands: whether it would put the folders back, refuse (and with which
// list) or stop. RestoreConfiguration goes by it, and TarvikCmd --check
// and a run say of --restore only what it says, so that neither names a
// next step the restore then refuses. Only reads, and holds nothing: no
// journal, nothing created, renamed or set aside (a partial backup the
// restore would set aside first is taken as gone). It reads every file
// of the backups once, and (RestoreLook below) every file of the folders:
// a backup this folder's manifest proves is not read again, each file of
// the folders is compared with what the manifest says of its copy.
struct RestoreVerdict {
  // kRestored: it would undo the configuration; kRefused: `unproven` and
  // `changes`; kNothingToRestore, kFailed: `reason`. Never kBusy.
  RestoreOutcome outcome = RestoreOutcome::kFailed;
  // How far the proof of the backups (ProveBackups) came: not made (the
  // restore stops before it), the backups unreadable or the manifest
  // damaged (`reason`), or made (`unproven` lists what it found wrong).
  enum class Proof { kNotMade, kUnreadable, kMade };
  Proof proof = Proof::kNotMade;
  std::vector<std::string> unproven;  // as ProveBackups lists them
  std::vector<std::string> changes;   // as ChangesSinceConfiguration lists them
  std::string reason;
  // What the restore logs when it ends here (one line, with its line
  // end), and whether as a failure (LogFailureF); "" for nothing.
  std::string log;
  bool logAsFailure = false;
  // kRestored: the manifest's checksum ("" without one), and whether only
  // the written files need putting back (the manifest of this folder
  // proves the backups and the folders still hold all of them), as a
  // rollback does, rather than each folder from its backup.
  std::string manifest;
  bool asRollback = false;
  // Whether each file of the folders was compared with its backup (false:
  // RestoreLook::kNamesWhereProven found a manifest of this folder that
  // proves the backups, and compared only names and kinds).
  bool filesCompared = true;
};

// How much of the folders JudgeRestore compares with their backups.
enum class RestoreLook {
  // As --restore itself: every file, each read once.
  kEveryFile,
  // Where this folder's own manifest proves the backups, only the names and
  // kinds of what the folders hold (and the files the configuration
  // wrote): a file or folder added since, which makes it refuse, is found;
  // a file changed in place is not, and no other file of the folders is
  // read. A kRestored verdict then says only that nothing found stands in
  // the way: the restore compares every file before its first change.
  // Without such a manifest, every file.
  kNamesWhereProven,
};

// `folder` fits the path limit (the caller has checked it). `held`: the
// folder's identity where the caller holds the folder (the restore's
// journal), else "".
[[nodiscard]] RestoreVerdict JudgeRestore(const std::string& folder,
                                          const std::string& held = std::string(),
                                          RestoreLook look = RestoreLook::kEveryFile);

// Whether the seven _bu folders are, whole, the backup the configuration
// made, nothing changed: with a backup manifest (run/backup/backup_manifest.h)
// they must hold exactly what it describes; without one (backups of an
// earlier version of the tool) they must still hold a copy of every
// configuration file the run rewrote (the english checker's with the
// version line the run required) and nothing of a name the folders do not
// hold (the bytes of the others are compared by ChangesSinceConfiguration).
// `*problems` lists what is not so, like the refusal list:
// "english\dfa_bu\Polyvance_for_NX_Checker.dfa (missing from the backup)".
// `*manifest` is the manifest's checksum ("" without one). False when they
// could not be read, or the manifest is damaged (`*why` says which). A
// manifest written in another folder proves nothing here: the backups are
// then proven as without one, and the backups of the rewritten files by
// the rules (applied to a backup, they must give the live file). `held`:
// the folder's identity where the caller holds the folder (a restore's
// journal), else "".
[[nodiscard]] bool ProveBackups(const std::string& folder, std::vector<std::string>* problems,
                                std::string* manifest, std::string* why,
                                const std::string& held = std::string());

// The refusal list alone, nothing changed: what the current configuration
// folders hold that their _bu copies do not, and each file the tool wrote
// that was edited since (it holds neither what the configuration wrote, as
// the record of the run in this folder tells or, without it, the rules,
// nor its backup's bytes). False when a folder could not be read
// completely (`*why` says which). `held` as for ProveBackups.
[[nodiscard]] bool ChangesSinceConfiguration(const std::string& folder,
                                             std::vector<std::string>* changes, std::string* why,
                                             const std::string& held = std::string());

// The same list for some of the seven only (`suffixes`), each of which
// must be there with its backup: what the recovery of a restore ended half
// way asks of the folders not yet deleted.
[[nodiscard]] bool ChangesInFolders(const std::string& folder,
                                    const std::vector<std::string>& suffixes,
                                    std::vector<std::string>* changes, std::string* why);
