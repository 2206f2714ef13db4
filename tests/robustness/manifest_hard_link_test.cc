// The backup manifest with a second name elsewhere (a hard link): the tool
// never writes into the manifest's file, so the other name keeps its bytes
// whatever the tool does with its own (the replacement at a run's
// successful end, the removal at the end of a restore), and a manifest that
// is another folder's, reached through a second name, proves nothing here.
#include <gtest/gtest.h>

#include <string>

#include "run/backup/backup_manifest.h"
#include "run/state/folder_state.h"
#include "run/state/restore.h"
#include "run/steps/config_manager.h"
#include "support/platform.h"
#include "tests/common/forwarding_platform.h"
#include "tests/common/log_capture.h"
#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"

namespace {

// Gives the manifest a second name outside the install folder as soon as
// the run has put it under its name, before the run's successful end
// replaces it by its completed form.
class LinkWhenNamed final : public ForwardingPlatform {
 public:
  LinkWhenNamed(std::string manifest, std::string link)
      : ForwardingPlatform(Scope::kCurrent),
        manifest_(std::move(manifest)),
        link_(std::move(link)) {}
  bool linked() const { return linked_; }
  bool MoveHeldFile(FileHandle file, const std::string& from, const std::string& to) override {
    const bool moved = target().MoveHeldFile(file, from, to);
    if (moved && to == manifest_ && !linked_) linked_ = MakeHardLink(manifest_, link_);
    return moved;
  }

 private:
  std::string manifest_;
  std::string link_;
  bool linked_ = false;
};

class ManifestHardLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteStockInstall(folder_); }

  TempDir temp_;
  const std::string folder_ = temp_ / "Polyvance for NX";
  const std::string outside_ = temp_ / "kept.manifest";
  LogCapture log_;
};

TEST_F(ManifestHardLinkTest, TheReplacementAtTheRunsEndNeverWritesThroughTheOtherName) {
  std::string firstBytes;
  {
    LinkWhenNamed link(ManifestPath(folder_), outside_);
    ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded) << log_.text();
    ASSERT_TRUE(link.linked());
  }
  // The other name still holds the manifest as the backup wrote it; the
  // folder's own name the completed one, a file of one name.
  Manifest kept;
  std::string checksum;
  std::string why;
  const std::string keptFolder = temp_ / "kept";
  WriteFileBytes(keptFolder + "\\tarvik-backup.manifest", ReadFileBytes(outside_));
  ASSERT_EQ(ReadManifest(keptFolder, &kept, &checksum, &why), ManifestRead::kRead) << why;
  EXPECT_FALSE(kept.completed);
  Manifest own;
  ASSERT_EQ(ReadManifest(folder_, &own, &checksum, &why), ManifestRead::kRead) << why;
  EXPECT_TRUE(own.completed);
  EXPECT_EQ(TheRealPlatform().LinkCount(ManifestPath(folder_)), 1);
  EXPECT_EQ(TheRealPlatform().LinkCount(outside_), 1);
}

TEST_F(ManifestHardLinkTest, TheRemovalAtTheEndOfARestoreLeavesTheOtherName) {
  const FileTree original = SnapshotTree(folder_);
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded);
  const std::string bytes = ReadFileBytes(ManifestPath(folder_));
  ASSERT_TRUE(MakeHardLink(ManifestPath(folder_), outside_));

  // The folder's own manifest, under a second name as well, still proves
  // this folder's configuration: its bytes are the ones the run wrote.
  const FolderInspection checked = InspectFolder(folder_);
  EXPECT_EQ(checked.state, FolderState::kConfigured) << checked.detail;
  EXPECT_TRUE(checked.byRecord) << checked.detail;
  const RestoreResult restored = RestoreConfiguration(folder_);
  EXPECT_EQ(restored.outcome, RestoreOutcome::kRestored) << restored.reason;
  EXPECT_EQ(SnapshotTree(folder_), original);
  EXPECT_EQ(ReadFileBytes(outside_), bytes);
}

// Another folder's manifest given this folder's manifest name as a second
// name (the two on one volume): it names the other folder, so it is not
// this folder's proof; --restore proves this folder's backups as it would
// without a manifest (here they are the configuration's own, so it
// restores), and the other folder, its manifest included, is untouched.
TEST_F(ManifestHardLinkTest, AnotherFoldersManifestUnderASecondNameIsNotThisFoldersProof) {
  const FileTree original = SnapshotTree(folder_);
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded);
  const std::string other = temp_ / "Other Polyvance for NX";
  WriteStockInstall(other);
  ASSERT_EQ(PerformRun(other.c_str()), Outcome::kSucceeded);
  ASSERT_TRUE(TheRealPlatform().RemoveFile(ManifestPath(folder_)));
  ASSERT_TRUE(MakeHardLink(ManifestPath(other), ManifestPath(folder_)));
  const FileTree there = SnapshotTree(other);

  const FolderInspection checked = InspectFolder(folder_);
  EXPECT_EQ(checked.state, FolderState::kConfigured) << checked.detail;
  // Proven by the rules applied to the backups, never by the other
  // folder's record of what its run wrote.
  EXPECT_FALSE(checked.byRecord) << checked.detail;
  const RestoreResult restored = RestoreConfiguration(folder_);
  EXPECT_EQ(restored.outcome, RestoreOutcome::kRestored) << restored.reason;
  EXPECT_EQ(SnapshotTree(folder_), original);
  EXPECT_EQ(SnapshotTree(other), there);
}

}  // namespace
