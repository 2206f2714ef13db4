// The process ends abruptly before each file-system call of a run in turn
// (a child process per call; native only). After every such crash, every
// configuration byte is at its place or in a _bu copy, the folder is in one
// of the states a run passes through, and the next run alone brings it to
// the end a run without the crash reaches: configured, or (when the apply
// fails by itself) exactly as before. The next run's own recovery is
// crashed in turn as well.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/install_layout.h"
#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"
#include "tests/robustness/crash_at.h"
#include "tests/robustness/disturbed_run.h"
#include "tests/robustness/run_states.h"

namespace {

// Runs in a child that ends at call `n` of a run (see CrashAt).
int CrashAt(const std::string& folder, long n) {
  return ::CrashAt(n, [&folder] { static_cast<void>(PerformRun(folder.c_str())); });
}

// The first call of the rollback: its first look at the first backup
// after the apply's last rewrite.
long FirstRollbackCall(const std::vector<std::string>& trace, const std::string& folder) {
  // The apply's last call names a rewrite copy ("_cp"); the rollback's
  // first look at a backup comes after it.
  long lastRewrite = 0;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].find(kRewriteCopySuffix) != std::string::npos) lastRewrite = static_cast<long>(i);
  }
  const std::string backups = folder + "\\config_bu";
  for (std::size_t i = static_cast<std::size_t>(lastRewrite); i < trace.size(); ++i) {
    if (trace[i].find(backups) != std::string::npos) return static_cast<long>(i) + 1;
  }
  return 0;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The last call of a run's recovery: the one before its validation's first
// look at the install folder. 0 when the run recovered nothing.
long LastRecoveryCall(const std::vector<std::string>& trace) {
  bool recovering = false;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    if (Contains(trace[i], "japanese\\settings\\orv_plugin.ini")) {
      return recovering ? static_cast<long>(i) : 0;
    }
    // Anything but taking the journal and reading it is recovery's work.
    if (Contains(trace[i], "_bu") || Contains(trace[i], "~bu") || Contains(trace[i], "try")) {
      recovering = true;
    }
  }
  return 0;
}

class CrashSweep : public ::testing::Test {
 protected:
  void Fresh(bool failingJapanese) { WriteFreshStockInstall(folder_, failingJapanese); }

  // What is wrong once the next run, undisturbed, has run on what a crash
  // left: it must end as a run without the crash ends (`end`, `outcome`).
  std::string JudgeNextRun(const FileTree& end, Outcome outcome) {
    const Outcome next = PerformRun(folder_.c_str());
    std::string problem;
    // A run that had removed its journal was over: the next one finds the
    // folder configured.
    const bool over = outcome == Outcome::kSucceeded && next == Outcome::kAlreadyApplied;
    if (next != outcome && !over)
      problem = std::string("next run said \"") + OutcomeMessage(next) + "\"; ";
    const std::string diff = FirstDifference(end, SnapshotTree(folder_), false);
    if (!diff.empty()) problem += "after the next run " + diff;
    return problem;
  }

  // Crashes before each call of the run in turn and judges what is left,
  // then what the next run makes of it. `applied` is the folder as the
  // rewrite leaves it; `end` and `outcome` are how an undisturbed run ends.
  void Sweep(bool failingJapanese, const FileTree& before, const FileTree& applied,
             const FileTree& end, Outcome outcome, long calls,
             const std::vector<std::string>& trace) {
    int problems = 0;
    std::string report;
    for (long n = 1; n <= calls; ++n) {
      Fresh(failingJapanese);
      const int status = CrashAt(folder_, n);
      const FileTree now = SnapshotTree(folder_);
      std::string why;
      std::string problem;
      if (status != 0) problem = "child ended with status " + std::to_string(status) + "; ";
      problem += LostFiles(before, now);
      if (NameRunState(before, applied, now, &why).empty())
        problem += "no run state: " + why + "; ";
      problem += JudgeNextRun(end, outcome);
      if (!problem.empty() && ++problems <= 10)
        report += NameCall(trace, n) + " -> " + problem + "\n";
    }
    EXPECT_EQ(problems, 0) << report;
  }

  // For each first crash point, the run after it is crashed before each
  // call of its recovery in turn; the run after that must still end as an
  // undisturbed run does, and nothing may be lost on the way.
  void SweepRecovery(bool failingJapanese, const FileTree& before, const FileTree& end,
                     Outcome outcome, const std::vector<long>& firstCrashes,
                     const std::vector<std::string>& trace) {
    int problems = 0;
    int recoveries = 0;
    std::string report;
    for (const long n : firstCrashes) {
      Fresh(failingJapanese);
      ASSERT_EQ(CrashAt(folder_, n), 0) << NameCall(trace, n);
      const DisturbedRun counted = RunDisturbed(folder_, FaultyPlatform::Mode::kCount, 0);
      const long last = LastRecoveryCall(counted.trace);
      if (last > 0) ++recoveries;
      for (long m = 1; m <= last; ++m) {
        Fresh(failingJapanese);
        CrashAt(folder_, n);
        const int status = CrashAt(folder_, m);
        std::string problem;
        if (status != 0) problem = "child ended with status " + std::to_string(status) + "; ";
        problem += LostFiles(before, SnapshotTree(folder_));
        problem += JudgeNextRun(end, outcome);
        if (!problem.empty() && ++problems <= 10) {
          report += NameCall(trace, n) + ", then recovery " + NameCall(counted.trace, m) + " -> " +
                    problem + "\n";
        }
      }
    }
    EXPECT_EQ(recoveries, static_cast<int>(firstCrashes.size()))
        << "a first crash point left nothing to recover";
    EXPECT_EQ(problems, 0) << report;
  }

