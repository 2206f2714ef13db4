// Drives a modal dialog of the shell from inside its own modal loop: each
// step runs from a timer message while DoModal is waiting, one step a
// tick, so that what a step posts has been handled before the next runs.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "shell/dialog.h"

using DialogStep = std::function<void(HWND dialog)>;

// Runs dialog.DoModal() with the steps and returns its result. A dialog
// still open a few seconds after the last step is cancelled, so a broken
// dialog fails the test instead of hanging it.
INT_PTR RunModalWithSteps(CDialog& dialog, std::vector<DialogStep> steps);

// The top-level window of this thread with the caption, or null.
HWND FindOwnWindow(const char* caption);
