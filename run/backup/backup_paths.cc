/*
 * Builds both names by suffix, so each copy stands beside its folder.
 */
#include "run/backup/backup_paths.h"

std::string BackupPath(const std::string& folder) { return folder + kBackupSuffix; }

std::string PartialBackupPath(const std::string& folder) { return folder + "~bu"; }
