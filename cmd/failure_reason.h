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
