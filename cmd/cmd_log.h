// What TarvikCmd keeps of the messages of one start: every message of the
// run in memory (for the reason it prints on failure) and, with --log, in
// the file the caller named, appended after what earlier starts wrote.
//
// One start's part of the file, for a log on a share that many machines and
// many starts write at once:
//
//   ==== 2026-12-20T09:51:37Z TarvikCmd 2.0.0 run folder "C:\PV" user "admin" computer "WS-042" pid
//   4711 2026-12-20T09:51:37Z 4711 backup C:\PV\config -> C:\PV\config_bu 2026-12-20T09:51:37Z 4711
//   backup finished 2026-12-20T09:51:38Z 4711 rewrite C:\PV\english\settings\orv_plugin.ini
//   2026-12-20T09:51:38Z 4711   ApplyRule ... succeeded
//   ==== 2026-12-20T09:51:45Z outcome: Succeeded. (exit 0) pid 4711
//
// Every line carries its time and the process id, and each line reaches the
// file whole in one append as soon as it is complete (never at the end of
// the start): the lines of two starts that overlap can be told apart by
// their process id, and a start that is killed loses none of the lines it
// had completed. The summary lines (one per folder backed up and per file
// rewritten, flush left) come before the details of their step (the run's
// messages as the diagnostic log has them, indented by two blanks). LF is
// stored as CR LF, as in the diagnostic log.
#pragma once

#include <ctime>
#include <string>

#include "support/diagnostic_log.h"
#include "support/platform.h"

// The header line of one start's part, without its line end. `mode` is
// "run", "--check" or "--restore".
std::string LogHeaderLine(std::time_t now, const std::string& mode, const std::string& folder,
                          const std::string& user, const std::string& computer, unsigned long pid);
// The closing line: "==== 2026-12-20T09:51:45Z outcome: Succeeded. (exit 0) pid 4711".
std::string LogOutcomeLine(std::time_t now, const std::string& outcome, int exitCode,
                           unsigned long pid);

class CmdLog final : public LogSink {
 public:
  using Clock = std::time_t (*)(std::time_t*);
  // Becomes the diagnostic log's second destination for its lifetime. The
  // lines are stamped with `pid` and the time `clock` tells.
  explicit CmdLog(unsigned long pid = TheRealPlatform().ProcessId(), Clock clock = std::time);
  ~CmdLog() override;
  CmdLog(const CmdLog&) = delete;
  CmdLog& operator=(const CmdLog&) = delete;

  // Opens `path` for appending; false when it cannot be opened (the start
  // then goes on without a file).
  bool OpenFile(const std::string& path);
  bool HasFile() const { return file_ != kNoFile; }

  // A line of TarvikCmd's own that carries its own stamp (the header and
  // the outcome), as it is; in the file only, never among the run's messages.
  void WriteOwnLine(const std::string& line);
  // Any other line of TarvikCmd's own (a summary line, the reason): with
  // the time and the process id in front.
  void WriteStampedLine(const std::string& text);

  // A message of the run: each line, once complete, stamped and indented.
  void Receive(const char* text) override;
  // Every message of the run so far, as received.
  const std::string& messages() const { return messages_; }
  unsigned long pid() const { return pid_; }
  std::time_t Now() const { return clock_(nullptr); }

 private:
  // Ends the run's unfinished line (a fragment that no line end followed).
  void EndPendingLine();
  void WriteLine(const std::string& line);

  LogSink* previous_ = nullptr;
  FileHandle file_ = kNoFile;
  unsigned long pid_;
  Clock clock_;
  std::string pending_;  // the run's line still waiting for its line end
  std::string messages_;
};
