// Ends a piece of work abruptly at one file-system call, in a child process
// (native only: the child is a fork of the test program).
#pragma once
#ifndef _WIN32

#include <functional>

#include "tests/common/faulty_platform.h"

// Exit status of a child whose work ended before reaching the armed call.
constexpr int kNeverReached = 3;

// Runs `work` in a child whose platform ends the process just before its
// call `n` (1-based); returns the child's exit status (0: it ended at the
// call, kNeverReached: the work finished first), or -1 when it died of a
// signal.
int CrashAt(long n, const std::function<void()>& work);

#endif
