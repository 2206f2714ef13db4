// A rollback that cannot finish, and one that can although a file stays
// held. A reader holds the english checker class file open without delete
// sharing, so the rewrite cannot move it; on Windows the file is really
// held open, natively a test platform refuses what Windows would.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cmd/cmd_main.h"
#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "tests/common/forwarding_platform.h"
#include "tests/common/log_capture.h"
#include "tests/common/run_fixture.h"
#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"
#include "tests/robustness/run_states.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

const char kChecker[] = "\\english\\dfa\\Polyvance_for_NX_Checker.dfa";

// Holds a file open for reading, sharing reading and writing but not
// deletion, until Release.
class FileHeldOpen {
 public:
  explicit FileHeldOpen(const std::string& path) {
#ifdef _WIN32
    handle_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    held_ = handle_ != INVALID_HANDLE_VALUE;
#else
    refuser_.path = path;
    held_ = true;
#endif
  }
  ~FileHeldOpen() { Release(); }
  bool held() const { return held_; }
  void Release() {
#ifdef _WIN32
    if (held_) CloseHandle(handle_);
#else
    refuser_.path.clear();
#endif
    held_ = false;
  }

 private:
  bool held_ = false;
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  // What Windows refuses for a file open without delete sharing: moving it
  // and deleting it (clearing an attribute does not help).
  struct Refuser : ForwardingPlatform {
    Refuser() : ForwardingPlatform(Scope::kCurrent) {}
    bool RemoveFile(const std::string& p) override {
      return p != path && ForwardingPlatform::RemoveFile(p);
    }
    bool MoveNoReplace(const std::string& from, const std::string& to) override {
      return from != path && ForwardingPlatform::MoveNoReplace(from, to);
    }
    ChildResult RemoveChildFile(FileHandle folder, const std::string& name) override {
      return ChildPath(folder, name) == path ? ChildResult::kFailed
                                             : ForwardingPlatform::RemoveChildFile(folder, name);
    }
    bool MoveChildNoReplace(FileHandle folder, const std::string& from,
                            const std::string& to) override {
      return ChildPath(folder, from) != path &&
             ForwardingPlatform::MoveChildNoReplace(folder, from, to);
    }
    std::string path;
  } refuser_;
#endif
};

TEST(UnfinishedRollback, AFileTheRewriteCannotMoveNeitherStopsTheRollbackNorTheRunAfter) {
  TempDir temp;
  const std::string folder = temp / "Polyvance for NX";
  WriteStockInstall(folder);
  const FileTree before = SnapshotTree(folder);
  LogCapture log;

  // The rollback puts back only what the apply wrote: the held file was
  // never written, so it neither moves nor deletes it, and finishes.
  FileHeldOpen reader(folder + kChecker);
  ASSERT_TRUE(reader.held());
  EXPECT_EQ(PerformRun(folder.c_str()), Outcome::kFailed);
  const std::string firstLog = log.text();
  EXPECT_NE(firstLog.find("Operation failed\n"), std::string::npos) << firstLog;
  EXPECT_EQ(firstLog.find("could not finish"), std::string::npos) << firstLog;
  EXPECT_EQ(InspectJournal(folder).state, JournalState::kNone);
  EXPECT_TRUE(SnapshotTree(folder) == before)
      << FirstDifference(before, SnapshotTree(folder), false);

  reader.Release();
  log.Clear();
  EXPECT_EQ(PerformRun(folder.c_str()), Outcome::kSucceeded) << log.text();
  EXPECT_EQ(SnapshotTree(folder),
            ExpectedTreeAfterSuccess(before, false, std::string(TARVIK_STD_VER) + "\r\n"));
}

// What TarvikCmd wrote on stderr, run in this process (so that the test's
// platform is the one it works through).
std::string CmdStderr(const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (out == nullptr || err == nullptr) {
    ADD_FAILURE() << "no temporary file for TarvikCmd's output";
    return std::string();
  }
  std::vector<ProgramArgument> arguments;
  for (const std::string& arg : args) arguments.push_back({arg, true});
  const int code = TarvikCmdMain(arguments, out, err);
  EXPECT_EQ(code, 1);
  std::string text;
  std::rewind(err);
  for (int c = std::fgetc(err); c != EOF; c = std::fgetc(err)) text += static_cast<char>(c);
  std::fclose(out);
  std::fclose(err);
  return text;
}

// The rollback cannot put back a file the apply rewrote, and the recovery
// at the next start cannot make a backup copy durable, so neither takes
// anything away: the reason TarvikCmd gives is the undo step's, in its own
// words, with the file and what failed, and not the failed rewrite that
// started it. The journal stays each time; once the faults are gone, the
// next start rolls back and the folder is as it was.
TEST(UnfinishedRollback, TheReasonGivenIsTheRollbacksOwn) {
  TempDir temp;
  const std::string folder = temp / "Polyvance for NX";
  WriteStockInstall(folder);
  WriteFileBytes(folder + "\\english\\application\\parts\\part.dat", "part\r\n");
  BreakJapanesePass(folder);
  const FileTree before = SnapshotTree(folder);
  // Copied back by the rollback only (the backup copies the other way) ...
  const std::string settings = folder + "\\english\\settings\\orv_plugin.ini";
  const std::string settingsCopy = folder + "\\english\\settings_bu\\orv_plugin.ini";
  // ... and flushed by the recovery only, which makes the whole backup
  // durable.
  const std::string copy = folder + "\\english\\application_bu\\parts\\part.dat";
  const std::string logFile = temp / "tarvik-cmd.log";
  {
    PathFaultPlatform platform;
    platform.FailOn(PathFaultPlatform::Op::kCopyFile, "english\\settings_bu\\orv_plugin.ini");
    platform.FailOn(PathFaultPlatform::Op::kFlush, "application_bu\\parts\\part.dat");
    // Each reason ends with what to do next: the next start finishes it.
    const std::string left = "the folder is left changed and its journal " + folder +
                             "\\tarvik-run.journal stays: fix what failed, then run TarvikCmd "
                             "again, whose start finishes the rollback";
    const std::string asLeft =
        "the folder is as the interrupted run left it, with its journal: fix what failed, then "
        "run TarvikCmd again, whose start resumes the recovery (docs/after-a-crash.md)";
    const struct {
      const char* unfinished;
      std::string failure;
      std::string next;
    } kSteps[] = {
        {"rollback could not finish", "failed to CopyFile " + settingsCopy + " to " + settings,
         left},
        {"recovery of the run interrupted while rolling back could not finish",
         "failed to flush " + copy, asLeft},
    };
    for (const auto& step : kSteps) {
      SCOPED_TRACE(step.unfinished);
      const std::string reason =
          std::string(step.unfinished) + ": " + step.failure + "; " + step.next;
      EXPECT_EQ(CmdStderr({folder, "--log", logFile}), "TarvikCmd: " + reason + "\n");
      EXPECT_NE(ReadFileBytes(logFile).find("reason: " + reason + "\r\n"), std::string::npos)
          << ReadFileBytes(logFile);
      EXPECT_EQ(InspectJournal(folder).state, JournalState::kInterrupted);
      EXPECT_EQ(LostFiles(before, SnapshotTree(folder)), "");
    }
  }
  EXPECT_EQ(PerformRun(folder.c_str()), Outcome::kFailed);
  EXPECT_TRUE(SnapshotTree(folder) == before);
}

}  // namespace
