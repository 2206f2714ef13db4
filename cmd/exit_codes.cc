#include "cmd/exit_codes.h"

#include <cstdio>

const ExitCodeRow kExitCodeTable[] = {
    {exit_code::kSucceeded, "run: Succeeded. / --check: configured / --restore: restored"},
    {exit_code::kFailed, "run: Failed to apply. / --check, --restore: failed, nothing lost"},
    {exit_code::kAlreadyApplied, "run: Tarvik configuration is already applied."},
    {exit_code::kVersionInconsistent, "run and --check: Version inconsistent."},
    {exit_code::kBusy, "another run is working on this folder: retry later"},
    {exit_code::kReady, "--check: ready, a run would apply the configuration"},
    {exit_code::kUnusable, "--check: not a usable install folder (the reason follows)"},
    {exit_code::kInterrupted,
     "--check: an interrupted run left its journal; the next run heals it"},
    {exit_code::kRestoreRefused, "--restore: refused, files changed since the configuration"},
    {exit_code::kNothingToRestore, "--restore: nothing to restore (no complete _bu backup)"},
    {exit_code::kUsage, "usage error"},
};

const int kExitCodeTableSize = sizeof kExitCodeTable / sizeof kExitCodeTable[0];

int RunExitCode(Outcome outcome) {
  switch (outcome) {
    case Outcome::kSucceeded:
      return exit_code::kSucceeded;
    case Outcome::kFailed:
      return exit_code::kFailed;
    case Outcome::kAlreadyApplied:
      return exit_code::kAlreadyApplied;
    case Outcome::kVersionMismatch:
      return exit_code::kVersionInconsistent;
    case Outcome::kBusy:
      return exit_code::kBusy;
  }
  return exit_code::kFailed;
}

std::string ExitCodeTableText() {
  std::string text;
  for (int i = 0; i < kExitCodeTableSize; ++i) {
    char line[128];
    std::snprintf(line, sizeof line, "  %2d  %s\n", kExitCodeTable[i].code,
                  kExitCodeTable[i].meaning);
    text += line;
  }
  return text;
}
