// The steps that undo a run on a large install folder, under a limit of
// open files far below the folder's count of files: a failing run's
// rollback, the recovery of a run killed while applying, and a restore.
// Each makes a whole backup durable before it deletes the folder; each must
// finish and leave the folder byte for byte as it was before the run.
//
// Native only: the limit is set with setrlimit in a forked child. (Under
// Wine the limit would be the Wine server's, which serves every process of
// its prefix.)
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "run/config_manager.h"
#include "run/restore.h"
#include "run/run_journal.h"
#include "support/install_layout.h"
#include "tests/common/faulty_platform.h"
#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"
#include "tests/robustness/crash_at.h"
#include "tests/robustness/large_install.h"

namespace {

// Far below the files of each application folder (2,500 each).
constexpr rlim_t kOpenFileLimit = 256;
constexpr int kDataFiles = 5000;

// Runs `work` in a forked child whose limit of open files is
// kOpenFileLimit; true when it returned true there.
bool UnderOpenFileLimit(const std::function<bool()>& work) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const struct rlimit limit = {kOpenFileLimit, kOpenFileLimit};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(2);
    std::_Exit(work() ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

class OpenFileLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteTree(folder_, LargeInstallTree(kDataFiles, 0));
    before_ = SnapshotTree(folder_);
  }
  // The folder as before the run: the same files, bytes and attributes, and
  // nothing else (no backup, no journal).
  void ExpectAsBefore() {
    EXPECT_TRUE(SnapshotTree(folder_) == before_) << "the folder is not as it was before";
    EXPECT_FALSE(PathExists(JournalPath(folder_)));
  }

  TempDir temp_;
  const std::string folder_ = temp_ / "Polyvance for NX";
  FileTree before_;
};

TEST_F(OpenFileLimitTest, AFailingRunRollsBack) {
  BreakJapanesePass(folder_);
  before_ = SnapshotTree(folder_);
  EXPECT_TRUE(UnderOpenFileLimit([&] { return PerformRun(folder_.c_str()) == Outcome::kFailed; }));
  ExpectAsBefore();
}

// Killed just before its first rewrite, the run leaves its journal at
// applying and every backup complete; the next start rolls it back, then
// fails again on the same folder and rolls back once more.
TEST_F(OpenFileLimitTest, AKilledRunIsRolledBackByTheNextStart) {
  BreakJapanesePass(folder_);
  before_ = SnapshotTree(folder_);
  long firstRewrite = 0;
  {
    FaultyPlatform recorder;
    ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kFailed);
    const std::vector<std::string>& trace = recorder.trace();
    const std::string copy = kRewriteCopySuffix;
    for (std::size_t i = 0; i < trace.size() && firstRewrite == 0; ++i) {
      const std::string& call = trace[i];
      if (call.rfind("MoveNoReplace", 0) == 0 && call.size() > copy.size() &&
          call.compare(call.size() - copy.size(), copy.size(), copy) == 0) {
        firstRewrite = static_cast<long>(i) + 1;
      }
    }
  }
  ASSERT_GT(firstRewrite, 0);
  ExpectAsBefore();
  ASSERT_EQ(CrashAt(firstRewrite, [&] { static_cast<void>(PerformRun(folder_.c_str())); }), 0);
  const JournalInspection killed = InspectJournal(folder_);
  ASSERT_EQ(killed.state, JournalState::kInterrupted);
  ASSERT_EQ(killed.record.stage, JournalStage::kApplying);

  EXPECT_TRUE(UnderOpenFileLimit([&] { return PerformRun(folder_.c_str()) == Outcome::kFailed; }));
  ExpectAsBefore();
}

TEST_F(OpenFileLimitTest, ARestorePutsTheFoldersBack) {
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded);
  EXPECT_TRUE(UnderOpenFileLimit(
      [&] { return RestoreConfiguration(folder_).outcome == RestoreOutcome::kRestored; }));
  ExpectAsBefore();
}

}  // namespace

#endif
