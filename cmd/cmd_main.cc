#include "cmd/cmd_main.h"

#include <ctime>

#include "cmd/cmd_log.h"
#include "cmd/command_line.h"
#include "cmd/exit_codes.h"
#include "cmd/failure_reason.h"
#include "cmd/log_location.h"
#include "cmd/progress_line.h"
#include "cmd/tarvik_version.h"
#include "run/state/folder_state.h"
#include "run/state/restore.h"
#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "run/steps/run_preview.h"
#include "run/steps/run_progress.h"
#include "support/console.h"
#include "support/install_layout.h"
#include "support/platform.h"

namespace {

const char* ModeName(CmdMode mode) {
  switch (mode) {
    case CmdMode::kCheck:
      return "--check";
    case CmdMode::kRestore:
      return "--restore";
    default:
      return "run";
  }
}

// What one mode ended with: the line for stdout, more lines for stdout
// (each with its line end), the exit code, the reason for stderr (""
// when there is nothing to explain) and a note for the log only.
struct ModeResult {
  std::string line;
  std::string more;
  int exitCode = exit_code::kFailed;
  std::string reason;
  std::string note;
  // --check --diff on a ready folder: the diff follows the line.
  bool preview = false;
};

// The diff goes to stdout byte for byte (CR LF lines inside it included).
class StreamSink : public ByteSink {
 public:
  explicit StreamSink(std::FILE* stream) : stream_(stream) {}
  void Put(const char* data, std::size_t size) override { std::fwrite(data, 1, size, stream_); }

 private:
  std::FILE* stream_;
};

// Hears the run's reports, passes each on to the progress line when one
// listens, and keeps the last one before a rollback: where a failed run
// was when it failed. Writes the --log file's summary line of each folder
// backed up and each file rewritten as its step begins, before the step's
// own messages.
class RunWatch final : public RunProgressObserver {
 public:
  RunWatch(CmdLog* log, const std::string& folder) : log_(log), folder_(folder) {
    previous_ = SetRunProgressObserver(this);
  }
  ~RunWatch() override { SetRunProgressObserver(previous_); }
  RunWatch(const RunWatch&) = delete;
  RunWatch& operator=(const RunWatch&) = delete;
  void OnRunProgress(const RunProgress& progress) override {
    const bool newItem = progress.step != last_.step || progress.item != last_.item;
    if (newItem && progress.step == RunStep::kBackingUp) {
      log_->WriteStampedLine("backup " + folder_ + progress.item + " -> " + folder_ +
                             progress.item + kBackupSuffix);
    } else if (newItem && progress.step == RunStep::kRewriting) {
      log_->WriteStampedLine("rewrite " + folder_ + progress.item);
    } else if (newItem && progress.step == RunStep::kRestoring) {
      log_->WriteStampedLine("restore the configuration folders from their backups");
    }
    if (progress.step != RunStep::kRestoring) last_ = progress;
    if (previous_ != nullptr) previous_->OnRunProgress(progress);
  }
  const RunProgress& last() const { return last_; }

