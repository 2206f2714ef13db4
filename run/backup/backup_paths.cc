/*
 * Builds the backup names purely from text, without looking at the disk.
 */
#include "run/backup/backup_paths.h"

std::string BackupPath(const std::string& folder) { return folder + kBackupSuffix; }

std::string PartialBackupPath(const std::string& folder) { return folder + "~bu"; }

std::string BackupCopySuffix(const std::string& suffix) {
  const std::size_t slash = suffix.rfind('\\');
  // The suffix must hold a backslash: without one, substr(npos) throws std::out_of_range.
  return suffix.substr(0, slash) + kBackupSuffix + suffix.substr(slash);
}
