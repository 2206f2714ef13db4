// TarvikCmd's command line: what to do, on which folder, with which log.
//
//   TarvikCmd [--check [--diff] | --restore] [--log <file> [--log-detail]]
//             [--quiet] <folder>
//   TarvikCmd --help | -h | /?
//   TarvikCmd --version
//
// The folder text is taken as given (leading blanks, a trailing backslash
// and all), except that a trailing double quote is dropped: it is what the
// run-time's quoting makes of a quoted folder that ends in a backslash
// ("C:\PV\" arrives as C:\PV"). No folder name can hold a double quote.
// Names are taken as the user wrote them or refused: a folder or log path
// with a character the ANSI code page lacks is a usage error.
#pragma once

#include <string>
#include <vector>

#include "support/program_arguments.h"

enum class CmdMode {
  kRun,      // apply the configuration (the dialog's "Apply")
  kCheck,    // report the folder's state, change nothing
  kRestore,  // undo a configuration from the _bu backups
  kHelp,
  kVersion,
};

struct CmdOptions {
  CmdMode mode = CmdMode::kRun;
  std::string folder;
  bool hasLog = false;
  std::string logPath;     // append the run's log here (when hasLog)
  bool logDetail = false;  // every message of the run in the log, not a summary
  bool quiet = false;      // no progress line on stderr
  bool diff = false;       // --check: print what a run would change
};

struct ParsedCommandLine {
  bool ok = false;
  CmdOptions options;
  std::string error;  // what was wrong, when !ok (one line, no line end)
};

// Reads the arguments after the program name. A folder or --log argument
// that does not fit the ANSI code page is refused: the file calls would
// take it for another name (café for cafe).
ParsedCommandLine ParseCommandLine(const std::vector<ProgramArgument>& args);
// The same for arguments that are all text of the code page.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The usage text of --help, exit-code table included.
std::string UsageText();
