// The rollback, the recovery and --restore with the file workers on: the
// platform gives the pool four threads, as the operating system's does, so
// that the deletions, comparisons and flushes run many at once, and every
// folder must still come back byte for byte, attributes included.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "run/backup/backup_manifest.h"
#include "run/backup/backup_paths.h"
#include "run/state/restore.h"
#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "support/install_layout.h"
#include "tests/common/forwarding_platform.h"
#include "tests/common/run_fixture.h"
#include "tests/common/stock_install.h"

namespace {

// Four file workers, and the calls the pool's tasks make recorded (from
// whichever thread makes them) under a mutex.
class PooledPlatform final : public ForwardingPlatform {
 public:
  PooledPlatform() : ForwardingPlatform(Scope::kCurrent) {}

  std::size_t FileWorkers() override { return 4; }
  ChildResult RemoveChildFile(FileHandle folder, const std::string& name) override {
    Record("RemoveChildFile");
    if (removalsLeft_.fetch_sub(1) == 0) throw std::runtime_error("ended while deleting");
    return target().RemoveChildFile(folder, name);
  }
  // The removal after `n` more ends the work that makes it (an exception,
  // which leaves the journal as an end of the process would).
  void EndAtRemoval(long n) { removalsLeft_ = n; }
  bool FlushChildFile(FileHandle folder, const std::string& name) override {
    Record("FlushChildFile");
    return target().FlushChildFile(folder, name);
  }
  using Platform::CopyChildFile;
  bool CopyChildFile(FileHandle from, FileHandle to, const std::string& name, bool flush,
                     CopiedFile* made) override {
    Record("CopyChildFile");
    return target().CopyChildFile(from, to, name, flush, made);
  }
  FileHandle OpenForRead(const std::string& path) override {
    Record("OpenForRead");
    return target().OpenForRead(path);
  }

  // The calls named `call` made on a thread other than the test's own
  // since the last Forget.
  std::size_t OnWorkers(const std::string& call) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return calls_.count(call);
  }
  void Forget() {
    const std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

 private:
  void Record(const char* call) {
    if (std::this_thread::get_id() == test_) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    calls_.insert(call);
  }

  const std::thread::id test_ = std::this_thread::get_id();
  std::atomic<long> removalsLeft_{-1};
  std::mutex mutex_;
  std::multiset<std::string> calls_;
};

class UndoOnPoolTest : public StockFolderTest {
 protected:
  void SetUp() override {
    StockFolderTest::SetUp();
    // Enough files in enough folders for the workers to overlap, some
    // read-only (a flush and a deletion must get past the attribute).
    for (int n = 0; n < 240; ++n) {
      const std::string file =
          At(std::string(n % 2 == 0 ? "english" : "japanese") + "\\application\\parts" +
             std::to_string(n % 6) + "\\part_" + std::to_string(n) + ".dat");
      WriteFileBytes(file, std::string(100 + n * 37, static_cast<char>('a' + n % 26)) + "\r\n");
      if (n % 40 == 0) SetReadOnlyAttribute(file);
    }
    WriteFileBytes(At("config\\site.cfg"), "site=1\r\n");
    SetReadOnlyAttribute(At("config\\site.cfg"));
    before_ = SnapshotTree(folder_);
  }

  // The folder exactly as before the run, read-only attributes included.
  void ExpectAsBefore() {
    EXPECT_TRUE(SnapshotTree(folder_) == before_) << log_.text();
    EXPECT_TRUE(HasReadOnlyAttribute(At("config\\site.cfg")));
    EXPECT_TRUE(HasReadOnlyAttribute(At("english\\application\\parts0\\part_0.dat")));
    EXPECT_TRUE(HasReadOnlyAttribute(At("english\\application\\parts4\\part_40.dat")));
  }

