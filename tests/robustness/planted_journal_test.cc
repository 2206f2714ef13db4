// A journal whose claims do not hold, on a configured folder: planted by
// hand, copied along with the folder from another time, or taken from
// another install folder. The next start must not take the configuration's
// backups for the journal's run's own: it stops with "Failed to apply.",
// says why in the log, changes nothing, and once the administrator has
// deleted the journal the original configuration is still restorable. A
// journal of an earlier version of the tool, whose claims do hold, still
// heals; and a recovery whose paths would not fit is refused before it
// changes anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "run/backup/backup_manifest.h"
#include "run/state/folder_state.h"
#include "run/state/restore.h"
#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "support/install_layout.h"
#include "support/platform.h"
#include "tests/common/log_capture.h"
#include "tests/common/run_fixture.h"
#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"

namespace {

const std::vector<std::string>& Seven() { return ConfigFolderSuffixes(); }

// The checksum the journal names a manifest by.
std::string ManifestChecksum(const std::string& folder) {
  return ChecksumText(ChecksumOf(ReadFileBytes(ManifestPath(folder))));
}

struct PlantedCase {
  const char* name;
  // The journal's bytes, given the configured folder and another configured
  // install folder beside it.
  std::function<std::string(const std::string& folder, const std::string& other)> journal;
};

void PrintTo(const PlantedCase& c, std::ostream* out) { *out << c.name; }

const PlantedCase kPlantedCases[] = {
    {"backing up, naming two real backups",
     [](const std::string&, const std::string&) {
       return FormatJournal({JournalStage::kBackingUp, {}, {"\\config", "\\english\\application"}});
     }},
    {"backing up, as the run itself wrote it before its backup (a stale copy)",
     [](const std::string&, const std::string&) {
       return FormatJournal({JournalStage::kBackingUp, {}, Seven()});
     }},
    {"applying, of an earlier version",
     [](const std::string&, const std::string&) {
       return FormatJournal({JournalStage::kApplying, {}, Seven()});
     }},
    {"rolling back, of an earlier version",
     [](const std::string&, const std::string&) {
       return FormatJournal({JournalStage::kRollingBack, {}, Seven()});
     }},
    {"restoring, naming only config",
     [](const std::string&, const std::string&) {
       return FormatJournal({JournalStage::kRestoring, {}, {"\\config"}});
     }},
    {"restoring only config, naming the right manifest",
     [](const std::string& f, const std::string&) {
       return FormatJournal({JournalStage::kRestoring, {}, {"\\config"}, ManifestChecksum(f)});
     }},
    {"applying, copied from another install folder",
     [](const std::string&, const std::string& other) {
       return FormatJournal({JournalStage::kApplying, {}, Seven(), ManifestChecksum(other)});
     }},
    {"rolling back, naming a manifest that is not there",
     [](const std::string&, const std::string&) {
       return FormatJournal({JournalStage::kRollingBack, {}, Seven(), "0123456789abcdef"});
     }},
};

class PlantedJournalTest : public ::testing::TestWithParam<PlantedCase> {
 protected:
  void SetUp() override {
    WriteStockInstall(folder_);
    original_ = SnapshotTree(folder_);
    ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded);
    // Another install, configured, with a file of its own: its manifest
    // differs.
    WriteStockInstall(other_);
    WriteFileBytes(other_ + "\\config\\site.txt", "another site\r\n");
    ASSERT_EQ(PerformRun(other_.c_str()), Outcome::kSucceeded);
  }

  TempDir temp_;
  const std::string folder_ = temp_ / "Polyvance for NX";
  const std::string other_ = temp_ / "Other Polyvance for NX";
  FileTree original_;
};

