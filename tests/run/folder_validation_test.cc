// Install-folder validation: each defect of a stock folder gives its code
// and its log lines, and the first defect in the fixed order wins.
#include <functional>
#include <string>

#include "run/steps/config_manager.h"
#include "tests/common/run_fixture.h"

namespace {

// One row of the table below. In the rows expecting code 0 the log is empty; the others name the
// defect in the log.
struct ValidationCase {
  // Becomes part of the generated test name, so it has to be unique in the table and made of
  // letters, digits or underscores only.
  const char* name;
  std::function<void(const std::string& folder)> spoil;
  // Compared with the result of ValidateFolderStructure cast to int.
  int code;
  // The whole captured text, not a part of it, so an extra line fails the test. A defect inside a
  // language folder adds a second line naming that folder, without a line end; the config defects
  // are one line that has one.
  const char* log;
};

// Also used on whole folders such as "english" and "config", so it has to take a tree away, not
// just a file. The separator is added here, so the relative path must not begin with one.
void Remove(const std::string& folder, const char* relative) {
  RemovePath(folder + "\\" + relative);
}
void MakeDir(const std::string& folder, const char* relative) {
  MakeDirs(folder + "\\" + relative);
}
// The content does not matter. What counts is that a file now holds a name that validation looks
// for as a folder.
void MakeFile(const std::string& folder, const char* relative) {
  WriteFileBytes(folder + "\\" + relative, "not a folder\r\n");
}
// A folder standing where a file is expected.
void FileToDir(const std::string& folder, const char* relative) {
  // The file has to go first, because a folder cannot be made under a name that a file still
  // holds.
  Remove(folder, relative);
  MakeDir(folder, relative);
}
void DirToFile(const std::string& folder, const char* relative) {
  // The folder has to go first here too: a file cannot be written under the name of an existing
  // folder.
  Remove(folder, relative);
  MakeFile(folder, relative);
}

// Both languages share the codes, so only the second log line tells them apart: a missing
// orv_plugin.ini gives 5 in either folder. A new check in the validation needs a row here, and its
// place in the fixed order matters to the rows with several defects.
const ValidationCase kCases[] = {
    {"StockFolder", [](const std::string&) {}, 0, ""},
    {"JapaneseSettingsMissing",
     [](const std::string& f) { Remove(f, "japanese\\settings\\orv_plugin.ini"); }, 5,
     "orv_plugin.ini doesn't exist\nfailed to validate folder japanese"},
    {"SettingsFileIsAFolder",
     [](const std::string& f) { FileToDir(f, "japanese\\settings\\orv_plugin.ini"); }, 5,
     "orv_plugin.ini doesn't exist\nfailed to validate folder japanese"},
    {"JapaneseCheckerMissing",
     [](const std::string& f) { Remove(f, "japanese\\dfa\\Polyvance_for_NX_Checker.dfa"); }, 10,
     "Polyvance_for_NX_Checker.dfa doesn't exist\nfailed to validate folder japanese"},
    {"EnglishHealerMissing",
     [](const std::string& f) { Remove(f, "english\\dfa\\Polyvance_for_NX_Healer.dfa"); }, 20,
     "Polyvance_for_NX_Healer.dfa doesn't exist\nfailed to validate folder english"},
    {"PartialHealerIsAFolder",
     [](const std::string& f) {
       // A folder under the right name is no substitute for the file: the expected code and text
       // are those of a missing file.
       FileToDir(f, "english\\dfa\\Polyvance_for_NX_Healer_Partial.dfa");
     },
     25, "Polyvance_for_NX_Healer_Partial.dfa doesn't exist\nfailed to validate folder english"},
    {"ProfileMissing",
     [](const std::string& f) { Remove(f, "japanese\\dfa\\Polyvance_for_NX_Profile.dfa"); }, 30,
     "Polyvance_for_NX_Profile.dfa doesn't exist\nfailed to validate folder japanese"},
    {"PartialProfileMissing",
     [](const std::string& f) { Remove(f, "english\\dfa\\Polyvance_for_NX_Profile_Partial.dfa"); },
     35, "Polyvance_for_NX_Profile_Partial.dfa doesn't exist\nfailed to validate folder english"},
    {"ApplicationMissing", [](const std::string& f) { Remove(f, "japanese\\application"); }, 50,
     "directory application doesn't exist\nfailed to validate folder japanese"},
    {"ApplicationIsAFile", [](const std::string& f) { DirToFile(f, "english\\application"); }, 50,
     "directory application doesn't exist\nfailed to validate folder english"},
    {"JapaneseDfaBackupPresent", [](const std::string& f) { MakeDir(f, "japanese\\dfa_bu"); }, 60,
     "dfa_bu dir exist\nfailed to validate folder japanese"},
    {"EnglishDfaBackupPresent", [](const std::string& f) { MakeDir(f, "english\\dfa_bu"); }, 60,
     "dfa_bu dir exist\nfailed to validate folder english"},
    {"FileNamedDfaBackupDoesNotCount",
     [](const std::string& f) { MakeFile(f, "japanese\\dfa_bu"); }, 0, ""},
    {"ApplicationBackupPresent",
     [](const std::string& f) { MakeDir(f, "japanese\\application_bu"); }, 80,
     "application_bu dir exist\nfailed to validate folder japanese"},
    {"FileNamedApplicationBackupDoesNotCount",
     [](const std::string& f) { MakeFile(f, "english\\application_bu"); }, 0, ""},
    {"ConfigMissing", [](const std::string& f) { Remove(f, "config"); }, 40,
     "directory config doesn't exist\n"},
    {"ConfigIsAFile", [](const std::string& f) { DirToFile(f, "config"); }, 40,
     "directory config doesn't exist\n"},
    {"ConfigBackupPresent", [](const std::string& f) { MakeDir(f, "config_bu"); }, 70,
     "config_bu dir exist\n"},
    {"FileNamedConfigBackupDoesNotCount", [](const std::string& f) { MakeFile(f, "config_bu"); }, 0,
     ""},
    // Not a sign of an earlier run; the backup meets it later.
    {"LeftoverSettingsBackupNotDetected",
     [](const std::string& f) { MakeDir(f, "japanese\\settings_bu"); }, 0, ""},
    {"EnglishFolderMissing", [](const std::string& f) { Remove(f, "english"); }, 5,
     "orv_plugin.ini doesn't exist\nfailed to validate folder english"},
    {"JapaneseDefectHidesTheRest",
     [](const std::string& f) {
       // Alone, these three defects would give 20, 5 and 40. The expected 20 shows that the
       // japanese folder is checked before the english one and config, and that the order of the
       // checks decides, not the smallest code.
       Remove(f, "japanese\\dfa\\Polyvance_for_NX_Healer.dfa");
       Remove(f, "english\\settings\\orv_plugin.ini");
       Remove(f, "config");
     },
     20, "Polyvance_for_NX_Healer.dfa doesn't exist\nfailed to validate folder japanese"},
    {"FirstDefectOfALanguageWins",
     [](const std::string& f) {
       // Both defects are in one language: 30 for the profile wins over 50 for the application
       // folder.
       Remove(f, "english\\dfa\\Polyvance_for_NX_Profile.dfa");
       Remove(f, "english\\application");
     },
     30, "Polyvance_for_NX_Profile.dfa doesn't exist\nfailed to validate folder english"},
    {"AllBackupsOfASuccessfulRun",
     [](const std::string& f) {
       // The backup folders are made empty, since their mere presence as directories is enough to
       // be reported. Of the several that exist, the japanese dfa_bu is the one named.
       for (const std::string& folder : StockConfigFolders()) MakeDirs(f + "\\" + folder + "_bu");
     },
     60, "dfa_bu dir exist\nfailed to validate folder japanese"},
};

// WithParamInterface is used instead of TestWithParam because StockFolderTest already brings the
// Test base, and a second one would make the class ambiguous.
class ValidationTest : public StockFolderTest,
                       public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(ValidationTest, CodeAndLogLines) {
  GetParam().spoil(folder_);
  // Taken after the spoiling, so that the comparison at the end covers only what validation itself
  // does to the folder.
  const FileTree before = SnapshotTree(folder_);
  LogCapture log;
  CConfigManager manager;
  EXPECT_EQ(static_cast<int>(manager.ValidateFolderStructure(folder_.c_str())), GetParam().code);
  EXPECT_EQ(log.text(), GetParam().log);
  // Holds for the failing rows as well: the path is stored whatever the result.
  EXPECT_EQ(manager.m_strInstDir, folder_);
  EXPECT_EQ(SnapshotTree(folder_), before) << "validation must change nothing";
}

INSTANTIATE_TEST_SUITE_P(Defects, ValidationTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ValidationCase>& p) {
                           // The row names are already valid test names, so they are passed on as
                           // they are.
                           return std::string(p.param.name);
                         });

