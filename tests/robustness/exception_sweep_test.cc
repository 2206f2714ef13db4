// An allocation that fails anywhere in a run, a --restore or a --check:
// every file-system call throws std::bad_alloc once, in turn, where an
// allocation next to it would. The run must end as after any other
// failure: "Failed to apply.", the install folder exactly as before (or,
// past the last change, exactly as after a success), the log naming the
// failed step; never a crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/state/folder_state.h"
#include "run/state/restore.h"
#include "tests/common/log_capture.h"
#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"
#include "tests/robustness/disturbed_run.h"
#include "tests/robustness/run_states.h"
#include "tests/robustness/sweep_part.h"

namespace {

// The run journal's file and its temporary names, in the install folder.
const char kJournalName[] = "tarvik-run.journal";

class ExceptionSweep : public ::testing::TestWithParam<bool> {
 protected:
  // A fresh stock folder; with `failingJapanese` its japanese pass fails on
  // its own, so that the throws land in the rollback as well.
  void Fresh(bool failingJapanese) { WriteFreshStockInstall(folder_, failingJapanese); }

  TempDir temp_;
  const std::string folder_ = temp_ / "Polyvance for NX";
};

TEST_P(ExceptionSweep, AThrowAtAnyCallEndsTheRunAsAFailureAndLosesNothing) {
  const bool failingJapanese = GetParam();
  Fresh(failingJapanese);
  const FileTree before = SnapshotTree(folder_);
  const DisturbedRun reference = RunDisturbed(folder_, FaultyPlatform::Mode::kCount, 0);
  ASSERT_EQ(reference.outcome, failingJapanese ? Outcome::kFailed : Outcome::kSucceeded);
  const FileTree after = SnapshotTree(folder_);
  ASSERT_GT(reference.calls, 50);

  // Where the rules differ: the run takes its journal before the
  // validation's first look at the folder (its first StatMode); the rollback
  // of a failing apply begins by looking for config's backup (the last
  // StatMode of config_bu), just after its record and the check that the
  // folder is still the run's.
  const auto& trace = reference.trace;
  long validation = 0;
  long rollback = reference.calls + 1;
  for (long i = reference.calls; i >= 1; --i) {
    const std::string& call = trace[static_cast<std::size_t>(i) - 1];
    if (call.rfind("StatMode", 0) == 0) validation = i;
    if (failingJapanese && rollback > reference.calls &&
        call == "StatMode " + folder_ + "\\config_bu") {
      rollback = i;
    }
  }
  ASSERT_GT(validation, 0);
  if (failingJapanese) {
    ASSERT_LE(rollback, reference.calls) << "no rollback in the run's calls";
    // It begins with the record that says so, and the check that the
    // folder is still the run's just after it.
    for (long i = rollback - 1; i >= 1; --i) {
      if (trace[static_cast<std::size_t>(i) - 1].find(kJournalName) != std::string::npos &&
          trace[static_cast<std::size_t>(i) - 1].rfind("ReplaceHeldFile", 0) == 0) {
        rollback = i + 1;
        break;
      }
    }
  }

  const SweepPart part;
  ASSERT_TRUE(part.Valid()) << "TARVIK_SWEEP_PART names no part";
  std::string findings;
  int found = 0;
  bool fresh = false;
  for (long n = 1; n <= reference.calls; ++n) {
    if (!part.Takes(n)) continue;
    const std::string& call = trace[static_cast<std::size_t>(n) - 1];
    // A close throws nothing (see FaultyPlatform::Mode::kThrow).
    if (call.rfind("CloseFile", 0) == 0) continue;
    // The journal's own calls are left to its tests: a throw between two
    // of them is an interruption of the journal's work, and on Windows the
    // handle it held then would keep the next folder from being removed.
    // The check that the install folder is still the run's, made just
    // before each of the journal's records and its removal, is a step of
    // the journal's as well.
    const bool journalCheck =
        call.rfind("IsSameFile", 0) == 0 && n < reference.calls &&
        trace[static_cast<std::size_t>(n)].find(kJournalName) != std::string::npos;
    if (n < validation || call.find(kJournalName) != std::string::npos || journalCheck) continue;
    if (!fresh) Fresh(failingJapanese);
    LogCapture log;
    const DisturbedRun run = RunDisturbed(folder_, FaultyPlatform::Mode::kThrow, n);
    const FileTree now = SnapshotTree(folder_);
    fresh = now == before;
    // A probe file whose removal threw may stay.
    const bool probe = IsProbeRemoval(trace, n);
    // A throw inside the rollback may leave a folder half deleted beside
    // its backup, as any failure there does.
    const bool inRollback = n >= rollback;

    std::string problem;
    if (!run.fired) problem += "the throwing call was never made; ";
    if (run.outcome == Outcome::kSucceeded && !failingJapanese) {
      const std::string diff = FirstDifference(after, now, probe);
      if (!diff.empty()) problem += "reported success, but " + diff;
    } else if (run.outcome == Outcome::kFailed) {
      const std::string diff = FirstDifference(before, now, probe);
      if (!diff.empty() && !inRollback) {
        problem += "failed, but " + diff;
      }
      problem += LostFiles(before, now);
      if (log.text().find("failed: out of memory\n") == std::string::npos) {
        problem += "the log does not name the exception; ";
      }
    } else {
      problem += std::string("reported \"") + OutcomeMessage(run.outcome) + "\"; ";
    }
    if (!problem.empty() && ++found <= 12) {
      findings += NameCall(trace, n) + " -> " + problem + "\n";
    }
  }
  EXPECT_EQ(found, 0) << findings;
}

// TarvikCmd --restore with an allocation failing at each of its calls in
// turn: never the end of the process; a restore that reports success has
// put everything back, and one that fails names the exception, has lost
// nothing, and the next restore finishes or makes the whole restore.
TEST(RestoreExceptionSweep, AThrowAtAnyCallEndsTheRestoreCleanlyAndLosesNothing) {
  TempDir temp;
  const std::string folder = temp / "Polyvance for NX";
  WriteStockInstall(folder);
  const FileTree original = SnapshotTree(folder);
  ASSERT_EQ(PerformRun(folder.c_str()), Outcome::kSucceeded);
  const FileTree configured = SnapshotTree(folder);
  std::vector<std::string> trace;
  {
    FaultyPlatform counter;
    ASSERT_EQ(RestoreConfiguration(folder).outcome, RestoreOutcome::kRestored);
    trace = counter.trace();
  }
  const long calls = static_cast<long>(trace.size());
  ASSERT_GT(calls, 50);

  const SweepPart part;
  ASSERT_TRUE(part.Valid()) << "TARVIK_SWEEP_PART names no part";
  std::string findings;
  int found = 0;
  for (long n = 1; n <= calls; ++n) {
    if (!part.Takes(n)) continue;
    // The journal's own calls are left to its tests, as in the run's sweep:
    // here the process goes on after the throw, holding what the journal
    // held at that moment, where TarvikCmd would have ended.
    if (trace[static_cast<std::size_t>(n) - 1].find(kJournalName) != std::string::npos) continue;
    RemoveTree(folder);
    WriteTree(folder, configured);
    LogCapture log;
    RestoreResult result;
    bool fired = false;
    {
      FaultyPlatform platform;
      platform.set_recording(false);
      platform.Arm(FaultyPlatform::Mode::kThrow, n);
      result = RestoreConfiguration(folder);
      fired = platform.fired();
      // TarvikCmd would end here, and the system close what it left open.
      platform.CloseWhatIsLeftOpen();
    }
    std::string problem;
    if (!fired) continue;  // a CloseFile: it throws nothing
    const FileTree now = SnapshotTree(folder);
    if (result.outcome == RestoreOutcome::kRestored) {
      if (now != original)
        problem += "reported restored, but " + FirstDifference(original, now, false);
    } else if (result.outcome == RestoreOutcome::kFailed) {
      problem += LostFiles(original, now);
      if (result.reason.empty()) problem += "no reason given; ";
      if (log.text().find("failed: out of memory\n") == std::string::npos) {
        problem += "the log does not name the exception; ";
      }
      const RestoreResult next = RestoreConfiguration(folder);
      if (next.outcome != RestoreOutcome::kRestored) {
        problem += "the next restore ended " + std::to_string(static_cast<int>(next.outcome)) +
                   " (" + next.reason + "); ";
      } else if (SnapshotTree(folder) != original) {
        problem +=
            "after the next restore " + FirstDifference(original, SnapshotTree(folder), false);
      }
    } else {
      problem += "outcome " + std::to_string(static_cast<int>(result.outcome)) + " (" +
                 result.reason + "); ";
    }
    if (!problem.empty() && ++found <= 12) {
      findings += "throw at call " + std::to_string(n) + " of " + std::to_string(calls) + ": " +
                  problem + "\n";
    }
  }
  EXPECT_EQ(found, 0) << findings;
}

// TarvikCmd --check likewise: a throw anywhere ends the check as a failure
// with the reason (never another state, never the process), and the check
// still changes nothing.
TEST(CheckExceptionSweep, AThrowAtAnyCallEndsTheCheckAsAFailureAndChangesNothing) {
  TempDir temp;
  const std::string folder = temp / "Polyvance for NX";
  WriteStockInstall(folder);
  for (const bool configured : {false, true}) {
    SCOPED_TRACE(configured ? "configured" : "ready");
    if (configured) {
      ASSERT_EQ(PerformRun(folder.c_str()), Outcome::kSucceeded);
    }
    const FileTree before = SnapshotTree(folder);
    long calls = 0;
    {
      FaultyPlatform counter;
      counter.set_recording(false);
      ASSERT_EQ(InspectFolder(folder).state,
                configured ? FolderState::kConfigured : FolderState::kReady);
      calls = counter.calls();
    }
    ASSERT_GT(calls, 10);
    std::string findings;
    int found = 0;
    for (long n = 1; n <= calls; ++n) {
      LogCapture log;
      FolderInspection result;
      bool fired = false;
      {
        FaultyPlatform platform;
        platform.set_recording(false);
        platform.Arm(FaultyPlatform::Mode::kThrow, n);
        result = InspectFolder(folder);
        fired = platform.fired();
        platform.CloseWhatIsLeftOpen();
      }
      if (!fired) continue;
      std::string problem;
      if (result.state != FolderState::kFailed) {
        problem += "state " + std::to_string(static_cast<int>(result.state)) + " (" +
                   result.detail + "); ";
      } else if (result.detail.find("out of memory") == std::string::npos) {
        problem += "the reason \"" + result.detail + "\" does not name the exception; ";
      }
      if (SnapshotTree(folder) != before) problem += "the folder changed; ";
      if (!problem.empty() && ++found <= 12) {
        findings += "throw at call " + std::to_string(n) + ": " + problem + "\n";
      }
    }
    EXPECT_EQ(found, 0) << findings;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, ExceptionSweep, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? std::string("FailingApply")
                                              : std::string("SuccessfulRun");
                         });

}  // namespace
