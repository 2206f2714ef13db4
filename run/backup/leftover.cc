#include "run/backup/leftover.h"

#include <algorithm>

#include "run/backup/backup_manifest.h"
#include "run/backup/backup_paths.h"
#include "support/install_layout.h"
#include "support/path_status.h"

namespace {

bool LeftThere(const std::string& path, const std::vector<std::string>& settled) {
  return Exists(path) && std::find(settled.begin(), settled.end(), path) == settled.end();
}

}  // namespace

PreflightFinding FindLeftover(const std::string& folder, const std::vector<std::string>& settled) {
  // A backup there already (complete or partial) that this run did not
  // make: the run must neither use it nor remove it.
  for (const std::string& suffix : ConfigFolderSuffixes()) {
    const std::string configFolder = folder + suffix;
    if (LeftThere(BackupPath(configFolder), settled)) {
      return {Refusal::kBackupLeft, BackupPath(configFolder), configFolder};
    }
    if (LeftThere(PartialBackupPath(configFolder), settled)) {
      return {Refusal::kPartialBackupLeft, PartialBackupPath(configFolder), configFolder};
    }
  }
  // The rewrite moves each configuration file to its "_cp" name, which must
  // be free: it never replaces a copy left there.
  for (const Language& language : kLanguages) {
    for (const PassFile& file : kPassFiles) {
      const std::string path = folder + PassFileSuffix(language, file);
      if (LeftThere(path + kRewriteCopySuffix, settled)) {
        return {Refusal::kRewriteCopyThere, path + kRewriteCopySuffix, path};
      }
    }
  }
  // A backup manifest with no backups to go with it (left by hand, or by a
  // rollback that could not remove it): the run must not take it for its
  // own, nor remove what it did not make.
  if (LeftThere(ManifestPath(folder), settled)) {
    return {Refusal::kManifestLeft, ManifestPath(folder), ManifestPath(folder)};
  }
  return {};
}

std::string SetAsideName(const std::string& name, const std::string& runId, int attempt) {
  std::string aside = name + ".set-aside-" + runId;
  if (attempt > 1) aside += "-" + std::to_string(attempt);
  return aside;
}
