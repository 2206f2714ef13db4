// A start killed after its record and before its journal went leaves a
// journal at "applying" that names the manifest as it was before the
// record: the next start finds that the run had ended and changes nothing.
// Only that manifest's completion is taken for it.
#include <gtest/gtest.h>

#include <string>

#include "run/backup/backup_manifest.h"
#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "support/install_layout.h"
#include "tests/common/run_fixture.h"

namespace {

class RunRecordTest : public StockFolderTest {
 protected:
  ProcessEnv skip_{"TARVIKEXE_SKIP_JPN", nullptr};

  // A journal at "applying" of the run that made the manifest (its start
  // and its folder, as that run wrote them), naming the manifest whose
  // bytes have `checksum`.
  void LeaveApplyingJournal(const std::string& checksum) {
    Manifest manifest;
    std::string now;
    std::string why;
    ASSERT_EQ(ReadManifest(folder_, &manifest, &now, &why), ManifestRead::kRead) << why;
    JournalRecord record(JournalStage::kApplying, {}, ConfigFolderSuffixes(), checksum,
                         manifest.runId);
    record.runId = manifest.runId;
    record.folderIdentity = manifest.folderIdentity;
    WriteFileBytes(JournalPath(folder_), FormatJournal(record));
  }

  // The checksum of the manifest as the run wrote it before its record.
  std::string ChecksumBeforeTheRecord() {
    Manifest manifest;
    std::string checksum;
    std::string why;
    EXPECT_EQ(ReadManifest(folder_, &manifest, &checksum, &why), ManifestRead::kRead) << why;
    EXPECT_TRUE(manifest.completed);
    manifest.completed = false;
    manifest.written.clear();
    return ChecksumText(ChecksumOf(FormatManifest(manifest)));
  }
};

TEST_F(RunRecordTest, AJournalLeftAfterTheRecordFindsTheRunEnded) {
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded);
  const FileTree configured = SnapshotTree(folder_);
  LeaveApplyingJournal(ChecksumBeforeTheRecord());
  EXPECT_EQ(PerformRun(folder_.c_str()), Outcome::kAlreadyApplied);
  EXPECT_EQ(SnapshotTree(folder_), configured);
}

TEST_F(RunRecordTest, AJournalNamingAnotherManifestIsNotTakenForTheEnd) {
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded);
  const FileTree configured = SnapshotTree(folder_);
  std::string other = ChecksumBeforeTheRecord();
  other[0] = other[0] == '0' ? '1' : '0';
  LeaveApplyingJournal(other);
  const std::string journal = ReadFileBytes(JournalPath(folder_));
  // Neither a rollback from backups the journal does not name, nor taken
  // for the run's end: the folder is proven configured, so the journal is
  // set aside, kept as it was, and nothing else changes.
  EXPECT_EQ(PerformRun(folder_.c_str()), Outcome::kAlreadyApplied);
  ASSERT_FALSE(JournalsSetAside().empty());
  const std::string setAside = JournalsSetAside().back();
  EXPECT_EQ(ReadFileBytes(setAside), journal);
  FileTree now = SnapshotTree(folder_);
  now.erase(setAside.substr(folder_.size() + 1));
  EXPECT_EQ(now, configured);
}

}  // namespace
