/*
 * Keeps the exit codes beside their meanings, maps a run's Outcome to its code and lays the table
 * out as text. Rows and mapping draw on the same exit_code constants, so the printed number and
 * the returned one cannot drift apart. Rows print in the order they are stored.
 */
#include "cmd/exit_codes.h"

#include <cstdio>

const ExitCodeRow kExitCodeTable[] = {
    {exit_code::kSucceeded,
     "run: Succeeded. or Tarvik configuration is already applied. / --check: configured / "
     "--restore: restored"},
    {exit_code::kFailed, "run: Failed to apply. / --check, --restore: failed, nothing lost"},
    {exit_code::kVersionInconsistent, "run and --check: Version inconsistent."},
    {exit_code::kReady, "--check: ready, a run would apply the configuration"},
    {exit_code::kUnusable, "--check: not a usable install folder (the reason follows)"},
    {exit_code::kInterrupted,
     "--check: an interrupted run left its journal; the next run heals it"},
    {exit_code::kConfigurationChanged,
     "run and --check: configured, but files changed since (listed)"},
    {exit_code::kConfigurationUnproven,
     "run and --check: looks configured, but cannot be proven (why follows)"},
    {exit_code::kOtherStandard,
     "run and --check: configured for another standard (--restore, then run)"},
    {exit_code::kRestoreRefused, "--restore: refused, files changed since the configuration"},
    {exit_code::kNothingToRestore, "--restore: nothing to restore (no complete _bu backup)"},
    {exit_code::kUsage, "usage error"},
    {exit_code::kBusy, "another run is working on this folder: retry later"},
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
  // Reached only by a value outside the cases above; it counts as a failure, not as 0.
  return exit_code::kFailed;
}

std::string ExitCodeTableText() {
  // A meaning too long for a console line of 79 columns goes on below its
  // code, broken after one of its " / ".
  constexpr std::size_t kWidth = 79;
  // Eight columns match "  %4d  " for codes of up to four digits, so continued text lines up under
  // the first.
  const std::string indent(8, ' ');
  std::string text;
  for (int i = 0; i < kExitCodeTableSize; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "  %4d  ", kExitCodeTable[i].code);
    std::string line = code;
    std::string meaning = kExitCodeTable[i].meaning;
    while (line.size() + meaning.size() > kWidth) {
      // In the row for 0 the meaning has 103 characters, and 8 + 103 exceeds 79; the search back
      // from 71 finds the " / " at 59, and the 41 characters left over fit.
      const std::size_t cut = meaning.rfind(" / ", kWidth - line.size());
      // With no break to use, the meaning goes out whole on a long line and the loop ends.
      if (cut == std::string::npos || cut == 0) break;
      text += line + meaning.substr(0, cut + 2) + "\n";
      line = indent;
      meaning = meaning.substr(cut + 3);
    }
    text += line + meaning + "\n";
  }
  return text;
}