TEST_P(PlantedJournalTest, StopsTheRunChangingNothingAndTheConfigurationStaysRestorable) {
  WriteFileBytes(JournalPath(folder_), GetParam().journal(folder_, other_));
  const FileTree planted = SnapshotTree(folder_);
  // --check says so before a run finds it.
  const FolderInspection checked = InspectFolder(folder_);
  EXPECT_EQ(checked.state, FolderState::kUnusable);
  EXPECT_NE(checked.detail.find(" does not match the folders: "), std::string::npos)
      << checked.detail;
  {
    LogCapture log;
    EXPECT_EQ(PerformRun(folder_.c_str()), Outcome::kFailed);
    EXPECT_NE(
        log.text().find("run journal " + JournalPath(folder_) + " does not match the folders: "),
        std::string::npos)
        << log.text();
    EXPECT_EQ(log.text().find("removed"), std::string::npos) << log.text();
  }
  EXPECT_EQ(SnapshotTree(folder_), planted);
  // --restore refuses the same way while the journal is there.
  EXPECT_EQ(RestoreConfiguration(folder_).outcome, RestoreOutcome::kFailed);
  EXPECT_EQ(SnapshotTree(folder_), planted);

  // The administrator deletes the journal: the configuration was never
  // touched, and its backups put the folder back as it was.
  RemovePath(JournalPath(folder_));
  const RestoreResult restored = RestoreConfiguration(folder_);
  EXPECT_EQ(restored.outcome, RestoreOutcome::kRestored) << restored.reason;
  EXPECT_EQ(SnapshotTree(folder_), original_);
}

INSTANTIATE_TEST_SUITE_P(Journals, PlantedJournalTest, ::testing::ValuesIn(kPlantedCases),
                         [](const ::testing::TestParamInfo<PlantedCase>& p) {
                           std::string name;
                           for (const char* c = p.param.name; *c != '\0'; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

// An earlier version's run, killed: no manifest, a journal without one.
// Where its claims hold, the next start heals it as before.
class EarlierVersionJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteStockInstall(folder_);
    before_ = SnapshotTree(folder_);
  }

  TempDir temp_;
  const std::string folder_ = temp_ / "Polyvance for NX";
  FileTree before_;
};

TEST_F(EarlierVersionJournalTest, KilledWhileApplyingIsRolledBackAndApplied) {
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded);
  const FileTree configured = SnapshotTree(folder_);
  RemovePath(ManifestPath(folder_));
  WriteFileBytes(JournalPath(folder_), FormatJournal({JournalStage::kApplying, {}, Seven()}));
  LogCapture log;
  EXPECT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded) << log.text();
  EXPECT_NE(log.text().find("recovered the run interrupted while applying\n"), std::string::npos)
      << log.text();
  EXPECT_EQ(SnapshotTree(folder_), configured);
}

TEST_F(EarlierVersionJournalTest, KilledWhileBackingUpLosesItsCopiesAndRuns) {
  // Complete copies of untouched folders, as the earlier version named them.
  for (const std::string& suffix : Seven()) {
    FileTree copy;
    const std::string relative = suffix.substr(1);
    for (const auto& [path, bytes] : before_) {
      if (path.compare(0, relative.size() + 1, relative + "\\") == 0) {
        copy[relative + "_bu" + path.substr(relative.size())] = bytes;
      }
    }
    MakeDirs(folder_ + suffix + "_bu");
    WriteTree(folder_, copy);
  }
  WriteFileBytes(JournalPath(folder_), FormatJournal({JournalStage::kBackingUp, {}, Seven()}));
  LogCapture log;
  EXPECT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded) << log.text();
  EXPECT_EQ(SnapshotTree(folder_),
            ExpectedTreeAfterSuccess(before_, false, std::string(TARVIK_STD_VER) + "\r\n"));
}

// A folder path below `parent` at which the run's own paths fit but the
// deepest entry of the backups of the configured tree does not: "" (and a
// failure) when the stock folder has no such depth.
std::string PathTooLongForTheBackups(const FileTree& configured, const std::string& parent) {
  // The deepest entry of the backups, relative to the install folder.
  std::size_t deepest = 0;
  for (const auto& entry : configured) {
    if (entry.first.find("_bu\\") != std::string::npos) {
      deepest = std::max(deepest, entry.first.size() + 1);
    }
  }
  const std::size_t longest = LongestComposedSuffixLength();
  EXPECT_GT(deepest, longest + 8) << "the stock folder has nothing deep below its backups";
  const std::size_t length = kMaxPath - deepest + 2;
  const std::size_t padding = length - parent.size() - 1;
  EXPECT_LT(padding, 200u);
  const std::string longFolder = parent + "\\" + std::string(padding, 'p');
  EXPECT_TRUE(FitsPathLimit(longFolder + std::string(longest, 'x')));
  return deepest > longest + 8 && padding < 200u ? longFolder : std::string();
}

