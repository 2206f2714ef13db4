// The process ends abruptly before each file-system call of a run in turn
// (a child process per call; native only). After every such crash, every
// configuration byte is at its place or in a _bu copy, and the folder is in
// one of the states a run passes through.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"
#include "tests/robustness/disturbed_run.h"
#include "tests/robustness/run_states.h"

namespace {

const char kJapaneseProfilePartial[] = "japanese\\dfa\\Polyvance_for_NX_Profile_Partial.dfa";

// Exit status of a child whose run ended before reaching the armed call.
constexpr int kNeverReached = 3;

// Runs in a child that ends at call `n`; returns the child's exit status
// (0: it ended at the call), or -1 when it died of a signal.
int CrashAt(const std::string& folder, long n) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    RunDisturbed(folder, FaultyPlatform::Mode::kCrash, n);
    std::_Exit(kNeverReached);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first call of the rollback: its listing of the first configuration
// folder, the last time the run lists it (the backup listed it before).
long FirstRollbackCall(const std::vector<std::string>& trace, const std::string& folder) {
  const std::string listing = "ListDirectory " + folder + "\\config";
  long found = 0;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    if (trace[i] == listing) found = static_cast<long>(i) + 1;
  }
  return found;
}

class CrashSweep : public ::testing::Test {
 protected:
  void Fresh(bool failingJapanese) {
    if (PathExists(folder_)) RemoveTree(folder_);
    WriteStockInstall(folder_);
    if (failingJapanese) BreakTriggerLine(folder_, kJapaneseProfilePartial, kStockProfileCategoryLine);
  }

  // Crashes before each call of the run in turn and judges what is left.
  // `applied` is the folder as the rewrite leaves it.
  void Sweep(bool failingJapanese, const Tree& before, const Tree& applied, long calls,
             const std::vector<std::string>& trace) {
    int problems = 0;
    std::string report;
    for (long n = 1; n <= calls; ++n) {
      Fresh(failingJapanese);
      const int status = CrashAt(folder_, n);
      const Tree now = SnapshotTree(folder_);
      std::string why;
      std::string problem;
      if (status != 0) problem = "child ended with status " + std::to_string(status) + "; ";
      problem += LostFiles(before, now);
      if (NameRunState(before, applied, now, &why).empty()) problem += "no run state: " + why;
      if (!problem.empty() && ++problems <= 10) report += NameCall(trace, n) + " -> " + problem + "\n";
    }
    EXPECT_EQ(problems, 0) << report;
  }

  TempDir temp_;
  const std::string folder_ = temp_ / "Polyvance for NX";
};

TEST_F(CrashSweep, ACrashAtAnyPointOfASuccessfulRunLeavesANamedStateAndLosesNothing) {
  Fresh(false);
  const Tree before = SnapshotTree(folder_);
  const DisturbedRun reference = RunDisturbed(folder_, FaultyPlatform::Mode::kCount, 0);
  ASSERT_EQ(reference.outcome, Outcome::kSucceeded);
  const Tree applied = SnapshotTree(folder_);
  // The judge itself: the end states are named, a lost file is noticed.
  std::string why;
  ASSERT_EQ(NameRunState(before, applied, before, &why), "untouched");
  ASSERT_EQ(NameRunState(before, applied, applied, &why), "backed up / half applied / applied");
  Tree damaged = applied;
  damaged.erase("english\\dfa_bu\\Polyvance_for_NX_Healer.dfa");
  ASSERT_EQ(NameRunState(before, applied, damaged, &why), "");
  ASSERT_NE(LostFiles(before, damaged), "");

  Sweep(false, before, applied, reference.calls, reference.trace);
}

TEST_F(CrashSweep, ACrashAtAnyPointOfAFailingApplyAndItsRollbackLosesNothing) {
  Fresh(true);
  const Tree before = SnapshotTree(folder_);
  const DisturbedRun reference = RunDisturbed(folder_, FaultyPlatform::Mode::kCount, 0);
  ASSERT_EQ(reference.outcome, Outcome::kFailed);
  ASSERT_EQ(FirstDifference(before, SnapshotTree(folder_), false), "");
  const long rollback = FirstRollbackCall(reference.trace, folder_);
  ASSERT_GT(rollback, 0) << "no rollback found in the run's calls";

  // The folder as the failed apply leaves it, just before the rollback.
  Fresh(true);
  ASSERT_EQ(CrashAt(folder_, rollback), 0);
  const Tree applied = SnapshotTree(folder_);
  std::string why;
  ASSERT_EQ(NameRunState(before, applied, applied, &why), "backed up / half applied / applied")
      << why;

  Sweep(true, before, applied, reference.calls, reference.trace);
}

}  // namespace

#endif  // _WIN32
