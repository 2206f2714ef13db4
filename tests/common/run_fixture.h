// Helpers of the run tests: a platform in front of the real one that can
// override environment variables and make chosen file operations fail, the
// in-process log capture, and TarvikCmd started as a child process.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "run/state/run_journal.h"
#include "support/platform.h"
#include "tests/common/forwarding_platform.h"
#include "tests/common/log_capture.h"
#include "tests/common/open_file_paths.h"

// Forwards everything to the real platform, except what a test scripts:
// environment variables, and failures of operations on paths that contain
// a given text. It is the current platform for as long as it lives.
class PathFaultPlatform final : public ForwardingPlatform {
 public:
  PathFaultPlatform() : ForwardingPlatform(Scope::kCurrent) {}

  // Makes the variable defined with `value` for the run.
  void SetEnv(const std::string& name, const std::string& value) { env_[name] = value; }
  // Makes the variable undefined for the run, whatever the process holds.
  void UnsetEnv(const std::string& name) { unset_.push_back(name); }

  enum class Op { kCreateNew, kWrite, kClose, kRead, kCopyFile, kOpenForWrite, kFlush };
  // Operation `op` fails on every path containing `pathPart`.
  void FailOn(Op op, const std::string& pathPart) { failures_.push_back({op, pathPart}); }

  bool CopyFileOver(const std::string& from, const std::string& to) override;
  using Platform::CopyChildFile;
  bool CopyChildFile(FileHandle from, FileHandle to, const std::string& name, bool flush,
                     CopiedFile* made) override;
  FileHandle OpenForRead(const std::string& path) override;
  FileHandle OpenForWrite(const std::string& path) override;
  FileHandle CreateNewFile(const std::string& path) override;
  FileHandle OpenToFlush(const std::string& path) override;
  bool FlushFile(FileHandle file) override;
  bool FlushChildFile(FileHandle folder, const std::string& name) override;
  long long ReadSome(FileHandle file, char* buffer, std::size_t size) override;
  bool WriteAll(FileHandle file, const char* data, std::size_t size) override;
  bool CloseFile(FileHandle file) override;
  bool GetEnv(const char* name, std::string* value) override;

 private:
  struct Failure {
    Op op;
    std::string pathPart;
  };
  bool Fails(Op op, const std::string& path) const;

  std::map<std::string, std::string> env_;
  std::vector<std::string> unset_;
  std::vector<Failure> failures_;
  OpenFilePaths open_;
};

// True when every piece occurs in `text`, each after the previous one.
bool ContainsInOrder(const std::string& text, const std::vector<std::string>& pieces);

// What a child process left.
struct CmdResult {
  int exitCode = -1;
  std::string out;  // stdout, CR LF read as LF
  std::string err;
};

// An exit code as the parent reads it: whole on Windows, its low byte as a
// POSIX exit status (the native TarvikCmd's 1618 reads as 82).
inline int AsExitStatus(int code) {
#ifdef _WIN32
  return code;
#else
  return code & 0xFF;
#endif
}

// Starts TarvikCmd (beside the test program) with the given arguments,
// passed to it unchanged, and waits for it.
CmdResult RunTarvikCmd(const std::vector<std::string>& args);
// The TarvikCmd beside the test program.
std::string TarvikCmdPath();
// The same for a TarvikCmd at `program` (a copy elsewhere, whose own
// folder is then its own).
CmdResult RunTarvikCmdAt(const std::string& program, const std::vector<std::string>& args);
#ifdef _WIN32
// The same with arguments in Windows' wide form, as a command line of any
// name reaches a program (café, straße and what the code page lacks).
CmdResult RunTarvikCmdWide(const std::vector<std::wstring>& args);
#endif

#ifdef _WIN32
// Starts the command line as it is (CreateProcess) and waits for it.
CmdResult RunCommandLine(const std::string& commandLine);
#endif

// Defines (or with nullptr removes) a variable of the test process itself,
// which child processes inherit.
void SetProcessEnv(const char* name, const char* value);

// Keeps a variable of the test process (which the child inherits) as the
// test wants it, and puts it back afterwards.
class ProcessEnv {
 public:
  ProcessEnv(const char* name, const char* value);
  ~ProcessEnv();
  ProcessEnv(const ProcessEnv&) = delete;
  ProcessEnv& operator=(const ProcessEnv&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// Removes a file, or a folder with everything in it.
void RemovePath(const std::string& path);

// A path of exactly `length` characters below `base`: `base`, a backslash
// and a run of 'a' (nothing is created).
std::string PathOfLength(const std::string& base, std::size_t length);

#include <gtest/gtest.h>

#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"

// `pattern` with each "%F" replaced by the install folder.
std::string WithFolder(const std::string& pattern, const std::string& folder);

// Configures `folder` with a whole run, which must succeed.
void Configure(const std::string& folder);

// Writes the journal of a run of the earlier version that ended while it
// backed up every configuration folder, before it made any of them: what
// --check calls interrupted and the next run heals.
void WriteBackingUpJournal(const std::string& folder);

// Leaves `folder` as a run cut off at its first rewrite leaves it, the
// journal at `stage` (kApplying or kRollingBack) and held by nobody: the
// backups complete and described by a manifest, the English settings file
// moved aside as its rewrite copy and its new version half written. Call
// it inside ASSERT_NO_FATAL_FAILURE.
void LeaveInterruptedRun(const std::string& folder, JournalStage stage);

// A stock install folder in a fresh temporary folder.
class StockFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteStockInstall(folder_); }
  std::string At(const std::string& relative) const { return folder_ + "\\" + relative; }

  TempDir temp_;
  std::string folder_ = temp_ / "Polyvance for NX";
};
