#include "run/steps/run_status.h"

const char kAfterFailedCall[] =
    "the log (TarvikCmd --log) names the call that failed: fix its cause (a full disk, a file "
    "another program holds open, the account's rights), then run TarvikCmd again";

std::string RunStatus::Text() const {
  if (next_.empty()) return reason_;
  if (reason_.empty()) return next_;
  return reason_ + "; " + next_;
}