 private:
  CmdLog* log_;
  std::string folder_;
  RunProgressObserver* previous_ = nullptr;
  RunProgress last_;
};

std::string ConfiguredLine(const FolderInspection& found) {
  switch (found.backups) {
    case BackupState::kComplete:
      return "Configured: the Tarvik configuration is applied; its _bu backups are there.";
    case BackupState::kNone:
      return "Configured: the Tarvik configuration is applied; its _bu backups are gone, so "
             "--restore cannot undo it.";
    case BackupState::kUnproven:
      return "Configured: the Tarvik configuration is applied; its _bu backups are not the ones "
             "the configuration made (" +
             found.detail + "), so --restore refuses to undo it.";
    case BackupState::kPartial:
      break;
  }
  return "Configured: the Tarvik configuration is applied; some _bu backups are missing (" +
         found.detail + "), so --restore cannot undo it.";
}

// The first line of every mode on a folder another run holds: no failure,
// a retry.
const char kBusyLine[] = "Busy: another run is working on this folder; retry later.";

std::string BusyReason(const std::string& folder) {
  return "another run is working on " + folder + " (it holds " + JournalPath(folder) + ")";
}

// A folder that --check calls configured: the run has nothing to do, and
// says so (a success; the dialog says "Version inconsistent." when the _bu
// backups are gone, TarvikCmd the plain truth). The log tells whether
// --restore can still undo it.
ModeResult AlreadyApplied(const FolderInspection& found) {
  ModeResult result;
  result.line = OutcomeMessage(Outcome::kAlreadyApplied);
  result.exitCode = exit_code::kAlreadyApplied;
  result.note = ConfiguredLine(found);
  return result;
}

// The run as --check sees the folder first: a configured folder is left
// alone, and a refusal that --check would report is the reason of the
// failure it leads to. Every other reason comes from the run's own log.
ModeResult Run(const CmdOptions& options, const CmdLog& log, const RunWatch& step) {
  const FolderInspection before = InspectFolder(options.folder);
  if (before.state == FolderState::kConfigured) return AlreadyApplied(before);

  ModeResult result;
  Outcome outcome = PerformRun(options.folder.c_str());
  if (outcome == Outcome::kAlreadyApplied) {
    // The validation saw a dfa_bu backup: configured, or backups that a
    // reinstalled plug-in left without the configuration (which --check
    // calls unusable; the run must not call it a success).
    const FolderInspection after = InspectFolder(options.folder);
    if (after.state == FolderState::kConfigured) return AlreadyApplied(after);
    outcome = Outcome::kFailed;
    result.reason = after.detail;
  }
  result.line = outcome == Outcome::kBusy ? kBusyLine : OutcomeMessage(outcome);
  result.exitCode = RunExitCode(outcome);
  switch (outcome) {
    case Outcome::kBusy:
      result.reason = BusyReason(options.folder);
      break;
    case Outcome::kVersionMismatch:
      result.reason = before.state == FolderState::kVersionMismatch
                          ? before.detail
                          : InspectFolder(options.folder).detail;
      break;
    case Outcome::kFailed:
      if (!result.reason.empty()) break;
      // A rollback that could not finish first: the folder is left changed.
      result.reason = UnfinishedUndoLine(log.messages());
      if (!result.reason.empty()) break;
      result.reason = before.state == FolderState::kUnusable
                          ? before.detail
                          : RunFailureReason(options.folder, log.messages(), step.last());
      break;
    default:
      break;
  }
  return result;
}

ModeResult Check(const CmdOptions& options) {
  const FolderInspection found = InspectFolder(options.folder);
  ModeResult result;
  switch (found.state) {
    case FolderState::kConfigured:
      result.exitCode = exit_code::kConfigured;
      result.line = ConfiguredLine(found);
      break;
    case FolderState::kReady:
      result.exitCode = exit_code::kReady;
      result.line = "Ready: a run would apply the Tarvik configuration.";
      // The inspection has read every file through the rules once already:
      // a folder whose apply would fail is not ready, and shows no diff.
      result.preview = options.diff;
      break;
    case FolderState::kVersionMismatch:
      result.exitCode = exit_code::kVersionInconsistent;
      result.line = "Version inconsistent: " + found.detail + ".";
      break;
    case FolderState::kUnusable:
      result.exitCode = exit_code::kUnusable;
      result.line = "Unusable folder: " + found.detail + ".";
      break;
    case FolderState::kInterrupted:
      result.exitCode = exit_code::kInterrupted;
      result.line = "Interrupted run: " + found.detail + "; the next run heals it.";
      break;
    case FolderState::kBusy:
      result.exitCode = exit_code::kBusy;
      result.line = kBusyLine;
      break;
    case FolderState::kFailed:
      result.exitCode = exit_code::kFailed;
      result.line = "Failed to check.";
      result.reason = found.detail;
      break;
  }
  return result;
}

ModeResult Restore(const CmdOptions& options) {
  const RestoreResult restored = RestoreConfiguration(options.folder);
  ModeResult result;
  result.reason = restored.reason;
  switch (restored.outcome) {
    case RestoreOutcome::kRestored:
      result.exitCode = exit_code::kRestored;
      result.line =
          "Restored: the configuration folders are as they were before the "
          "configuration.";
      break;
    case RestoreOutcome::kFailed:
      result.exitCode = exit_code::kFailed;
      result.line = "Failed to restore.";
      break;
    case RestoreOutcome::kRefused:
      result.exitCode = exit_code::kRestoreRefused;
      result.line =
          "Refused: these files were added or changed since the configuration; "
          "nothing was changed:";
      for (const std::string& change : restored.changes) result.more += "  " + change + "\n";
      if (result.reason.empty()) {
        result.reason = std::to_string(restored.changes.size()) + " entries below " +
                        options.folder +
                        " were added or changed since the configuration (listed on stdout)";
      }
      break;
    case RestoreOutcome::kNothingToRestore:
      result.exitCode = exit_code::kNothingToRestore;
      result.line = "Nothing to restore.";
      break;
    case RestoreOutcome::kBusy:
      result.exitCode = exit_code::kBusy;
      result.reason = BusyReason(options.folder);
      result.line = kBusyLine;
      break;
  }
  return result;
}

int UsageError(const std::string& error, std::FILE* err) {
  std::fprintf(err, "TarvikCmd: %s\n", error.c_str());
  std::fputs(
      "usage: TarvikCmd [--check | --restore] [--log <file>] [--quiet] <folder>\n"
      "TarvikCmd --help tells more.\n",
      err);
  return exit_code::kUsage;
}

}  // namespace

