// Where a configuration folder's backup lives: its complete copy beside it
// ("<folder>_bu"), and the name the copy is made under until it is complete.
#pragma once

#include <string>

#include "support/install_layout.h"

// "<folder>_bu": a complete copy of the folder, or nothing.
std::string BackupPath(const std::string& folder);
// "<folder>~bu": the copy while it is being made. No validation step looks
// at this name, so a copy cut short is never taken for a backup; and it is
// no longer than the backup's own, so every path that fits in the backup
// fits in it.
std::string PartialBackupPath(const std::string& folder);
// Where the backup keeps the file `suffix` of a configuration folder, both
// below the install folder: "\english\dfa\X.dfa" -> "\english\dfa_bu\X.dfa".
// For the layout's own names (ASCII: no double-byte character holds the
// backslash the name is split at).
std::string BackupCopySuffix(const std::string& suffix);
