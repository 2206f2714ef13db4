// Whole runs through PerformRun on stock folders and their variants: the
// outcome, the log, and every byte the run leaves on disk.
#include <algorithm>
#include <cctype>
#include <functional>
#include <string>

#include "run/backup/backup_manifest.h"
#include "run/steps/config_manager.h"
#include "support/install_layout.h"
#include "support/run_id.h"
#include "tests/common/run_fixture.h"

namespace {

const std::string kStdVerBytes = std::string(TARVIK_STD_VER) + "\r\n";

// The tree of a folder the run must have left exactly as it was.
void ExpectUnchanged(const FileTree& before, const std::string& folder) {
  const FileTree after = SnapshotTree(folder);
  EXPECT_EQ(after.size(), before.size());
  for (const auto& entry : before) {
    auto it = after.find(entry.first);
    if (it == after.end()) {
      ADD_FAILURE() << "gone: " << entry.first;
    } else {
      EXPECT_EQ(it->second, entry.second) << "changed: " << entry.first;
    }
  }
  for (const auto& entry : after) {
    if (before.count(entry.first) == 0) ADD_FAILURE() << "new: " << entry.first;
  }
}

// Compares file by file, so that a failure names the file.
void ExpectTree(const FileTree& expected, const std::string& folder) {
  ExpectUnchanged(expected, folder);
}

class RunSequenceTest : public StockFolderTest {
 protected:
  Outcome Run(const std::string& text) {
    log_.Clear();
    return PerformRun(text.c_str());
  }
  LogCapture log_;
  PathFaultPlatform platform_;
  void SetUp() override {
    StockFolderTest::SetUp();
    platform_.UnsetEnv("TARVIKEXE_SKIP_JPN");
  }
};

TEST_F(RunSequenceTest, StockFolderIsConfiguredByteForByte) {
  const FileTree before = SnapshotTree(folder_);
  ASSERT_EQ(Run(folder_), Outcome::kSucceeded) << log_.text();
  ExpectTree(ExpectedTreeAfterSuccess(before, false, kStdVerBytes), folder_);

  // The markers, checked on their own as well.
  const std::string stdVer = ReadFileBytes(At("config\\StdVer"));
  ASSERT_EQ(stdVer.size(), 47u);
  for (std::size_t i = 0; i < 44; ++i)
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(stdVer[i])));
  EXPECT_EQ(stdVer.substr(44), "=\r\n");
  EXPECT_EQ(ReadFileBytes(At("english\\application\\system.ndr")).size(), 970u);
  EXPECT_EQ(ReadFileBytes(At("japanese\\application\\system.ndr")).size(), 970u);

  EXPECT_TRUE(
      ContainsInOrder(log_.text(), {"manager initialized\n", "backup finished\n", "StdVer is put\n",
                                    "ndr is put\n", "ndr is put\n", "Operation succeeded\n"}))
      << log_.text();
  EXPECT_EQ(log_.text().find("Applied :"), std::string::npos);
  // The japanese checker label is exactly the plug-in's CP932 text.
  EXPECT_EQ(log_.text().find("Detected Japanese character corruption"), std::string::npos);
}

// The manifest a success leaves is bound to this start and this folder
// and records every file the run wrote, markers and all.
TEST_F(RunSequenceTest, ASuccessLeavesTheRecordOfWhatItWroteBoundToTheFolder) {
  ASSERT_EQ(Run(folder_), Outcome::kSucceeded) << log_.text();
  Manifest manifest;
  std::string checksum;
  std::string why;
  ASSERT_EQ(ReadManifest(folder_, &manifest, &checksum, &why), ManifestRead::kRead) << why;
  EXPECT_EQ(manifest.runId, StartId());
  EXPECT_EQ(manifest.folderIdentity, FolderIdentity(folder_));
  EXPECT_FALSE(manifest.folderIdentity.empty());
  EXPECT_TRUE(manifest.completed);
  std::vector<std::string> recorded;
  for (const ManifestEntry& entry : manifest.written) {
    recorded.push_back(entry.path);
    EXPECT_EQ(entry.size, ReadFileBytes(folder_ + entry.path).size()) << entry.path;
    EXPECT_EQ(entry.checksum, ChecksumOf(ReadFileBytes(folder_ + entry.path))) << entry.path;
  }
  std::vector<std::string> expected = RewrittenFileSuffixes();
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(recorded, expected);
}

TEST_F(RunSequenceTest, SecondRunReportsAlreadyApplied) {
  ASSERT_EQ(Run(folder_), Outcome::kSucceeded) << log_.text();
  const FileTree configured = SnapshotTree(folder_);
  EXPECT_EQ(Run(folder_), Outcome::kAlreadyApplied);
  EXPECT_EQ(log_.text(),
            "dfa_bu dir exist\nfailed to validate folder japanese"
            "ValidateFolderStructure : Tarvik.exe is already executed\n");
  ExpectUnchanged(configured, folder_);
}

