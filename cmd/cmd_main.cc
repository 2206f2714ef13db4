#include "cmd/cmd_main.h"

#include <ctime>

#include "cmd/cmd_log.h"
#include "cmd/command_line.h"
#include "cmd/exit_codes.h"
#include "cmd/log_location.h"
#include "cmd/progress_line.h"
#include "cmd/tarvik_version.h"
#include "run/base/run_preview.h"
#include "run/base/run_progress.h"
#include "run/state/folder_state.h"
#include "run/state/leftover_settlement.h"
#include "run/state/restore.h"
#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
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

// Hears the run's reports and passes each on to the progress line when one
// listens. Writes the --log file's line of each step that
// changes the folder as it begins; with --log-detail, the line of each
// folder backed up and each file rewritten instead, before the step's own
// messages.
class RunWatch final : public RunProgressObserver {
 public:
  RunWatch(CmdLog* log, const std::string& folder) : log_(log), folder_(folder) {
    previous_ = SetRunProgressObserver(this);
  }
  ~RunWatch() override { SetRunProgressObserver(previous_); }
  RunWatch(const RunWatch&) = delete;
  RunWatch& operator=(const RunWatch&) = delete;
  void OnRunProgress(const RunProgress& progress) override {
    const bool newStep = progress.step != last_.step;
    const bool newItem = newStep || progress.item != last_.item;
    const bool detail = log_->detail() == CmdLog::Detail::kEveryMessage;
    if (progress.step == RunStep::kBackingUp && (detail ? newItem : newStep)) {
      log_->WriteStampedLine(detail ? "backup " + folder_ + progress.item + " -> " + folder_ +
                                          progress.item + kBackupSuffix
                                    : "backing up the configuration folders");
    } else if (progress.step == RunStep::kRewriting && (detail ? newItem : newStep)) {
      log_->WriteStampedLine(detail ? "rewrite " + folder_ + progress.item
                                    : "rewriting the configuration files");
    } else if (newItem && progress.step == RunStep::kRestoring) {
      log_->WriteStampedLine("restore the configuration folders from their backups");
    }
    if (progress.step != RunStep::kRestoring) last_ = progress;
    if (previous_ != nullptr) previous_->OnRunProgress(progress);
  }

 private:
  CmdLog* log_;
  std::string folder_;
  RunProgressObserver* previous_ = nullptr;
  RunProgress last_;
};

// What the answers say of --restore comes from its own decision
// (FolderInspection::restore): they name it as the way on only where it
// would undo the configuration.
std::string ConfiguredLine(const FolderInspection& found) {
  switch (found.backups) {
    case BackupState::kComplete:
      break;
    case BackupState::kNone:
      return "Configured: the Tarvik configuration is applied; its _bu backups are gone, so "
             "--restore cannot undo it.";
    case BackupState::kUnproven:
      return "Configured: the Tarvik configuration is applied; its _bu backups are not the ones "
             "the configuration made (" +
             found.detail + "), so --restore refuses to undo it.";
    case BackupState::kPartial:
      return "Configured: the Tarvik configuration is applied; some _bu backups are missing (" +
             found.detail + "), so --restore cannot undo it.";
  }
  switch (found.restore) {
    case RestoreOutcome::kRestored:
      if (!found.restoreFilesCompared) {
        // Only what was proven: the files' bytes are --restore's to compare.
        return "Configured: the Tarvik configuration is applied; its _bu backups are there, "
               "proven by their manifest, and --restore compares the folders with them before it "
               "undoes it.";
      }
      return "Configured: the Tarvik configuration is applied; its _bu backups are there.";
    case RestoreOutcome::kRefused:
      return "Configured: the Tarvik configuration is applied; its _bu backups are there, but "
             "--restore refuses to undo it: files were added or changed since the configuration "
             "(" +
             FirstOfList(found.restoreRefusal) + ").";
    default:
      break;
  }
  return "Configured: the Tarvik configuration is applied; its _bu backups are there, but "
         "--restore cannot undo it now: " +
         found.restoreReason + ".";
}

