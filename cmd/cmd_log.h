// What TarvikCmd keeps of the messages of one start: every message of the
// run in memory (for the reason it prints on failure) and, with --log, in
// the file the caller named, appended after what earlier starts wrote.
//
// One start's part of the file, for a log on a share that many machines and
// many starts write at once:
//
//   ==== 2026-12-20T09:51:37Z WS-042 5f0c2a9e71d3b846 TarvikCmd 3.0.0 run folder "C:\PV"
//        user "admin" computer "WS-042" pid 4711
//   2026-12-20T09:51:37Z WS-042 5f0c2a9e71d3b846 backing up the configuration folders
//   2026-12-20T09:51:38Z WS-042 5f0c2a9e71d3b846 rewriting the configuration files
//   ==== 2026-12-20T09:51:45Z WS-042 5f0c2a9e71d3b846 outcome: Succeeded. (exit 0)
//        duration 8.204 s pid 4711
//
// (each "====" line is one line in the file). Every line begins with its
// time (UTC), the computer and the start's id (StartId(): process ids
// repeat across machines and starts, the id does not), so that one grep
// finds one start's lines or one machine's among those of five hundred.
// Each line reaches the file whole in one append as soon as it is
// complete, never at the end of the start: the lines of starts that
// overlap never mix within a line, and a start that is killed loses none
// of the lines it had completed (its last step line says where it was).
//
// A success is those few lines. The run's own messages (the diagnostic
// log's lines, a line for each rule applied among them) reach the file
// indented by two blanks: all of them, as they come, with --log-detail
// (kEveryMessage, with a line for each folder backed up and each file
// rewritten), and otherwise only for a start that failed, once it has.
// LF is stored as CR LF, as in the diagnostic log.
#pragma once

#include <ctime>
#include <string>

#include "support/diagnostic_log.h"
#include "support/platform.h"

// What tells one start's lines from all others: the computer, the start's
// id and its process id.
struct LogStamp {
  std::string computer;
  std::string start;
  unsigned long pid = 0;
};

// This start's stamp. A computer name that the system cannot give, or
// that holds a blank, is written so that it stays one word ("-" for none,
// '_' for a blank), in the header's computer field too;
// without an id (the system's random source failed) the start is named by
// its process id and the time it began, "p4711-t1797760297".
[[nodiscard]] LogStamp ThisStart(std::time_t began = std::time(nullptr));

// The header line of one start's part, without its line end. `mode` is
// "run", "--check" or "--restore".
std::string LogHeaderLine(std::time_t now, const LogStamp& stamp, const std::string& mode,
                          const std::string& folder, const std::string& user);
// The closing line, with the time since the start began:
// "==== ... outcome: Succeeded. (exit 0) duration 8.204 s pid 4711".
std::string LogOutcomeLine(std::time_t now, const LogStamp& stamp, const std::string& outcome,
                           int exitCode, long long milliseconds);

class CmdLog final : public LogSink {
 public:
  enum class Detail {
    kSummary,       // the run's messages only for a start that failed
    kEveryMessage,  // every message as it comes (--log-detail)
  };
  using Clock = std::time_t (*)(std::time_t*);
  // Milliseconds on a clock that only goes forward, for the duration.
  using Stopwatch = long long (*)();
  // Becomes the diagnostic log's second destination for its lifetime. The
  // lines carry `stamp` and the time `clock` tells.
  explicit CmdLog(LogStamp stamp = ThisStart(), Clock clock = std::time,
                  Stopwatch stopwatch = SteadyMilliseconds);
  ~CmdLog() override;
  CmdLog(const CmdLog&) = delete;
  CmdLog& operator=(const CmdLog&) = delete;

  // The file to append to, open for appending (support/platform.h); the
  // log closes it. Without one the start goes on without a file.
  void UseFile(FileHandle file) { file_ = file; }
  bool HasFile() const { return file_ != kNoFile; }
  void SetDetail(Detail detail) { detail_ = detail; }
  Detail detail() const { return detail_; }

  // The header and the outcome lines of this start.
  void WriteHeader(const std::string& mode, const std::string& folder, const std::string& user);
  void WriteOutcome(const std::string& outcome, int exitCode);
  // Any other line of TarvikCmd's own (a step, the reason): in the file
  // only, never among the run's messages.
  void WriteStampedLine(const std::string& text);
  // The run's messages that have not reached the file (kSummary), each line
  // stamped and indented: for a start that failed.
  void WriteHeldMessages();

  // A message of the run: kEveryMessage writes each line once complete.
  void Receive(const char* text) override;
  // Every message of the run so far, as received.
  const std::string& messages() const { return messages_; }
  const LogStamp& stamp() const { return stamp_; }
  std::time_t Now() const { return clock_(nullptr); }

  static long long SteadyMilliseconds();

 private:
  // Ends the run's unfinished line (a fragment that no line end followed).
  void EndPendingLine();
  void WriteMessageLine(const std::string& line);
  void WriteLine(const std::string& line);

  LogSink* previous_ = nullptr;
  FileHandle file_ = kNoFile;
  LogStamp stamp_;
  Clock clock_;
  Stopwatch stopwatch_;
  long long began_;
  Detail detail_ = Detail::kSummary;
  std::string pending_;  // the run's line still waiting for its line end
  std::string messages_;
  bool heldWritten_ = false;
};