TEST_F(RunSequenceTest, TrailingBackslashAndCp932FolderNames) {
  // ソ of ソフト ends in 0x5C: the folder name must survive every path the
  // run composes.
  const std::string below = temp_ / "\x83\x5C\x83\x74\x83\x67\\Polyvance";
  WriteStockInstall(below);
  const FileTree before = SnapshotTree(below);
  ASSERT_EQ(Run(below + "\\"), Outcome::kSucceeded) << log_.text();
  ExpectTree(ExpectedTreeAfterSuccess(before, false, kStdVerBytes), below);
}

TEST_F(RunSequenceTest, ExistingProbeFileSurvives) {
  WriteFileBytes(At("japanese\\dfa\\try.txt"), "the user's own notes\r\n");
  WriteFileBytes(At("try.txt"), "");
  const FileTree before = SnapshotTree(folder_);
  ASSERT_EQ(Run(folder_), Outcome::kSucceeded) << log_.text();
  ExpectTree(ExpectedTreeAfterSuccess(before, false, kStdVerBytes), folder_);
  EXPECT_EQ(ReadFileBytes(At("japanese\\dfa\\try.txt")), "the user's own notes\r\n");
}

// Variants that must end before anything changes, or be rolled back.
struct UnchangedCase {
  const char* name;
  std::function<void(const std::string& folder)> spoil;
  Outcome outcome;
  std::vector<std::string> log;  // in this order
};

const UnchangedCase kUnchangedCases[] = {
    {"OnlyConfigBackup",
     [](const std::string& f) { MakeDirs(f + "\\config_bu"); },
     Outcome::kFailed,
     {"config_bu dir exist\nValidateFolderStructure : failed\n"}},
    {"OnlyApplicationBackup",
     [](const std::string& f) { MakeDirs(f + "\\english\\application_bu"); },
     Outcome::kFailed,
     {"application_bu dir exist\nfailed to validate folder englishValidateFolderStructure : "
      "failed\n"}},
    {"AnotherVersion",
     [](const std::string& f) { SetCheckerVersion(f, "Ver5.2.1"); },
     Outcome::kVersionMismatch,
     {"manager initialized\nzManager.Execute : failed to check version\n"}},
    {"VersionLineWithTrailingBlank",
     [](const std::string& f) {
       BreakTriggerLine(f, "english\\dfa\\Polyvance_for_NX_Checker.dfa", kStockCheckerVersionLine);
     },
     Outcome::kVersionMismatch,
     {"zManager.Execute : failed to check version\n"}},
    {"TriggerMissingInJapanesePass",
     [](const std::string& f) { BreakJapanesePass(f); },
     Outcome::kFailed,
     {"backup finished\n",
      "Applied : 50 100 200 300 350 375 400 450 700 800 850 900 950 1000 1025 "
      "1050 1075 1100 1200 1250 1300\n",
      "Failed to apply japanese\n", "Operation failed\n",
      "zManager.Execute : failed to execute manager\n"}},
    {"TriggerMissingInEnglishPass",
     [](const std::string& f) {
       BreakTriggerLine(f, "english\\dfa\\Polyvance_for_NX_Healer.dfa",
                        "    ( Integer Parameter ) original_model_manager: 1;");
     },
     Outcome::kFailed,
     {"backup finished\n",
      "Applied : 50 100 200 300 350 375 400 450 700 800 850 900 950 1000 1025 "
      "1050 1075 1200 1250 1300 1350\n",
      "Failed to apply english\n", "Operation failed\n"}},
    {"FailingActionInJapaneseChecker",
     [](const std::string& f) {
       ReplaceStockLine(f, "japanese\\dfa\\Polyvance_for_NX_Checker.dfa",
                        "    ( String )  layer_exp: \"1-256\";",
                        "   ( String )  layer_exp: \"1-256\";");
     },
     Outcome::kFailed,
     {"backup finished\n", "ApplyRule # # # 400 failed\n",
      "Failed to apply Polyvance_for_NX_Checker.dfa\n", "Failed to apply japanese\n",
      "Operation failed\n"}},
    // Not detected by validation; its backup cannot be made, so the run
    // stops before rewriting anything and takes back its own backups.
    {"LeftoverSettingsBackup",
     [](const std::string& f) {
       WriteFileBytes(f + "\\japanese\\settings_bu\\orv_plugin.ini", "from an earlier attempt\r\n");
     },
     Outcome::kFailed,
     {"backup folder of ", " exists already\n", "Backup failed ",
      "Backup failed, nothing was changed\n", "zManager.Execute : failed to execute manager\n"}},
    {"SystemNdrIsAFolder",
     [](const std::string& f) { MakeDirs(f + "\\japanese\\application\\system.ndr"); },
     // Refused before the backup: the apply could not write the marker.
     Outcome::kFailed,
     {"japanese\\application\\system.ndr is not a file\n", "Install Directory is not writable\n",
      "zManager.Execute : failed to execute manager\n"}},
};

