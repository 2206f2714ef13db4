// TarvikCmd killed for real (TerminateProcess on Windows, SIGKILL natively)
// at moments spread over a whole run on an install folder with thousands of
// files, and sometimes its next start killed again in the middle of its
// recovery; then started once more. Nothing may be lost at any moment, and
// the last run must leave the folder byte for byte as a run that was never
// killed leaves it: configured, the backups complete, nothing stray.
//
// How every stage is hit: the kill moments are of two kinds. Some are
// fractions of the length of an undisturbed run measured first; the others
// wait for a sign on disk that a stage has begun (the first partial
// backup, the last one, the last backup complete and the switch to the
// apply just after it, the first rewrite copy), so they land in each stage
// however fast this machine is. After each kill the stage the killed run's
// journal names is read, and the test requires that the kills found it
// backing up, applying and, for a killed recovery, rolling back. A sign
// can come and go between two looks of a test that the machine's load
// holds up (a rewrite's _cp copy lives for milliseconds): a scenario whose
// sign was missed, so that the run or the recovery ended first, is tried
// again, a few times, rather than the stage counted as never reached.
// scripts/kill-sweep runs a longer sweep (more moments, more files).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "run/backup/backup_manifest.h"
#include "run/state/run_journal.h"
#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"
#include "tests/robustness/child_process.h"
#include "tests/robustness/large_install.h"
#include "tests/robustness/run_states.h"

namespace {

#ifdef _WIN32
constexpr int kDataFiles = 600;  // a run of a second or two under Wine
constexpr int kMoments = 3;
#else
constexpr int kDataFiles = 2000;
constexpr int kMoments = 5;
#endif

// When to kill: at a fraction of an undisturbed run's length, or when
// `path` (below the install folder) appears or disappears, `afterMs`
// later.
struct Moment {
  double fraction = 0;
  const char* path = nullptr;
  bool appears = true;
  int afterMs = 0;
  std::string Describe() const {
    if (path == nullptr)
      return "at " + std::to_string(static_cast<int>(fraction * 100)) + "% of a run";
    return std::string(appears ? "when " : "when gone: ") + path +
           (afterMs > 0 ? " +" + std::to_string(afterMs) + " ms" : "");
  }
};

Moment At(double fraction) {
  Moment m;
  m.fraction = fraction;
  return m;
}
Moment When(const char* path, int afterMs = 0) {
  Moment m;
  m.path = path;
  m.afterMs = afterMs;
  return m;
}
Moment WhenGone(const char* path) {
  Moment m;
  m.path = path;
  m.appears = false;
  return m;
}

struct Scenario {
  Moment first;
  bool killRecovery = false;
  Moment second;  // in the next start, when killRecovery
};

// Tries of a scenario whose signs were missed.
constexpr int kTriesOfASign = 4;

std::vector<Scenario> Scenarios(int fractions) {
  std::vector<Scenario> list;
  for (int i = 0; i < fractions; ++i) list.push_back({At((i + 0.5) / fractions), false, {}});
  for (const Moment& m :
       {When("config~bu"), When("english\\application~bu", 20), When("english\\application_bu"),
        When("english\\application_bu", 3), When("english\\application_bu", 10),
        When("english\\application_bu", 30), When("english\\settings\\orv_plugin.ini_cp")}) {
    list.push_back({m, false, {}});
  }
  // Recovery killed: of a rollback (the written files put back, the first
  // backup being taken away, then the first backups gone: the recovery from
  // "applying" deletes no folder), and of the removal of an interrupted
  // backup.
  list.push_back({When("english\\settings\\orv_plugin.ini_cp"), true, WhenGone("config_bu")});
  list.push_back(
      {When("english\\settings\\orv_plugin.ini_cp"), true, WhenGone("japanese\\application_bu")});
  list.push_back({When("english\\application~bu", 20), true, WhenGone("config_bu")});
  return list;
}

// The stage the journal of a killed run names ("none" without one).
std::string StageLeft(const std::string& folder) {
  const JournalInspection found = InspectJournal(folder);
  switch (found.state) {
    case JournalState::kNone:
      return "none";
    case JournalState::kInterrupted:
      return JournalStageName(found.record.stage);
    case JournalState::kHeld:
      return "HELD";
    case JournalState::kDamaged:
      return "DAMAGED: " + found.why;
  }
  return "?";
}

// Whether a run killed at `stage` had already ended successfully: killed
// after its completed record replaced the manifest, before its journal
// went, it leaves "applying" beside a completed manifest, and the next
// start rightly finds the folder configured.
bool HadCompleted(const std::string& folder, const std::string& stage) {
  if (stage == "none") return true;
  if (stage != "applying") return false;
  Manifest manifest;
  std::string checksum;
  std::string why;
  return ReadManifest(folder, &manifest, &checksum, &why) == ManifestRead::kRead &&
         manifest.completed;
}

class KillSweep : public ::testing::Test {
 protected:
  // Starts a run and kills it at `moment`; "" when the run ended first.
  std::string RunAndKill(const Moment& moment, double runLength, bool* killed) {
    TarvikCmdProcess run(folder_);
    const double start = NowSeconds();
    *killed = false;
    for (;;) {
      if (run.Ended()) return "";
      bool now = false;
      if (moment.path == nullptr) {
        now = NowSeconds() - start >= moment.fraction * runLength;
      } else {
        now = PathExists(folder_ + "\\" + moment.path) == moment.appears;
      }
      if (now) break;
      PauseMs(0);
    }
    if (moment.afterMs > 0) PauseMs(moment.afterMs);
    run.Kill();
    *killed = true;
    return StageLeft(folder_);
  }

