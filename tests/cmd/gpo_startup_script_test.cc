// The deployment scripts under the system's cmd (Wine's, in the Windows
// build), each beside TarvikCmd.exe as in a policy's Startup folder or an
// app's content: deploy/gpo/tarvik-startup.cmd configures, prints nothing,
// appends to "<log folder>\<computer>.log" and ends with TarvikCmd's exit
// code; deploy/intune/install.cmd keeps TarvikCmd.exe where the detection
// script asks it, and does the same.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "run/state/run_journal.h"
#include "tests/common/run_fixture.h"

namespace {

class GpoStartupScriptTest : public StockFolderTest {
 protected:
  // cmd /s /c ""script" "arg" ...": with /s, cmd takes away the outer quotes
  // only, and the script's own quotes stay as they are.
  CmdResult RunScript(const std::string& folder) {
    const std::string script = ExecutableDir() + "\\tarvik-startup.cmd";
    return RunCommandLine("cmd.exe /s /c \"\"" + script + "\" \"" + folder + "\" \"" + logs_ +
                          "\"\"");
  }
  std::string LogText() { return ReadFileBytes(logs_ + "\\" + computer_ + ".log"); }

  ProcessEnv skip_{"TARVIKEXE_SKIP_JPN", nullptr};
  ProcessEnv log_{"TARVIKEXE_WRITE_LOG", nullptr};
  ProcessEnv retries_{"TARVIK_BUSY_RETRIES", "0"};
  // A share's folder as the policy names it: a "$" and blanks in the name.
  std::string logs_ = temp_ / "tarvik logs$";
  std::string computer_ = TheRealPlatform().ComputerName();
};

TEST_F(GpoStartupScriptTest, ConfiguresSilentlyLogsPerComputerAndEndsWithTheCodes) {
  MakeDirs(logs_);
  ASSERT_FALSE(computer_.empty());

  const CmdResult first = RunScript(folder_);
  EXPECT_EQ(first.exitCode, 0) << LogText();
  EXPECT_EQ(first.out, "");
  EXPECT_EQ(first.err, "");
  EXPECT_NE(LogText().find(" outcome: Succeeded. (exit 0) duration "), std::string::npos)
      << LogText();

  // At the next boot: nothing to do, still a success.
  const CmdResult again = RunScript(folder_);
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.out, "");
  EXPECT_NE(LogText().find(" outcome: Tarvik configuration is already applied. (exit 0) duration "),
            std::string::npos);

  const std::string other = temp_ / "other version";
  WriteStockInstall(other);
  SetCheckerVersion(other, "Ver7.0.0");
  EXPECT_EQ(RunScript(other).exitCode, 4);

  const std::string missing = temp_ / "no plug-in";
  const CmdResult none = RunScript(missing);
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.err, "");
  EXPECT_NE(LogText().find(" reason: the install folder " + missing + " does not exist\r\n"),
            std::string::npos)
      << LogText();

  // Busy, and no retries left: 1618 for the caller to retry.
  const std::string busy = temp_ / "busy";
  WriteStockInstall(busy);
  RunJournal journal;
  ASSERT_EQ(journal.Begin(busy), RunJournal::Start::kFresh);
  EXPECT_EQ(RunScript(busy).exitCode, 1618);
  EXPECT_TRUE(journal.Finish());
}

TEST_F(GpoStartupScriptTest, InstallCommandKeepsTarvikCmdForTheDetectionAndConfigures) {
  const std::string home = temp_ / "ProgramData\\Tarvik";
  ProcessEnv keep("TARVIK_HOME", home.c_str());
  const std::string script = ExecutableDir() + "\\install.cmd";
  const auto install = [&](const std::string& folder) {
    return RunCommandLine("cmd.exe /s /c \"\"" + script + "\" \"" + folder + "\"\"");
  };
  const CmdResult first = install(folder_);
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(first.out + first.err, "");
  // What the detection script asks: the kept TarvikCmd --check.
  ASSERT_TRUE(PathExists(home + "\\TarvikCmd.exe"));
  EXPECT_EQ(ReadFileBytes(home + "\\TarvikCmd.exe"),
            ReadFileBytes(ExecutableDir() + "\\TarvikCmd.exe"));
  EXPECT_NE(ReadFileBytes(home + "\\TarvikCmd.log").find(" outcome: Succeeded. (exit 0) duration "),
            std::string::npos);
  EXPECT_EQ(install(folder_).exitCode, 0);
  EXPECT_EQ(install(temp_ / "no plug-in").exitCode, 1);
}

}  // namespace
#endif