class UnchangedTest : public RunSequenceTest,
                      public ::testing::WithParamInterface<UnchangedCase> {};

TEST_P(UnchangedTest, OutcomeLogAndFolderAsBefore) {
  GetParam().spoil(folder_);
  const FileTree before = SnapshotTree(folder_);
  EXPECT_EQ(Run(folder_), GetParam().outcome);
  EXPECT_TRUE(ContainsInOrder(log_.text(), GetParam().log)) << log_.text();
  ExpectUnchanged(before, folder_);
}

INSTANTIATE_TEST_SUITE_P(Variants, UnchangedTest, ::testing::ValuesIn(kUnchangedCases),
                         [](const ::testing::TestParamInfo<UnchangedCase>& p) {
                           return std::string(p.param.name);
                         });

TEST_F(RunSequenceTest, RolledBackLogReadsInOrder) {
  BreakJapanesePass(folder_);
  ASSERT_EQ(Run(folder_), Outcome::kFailed);
  const std::string& log = log_.text();
  // Nothing of the markers: the japanese pass failed before them.
  EXPECT_EQ(log.find("StdVer is put"), std::string::npos);
  const std::size_t backup = log.find("backup finished\n");
  const std::size_t applied = log.find("ApplyRule [UFUNC2KTX] succeeded\n");
  const std::size_t failed = log.find("Failed to apply japanese\n");
  const std::size_t operation = log.find("Operation failed\n");
  ASSERT_NE(backup, std::string::npos);
  EXPECT_LT(backup, applied);
  EXPECT_LT(applied, failed);
  EXPECT_LT(failed, operation);
  // No deletion or rename failed on the way back.
  EXPECT_EQ(log.substr(operation),
            "Operation failed\nzManager.Execute : failed to execute manager\n");
}

TEST_F(RunSequenceTest, EmptyFolderTextFails) {
  EXPECT_EQ(Run(""), Outcome::kFailed);
  EXPECT_TRUE(ContainsInOrder(log_.text(), {"ValidateFolderStructure : failed\n"}));
}

// The folder text and the paths composed from it must fit 259 characters.
TEST_F(RunSequenceTest, FolderTextOf260IsRefusedBeforeValidation) {
  const std::string text = PathOfLength(temp_.path(), 260);
  ASSERT_EQ(text.size(), 260u);
  EXPECT_EQ(Run(text), Outcome::kFailed);
  EXPECT_EQ(log_.text(), "Install Directory text is too long\n");
}

TEST_F(RunSequenceTest, FolderTextOf259IsCarriedInFull) {
  const std::string text = PathOfLength(temp_.path(), 259);
  ASSERT_EQ(text.size(), 259u);
  EXPECT_EQ(Run(text), Outcome::kFailed);
  // Taken as given, not cut short: refused whole, as too long for the paths
  // below it, before anything else.
  EXPECT_EQ(log_.text(), "Install Directory path is too long\n");
}

// The longest composed path is the backup of the partial profile class file:
// 53 characters after the folder text.
class ComposedPathTest : public RunSequenceTest {
 protected:
  std::string ShallowStockAt(std::size_t length) {
    const std::string folder = PathOfLength(temp_.path(), length);
    WriteTree(folder, ShallowStockInstallTree());
    return folder;
  }
};

TEST_F(ComposedPathTest, LongestFittingFolderSucceeds) {
  const std::string folder = ShallowStockAt(259 - 53);
  const FileTree before = SnapshotTree(folder);
  ASSERT_EQ(Run(folder), Outcome::kSucceeded) << log_.text();
  ExpectTree(ExpectedTreeAfterSuccess(before, false, kStdVerBytes), folder);
}

TEST_F(ComposedPathTest, OneCharacterMoreChangesNothing) {
  const std::string folder = ShallowStockAt(260 - 53);
  const FileTree before = SnapshotTree(folder);
  EXPECT_EQ(Run(folder), Outcome::kFailed);
  // Before the journal and the validation: a validation would find no file
  // where a path does not fit, and say that one is missing.
  EXPECT_EQ(log_.text(), "Install Directory path is too long\n");
  ExpectUnchanged(before, folder);
}

TEST_F(ComposedPathTest, DeepApplicationFileThatDoesNotFitItsBackupChangesNothing) {
  const std::string folder = ShallowStockAt(259 - 53);
  // Fits where it is, but not once copied to application_bu.
  const std::string deep = folder + "\\english\\application\\deep";
  WriteFileBytes(PathOfLength(deep, 258), "x");
  const FileTree before = SnapshotTree(folder);
  EXPECT_EQ(Run(folder), Outcome::kFailed);
  EXPECT_TRUE(
      ContainsInOrder(log_.text(), {"Backup failed ", "Backup failed, nothing was changed\n"}))
      << log_.text();
  ExpectUnchanged(before, folder);
}

}  // namespace