int TarvikCmdMain(const std::vector<ProgramArgument>& args, std::FILE* out, std::FILE* err) {
  const ParsedCommandLine parsed = ParseCommandLine(args);
  if (!parsed.ok) return UsageError(parsed.error, err);
  const CmdOptions& options = parsed.options;
  if (options.mode == CmdMode::kHelp) {
    std::fputs(UsageText().c_str(), out);
    return exit_code::kSucceeded;
  }
  if (options.mode == CmdMode::kVersion) {
    std::fputs("TarvikCmd " TARVIK_VERSION_TEXT
               "\n"
               "config\\StdVer: " TARVIK_STD_VER "\n",
               out);
    return exit_code::kSucceeded;
  }

  if (options.hasLog) {
    // Refused before anything is written, the log included.
    const std::string holder = ConfigFolderHolding(options.logPath, options.folder);
    if (!holder.empty()) {
      return UsageError("the --log file " + options.logPath + " is inside " + holder +
                            ", which the run copies and restores while the log is written",
                        err);
    }
  }

  CmdLog log;
  if (options.hasLog) {
    if (log.OpenFile(options.logPath)) {
      log.WriteOwnLine(LogHeaderLine(log.Now(), ModeName(options.mode), options.folder,
                                     TheRealPlatform().UserName(), TheRealPlatform().ComputerName(),
                                     log.pid()));
    } else {
      // The run does not depend on its log: it goes on, and ends as it
      // would have without --log.
      std::fprintf(err, "TarvikCmd: cannot open the log file %s; going on without it\n",
                   options.logPath.c_str());
    }
  }

  ModeResult result;
  {
    // The steps on stderr while it works, when a person watches; the line
    // has gone again before the outcome is printed.
    const ConsoleProgress progress(err, options.quiet);
    const RunWatch step(&log, options.folder);
    switch (options.mode) {
      case CmdMode::kCheck:
        result = Check(options);
        break;
      case CmdMode::kRestore:
        result = Restore(options);
        break;
      default:
        result = Run(options, log, step);
        break;
    }
  }

  if (result.preview) UseBinaryOutput(out);
  std::fprintf(out, "%s\n%s", result.line.c_str(), result.more.c_str());
  if (result.preview) {
    StreamSink sink(out);
    const PreviewResult preview = WriteRunPreview(options.folder, sink);
    if (!preview.ok) {
      result.exitCode = exit_code::kUnusable;
      result.reason = preview.reason;
    }
  }
  std::fflush(out);
  if (!result.reason.empty()) {
    std::fprintf(err, "TarvikCmd: %s\n", result.reason.c_str());
    std::fflush(err);
  }
  std::size_t begin = 0;
  while (begin < result.more.size()) {
    const std::size_t end = result.more.find('\n', begin);
    log.WriteStampedLine(result.more.substr(begin, end - begin));
    begin = end + 1;
  }
  if (!result.note.empty()) log.WriteStampedLine(result.note);
  if (!result.reason.empty()) log.WriteStampedLine("reason: " + result.reason);
  log.WriteOwnLine(LogOutcomeLine(log.Now(), result.line, result.exitCode, log.pid()));
  return result.exitCode;
}
