// A recovery and a restore stop where the install folder stops being the one
// whose journal they hold: the folder renamed away and another configured
// copy put under its name right after any change they make there (a journal
// record, a folder deleted, a backup renamed back, the manifest removed).
// The copy put in its place never changes, and the folder's own next start,
// wherever it is now, finishes the work.
//
// Each swap is made after a counted change, not by timing: a reference run
// counts the changes, and one disturbed run follows for each of them. The
// second sweep swaps between any two entries of the folders' copies and
// deletions (the fault platform's swap point), also in the rollback of a
// failing run in its own process, which copies and deletes every backup.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "run/backup/backup_manifest.h"
#include "run/state/restore.h"
#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "support/install_layout.h"
#include "tests/common/faulty_platform.h"
#include "tests/common/forwarding_platform.h"
#include "tests/common/log_capture.h"
#include "tests/common/open_file_paths.h"
#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"
#include "tests/robustness/run_states.h"

namespace {

// Counts the changes an undo makes by the install folder's path and runs
// `swap` once, right after change number `swapAt` (1-based; 0: never).
class SwapAfterChange final : public ForwardingPlatform {
 public:
  SwapAfterChange(const std::string& folder, long swapAt, std::function<void()> swap)
      : ForwardingPlatform(Scope::kCurrent),
        folder_(folder),
        journal_(JournalPath(folder)),
        manifest_(ManifestPath(folder)),
        swapAt_(swapAt),
        swap_(std::move(swap)) {}

  long changes() const { return changes_; }
  bool swapped() const { return swapped_; }

  // The copies on a pool, as the real platform makes them: the changes
  // counted here (journal records, folders deleted or renamed) come in
  // order on the undo's own thread all the same.
  std::size_t FileWorkers() override { return 4; }

  bool RemoveEmptyDirectory(const std::string& path) override {
    const bool removed = target().RemoveEmptyDirectory(path);
    if (removed && IsUndoFolder(path)) Changed();
    return removed;
  }
  // A folder deleted through its parent's handle (DeleteDir), known by the
  // path the parent was opened by.
  FileHandle OpenFolder(const std::string& path) override {
    return open_.Opened(target().OpenFolder(path), path);
  }
  bool CloseFile(FileHandle file) override {
    open_.Closed(file);
    return target().CloseFile(file);
  }
  ChildResult RemoveChildFolder(FileHandle folder, const std::string& name) override {
    const ChildResult removed = target().RemoveChildFolder(folder, name);
    if (removed == ChildResult::kDone && IsUndoFolder(open_.PathOf(folder) + "\\" + name)) {
      Changed();
    }
    return removed;
  }
  bool MoveNoReplace(const std::string& from, const std::string& to) override {
    const bool moved = target().MoveNoReplace(from, to);
    if (moved && IsUndoFolder(to)) Changed();
    return moved;
  }
  // A folder renamed within its parent's handle (RenameDir).
  bool MoveChildNoReplace(FileHandle folder, const std::string& from,
                          const std::string& to) override {
    const bool moved = target().MoveChildNoReplace(folder, from, to);
    if (moved && IsUndoFolder(open_.PathOf(folder) + "\\" + to)) Changed();
    return moved;
  }
  bool RemoveFile(const std::string& path) override {
    const bool removed = target().RemoveFile(path);
    if (removed && path == manifest_) Changed();
    return removed;
  }
  bool ReplaceHeldFile(FileHandle old, FileHandle file, const std::string& from,
                       const std::string& to) override {
    const bool moved = target().ReplaceHeldFile(old, file, from, to);
    if (moved && to == journal_) Changed();
    return moved;
  }

 private:
  // A configuration folder or one of its backups' names.
  bool IsUndoFolder(const std::string& path) const {
    for (const std::string& suffix : ConfigFolderSuffixes()) {
      const std::string folder = folder_ + suffix;
      if (path == folder || path == folder + "_bu" || path == folder + "~bu") return true;
    }
    return false;
  }
  void Changed() {
    if (++changes_ != swapAt_ || swapped_) return;
    swapped_ = true;
    swap_();
  }

