// What TarvikCmd keeps of the messages of one start: every message of the
// run in memory (for the reason it prints on failure) and, with --log, in
// the file the caller named, appended after what earlier starts wrote.
//
// One start's part of the file: a header line (time, tool version, mode,
// folder, user, computer, process id), the run's messages as the diagnostic log has them (each LF
// stored as CR LF), and a closing line with the outcome and exit code.
#pragma once

#include <ctime>
#include <string>

#include "support/diagnostic_log.h"
#include "support/platform.h"

// The header line of one start's part, without its line end:
// "==== 2026-12-20T09:51:37Z TarvikCmd 2.0.0 --check folder "C:\PV" user "admin"
// computer "WS-042" pid 4711". `mode` is "run", "--check" or "--restore". The
// computer and the process id tell apart the starts of many machines that
// write one log on a share, and two starts on one machine.
std::string LogHeaderLine(std::time_t now, const std::string& mode, const std::string& folder,
                          const std::string& user, const std::string& computer, unsigned long pid);
// The closing line: "==== 2026-12-20T09:51:45Z outcome: Succeeded. (exit 0)".
std::string LogOutcomeLine(std::time_t now, const std::string& outcome, int exitCode);

class CmdLog final : public LogSink {
 public:
  // Becomes the diagnostic log's second destination for its lifetime.
  CmdLog();
  ~CmdLog() override;
  CmdLog(const CmdLog&) = delete;
  CmdLog& operator=(const CmdLog&) = delete;

  // Opens `path` for appending; false when it cannot be opened (the start
  // then goes on without a file).
  bool OpenFile(const std::string& path);
  bool HasFile() const { return file_ != kNoFile; }

  // A line of TarvikCmd's own: in the file only, never among the run's
  // messages. Starts on a fresh line.
  void WriteOwnLine(const std::string& line);

  void Receive(const char* text) override;
  // Every message of the run so far, as received.
  const std::string& messages() const { return messages_; }

 private:
  void WriteToFile(const std::string& text);

  LogSink* previous_ = nullptr;
  FileHandle file_ = kNoFile;
  bool atLineStart_ = true;
  std::string messages_;
};
