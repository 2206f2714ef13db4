// What state an install folder is in, found without changing or creating
// anything (TarvikCmd --check): configured, ready for a run, or why a run
// would not apply.
#pragma once

#include <string>
#include <vector>

enum class FolderState {
  kConfigured,       // the configuration is applied (with or without backups)
  kReady,            // a run would apply the configuration: the run's checks
                     // and refusals pass and its rules fit, applied in memory
  kVersionMismatch,  // the checker file is of another plug-in version
  kUnusable,         // a run would refuse the folder; `detail` says why
  kInterrupted,      // a run ended abruptly; its journal is left, and its
                     // claims hold (one whose claims do not is kUnusable)
  kBusy,             // a run is working on the folder
  kFailed,           // the check itself failed (out of memory); `detail` says how
};

// How complete the _bu backups of a configured folder are.
enum class BackupState {
  kComplete,  // all seven, and proven the configuration's (run/state/restore.h's ProveBackups)
  kNone,
  kPartial,
  kUnproven,  // all seven, but not the backup the configuration made (`detail`)
};

struct FolderInspection {
  FolderState state = FolderState::kUnusable;
  // kConfigured: whether --restore has backups to work from.
  BackupState backups = BackupState::kNone;
  // One line, no line end: the reason (kUnusable), the missing backups
  // (kConfigured, kPartial), the journal and its stage (kInterrupted), the
  // version line looked for (kVersionMismatch), what is wrong with the
  // backups (kConfigured, kUnproven: the first of --restore's refusal list,
  // or why they cannot be read).
  std::string detail;
};

// Only asks for the status of paths, lists the configuration folders and
// reads files: no probe file, no journal, no change of any name, time or
// attribute. A folder that is not configured is ready only when the run
// would apply the configuration, found as the run finds it without its
// writes (validation, the version check, run/state/preflight.h's refusals,
// the rules over each file the apply rewrites, run/steps/run_preview.h);
// the one thing it cannot see is whether each folder takes a new file.
//
// Configured means what a successful run leaves and nothing else does:
// config\StdVer and both application\system.ndr with exactly the bytes the
// tool writes, and the checker file's version line as the rule rewrote it.
// The _bu folders tell whether the backups are still there and are the
// configuration's, as --restore proves them before it changes anything; backups
// without that configuration (a plug-in reinstalled over a configured
// folder) make the folder unusable for a run, as they do for the run.
// An exception inside the check ends it as kFailed (logged), never the
// process.
[[nodiscard]] FolderInspection InspectFolder(const std::string& folder);

// The backup folders of the seven configuration folders that are not there,
// as suffixes ("\config_bu"), in the run's order.
[[nodiscard]] std::vector<std::string> MissingBackups(const std::string& folder);
