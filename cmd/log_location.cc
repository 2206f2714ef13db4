/*
 * Tries each configuration folder together with its two backup names and returns the first that
 * holds the log, so the caller can name it.
 */
#include "cmd/log_location.h"

#include "run/backup/backup_paths.h"
#include "support/install_layout.h"
#include "support/path_within.h"

std::string ConfigFolderHolding(const std::string& logPath, const std::string& instDir) {
  for (const std::string& suffix : ConfigFolderSuffixes()) {
    const std::string folder = instDir + suffix;
    for (const std::string& candidate : {folder, BackupPath(folder), PartialBackupPath(folder)}) {
      if (FileIsWithin(logPath, candidate)) return candidate;
    }
  }
  return std::string();
}
