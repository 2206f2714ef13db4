// TarvikCmd's exit codes: one table for every mode, printed by --help and
// kept word for word in the README and deploy/README.md (a test compares
// them). Chosen for the defaults of the deployment tools that start it:
// they count 0 as success and retry 1618 ("another installation is in
// progress"), so a configuration that is there already is 0 and a folder
// that another run holds is 1618; every failure is a code of its own above
// 0. Callers compare codes exactly: none of these is a range (robocopy's
// "below 8 is success" does not hold here). Never 3 (the C run-time's
// abort() ends a process with it) and never 0xC0000000 or above (a crashed
// process): a deployment tool that sees one of those knows that TarvikCmd
// did not finish.
#pragma once

#include <string>

#include "run/steps/config_manager.h"

namespace exit_code {

// A run (TarvikCmd <folder>).
constexpr int kSucceeded = 0;
constexpr int kFailed = 1;
// The configuration was there before the run: a success, told apart from a
// fresh one by the outcome's text on stdout and in the log.
constexpr int kAlreadyApplied = 0;
constexpr int kVersionInconsistent = 4;
// Any mode: another run holds the folder; nothing was touched. Windows'
// ERROR_INSTALL_ALREADY_RUNNING, which the deployment tools retry. (A POSIX
// exit status keeps only the low byte: the native build's 1618 reads as 82,
// which no other row uses.)
constexpr int kBusy = 1618;

// --check <folder>: 0 configured, 4 version inconsistent, 1618 a run in
// progress, and these.
constexpr int kConfigured = 0;
constexpr int kReady = 10;
constexpr int kUnusable = 11;
constexpr int kInterrupted = 12;

// The run and --check: the folder was configured, but is not now what its
// configuration made; the run changes nothing there. Each says what to do.
// Some files the configuration wrote no longer hold what it wrote (listed).
constexpr int kConfigurationChanged = 13;
// Its markers say configured, but nothing left can prove it.
constexpr int kConfigurationUnproven = 14;
// Configured with another standard's config\StdVer.
constexpr int kOtherStandard = 15;

// --restore <folder>: 0 restored, 1 failed (nothing lost), 1618 busy, and these.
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

// Every exit code with its meaning, in ascending order, each code once.
extern const ExitCodeRow kExitCodeTable[];
extern const int kExitCodeTableSize;

// The exit code of a run that ended with `outcome`.
int RunExitCode(Outcome outcome);

// The table as --help prints it: one line a code, "  NN  meaning".
std::string ExitCodeTableText();
