// TarvikCmd's exit code for each outcome of a run. One table, read by
// TarvikCmd and by the tests that run the same outcome in-process and judge
// it as a deployment tool would judge TarvikCmd's exit code.
#pragma once

#include "run/config_manager.h"

inline int ExitCodeOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::kSucceeded:
      return 0;
    case Outcome::kFailed:
      return 1;
    case Outcome::kAlreadyApplied:
      return 2;
    case Outcome::kVersionMismatch:
      return 3;
  }
  return 1;
}
