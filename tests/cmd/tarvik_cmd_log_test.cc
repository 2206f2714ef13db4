// TarvikCmd's --log as a fleet meets it, through TarvikCmd started as a
// child process (TarvikCmd.exe under Wine): the lines of one start on a log
// that many starts share, what a success, a failure and a busy folder
// write, the log beside the program when the named one cannot be opened,
// and every place the log must never write, however the name reaches it.
//
// Each case runs a copy of TarvikCmd in a folder of its own, so that the
// log beside the program is the case's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cmd/cmd_log.h"
#include "cmd/tarvik_version.h"
#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "support/install_layout.h"
#include "support/run_id.h"
#include "tests/common/run_fixture.h"

namespace {

// --- reading a log ----------------------------------------------------------

// The lines of `text`, each without its LF or CR LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    begin = end + 1;
  }
  return lines;
}

// One line of a --log file in its fields: "[==== ]<time> <computer>
// <start> <text>".
struct LogLine {
  bool own = false;  // a "====" line: the header or the outcome
  std::string computer;
  std::string start;
  std::string text;
};

bool ParseLine(const std::string& line, LogLine* parsed) {
  std::string rest = line;
  parsed->own = rest.rfind("==== ", 0) == 0;
  if (parsed->own) rest.erase(0, 5);
  const std::string shape = "dddd-dd-ddTdd:dd:ddZ ";
  if (rest.size() < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd' ? (rest[i] < '0' || rest[i] > '9') : rest[i] != shape[i]) return false;
  }
  rest.erase(0, shape.size());
  const std::size_t computerEnd = rest.find(' ');
  if (computerEnd == std::string::npos || computerEnd == 0) return false;
  const std::size_t startEnd = rest.find(' ', computerEnd + 1);
  if (startEnd == std::string::npos) return false;
  parsed->computer = rest.substr(0, computerEnd);
  parsed->start = rest.substr(computerEnd + 1, startEnd - computerEnd - 1);
  parsed->text = rest.substr(startEnd + 1);
  return true;
}

// One start's lines, found by its id: the texts after the stamps.
struct Part {
  std::string computer;
  std::string start;
  std::string header;   // "" when none was found
  std::string outcome;  // "" when none was found
  std::vector<std::string> body;
  bool ordered = true;  // the header first, the outcome last
};

// Every start of a log in the order of their first lines, each line in the
// part its id names. A line that has no stamp fails the test.
std::vector<Part> Parts(const std::string& bytes) {
  std::vector<Part> parts;
  for (const std::string& line : Lines(bytes)) {
    LogLine parsed;
    if (!ParseLine(line, &parsed)) {
      ADD_FAILURE() << "a line without its stamp: " << line;
      continue;
    }
    auto part = std::find_if(parts.begin(), parts.end(),
                             [&](const Part& p) { return p.start == parsed.start; });
    if (part == parts.end()) {
      parts.push_back(Part{parsed.computer, parsed.start, "", "", {}, true});
      part = parts.end() - 1;
    }
    if (parsed.computer != part->computer) ADD_FAILURE() << "another computer: " << line;
    if (!part->outcome.empty()) part->ordered = false;
    if (parsed.own && parsed.text.rfind("TarvikCmd ", 0) == 0) {
      if (!part->header.empty() || !part->body.empty()) part->ordered = false;
      part->header = parsed.text;
    } else if (parsed.own && parsed.text.rfind("outcome: ", 0) == 0) {
      part->outcome = parsed.text;
    } else if (parsed.own) {
      ADD_FAILURE() << "a ==== line that is neither header nor outcome: " << line;
    } else {
      if (part->header.empty()) part->ordered = false;
      part->body.push_back(parsed.text);
    }
  }
  return parts;
}

// The part of the start whose header names `folder` and `mode`; fails the
// test unless there is exactly one.
Part PartOf(const std::string& bytes, const std::string& mode, const std::string& folder) {
  const std::string named =
      std::string("TarvikCmd " TARVIK_VERSION_TEXT " ") + mode + " folder \"" + folder + "\" ";
  std::vector<Part> found;
  for (const Part& part : Parts(bytes)) {
    if (part.header.rfind(named, 0) == 0) found.push_back(part);
  }
  EXPECT_EQ(found.size(), 1u) << mode << " on " << folder << " in:\n" << bytes;
  return found.empty() ? Part() : found.front();
}

