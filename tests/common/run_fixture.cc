/*
 * Puts scripted failures and environment values in front of the real platform, runs TarvikCmd as a
 * child process, and leaves install folders in a chosen state of a run. The path is noted when a
 * file is opened, so that later calls that get just a handle can be matched by it; a matching call
 * reports failure, another goes on to target(). A child's stdout and stderr go to files that are
 * read back once the child has ended. The journal helpers use the run's own journal and manifest
 * code, in the order that code needs.
 */
#include "tests/common/run_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "run/backup/backup_manifest.h"
#include "run/steps/config_manager.h"
#include "support/diagnostic_log.h"
#include "support/folder_utilities.h"
#include "support/install_layout.h"
#include "tests/common/command_line_quote.h"
#include "tests/common/test_util.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

// The match is a case-sensitive substring search. An empty pathPart matches every path, also the
// "" that PathOf() gives for a handle it has no note of; a non-empty one never matches such a
// handle.
bool PathFaultPlatform::Fails(Op op, const std::string& path) const {
  for (const Failure& failure : failures_) {
    if (failure.op == op && path.find(failure.pathPart) != std::string::npos) return true;
  }
  return false;
}

// Only the source is compared: a script on the destination's name has no effect here. A scripted
// failure leaves the destination as it was.
bool PathFaultPlatform::CopyFileOver(const std::string& from, const std::string& to) {
  if (Fails(Op::kCopyFile, from)) return false;
  return target().CopyFileOver(from, to);
}
// Matched by the source folder's path and the child's name, so that one kCopyFile script covers
// this way of copying and CopyFileOver().
bool PathFaultPlatform::CopyChildFile(FileHandle from, FileHandle to, const std::string& name,
                                      bool flush, CopiedFile* made) {
  if (Fails(Op::kCopyFile, ChildPath(from, name))) return false;
  return target().CopyChildFile(from, to, name, flush, made);
}
// Op has no value for failing this open; the path is noted so that kRead can hit the ReadSome()
// calls that follow.
FileHandle PathFaultPlatform::OpenForRead(const std::string& path) {
  return open_.Opened(target().OpenForRead(path), path);
}
FileHandle PathFaultPlatform::OpenForWrite(const std::string& path) {
  // The target is not asked at all, so a scripted failure opens nothing and notes no handle.
  if (Fails(Op::kOpenForWrite, path)) return kNoFile;
  return open_.Opened(target().OpenForWrite(path), path);
}
FileHandle PathFaultPlatform::CreateNewFile(const std::string& path) {
  if (Fails(Op::kCreateNew, path)) return kNoFile;
  return open_.Opened(target().CreateNewFile(path), path);
}
// The open itself cannot be scripted; its noted path lets kFlush hit the later FlushFile().
FileHandle PathFaultPlatform::OpenToFlush(const std::string& path) {
  return open_.Opened(target().OpenToFlush(path), path);
}
bool PathFaultPlatform::FlushFile(FileHandle file) {
  if (Fails(Op::kFlush, open_.PathOf(file))) return false;
  return target().FlushFile(file);
}
bool PathFaultPlatform::FlushChildFile(FileHandle folder, const std::string& name) {
  if (Fails(Op::kFlush, ChildPath(folder, name))) return false;
  return target().FlushChildFile(folder, name);
}
long long PathFaultPlatform::ReadSome(FileHandle file, char* buffer, std::size_t size) {
  // A script has no count: reads of a matching file fail from the first one on.
  if (Fails(Op::kRead, open_.PathOf(file))) return -1;
  return target().ReadSome(file, buffer, size);
}
bool PathFaultPlatform::WriteAll(FileHandle file, const char* data, std::size_t size) {
  if (Fails(Op::kWrite, open_.PathOf(file))) return false;
  return target().WriteAll(file, data, size);
}
bool PathFaultPlatform::CloseFile(FileHandle file) {
  // The note goes before the handle is closed. Once closed, its value may be given to a file
  // another thread opens, and a later erase would drop that file's path.
  const std::string path = open_.Closed(file);
  const bool closed = target().CloseFile(file);
  // The file is really closed even when a failure is scripted, so such a test leaks no handle.
  return closed && !Fails(Op::kClose, path);
}
bool PathFaultPlatform::GetEnv(const char* name, std::string* value) {
  // UnsetEnv() is looked at first and so wins over SetEnv() for the same name, whichever was
  // called first; `value` is then left untouched.
  for (const std::string& unset : unset_) {
    if (unset == name) return false;
  }
  auto it = env_.find(name);
  if (it != env_.end()) {
    *value = it->second;
    return true;
  }
  return target().GetEnv(name, value);
}

