// What --restore makes of the changes a folder may see after its
// configuration: the tool's own files and deleted files are put back, and
// anything that exists only in the current folders makes it refuse. One
// table, in-process.
#include "run/state/restore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "run/backup/backup_manifest.h"
#include "run/state/folder_state.h"
#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "support/install_layout.h"
#include "tests/common/run_fixture.h"
#include "tests/common/test_util.h"

namespace {

// One change made to the folder after a successful run and before the restore.
struct AfterCase {
  // Free text for people; the generator at the instantiation turns it into a valid test name.
  const char* name;
  std::function<void(const std::string& folder)> change;
  std::vector<std::string> refused;  // empty: the restore must succeed
};

// GoogleTest finds this by the argument's namespace and prints the row's name in its messages.
// Without it the row would be shown as raw bytes.
void PrintTo(const AfterCase& c, std::ostream* out) { *out << c.name; }

const AfterCase kAfterCases[] = {
    {"nothing", [](const std::string&) {}, {}},
    {"a user file deleted",
     [](const std::string& f) { RemovePath(f + "\\config\\nx_versions.txt"); },
     {}},
    // The record of the run tells a hand edit from what the run wrote.
    {"a rewritten configuration file edited",
     [](const std::string& f) {
       WriteFileBytes(f + "\\english\\settings\\orv_plugin.ini", "[edited]\r\n");
     },
     {"english\\settings\\orv_plugin.ini (changed)"}},
    {"a rewritten configuration file put back to its stock copy",
     [](const std::string& f) {
       WriteFileBytes(f + "\\english\\settings\\orv_plugin.ini",
                      ReadFileBytes(f + "\\english\\settings_bu\\orv_plugin.ini"));
     },
     {}},
    {"a marker edited",
     [](const std::string& f) {
       WriteFileBytes(f + "\\english\\application\\system.ndr", "x\r\n");
     },
     {"english\\application\\system.ndr (changed)"}},
    {"a marker removed", [](const std::string& f) { RemovePath(f + "\\config\\StdVer"); }, {}},
    {"a rewritten configuration file deleted",
     [](const std::string& f) { RemovePath(f + "\\japanese\\dfa\\Polyvance_for_NX_Checker.dfa"); },
     {}},
    {"a folder of the install deleted, files and all",
     [](const std::string& f) {
       RemoveTree(f + "\\english\\application\\mine");
       RemovePath(f + "\\english\\application\\system.ndr");
     },
     {}},
    {"a file added deep down",
     [](const std::string& f) {
       WriteFileBytes(
           f + "\\japanese\\application\\\x83\x65\x83\x93\x83\x76\x83\x8C\x81\x5B\x83\x67"
               "\\new.txt",
           "x");
     },
     {"japanese\\application\\\x83\x65\x83\x93\x83\x76\x83\x8C\x81\x5B\x83\x67\\new.txt (added)"}},
    {"same size, other bytes",
     [](const std::string& f) {
       std::string bytes = ReadFileBytes(f + "\\config\\nx_versions.txt");
       bytes[0] = bytes[0] == 'X' ? 'Y' : 'X';
       WriteFileBytes(f + "\\config\\nx_versions.txt", bytes);
     },
     {"config\\nx_versions.txt (changed)"}},
    {"an empty folder added",
     [](const std::string& f) { MakeDirs(f + "\\english\\dfa\\mine"); },
     {"english\\dfa\\mine\\ (added folder)"}},
    {"a file beside the markers",
     [](const std::string& f) {
       WriteFileBytes(f + "\\english\\application\\system.ndr.bak", "b");
     },
     {"english\\application\\system.ndr.bak (added)"}},
};

class RestoreAfterChangeTest : public StockFolderTest,
                               public ::testing::WithParamInterface<AfterCase> {};

TEST_P(RestoreAfterChangeTest, PutsBackOrRefusesWithTheList) {
  // A folder of the install's own, with a file, below a configuration
  // folder: what a user's deletion takes away whole.
  WriteFileBytes(folder_ + "\\english\\application\\mine\\kept.txt", "kept\r\n");
  const FileTree original = SnapshotTree(folder_);
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded);
  GetParam().change(folder_);
  const FileTree changed = SnapshotTree(folder_);
  const RestoreResult result = RestoreConfiguration(folder_);
  if (GetParam().refused.empty()) {
    EXPECT_EQ(result.outcome, RestoreOutcome::kRestored) << result.reason;
    EXPECT_EQ(SnapshotTree(folder_), original);
  } else {
    EXPECT_EQ(result.outcome, RestoreOutcome::kRefused) << result.reason;
    EXPECT_EQ(result.changes, GetParam().refused);
    EXPECT_EQ(SnapshotTree(folder_), changed);
  }
  EXPECT_FALSE(PathExists(JournalPath(folder_)));
}

INSTANTIATE_TEST_SUITE_P(Changes, RestoreAfterChangeTest, ::testing::ValuesIn(kAfterCases),
                         ByCaseName());

