// "Apply"'s run with a progress window for the long ones.
//
// The run works on a thread of its own, exactly as it would on this one:
// the same steps in the same order, one outcome. This thread waits for it;
// a run that has not ended 500 ms after it started gets the progress
// window (shell/progress_dialog.h), served here until the run has ended
// and destroyed before this returns, so that it has gone before the
// outcome's message box appears. A shorter run shows nothing, and nothing
// queued for this thread is touched while it works.
#pragma once

#include "run/steps/config_manager.h"

Outcome PerformRunShowingProgress(const char* folder);