  void ExpectNoBackupLeft() {
    for (const std::string& suffix : ConfigFolderSuffixes()) {
      EXPECT_FALSE(PathExists(BackupPath(folder_ + suffix))) << suffix;
      EXPECT_FALSE(PathExists(PartialBackupPath(folder_ + suffix))) << suffix;
    }
  }

  PooledPlatform platform_;
  LogCapture log_;
  FileTree before_;
};

TEST_F(UndoOnPoolTest, TheRollbackOfAFailedApplyLeavesTheFolderAsItWas) {
  BreakJapanesePass(folder_);
  before_ = SnapshotTree(folder_);
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kFailed) << log_.text();
  ExpectAsBefore();
  ExpectNoBackupLeft();
  // The backups were deleted by the workers.
  EXPECT_GT(platform_.OnWorkers("RemoveChildFile"), 0u);
}

// From "applying" the written files are put back and the backups deleted;
// from "rolling back" every backup is compared with its folder, a copy a
// power cut damaged made again, every copy flushed, the folders deleted and
// the backups put in their place. A failing apply after the recovery rolls
// back once more: the folder must be as before after both.
class UndoOnPoolRecoveryTest : public UndoOnPoolTest,
                               public ::testing::WithParamInterface<JournalStage> {};

TEST_P(UndoOnPoolRecoveryTest, TheNextStartPutsTheFolderBackAsItWas) {
  const JournalStage stage = GetParam();
  BreakJapanesePass(folder_);
  before_ = SnapshotTree(folder_);
  ASSERT_NO_FATAL_FAILURE(LeaveInterruptedRun(folder_, stage));
  // A copy the run never flushed, emptied by a power cut.
  WriteFileBytes(At("japanese\\application_bu\\parts3\\part_9.dat"), "");
  platform_.Forget();
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kFailed) << log_.text();
  EXPECT_NE(log_.text().find("recovered the run interrupted while"), std::string::npos)
      << log_.text();
  ExpectAsBefore();
  ExpectNoBackupLeft();
  EXPECT_GT(platform_.OnWorkers("RemoveChildFile"), 0u);
  if (stage == JournalStage::kRollingBack) {
    EXPECT_NE(log_.text().find("repaired backup copy "), std::string::npos) << log_.text();
    EXPECT_GT(platform_.OnWorkers("OpenForRead"), 0u);
    EXPECT_GT(platform_.OnWorkers("FlushChildFile"), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, UndoOnPoolRecoveryTest,
                         ::testing::Values(JournalStage::kApplying, JournalStage::kRollingBack),
                         [](const ::testing::TestParamInfo<JournalStage>& p) {
                           return std::string(p.param == JournalStage::kApplying ? "Applying"
                                                                                 : "RollingBack");
                         });

// A restore of backups this folder's manifest proves, into folders that
// lack nothing of them, is done as the rollback is: the written files put
// back, the backups read once for the proof (on the workers), deleted (on
// the workers) and nothing flushed but what is copied back. A file taken
// away since the configuration makes the restore put each folder back
// whole, from backups flushed first. Both leave the folder as before the
// configuration, as a restore with no workers does (restore_test.cc).
class UndoOnPoolRestoreTest : public UndoOnPoolTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UndoOnPoolRestoreTest, RestoreAfterAConfigurationLeavesTheFolderAsItWas) {
  const bool fileTakenAway = GetParam();
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded) << log_.text();
  ASSERT_NE(SnapshotTree(folder_), before_);
  if (fileTakenAway) RemovePath(At("japanese\\application\\parts5\\part_5.dat"));
  platform_.Forget();
  const RestoreResult result = RestoreConfiguration(folder_);
  ASSERT_EQ(result.outcome, RestoreOutcome::kRestored) << result.reason << "\n" << log_.text();
  ExpectAsBefore();
  ExpectNoBackupLeft();
  EXPECT_FALSE(PathExists(ManifestPath(folder_)));
  EXPECT_GT(platform_.OnWorkers("OpenForRead"), 0u);
  EXPECT_GT(platform_.OnWorkers("RemoveChildFile"), 0u);
  if (fileTakenAway) {
    EXPECT_NE(log_.text().find("part_5.dat is no longer in its folder"), std::string::npos)
        << log_.text();
    EXPECT_GT(platform_.OnWorkers("FlushChildFile"), 0u);
  } else {
    EXPECT_EQ(platform_.OnWorkers("FlushChildFile"), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, UndoOnPoolRestoreTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "AFileTakenAway" : "AsTheyWere");
                         });

