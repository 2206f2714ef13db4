/*
 * Runs TarvikCmd as a child process with its output and error streams sent to files, so that a
 * test can poll it, wait for it or kill it and then read what it wrote. The constructor starts the
 * child; polling, waiting and killing all record the end in ended_ and exitCode_, and once ended_
 * is set they leave the process alone. The output is read from the files at each call, so it is
 * complete only after the child has ended.
 */
#include "tests/robustness/child_process.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include "tests/common/command_line_quote.h"
#include "tests/common/test_util.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// A fresh name for this process's output files; the temporary folder of
// the test outlives the child.
std::string OutputBase() {
  static int counter = 0;
  static TempDir outputs;
  return outputs / ("child" + std::to_string(++counter));
}

}  // namespace

TarvikCmdProcess::TarvikCmdProcess(const std::string& folder) {
  const std::string base = OutputBase();
  outPath_ = base + ".out";
  errPath_ = base + ".err";
#ifdef _WIN32
  const std::string commandLine =
      QuoteArgument(ExecutableDir() + "\\TarvikCmd.exe") + " " + QuoteArgument(folder);
  // The handles must be inheritable and CreateProcessA must be told to inherit; without either,
  // the child could not write to these files.
  SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out = CreateFileA(outPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err = CreateFileA(errPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  // CreateProcessA takes the command line through a non-const pointer, hence the writable copy.
  std::string buffer = commandLine;
  started_ = CreateProcessA(nullptr, &buffer[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                            &startup, &process) != 0;
  if (started_) {
    CloseHandle(process.hThread);
    process_ = process.hProcess;
  }
  // The child holds its own inherited handles, so closing these does not cut off its output.
  CloseHandle(out);
  CloseHandle(err);
#else
  // The paths are built before the fork, so the child has only system calls to make before exec.
  const std::string program = HostForm(ExecutableDir()) + "/TarvikCmd";
  const std::string outHost = HostForm(outPath_);
  const std::string errHost = HostForm(errPath_);
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(outHost.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errHost.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) dup2(out, 1);
    if (err >= 0) dup2(err, 2);
    execl(program.c_str(), "TarvikCmd", folder.c_str(), static_cast<char*>(nullptr));
    // Reached only when exec fails. The fork has succeeded by then, so started_ is true and the
    // failure shows as exit code 127. _exit skips the exit handlers and buffered output copied
    // from the test process.
    _exit(127);
  }
  started_ = child > 0;
  pid_ = child;
#endif
  // A child that never started counts as ended, which keeps the other methods from using a process
  // that does not exist.
  ended_ = !started_;
}

TarvikCmdProcess::~TarvikCmdProcess() {
  if (!ended_) Kill();
#ifdef _WIN32
  if (process_ != nullptr) CloseHandle(static_cast<HANDLE>(process_));
#endif
}

// Asks without blocking. On POSIX a child can be reaped only once, so the result is kept for later
// calls; an end by signal gives -1.
bool TarvikCmdProcess::Ended() {
  if (ended_) return true;
#ifdef _WIN32
  if (WaitForSingleObject(static_cast<HANDLE>(process_), 0) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  GetExitCodeProcess(static_cast<HANDLE>(process_), &code);
  exitCode_ = static_cast<int>(code);
#else
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  ended_ = true;
  return true;
}

int TarvikCmdProcess::Wait() {
  if (ended_) return exitCode_;
#ifdef _WIN32
  WaitForSingleObject(static_cast<HANDLE>(process_), INFINITE);
#else
  int status = 0;
  if (waitpid(pid_, &status, 0) == pid_) {
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ended_ = true;
    return exitCode_;
  }
#endif
  // On Windows this call fetches the exit code, the wait above having only established that the
  // process is over.
  Ended();
  return exitCode_;
}

// Returns only after the process is gone, since termination may finish later than the request. The
// exit code becomes -1 on both systems, even if the child had already finished unnoticed.
void TarvikCmdProcess::Kill() {
  if (ended_) return;
#ifdef _WIN32
  TerminateProcess(static_cast<HANDLE>(process_), 0xDEAD);
  WaitForSingleObject(static_cast<HANDLE>(process_), INFINITE);
#else
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
#endif
  ended_ = true;
  exitCode_ = -1;
}

namespace {

// Binary mode keeps line ends as the child wrote them; a file that cannot be opened reads as
// empty.
std::string FileText(const std::string& path) {
#ifdef _WIN32
  std::ifstream in(path, std::ios::binary);
#else
  std::ifstream in(HostForm(path), std::ios::binary);
#endif
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

std::string TarvikCmdProcess::Err() const { return FileText(errPath_); }

std::string TarvikCmdProcess::Out() const { return FileText(outPath_); }

void PauseMs(int ms) {
#ifdef _WIN32
  Sleep(static_cast<DWORD>(ms));
#else
  usleep(static_cast<useconds_t>(ms) * 1000);
#endif
}

// A steady clock is not moved by changes to the system time, but its start is arbitrary: only
// differences between two calls mean anything.
double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
