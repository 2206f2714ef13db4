#include "cmd/cmd_main.h"

#include <ctime>

#include "cmd/cmd_log.h"
#include "cmd/command_line.h"
#include "cmd/exit_codes.h"
#include "cmd/failure_reason.h"
#include "cmd/progress_line.h"
#include "run/config_manager.h"
#include "support/platform.h"
#include "cmd/tarvik_version.h"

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

// What one mode ended with: the line for stdout, the exit code, and the
// reason for stderr ("" when there is nothing to explain).
struct ModeResult {
  std::string line;
  int exitCode = exit_code::kFailed;
  std::string reason;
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

int UsageError(const std::string& error, std::FILE* err) {
  std::fprintf(err, "TarvikCmd: %s\n", error.c_str());
  std::fputs("usage: TarvikCmd [--check | --restore] [--log <file>] [--quiet] <folder>\n"
             "TarvikCmd --help tells more.\n",
             err);
  return exit_code::kUsage;
}

}  // namespace

int TarvikCmdMain(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  const ParsedCommandLine parsed = ParseCommandLine(args);
  if (!parsed.ok) return UsageError(parsed.error, err);
  const CmdOptions& options = parsed.options;
  if (options.mode == CmdMode::kHelp) {
    std::fputs(UsageText().c_str(), out);
    return exit_code::kSucceeded;
  }
  if (options.mode == CmdMode::kVersion) {
    std::fputs("TarvikCmd " TARVIK_VERSION_TEXT "\n"
               "config\\StdVer: " TARVIK_STD_VER "\n",
               out);
    return exit_code::kSucceeded;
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
    // The run's steps on stderr while it works, when a person watches; the
    // line has gone again before the outcome is printed.
    const ConsoleProgress progress(err, options.quiet);
    result = Run(options, log);
  }

  std::fprintf(out, "%s\n", result.line.c_str());
  std::fflush(out);
  if (!result.reason.empty()) {
    std::fprintf(err, "TarvikCmd: %s\n", result.reason.c_str());
    std::fflush(err);
  }
  log.WriteOwnLine(LogOutcomeLine(std::time(nullptr), result.line, result.exitCode));
  return result.exitCode;
}