// Taking the earliest match leaves the most text for the next piece. Pieces may not overlap: "aba"
// holds "ab" and "ba", but not in this sense, as the search for "ba" starts at 2. No pieces give
// true.
bool ContainsInOrder(const std::string& text, const std::vector<std::string>& pieces) {
  std::size_t at = 0;
  for (const std::string& piece : pieces) {
    const std::size_t found = text.find(piece, at);
    if (found == std::string::npos) return false;
    at = found + piece.size();
  }
  return true;
}

void RemovePath(const std::string& path) {
  // A plain file goes directly: the tree removal lists folders only.
  const int mode = TheRealPlatform().StatMode(path);
  // If the direct removal fails, the path still goes on to RemoveTree().
  if (mode != -1 && (mode & kModeRegular) != 0 && TheRealPlatform().RemoveFile(path)) return;
  RemoveTree(path);
}

std::string PathOfLength(const std::string& base, std::size_t length) {
  std::string path = base + "\\";
  // For a base of 4 characters and length 8, the backslash makes 5 and three 'a' fill the rest. A
  // base that is already too long is not cut, so the result then exceeds `length`.
  if (path.size() < length) path.append(length - path.size(), 'a');
  return path;
}

namespace {

// A file that cannot be opened reads as "", the same as an empty one.
std::string ReadWhole(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string text = bytes.str();
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops a CR only directly before an LF; a lone CR stays, so CR CR LF becomes CR LF.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    result += text[i];
  }
  return result;
}

#ifndef _WIN32
// The shell expands nothing between single quotes. A quote inside has to close the string, add an
// escaped quote and open it again: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

#endif

}  // namespace

#ifdef _WIN32
namespace {

// Starts `commandLine` with stdout and stderr in files and waits for it.
CmdResult RunWideCommandLine(std::wstring commandLine) {
  TempDir outputs;
  CmdResult result;
  const std::string outPath = outputs / "out.txt";
  const std::string errPath = outputs / "err.txt";
  // TRUE makes the two file handles inheritable; without it the child could not write to them.
  SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  // CreateProcessW may change its command line in place, so it gets this writable copy.
  commandLine.push_back(L'\0');
  // Under Wine on a loaded machine a start can fail now and then before the
  // child runs at all (seen once in a whole test run): that says nothing
  // about the program under test, so the start is tried again, and a start
  // that keeps failing says why in the result.
  bool started = false;
  DWORD startError = 0;
  // At most five tries with 200 ms between them, so a start that keeps failing costs about 0.8 s
  // of waiting.
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) Sleep(200);
    started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &process) != 0;
    // Read at once, before another system call can replace the error.
    if (!started) startError = GetLastError();
  }
  // Without a start, exitCode keeps its initial -1.
  if (started) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result.exitCode = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(out);
  CloseHandle(err);
  result.out = ReadWhole(outPath);
  result.err = ReadWhole(errPath);
  if (!started) {
    result.err +=
        "(the test could not start the program: error " + std::to_string(startError) + ")";
  }
  return result;
}

// Text of the ANSI code page in the wide form, as CreateProcessA converts
// its command line.
std::wstring Widened(const std::string& text) {
  // The first call only measures. The size is given explicitly, so no terminator is counted, and
  // empty text gives length 0 and an empty result.
  const int length =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) {
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
  }
  return wide;
}

}  // namespace

CmdResult RunCommandLine(const std::string& commandLine) {
  return RunWideCommandLine(Widened(commandLine));
}

CmdResult RunTarvikCmdWide(const std::vector<std::wstring>& args) {
  // Only the program's path passes through the code page; the arguments stay wide and keep
  // characters it lacks.
  std::wstring commandLine = QuoteArgument(Widened(ExecutableDir() + "\\TarvikCmd.exe"));
  for (const std::wstring& arg : args) commandLine += L" " + QuoteArgument(arg);
  return RunWideCommandLine(commandLine);
}
#endif

CmdResult RunTarvikCmd(const std::vector<std::string>& args) {
  return RunTarvikCmdAt(TarvikCmdPath(), args);
}

std::string TarvikCmdPath() {
#ifdef _WIN32
  return ExecutableDir() + "\\TarvikCmd.exe";
#else
  // The backslash form is kept here; RunTarvikCmdAt() turns it into the host's form for the shell.
  return ExecutableDir() + "\\TarvikCmd";
#endif
}

