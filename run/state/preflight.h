// What a run refuses before it changes anything and that can be seen by
// looking only (the folder's text, the status of paths, the link count of
// the markers, the listing of the configuration folders): the run logs it
// and stops, TarvikCmd --check reports it. One set of checks for both, so
// that a check never calls ready a folder the run refuses.
// The probe files (does each folder take a new file?) are the run's alone:
// --check creates nothing.
#pragma once

#include <string>
#include <vector>

#include "run/backup/leftover.h"
#include "run/base/refusal.h"

// In the order the run meets them. Before the run takes its journal: the
// names along the folder's path (Windows takes a device for a folder named
// CON or NUL, and drops a trailing dot or space, so the run would work on
// something else than the folder named), then the length of the composed
// paths. The folder's own status is validation's (the run's validation
// says which file is missing); --check asks it right before validation.
[[nodiscard]] PreflightFinding FindFolderNameRefusal(const std::string& folder);
[[nodiscard]] PreflightFinding FindLongPath(const std::string& folder);
[[nodiscard]] PreflightFinding FindMissingFolder(const std::string& folder);
// After the probe: the files it writes over. Before the backup: the
// leftovers, then what the backup's copy of the seven configuration folders
// refuses (links, names the code page cannot hold, folders that cannot be
// searched, paths that do not fit once copied), found by one listing of
// their trees, as the copy lists them. FindLeftover is the backup's own
// (run/backup/leftover.h), which refuses the same before it copies.
[[nodiscard]] PreflightFinding FindUnwritableFile(const std::string& folder);
[[nodiscard]] PreflightFinding FindBackupRefusal(const std::string& folder);

// The folder-name and path-length findings, the first that refuses: what the
// run refuses before it takes the journal.
[[nodiscard]] PreflightFinding FindFolderRefusal(const std::string& folder);
// The first of the unwritable files, the leftovers and the backup's
// refusals; kNone when the run would go on. `settled`: the leftovers the
// run deals with before (run/state/leftover_settlement.h), as --check
// foresees them.
[[nodiscard]] PreflightFinding FindRunRefusal(const std::string& folder,
                                              const std::vector<std::string>& settled = {});

// The finding as one line naming the path, the cause and what to do about
// it, no line end ("" for kNone).
[[nodiscard]] std::string RefusalText(const PreflightFinding& finding);
