// The Win32 app's commands under the system's cmd (Wine's, in the Windows
// build), beside TarvikCmd.exe as in an app's content:
// deploy/intune/install.cmd keeps TarvikCmd.exe where only administrators
// may change it, records it for the detection script and configures;
// deploy/intune/uninstall.cmd puts the folder back and removes both.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>

#include "cmd/exit_codes.h"
#include "run/state/run_journal.h"
#include "tests/common/host_stand_ins.h"
#include "tests/common/run_fixture.h"
#include "tests/common/sha256.h"

namespace {

// install.cmd and uninstall.cmd beside TarvikCmd.exe, as in an app's
// content, with a home and a record of the test's own (TARVIK_HOME,
// TARVIK_KEY: an HKCU key, so that tests at once do not share it), and
// stand-ins of certutil and icacls first on the PATH (Wine's hash nothing
// and change nothing).
class IntuneCommandsTest : public StockFolderTest {
 protected:
  void TearDown() override { RunCommandLine("reg.exe delete \"" + key_ + "\" /f /reg:64"); }

  CmdResult Run(const char* script, const std::string& folder) {
    return RunCommandLine("cmd.exe /s /c \"\"" + ExecutableDir() + "\\" + script + "\" \"" +
                          folder + "\"\"");
  }
  // A value of the record, as reg.exe shows it; "" when there is none.
  std::string Recorded(const std::string& name) {
    const CmdResult shown =
        RunCommandLine("reg.exe query \"" + key_ + "\" /v " + name + " /reg:64");
    std::istringstream lines(shown.out);
    std::string line;
    const std::string type = "    REG_SZ    ";
    while (std::getline(lines, line)) {
      const std::string lead = "    " + name + type;
      if (line.rfind(lead, 0) == 0) return line.substr(lead.size());
    }
    return "";
  }
  // detect-tarvik.ps1's decision, step by step as its text takes it (see
  // deploy_script_reading_test.cc for the names it reads): the recorded
  // program, unsigned here, runs only with the recorded SHA-256, and the
  // app is installed when its --check of the recorded folder ends with 0.
  bool Detected() {
    const std::string program = Recorded("Program");
    if (program.empty() || !PathExists(program)) return false;
    if (Lower(Sha256Hex(ReadFileBytes(program))) != Lower(Recorded("ProgramSha256"))) return false;
    return RunCommandLine("\"" + program + "\" --check \"" + Recorded("InstallFolder") + "\"")
               .exitCode == 0;
  }
  static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
  int Check(const std::string& folder) { return RunTarvikCmd({"--check", folder}).exitCode; }
  std::string Kept() const { return home_ + "\\TarvikCmd.exe"; }

