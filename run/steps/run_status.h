// The result of a run as a value: what made it end, in words, and what to
// do next. Each step that fails makes its status where it finds the
// failure, naming the file or folder at fault; the status travels up by
// return values (CConfigManager keeps the first failure's, PerformSteps
// returns it with the outcome), so that TarvikCmd prints the reason the
// step made and never rebuilds one from the log. The result enums
// (ExecuteResult, ValidationResult, ...) and their codes stay what the
// diagnostic log and Tarvik.exe know; a status goes beside them.
#pragma once

#include <string>
#include <utility>

// The family of a run's end, as abseil's StatusCode is of a call's. Every
// family but kOk and kAlreadyApplied is a failure; none of them but
// kApplyFailed, kUnfinished and kInternal has changed the folder.
enum class StatusCode {
  kOk,               // the configuration was applied
  kAlreadyApplied,   // the folder was configured before; nothing was done
  kBusy,             // another run holds the folder; nothing was touched; retry
  kRefused,          // the folder, a file in it or something left there is
                     // one the run must not work on; nothing was changed
  kPathTooLong,      // a path the run composes would not fit; nothing changed
  kVersionMismatch,  // the checker file is another plug-in version's
  kVersionUnknown,   // the checker file cannot be read
  kNotWritable,      // a folder refused the probe file; nothing was changed
  kBackupFailed,     // a backup could not be made; the run stopped before any
                     // rewrite and took its backups away
  kApplyFailed,      // the apply failed and the rollback put every file back
  kUnfinished,       // the folder is left changed or a journal stays there;
                     // the next start finishes from the journal
  kJournalDamaged,   // the run journal left there cannot be read; nothing was
                     // touched
  kInternal,         // the run itself failed (memory); its journal, when it
                     // had changed something, stays for the next start
};

// The next step after a call on the disk failed, which the diagnostic log
// (and TarvikCmd's --log) names with its path.
extern const char kAfterFailedCall[];

class RunStatus {
 public:
  // kOk, no reason.
  RunStatus() = default;
  // `reason`: one line, no line end, naming the file or folder at fault
  // and the cause. `next`: what to do about it ("" when the reason already
  // says it, as the preflight refusals' texts do, or none is needed).
  RunStatus(StatusCode code, std::string reason, std::string next = std::string())
      : code_(code), reason_(std::move(reason)), next_(std::move(next)) {}

  bool ok() const { return code_ == StatusCode::kOk; }
  StatusCode code() const { return code_; }
  const std::string& reason() const { return reason_; }
  const std::string& next() const { return next_; }
  // The reason and the next step as one line: "reason; next".
  std::string Text() const;

 private:
  StatusCode code_ = StatusCode::kOk;
  std::string reason_;
  std::string next_;
};
