// The run driver: the version check, the writability probe, the backups and
// the codes of Execute.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "run/backup/backup_manifest.h"
#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "support/install_layout.h"
#include "support/line_io.h"
#include "tests/common/run_fixture.h"
#include "tests/common/stock_install.h"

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
    // A line longer than the reader holds whole is never the version line,
    // and does not hide the one after it.
    {"LongLineBeforeIt",
     std::string(3 * kLongestHeldLine, 'x') + "\r\n    Polyvance for NX( Ver6.0.0 ) Checker\r\n",
     true},
    {"LongLineBeginningWithIt",
     "    Polyvance for NX( Ver6.0.0 ) Checker" + std::string(3 * kLongestHeldLine, ' ') + "\r\n",
     false},
};

class CheckVersionTest : public StockFolderTest,
                         public ::testing::WithParamInterface<VersionCase> {};

TEST_P(CheckVersionTest, FindsOnlyTheExactLine) {
  WriteFileBytes(At(kChecker), GetParam().bytes);
  CConfigManager manager;
  manager.m_strInstDir = folder_;
  bool consistent = !GetParam().consistent;
  EXPECT_EQ(static_cast<int>(manager.CheckVersion(&consistent)), 0);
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
  // Execute as a run makes it, between the taking and the end of the
  // folder's journal.
  ExecuteResult Execute() {
    EXPECT_EQ(manager_.InitializeByKorrelInstDir(folder_.c_str()), InitializeResult::kOk);
    log_.Clear();
    RunJournal journal;
    EXPECT_EQ(TakeInstallFolder(folder_, &journal), ExecuteResult::kOk);
    return EndRunJournal(&journal, manager_.Execute(&journal));
  }
  LogCapture log_;
  PathFaultPlatform platform_;
  CConfigManager manager_;
};

TEST_F(RunDriverTest, CheckVersionErrors) {
  EXPECT_EQ(static_cast<int>(manager_.CheckVersion(nullptr)), 10);
  EXPECT_EQ(log_.text(), "ASSERT FAIL : NULL != pbConsistent\n");

  log_.Clear();
  RemovePath(At(kChecker));
  bool consistent = true;
  EXPECT_EQ(static_cast<int>(manager_.CheckVersion(&consistent)), 20);
  EXPECT_TRUE(consistent) << "left untouched on failure";
  EXPECT_EQ(log_.text(), "ASSERT FAIL : ifs.is_open()\n");
}

TEST_F(RunDriverTest, UnreadableCheckerIsNoVersionMismatch) {
  platform_.FailOn(PathFaultPlatform::Op::kRead, kChecker);
  const FileTree before = SnapshotTree(folder_);
  bool consistent = true;
  EXPECT_EQ(static_cast<int>(manager_.CheckVersion(&consistent)), 20);
  EXPECT_TRUE(consistent);
  EXPECT_EQ(Execute(), ExecuteResult::kVersionUnknown);
  EXPECT_EQ(PerformRun(folder_.c_str()), Outcome::kFailed);
  EXPECT_EQ(SnapshotTree(folder_), before);
}

TEST_F(RunDriverTest, MissingCheckerMeansVersionUnknown) {
  // Possible when the file vanishes between validation and the check.
  RemovePath(At(kChecker));
  EXPECT_EQ(Execute(), ExecuteResult::kVersionUnknown);
  EXPECT_EQ(log_.text(), "ASSERT FAIL : ifs.is_open()\n");
}

TEST_F(RunDriverTest, VersionMismatchWritesNoLineOfItsOwn) {
  SetCheckerVersion(folder_, "Ver6.1.0");
  EXPECT_EQ(Execute(), ExecuteResult::kVersionMismatch);
  EXPECT_EQ(log_.text(), "");
}

// Each of the eight probed folders refusing a new file stops the run
// before anything exists.
class NotWritableTest : public RunDriverTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NotWritableTest, NothingChanges) {
  platform_.FailOn(PathFaultPlatform::Op::kCreateNew, GetParam());
  const FileTree before = SnapshotTree(folder_);
  EXPECT_EQ(Execute(), ExecuteResult::kNotWritable);
  EXPECT_EQ(log_.text(), "Install Directory is not writable\n");
  EXPECT_EQ(SnapshotTree(folder_), before);
}

