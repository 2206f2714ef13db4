// The run driver: the version check, the writability probe, the backups and
// the codes of Execute.
#include <functional>
#include <string>

#include "run/config_manager.h"
#include "tests/run/run_fixture.h"

namespace {

const char kChecker[] = "english\\dfa\\Polyvance_for_NX_Checker.dfa";

struct VersionCase {
  const char* name;
  std::string bytes;
  bool consistent;
};

const VersionCase kVersionCases[] = {
    {"CrLf", "#! NX/KF 4.0\r\n    Polyvance for NX( Ver6.0.0 ) Checker\r\n#-\r\n", true},
    {"BareLf", "    Polyvance for NX( Ver6.0.0 ) Checker\n", true},
    {"LastLineWithoutLineEnd", "x\r\n    Polyvance for NX( Ver6.0.0 ) Checker", true},
    {"TrailingBlank", "    Polyvance for NX( Ver6.0.0 ) Checker \r\n", false},
    {"OtherVersion", "    Polyvance for NX( Ver6.0.1 ) Checker\r\n", false},
    {"OtherCase", "    Polyvance for NX( ver6.0.0 ) Checker\r\n", false},
    {"AlreadyMarked", "    Polyvance for NX( Ver6.0.0(t) ) Checker\r\n", false},
    {"HealerLineOnly", "    Polyvance for NX( Ver6.0.0 ) Healer\r\n", false},
    {"CrBeforeCrLf", "    Polyvance for NX( Ver6.0.0 ) Checker\r\r\n", false},
    {"Empty", "", false},
};

class CheckVersionTest : public StockFolderTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(CheckVersionTest, FindsOnlyTheExactLine) {
  WriteFileBytes(At(kChecker), GetParam().bytes);
  CConfigManager manager;
  manager.m_strInstDir = folder_;
  bool consistent = !GetParam().consistent;
  EXPECT_EQ(manager.CheckVersion(&consistent), 0);
  EXPECT_EQ(consistent, GetParam().consistent);
}

INSTANTIATE_TEST_SUITE_P(Lines, CheckVersionTest, ::testing::ValuesIn(kVersionCases),
                         [](const ::testing::TestParamInfo<VersionCase>& p) {
                           return std::string(p.param.name);
                         });

class RunDriverTest : public StockFolderTest {
 protected:
  void SetUp() override {
    StockFolderTest::SetUp();
    platform_.UnsetEnv("TARVIKEXE_SKIP_JPN");
    manager_.m_strInstDir = folder_;
  }
  int Execute() {
    EXPECT_EQ(manager_.InitializeByKorrelInstDir(folder_.c_str()), 0);
    log_.Clear();
    return manager_.Execute();
  }
  LogCapture log_;
  ScriptedPlatform platform_;
  CConfigManager manager_;
};

TEST_F(RunDriverTest, CheckVersionErrors) {
  EXPECT_EQ(manager_.CheckVersion(nullptr), 10);
  EXPECT_EQ(log_.text(), "ASSERT FAIL : NULL != pbConsistent\n");

  log_.Clear();
  RemovePath(At(kChecker));
  bool consistent = true;
  EXPECT_EQ(manager_.CheckVersion(&consistent), 20);
  EXPECT_TRUE(consistent) << "left untouched on failure";
  EXPECT_EQ(log_.text(), "ASSERT FAIL : ifs.is_open()\n");
}

TEST_F(RunDriverTest, UnreadableCheckerIsNoVersionMismatch) {
  platform_.FailOn(ScriptedPlatform::Op::kRead, kChecker);
  const FileTree before = SnapshotTree(folder_);
  bool consistent = true;
  EXPECT_EQ(manager_.CheckVersion(&consistent), 20);
  EXPECT_TRUE(consistent);
  EXPECT_EQ(Execute(), kExecuteVersionUnknown);
  EXPECT_EQ(PerformRun(folder_.c_str()), Outcome::kFailed);
  EXPECT_EQ(SnapshotTree(folder_), before);
}

TEST_F(RunDriverTest, MissingCheckerMeansVersionUnknown) {
  // Possible when the file vanishes between validation and the check.
  RemovePath(At(kChecker));
  EXPECT_EQ(Execute(), kExecuteVersionUnknown);
  EXPECT_EQ(log_.text(), "ASSERT FAIL : ifs.is_open()\n");
}

TEST_F(RunDriverTest, VersionMismatchWritesNoLineOfItsOwn) {
  SetCheckerVersion(folder_, "Ver6.1.0");
  EXPECT_EQ(Execute(), kExecuteVersionMismatch);
  EXPECT_EQ(log_.text(), "");
}

// Each of the eight probed folders refusing a new file stops the run
// before anything exists.
class NotWritableTest : public RunDriverTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NotWritableTest, NothingChanges) {
  platform_.FailOn(ScriptedPlatform::Op::kCreateNew, GetParam());
  const FileTree before = SnapshotTree(folder_);
  EXPECT_EQ(Execute(), kExecuteNotWritable);
  EXPECT_EQ(log_.text(), "Install Directory is not writable\n");
  EXPECT_EQ(SnapshotTree(folder_), before);
}

