// One run of PerformRun with the file-system calls counted, and with one of
// them made to fail (or the process ended just before it).
#pragma once

#include <string>
#include <vector>

#include "run/steps/config_manager.h"
#include "tests/common/faulty_platform.h"

struct DisturbedRun {
  Outcome outcome = Outcome::kFailed;
  long calls = 0;                  // counted calls the run made
  bool fired = false;              // the armed call was reached
  std::vector<std::string> trace;  // one line per call, when recorded
};

// Runs on `folder` with the wrapper in front of the real platform. With
// Mode::kCount nothing fails and the trace is kept.
DisturbedRun RunDisturbed(const std::string& folder, FaultyPlatform::Mode mode, long target);

// "call 37 of 412: MoveNoReplace …" for messages.
std::string NameCall(const std::vector<std::string>& trace, long n);

// Whether call n (1-based) of a run's trace reads the checker file for the
// version check: it comes before the first probe file and works on the
// english checker file's contents. A read that fails there may end the run
// with "Version inconsistent." as well as with "Failed to apply.".
bool IsVersionRead(const std::vector<std::string>& trace, long n);

// Whether call n deletes a probe file (which may then stay behind).
bool IsProbeRemoval(const std::vector<std::string>& trace, long n);