// What every part holds, whatever the start did: the header's fields, the
// computer and the start's id on every line, the outcome with the exit
// code, a duration and the process id.
void ExpectWholePart(const Part& part, const std::string& mode, const std::string& folder,
                     const std::string& outcome, int exitCode) {
  const LogStamp here = ThisStart();
  EXPECT_EQ(part.computer, here.computer);
  EXPECT_TRUE(IsRunId(part.start)) << part.start;
  EXPECT_NE(part.start, here.start) << "the child's id is its own";
  EXPECT_TRUE(part.ordered) << part.header;
  const std::string header = std::string("TarvikCmd " TARVIK_VERSION_TEXT " ") + mode +
                             " folder \"" + folder + "\" user \"" + TheRealPlatform().UserName() +
                             "\" computer \"" + here.computer + "\" pid ";
  ASSERT_EQ(part.header.substr(0, header.size()), header);
  const std::string pid = part.header.substr(header.size());
  EXPECT_GT(std::stoul(pid), 0ul) << part.header;
  // "outcome: <line> (exit N) duration S.MMM s pid P"
  const std::string head =
      "outcome: " + outcome + " (exit " + std::to_string(exitCode) + ") duration ";
  ASSERT_EQ(part.outcome.substr(0, head.size()), head) << part.outcome;
  const std::string rest = part.outcome.substr(head.size());
  const std::size_t dot = rest.find('.');
  ASSERT_NE(dot, std::string::npos) << part.outcome;
  EXPECT_GT(dot, 0u);
  EXPECT_EQ(rest.find_first_not_of("0123456789"), dot) << part.outcome;
  EXPECT_EQ(rest.substr(dot + 1, 3).find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(rest.substr(dot + 4), " s pid " + pid) << part.outcome;
}

// `pattern` with "%F" replaced by `folder` and "%L" by `log`.
std::string Filled(const std::string& pattern, const std::string& folder,
                   const std::string& log = std::string()) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 2, "%F") == 0) {
      out += folder;
      ++i;
    } else if (pattern.compare(i, 2, "%L") == 0) {
      out += log;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// `text` with every '/' as '\\': the program's own path is a host path in
// the native build.
std::string Slashed(std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// --- the fixture --------------------------------------------------------------

class TarvikCmdLogTest : public StockFolderTest {
 protected:
  void SetUp() override {
    StockFolderTest::SetUp();
    MakeDirs(programDir_);
    MakeDirs(temporaryDir_);
    ASSERT_TRUE(TheRealPlatform().CopyFileOver(TarvikCmdPath(), program_));
  }

  CmdResult Run(const std::vector<std::string>& args) { return RunTarvikCmdAt(program_, args); }
  // The local logs, in the order TarvikCmd tries them.
  std::string FallbackLog() const { return programDir_ + "\\TarvikCmd.log"; }
  std::string TemporaryLog() const { return temporaryDir_ + "\\TarvikCmd.log"; }

  ProcessEnv skip_{"TARVIKEXE_SKIP_JPN", nullptr};
  ProcessEnv log_{"TARVIKEXE_WRITE_LOG", nullptr};
  std::string programDir_ = temp_ / "program";
  std::string temporaryDir_ = temp_ / "temporary";
  // The child's temporary folder is the case's own.
  ProcessEnv temporary_{"TEMP", temporaryDir_.c_str()};
#ifdef _WIN32
  std::string program_ = programDir_ + "\\TarvikCmd.exe";
#else
  std::string program_ = programDir_ + "\\TarvikCmd";
#endif
};

const char kConfiguredLine[] =
    "Configured: the Tarvik configuration is applied; its _bu backups are there, proven by "
    "their manifest, and --restore compares the folders with them before it undoes it.";

// --- the lines of a start ---------------------------------------------------------

// What one start writes: a success is a few lines, the run's messages come
// with --log-detail or when the start failed, a busy folder and a log that
// cannot be opened say why.
struct FleetCase {
  const char* name;
  std::function<void(const std::string& folder)> prepare;
  bool busy;  // the test holds the folder's journal meanwhile
  // Where the lines go: the --log file, or (--log names a folder that is
  // not there) the log beside the program, or (a folder stands in its
  // place) the one in the temporary folder.
  enum class Written { kNamed, kBesideProgram, kTemporary } written;
  std::vector<std::string> options;  // before the folder; "%L" is the log
  int exitCode;
  const char* outcome;
  std::vector<std::string> body;  // every line between header and outcome
  bool bodyInOrder;               // `body` as pieces in order, not every line
};

void PrintTo(const FleetCase& c, std::ostream* out) { *out << c.name; }

const char kReadOnly[] = "japanese\\dfa\\Polyvance_for_NX_Profile.dfa";

const FleetCase kFleetCases[] = {
    {"success",
     nullptr,
     false,
     FleetCase::Written::kNamed,
     {"--log", "%L"},
     0,
     "Succeeded.",
     {"backing up the configuration folders", "rewriting the configuration files"},
     false},
    {"success with every message",
     nullptr,
     false,
     FleetCase::Written::kNamed,
     {"--log", "%L", "--log-detail"},
     0,
     "Succeeded.",
     {"  manager initialized", "backup %F\\config -> %F\\config_bu",
      "backup %F\\english\\application -> %F\\english\\application_bu", "  backup finished",
      "rewrite %F\\english\\settings\\orv_plugin.ini", "  ApplyRule [UFUNC2KTX] succeeded",
      "rewrite %F\\japanese\\dfa\\Polyvance_for_NX_Profile_Partial.dfa", "  Operation succeeded"},
     true},
    {"already applied",
     Configure,
     false,
     FleetCase::Written::kNamed,
     {"--log", "%L"},
     0,
     "Tarvik configuration is already applied.",
     {kConfiguredLine},
     false},
    {"check",
     nullptr,
     false,
     FleetCase::Written::kNamed,
     {"--check", "--log", "%L"},
     10,
     "Ready: a run would apply the Tarvik configuration.",
     {},
     false},
    {"failure",
     [](const std::string& f) { SetReadOnlyAttribute(f + "\\" + kReadOnly); },
     false,
     FleetCase::Written::kNamed,
     {"--log", "%L"},
     1,
     "Failed to apply.",
     {"  manager initialized", std::string("  %F\\") + kReadOnly + " is read-only",
      std::string("reason: %F\\") + kReadOnly +
          " is read-only; the run writes over it: clear its read-only attribute"},
     true},
    {"busy",
     nullptr,
     true,
     FleetCase::Written::kNamed,
     {"--log", "%L"},
     1618,
     "Busy: another run is working on this folder; retry later.",
     {"reason: another run is working on %F (it holds %F\\tarvik-run.journal)"},
     false},
    {"share missing",
     nullptr,
     false,
     FleetCase::Written::kBesideProgram,
     {"--log", "%L"},
     0,
     "Succeeded.",
     {"the log file %L cannot be opened; this start's log is here instead",
      "backing up the configuration folders", "rewriting the configuration files"},
     false},
    {"share missing, the program's folder takes no log",
     nullptr,
     false,
     FleetCase::Written::kTemporary,
     {"--check", "--log", "%L"},
     10,
     "Ready: a run would apply the Tarvik configuration.",
     {"the log file %L cannot be opened; this start's log is here instead"},
     false},
};

class FleetLogTest : public TarvikCmdLogTest, public ::testing::WithParamInterface<FleetCase> {};

TEST_P(FleetLogTest, OneStartsLinesTellTheMachineTheStartAndWhatHappened) {
  const FleetCase& c = GetParam();
  if (c.prepare) c.prepare(folder_);
  const bool shareMissing = c.written != FleetCase::Written::kNamed;
  const std::string named =
      shareMissing ? temp_ / "no such share\\logs\\fleet.log" : temp_ / "share\\fleet.log";
  if (!shareMissing) WriteFileBytes(named, "an earlier start's line\r\n");
  if (c.written == FleetCase::Written::kTemporary) MakeDirs(FallbackLog());
  std::unique_ptr<RunJournal> holder;
  if (c.busy) {
    holder = std::make_unique<RunJournal>();
    ASSERT_EQ(holder->Begin(folder_), RunJournal::Start::kFresh);
  }
  std::vector<std::string> args;
  for (const std::string& option : c.options) args.push_back(Filled(option, folder_, named));
  args.push_back(folder_);
  const CmdResult result = Run(args);
  if (holder) {
    EXPECT_TRUE(holder->Finish());
  }
  EXPECT_EQ(result.exitCode, AsExitStatus(c.exitCode)) << result.out << result.err;
  EXPECT_EQ(result.out, std::string(c.outcome) + "\n");

  const std::string written = c.written == FleetCase::Written::kNamed           ? named
                              : c.written == FleetCase::Written::kBesideProgram ? FallbackLog()
                                                                                : TemporaryLog();
  if (shareMissing) {
    EXPECT_EQ(Slashed(result.err), Slashed("TarvikCmd: cannot open the log file " + named +
                                           "; this start's log goes to " + written + "\n"));
    EXPECT_FALSE(PathExists(temp_ / "no such share"));
  } else {
    EXPECT_FALSE(PathExists(FallbackLog()));
  }
  if (c.written != FleetCase::Written::kTemporary) {
    EXPECT_FALSE(PathExists(TemporaryLog()));
  }
  ASSERT_TRUE(PathExists(written));
  const std::string bytes = ReadFileBytes(written);
  if (!shareMissing) {
    ASSERT_EQ(bytes.rfind("an earlier start's line\r\n", 0), 0u) << bytes;
  }
  const std::string mode = c.options[0] == "--check" ? "--check" : "run";
  const Part part =
      PartOf(shareMissing ? bytes : bytes.substr(std::string("an earlier start's line\r\n").size()),
             mode, folder_);
  ExpectWholePart(part, mode, folder_, c.outcome, c.exitCode);
  std::vector<std::string> body;
  for (const std::string& line : c.body) body.push_back(Filled(line, folder_, named));
  if (c.bodyInOrder) {
    std::size_t next = 0;
    for (const std::string& line : part.body) {
      if (next < body.size() && line == body[next]) ++next;
    }
    EXPECT_EQ(next, body.size()) << "missing or out of order: "
                                 << (next < body.size() ? body[next] : "") << "\nin:\n"
                                 << Joined(part.body);
  } else {
    EXPECT_EQ(Joined(part.body), Joined(body));
  }
}

INSTANTIATE_TEST_SUITE_P(Starts, FleetLogTest, ::testing::ValuesIn(kFleetCases), ByCaseName());

// No local log that can be opened either: the start goes on without a
// file, as it does without --log, and says so.
TEST_F(TarvikCmdLogTest, WithNoLogTheRunGoesOnAndSaysSo) {
  // Folders where the files would be.
  MakeDirs(FallbackLog());
  MakeDirs(TemporaryLog());
  const FileTree before = SnapshotTree(folder_);
  const std::string named = temp_ / "no such share\\run.log";
  const CmdResult result = Run({"--log", named, folder_});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "Succeeded.\n");
  EXPECT_EQ(result.err, "TarvikCmd: cannot open the log file " + named + "; going on without it\n");
  EXPECT_EQ(SnapshotTree(folder_),
            ExpectedTreeAfterSuccess(before, false, std::string(TARVIK_STD_VER) + "\r\n"));
  EXPECT_FALSE(PathExists(temp_ / "no such share"));
  EXPECT_EQ(SnapshotTree(FallbackLog()), FileTree());
  EXPECT_EQ(SnapshotTree(TemporaryLog()), FileTree());
}

// A local log is written only as the file of its own name: a link or a
// second name put at either place beforehand (the temporary folder SYSTEM
// shares with every account) never has the log appended to the file
// elsewhere that it reaches.
TEST_F(TarvikCmdLogTest, ALocalLogIsNeverALinkToAnotherFile) {
  const std::string outside = temp_ / "outside.txt";
  const std::string second = temp_ / "second.txt";
  WriteFileBytes(outside, "not a log\r\n");
  WriteFileBytes(second, "not a log either\r\n");
  ASSERT_TRUE(MakeSymbolicLink(outside, FallbackLog()));
  ASSERT_TRUE(MakeHardLink(second, TemporaryLog()));
  const std::string named = temp_ / "no such share\\run.log";
  const CmdResult result = Run({"--log", named, folder_});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "TarvikCmd: cannot open the log file " + named + "; going on without it\n");
  EXPECT_EQ(ReadFileBytes(outside), "not a log\r\n");
  EXPECT_EQ(ReadFileBytes(second), "not a log either\r\n");
}

