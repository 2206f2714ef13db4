#include "run/backup/leftover.h"

#include "run/backup/backup_manifest.h"
#include "run/backup/backup_paths.h"
#include "support/install_layout.h"
#include "support/path_status.h"

PreflightFinding FindLeftover(const std::string& folder) {
  // A backup there already (complete or partial) that this run did not
  // make: the run must neither use it nor remove it.
  for (const std::string& suffix : ConfigFolderSuffixes()) {
    const std::string configFolder = folder + suffix;
    if (Exists(BackupPath(configFolder))) {
      return {Refusal::kBackupLeft, BackupPath(configFolder), configFolder};
    }
    if (Exists(PartialBackupPath(configFolder))) {
      return {Refusal::kPartialBackupLeft, PartialBackupPath(configFolder), configFolder};
    }
  }
  // The rewrite moves each configuration file to its "_cp" name, which must
  // be free: it never replaces a copy left there.
  for (const Language& language : kLanguages) {
    for (const PassFile& file : kPassFiles) {
      const std::string path = folder + PassFileSuffix(language, file);
      if (Exists(path + kRewriteCopySuffix)) {
        return {Refusal::kRewriteCopyThere, path + kRewriteCopySuffix, path};
      }
    }
  }
  // A backup manifest with no backups to go with it (left by hand, or by a
  // rollback that could not remove it): the run must not take it for its
  // own, nor remove what it did not make.
  if (Exists(ManifestPath(folder))) {
    return {Refusal::kManifestLeft, ManifestPath(folder), ManifestPath(folder)};
  }
  return {};
}
