// The deployment scripts under the system's cmd (Wine's, in the Windows
// build), each beside TarvikCmd.exe as in a policy's Startup folder or an
// app's content: deploy/gpo/tarvik-startup.cmd configures, prints nothing,
// appends to "<log folder>\<computer>.log" and ends with TarvikCmd's exit
// code, or skips a host without the plug-in when told to (the Win32 app's
// commands: intune_commands_test.cc).
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>

#include "tests/common/host_stand_ins.h"
#include "tests/common/run_fixture.h"

namespace {

class GpoStartupScriptTest : public StockFolderTest {
 protected:
  // cmd /s /c ""script" "arg" ...": with /s, cmd takes away the outer quotes
  // only, and the script's own quotes stay as they are.
  CmdResult RunScript(const std::string& folder, const std::string& missingPlugin = "") {
    const std::string script = ExecutableDir() + "\\tarvik-startup.cmd";
    return RunCommandLine("cmd.exe /s /c \"\"" + script + "\" \"" + folder + "\" \"" + logs_ +
                          "\"" + (missingPlugin.empty() ? "" : " " + missingPlugin) + "\"");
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
  HostStandIns hosts;
  ASSERT_NO_FATAL_FAILURE(MakeHostStandIns(temp_, &hosts));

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

  EXPECT_EQ(RunScript(hosts.otherVersion).exitCode, 4);

  const std::string& missing = hosts.missing;
  const CmdResult none = RunScript(missing);
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.err, "");
  EXPECT_NE(LogText().find(" reason: the install folder " + missing + " does not exist\r\n"),
            std::string::npos)
      << LogText();

  // Busy, and no retries left: 1618 for the caller to retry.
  EXPECT_EQ(RunScript(hosts.busy).exitCode, 1618);
  EXPECT_TRUE(hosts.busyRun.Finish());
}

TEST_F(GpoStartupScriptTest, AHostWithoutThePlugInFailsOrIsSkippedAsTold) {
  MakeDirs(logs_);
  const std::string missing = temp_ / "no plug-in";
  struct Case {
    const char* missingPlugin;  // the third parameter
    std::string folder;
    int exitCode;
    const char* appended;  // in what the start adds to the log; "" nothing
  };
  const Case cases[] = {
      {"skip", missing, 0, " tarvik-startup.cmd: skipped: no plug-in on this host"},
      {"", missing, 1, " does not exist\r\n"},
      {"fail", missing, 1, " does not exist\r\n"},
      {"SKIP", folder_, 0, " outcome: Succeeded."},
      {"sometimes", missing, 64, ""},
      {"sometimes", folder_, 64, ""},
  };
  for (const Case& c : cases) {
    const std::string logPath = logs_ + "\\" + computer_ + ".log";
    const std::string before = PathExists(logPath) ? LogText() : "";
    const CmdResult result = RunScript(c.folder, c.missingPlugin);
    const std::string after = PathExists(logPath) ? LogText() : "";
    ASSERT_EQ(after.compare(0, before.size(), before), 0) << c.missingPlugin;
    const std::string added = after.substr(before.size());
    EXPECT_EQ(result.exitCode, c.exitCode) << c.missingPlugin << " " << c.folder;
    EXPECT_EQ(result.out + result.err, "") << c.missingPlugin;
    if (*c.appended == '\0') {
      EXPECT_EQ(added, "") << c.missingPlugin;
    } else {
      EXPECT_NE(added.find(c.appended), std::string::npos) << c.missingPlugin << ": " << added;
    }
    if (c.exitCode == 0 && c.folder == missing) {
      // One line that names the computer and the folder; no TarvikCmd start.
      EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
      EXPECT_NE(added.find(computer_ + " tarvik-startup.cmd: "), std::string::npos) << added;
      EXPECT_NE(added.find(missing), std::string::npos) << added;
      EXPECT_EQ(added.substr(added.size() - 2), "\r\n");
    }
  }
  EXPECT_FALSE(PathExists(missing));
}

}  // namespace
#endif