// The next step for a folder configured once and not now what its
// configuration made: --restore, then a run, where --restore would undo
// it; else what stands in its way.
std::string AfterChangeStep(const FolderInspection& found) {
  if (found.backups != BackupState::kComplete) {
    return "Next: the _bu backups are not all there or not the configuration's, so --restore "
           "cannot undo it, and no run takes away backups it cannot prove (they may hold the "
           "only copy of a file): repair the plug-in, then TarvikCmd --check says what a run "
           "would do with them.";
  }
  switch (found.restore) {
    case RestoreOutcome::kRestored:
      return "Next: TarvikCmd --restore, then run TarvikCmd again.";
    case RestoreOutcome::kRefused:
      if (found.restoreRefusesOnlyEdits) {
        return "Next: --restore refuses while an edited or emptied file differs from what the "
               "configuration wrote: keep a copy of its edits, copy its _bu copy over it, then "
               "TarvikCmd --restore, then run TarvikCmd again.";
      }
      return "Next: --restore refuses while files were added or changed since the configuration "
             "(" +
             FirstOfList(found.restoreRefusal) +
             "): move what was added out of the folder and copy its _bu copy over what changed "
             "(keep a copy of each), then TarvikCmd --restore, then run TarvikCmd again.";
    default:
      break;
  }
  return "Next: --restore cannot undo it now (" + found.restoreReason +
         "): once that is dealt with, TarvikCmd --check says what --restore would do.";
}

// The states in which a folder was configured but is not now what its
// configuration made: the same answer from --check and from the run, which
// changes nothing there. False for every other state.
bool ConfigurationNotWhole(const FolderInspection& found, ModeResult* result) {
  switch (found.state) {
    case FolderState::kConfigurationChanged:
      result->exitCode = exit_code::kConfigurationChanged;
      result->line =
          "Changed since the configuration: these files no longer hold what the Tarvik "
          "configuration wrote:";
      result->more.clear();
      for (const std::string& file : found.changed) result->more += "  " + file + "\n";
      result->more += AfterChangeStep(found) + "\n";
      return true;
    case FolderState::kOtherStandard:
      result->exitCode = exit_code::kOtherStandard;
      result->more.clear();
      if (found.backups == BackupState::kComplete && found.restore == RestoreOutcome::kRestored) {
        result->line =
            "Configured for another standard: config\\StdVer is not this build's (" TARVIK_STD_VER
            "); run TarvikCmd --restore first, then run TarvikCmd.";
      } else {
        result->line =
            "Configured for another standard: config\\StdVer is not this build's (" TARVIK_STD_VER
            ").";
        result->more = AfterChangeStep(found) + "\n";
      }
      return true;
    case FolderState::kConfigurationUnproven:
      result->exitCode = exit_code::kConfigurationUnproven;
      result->line =
          "Unproven: the markers say configured, but it cannot be proven: " + found.detail + ".";
      result->more =
          "Next: without the record of the run and without the _bu copies nothing can show what "
          "the configuration wrote: reinstall the plug-in, then run TarvikCmd again.\n";
      return true;
    default:
      return false;
  }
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

// A folder the run found configured after this start's recovery had
// finished what an interrupted run left: the one inspection before the run
// saw the journal, not the configuration, so the log has no word on the
// backups.
ModeResult AppliedAfterRecovery(const RunStatus& status) {
  ModeResult result;
  result.line = OutcomeMessage(Outcome::kAlreadyApplied);
  result.exitCode = exit_code::kAlreadyApplied;
  result.note = "Configured: " + status.reason() + ".";
  return result;
}

// The run as --check sees the folder first, in the one inspection of the
// folder: a configured folder is left alone, and one whose configuration
// is not whole gets --check's answer. Every other reason is the status of
// the run's step that failed (run/steps/run_status.h).
ModeResult Run(const CmdOptions& options) {
  const FolderInspection before = InspectFolder(options.folder);
  // A journal to set aside, and the leftovers --check foresees, are dealt
  // with by the run itself, which then finds the folder as --check did.
  if (before.state == FolderState::kConfigured && before.journal.empty() &&
      before.leftovers.empty()) {
    return AlreadyApplied(before);
  }

  ModeResult result;
  if (ConfigurationNotWhole(before, &result)) return result;

  const RunEnd end = PerformRunWithStatus(options.folder.c_str());
  Outcome outcome = end.outcome;
  if (outcome == Outcome::kAlreadyApplied) {
    // The validation saw a dfa_bu backup: configured, or backups that a
    // reinstalled plug-in left without the configuration (which the run's
    // status names; the run must not call it a success).
    if (before.state == FolderState::kConfigured) return AlreadyApplied(before);
    if (end.status.code() == StatusCode::kAlreadyApplied) return AppliedAfterRecovery(end.status);
    outcome = Outcome::kFailed;
  }
  result.line = outcome == Outcome::kBusy ? kBusyLine : OutcomeMessage(outcome);
  result.exitCode = RunExitCode(outcome);
  if (outcome != Outcome::kSucceeded) {
    result.reason = end.status.Text();
    if (result.reason.empty()) result.reason = "the run failed before it could tell why";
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
    case FolderState::kConfigurationChanged:
    case FolderState::kOtherStandard:
    case FolderState::kConfigurationUnproven:
      static_cast<void>(ConfigurationNotWhole(found, &result));
      break;
  }
  if (!found.journal.empty()) result.more += "Journal: " + found.journal + ".\n";
  for (const std::string& leftover : found.leftovers)
    result.more += "Leftover: " + leftover + ".\n";
  return result;
}

// The journals the mode set aside (JournalsSetAside from `from` on), one
// line each: what an administrator finds beside the folder afterwards.
std::string SetAsideLines(std::size_t from) {
  std::string lines;
  const std::vector<std::string>& setAside = JournalsSetAside();
  for (std::size_t i = from; i < setAside.size(); ++i) {
    lines += "Set aside: " + setAside[i] +
             " (a run journal that did not match this folder; kept, not followed).\n";
  }
  return lines;
}

// What the run did with the leftovers of earlier runs (LeftoversSettled
// from `from` on), one line each.
std::string LeftoverLines(std::size_t from) {
  std::string lines;
  const std::vector<std::string>& settled = LeftoversSettled();
  for (std::size_t i = from; i < settled.size(); ++i) lines += "Leftover: " + settled[i] + ".\n";
  return lines;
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
      "usage: TarvikCmd [--check | --restore] [--log <file> [--log-detail]]\n"
      "                 [--quiet] <folder>\n"
      "TarvikCmd --help tells more.\n",
      err);
  return exit_code::kUsage;
}