CmdResult RunTarvikCmdAt(const std::string& program, const std::vector<std::string>& args) {
#ifdef _WIN32
  std::string commandLine = QuoteArgument(program);
  for (const std::string& arg : args) commandLine += " " + QuoteArgument(arg);
  return RunCommandLine(commandLine);
#else
  TempDir outputs;
  CmdResult result;
  const std::string outPath = HostForm(outputs / "out.txt");
  const std::string errPath = HostForm(outputs / "err.txt");
  std::string command = ShellQuote(HostForm(program));
  // Arguments are quoted but not put through HostForm(), so a backslash in them reaches the
  // program as it is.
  for (const std::string& arg : args) command += " " + ShellQuote(arg);
  command += " >" + ShellQuote(outPath) + " 2>" + ShellQuote(errPath);
  const int status = std::system(command.c_str());
  // If no shell could be started, or a signal ended it, exitCode stays -1.
  if (status != -1 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = ReadWhole(outPath);
  result.err = ReadWhole(errPath);
  return result;
#endif
}

void SetProcessEnv(const char* name, const char* value) {
#ifdef _WIN32
  // An empty value removes the variable here; set it through the system
  // as well, so that children see exactly this.
  _putenv_s(name, value != nullptr ? value : "");
  SetEnvironmentVariableA(name, value);
#else
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
#endif
}

// The old value must be read before it is overwritten, and from the real platform, past any
// scripted environment. Only the pointer `name` is kept, so the text must outlive this object.
ProcessEnv::ProcessEnv(const char* name, const char* value) : name_(name) {
  had_ = TheRealPlatform().GetEnv(name, &old_);
  SetProcessEnv(name, value);
}

// had_ tells a variable that was undefined from one that was empty.
ProcessEnv::~ProcessEnv() { SetProcessEnv(name_, had_ ? old_.c_str() : nullptr); }

// `pattern` with each "%F" replaced by the install folder.
std::string WithFolder(const std::string& pattern, const std::string& folder) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // At the last character compare() sees just that one, so a trailing "%" is copied. Inserted
    // folder text is not searched again.
    if (pattern.compare(i, 2, "%F") == 0) {
      out += folder;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

void Configure(const std::string& folder) {
  // A fatal failure returns from this function only; the caller goes on unless it checks for it.
  ASSERT_EQ(PerformRun(folder.c_str()), Outcome::kSucceeded);
}

void WriteBackingUpJournal(const std::string& folder) {
  JournalRecord record;
  record.stage = JournalStage::kBackingUp;
  record.folders = ConfigFolderSuffixes();
  WriteFileBytes(JournalPath(folder), FormatJournal(record));
}

void LeaveInterruptedRun(const std::string& folder, JournalStage stage) {
  ASSERT_TRUE(stage == JournalStage::kApplying || stage == JournalStage::kRollingBack);
  RunJournal journal;
  // The journal must be begun first: its run id and folder identity go into the manifest below.
  ASSERT_EQ(journal.Begin(folder), RunJournal::Start::kFresh);
  for (const std::string& suffix : ConfigFolderSuffixes()) {
    ASSERT_EQ(CopyDir((folder + suffix).c_str(), (folder + suffix + kBackupSuffix).c_str()),
              CopyDirResult::kOk);
  }
  // The manifest, as the run writes it once its copies are complete.
  Manifest manifest;
  manifest.runId = journal.runId();
  manifest.folderIdentity = journal.folderIdentity();
  std::string why;
  ASSERT_TRUE(DescribeTrees(folder, ConfigFolderSuffixes(), kBackupSuffix, &manifest.entries, &why))
      << why;
  std::string checksum;
  ASSERT_TRUE(WriteManifest(folder, manifest, &checksum));
  // The record carries the manifest's checksum, so the manifest has to be written before it.
  ASSERT_TRUE(journal.Write(
      {JournalStage::kApplying, {}, ConfigFolderSuffixes(), checksum, journal.runId()}));
  // The rollback record follows the applying one instead of replacing that step.
  if (stage == JournalStage::kRollingBack) {
    ASSERT_TRUE(journal.Write(
        {JournalStage::kRollingBack, {}, ConfigFolderSuffixes(), checksum, journal.runId()}));
  }
  const std::string settings = folder + "\\english\\settings\\orv_plugin.ini";
  ASSERT_TRUE(CurrentPlatform().MoveNoReplace(settings, settings + kRewriteCopySuffix));
  WriteFileBytes(settings, "half");
  journal.Leave();
}
