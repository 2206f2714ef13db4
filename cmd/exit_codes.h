// TarvikCmd's exit codes: one table for every mode, printed by --help and
// kept word for word in the README and deploy/README.md (a test compares
// them). Never 3 (the C run-time's abort() ends a process with it) and
// never 0xC0000000 or above (a crashed process): a deployment tool that sees
// one of those knows that TarvikCmd did not finish.
#pragma once

#include <string>

#include "run/config_manager.h"

namespace exit_code {

// A run (TarvikCmd <folder>).
constexpr int kSucceeded = 0;
constexpr int kFailed = 1;
constexpr int kAlreadyApplied = 2;
constexpr int kVersionInconsistent = 4;
// Any mode: another run holds the folder; nothing was touched.
constexpr int kBusy = 5;

// --check <folder>: 0 configured, 4 version inconsistent, 5 a run in
// progress, and these.
constexpr int kConfigured = 0;
constexpr int kReady = 10;
constexpr int kUnusable = 11;
constexpr int kInterrupted = 12;

// --restore <folder>: 0 restored, 1 failed (nothing lost), 5 busy, and these.
constexpr int kRestored = 0;
constexpr int kRestoreRefused = 20;
constexpr int kNothingToRestore = 21;

// Any mode: the command line was not understood; nothing was touched.
constexpr int kUsage = 64;

}  // namespace exit_code

struct ExitCodeRow {
  int code;
  const char* meaning;
};

// Every exit code with its meaning, in ascending order.
extern const ExitCodeRow kExitCodeTable[];
extern const int kExitCodeTableSize;

// The exit code of a run that ended with `outcome`.
int RunExitCode(Outcome outcome);

// The table as --help prints it: one line a code, "  NN  meaning".
std::string ExitCodeTableText();