// Three starts on one log, with names whose 0x5C trail byte a byte-wise
// scan would take for a separator: each start's part is whole, has an id
// of its own, and the run's part is a few lines.
TEST_F(TarvikCmdLogTest, EachStartAppendsAPartOfItsOwn) {
  const std::string install = temp_ / "\x83\x5C\\Polyvance";  // ソ
  const std::string logPath = temp_ / "\x95\x5C\\run.log";    // 表
  WriteStockInstall(install);
  WriteFileBytes(logPath, "an earlier line\r\n");

  EXPECT_EQ(Run({"--log", logPath, "--check", install}).exitCode, 10);
  EXPECT_EQ(Run({"--log", logPath, install}).exitCode, 0);
  SetReadOnlyAttribute(install + "\\config\\StdVer");
  EXPECT_EQ(Run({"--restore", install, "--log=" + logPath}).exitCode, 0);

  const std::string bytes = ReadFileBytes(logPath);
  ASSERT_EQ(bytes.rfind("an earlier line\r\n", 0), 0u);
  const std::vector<Part> parts = Parts(bytes.substr(17));
  ASSERT_EQ(parts.size(), 3u) << bytes;
  EXPECT_NE(parts[0].start, parts[1].start);
  EXPECT_NE(parts[1].start, parts[2].start);
  EXPECT_NE(parts[0].start, parts[2].start);
  ExpectWholePart(parts[0], "--check", install,
                  "Ready: a run would apply the Tarvik configuration.", 10);
  ExpectWholePart(parts[1], "run", install, "Succeeded.", 0);
  ExpectWholePart(parts[2], "--restore", install,
                  "Restored: the configuration folders are as they were before the "
                  "configuration.",
                  0);
  EXPECT_EQ(Joined(parts[0].body), "");
  EXPECT_EQ(Joined(parts[1].body),
            "backing up the configuration folders\nrewriting the configuration files\n");
  EXPECT_EQ(Joined(parts[2].body), "restore the configuration folders from their backups\n");
}

