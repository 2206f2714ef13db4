// TarvikCmd as a deployment tool starts it: a child process beside the test
// program, one argument, the outcome on stdout and as the exit code.
#include <functional>
#include <string>

#include "cmd/tarvik_version.h"
#include "tests/common/run_fixture.h"

namespace {

// Runs TarvikCmd on folders on disk and judges it by exit code, output and what became of the
// tree. The usual path is to prepare folder_, take a snapshot, run the command and take a second
// snapshot. That one is compared with ExpectedTreeAfterSuccess, built from the first, or with the
// first itself where nothing may change. The first snapshot must therefore follow all preparation
// and precede the run. kStdVerBytes, line end included, feeds each expected tree.
const std::string kStdVerBytes = std::string(TARVIK_STD_VER) + "\r\n";

// Keeps the process's switch for the japanese pass as the test wants it
// while the child runs, and puts it back afterwards.
class TarvikCmdTest : public StockFolderTest {
 protected:
  ProcessEnv skip_{"TARVIKEXE_SKIP_JPN", nullptr};
};

TEST_F(TarvikCmdTest, StockFolderThenAlreadyApplied) {
  const FileTree before = SnapshotTree(folder_);
  CmdResult first = RunTarvikCmd({folder_});
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(first.out, "Succeeded.\n");
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(SnapshotTree(folder_), ExpectedTreeAfterSuccess(before, false, kStdVerBytes));

  // The second run is measured against the configured tree, not the stock one: it must succeed
  // again and change nothing.
  const FileTree configured = SnapshotTree(folder_);
  CmdResult second = RunTarvikCmd({folder_});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.out, "Tarvik configuration is already applied.\n");
  EXPECT_EQ(SnapshotTree(folder_), configured);
}

TEST_F(TarvikCmdTest, JapanesePassSkippedByTheEnvironment) {
  // The switch need not be a bare 1: with the blank and the letter it must still count, hence true
  // for the expected tree. This local goes out of scope before the fixture's skip_, so the two
  // settings unwind in reverse order.
  ProcessEnv skip("TARVIKEXE_SKIP_JPN", " 1x");
  const FileTree before = SnapshotTree(folder_);
  CmdResult result = RunTarvikCmd({folder_});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(SnapshotTree(folder_), ExpectedTreeAfterSuccess(before, true, kStdVerBytes));
}

TEST_F(TarvikCmdTest, ArgumentIsTakenUnchanged) {
  // A trailing backslash and a CP932 folder name ending in 0x5C (ソ).
  const std::string below = temp_ / "\x83\x5C\\Polyvance";
  WriteStockInstall(below);
  const FileTree before = SnapshotTree(below);
  // The folder name's last byte equals a backslash, so the argument holds two such bytes before
  // Polyvance and one more at its end; splitting or trimming by bytes could reach another folder.
  CmdResult result = RunTarvikCmd({below + "\\"});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(SnapshotTree(below), ExpectedTreeAfterSuccess(before, false, kStdVerBytes));

  // Leading blanks are part of the text: no such folder.
  CmdResult blank = RunTarvikCmd({" " + folder_});
  EXPECT_EQ(blank.exitCode, 1);
  EXPECT_EQ(blank.out, "Failed to apply.\n");
}

struct CmdCase {
  // Becomes part of the test's name, so it must be unique and hold letters, digits or underscores.
  const char* name;
  std::function<void(const std::string& folder)> spoil;
  int exitCode;
  const char* out;
};

const CmdCase kCmdCases[] = {
    {"OnlyConfigBackup", [](const std::string& f) { MakeDirs(f + "\\config_bu"); }, 1,
     "Failed to apply.\n"},
    {"AnotherVersion", [](const std::string& f) { SetCheckerVersion(f, "Ver7.0.0"); }, 4,
     "Version inconsistent.\n"},
    {"TriggerMissingInJapanesePass", [](const std::string& f) { BreakJapanesePass(f); }, 1,
     "Failed to apply.\n"},
    {"LeftoverSettingsBackup", [](const std::string& f) { MakeDirs(f + "\\english\\settings_bu"); },
     1, "Failed to apply.\n"},
    {"MissingChecker",
     [](const std::string& f) { RemovePath(f + "\\japanese\\dfa\\Polyvance_for_NX_Checker.dfa"); },
     1, "Failed to apply.\n"},
};

// WithParamInterface adds just the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class TarvikCmdCaseTest : public TarvikCmdTest, public ::testing::WithParamInterface<CmdCase> {};

TEST_P(TarvikCmdCaseTest, ExitCodeOutputAndFolderUnchanged) {
  GetParam().spoil(folder_);
  // Taken after spoil, so the damage belongs to the baseline: in OnlyConfigBackup the planted
  // config_bu must still be there afterwards.
  const FileTree before = SnapshotTree(folder_);
  CmdResult result = RunTarvikCmd({folder_});
  EXPECT_EQ(result.exitCode, GetParam().exitCode);
  EXPECT_EQ(result.out, GetParam().out);
  EXPECT_EQ(SnapshotTree(folder_), before);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, TarvikCmdCaseTest, ::testing::ValuesIn(kCmdCases),
                         [](const ::testing::TestParamInfo<CmdCase>& p) {
                           return std::string(p.param.name);
                         });

TEST_F(TarvikCmdTest, VersionAndHelp) {
  CmdResult version = RunTarvikCmd({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "TarvikCmd " TARVIK_VERSION_TEXT "\nconfig\\StdVer: " TARVIK_STD_VER "\n");
  for (const char* help : {"--help", "-h", "/?"}) {
    CmdResult result = RunTarvikCmd({help});
    EXPECT_EQ(result.exitCode, 0) << help;
    // rfind with position 0 can match at the start alone, so this asks whether the output begins
    // with the usage line.
    EXPECT_EQ(result.out.rfind("usage: TarvikCmd ", 0), 0u) << help << result.out;
    EXPECT_NE(result.out.find("    64  usage error\n"), std::string::npos) << help;
    EXPECT_EQ(result.err, "") << help;
  }
}

TEST_F(TarvikCmdTest, WrongArgumentCountIsAUsageError) {
  const std::vector<std::string> wrong[] = {{}, {folder_, folder_}};
  for (const auto& args : wrong) {
    CmdResult result = RunTarvikCmd(args);
    EXPECT_EQ(result.exitCode, 64) << args.size();
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("usage: TarvikCmd "), std::string::npos) << result.err;
  }
  // The two-argument case names a real folder, so a run that went ahead with the first argument
  // could leave a backup here.
  EXPECT_FALSE(PathExists(At("config_bu")));
}

}  // namespace
