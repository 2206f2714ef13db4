// The copies of the configuration folders: made under their partial names,
// refused for a folder that is a link or where an earlier backup is left,
// and given their backup names once the manifest proves them.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "run/backup/backup_manifest.h"
#include "support/work_pool.h"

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
// from a second reading of them. The copies share one pool of file workers,
// started once for the whole backup.
//
// What they made is kept compactly (each folder's name once, each file's
// name once, beside its size and checksum) and the manifest is written from
// it in pieces: a backup of 100,000 files holds a few MiB, not a copy of the
// manifest's text and its entries.
class BackupCopies {
 public:
  explicit BackupCopies(std::string instDir);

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
  // A folder or file the copies made: its path is folders_[folder], for a
  // file followed by names_' bytes [nameAt, nameAt + nameSize) (a
  // backslash and its name).
  struct Made {
    unsigned long long size = 0;  // a file's
    std::uint64_t checksum = 0;   // a file's
    std::uint32_t folder = 0;
    std::uint32_t nameAt = 0;
    std::uint32_t nameSize = 0;  // 0 for a folder
  };

  // The entries by their paths, as the manifest lists them.
  std::vector<std::uint32_t> InPathOrder() const;

  const std::string instDir_;
  // The folders made, named as in the backup ("\config_bu\StdVer"), in
  // the order made.
  std::vector<std::string> folders_;
  std::string names_;
  std::deque<Made> made_;  // in the order made; grows without moving
  // Last: its workers end before what they fill goes.
  WorkPool pool_;
};