// Two starts at once on two folders, one --log file, every message: each
// line of the file is whole and carries its start's id; each start's
// lines, taken by that id, are all there and in order, as one start alone
// writes them.
TEST_F(TarvikCmdLogTest, TwoOverlappingStartsShareOneLogAndLoseNothing) {
  const std::string first = temp_ / "first";
  const std::string second = temp_ / "second";
  WriteStockInstall(first);
  WriteStockInstall(second);
  const std::string logPath = temp_ / "shared.log";
  CmdResult results[2];
  std::thread other([&] { results[1] = Run({"--log", logPath, "--log-detail", second}); });
  results[0] = Run({"--log", logPath, "--log-detail", first});
  other.join();
  ASSERT_EQ(results[0].exitCode, 0) << results[0].err;
  ASSERT_EQ(results[1].exitCode, 0) << results[1].err;

  const std::string bytes = ReadFileBytes(logPath);
  const Part a = PartOf(bytes, "run", first);
  const Part b = PartOf(bytes, "run", second);
  ExpectWholePart(a, "run", first, "Succeeded.", 0);
  ExpectWholePart(b, "run", second, "Succeeded.", 0);
  EXPECT_NE(a.start, b.start);
  // The folder's own text replaced, so that the two starts read alike.
  const auto alike = [](const Part& part, const std::string& folder) {
    std::vector<std::string> lines;
    for (std::string text : part.body) {
      for (std::size_t at = text.find(folder); at != std::string::npos;
           at = text.find(folder, at)) {
        text.replace(at, folder.size(), "%F");
      }
      lines.push_back(text);
    }
    return lines;
  };
  const std::vector<std::string> linesA = alike(a, first);
  const std::vector<std::string> linesB = alike(b, second);
  EXPECT_EQ(Joined(linesA), Joined(linesB));
  ASSERT_FALSE(linesA.empty());
  EXPECT_EQ(linesA.front(), "  manager initialized");
  EXPECT_EQ(linesA.back(), "  Operation succeeded");
}

