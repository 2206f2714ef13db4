/*
 * Forks the test program, arms the crash in the child alone, and reduces the child's end to one
 * number.
 */
#ifndef _WIN32

#include "tests/robustness/crash_at.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int CrashAt(long n, const std::function<void()>& work) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    FaultyPlatform platform;
    platform.set_recording(false);
    platform.Arm(FaultyPlatform::Mode::kCrash, n);
    work();
    // _Exit skips the exit handlers inherited from the parent.
    std::_Exit(kNeverReached);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif
