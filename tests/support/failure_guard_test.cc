// The guards that turn an exception into a step's failure: the result the
// step gave, or its failure and the step's line in the log.
#include "support/failure_guard.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "tests/common/log_capture.h"

namespace {

// Runs the guards over a table of throwing steps: each row pairs a function that throws with the
// exact log text expected, and both guards must produce that same text.
struct ThrowCase {
  const char* name;
  void (*raise)();
  const char* logged;
};

// std::bad_alloc is itself a std::exception, so its row passes only if the guard tells it apart
// from the general case; the thrown int has no what() to log.
const ThrowCase kThrows[] = {
    {"bad_alloc", [] { throw std::bad_alloc(); }, "Backup failed: out of memory\n"},
    {"exception", [] { throw std::runtime_error("disk"); }, "Backup failed: exception disk\n"},
    {"other", [] { throw 7; }, "Backup failed: unknown exception\n"},
};

TEST(FailureGuard, ABoolStepGivesItsOwnResultAndLogsNothing) {
  LogCapture log;
  EXPECT_TRUE(GuardBoolStep("Backup", [] { return true; }));
  EXPECT_FALSE(GuardBoolStep("Backup", [] { return false; }));
  EXPECT_EQ(log.text(), "");
}

TEST(FailureGuard, AThrowEndsABoolStepAsFalseAndAnIntStepWithItsFailure) {
  for (const ThrowCase& c : kThrows) {
    SCOPED_TRACE(c.name);
    {
      // Each guard gets its own capture, since the comparison is with the whole text.
      LogCapture log;
      EXPECT_FALSE(GuardBoolStep("Backup", [&]() -> bool {
        c.raise();
        return true;
      }));
      EXPECT_EQ(log.text(), c.logged);
    }
    {
      LogCapture log;
      // The step would return 0, so 15 can only be the failure value handed to the guard.
      EXPECT_EQ(GuardStep("Backup", 15,
                          [&]() -> int {
                            c.raise();
                            return 0;
                          }),
                15);
      EXPECT_EQ(log.text(), c.logged);
    }
  }
}

}  // namespace