// The variable-driven log beside the executable is written exactly as
// without --log: the same bytes, which the --log file repeats with
// --log-detail.
TEST_F(TarvikCmdLogTest, TheVariableDrivenLogKeepsItsBytes) {
  ProcessEnv on("TARVIKEXE_WRITE_LOG", "1");
  const std::string exeLog = programDir_ + "\\log_tarvik_exe.txt";
  ASSERT_EQ(Run({folder_}).exitCode, 0);
  const std::string alone = ReadFileBytes(exeLog);
  RemoveTree(folder_);
  WriteStockInstall(folder_);
  const std::string logPath = temp_ / "run.log";
  ASSERT_EQ(Run({"--log", logPath, "--log-detail", folder_}).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(exeLog), alone);
  EXPECT_NE(alone.find("Operation succeeded\r\n"), std::string::npos);
  std::string details;
  for (const std::string& line : PartOf(ReadFileBytes(logPath), "run", folder_).body) {
    if (line.rfind("  ", 0) == 0) details += line.substr(2) + "\r\n";
  }
  EXPECT_EQ(details, alone);
}

// --- where the log may not write ------------------------------------------------

// The journal's name on a fresh folder and the manifest's on a configured
// one: refused, the next run configures the folder and the next --restore
// undoes it, as though the refused starts had never been.
TEST_F(TarvikCmdLogTest, ARefusedLogLeavesTheFolderToTheNextStart) {
  const CmdResult journal = Run({"--log", JournalPath(folder_), folder_});
  EXPECT_EQ(journal.exitCode, 64) << journal.out << journal.err;
  EXPECT_FALSE(PathExists(JournalPath(folder_)));
  const CmdResult run = Run({folder_});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "Succeeded.\n");

  const std::string manifest = folder_ + "\\tarvik-backup.manifest";
  const std::string before = ReadFileBytes(manifest);
  const CmdResult check = Run({"--check", "--log", manifest, folder_});
  EXPECT_EQ(check.exitCode, 64) << check.out << check.err;
  EXPECT_EQ(ReadFileBytes(manifest), before);
  const CmdResult restore = Run({"--restore", folder_});
  EXPECT_EQ(restore.exitCode, 0) << restore.out << restore.err;
  EXPECT_FALSE(PathExists(FallbackLog()));
}