  TempDir temp_;
  const std::string folder_ = temp_ / "Polyvance for NX";
};

TEST_F(KillSweep, AKilledRunAndAKilledRecoveryAreHealedByTheNextStart) {
  const int dataFiles = EnvNumber("TARVIK_KILL_SWEEP_FILES", kDataFiles);
  const int fractions = EnvNumber("TARVIK_KILL_SWEEP_MOMENTS", kMoments);
  const FileTree tree = LargeInstallTree(dataFiles, 0);
  WriteTree(folder_, tree);
  const FileTree before = SnapshotTree(folder_);
  const FileTree configured =
      ExpectedTreeAfterSuccess(before, false, std::string(TARVIK_STD_VER) + "\r\n");

  // The shorter of two undisturbed runs: the first also warms the caches.
  double runLength = 0;
  for (int i = 0; i < 2; ++i) {
    if (i > 0) ResetInstall(folder_, tree);
    const double start = NowSeconds();
    TarvikCmdProcess undisturbed(folder_);
    ASSERT_EQ(undisturbed.Wait(), 0);
    const double length = NowSeconds() - start;
    if (i == 0 || length < runLength) runLength = length;
    ASSERT_EQ(FirstDifference(configured, SnapshotTree(folder_), false), "");
  }

  std::set<std::string> stages;
  std::set<std::string> recoveryStages;
  std::string report;
  for (const Scenario& scenario : Scenarios(fractions)) {
    for (int attempt = 1; attempt <= kTriesOfASign; ++attempt) {
      ResetInstall(folder_, tree);
      std::string name = scenario.first.Describe();
      if (attempt > 1) name += " (try " + std::to_string(attempt) + ")";
      bool killed = false;
      const std::string stage = RunAndKill(scenario.first, runLength, &killed);
      if (killed) stages.insert(stage);
      name += " [" + (killed ? stage : std::string("ended first")) + "]";
      std::string lost = LostFiles(before, SnapshotTree(folder_));
      // Whether the last run before the final one got to its end.
      bool finished = !killed || HadCompleted(folder_, stage);
      bool missed = !killed || stage == "none";
      if (killed && scenario.killRecovery) {
        bool again = false;
        const std::string second = RunAndKill(scenario.second, runLength, &again);
        if (again) recoveryStages.insert(stage + " -> " + second);
        finished = !again || HadCompleted(folder_, second);
        missed = !again || second == "none";
        name += ", recovery killed " + scenario.second.Describe() + " [" +
                (again ? second : std::string("ended first")) + "]";
        lost += LostFiles(before, SnapshotTree(folder_));
      }
      TarvikCmdProcess last(folder_);
      const int code = last.Wait();
      const std::string diff = FirstDifference(configured, SnapshotTree(folder_), false);
      // A run that ended before the moment came, or was killed after it had
      // removed its journal, had finished: the next finds the folder
      // configured.
      const bool alreadyApplied =
          last.Out().rfind("Tarvik configuration is already applied.", 0) == 0;
      if (code != 0 || (alreadyApplied && !finished)) {
        report +=
            name + ": the next run exited " + std::to_string(code) + " (" + last.Out() + ")\n";
      }
      if (!lost.empty()) report += name + ": " + lost;
      if (!diff.empty()) report += name + ": afterwards " + diff + "\n";
      // A moment of the clock is not a sign: it is not tried again.
      if (!missed || scenario.first.path == nullptr) break;
    }
  }
  EXPECT_EQ(report, "");
  std::string seen;
  for (const std::string& s : stages) seen += s + "; ";
  for (const std::string& s : recoveryStages) seen += s + "; ";
  EXPECT_EQ(stages.count("backing up"), 1u) << seen;
  EXPECT_EQ(stages.count("applying"), 1u) << seen;
  // A rollback's recovery killed finds the rollback under way; a backup's
  // removal killed still finds the backup's record.
  EXPECT_EQ(recoveryStages.count("applying -> rolling back"), 1u) << seen;
  EXPECT_EQ(recoveryStages.count("backing up -> backing up"), 1u) << seen;
}

}  // namespace