  const std::string folder_;
  const std::string journal_;
  const std::string manifest_;
  const long swapAt_;
  const std::function<void()> swap_;
  long changes_ = 0;
  bool swapped_ = false;
  OpenFilePaths open_;
};

enum class Undo {
  kRecoveryOfAnApply,   // the next run recovers a run killed while applying
  kRecoveryOfACutCopy,  // as above, a power cut having emptied a backup copy
                        // since: the recovery repairs it before it deletes
  kRecoveryOfARestore,  // --restore finishes a restore killed half way
  kRestore,             // a plain --restore of a configured folder
  kRollback,            // a run whose apply fails rolls back in its own process
};

struct UndoCase {
  const char* name;
  Undo undo;
};

class UndoSwapTest : public ::testing::TestWithParam<UndoCase> {
 protected:
  // The configured folder, and the journal the case leaves in it.
  // The journal is bound to the folder and names the manifest's run, as the
  // killed run's (or restore's) own was.
  void Prepare(const std::string& folder) {
    if (GetParam().undo == Undo::kRollback) {
      WriteFreshStockInstall(folder, true);
      return;
    }
    WriteTree(folder, configured_);
    Manifest manifest;
    std::string checksum;
    std::string why;
    ASSERT_EQ(ReadManifest(folder, &manifest, &checksum, &why), ManifestRead::kRead) << why;
    JournalRecord record;
    record.folders = ConfigFolderSuffixes();
    record.manifestRunId = manifest.runId;
    record.folderIdentity = FolderIdentity(folder);
    if (GetParam().undo == Undo::kRecoveryOfACutCopy) {
      // A copy of a file the apply never writes: the repair deletes it and
      // makes it anew from the folder's original.
      WriteFileBytes(folder + "\\config_bu\\nx_versions.txt", "");
    }
    switch (GetParam().undo) {
      case Undo::kRecoveryOfACutCopy:
      case Undo::kRecoveryOfAnApply:
        // Killed while applying: its manifest not yet completed.
        manifest.completed = false;
        manifest.written.clear();
        WriteFileBytes(ManifestPath(folder), FormatManifest(manifest));
        record.stage = JournalStage::kApplying;
        record.runId = manifest.runId;
        break;
      case Undo::kRecoveryOfARestore:
        record.stage = JournalStage::kRestoring;
        record.runId = "1111111111111111";
        break;
      case Undo::kRestore:
        return;
      case Undo::kRollback:
        return;
    }
    record.manifest = ChecksumText(ChecksumOf(ReadFileBytes(ManifestPath(folder))));
    WriteFileBytes(JournalPath(folder), FormatJournal(record));
  }
  void RunTheUndo(const std::string& folder) {
    if (GetParam().undo != Undo::kRecoveryOfARestore && GetParam().undo != Undo::kRestore) {
      static_cast<void>(PerformRun(folder.c_str()));
    } else {
      static_cast<void>(RestoreConfiguration(folder));
    }
  }
  // The folder's own next start, and the tree it must leave.
  void ExpectHealed(const std::string& folder) {
    if (GetParam().undo == Undo::kRollback) {
      // Its next start finishes what was left and fails again the same way.
      EXPECT_EQ(PerformRun(folder.c_str()), Outcome::kFailed) << log_.text();
      EXPECT_EQ(FirstDifference(failing_, SnapshotTree(folder), false), "");
    } else if (GetParam().undo == Undo::kRecoveryOfAnApply ||
               GetParam().undo == Undo::kRecoveryOfACutCopy) {
      EXPECT_EQ(PerformRun(folder.c_str()), Outcome::kSucceeded) << log_.text();
      EXPECT_EQ(FirstDifference(configured_, SnapshotTree(folder), false), "");
    } else {
      // A restore whose recovery was complete before the swap left nothing
      // to restore: the folders are back all the same.
      const RestoreResult result = RestoreConfiguration(folder);
      EXPECT_TRUE(result.outcome == RestoreOutcome::kRestored ||
                  result.outcome == RestoreOutcome::kNothingToRestore)
          << result.reason << log_.text();
      EXPECT_EQ(FirstDifference(StockInstallTree(), SnapshotTree(folder), false), "");
    }
  }