// A --log target: how the case makes it (in the configured install folder
// %F and beside it, in %T), and what TarvikCmd must do with it in every
// mode.
enum class Target {
  kRefused,   // exit 64, nothing written anywhere, every byte as it was
  kWritten,   // the mode runs; the log goes to `writtenTo`
  kFallback,  // cannot be opened: the mode runs, the log goes beside the program
};

struct TargetCase {
  const char* name;
  const char* log;  // the --log text
  std::function<bool(const std::string& folder, const std::string& beside)> prepare;
  Target target;
  const char* writtenTo;  // kWritten: the file that gets the lines
  const char* reason;     // kRefused: a part of the reason on stderr
  // A folder never configured, through a run that backs it up and rewrites
  // it while the log is written, then --check and --restore; otherwise a
  // configured one (its manifest and _bu backups there) through --check,
  // the run and --restore.
  bool fresh = false;
};

void PrintTo(const TargetCase& c, std::ostream* out) { *out << c.name; }

bool Nothing(const std::string&, const std::string&) { return true; }

// A symbolic link %T\links\<name> to `target` below the install folder.
std::function<bool(const std::string&, const std::string&)> LinkTo(const char* name,
                                                                   const char* target) {
  return [=](const std::string& folder, const std::string& beside) {
    MakeDirs(beside + "\\links");
    return MakeSymbolicLink(folder + "\\" + target, beside + "\\links\\" + name);
  };
}