// A restore done as a rollback, ended while the workers delete a backup
// (the written files put back, that backup under its partial name and half
// gone, the others whole): the next restore finishes it, as the next start
// would.
TEST_F(UndoOnPoolTest, ARestoreEndedWhileDeletingABackupIsFinishedByTheNext) {
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded) << log_.text();
  platform_.EndAtRemoval(60);
  ASSERT_EQ(RestoreConfiguration(folder_).outcome, RestoreOutcome::kFailed);
  platform_.EndAtRemoval(-1);
  ASSERT_EQ(InspectJournal(folder_).record.stage, JournalStage::kRestoring);
  bool partialLeft = false;
  for (const std::string& suffix : ConfigFolderSuffixes()) {
    partialLeft = partialLeft || PathExists(PartialBackupPath(folder_ + suffix));
  }
  ASSERT_TRUE(partialLeft);
  ASSERT_TRUE(PathExists(ManifestPath(folder_)));

  const RestoreResult result = RestoreConfiguration(folder_);
  ASSERT_EQ(result.outcome, RestoreOutcome::kRestored) << result.reason << "\n" << log_.text();
  EXPECT_NE(log_.text().find("recovered the run interrupted while restoring"), std::string::npos)
      << log_.text();
  ExpectAsBefore();
  ExpectNoBackupLeft();
  EXPECT_FALSE(PathExists(ManifestPath(folder_)));
  EXPECT_FALSE(PathExists(JournalPath(folder_)));
}

// A file changed since the configuration is found by the comparison on
// the workers as without them, and nothing is put back over it: by
// --restore, and by the next start finishing a restore ended half way
// (where that file's folder had not been deleted yet).
TEST_F(UndoOnPoolTest, AFileChangedSinceTheConfigurationIsFoundOnTheWorkers) {
  const std::string changed = At("english\\application\\parts2\\part_2.dat");
  const std::string edit = std::string(100 + 2 * 37, 'z') + "\r\n";  // the same size
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded) << log_.text();
  WriteFileBytes(changed, edit);
  const RestoreResult refused = RestoreConfiguration(folder_);
  ASSERT_EQ(refused.outcome, RestoreOutcome::kRefused) << refused.reason << "\n" << log_.text();
  EXPECT_NE(std::find(refused.changes.begin(), refused.changes.end(),
                      "english\\application\\parts2\\part_2.dat (changed)"),
            refused.changes.end())
      << log_.text();
  EXPECT_GT(platform_.OnWorkers("OpenForRead"), 0u);

  // Put back as configured, ended while deleting the first application
  // folder's backup (english's backup still whole), then changed again.
  WriteFileBytes(changed,
                 ReadFileBytes(BackupPath(At("english\\application")) + "\\parts2\\part_2.dat"));
  platform_.EndAtRemoval(60);
  ASSERT_EQ(RestoreConfiguration(folder_).outcome, RestoreOutcome::kFailed);
  platform_.EndAtRemoval(-1);
  ASSERT_EQ(InspectJournal(folder_).record.stage, JournalStage::kRestoring);
  ASSERT_TRUE(PathExists(BackupPath(At("english\\application"))));
  WriteFileBytes(changed, edit);
  EXPECT_NE(RestoreConfiguration(folder_).outcome, RestoreOutcome::kRestored) << log_.text();
  EXPECT_EQ(ReadFileBytes(changed), edit);
  EXPECT_TRUE(PathExists(BackupPath(At("english\\application"))));
}

}  // namespace
