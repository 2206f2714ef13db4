// The copies of the configuration folders: made under their partial names,
// refused for a folder that is a link or where an earlier backup is left,
// and given their backup names once the manifest proves them.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "run/backup/backup_manifest.h"

// True when the folder is itself a link (symbolic link or junction) in its
// parent folder. A backup would copy what it points to, but the rollback
// would empty that folder, which may serve other installs, and put a plain
// folder in the link's place.
[[nodiscard]] bool IsLinkedFolder(const std::string& folder);

// A backup already there (complete or partial) that this run did not make,
// the manifest of one, or a rewrite copy left beside a configuration file:
// the run must neither use nor remove it, so it refuses to start the backup
// step. Logs it; true when there is one.
[[nodiscard]] bool LeftoverThere(const std::string& instDir);

// Rule 2: copies `folder` to its partial name ("~bu"), calling
// `onFileCopied` after each file. The copy takes the backup's name only
// when it is complete: a "_bu" folder is a whole copy or absent. A partial
// copy this call made is taken away again. Logs "Backup failed <folder>"
// and returns false when there is no complete copy.
[[nodiscard]] bool CopyToPartialBackup(const std::string& folder,
                                       const std::function<void()>& onFileCopied);

// Gives the complete partial copy of `folder` its backup name ("_bu"); when
// that fails the partial copy is taken away, "Backup failed <folder>" is
// logged and the result is false.
[[nodiscard]] bool NamePartialBackup(const std::string& folder);

// The backup step's copies of the configuration folders of one install
// folder, and what each copy holds as it was made: the manifest is written
// from what the copies made (sizes and checksums taken while copying), never
// from a second reading of them.
class BackupCopies {
 public:
  explicit BackupCopies(std::string instDir) : instDir_(std::move(instDir)) {}

  // CopyToPartialBackup of the folder instDir + `suffix`, remembering each
  // folder and file the copy made. False as CopyToPartialBackup.
  [[nodiscard]] bool CopyToPartial(const std::string& suffix,
                                   const std::function<void()>& onFileCopied);

  // Rule 4: describes the complete copies of `folders` (every one copied
  // by CopyToPartial), still under their partial names, in the manifest,
  // and only then gives them their backup names: no _bu folder of this run
  // stands without the manifest that proves it. The manifest names the
  // start that made them and the install folder it held (RunJournal's
  // runId() and folderIdentity()). `*checksum` is the manifest's checksum
  // for the journal.
  [[nodiscard]] bool NameProven(const std::vector<std::string>& folders, const std::string& runId,
                                const std::string& folderIdentity, std::string* checksum);

 private:
  const std::string instDir_;
  // Named as in the backup ("\config_bu\StdVer"), in the order made.
  std::vector<ManifestEntry> made_;
};
