#include "cmd/cmd_main.h"

#include <ctime>

#include "cmd/cmd_log.h"
#include "cmd/command_line.h"
#include "cmd/exit_codes.h"
#include "cmd/failure_reason.h"
#include "cmd/log_location.h"
#include "cmd/progress_line.h"
#include "cmd/tarvik_version.h"
#include "run/config_manager.h"
#include "run/folder_state.h"
#include "run/restore.h"
#include "run/run_preview.h"
#include "support/console.h"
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
// (each with its line end), the exit code, and the reason for stderr (""
// when there is nothing to explain).
struct ModeResult {
  std::string line;
  std::string more;
  int exitCode = exit_code::kFailed;
  std::string reason;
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

ModeResult Run(const CmdOptions& options, const CmdLog& log) {
  ModeResult result;
  const Outcome outcome = PerformRun(options.folder.c_str());
  result.line = OutcomeMessage(outcome);
  result.exitCode = RunExitCode(outcome);
  if (outcome == Outcome::kBusy) {
    result.reason = "another run is working on this folder";
  } else if (outcome == Outcome::kFailed) {
    result.reason = InnermostFailureLine(log.messages());
    if (result.reason.empty()) result.reason = "the run failed before it logged a reason";
  }
  return result;
}

ModeResult Check(const CmdOptions& options) {
  const FolderInspection found = InspectFolder(options.folder);
  ModeResult result;
  switch (found.state) {
    case FolderState::kConfigured:
      result.exitCode = exit_code::kConfigured;
      switch (found.backups) {
        case BackupState::kComplete:
          result.line =
              "Configured: the Tarvik configuration is applied; its _bu backups are there.";
          break;
        case BackupState::kNone:
          result.line =
              "Configured: the Tarvik configuration is applied; its _bu backups are "
              "gone, so --restore cannot undo it.";
          break;
        case BackupState::kPartial:
          result.line =
              "Configured: the Tarvik configuration is applied; some _bu backups are "
              "missing (" +
              found.detail + "), so --restore cannot undo it.";
          break;
        case BackupState::kUnproven:
          result.line =
              "Configured: the Tarvik configuration is applied; its _bu backups are not "
              "the ones the configuration made (" +
              found.detail + "), so --restore refuses to undo it.";
          break;
      }
      break;
    case FolderState::kReady:
      result.exitCode = exit_code::kReady;
      result.line = "Ready: a run would apply the Tarvik configuration.";
      if (options.diff) {
        // Every file is read through once before anything is printed: a
        // folder whose apply would fail shows why, and no diff.
        const PreviewResult preview = CheckRunPreview(options.folder);
        result.preview = preview.ok;
        if (!preview.ok) {
          result.exitCode = exit_code::kUnusable;
          result.line = "Unusable folder: " + preview.reason + ".";
        }
      }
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
      result.line = "Run in progress: another run is working on this folder; retry later.";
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
      break;
    case RestoreOutcome::kNothingToRestore:
      result.exitCode = exit_code::kNothingToRestore;
      result.line = "Nothing to restore.";
      break;
    case RestoreOutcome::kBusy:
      result.exitCode = exit_code::kBusy;
      result.line = "Failed to restore.";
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
      log.WriteOwnLine(LogHeaderLine(std::time(nullptr), ModeName(options.mode), options.folder,
                                     TheRealPlatform().UserName()));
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
    switch (options.mode) {
      case CmdMode::kCheck:
        result = Check(options);
        break;
      case CmdMode::kRestore:
        result = Restore(options);
        break;
      default:
        result = Run(options, log);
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
    log.WriteOwnLine(result.more.substr(begin, end - begin));
    begin = end + 1;
  }
  if (!result.reason.empty()) log.WriteOwnLine("reason: " + result.reason);
  log.WriteOwnLine(LogOutcomeLine(std::time(nullptr), result.line, result.exitCode));
  return result.exitCode;
}