const TargetCase kTargetCases[] = {
    {"journal", "%F\\tarvik-run.journal", Nothing, Target::kRefused, "", "tarvik-run.journal"},
    {"journal in other case", "%F\\TARVIK-Run.Journal", Nothing, Target::kRefused, "",
     "TARVIK-Run.Journal"},
    {"manifest", "%F\\tarvik-backup.manifest", Nothing, Target::kRefused, "",
     "tarvik-backup.manifest"},
    {"journal temporary", "%F\\tarvik-run.journal.4242.new", Nothing, Target::kRefused, "",
     "tarvik-run.journal.4242.new"},
    {"manifest temporary", "%F\\tarvik-backup.manifest.4242.new", Nothing, Target::kRefused, "",
     "tarvik-backup.manifest.4242.new"},
    {"set-aside journal", "%F\\tarvik-run.journal.set-aside", Nothing, Target::kRefused, "",
     "tarvik-run.journal.set-aside"},
    {"probe", "%F\\try.txt", Nothing, Target::kRefused, "", "try.txt"},
    {"probe with a number", "%F\\try12.txt", Nothing, Target::kRefused, "", "try12.txt"},
    {"file in a configuration folder", "%F\\config\\StdVer", Nothing, Target::kRefused, "",
     " is inside %F\\config,"},
    {"new file in a configuration folder", "%F\\english\\dfa\\run.log", Nothing, Target::kRefused,
     "", " is inside %F\\english\\dfa,"},
    {"file in a backup", "%F\\japanese\\dfa_bu\\Polyvance_for_NX_Profile.dfa", Nothing,
     Target::kRefused, "", " is inside %F\\japanese\\dfa_bu,"},
    {"a backup's name", "%F\\english\\settings~bu", Nothing, Target::kRefused, "",
     "%F\\english\\settings~bu, the name of a folder"},
    {"symbolic link to a configuration file", "%T\\links\\settings.log",
     LinkTo("settings.log", "english\\settings\\orv_plugin.ini"), Target::kRefused, "",
     " leads to a file inside %F\\english\\settings,"},
    {"symbolic link to a backup file", "%T\\links\\backup.log",
     LinkTo("backup.log", "config_bu\\polyvance.cfg"), Target::kRefused, "",
     " leads to a file inside %F\\config_bu,"},
    {"symbolic link to the manifest", "%T\\links\\manifest.log",
     LinkTo("manifest.log", "tarvik-backup.manifest"), Target::kRefused, "",
     " leads to the tool's own tarvik-backup.manifest in %F,"},
    {"symbolic link to a configuration folder", "%T\\links\\dfa\\new.log",
     LinkTo("dfa", "japanese\\dfa"), Target::kRefused, "", " is inside %F\\japanese\\dfa,"},
    {"symbolic link to the install folder", "%T\\links\\install\\tarvik-run.journal",
     LinkTo("install", ""), Target::kRefused, "", "tarvik-run.journal"},
    // Made while a file stands there (Wine waits for the link to show),
    // which then goes: a link whose target is missing.
    {"symbolic link to the missing journal", "%T\\links\\journal.log",
     [](const std::string& folder, const std::string& beside) {
       WriteFileBytes(JournalPath(folder), "");
       const bool linked = LinkTo("journal.log", "tarvik-run.journal")(folder, beside);
       RemovePath(JournalPath(folder));
       return linked && !PathExists(JournalPath(folder));
     },
     Target::kFallback, "", ""},
    {"hard link to a configuration file", "%T\\links\\hard.log",
     [](const std::string& folder, const std::string& beside) {
       MakeDirs(beside + "\\links");
       return MakeHardLink(folder + "\\english\\dfa\\Polyvance_for_NX_Checker.dfa",
                           beside + "\\links\\hard.log");
     },
     Target::kRefused, "", " has 2 names (hard links)"},
    {"hard link to a backup file", "%T\\links\\hard-backup.log",
     [](const std::string& folder, const std::string& beside) {
       MakeDirs(beside + "\\links");
       return MakeHardLink(folder + "\\english\\dfa_bu\\Polyvance_for_NX_Checker.dfa",
                           beside + "\\links\\hard-backup.log");
     },
     Target::kRefused, "", " has 2 names (hard links)"},
    {"file with a second name outside", "%T\\logs\\twice.log",
     [](const std::string&, const std::string& beside) {
       WriteFileBytes(beside + "\\logs\\twice.log", "");
       return MakeHardLink(beside + "\\logs\\twice.log", beside + "\\logs\\other name.log");
     },
     Target::kRefused, "", " has 2 names (hard links)"},
    {"new file outside", "%T\\logs\\new.log", Nothing, Target::kWritten, "%T\\logs\\new.log", ""},
    {"existing file outside", "%T\\logs\\old.log",
     [](const std::string&, const std::string& beside) {
       WriteFileBytes(beside + "\\logs\\old.log", "earlier\r\n");
       return true;
     },
     Target::kWritten, "%T\\logs\\old.log", ""},
    {"file of its own in the install folder", "%F\\deployment.log", Nothing, Target::kWritten,
     "%F\\deployment.log", ""},
    {"symbolic link to a file outside", "%T\\links\\outside.log",
     [](const std::string&, const std::string& beside) {
       MakeDirs(beside + "\\links");
       WriteFileBytes(beside + "\\logs\\target.log", "earlier\r\n");
       return MakeSymbolicLink(beside + "\\logs\\target.log", beside + "\\links\\outside.log");
     },
     Target::kWritten, "%T\\logs\\target.log", ""},
    {"journal of a fresh folder", "%F\\tarvik-run.journal", Nothing, Target::kRefused, "",
     "tarvik-run.journal", true},
    {"new file in a configuration folder of a fresh folder", "%F\\config\\run.log", Nothing,
     Target::kRefused, "", " is inside %F\\config,", true},
    {"symbolic link to a file of a fresh folder", "%T\\links\\checker.log",
     LinkTo("checker.log", "japanese\\dfa\\Polyvance_for_NX_Checker.dfa"), Target::kRefused, "",
     " leads to a file inside %F\\japanese\\dfa,", true},
    {"new file outside, through a run", "%T\\logs\\new.log", Nothing, Target::kWritten,
     "%T\\logs\\new.log", "", true},
    {"file of its own in the install folder, through a run", "%F\\deployment.log", Nothing,
     Target::kWritten, "%F\\deployment.log", "", true},
};

