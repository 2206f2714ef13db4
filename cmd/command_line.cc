/*
 * Turns the program's arguments into a CmdOptions, or into a one-line reason for refusing them,
 * and builds the usage text. The parser looks for a help word first, then walks the arguments once
 * from left to right, and judges last the rules that need the whole line, so an option may stand
 * before or after the folder. The helpers write straight into the result being built: after a
 * refusal its options may be half filled, and only ok and error count.
 */
#include "cmd/command_line.h"

#include "cmd/exit_codes.h"

namespace {

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h" || arg == "/?"; }

// An option is anything that starts with '-'. A folder whose text starts
// with '-' follows "--".
bool LooksLikeOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// kRun, the default, doubles as "no mode chosen yet", so the first switch is taken and a repeat
// such as --check --check passes; only the other mode is refused.
bool SetMode(CmdMode mode, CmdOptions* options, std::string* error) {
  if (options->mode != CmdMode::kRun && options->mode != mode) {
    *error = "--check and --restore cannot be combined";
    return false;
  }
  options->mode = mode;
  return true;
}

// "/check", "/log": a Windows-style option, which TarvikCmd does not take
// (its options start with "--"); as a second folder it is named as such.
bool LooksLikeSlashOption(const std::string& arg) {
  // Letters alone may follow the slash, so a path such as /opt/pv, with its second slash, is not
  // taken for an option, and neither is a lone "/".
  if (arg.size() < 2 || arg[0] != '/') return false;
  for (std::size_t i = 1; i < arg.size(); ++i) {
    const char c = arg[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// The folder argument as the folder text, or false with the reason.
bool TakeFolder(const ProgramArgument& argument, CmdOptions* options, bool* haveFolder,
                std::string* error) {
  if (*haveFolder) {
    // Picks whichever of the two texts is the stray option: in "/check C:\PV" the first argument
    // was already stored as the folder, so the stored text is the one to name.
    const std::string& slashed =
        LooksLikeSlashOption(argument.text) ? argument.text : options->folder;
    *error = LooksLikeSlashOption(slashed)
                 ? "unknown option " + slashed + " (options start with --, as in --check)"
                 : "more than one install folder given";
    return false;
  }
  if (!argument.fitsCodePage) {
    *error = NameOutsideCodePage("the install folder", argument.text);
    return false;
  }
  std::string arg = argument.text;
  if (!arg.empty() && arg.back() == '"') arg.pop_back();
  // A quote inside the text: a quoted folder ending in a backslash swallowed
  // the closing quote and the arguments after it ("C:\PV\" --log x). Taking
  // any of it as a path would name another folder than the one meant.
  if (arg.find('"') != std::string::npos) {
    *error =
        "the install folder holds a double quote; end a quoted folder without its "
        "trailing backslash (\"C:\\PV\", not \"C:\\PV\\\")";
    return false;
  }
  // An empty argument gets here too, so haveFolder, not the text, records that a folder was given.
  options->folder = arg;
  *haveFolder = true;
  return true;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  std::vector<ProgramArgument> arguments;
  for (const std::string& arg : args) arguments.push_back({arg, true});
  return ParseCommandLine(arguments);
}

// parsed.ok starts false and is set only on the help, version and final paths, so each early
// return in between is a refusal and has to set error first.
ParsedCommandLine ParseCommandLine(const std::vector<ProgramArgument>& args) {
  ParsedCommandLine parsed;
  CmdOptions& options = parsed.options;
  // Help wins over everything else on the line, so "TarvikCmd x /?" helps.
  for (const ProgramArgument& arg : args) {
    // The scan knows neither "--" nor the value of --log, so "-- -h" and "--log /?" ask for help
    // as well.
    if (IsHelp(arg.text)) {
      options.mode = CmdMode::kHelp;
      parsed.ok = true;
      return parsed;
    }
  }
  bool haveFolder = false;
  bool optionsEnded = false;
  bool version = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i].text;
    // After "--" even "--check" or a second "--" is a folder; a lone "-" needs no such marker, as
    // LooksLikeOption wants two characters.
    if (optionsEnded || !LooksLikeOption(arg)) {
      if (!TakeFolder(args[i], &options, &haveFolder, &parsed.error)) return parsed;
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--version") {
      version = true;
    } else if (arg == "--check") {
      if (!SetMode(CmdMode::kCheck, &options, &parsed.error)) return parsed;
    } else if (arg == "--restore") {
      if (!SetMode(CmdMode::kRestore, &options, &parsed.error)) return parsed;
    } else if (arg == "--diff") {
      options.diff = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--log-detail") {
      options.logDetail = true;
    } else if (arg == "--log" || arg.rfind("--log=", 0) == 0) {
      // hasLog is set at the end of this branch, once the path has passed its tests, and so also
      // tells a second --log from the first.
      if (options.hasLog) {
        parsed.error = "--log given twice";
        return parsed;
      }
      // Points at the argument the path came from, for its fitsCodePage flag: this one for
      // --log=x, the next one for --log x.
      const ProgramArgument* path = &args[i];
      if (arg == "--log") {
        if (i + 1 >= args.size()) {
          parsed.error = "--log needs a file path";
          return parsed;
        }
        // Takes the next argument whatever it looks like and moves i past it, so the loop does not
        // read it again as a folder or option. arg still refers to "--log" itself.
        path = &args[++i];
        options.logPath = path->text;
      } else {
        // 6 is the length of "--log="; a bare "--log=" leaves an empty path, refused below.
        options.logPath = arg.substr(6);
      }
      if (!path->fitsCodePage) {
        parsed.error = NameOutsideCodePage("the --log file", options.logPath);
        return parsed;
      }
      if (options.logPath.empty()) {
        parsed.error = "--log needs a file path";
        return parsed;
      }
      options.hasLog = true;
    } else {
      parsed.error = "unknown option " + arg;
      return parsed;
    }
  }
  if (version) {
    if (haveFolder || options.mode != CmdMode::kRun || options.hasLog || options.logDetail) {
      parsed.error = "--version takes nothing else";
      return parsed;
    }
    options.mode = CmdMode::kVersion;
    parsed.ok = true;
    return parsed;
  }
  if (options.diff && options.mode != CmdMode::kCheck) {
    parsed.error = "--diff goes only with --check";
    return parsed;
  }
  if (options.logDetail && !options.hasLog) {
    parsed.error = "--log-detail goes only with --log";
    return parsed;
  }
  // Comes last, so "--diff" alone gets the complaint about --diff, not the one about the folder.
  if (!haveFolder) {
    parsed.error = "no install folder given";
    return parsed;
  }
  parsed.ok = true;
  return parsed;
}

// The exit-code part is built from kExitCodeTable on each call, so a new row shows up without an
// edit here.
std::string UsageText() {
  return "usage: TarvikCmd [--check | --restore] [--log <file> [--log-detail]]\n"
         "                 [--quiet] <folder>\n"
         "       TarvikCmd --help | -h | /?\n"
         "       TarvikCmd --version\n"
         "\n"
         "Applies the Tarvik configuration to the Polyvance for NX install folder, as\n"
         "Tarvik.exe's \"Apply\" does, and prints the outcome.\n"
         "\n"
         "  <folder>     the plug-in's install folder, taken as given (a trailing \" that\n"
         "               the quoting of a trailing backslash leaves is dropped)\n"
         "  --check      report the folder's state in one line; changes nothing and\n"
         "               creates nothing\n"
         "  --diff       with --check, on a folder a run would configure: after the state\n"
         "               line, the unified diff of every change the run would make\n"
         "  --restore    put the seven configuration folders back from their _bu backups\n"
         "               and remove the backups; refused when a file was changed or added\n"
         "               since the configuration (the files are listed)\n"
         "  --log <file> append this start's log to <file>, one line per event, each\n"
         "               with its time, the computer and the start's id: a header, the\n"
         "               steps, the reason of a failure and the run's messages, the\n"
         "               outcome with its duration. Refused (64) where the log would\n"
         "               write the tool's own files or the configuration folders;\n"
         "               when <file> cannot be opened, the log goes to TarvikCmd.log\n"
         "               beside the program instead (stderr says so)\n"
         "  --log-detail with --log, every message of the run, each folder backed up\n"
         "               and each file rewritten, also when the run succeeds\n"
         "  --quiet      no progress line on stderr\n"
         "  --           what follows is the folder, even when it starts with '-'\n"
         "\n"
         "Exit codes:\n" +
         ExitCodeTableText() +
         "Codes 3 and 0xC0000000 and above never come from TarvikCmd itself: the process\n"
         "ended abnormally.\n";
}