  TempDir temp_;
  const std::string folder_ = temp_ / "Polyvance for NX";
};

TEST_F(CrashSweep, ACrashAtAnyPointOfASuccessfulRunLeavesANamedStateAndLosesNothing) {
  Fresh(false);
  const FileTree before = SnapshotTree(folder_);
  const DisturbedRun reference = RunDisturbed(folder_, FaultyPlatform::Mode::kCount, 0);
  ASSERT_EQ(reference.outcome, Outcome::kSucceeded);
  const FileTree applied = SnapshotTree(folder_);
  // The judge itself: the end states are named, a lost file is noticed.
  std::string why;
  ASSERT_EQ(NameRunState(before, applied, before, &why), "untouched");
  ASSERT_EQ(NameRunState(before, applied, applied, &why), "applied and recorded");
  FileTree unrecorded = applied;
  unrecorded["tarvik-backup.manifest"] = ExpectedManifest(applied);
  ASSERT_EQ(NameRunState(before, applied, unrecorded, &why), "backed up / half applied / applied");
  FileTree damaged = applied;
  damaged.erase("english\\dfa_bu\\Polyvance_for_NX_Healer.dfa");
  ASSERT_EQ(NameRunState(before, applied, damaged, &why), "");
  ASSERT_NE(LostFiles(before, damaged), "");

  Sweep(false, before, applied, applied, Outcome::kSucceeded, reference.calls, reference.trace);
}

// The first crash points of the recovery sweep, one in each stage that
// leaves something to recover: a probe file made, a backup half copied, the
// rewrite half done, the run at its very end (configured, journal still
// there).
std::vector<long> StagePoints(const std::vector<std::string>& trace, bool rollback) {
  std::vector<long> points;
  const auto first = [&](const std::string& a, const std::string& b) {
    for (std::size_t i = 0; i < trace.size(); ++i) {
      if (Contains(trace[i], a) && Contains(trace[i], b)) return static_cast<long>(i) + 2;
    }
    return 0L;
  };
  points.push_back(first("CreateNewFile", "\\config\\try"));
  points.push_back(first("CopyChildFile", "english\\dfa~bu"));
  points.push_back(first("OpenForRead", "japanese\\settings\\orv_plugin.ini_cp"));
  if (rollback) {
    // Deleting, then moving the backups back.
    points.push_back(first("RemoveChildFile", "japanese\\dfa\\"));
    // (RenameDir renames within the parent it opened: MoveChildNoReplace.)
    points.push_back(first("NoReplace", "english\\settings_bu"));
  } else {
    // Just before the journal goes: everything configured, not yet final.
    for (std::size_t i = 0; i < trace.size(); ++i) {
      if (Contains(trace[i], "RemoveHeldFile") && Contains(trace[i], "tarvik-run.journal")) {
        points.push_back(static_cast<long>(i) + 1);
      }
    }
  }
  for (const long point : points) EXPECT_GT(point, 1) << "a stage point was not found";
  return points;
}

TEST_F(CrashSweep, ACrashDuringTheRecoveryOfACrashedRunIsRecoveredByTheNextStart) {
  Fresh(false);
  const FileTree before = SnapshotTree(folder_);
  const DisturbedRun reference = RunDisturbed(folder_, FaultyPlatform::Mode::kCount, 0);
  ASSERT_EQ(reference.outcome, Outcome::kSucceeded);
  const FileTree applied = SnapshotTree(folder_);
  SweepRecovery(false, before, applied, Outcome::kSucceeded, StagePoints(reference.trace, false),
                reference.trace);
}

TEST_F(CrashSweep, ACrashDuringTheRecoveryOfACrashedRollbackIsRecoveredByTheNextStart) {
  Fresh(true);
  const FileTree before = SnapshotTree(folder_);
  const DisturbedRun reference = RunDisturbed(folder_, FaultyPlatform::Mode::kCount, 0);
  ASSERT_EQ(reference.outcome, Outcome::kFailed);
  SweepRecovery(true, before, before, Outcome::kFailed, StagePoints(reference.trace, true),
                reference.trace);
}

TEST_F(CrashSweep, ACrashAtAnyPointOfAFailingApplyAndItsRollbackLosesNothing) {
  Fresh(true);
  const FileTree before = SnapshotTree(folder_);
  const DisturbedRun reference = RunDisturbed(folder_, FaultyPlatform::Mode::kCount, 0);
  ASSERT_EQ(reference.outcome, Outcome::kFailed);
  ASSERT_EQ(FirstDifference(before, SnapshotTree(folder_), false), "");
  const long rollback = FirstRollbackCall(reference.trace, folder_);
  ASSERT_GT(rollback, 0) << "no rollback found in the run's calls";

  // The folder as the failed apply leaves it, just before the rollback.
  Fresh(true);
  ASSERT_EQ(CrashAt(folder_, rollback), 0);
  const FileTree applied = SnapshotTree(folder_);
  std::string why;
  ASSERT_EQ(NameRunState(before, applied, applied, &why), "backed up / half applied / applied")
      << why;

  Sweep(true, before, applied, before, Outcome::kFailed, reference.calls, reference.trace);
}

}  // namespace

#endif  // _WIN32