std::string Placed(const std::string& pattern, const std::string& folder,
                   const std::string& beside) {
  std::string out = Filled(pattern, folder);
  for (std::size_t at = out.find("%T"); at != std::string::npos; at = out.find("%T", at)) {
    out.replace(at, 2, beside);
  }
  return out;
}

class LogTargetTest : public TarvikCmdLogTest, public ::testing::WithParamInterface<TargetCase> {};

// Through each mode, --restore last: a refused target changes nothing in
// the install folder or beside it, in any mode; any other takes every
// start's lines.
TEST_P(LogTargetTest, IsRefusedBeforeAnythingIsWrittenOrTakesTheLog) {
  const TargetCase& c = GetParam();
  if (!c.fresh) Configure(folder_);
  const std::string beside = temp_ / "beside";
  MakeDirs(beside + "\\logs");
  ASSERT_TRUE(c.prepare(folder_, beside));
  const std::string log = Placed(c.log, folder_, beside);

  struct ModeRun {
    std::vector<std::string> options;
    const char* mode;
    int exitCode;
    const char* outcome;
  };
  const char kRestored[] =
      "Restored: the configuration folders are as they were before the configuration.";
  const std::vector<ModeRun> modes =
      c.fresh ? std::vector<ModeRun>{{{}, "run", 0, "Succeeded."},
                                     {{"--check"}, "--check", 0, kConfiguredLine},
                                     {{"--restore"}, "--restore", 0, kRestored}}
              : std::vector<ModeRun>{{{"--check"}, "--check", 0, kConfiguredLine},
                                     {{}, "run", 0, "Tarvik configuration is already applied."},
                                     {{"--restore"}, "--restore", 0, kRestored}};
  for (const ModeRun& m : modes) {
    SCOPED_TRACE(m.mode);
    const FileTree install = SnapshotTree(folder_);
    const FileTree outside = SnapshotTree(beside);
    std::vector<std::string> args = m.options;
    args.push_back("--log");
    args.push_back(log);
    args.push_back(folder_);
    const CmdResult result = Run(args);
    if (c.target == Target::kRefused) {
      EXPECT_EQ(result.exitCode, 64) << result.out << result.err;
      EXPECT_EQ(result.out, "");
      const std::string reason = "TarvikCmd: the --log file " + log + " ";
      EXPECT_EQ(result.err.rfind(reason, 0), 0u) << result.err;
      EXPECT_NE(result.err.find(Placed(c.reason, folder_, beside)), std::string::npos)
          << result.err;
      EXPECT_EQ(SnapshotTree(folder_), install) << "the install folder changed";
      EXPECT_EQ(SnapshotTree(beside), outside) << "a file beside it changed";
      EXPECT_FALSE(PathExists(FallbackLog()));
      continue;
    }
    EXPECT_EQ(result.exitCode, m.exitCode) << result.out << result.err;
    EXPECT_EQ(result.out, std::string(m.outcome) + "\n");
    const std::string written =
        c.target == Target::kFallback ? FallbackLog() : Placed(c.writtenTo, folder_, beside);
    if (c.target == Target::kFallback) {
      EXPECT_EQ(result.err.rfind("TarvikCmd: cannot open the log file " + log + "; ", 0), 0u)
          << result.err;
      EXPECT_EQ(SnapshotTree(beside), outside) << "a file beside it changed";
      EXPECT_FALSE(PathExists(JournalPath(folder_))) << "made where the link points";
    } else {
      EXPECT_EQ(result.err, "");
      EXPECT_FALSE(PathExists(FallbackLog()));
    }
    ASSERT_TRUE(PathExists(written));
    // What a file held before stays in front of the starts' parts.
    std::string bytes = ReadFileBytes(written);
    if (bytes.rfind("earlier\r\n", 0) == 0) bytes.erase(0, 9);
    ExpectWholePart(PartOf(bytes, m.mode, folder_), m.mode, folder_, m.outcome, m.exitCode);
  }
  if (c.target == Target::kRefused) {
    // Refused every time, the folder is as it was: ready, or configured
    // with its undo.
    EXPECT_EQ(Run({"--check", folder_}).out,
              std::string(c.fresh ? "Ready: a run would apply the Tarvik configuration."
                                  : kConfiguredLine) +
                  "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, LogTargetTest, ::testing::ValuesIn(kTargetCases), ByCaseName());

}  // namespace