INSTANTIATE_TEST_SUITE_P(Folders, NotWritableTest,
                         ::testing::Values("Polyvance for NX\\try.txt", "\\config\\try",
                                           "\\japanese\\settings\\try", "\\japanese\\dfa\\try",
                                           "\\japanese\\application\\try", "\\english\\settings\\try",
                                           "\\english\\dfa\\try", "\\english\\application\\try"));

TEST_F(RunDriverTest, ProbeNeverTouchesAnExistingFile) {
  struct {
    const char* name;
    std::function<void(const std::string&)> prepare;
  } const cases[] = {
      {"fresh folder", [](const std::string&) {}},
      {"try.txt present", [](const std::string& f) { WriteFileBytes(f + "\\try.txt", "keep me\r\n"); }},
      {"try.txt and try1.txt present",
       [](const std::string& f) {
         WriteFileBytes(f + "\\try.txt", "keep me\r\n");
         WriteFileBytes(f + "\\try1.txt", "and me\r\n");
       }},
      {"a folder named try.txt", [](const std::string& f) { MakeDirs(f + "\\try.txt"); }},
  };
  for (const auto& c : cases) {
    TempDir folder;
    c.prepare(folder.path());
    const FileTree before = SnapshotTree(folder.path());
    EXPECT_TRUE(IsWritable(folder.path().c_str())) << c.name;
    EXPECT_EQ(SnapshotTree(folder.path()), before) << c.name;
  }
  EXPECT_FALSE(IsWritable((folder_ + "\\missing").c_str()));
  EXPECT_FALSE(IsWritable(PathOfLength(temp_.path(), 252).c_str()))
      << "a probe path of 260 characters does not fit";
}

TEST_F(RunDriverTest, SuccessfulExecuteLeavesSevenBackupsAndNoProbeFile) {
  EXPECT_EQ(Execute(), 0) << log_.text();
  const FileTree after = SnapshotTree(folder_);
  int backups = 0;
  for (const auto& entry : after) {
    const std::string& path = entry.first;
    if (path.size() > 3 && path.compare(path.size() - 3, 3, "_bu") == 0) ++backups;
    EXPECT_EQ(path.find("try"), std::string::npos) << path;
    EXPECT_EQ(path.find("_cp"), std::string::npos) << path;
  }
  EXPECT_EQ(backups, 7);
  EXPECT_TRUE(ContainsInOrder(log_.text(), {"backup finished\n", "Operation succeeded\n"}));
}

// A copy that fails part way: the backups made so far, and the partial one,
// are removed again; nothing was rewritten.
class BackupFailureTest : public RunDriverTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BackupFailureTest, StopsBeforeTheApplyAndLeavesNoBackup) {
  platform_.FailOn(ScriptedPlatform::Op::kCopyFile, GetParam());
  const FileTree before = SnapshotTree(folder_);
  EXPECT_EQ(Execute(), kExecuteBackupFailed);
  EXPECT_TRUE(ContainsInOrder(log_.text(), {"failed to CopyFile ", "Backup failed ",
                                            "Backup failed, nothing was changed\n"}))
      << log_.text();
  EXPECT_EQ(log_.text().find("backup finished"), std::string::npos);
  EXPECT_EQ(SnapshotTree(folder_), before);
}

INSTANTIATE_TEST_SUITE_P(Files, BackupFailureTest,
                         ::testing::Values("config\\polyvance.cfg", "japanese\\settings\\orv_plugin.ini",
                                           "english\\application\\bitmaps\\check.bmp",
                                           "english\\dfa\\Polyvance_for_NX_Profile.dfa"));

TEST_F(RunDriverTest, BackupCopiesTheTreeBesideTheFolder) {
  const std::string folder = At("english\\application");
  EXPECT_EQ(manager_.Backup(folder.c_str()), 0);
  EXPECT_EQ(SnapshotTree(folder + "_bu"), SnapshotTree(folder));
  // A second backup of the same folder cannot replace the first.
  EXPECT_EQ(manager_.Backup(folder.c_str()), 10);
  EXPECT_TRUE(ContainsInOrder(log_.text(), {"failed to CreateDirectory ", "Backup failed " + folder + "\n"}));
}

}  // namespace