INSTANTIATE_TEST_SUITE_P(Folders, NotWritableTest,
                         ::testing::Values("Polyvance for NX\\try.txt", "\\config\\try",
                                           "\\japanese\\settings\\try", "\\japanese\\dfa\\try",
                                           "\\japanese\\application\\try",
                                           "\\english\\settings\\try", "\\english\\dfa\\try",
                                           "\\english\\application\\try"));

// A read-only file the run would write over stops it at the writability
// step, named in the log, before any backup exists. The marker files count
// only when they are there.
class ReadOnlyFileTest : public RunDriverTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ReadOnlyFileTest, StopsTheRunBeforeAnythingChanges) {
  const std::string path = At(GetParam());
  if (!PathExists(path)) WriteFileBytes(path, "from an earlier run\r\n");
  SetReadOnlyAttribute(path);
  const FileTree before = SnapshotTree(folder_);
  EXPECT_EQ(Execute(), ExecuteResult::kNotWritable);
  EXPECT_EQ(log_.text(), path + " is read-only\nInstall Directory is not writable\n");
  EXPECT_EQ(SnapshotTree(folder_), before);
  EXPECT_TRUE(HasReadOnlyAttribute(path));
  EXPECT_EQ(PerformRun(folder_.c_str()), Outcome::kFailed);
}

INSTANTIATE_TEST_SUITE_P(Files, ReadOnlyFileTest,
                         ::testing::Values("english\\settings\\orv_plugin.ini",
                                           "english\\dfa\\Polyvance_for_NX_Checker.dfa",
                                           "english\\dfa\\Polyvance_for_NX_Healer.dfa",
                                           "english\\dfa\\Polyvance_for_NX_Healer_Partial.dfa",
                                           "english\\dfa\\Polyvance_for_NX_Profile.dfa",
                                           "english\\dfa\\Polyvance_for_NX_Profile_Partial.dfa",
                                           "japanese\\settings\\orv_plugin.ini",
                                           "japanese\\dfa\\Polyvance_for_NX_Checker.dfa",
                                           "japanese\\dfa\\Polyvance_for_NX_Healer.dfa",
                                           "japanese\\dfa\\Polyvance_for_NX_Healer_Partial.dfa",
                                           "japanese\\dfa\\Polyvance_for_NX_Profile.dfa",
                                           "japanese\\dfa\\Polyvance_for_NX_Profile_Partial.dfa",
                                           "config\\StdVer", "english\\application\\system.ndr",
                                           "japanese\\application\\system.ndr"));

// Read-only files the run only copies do not stop it: the backups carry
// the attribute, the configured folders keep it.
TEST_F(RunDriverTest, ReadOnlyDataFilesAreCopiedWithTheirAttribute) {
  const char* const kData[] = {"config\\polyvance.cfg", "english\\application\\locked.dat"};
  WriteFileBytes(At(kData[1]), "kept\r\n");
  for (const char* data : kData) SetReadOnlyAttribute(At(data));
  EXPECT_EQ(Execute(), ExecuteResult::kOk) << log_.text();
  for (const char* data : kData) {
    SCOPED_TRACE(data);
    EXPECT_TRUE(HasReadOnlyAttribute(At(data)));
    const std::string relative = data;
    const std::size_t slash = relative.rfind('\\');
    const std::string copy = relative.substr(0, slash) + "_bu" + relative.substr(slash);
    EXPECT_TRUE(HasReadOnlyAttribute(At(copy)));
    EXPECT_EQ(ReadFileBytes(At(copy)), ReadFileBytes(At(data)));
  }
}

