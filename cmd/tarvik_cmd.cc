// TarvikCmd: the configuration run of the dialog's "Apply" for software
// deployment tools. One argument, the install folder, taken exactly as
// given; the outcome's text on stdout and as the exit code.
#include <cstdio>

#include "run/config_manager.h"

namespace {

int ExitCodeOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::kSucceeded:
      return 0;
    case Outcome::kFailed:
      return 1;
    case Outcome::kAlreadyApplied:
      return 2;
    case Outcome::kVersionMismatch:
      return 3;
    case Outcome::kBusy:
      return 5;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: TarvikCmd <install-folder>\n"
               "Applies the Tarvik configuration to the Polyvance for NX install folder.\n"
               "Exit code: 0 Succeeded., 1 Failed to apply., "
               "2 already applied, 3 Version inconsistent.\n",
               stderr);
    return 1;
  }
  const Outcome outcome = PerformRun(argv[1]);
  std::printf("%s\n", OutcomeMessage(outcome));
  if (outcome == Outcome::kBusy) std::fputs("another run is working on this folder\n", stderr);
  std::fflush(stdout);
  return ExitCodeOf(outcome);
}