// --- the backups themselves ------------------------------------------------
// A _bu folder that is not, whole, the backup the configuration made: what
// a restore would put back is not the folder as it was, so it refuses,
// lists what is wrong, changes nothing, and --check says so too.

struct BackupCase {
  const char* name;
  bool withManifest;  // false: backups made by an earlier version, no manifest
  std::function<void(const std::string& folder)> change;
  std::vector<std::string> refused;  // empty: the restore must succeed
  // What --check says: without a manifest, a backup of a rewritten file
  // taken away leaves nothing to prove the configuration by, and one
  // changed makes the rules give another file than the live one.
  FolderState checked = FolderState::kConfigured;
};

void PrintTo(const BackupCase& c, std::ostream* out) { *out << c.name; }

// Begins with a backslash, so it is appended straight to the folder path.
const char kCheckerCopy[] = "\\english\\dfa_bu\\Polyvance_for_NX_Checker.dfa";

// A manifest as an earlier version wrote it (no start, no folder) of the
// backups as they are, but with the entry `entry` describing the file
// `asFile` instead.
std::string EarlierManifestOf(const std::string& folder, const std::string& entry,
                              const std::string& asFile) {
  std::vector<ManifestEntry> entries;
  std::string why;
  EXPECT_TRUE(DescribeTrees(folder, ConfigFolderSuffixes(), "_bu", &entries, &why)) << why;
  const std::string bytes = ReadFileBytes(asFile);
  std::sort(entries.begin(), entries.end(),
            [](const ManifestEntry& a, const ManifestEntry& b) { return a.path < b.path; });
  std::string text = "Tarvik backup manifest 1\r\n";
  for (const ManifestEntry& e : entries) {
    if (e.kind == ManifestEntry::Kind::kFolder) {
      text += "folder: " + e.path + "\r\n";
      continue;
    }
    Checksum sum;
    if (e.path == entry) sum.Add(bytes.data(), bytes.size());
    text += "file: " + std::to_string(e.path == entry ? bytes.size() : e.size) + " " +
            ChecksumText(e.path == entry ? sum.Value() : e.checksum) + " " + e.path + "\r\n";
  }
  return text + "end\r\n";
}

const BackupCase kBackupCases[] = {
    {"proven", true, [](const std::string&) {}, {}},
    {"a rewritten file taken from the backup",
     true,
     [](const std::string& f) { RemovePath(f + kCheckerCopy); },
     {"english\\dfa_bu\\Polyvance_for_NX_Checker.dfa (missing from the backup)"}},
    {"a marker planted in the backup",
     true,
     [](const std::string& f) { WriteFileBytes(f + "\\config_bu\\StdVer", "planted\r\n"); },
     {"config_bu\\StdVer (added to the backup)"}},
    {"an empty folder planted in the backup",
     true,
     [](const std::string& f) { MakeDirs(f + "\\english\\application_bu\\planted"); },
     {"english\\application_bu\\planted\\ (folder added to the backup)"}},
    {"a rewritten file's copy changed",
     true,
     [](const std::string& f) {
       WriteFileBytes(f + "\\japanese\\settings_bu\\orv_plugin.ini", "[other]\r\n");
     },
     {"japanese\\settings_bu\\orv_plugin.ini (changed in the backup)"}},
    {"a user file's copy changed, its original deleted",
     true,
     [](const std::string& f) {
       std::string bytes = ReadFileBytes(f + "\\config_bu\\nx_versions.txt");
       bytes[0] = bytes[0] == 'X' ? 'Y' : 'X';
       WriteFileBytes(f + "\\config_bu\\nx_versions.txt", bytes);
       RemovePath(f + "\\config\\nx_versions.txt");
     },
     {"config_bu\\nx_versions.txt (changed in the backup)"}},
    {"an earlier version's backups, whole", false, [](const std::string&) {}, {}},
    {"an earlier version's backups without a rewritten file",
     false,
     [](const std::string& f) { RemovePath(f + kCheckerCopy); },
     {"english\\dfa_bu\\Polyvance_for_NX_Checker.dfa (missing from the backup)"},
     FolderState::kConfigurationUnproven},
    {"an earlier version's backups with a planted folder",
     false,
     [](const std::string& f) { MakeDirs(f + "\\english\\application_bu\\planted"); },
     {"english\\application_bu\\planted\\ (folder added to the backup)"}},
    {"an earlier version's backups with a checker of no version",
     false,
     [](const std::string& f) { WriteFileBytes(f + kCheckerCopy, "no version\r\n"); },
     {"english\\dfa_bu\\Polyvance_for_NX_Checker.dfa (changed in the backup)"},
     FolderState::kConfigurationChanged},
};

class RestoreBackupTest : public StockFolderTest,
                          public ::testing::WithParamInterface<BackupCase> {};

