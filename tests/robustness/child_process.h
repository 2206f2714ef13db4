// TarvikCmd started as a child process that a test can wait for or kill
// abruptly (TerminateProcess on Windows, SIGKILL natively), as a power cut
// or the task manager would end it.
#pragma once

#include <string>

class TarvikCmdProcess {
 public:
  // Starts TarvikCmd (beside the test program) with the install folder as
  // its one argument; stdout and stderr go to files of its own.
  explicit TarvikCmdProcess(const std::string& folder);
  // Kills the process if it still runs.
  ~TarvikCmdProcess();
  TarvikCmdProcess(const TarvikCmdProcess&) = delete;
  TarvikCmdProcess& operator=(const TarvikCmdProcess&) = delete;

  bool started() const { return started_; }
  // True once the process has ended (does not wait).
  bool Ended();
  // Waits for the end; the exit code, or -1 when it was killed or did not
  // start.
  int Wait();
  // Ends it at once and waits until it is gone.
  void Kill();
  // What it wrote to stderr and to stdout (after it ended).
  std::string Err() const;
  std::string Out() const;

 private:
  std::string errPath_;
  std::string outPath_;
  bool started_ = false;
  bool ended_ = false;
  int exitCode_ = -1;
#ifdef _WIN32
  void* process_ = nullptr;
#else
  int pid_ = -1;
#endif
};

// Pauses the test for `ms` milliseconds.
void PauseMs(int ms);
// A monotonic clock in seconds, for spreading kill moments over a run.
double NowSeconds();