// Opens the --log file and writes the header. A file that cannot be opened
// (its share missing) gives way to a local log (FallbackLogPaths), so that
// the start's record is kept, and stderr says where it went; a start with
// neither goes on without a file, as it does not depend on its log. False,
// with the reason, for a file the log may not write (cmd/log_location.h):
// nothing was written then.
bool OpenTheLog(const CmdOptions& options, CmdLog* log, std::string* refusal, std::FILE* err) {
  log->SetDetail(options.logDetail ? CmdLog::Detail::kEveryMessage : CmdLog::Detail::kSummary);
  const LogFile named = OpenLogFile(options.logPath, options.folder);
  if (named.result == LogFile::Result::kRefused) {
    *refusal = named.why;
    return false;
  }
  const std::string because = named.why.empty() ? std::string() : " (" + named.why + ")";
  std::string instead;
  if (named.result == LogFile::Result::kOpened) {
    log->UseFile(named.file);
  } else {
    for (const std::string& fallback : FallbackLogPaths()) {
      const LogFile local = OpenFallbackLogFile(fallback, options.folder);
      if (local.result != LogFile::Result::kOpened) continue;
      log->UseFile(local.file);
      instead = fallback;
      std::fprintf(err, "TarvikCmd: cannot open the log file %s%s; this start's log goes to %s\n",
                   options.logPath.c_str(), because.c_str(), fallback.c_str());
      break;
    }
    if (instead.empty()) {
      std::fprintf(err, "TarvikCmd: cannot open the log file %s%s; going on without it\n",
                   options.logPath.c_str(), because.c_str());
    }
  }
  if (!log->HasFile()) return true;
  log->WriteHeader(ModeName(options.mode), options.folder, TheRealPlatform().UserName());
  if (!instead.empty()) {
    log->WriteStampedLine("the log file " + options.logPath + " cannot be opened" + because +
                          "; this start's log is here instead");
  }
  return true;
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

  CmdLog log;
  if (options.hasLog) {
    std::string refusal;
    if (!OpenTheLog(options, &log, &refusal, err)) return UsageError(refusal, err);
  }

  ModeResult result;
  const std::size_t setAsideBefore = JournalsSetAside().size();
  const std::size_t settledBefore = LeftoversSettled().size();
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
        result = Run(options);
        break;
    }
  }

  result.more += SetAsideLines(setAsideBefore);
  result.more += LeftoverLines(settledBefore);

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
  if (result.exitCode == exit_code::kFailed) log.WriteHeldMessages();
  std::size_t begin = 0;
  while (begin < result.more.size()) {
    const std::size_t end = result.more.find('\n', begin);
    log.WriteStampedLine(result.more.substr(begin, end - begin));
    begin = end + 1;
  }
  if (!result.note.empty()) log.WriteStampedLine(result.note);
  if (!result.reason.empty()) log.WriteStampedLine("reason: " + result.reason);
  log.WriteOutcome(result.line, result.exitCode);
  return result.exitCode;
}
