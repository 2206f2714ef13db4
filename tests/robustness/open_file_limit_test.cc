// The steps that undo a run on a large install folder, under a limit of
// open files far below the folder's count of files: a failing run's
// rollback, the recovery of a run killed while applying, and a restore.
// Each makes a whole backup durable before it deletes the folder; each must
// finish and leave the folder byte for byte as it was before the run.
//
// Natively the limit is set with setrlimit in a forked child. Under Wine
// the files a process opens are held open by the Wine server of its
// prefix: the Windows build's cases run only when TARVIK_OPEN_FILE_LIMIT
// is set, by the test entry that starts a server of its own under that
// limit (tests/CMakeLists.txt), and first prove that the limit is in force.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "run/state/restore.h"
#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "support/install_layout.h"
#include "tests/common/faulty_platform.h"
#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"
#include "tests/robustness/crash_at.h"
#include "tests/robustness/large_install.h"

namespace {

// Far below the files of each application folder.
constexpr int kOpenFileLimit = 256;
#ifndef _WIN32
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
#else
constexpr int kDataFiles = 3000;  // a Wine process's files cost more

// The Wine server's limit is the test entry's; the work runs here.
bool UnderOpenFileLimit(const std::function<bool()>& work) { return work(); }

// True when this many files cannot be open at once: the limit is in force.
bool OpenFilesAreLimited(const std::string& folder) {
  Platform& platform = TheRealPlatform();
  std::vector<FileHandle> open;
  bool refused = false;
  for (int n = 0; n < 2 * kOpenFileLimit && !refused; ++n) {
    const FileHandle file = platform.CreateNewFile(folder + "\\open" + std::to_string(n));
    refused = file == kNoFile;
    if (!refused) open.push_back(file);
  }
  for (const FileHandle file : open) platform.CloseFile(file);
  return refused;
}
#endif

class OpenFileLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    std::string limit;
    if (!TheRealPlatform().GetEnv("TARVIK_OPEN_FILE_LIMIT", &limit)) {
      GTEST_SKIP() << "run by its own test entry, under a Wine server with a limit of open files";
    }
    ASSERT_TRUE(OpenFilesAreLimited(temp_.path())) << "the limit of open files is not in force";
#endif
    WriteTree(folder_, LargeInstallTree(kDataFiles, 0));
    before_ = SnapshotTree(folder_);
  }
  // The folder as before the run: the same files and bytes, and nothing
  // else (no backup, no journal).
  void ExpectAsBefore() {
    EXPECT_TRUE(SnapshotTree(folder_) == before_) << "the folder is not as it was before";
    EXPECT_FALSE(PathExists(JournalPath(folder_)));
  }

  TempDir temp_;
  const std::string folder_ = temp_ / "Polyvance for NX";
  FileTree before_;
};

// The english data files read-only: their copies are made writable for
// their flushes, all of them before the batch is waited for.
TEST_F(OpenFileLimitTest, AFailingRunRollsBack) {
  BreakJapanesePass(folder_);
  std::vector<std::string> readOnly;
  for (const auto& [path, bytes] : before_) {
    if (path.rfind("english\\application\\data", 0) == 0 && bytes != "<dir>") {
      readOnly.push_back(folder_ + "\\" + path);
      SetReadOnlyAttribute(readOnly.back());
    }
  }
  before_ = SnapshotTree(folder_);
  EXPECT_TRUE(UnderOpenFileLimit([&] { return PerformRun(folder_.c_str()) == Outcome::kFailed; }));
  ExpectAsBefore();
  int writable = 0;
  for (const std::string& path : readOnly) writable += HasReadOnlyAttribute(path) ? 0 : 1;
  EXPECT_EQ(writable, 0) << "of " << readOnly.size() << " read-only files";
}

#ifndef _WIN32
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
#endif

TEST_F(OpenFileLimitTest, ARestorePutsTheFoldersBack) {
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded);
  EXPECT_TRUE(UnderOpenFileLimit(
      [&] { return RestoreConfiguration(folder_).outcome == RestoreOutcome::kRestored; }));
  ExpectAsBefore();
}

}  // namespace