  std::string home_ = temp_ / "Program Files\\Tarvik";
  std::string key_ =
      "HKCU\\Software\\Tarvik tests\\" + temp_.path().substr(temp_.path().find_last_of('\\') + 1);
  std::string icaclsLog_ = temp_ / "icacls.log";
  std::string standIns_ = ExecutableDir() + ";" + std::getenv("PATH");
  ProcessEnv homeEnv_{"TARVIK_HOME", home_.c_str()};
  ProcessEnv keyEnv_{"TARVIK_KEY", key_.c_str()};
  ProcessEnv icaclsLogEnv_{"TARVIK_ICACLS_LOG", icaclsLog_.c_str()};
  ProcessEnv icaclsExit_{"TARVIK_ICACLS_EXIT", nullptr};
  ProcessEnv path_{"PATH", standIns_.c_str()};
};

TEST_F(IntuneCommandsTest, InstallKeepsAndRecordsTarvikCmdAndTheDetectionFollowsTheFolder) {
  HostStandIns hosts;
  ASSERT_NO_FATAL_FAILURE(MakeHostStandIns(temp_, &hosts));
  struct Case {
    const char* what;
    std::string folder;
    int exitCode;
    bool detected;
  };
  const Case cases[] = {
      {"stock", folder_, 0, true},
      {"configured before", folder_, 0, true},
      {"another version", hosts.otherVersion, 4, false},
      {"no plug-in", hosts.missing, 1, false},
      {"busy", hosts.busy, 1618, false},
      // A trailing backslash, as an administrator may type it.
      {"configured, with a trailing backslash", folder_ + "\\", 0, true},
  };
  for (const Case& c : cases) {
    const CmdResult result = Run("install.cmd", c.folder);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(result.out + result.err, "") << c.what;
    EXPECT_EQ(ReadFileBytes(Kept()), ReadFileBytes(ExecutableDir() + "\\TarvikCmd.exe")) << c.what;
    EXPECT_EQ(Recorded("Program"), Kept()) << c.what;
    EXPECT_EQ(Recorded("ProgramSha256"), Sha256Hex(ReadFileBytes(Kept()))) << c.what;
    EXPECT_EQ(Recorded("InstallFolder"),
              c.folder.back() == '\\' ? c.folder.substr(0, c.folder.size() - 1) : c.folder)
        << c.what;
    EXPECT_EQ(Detected(), c.detected) << c.what;
  }
  EXPECT_TRUE(hosts.busyRun.Finish());
  EXPECT_NE(ReadFileBytes(home_ + "\\TarvikCmd.log").find("Succeeded."), std::string::npos);

  // A kept program that is not the recorded one is never run.
  WriteFileBytes(Kept(), ReadFileBytes(Kept()) + "x");
  EXPECT_FALSE(Detected());
  // The install puts it right.
  EXPECT_EQ(Run("install.cmd", folder_).exitCode, 0);
  EXPECT_TRUE(Detected());
}

TEST_F(IntuneCommandsTest, InstallGivesTheFolderToAdministratorsBeforeAnythingIsKeptThere) {
  // A folder made before, with the log of an earlier install in it.
  WriteFileBytes(home_ + "\\TarvikCmd.log", "an earlier start\r\n");
  ASSERT_EQ(Run("install.cmd", folder_).exitCode, 0);
  const std::string calls = ReadFileBytes(icaclsLog_);
  EXPECT_TRUE(ContainsInOrder(
      calls, {home_ + " /setowner *S-1-5-32-544 /T /C /Q\n", home_ + " /reset /Q\n",
              home_ + " /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F "
                      "*S-1-5-32-545:(OI)(CI)RX /Q\n",
              home_ + " /setowner *S-1-5-32-544 /T /C /Q\n", home_ + "\\* /reset /T /C /Q\n"}))
      << calls;
}

TEST_F(IntuneCommandsTest, InstallRunsNothingWhereItCannotProtectOrRecordTheProgram) {
  struct Case {
    const char* what;
    const char* icaclsExit;
    bool standIns;        // without them, Wine's certutil gives no digest
    const char* planted;  // a file somebody left in the folder first
  };
  const Case cases[] = {
      {"the access rules cannot be set", "5", true, nullptr},
      {"no digest of the program", nullptr, false, nullptr},
      // Windows (and Wine) would load it into TarvikCmd.exe.
      {"a DLL of somebody else's in the folder", nullptr, true, "version.dll"},
      {"a folder of somebody else's in the folder", nullptr, true, "tools\\readme.txt"},
  };
  for (const Case& c : cases) {
    RemovePath(home_);
    if (c.planted != nullptr) WriteFileBytes(home_ + "\\" + c.planted, "planted");
    ProcessEnv exit("TARVIK_ICACLS_EXIT", c.icaclsExit);
    const std::string systemPath = standIns_.substr(ExecutableDir().size() + 1);
    ProcessEnv path("PATH", c.standIns ? standIns_.c_str() : systemPath.c_str());
    EXPECT_EQ(Run("install.cmd", folder_).exitCode, 1) << c.what;
    // The digest is taken of the kept copy: that one is there, unrecorded.
    EXPECT_EQ(PathExists(Kept()), !c.standIns) << c.what;
    EXPECT_EQ(Recorded("Program"), "") << c.what;
    EXPECT_EQ(Check(folder_), exit_code::kReady) << c.what;
    EXPECT_FALSE(Detected()) << c.what;
  }
}

TEST_F(IntuneCommandsTest, UninstallPutsTheFolderBackAndTheDetectionSeesTheAppGone) {
  // Nothing to restore counts as done.
  EXPECT_EQ(Run("uninstall.cmd", folder_).exitCode, 0);

  ASSERT_EQ(Run("install.cmd", folder_).exitCode, 0);
  ASSERT_TRUE(Detected());
  // Busy: nothing changes, the tool retries.
  {
    RunJournal journal;
    ASSERT_EQ(journal.Begin(folder_), RunJournal::Start::kFresh);
    EXPECT_EQ(Run("uninstall.cmd", folder_).exitCode, 1618);
    EXPECT_TRUE(journal.Finish());
  }
  EXPECT_TRUE(Detected());
  // Without an argument: the folder install.cmd recorded.
  const CmdResult result = Run("uninstall.cmd", "");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out + result.err, "");
  EXPECT_EQ(Check(folder_), exit_code::kReady);
  EXPECT_FALSE(PathExists(Kept()));
  EXPECT_EQ(Recorded("InstallFolder"), "");
  EXPECT_FALSE(Detected());
  EXPECT_TRUE(PathExists(home_ + "\\TarvikCmd.log"));
  EXPECT_EQ(Run("uninstall.cmd", folder_).exitCode, 0);

  // The plug-in removed before the app: nothing to put back.
  const std::string removed = temp_ / "removed";
  WriteStockInstall(removed);
  ASSERT_EQ(Run("install.cmd", removed).exitCode, 0);
  RemovePath(removed);
  EXPECT_EQ(Run("uninstall.cmd", "").exitCode, 0);
  EXPECT_FALSE(PathExists(Kept()));
  EXPECT_EQ(Recorded("InstallFolder"), "");

  // A file changed since the configuration: refused, the app stays.
  ASSERT_EQ(Run("install.cmd", folder_).exitCode, 0);
  WriteFileBytes(At("english\\application\\notes.txt"), "added since\r\n");
  EXPECT_EQ(Run("uninstall.cmd", folder_).exitCode, exit_code::kRestoreRefused);
  EXPECT_TRUE(PathExists(Kept()));
  EXPECT_EQ(Recorded("InstallFolder"), folder_);
}

}  // namespace
#endif
