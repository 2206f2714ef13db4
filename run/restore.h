// Undoing a configuration (TarvikCmd --restore): each of the seven
// configuration folders is put back from its _bu copy, through the run
// journal like a run's rollback, so that an interrupted restore is finished
// by the next start; afterwards the folder is as it was before the
// configuration and no _bu folder is left.
//
// It never loses a byte that exists only in the current folders: a file
// added or changed since the configuration (other than the files the tool
// itself writes: the twelve rewritten configuration files and the three
// markers) makes it refuse, list those files and change nothing.
#pragma once

#include <string>
#include <vector>

enum class RestoreOutcome {
  kRestored,          // the seven folders are back as before the configuration
  kFailed,            // nothing was lost; `reason` says what stopped it
  kRefused,           // files changed or added since the configuration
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

// The refusal list alone, nothing changed: what the current configuration
// folders hold that their _bu copies do not (the tool's own files aside).
// False when a folder could not be read completely (`*why` says which).
[[nodiscard]] bool ChangesSinceConfiguration(const std::string& folder,
                                             std::vector<std::string>* changes, std::string* why);