  void SetUp() override {
#ifdef _WIN32
    if (!IsWine()) GTEST_SKIP() << "no process renames a folder that a run holds";
#endif
    const std::string stock = temp_ / "stock";
    WriteStockInstall(stock);
    ASSERT_EQ(PerformRun(stock.c_str()), Outcome::kSucceeded);
    configured_ = SnapshotTree(stock);
    const std::string failing = temp_ / "failing";
    WriteFreshStockInstall(failing, true);
    failing_ = SnapshotTree(failing);
  }

  TempDir temp_;
  FileTree configured_;
  FileTree failing_;  // a folder whose apply fails, as it is before its run
  LogCapture log_;
};

TEST_P(UndoSwapTest, NothingChangesInTheCopySwappedInAndTheFolderHeals) {
  long total = 0;
  {
    const std::string folder = temp_ / "reference";
    Prepare(folder);
    SwapAfterChange count(folder, 0, [] {});
    RunTheUndo(folder);
    total = count.changes();
  }
  // A journal record, seven deletions and seven backups renamed back at the
  // least: the sweep below swaps after each.
  ASSERT_GE(total, 15) << log_.text();

  for (long swapAt = 1; swapAt <= total; ++swapAt) {
    SCOPED_TRACE("swapped after change " + std::to_string(swapAt) + " of " + std::to_string(total));
    const TempDir round;
    const std::string folder = round / "Polyvance for NX";
    const std::string moved = round / "Polyvance for NX (moved)";
    Prepare(folder);
    log_.Clear();
    {
      SwapAfterChange swap(folder, swapAt, [&] {
        ASSERT_TRUE(MoveAway(folder, moved));
        WriteTree(folder, configured_);
      });
      RunTheUndo(folder);
      ASSERT_TRUE(swap.swapped());
    }
    EXPECT_EQ(FirstDifference(configured_, SnapshotTree(folder), false), "") << log_.text();
    log_.Clear();
    ExpectHealed(moved);
  }
}

// Between any two entries of a copy, a deletion or a backup's repair (the
// fault platform's swap point): the folder renamed away and a copy of it as
// it was prepared put under its name while a backup is copied or repaired,
// a folder or backup deleted. The copy swapped in holds the same damage, so
// a repair that went by path would mend it, and change it.
TEST_P(UndoSwapTest, NothingChangesInTheCopySwappedInBetweenAnyTwoEntries) {
  long total = 0;
  {
    const std::string folder = temp_ / "entries";
    Prepare(folder);
    FaultyPlatform count;
    count.set_recording(false);
    RunTheUndo(folder);
    total = count.entries();
  }
  // Every entry of seven folders and their backups: far more than the
  // folders themselves.
  ASSERT_GE(total, 30) << log_.text();

  for (long swapAt = 1; swapAt <= total; ++swapAt) {
    SCOPED_TRACE("swapped after entry " + std::to_string(swapAt) + " of " + std::to_string(total));
    const TempDir round;
    const std::string folder = round / "Polyvance for NX";
    const std::string moved = round / "Polyvance for NX (moved)";
    Prepare(folder);
    const FileTree prepared = SnapshotTree(folder);
    log_.Clear();
    {
      FaultyPlatform swap;
      swap.set_recording(false);
      swap.SwapAfterEntry(swapAt, [&] {
        ASSERT_TRUE(MoveAway(folder, moved));
        WriteTree(folder, prepared);
      });
      RunTheUndo(folder);
      ASSERT_TRUE(swap.swapped());
    }
    EXPECT_EQ(FirstDifference(prepared, SnapshotTree(folder), false), "") << log_.text();
    log_.Clear();
    ExpectHealed(moved);
  }
}

const UndoCase kUndoCases[] = {
    {"RecoveryOfAnApply", Undo::kRecoveryOfAnApply},
    {"RecoveryOfACutCopy", Undo::kRecoveryOfACutCopy},
    {"RecoveryOfARestore", Undo::kRecoveryOfARestore},
    {"Restore", Undo::kRestore},
    {"Rollback", Undo::kRollback},
};

INSTANTIATE_TEST_SUITE_P(Undos, UndoSwapTest, ::testing::ValuesIn(kUndoCases),
                         [](const ::testing::TestParamInfo<UndoCase>& p) { return p.param.name; });

}  // namespace
