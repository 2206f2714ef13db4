// The rollback of a failed apply while the run's own process still lives,
// and the recovery of a run interrupted while "applying".
//
// Such a rollback needs neither the comparison of the trees nor the flush
// of whole backups that the recovery from "rolling back" or "restoring"
// makes (run/backup/secure_backup.h): the apply changes nothing in a configuration
// folder but the files it writes over (the configuration files, the
// markers and their "_cp" copies), every other file there is still the
// original, on the disk since before the run, and the backup copies of the
// files it writes over were flushed before it began (Rule 3). So only those
// files are put back, from their backup copies, and made durable; then the
// backups, no longer needed, are taken away. The folders keep their own
// files, as if the run had never been.
//
// A power cut at any moment loses nothing: until the last put-back file is
// on the disk, every backup stands whole and the journal reads "rolling
// back", from which the next start puts each folder back whole from its
// backup; a backup is taken away by first giving it its partial name
// ("~bu"), so that it is whole under its backup name or gone from it, and
// the next start removes a partial one by its name.
#pragma once

#include <string>
#include <vector>

class FolderGuard;

// For each of `folders` (suffixes of the install folder, backed up beside
// themselves): each file the apply writes over is made equal to its backup
// copy (bytes and read-only attribute; copied anew only where it differs),
// or removed where the backup holds none (a marker the run wrote), its
// "_cp" copy removed as well, and every file copied back is flushed to the
// disk. Each folder and its backup are opened once and the files are
// reached through them (Platform's calls on a held folder's entries), so
// that a folder renamed and another put in its place meanwhile is never
// changed. Each failure is logged ("failed to ..."); true when every one
// is back and on the disk. Nothing outside those files is touched. Rule 8:
// before each folder and each file, `guard` must still find the install
// folder the run holds; when it does not, nothing more is changed and the
// result is false (the journal, in the run's own folder, finishes the rest
// at its next start).
[[nodiscard]] bool PutBackWrittenFiles(const std::string& instDir,
                                       const std::vector<std::string>& folders, FolderGuard* guard);

// Takes away the backup of each of `folders` that is there: renamed to its
// partial name, then deleted (read-only copies included). Every folder is
// tried whatever the earlier ones returned; true when none is left. Called
// only once the folders are whole and on the disk without their backups.
// Rule 8: before each rename and each deletion `guard` must still find the
// install folder the run holds; when it does not, nothing more is changed
// and the result is false.
[[nodiscard]] bool DiscardBackups(const std::string& instDir,
                                  const std::vector<std::string>& folders, FolderGuard* guard);