// A failing apply puts back a folder holding read-only files whole, the
// attribute included: the rollback may delete what its backup restores.
TEST_F(RunDriverTest, RollbackRestoresFoldersHoldingReadOnlyFiles) {
  WriteFileBytes(At("english\\application\\locked.dat"), "kept\r\n");
  WriteFileBytes(At("english\\application\\sub\\deep.dat"), "deep\r\n");
  SetReadOnlyAttribute(At("english\\application\\locked.dat"));
  SetReadOnlyAttribute(At("english\\application\\sub\\deep.dat"));
  SetReadOnlyAttribute(At("config\\polyvance.cfg"));
  BreakJapanesePass(folder_);
  const FileTree before = SnapshotTree(folder_);
  EXPECT_EQ(Execute(), ExecuteResult::kApplyFailed);
  EXPECT_EQ(SnapshotTree(folder_), before);
  for (const char* data : {"english\\application\\locked.dat",
                           "english\\application\\sub\\deep.dat", "config\\polyvance.cfg"}) {
    EXPECT_TRUE(HasReadOnlyAttribute(At(data))) << data;
  }
  const std::string log = log_.text();
  EXPECT_NE(log.find("Operation failed\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("failed to Delete"), std::string::npos) << log;
  EXPECT_EQ(log.find("failed to rename"), std::string::npos) << log;
}

#ifdef _WIN32
// A configuration file named in another case than the layout's, which the
// apply opens it by (Windows matches names in either case): the rollback
// takes it for the file the apply rewrote, never for one the run made, and
// puts back its bytes under its own name.
TEST_F(RunDriverTest, RollbackKeepsTheNamesOfFilesInAnotherCase) {
  // Through another name: a move to the same name in another case may
  // leave the name as it was.
  ASSERT_TRUE(CurrentPlatform().MoveNoReplace(At("english\\settings\\orv_plugin.ini"),
                                              At("english\\settings\\renamed.tmp")));
  ASSERT_TRUE(CurrentPlatform().MoveNoReplace(At("english\\settings\\renamed.tmp"),
                                              At("english\\settings\\ORV_Plugin.INI")));
  BreakJapanesePass(folder_);
  const FileTree before = SnapshotTree(folder_);
  ASSERT_EQ(before.count("english\\settings\\ORV_Plugin.INI"), 1u);
  EXPECT_EQ(Execute(), ExecuteResult::kApplyFailed);
  EXPECT_EQ(SnapshotTree(folder_), before);
}
#endif

// A backup that fails after an earlier folder's copy took a read-only
// file: that copy is the run's own and goes again, so nothing is left.
TEST_F(RunDriverTest, FailedBackupRemovesItsReadOnlyCopies) {
  SetReadOnlyAttribute(At("config\\polyvance.cfg"));
  platform_.FailOn(PathFaultPlatform::Op::kCopyFile, "english\\dfa\\Polyvance_for_NX_Profile.dfa");
  const FileTree before = SnapshotTree(folder_);
  EXPECT_EQ(Execute(), ExecuteResult::kBackupFailed);
  EXPECT_TRUE(
      ContainsInOrder(log_.text(), {"Backup failed ", "Backup failed, nothing was changed\n"}))
      << log_.text();
  EXPECT_EQ(SnapshotTree(folder_), before);
  EXPECT_TRUE(HasReadOnlyAttribute(At("config\\polyvance.cfg")));
}

#ifndef _WIN32
// A configuration folder that is itself a link (here to an application
// folder shared with other installs): its rollback would empty the shared
// folder and leave a plain folder in the link's place. The run refuses it
// before anything changes. Links are made from the POSIX side only.
TEST_F(RunDriverTest, ConfigurationFolderThatIsALinkIsRefused) {
  const auto host = [](std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return std::filesystem::path(path);
  };
  const std::string link = At("english\\application");
  const std::string shared = temp_ / "shared application";
  std::filesystem::rename(host(link), host(shared));
  std::filesystem::create_directory_symlink(host(shared), host(link));
  // An apply that would fail, so that a run through the link would roll back.
  BreakJapanesePass(folder_);
  const FileTree sharedBefore = SnapshotTree(shared);
  const FileTree before = SnapshotTree(folder_);

  EXPECT_EQ(Execute(), ExecuteResult::kBackupFailed);
  EXPECT_TRUE(ContainsInOrder(log_.text(),
                              {"failed to copy link " + link + "\n", "Backup failed " + link + "\n",
                               "Backup failed, nothing was changed\n"}))
      << log_.text();
  EXPECT_EQ(log_.text().find("backup finished"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_symlink(host(link)));
  EXPECT_EQ(SnapshotTree(shared), sharedBefore);
  EXPECT_EQ(SnapshotTree(folder_), before);
  for (const std::string& folder : StockConfigFolders()) {
    EXPECT_FALSE(PathExists(At(folder + "_bu"))) << folder;
  }
}
#endif

TEST_F(RunDriverTest, ProbeNeverTouchesAnExistingFile) {
  struct {
    const char* name;
    std::function<void(const std::string&)> prepare;
  } const cases[] = {
      {"fresh folder", [](const std::string&) {}},
      {"try.txt present",
       [](const std::string& f) { WriteFileBytes(f + "\\try.txt", "keep me\r\n"); }},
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

TEST_F(RunDriverTest, SuccessfulExecuteLeavesABackupOfEachFolderAndNoProbeFile) {
  EXPECT_EQ(Execute(), ExecuteResult::kOk) << log_.text();
  const FileTree after = SnapshotTree(folder_);
  int backups = 0;
  for (const auto& entry : after) {
    const std::string& path = entry.first;
    if (path.size() > 3 && path.compare(path.size() - 3, 3, "_bu") == 0) ++backups;
    EXPECT_EQ(path.find("try"), std::string::npos) << path;
    EXPECT_EQ(path.find("_cp"), std::string::npos) << path;
  }
  EXPECT_EQ(backups, static_cast<int>(StockConfigFolders().size()));
  EXPECT_TRUE(ContainsInOrder(log_.text(), {"backup finished\n", "Operation succeeded\n"}));
}

// The files a run changes or creates outside its backups are exactly the
// install layout's list of files it writes over: the list the read-only
// check, the durable backup copies and the restore's comparison work from.
// A file missing from it (a marker, the last class file) would be written
// over unchecked and unflushed.
TEST_F(RunDriverTest, TheFilesARunChangesAreTheFilesItWritesOver) {
  const FileTree before = SnapshotTree(folder_);
  EXPECT_EQ(Execute(), ExecuteResult::kOk) << log_.text();
  std::set<std::string> changed;
  for (const auto& entry : SnapshotTree(folder_)) {
    const std::string suffix = "\\" + entry.first;
    const bool inBackup = suffix.find("_bu\\") != std::string::npos ||
                          (suffix.size() > 3 && suffix.compare(suffix.size() - 3, 3, "_bu") == 0);
    if (inBackup || folder_ + suffix == ManifestPath(folder_)) continue;
    const auto old = before.find(entry.first);
    if (old == before.end() || old->second != entry.second) changed.insert(suffix);
  }
  const std::set<std::string> listed(RewrittenFileSuffixes().begin(),
                                     RewrittenFileSuffixes().end());
  EXPECT_EQ(changed, listed);
}

// A copy that fails part way: the backups made so far, and the partial one,
// are removed again; nothing was rewritten.
class BackupFailureTest : public RunDriverTest,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(BackupFailureTest, StopsBeforeTheApplyAndLeavesNoBackup) {
  platform_.FailOn(PathFaultPlatform::Op::kCopyFile, GetParam());
  const FileTree before = SnapshotTree(folder_);
  EXPECT_EQ(Execute(), ExecuteResult::kBackupFailed);
  EXPECT_TRUE(ContainsInOrder(log_.text(), {"failed to CopyFile ", "Backup failed ",
                                            "Backup failed, nothing was changed\n"}))
      << log_.text();
  EXPECT_EQ(log_.text().find("backup finished"), std::string::npos);
  EXPECT_EQ(SnapshotTree(folder_), before);
}

INSTANTIATE_TEST_SUITE_P(Files, BackupFailureTest,
                         ::testing::Values("config\\polyvance.cfg",
                                           "japanese\\settings\\orv_plugin.ini",
                                           "english\\application\\bitmaps\\check.bmp",
                                           "english\\dfa\\Polyvance_for_NX_Profile.dfa"));

TEST_F(RunDriverTest, BackupCopiesTheTreeBesideTheFolder) {
  const std::string folder = At("english\\application");
  EXPECT_EQ(static_cast<int>(manager_.Backup(folder.c_str())), 0);
  EXPECT_EQ(SnapshotTree(folder + "_bu"), SnapshotTree(folder));
  // A second backup of the same folder cannot replace the first, and takes
  // away its own partial copy.
  WriteFileBytes(folder + "\\added.dat", "not in the first backup\r\n");
  EXPECT_EQ(static_cast<int>(manager_.Backup(folder.c_str())), 10);
  EXPECT_TRUE(
      ContainsInOrder(log_.text(), {"failed to rename ", "Backup failed " + folder + "\n"}));
  EXPECT_FALSE(PathExists(folder + "~bu"));
  EXPECT_FALSE(PathExists(folder + "_bu\\added.dat"));
}

}  // namespace
