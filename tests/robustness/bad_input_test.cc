// Folder texts and folder conditions a careless or unlucky administrator
// brings: each ends in a clear outcome, and nothing of the install folder is
// lost — a failure leaves it exactly as it was, a success leaves exactly the
// configured tree. On Windows each case runs TarvikCmd.exe, as a deployment
// tool would; natively it runs PerformRun in the test process.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "cmd/exit_codes.h"
#include "run/steps/config_manager.h"
#include "tests/common/command_line_quote.h"
#include "tests/common/run_fixture.h"
#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"
#include "tests/robustness/run_states.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

std::string Replaced(std::string text, char from, const std::string& to) {
  std::string out;
  for (char c : text) {
    if (c == from) {
      out += to;
    } else {
      out += c;
    }
  }
  return out;
}

#ifdef _WIN32

bool ChangeFolder(const std::string& folder) { return SetCurrentDirectoryA(folder.c_str()) != 0; }

std::string CurrentFolder() {
  char buffer[MAX_PATH] = {};
  return GetCurrentDirectoryA(MAX_PATH, buffer) != 0 ? buffer : "";
}

// TarvikCmd.exe on `text`, started in `cwd`; -1 when it cannot be run.
int RunTool(const std::string& text, const std::string& cwd) {
  const std::string exe = ExecutableDir() + "\\TarvikCmd.exe";
  std::string command = QuoteArgument(exe) + " " + QuoteArgument(text);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, cwd.c_str(),
                      &startup, &process)) {
    return -1;
  }
  WaitForSingleObject(process.hProcess, 120000);
  DWORD code = 0;
  if (!GetExitCodeProcess(process.hProcess, &code)) code = static_cast<DWORD>(-1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

std::string DriveRoot() { return "C:\\"; }

#else

std::string NativePath(const std::string& path) { return Replaced(path, '\\', "/"); }

bool ChangeFolder(const std::string& folder) { return chdir(NativePath(folder).c_str()) == 0; }

std::string CurrentFolder() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

std::string DriveRoot() { return "/"; }

#endif

// PerformRun on `text` with `cwd` as the current folder, as an exit code.
int RunInProcess(const std::string& text, const std::string& cwd) {
  const std::string previous = CurrentFolder();
  if (previous.empty() || !ChangeFolder(cwd)) return -1;
  const int code = RunExitCode(PerformRun(text.c_str()));
  return ChangeFolder(previous) ? code : -1;
}

#ifndef _WIN32
int RunTool(const std::string& text, const std::string& cwd) { return RunInProcess(text, cwd); }
#endif

enum class Expect {
  kFailure,      // "Failed to apply." and the folder as it was
  kClearEither,  // success with the exact configured tree, or failure with the folder as it was
};

struct BadInput {
  const char* name;
  // The folder text, given the install folder's path and its parent.
  std::string (*text)(const std::string& install, const std::string& parent);
  // Prepares the install folder (may be null).
  void (*prepare)(const std::string& install);
  Expect expect;
  // The exact bytes of the text matter: on Windows a command line is
  // carried as UTF-16 and an invalid CP932 byte does not survive it, so
  // these cases call the run in-process, where the bytes arrive as given.
  bool bytesMatter = false;
  // A file (below the install folder) that `prepare` made read-only and
  // that must still be read-only after the run.
  const char* readOnly = nullptr;
};

const char kNotCp932Tail[] = "\x83";  // a lead byte with nothing after it
const char kNotCp932Byte[] = "\xFF";  // no character of CP932 at all

const BadInput kBadInputs[] = {
    {"empty text", [](const std::string&, const std::string&) { return std::string(); }, nullptr,
     Expect::kFailure},
    {"blanks only", [](const std::string&, const std::string&) { return std::string("   "); },
     nullptr, Expect::kFailure},
    {"relative path",
     [](const std::string&, const std::string&) { return std::string("PolyvanceNX"); }, nullptr,
     Expect::kClearEither},
    {"drive root", [](const std::string&, const std::string&) { return DriveRoot(); }, nullptr,
     Expect::kFailure},
    {"a file instead of a folder",
     [](const std::string& install, const std::string&) {
       return install + "\\english\\settings\\orv_plugin.ini";
     },
     nullptr, Expect::kFailure},
    {"forward slashes",
     [](const std::string& install, const std::string&) { return Replaced(install, '\\', "/"); },
     nullptr, Expect::kClearEither},
    {"doubled backslashes",
     [](const std::string& install, const std::string&) { return Replaced(install, '\\', "\\\\"); },
     nullptr, Expect::kClearEither},
    {"trailing backslash",
     [](const std::string& install, const std::string&) { return install + "\\"; }, nullptr,
     Expect::kClearEither},
    {"UNC path to no server",
     [](const std::string&, const std::string&) {
       return std::string("\\\\tarvik-no-such-host\\share\\PolyvanceNX");
     },
     nullptr, Expect::kFailure},
    {"lone lead byte at the end",
     [](const std::string& install, const std::string&) { return install + kNotCp932Tail; },
     nullptr, Expect::kFailure, true},
    {"byte outside the code page",
     [](const std::string& install, const std::string&) { return install + kNotCp932Byte; },
     nullptr, Expect::kFailure, true},
    {"text longer than the path limit",
     [](const std::string& install, const std::string&) {
       return install + std::string(300, '\\');
     },
     nullptr, Expect::kFailure},
};

// A read-only file inside the seven folders. A configuration file or a
// marker file the run writes over is found before anything changes: the
// run fails and names it in the log. Any other read-only file goes into
// the backup with its attribute, and a failing apply must still put its
// folder back whole, attribute included.
const BadInput kReadOnlyInputs[] = {
    {"read-only configuration file",
     [](const std::string& install, const std::string&) { return install; },
     [](const std::string& install) {
       SetReadOnlyAttribute(install + "\\japanese\\settings\\orv_plugin.ini");
     },
     Expect::kFailure, false, "japanese\\settings\\orv_plugin.ini"},
    {"read-only checker file",
     [](const std::string& install, const std::string&) { return install; },
     [](const std::string& install) {
       SetReadOnlyAttribute(install + "\\english\\dfa\\Polyvance_for_NX_Checker.dfa");
     },
     Expect::kFailure, false, "english\\dfa\\Polyvance_for_NX_Checker.dfa"},
    // A read-only data file the run never rewrites, and an apply that
    // fails on its own (a trigger line that misses by one blank): the
    // rollback must still put every folder back.
    {"read-only data file and a failing apply",
     [](const std::string& install, const std::string&) { return install; },
     [](const std::string& install) {
       WriteFileBytes(install + "\\english\\application\\readonly.dat", "kept\r\n");
       SetReadOnlyAttribute(install + "\\english\\application\\readonly.dat");
       BreakJapanesePass(install);
     },
     Expect::kFailure, false, "english\\application\\readonly.dat"},
};

void PrintTo(const BadInput& input, std::ostream* out) { *out << input.name; }

class BadInputTest : public ::testing::TestWithParam<BadInput> {
 protected:
  TempDir temp_;
  const std::string install_ = temp_ / "PolyvanceNX";
};

// What a run left, against what it said.
std::string JudgeOutcome(int code, Expect expect, const FileTree& before, const FileTree& now) {
  if (code == exit_code::kSucceeded && expect == Expect::kClearEither) {
    if (now.count("config\\StdVer") == 0) return "succeeded without config\\StdVer";
    const std::string diff = FirstDifference(
        ExpectedTreeAfterSuccess(before, false, now.at("config\\StdVer")), now, false);
    return diff.empty() ? "" : "succeeded, but " + diff;
  }
  if (code != exit_code::kFailed) {
    return "exit code " + std::to_string(code) + " where \"Failed to apply.\" was due";
  }
  const std::string diff = FirstDifference(before, now, false);
  return diff.empty() ? "" : "failed, but " + diff;
}

TEST_P(BadInputTest, EndsClearlyAndLosesNothing) {
  const BadInput& input = GetParam();
  WriteStockInstall(install_);
  if (input.prepare != nullptr) input.prepare(install_);
  const FileTree before = SnapshotTree(install_);
  const std::string text = input.text(install_, temp_.path());
  const int code =
      input.bytesMatter ? RunInProcess(text, temp_.path()) : RunTool(text, temp_.path());
  const FileTree now = SnapshotTree(install_);
  EXPECT_EQ(LostFiles(before, now), "");
  EXPECT_EQ(JudgeOutcome(code, input.expect, before, now), "");
  if (input.readOnly != nullptr) {
    EXPECT_TRUE(HasReadOnlyAttribute(install_ + "\\" + input.readOnly)) << input.readOnly;
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, BadInputTest, ::testing::ValuesIn(kBadInputs), ByCaseName());
INSTANTIATE_TEST_SUITE_P(ReadOnly, BadInputTest, ::testing::ValuesIn(kReadOnlyInputs),
                         ByCaseName());

#ifdef _WIN32
// Another process holds a configuration file open with no sharing while
// the tool runs: the backup cannot read it, so the run must stop before
// anything is rewritten.
TEST(HeldOpenFile, ARunWhileAnotherProcessHoldsAFileFailsAndChangesNothing) {
  TempDir temp;
  const std::string install = temp / "PolyvanceNX";
  WriteStockInstall(install);
  const FileTree before = SnapshotTree(install);
  for (const char* held :
       {"english\\dfa\\Polyvance_for_NX_Healer.dfa", "japanese\\settings\\orv_plugin.ini"}) {
    SCOPED_TRACE(held);
    const std::string path = install + "\\" + held;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const int code = RunTool(install, temp.path());
    CloseHandle(file);
    const FileTree now = SnapshotTree(install);
    EXPECT_EQ(LostFiles(before, now), "");
    EXPECT_EQ(JudgeOutcome(code, Expect::kFailure, before, now), "");
  }
}
#endif

}  // namespace
