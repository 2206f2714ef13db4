// Every file-system call of a run fails once, in turn. Whatever fails, the
// run either succeeds with exactly the right bytes, or fails and leaves the
// install folder as it was; and when the apply fails on its own and the
// rollback itself is disturbed, no configuration byte is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"
#include "tests/robustness/disturbed_run.h"
#include "tests/robustness/run_states.h"
#include "tests/robustness/sweep_part.h"

namespace {

// A data file the run only copies; read-only, the rollback must clear its
// attribute to delete it before the backup (attribute and all) goes back.
const char kReadOnlyData[] = "english\\application\\locked.dat";

// Failures of a sweep, gathered so that one broken step does not print a
// screen per call; the first few are shown in full.
class Findings {
 public:
  void Add(const std::string& what) {
    if (++count_ <= kShown) text_ += what + "\n";
  }
  bool empty() const { return count_ == 0; }
  std::string Report() const {
    return std::to_string(count_) + " failing call(s)\n" + text_ + (count_ > kShown ? "...\n" : "");
  }

 private:
  static constexpr int kShown = 12;
  int count_ = 0;
  std::string text_;
};

// What is wrong with the folder `now` left by a run whose call n failed
// ("" when nothing): success must leave exactly `after`, failure exactly
// `before`.
std::string JudgeSingleFault(const std::vector<std::string>& trace, long n, const DisturbedRun& run,
                             const FileTree& before, const FileTree& after, const FileTree& now) {
  std::string problem;
  if (!run.fired) problem = "the failing call was never made; ";
  switch (run.outcome) {
    case Outcome::kSucceeded: {
      // A probe file that could not be deleted stays, and is backed up with
      // its folder: the manifest describes it as well.
      FileTree expected = after;
      if (IsProbeRemoval(trace, n))
        expected["tarvik-backup.manifest"] = ExpectedManifest(now, true);
      const std::string diff = FirstDifference(expected, now, IsProbeRemoval(trace, n));
      if (!diff.empty()) problem += "reported success, but " + diff;
      break;
    }
    case Outcome::kVersionMismatch:
      if (!IsVersionRead(trace, n)) problem += "reported a version mismatch; ";
      [[fallthrough]];
    case Outcome::kFailed: {
      const std::string diff = FirstDifference(before, now, false);
      if (!diff.empty()) problem += "failed, but " + diff;
      break;
    }
    case Outcome::kAlreadyApplied:
      problem += "reported the configuration as already applied";
      break;
    case Outcome::kBusy:
      problem += "reported another run at work";
      break;
  }
  return problem;
}

const char kJournal[] = "tarvik-run.journal";

// A run that could not finish leaves its journal, and the next start must
// finish what it left: "" when the next run, undisturbed, ends with
// `outcome` and exactly `end`.
std::string JudgeNextRun(const std::string& folder, Outcome outcome, const FileTree& end) {
  const Outcome next = PerformRun(folder.c_str());
  std::string problem;
  if (next != outcome)
    problem = std::string("the next run said \"") + OutcomeMessage(next) + "\"; ";
  const std::string diff = FirstDifference(end, SnapshotTree(folder), false);
  if (!diff.empty()) problem += "after the next run " + diff;
  return problem;
}

class FaultSweep : public ::testing::Test {
 protected:
  // A fresh stock install folder; with `failingJapanese` its japanese pass
  // fails on its own (the partial profile's trigger line misses by a blank);
  // with `readOnlyData` it holds a read-only data file.
  void Fresh(bool failingJapanese, bool readOnlyData = false) {
    WriteFreshStockInstall(folder_, failingJapanese);
    if (readOnlyData) {
      WriteFileBytes(folder_ + "\\" + kReadOnlyData, "kept\r\n");
      SetReadOnlyAttribute(folder_ + "\\" + kReadOnlyData);
    }
  }

