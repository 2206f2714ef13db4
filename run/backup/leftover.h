// What an earlier run or a hand left where the backup would write: the
// backup refuses to start over it (LeftoverThere, run/backup/backup_copy.h),
// and the preflight (run/state/preflight.h) reports it before the run.
#pragma once

#include <string>

#include "run/base/refusal.h"

// A backup already there (complete or partial) of a configuration folder of
// `folder`, a "_cp" copy beside a configuration file, or a backup manifest:
// kBackupLeft, kPartialBackupLeft, kRewriteCopyThere or kManifestLeft, in
// that order; kNone when there is none.
[[nodiscard]] PreflightFinding FindLeftover(const std::string& folder);
