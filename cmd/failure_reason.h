// The reason TarvikCmd prints on stderr when a run fails: the innermost
// failure line of the run's log. Every failure is logged where it happens
// and again by each caller on the way out, so the first failure line of a
// run names the step that failed and the path it worked on ("failed to
// CreateDirectory C:\PV\config_bu"); the lines after it are its callers.
#pragma once

#include <string>

// The first failure line of `messages` (the run's messages as they were
// logged), without its line end; "" when none is there. Progress lines
// ("backup finished", "ApplyRule ... succeeded", ...) are never failures.
std::string InnermostFailureLine(const std::string& messages);

// Where the run was when it ended: its last progress report (run/run_progress.h).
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