// A run killed at its very end (configured, journal still there), then the
// install folder moved to a path at which the files deep in its backups no
// longer fit: the recovery is refused before it changes anything, and
// heals once the folder is back at a path that fits.
TEST(RecoveryPathTest, APathTooLongForTheRecoveryChangesNothing) {
  TempDir temp;
  const std::string shortFolder = temp / "PV";
  WriteStockInstall(shortFolder);
  ASSERT_EQ(PerformRun(shortFolder.c_str()), Outcome::kSucceeded);
  const FileTree configured = SnapshotTree(shortFolder);
  WriteFileBytes(
      JournalPath(shortFolder),
      FormatJournal({JournalStage::kApplying, {}, Seven(), ManifestChecksum(shortFolder)}));

  const std::string parent = temp / "moved";
  const std::string longFolder = PathTooLongForTheBackups(configured, parent);
  ASSERT_FALSE(longFolder.empty());
  // (The tests' own snapshot cannot read the deepest paths there either:
  // the folder is compared once it is back.)
  const FileTree left = SnapshotTree(shortFolder);
  MakeDirs(parent);
  ASSERT_TRUE(TheRealPlatform().MoveNoReplace(shortFolder, longFolder));

  const FolderInspection checked = InspectFolder(longFolder);
  EXPECT_EQ(checked.state, FolderState::kUnusable);
  EXPECT_NE(checked.detail.find("cannot start: the path "), std::string::npos) << checked.detail;
  {
    LogCapture log;
    EXPECT_EQ(PerformRun(longFolder.c_str()), Outcome::kFailed);
    EXPECT_NE(log.text().find("cannot start: the path "), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("is too long"), std::string::npos) << log.text();
  }
  ASSERT_TRUE(TheRealPlatform().MoveNoReplace(longFolder, shortFolder));
  EXPECT_EQ(SnapshotTree(shortFolder), left);
  EXPECT_EQ(PerformRun(shortFolder.c_str()), Outcome::kSucceeded);
  EXPECT_EQ(SnapshotTree(shortFolder), configured);
  EXPECT_FALSE(PathExists(JournalPath(shortFolder)));
}

// A configured folder moved to such a path: --restore refuses with the
// reason before it changes anything, and restores once the folder is back.
TEST(RecoveryPathTest, APathTooLongForTheRestoreChangesNothing) {
  TempDir temp;
  const std::string shortFolder = temp / "PV";
  WriteStockInstall(shortFolder);
  const FileTree stock = SnapshotTree(shortFolder);
  ASSERT_EQ(PerformRun(shortFolder.c_str()), Outcome::kSucceeded);
  const FileTree configured = SnapshotTree(shortFolder);
  const std::string parent = temp / "moved";
  const std::string longFolder = PathTooLongForTheBackups(configured, parent);
  ASSERT_FALSE(longFolder.empty());
  MakeDirs(parent);
  ASSERT_TRUE(TheRealPlatform().MoveNoReplace(shortFolder, longFolder));
  {
    LogCapture log;
    const RestoreResult result = RestoreConfiguration(longFolder);
    EXPECT_EQ(result.outcome, RestoreOutcome::kFailed);
    EXPECT_NE(result.reason.find("the path "), std::string::npos) << result.reason;
    EXPECT_NE(result.reason.find(" is too long"), std::string::npos) << result.reason;
    EXPECT_NE(log.text().find("the restore of " + longFolder + " cannot start: the path "),
              std::string::npos)
        << log.text();
  }
  ASSERT_TRUE(TheRealPlatform().MoveNoReplace(longFolder, shortFolder));
  EXPECT_EQ(SnapshotTree(shortFolder), configured);
  EXPECT_EQ(RestoreConfiguration(shortFolder).outcome, RestoreOutcome::kRestored);
  EXPECT_EQ(SnapshotTree(shortFolder), stock);
}

}  // namespace
