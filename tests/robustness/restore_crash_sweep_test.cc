// TarvikCmd --restore ended abruptly before each of its file-system calls
// in turn (a child process per call; native only): the next start finishes
// it, and the folder ends exactly as it was before the configuration.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "run/state/restore.h"
#include "run/steps/config_manager.h"
#include "tests/common/log_capture.h"
#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"
#include "tests/robustness/crash_at.h"

namespace {

int CrashAt(const std::string& folder, long n) {
  return ::CrashAt(n, [&folder] { static_cast<void>(RestoreConfiguration(folder)); });
}

// The two ways a restore goes: folders that lack nothing of the backups
// their manifest proves get the written files put back and lose their
// backups as a rollback's folders do; a folder that lacks a file of its
// backup (taken away since) is put back whole, from its backup.
struct SweepCase {
  const char* name;
  bool fileTakenAway;
};

class RestoreCrashSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(RestoreCrashSweep, TheNextStartFinishesARestoreEndedAtAnyCall) {
  TempDir temp;
  const std::string folder = temp / "Polyvance for NX";
  WriteStockInstall(folder);
  const FileTree original = SnapshotTree(folder);
  ASSERT_EQ(PerformRun(folder.c_str()), Outcome::kSucceeded);
  if (GetParam().fileTakenAway) RemoveTree(folder + "\\config\\nx_versions.txt");
  // Written again before each start, with the manifest bound to the folder
  // as it is then.
  const FileTree configured = SnapshotTree(folder);

  long calls = 0;
  {
    FaultyPlatform counter;
    counter.set_recording(false);
    LogCapture log;
    ASSERT_EQ(RestoreConfiguration(folder).outcome, RestoreOutcome::kRestored);
    calls = counter.calls();
    // Each case sweeps the way it is named for.
    EXPECT_EQ(log.text().find("is no longer in its folder") != std::string::npos,
              GetParam().fileTakenAway)
        << log.text();
  }
  ASSERT_EQ(SnapshotTree(folder), original);
  ASSERT_GT(calls, 100);

  int problems = 0;
  std::string report;
  for (long n = 1; n <= calls; ++n) {
    RemoveTree(folder);
    WriteTree(folder, configured);
    const int status = CrashAt(folder, n);
    const RestoreResult next = RestoreConfiguration(folder);
    std::string problem;
    if (status != 0) problem += "child ended with " + std::to_string(status) + "; ";
    // Ended after its last change (the journal already gone): the next
    // start finds nothing left to restore.
    if (next.outcome != RestoreOutcome::kRestored &&
        next.outcome != RestoreOutcome::kNothingToRestore) {
      problem += "next restore: outcome " + std::to_string(static_cast<int>(next.outcome)) + " " +
                 next.reason + "; ";
    }
    if (SnapshotTree(folder) != original) problem += "folder not as before the configuration";
    if (!problem.empty() && ++problems <= 10) {
      report += "crash before call " + std::to_string(n) + ": " + problem + "\n";
    }
  }
  EXPECT_EQ(problems, 0) << report;
}

INSTANTIATE_TEST_SUITE_P(Ways, RestoreCrashSweep,
                         ::testing::Values(SweepCase{"AsARollback", false},
                                           SweepCase{"WholeFolders", true}),
                         [](const ::testing::TestParamInfo<SweepCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace

#endif