TEST_P(RestoreBackupTest, RestoresExactlyTheBackupOrRefusesWithTheList) {
  const FileTree original = SnapshotTree(folder_);
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded);
  ASSERT_TRUE(PathExists(ManifestPath(folder_)));
  if (!GetParam().withManifest) RemovePath(ManifestPath(folder_));
  GetParam().change(folder_);
  const FileTree changed = SnapshotTree(folder_);

  const FolderInspection checked = InspectFolder(folder_);
  EXPECT_EQ(checked.state, GetParam().checked) << checked.detail;
  const LogCapture log;
  const RestoreResult result = RestoreConfiguration(folder_);
  if (GetParam().refused.empty()) {
    EXPECT_EQ(checked.backups, BackupState::kComplete) << checked.detail;
    EXPECT_EQ(result.outcome, RestoreOutcome::kRestored) << result.reason;
    // The manifest went with the backups: nothing of the run is left.
    EXPECT_EQ(SnapshotTree(folder_), original);
  } else {
    if (checked.state == FolderState::kConfigured) {
      EXPECT_EQ(checked.backups, BackupState::kUnproven);
      EXPECT_EQ(checked.detail, GetParam().refused.front());
    }
    EXPECT_EQ(result.outcome, RestoreOutcome::kRefused) << result.reason << "\n" << log.text();
    EXPECT_EQ(result.changes, GetParam().refused);
    EXPECT_EQ(SnapshotTree(folder_), changed);
  }
  EXPECT_FALSE(PathExists(JournalPath(folder_)));
}

INSTANTIATE_TEST_SUITE_P(Backups, RestoreBackupTest, ::testing::ValuesIn(kBackupCases),
                         ByCaseName());

// A manifest that names no folder proves nothing, whatever it says: here
// it describes a copy edited in the backup as the live file, and the
// restore still compares the live file with the copy's own bytes.
TEST_F(StockFolderTest, AnEarlierVersionsManifestHidesNoEditedCopy) {
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded);
  const std::string live = ReadFileBytes(At("config\\nx_versions.txt"));
  WriteFileBytes(At("config_bu\\nx_versions.txt"), live + "edited\r\n");
  WriteFileBytes(ManifestPath(folder_), EarlierManifestOf(folder_, "\\config_bu\\nx_versions.txt",
                                                          At("config\\nx_versions.txt")));
  const FileTree changed = SnapshotTree(folder_);
  const RestoreResult result = RestoreConfiguration(folder_);
  EXPECT_EQ(result.outcome, RestoreOutcome::kRefused) << result.reason;
  EXPECT_EQ(result.changes, std::vector<std::string>{"config\\nx_versions.txt (changed)"});
  EXPECT_EQ(SnapshotTree(folder_), changed);
}

// A partial backup an earlier run left (no journal names it) is set aside
// as a run sets it aside, kept with its bytes, and the restore goes on: it
// never deletes it, and never asks for it to be moved by hand.
TEST_F(StockFolderTest, APartialBackupLeftIsSetAsideAndTheRestoreGoesOn) {
  const FileTree original = SnapshotTree(folder_);
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded);
  WriteFileBytes(At("english\\dfa~bu\\half.dfa"), "half\r\n");
  const RestoreResult result = RestoreConfiguration(folder_);
  ASSERT_EQ(result.outcome, RestoreOutcome::kRestored) << result.reason;
  FileTree after = SnapshotTree(folder_);
  std::string setAside;
  for (auto it = after.begin(); it != after.end();) {
    if (it->first.find("dfa~bu.set-aside-") != std::string::npos) {
      if (it->first.size() > 9 && it->first.compare(it->first.size() - 9, 9, "\\half.dfa") == 0) {
        setAside = it->second;
      }
      it = after.erase(it);
    } else {
      ++it;
    }
  }
  EXPECT_EQ(setAside, "half\r\n");
  EXPECT_EQ(after, original);
  EXPECT_FALSE(PathExists(JournalPath(folder_)));
}

// A damaged manifest is not treated like an absent one. Without a manifest a restore can still
// succeed, as the table above shows, but half a manifest must end it, and as a failure rather than
// a refusal.
TEST_F(StockFolderTest, ADamagedManifestFailsTheRestoreChangingNothing) {
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded);
  std::string bytes = ReadFileBytes(ManifestPath(folder_));
  // Keeps the first half of the bytes, so the file exists and starts correctly but breaks off.
  WriteFileBytes(ManifestPath(folder_), bytes.substr(0, bytes.size() / 2));
  const FileTree changed = SnapshotTree(folder_);
  const RestoreResult result = RestoreConfiguration(folder_);
  EXPECT_EQ(result.outcome, RestoreOutcome::kFailed);
  // Only this part of the reason is fixed; the text around it may vary.
  EXPECT_NE(result.reason.find("tarvik-backup.manifest is damaged"), std::string::npos)
      << result.reason;
  EXPECT_EQ(SnapshotTree(folder_), changed);
}

}  // namespace
