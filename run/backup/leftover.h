// What an earlier run or a hand left where the backup would write: the
// backup refuses to start over it (LeftoverThere, run/backup/backup_copy.h),
// the preflight (run/state/preflight.h) reports it before the run, and the
// run itself deals first with each one it can prove its own
// (run/state/leftover_settlement.h).
#pragma once

#include <string>
#include <vector>

#include "run/base/refusal.h"

// A backup already there (complete or partial) of a configuration folder of
// `folder`, a "_cp" copy beside a configuration file, or a backup manifest:
// kBackupLeft, kPartialBackupLeft, kRewriteCopyThere or kManifestLeft, in
// that order; kNone when there is none. A path of `settled` (what the run
// takes away or sets aside before it looks, as --check foresees it) is
// not one.
[[nodiscard]] PreflightFinding FindLeftover(const std::string& folder,
                                            const std::vector<std::string>& settled = {});

// The one scheme for whatever the tool moves out of its way without
// deleting it (a run journal that does not match, a link at one of its
// temporary names, a leftover it cannot prove redundant): the entry's own
// name with ".set-aside-<run id>" after it, in the folder it stands in, and
// "-2" to "-9" after that should the name be taken already.
std::string SetAsideName(const std::string& name, const std::string& runId, int attempt);