  // Every single call of a failing apply and its rollback failed in turn
  // (with `readOnlyData`, a read-only data file among the folders, whose
  // attribute the rollback must clear and set again): nothing may be lost.
  void SweepAFailingApply(bool readOnlyData) {
    Fresh(true, readOnlyData);
    const FileTree before = SnapshotTree(folder_);
    const DisturbedRun reference = RunDisturbed(folder_, FaultyPlatform::Mode::kCount, 0);
    ASSERT_EQ(reference.outcome, Outcome::kFailed);
    ASSERT_EQ(FirstDifference(before, SnapshotTree(folder_), false), "")
        << "the undisturbed rollback does not restore the folder";
    ASSERT_GT(reference.calls, 50);
    // The rollback's clearing of the attribute is among the calls swept.
    const bool clears = std::any_of(
        reference.trace.begin(), reference.trace.end(),
        [](const std::string& call) { return call.rfind("MakeChildWritable", 0) == 0; });
    ASSERT_EQ(clears, readOnlyData);

    const SweepPart part;
    ASSERT_TRUE(part.Valid()) << "TARVIK_SWEEP_PART names no part";
    Findings findings;
    bool fresh = false;
    for (long n = 1; n <= reference.calls; ++n) {
      if (!part.Takes(n)) continue;
      if (!fresh) Fresh(true, readOnlyData);
      const DisturbedRun run = RunDisturbed(folder_, FaultyPlatform::Mode::kFail, n);
      const FileTree now = SnapshotTree(folder_);
      // A folder put back whole holds the read-only file as it was.
      const bool attributeKept =
          !readOnlyData || HasReadOnlyAttribute(folder_ + "\\" + kReadOnlyData);
      fresh = now == before && attributeKept;
      std::string problem;
      if (!run.fired) problem = "the failing call was never made; ";
      const bool versionRead = IsVersionRead(reference.trace, n);
      if (run.outcome != Outcome::kFailed &&
          !(run.outcome == Outcome::kVersionMismatch && versionRead)) {
        problem += std::string("reported \"") + OutcomeMessage(run.outcome) + "\"; ";
      }
      if (now == before && !attributeKept) problem += "restored without the read-only attribute; ";
      problem += LostFiles(before, now);
      if (now.count(kJournal) != 0) {
        problem += JudgeNextRun(folder_, Outcome::kFailed, before);
        fresh = false;
      }
      if (!problem.empty()) findings.Add(NameCall(reference.trace, n) + " -> " + problem);
    }
    EXPECT_TRUE(findings.empty()) << findings.Report();
  }

  TempDir temp_;
  const std::string folder_ = temp_ / "Polyvance for NX";
};

TEST_F(FaultSweep, AnySingleFailureEndsInExactSuccessOrAnUntouchedFolder) {
  Fresh(false);
  const FileTree before = SnapshotTree(folder_);
  const DisturbedRun reference = RunDisturbed(folder_, FaultyPlatform::Mode::kCount, 0);
  ASSERT_EQ(reference.outcome, Outcome::kSucceeded);
  const FileTree after = SnapshotTree(folder_);
  ASSERT_EQ(after.count("config\\StdVer"), 1u);
  ASSERT_EQ(FirstDifference(ExpectedTreeAfterSuccess(before, false, after.at("config\\StdVer")),
                            after, false),
            "");
  // A run that makes only a handful of calls would mean the wrapper is not
  // in the way of the run's file access.
  ASSERT_GT(reference.calls, 50);

  // The judge itself: a write that silently loses half its bytes is seen.
  // (Not the manifest's: the run reads it back before it completes it, and
  // rolls back when it is damaged.)
  long firstWrite = 0;
  for (std::size_t i = 0; i < reference.trace.size() && firstWrite == 0; ++i) {
    if (reference.trace[i].rfind("WriteAll", 0) == 0 &&
        reference.trace[i].find("tarvik-run.journal") == std::string::npos &&
        reference.trace[i].find("tarvik-backup.manifest") == std::string::npos) {
      firstWrite = static_cast<long>(i) + 1;
    }
  }
  ASSERT_GT(firstWrite, 0);
  Fresh(false);
  const DisturbedRun lie = RunDisturbed(folder_, FaultyPlatform::Mode::kLie, firstWrite);
  ASSERT_TRUE(lie.fired);
  EXPECT_NE(
      JudgeSingleFault(reference.trace, firstWrite, lie, before, after, SnapshotTree(folder_)), "");

  const SweepPart part;
  ASSERT_TRUE(part.Valid()) << "TARVIK_SWEEP_PART names no part";
  Findings findings;
  bool fresh = false;
  for (long n = 1; n <= reference.calls; ++n) {
    if (!part.Takes(n)) continue;
    // A folder left exactly as before serves the next call as it is.
    if (!fresh) Fresh(false);
    const DisturbedRun run = RunDisturbed(folder_, FaultyPlatform::Mode::kFail, n);
    const FileTree now = SnapshotTree(folder_);
    fresh = now == before;
    std::string problem;
    if (run.outcome != Outcome::kSucceeded && now.count(kJournal) != 0) {
      // A run whose journal alone could not go had ended and left its
      // record: the next run finds the folder configured.
      const auto manifest = now.find("tarvik-backup.manifest");
      const bool recorded =
          manifest != now.end() && manifest->second == after.at("tarvik-backup.manifest");
      problem =
          JudgeNextRun(folder_, recorded ? Outcome::kAlreadyApplied : Outcome::kSucceeded, after);
      fresh = false;
    } else {
      problem = JudgeSingleFault(reference.trace, n, run, before, after, now);
    }
    if (!problem.empty()) {
      findings.Add(NameCall(reference.trace, n) + " -> " + OutcomeMessage(run.outcome) + " " +
                   problem);
    }
  }
  EXPECT_TRUE(findings.empty()) << findings.Report();
}

// The two folders are two cases, so that they can run side by side.
TEST_F(FaultSweep, AFailureDuringAFailingApplyOrItsRollbackLosesNothing) {
  SweepAFailingApply(false);
}

TEST_F(FaultSweep, AFailureDuringAFailingApplyWithAReadOnlyDataFileLosesNothing) {
  SweepAFailingApply(true);
}

}  // namespace
