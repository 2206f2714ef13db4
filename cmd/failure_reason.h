// The reason TarvikCmd prints on stderr when a run fails: the innermost
// failure line of the run's log. Every failure is logged where it happens
// and again by each caller on the way out, so the first failure line of a
// run names the step that failed and the path it worked on ("failed to
// CreateDirectory C:\PV\config_bu"); the lines after it are its callers.
// A rollback or a recovery that could not finish is the reason instead,
// with its own innermost failure: the folder is left changed then, whatever
// made the apply fail.
#pragma once

#include <string>

// The first failure line of `messages` (the run's messages as they were
// logged), without its line end; "" when none is there. Progress lines
// ("backup finished", "ApplyRule ... succeeded", ...) are never failures.
// When a rollback or a recovery could not finish: "rollback could not
// finish: failed to flush C:\PV\config_bu\site.cfg" (or "recovery of the
// run interrupted while applying could not finish: ..."), the step's
// summary and the first failure line logged between its first line and
// that summary.
std::string InnermostFailureLine(const std::string& messages);

// The part of that about an undo step alone: when a rollback or a recovery
// could not finish, its summary and innermost failure line (as above); ""
// when none failed. Such a folder is left changed, which matters more than
// whatever made the run fail, also when --check foresaw that failure.
std::string UnfinishedUndoLine(const std::string& messages);

// Where the run was when it ended: its last progress report (run/base/run_progress.h).
struct RunProgress;

// The reason of a failed run on `folder`, one line naming the file or folder
// at fault and the cause: the innermost failure line, made more precise
// where the log leaves the place out. A failing rule names the file and the
// number of its trigger line; a pass in which a rule found no trigger line
// names the file and the line it looked for; a refused probe names the
// folder that refused it. The files are read as they are after the run (a
// failed apply has put them back).
std::string RunFailureReason(const std::string& folder, const std::string& messages,
                             const RunProgress& last);