// The path is neither rejected nor trimmed: validation succeeds and the stored text still ends in
// the backslash.
TEST_F(StockFolderTest, TrailingBackslashIsUsedUnchanged) {
  CConfigManager manager;
  const std::string text = folder_ + "\\";
  EXPECT_EQ(static_cast<int>(manager.ValidateFolderStructure(text.c_str())), 0);
  EXPECT_EQ(manager.m_strInstDir, text);
}

TEST_F(StockFolderTest, ManagerKeepsTheTextOfAFailedValidation) {
  CConfigManager manager;
  // A value left from before, so that the last check proves the failed call replaced it rather
  // than left it alone.
  manager.m_strInstDir = "earlier";
  const std::string text = folder_ + "\\nowhere";
  // Nothing exists below this path, so the first check in the order fails, the one for the
  // japanese orv_plugin.ini, and its code is 5.
  EXPECT_EQ(static_cast<int>(manager.ValidateFolderStructure(text.c_str())), 5);
  EXPECT_EQ(manager.m_strInstDir, text);
}

// The two path tests are not opposites. A missing path, a path leading through a file and an empty
// string are neither directory nor file, so code that needs a file cannot ask for "not a
// directory" instead.
TEST_F(StockFolderTest, PathTestsLookAtOneKindEach) {
  struct {
    std::string path;
    bool directory;
    bool file;
  } const cases[] = {
      {folder_, true, false},
      {At("config"), true, false},
      {At("config\\polyvance.cfg"), false, true},
      {At("english\\dfa\\Polyvance_for_NX_Checker.dfa"), false, true},
      {At("missing"), false, false},
      {At("config\\polyvance.cfg\\below"), false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    // The path is printed on failure, because the loop would otherwise not tell which entry
    // failed.
    EXPECT_EQ(IsDirectory(c.path.c_str()), c.directory) << c.path;
    EXPECT_EQ(IsRegularFile(c.path.c_str()), c.file) << c.path;
  }
}

}  // namespace
