// TarvikCmd's modes as a deployment tool meets them: every state --check
// reports, every usage error, --restore on configured, changed and never
// configured folders, and the reason of a failure. Each case starts
// TarvikCmd (TarvikCmd.exe under Wine) as a child process.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "support/install_layout.h"
#include "tests/common/run_fixture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

// Every file and folder below `root` with its bytes and its time of last
// change, and the root's own time: what "changes nothing" compares. A
// restore (like a run) takes its journal in the root even when it then
// refuses, so its comparisons leave the root's own time out.
enum class RootTime { kCompared, kLeftOut };
std::map<std::string, std::string> TimedSnapshot(const std::string& root,
                                                 RootTime rootTime = RootTime::kCompared) {
  std::map<std::string, std::string> snapshot = SnapshotTree(root);
  if (rootTime == RootTime::kCompared) snapshot[""] = "<dir>";
  for (auto& entry : snapshot) {
    const std::string path = entry.first.empty() ? root : root + "\\" + entry.first;
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
      entry.second += " @" + std::to_string(data.ftLastWriteTime.dwHighDateTime) + ":" +
                      std::to_string(data.ftLastWriteTime.dwLowDateTime) + " attr " +
                      std::to_string(data.dwFileAttributes);
    }
#else
    std::string host = path;
    for (char& c : host) {
      if (c == '\\') c = '/';
    }
    struct stat status;
    if (stat(host.c_str(), &status) == 0) {
      entry.second += " @" + std::to_string(status.st_mtim.tv_sec) + "." +
                      std::to_string(status.st_mtim.tv_nsec) + " mode " +
                      std::to_string(status.st_mode);
    }
#endif
  }
  return snapshot;
}

// Every difference of two snapshots, one line each ("" when equal).
std::string Differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
  std::string report;
  for (const auto& entry : before) {
    const auto found = after.find(entry.first);
    if (found == after.end()) {
      report += "gone: " + entry.first + "\n";
    } else if (found->second.size() != entry.second.size() || found->second != entry.second) {
      report += "changed: " + entry.first + "\n";
    }
  }
  for (const auto& entry : after) {
    if (before.count(entry.first) == 0) report += "new: " + entry.first + "\n";
  }
  return report;
}

void RemoveBackups(const std::string& folder) {
  for (const std::string& suffix : ConfigFolderSuffixes()) RemoveTree(folder + suffix + "_bu");
}

class TarvikCmdModesTest : public StockFolderTest {
 protected:
  ProcessEnv skip_{"TARVIKEXE_SKIP_JPN", nullptr};
  ProcessEnv log_{"TARVIKEXE_WRITE_LOG", nullptr};
};

// --- --check: one case per state ------------------------------------------

struct CheckCase {
  const char* name;
  std::function<void(const std::string& folder)> prepare;
  int exitCode;
  const char* out;  // the whole stdout, or its start when it ends in "..."
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

const char kConfiguredLine[] =
    "Configured: the Tarvik configuration is applied; its _bu backups are there, proven by "
    "their manifest, and --restore compares the folders with them before it undoes it.\n";
const char kReadyLine[] = "Ready: a run would apply the Tarvik configuration.\n";

const CheckCase kCheckCases[] = {
    {"configured", Configure, 0, kConfiguredLine},
    {"configured, backups deleted",
     [](const std::string& f) {
       Configure(f);
       RemoveBackups(f);
     },
     0,
     "Configured: the Tarvik configuration is applied; its _bu backups are gone, so --restore "
     "cannot undo it.\n"},
    {"configured, one backup deleted",
     [](const std::string& f) {
       Configure(f);
       RemoveTree(f + "\\japanese\\dfa_bu");
     },
     0,
     "Configured: the Tarvik configuration is applied; some _bu backups are missing "
     "(japanese\\dfa_bu), so --restore cannot undo it.\n"},
    {"ready", nullptr, 10, kReadyLine},
    {"another plug-in version", [](const std::string& f) { SetCheckerVersion(f, "Ver7.0.0"); }, 4,
     "Version inconsistent: no line \"    Polyvance for NX( Ver6.0.0 ) Checker\" in "
     "%F\\english\\dfa\\Polyvance_for_NX_Checker.dfa: the plug-in is another version than the "
     "one this build configures; install that version, or use the Tarvik build made for the "
     "installed one.\n"},
    {"no japanese settings file",
     [](const std::string& f) { RemovePath(f + "\\japanese\\settings\\orv_plugin.ini"); }, 11,
     "Unusable folder: no file %F\\japanese\\settings\\orv_plugin.ini"
     ": the plug-in's installation is not whole; repair or reinstall the plug-in, then run "
     "TarvikCmd again.\n"},
    {"no english class file",
     [](const std::string& f) {
       RemovePath(f + "\\english\\dfa\\Polyvance_for_NX_Healer_Partial.dfa");
     },
     11,
     "Unusable folder: no file %F\\english\\dfa\\Polyvance_for_NX_Healer_Partial.dfa"
     ": the plug-in's installation is not whole; repair or reinstall the plug-in, then run "
     "TarvikCmd again.\n"},
    {"a folder where the checker file belongs",
     [](const std::string& f) {
       RemovePath(f + "\\english\\dfa\\Polyvance_for_NX_Checker.dfa");
       MakeDirs(f + "\\english\\dfa\\Polyvance_for_NX_Checker.dfa");
     },
     11,
     "Unusable folder: no file %F\\english\\dfa\\Polyvance_for_NX_Checker.dfa"
     ": the plug-in's installation is not whole; repair or reinstall the plug-in, then run "
     "TarvikCmd again.\n"},
    {"no config folder", [](const std::string& f) { RemovePath(f + "\\config"); }, 11,
     "Unusable folder: no folder %F\\config"
     ": the plug-in's installation is not whole; repair or reinstall the plug-in, then run "
     "TarvikCmd again.\n"},
    {"no english application folder",
     [](const std::string& f) { RemovePath(f + "\\english\\application"); }, 11,
     "Unusable folder: no folder %F\\english\\application"
     ": the plug-in's installation is not whole; repair or reinstall the plug-in, then run "
     "TarvikCmd again.\n"},
    {"japanese dfa backup without the configuration",
     [](const std::string& f) { MakeDirs(f + "\\japanese\\dfa_bu"); }, 11,
     "Unusable folder: backup folder %F\\japanese\\dfa_bu is there, but the configuration is not "
     "applied: a backup left by an earlier "
     "configuration, which a run takes away itself only where the backup manifest of this "
     "folder proves all seven backups and the folders hold exactly what they hold; that is not "
     "so here, so nothing was changed: TarvikCmd --check tells what the folder holds, and "
     "TarvikCmd --restore puts the folders back from their backups where it can prove them the "
     "configuration's.\n"},
    {"config backup alone", [](const std::string& f) { MakeDirs(f + "\\config_bu"); }, 11,
     "Unusable folder: backup folder %F\\config_bu is there, but the configuration is not applied: "
     "a backup left by an earlier "
     "configuration, which a run takes away itself only where the backup manifest of this "
     "folder proves all seven backups and the folders hold exactly what they hold; that is not "
     "so here, so nothing was changed: TarvikCmd --check tells what the folder holds, and "
     "TarvikCmd --restore puts the folders back from their backups where it can prove them the "
     "configuration's.\n"},
    {"english application backup alone",
     [](const std::string& f) { MakeDirs(f + "\\english\\application_bu"); }, 11,
     "Unusable folder: backup folder %F\\english\\application_bu is there, but the configuration "
     "is not applied: a backup left by an earlier "
     "configuration, which a run takes away itself only where the backup manifest of this "
     "folder proves all seven backups and the folders hold exactly what they hold; that is not "
     "so here, so nothing was changed: TarvikCmd --check tells what the folder holds, and "
     "TarvikCmd --restore puts the folders back from their backups where it can prove them the "
     "configuration's.\n"},
    {"english settings backup alone",
     [](const std::string& f) { MakeDirs(f + "\\english\\settings_bu"); }, 11,
     "Unusable folder: backup folder %F\\english\\settings_bu is there, but the configuration is "
     "not applied: a backup left by an earlier "
     "configuration, which a run takes away itself only where the backup manifest of this "
     "folder proves all seven backups and the folders hold exactly what they hold; that is not "
     "so here, so nothing was changed: TarvikCmd --check tells what the folder holds, and "
     "TarvikCmd --restore puts the folders back from their backups where it can prove them the "
     "configuration's.\n"},
    // The plug-in reinstalled over a configured folder: the backups and the
    // record stay, the rewritten files are the stock ones again.
    // The run takes those backups away first, proven redundant.
    {"plug-in reinstalled over a configured folder",
     [](const std::string& f) {
       Configure(f);
       WriteStockInstall(f);
     },
     10,
     "Ready: a run would apply the Tarvik configuration.\nLeftover: the next run takes away the "
     "_bu backups and %F\\tarvik-backup.manifest: the backups are this folder's, as their "
     "manifest proves them, and the folders hold exactly what they hold (a repair of the plug-in "
     "put its files back), so they are redundant.\n"},
    // Not where a file was added since: it is in no backup.
    {"plug-in reinstalled over a configured folder, a file added since",
     [](const std::string& f) {
       Configure(f);
       WriteStockInstall(f);
       WriteFileBytes(f + "\\english\\application\\notes.txt", "mine\r\n");
     },
     13,
     "Changed since the configuration: these files no longer hold what the Tarvik configuration "
     "wrote:\n  english\\dfa\\Polyvance_for_NX_Checker.dfa (put back to its stock copy)\n..."},
    {"read-only configuration file",
     [](const std::string& f) { SetReadOnlyAttribute(f + "\\english\\settings\\orv_plugin.ini"); },
     11,
     "Unusable folder: %F\\english\\settings\\orv_plugin.ini is read-only; the run writes over it: "
     "clear its read-only attribute.\n"},
    {"damaged journal",
     [](const std::string& f) { WriteFileBytes(JournalPath(f), "not a journal\r\n"); }, 11,
     "Unusable folder: the run journal %F\\tarvik-run.journal is damaged: ..."},
    {"interrupted run", WriteBackingUpJournal, 12,
     "Interrupted run: %F\\tarvik-run.journal is left at stage backing up; the next run heals "
     "it.\n"},
};

class CheckTest : public TarvikCmdModesTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckTest, StateLineExitCodeAndNothingChanged) {
  const CheckCase& c = GetParam();
  if (c.prepare) c.prepare(folder_);
  ASSERT_FALSE(HasFailure());
  const auto before = TimedSnapshot(folder_);
  const CmdResult result = RunTarvikCmd({"--check", folder_});
  EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
  const std::string expected = WithFolder(c.out, folder_);
  if (expected.size() > 3 && expected.compare(expected.size() - 3, 3, "...") == 0) {
    EXPECT_EQ(result.out.substr(0, expected.size() - 3), expected.substr(0, expected.size() - 3));
  } else {
    EXPECT_EQ(result.out, expected);
  }
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Differences(before, TimedSnapshot(folder_)), "");
}

// With --diff every state but ready is reported as --check reports it, and
// nothing follows; a ready folder's line is followed by the diff.
TEST_P(CheckTest, WithDiffOnlyAReadyFolderShowsADiff) {
  const CheckCase& c = GetParam();
  if (c.prepare) c.prepare(folder_);
  ASSERT_FALSE(HasFailure());
  const auto before = TimedSnapshot(folder_);
  const CmdResult check = RunTarvikCmd({"--check", folder_});
  const CmdResult result = RunTarvikCmd({"--check", "--diff", folder_});
  EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
  if (c.exitCode == 10) {
    EXPECT_EQ(result.out.rfind(check.out + "--- a/english/settings/orv_plugin.ini\n"
                                           "+++ b/english/settings/orv_plugin.ini\n@@ ",
                               0),
              0u)
        << result.out.substr(0, 300);
  } else {
    EXPECT_EQ(result.out, check.out);
  }
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Differences(before, TimedSnapshot(folder_)), "");
}

// A folder whose files the rules do not fit is not ready, with or without
// --diff (the rules are applied in memory either way): the same line, which
// names the file and the line looked for, and no diff.
TEST_F(TarvikCmdModesTest, DiffOnAFolderARunWouldFailOnShowsWhyAndNoDiff) {
  BreakJapanesePass(folder_);
  ASSERT_FALSE(HasFailure());
  const auto before = TimedSnapshot(folder_);
  const CmdResult check = RunTarvikCmd({"--check", folder_});
  EXPECT_EQ(check.exitCode, 11) << check.out;
  const CmdResult result = RunTarvikCmd({"--check", "--diff", folder_});
  EXPECT_EQ(result.exitCode, 11) << result.out << result.err;
  EXPECT_EQ(result.out, check.out);
  EXPECT_EQ(result.out.rfind("Unusable folder: no line \"", 0), 0u) << result.out;
  EXPECT_NE(result.out.find(" looks for it in " +
                            At("japanese\\dfa\\Polyvance_for_NX_Profile_Partial.dfa") +
                            ": the file is not the plug-in's stock file"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(Differences(before, TimedSnapshot(folder_)), "");
}

// TARVIKEXE_SKIP_JPN leaves the japanese files out of the diff as out of a
// run; the japanese system.ndr is written all the same.
TEST_F(TarvikCmdModesTest, DiffHonoursTheSkipOfTheJapaneseFiles) {
  const auto files = [](const std::string& out) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while ((at = out.find("\n+++ b/", at)) != std::string::npos) {
      at += 7;
      names.push_back(out.substr(at, out.find('\n', at) - at));
    }
    return names;
  };
  const std::vector<std::string> all = files(RunTarvikCmd({"--check", "--diff", folder_}).out);
  EXPECT_EQ(all.size(), 15u);
  EXPECT_EQ(all.front(), "english/settings/orv_plugin.ini");
  EXPECT_EQ(all.back(), "japanese/application/system.ndr");
  ProcessEnv skip("TARVIKEXE_SKIP_JPN", "1");
  const std::vector<std::string> skipped = files(RunTarvikCmd({"--check", "--diff", folder_}).out);
  std::vector<std::string> expected(all.begin(), all.begin() + 6);
  expected.insert(expected.end(), all.end() - 3, all.end());
  EXPECT_EQ(skipped, expected);
}

INSTANTIATE_TEST_SUITE_P(States, CheckTest, ::testing::ValuesIn(kCheckCases), ByCaseName());

TEST_F(TarvikCmdModesTest, ARunInProgressIsReportedByEveryMode) {
  // Taken before the journal: a held journal cannot be read (Windows).
  const auto before = TimedSnapshot(folder_, RootTime::kLeftOut);
  RunJournal journal;  // this test process stands for a run at work
  ASSERT_EQ(journal.Begin(folder_), RunJournal::Start::kFresh);
  const CmdResult check = RunTarvikCmd({"--check", folder_});
  const std::string busy = "TarvikCmd: another run is working on " + folder_ + " (it holds " +
                           JournalPath(folder_) + ")\n";
  EXPECT_EQ(check.exitCode, AsExitStatus(1618));
  // Busy is no failure: its own first line in every mode.
  const std::string busyLine = "Busy: another run is working on this folder; retry later.\n";
  EXPECT_EQ(check.out, busyLine);
  const CmdResult run = RunTarvikCmd({folder_});
  EXPECT_EQ(run.exitCode, AsExitStatus(1618));
  EXPECT_EQ(run.out, busyLine);
  EXPECT_EQ(run.err, busy);
  const CmdResult restore = RunTarvikCmd({"--restore", folder_});
  EXPECT_EQ(restore.exitCode, AsExitStatus(1618));
  EXPECT_EQ(restore.out, busyLine);
  EXPECT_EQ(restore.err, busy);
  EXPECT_TRUE(journal.Finish());
  EXPECT_EQ(Differences(before, TimedSnapshot(folder_, RootTime::kLeftOut)), "");
}

TEST_F(TarvikCmdModesTest, CheckOnAReadOnlyFolderChangesNothing) {
  // Every folder of the tree read-only (natively: no write bits), the
  // files as they are: the check reads what it needs and writes nothing.
  std::vector<std::string> folders;
  for (const auto& entry : SnapshotTree(folder_)) {
    if (entry.second == "<dir>") folders.push_back(folder_ + "\\" + entry.first);
  }
  folders.push_back(folder_);
#ifdef _WIN32
  for (const std::string& f : folders)
    ASSERT_TRUE(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_READONLY));
#else
  for (const std::string& f : folders) {
    std::string host = f;
    for (char& c : host) {
      if (c == '\\') c = '/';
    }
    ASSERT_EQ(chmod(host.c_str(), 0555), 0) << host;
  }
#endif
  const auto before = TimedSnapshot(folder_);
  const CmdResult result = RunTarvikCmd({"--check", folder_});
  const auto after = TimedSnapshot(folder_);
  for (const std::string& f : folders) {
#ifdef _WIN32
    SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL);
#else
    std::string host = f;
    for (char& c : host) {
      if (c == '\\') c = '/';
    }
    chmod(host.c_str(), 0755);
#endif
  }
  EXPECT_EQ(result.exitCode, 10) << result.out;
  EXPECT_EQ(result.out, kReadyLine);
  EXPECT_EQ(Differences(before, after), "");
}

TEST_F(TarvikCmdModesTest, TheNextRunHealsAnInterruptedOne) {
  const FileTree before = SnapshotTree(folder_);
  WriteBackingUpJournal(folder_);
  MakeDirs(folder_ + "\\config_bu");  // what that run had made of its first backup
  EXPECT_EQ(RunTarvikCmd({"--check", folder_}).exitCode, 12);
  const CmdResult run = RunTarvikCmd({folder_});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(RunTarvikCmd({"--check", folder_}).out, kConfiguredLine);
  EXPECT_FALSE(PathExists(JournalPath(folder_)));
  EXPECT_EQ(ReadFileBytes(folder_ + "\\config_bu\\polyvance.cfg"),
            before.at("config\\polyvance.cfg"));
}

// --- usage errors and the trailing quote ----------------------------------

TEST_F(TarvikCmdModesTest, UsageErrorsExit64AndTouchNothing) {
  const auto before = TimedSnapshot(folder_);
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-v"},
      {"--check"},
      {"--restore"},
      {"--bogus", folder_},
      {folder_, folder_},
      {"--check", "--restore", folder_},
      {"--diff", folder_},
      {"--restore", "--diff", folder_},
      {folder_, "--log"},
      {"--version", folder_},
      {folder_ + "\" --log x.log"},
  };
  for (const auto& args : cases) {
    const CmdResult result = RunTarvikCmd(args);
    std::string shown;
    for (const std::string& arg : args) shown += "[" + arg + "]";
    EXPECT_EQ(result.exitCode, 64) << shown;
    EXPECT_EQ(result.out, "") << shown;
    EXPECT_EQ(result.err.rfind("TarvikCmd: ", 0), 0u) << shown << result.err;
    EXPECT_NE(result.err.find("\nusage: TarvikCmd "), std::string::npos) << shown << result.err;
  }
  EXPECT_EQ(Differences(before, TimedSnapshot(folder_)), "");
}

TEST_F(TarvikCmdModesTest, TrailingQuoteOfAQuotedTrailingBackslashIsDropped) {
  // "C:\...\PV\" on a command line reaches the program as C:\...\PV"
  const CmdResult check = RunTarvikCmd({"--check", folder_ + "\""});
  EXPECT_EQ(check.exitCode, 10) << check.out << check.err;
  const CmdResult run = RunTarvikCmd({folder_ + "\""});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "Succeeded.\n");
  EXPECT_EQ(RunTarvikCmd({"--check", folder_ + "\""}).out, kConfiguredLine);
}

// --- --restore --------------------------------------------------------------

TEST_F(TarvikCmdModesTest, RestorePutsBackTheExactOriginalBytes) {
  const FileTree original = SnapshotTree(folder_);
  Configure(folder_);
  ASSERT_NE(SnapshotTree(folder_), original);
  const CmdResult result = RunTarvikCmd({"--restore", folder_});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(result.out,
            "Restored: the configuration folders are as they were before the configuration.\n");
  EXPECT_EQ(result.err, "");
  // Every byte and name as before the configuration: no _bu folder, no
  // journal, no marker the stock folder did not have.
  EXPECT_EQ(SnapshotTree(folder_), original);
  EXPECT_EQ(RunTarvikCmd({"--check", folder_}).exitCode, 10);
}

TEST_F(TarvikCmdModesTest, RestoreRefusesAndListsFilesChangedOrAddedSinceTheConfiguration) {
  Configure(folder_);
  WriteFileBytes(At("config\\polyvance.cfg"),
                 "; site configuration\r\nLicenseServer=27001@new\r\n");
  WriteFileBytes(At("japanese\\application\\\x83\x5C\\memo.txt"), "kept\r\n");  // ソ\memo.txt
  // A file the tool wrote and someone edited since is a change too: the
  // record of the run tells the edit from what the run wrote.
  WriteFileBytes(At("english\\application\\system.ndr"), "edited marker\r\n");
  const auto before = TimedSnapshot(folder_, RootTime::kLeftOut);
  const CmdResult result = RunTarvikCmd({"--restore", folder_});
  EXPECT_EQ(result.exitCode, 20) << result.out << result.err;
  EXPECT_EQ(result.out,
            "Refused: these files were added or changed since the configuration; nothing was "
            "changed:\n"
            "  config\\polyvance.cfg (changed)\n"
            "  english\\application\\system.ndr (changed)\n"
            "  japanese\\application\\\x83\x5C\\ (added folder)\n");
  EXPECT_EQ(result.err, "TarvikCmd: 3 entries below " + folder_ +
                            " were added or changed since the configuration (listed on stdout)\n");
  EXPECT_EQ(Differences(before, TimedSnapshot(folder_, RootTime::kLeftOut)), "");
}

TEST_F(TarvikCmdModesTest, RestoreWithoutBackupsHasNothingToRestore) {
  const auto stock = TimedSnapshot(folder_, RootTime::kLeftOut);
  const CmdResult never = RunTarvikCmd({"--restore", folder_});
  EXPECT_EQ(never.exitCode, 21) << never.out << never.err;
  EXPECT_EQ(never.out, "Nothing to restore.\n");
  EXPECT_NE(never.err.find("no _bu backup folders"), std::string::npos) << never.err;
  EXPECT_EQ(Differences(stock, TimedSnapshot(folder_, RootTime::kLeftOut)), "");

  Configure(folder_);
  RemoveTree(At("english\\dfa_bu"));
  const auto configured = TimedSnapshot(folder_, RootTime::kLeftOut);
  const CmdResult partial = RunTarvikCmd({"--restore", folder_});
  EXPECT_EQ(partial.exitCode, 21) << partial.out << partial.err;
  EXPECT_NE(partial.err.find("english\\dfa_bu is missing"), std::string::npos) << partial.err;
  EXPECT_EQ(Differences(configured, TimedSnapshot(folder_, RootTime::kLeftOut)), "");
}

// --- the reason on stderr, and in the log of the caller's choice -----------

TEST_F(TarvikCmdModesTest, FailureReasonOnStderrWithAndWithoutTheLog) {
  SetReadOnlyAttribute(At("japanese\\dfa\\Polyvance_for_NX_Profile.dfa"));
  const std::string reason =
      "TarvikCmd: " + At("japanese\\dfa\\Polyvance_for_NX_Profile.dfa") +
      " is read-only; the run writes over it: clear its read-only attribute\n";
  const CmdResult bare = RunTarvikCmd({folder_});
  EXPECT_EQ(bare.exitCode, 1);
  EXPECT_EQ(bare.out, "Failed to apply.\n");
  EXPECT_EQ(bare.err, reason);
  const std::string logPath = temp_ / "run.log";
  const CmdResult logged = RunTarvikCmd({"--log", logPath, folder_});
  EXPECT_EQ(logged.exitCode, 1);
  EXPECT_EQ(logged.err, reason);
  const std::string bytes = ReadFileBytes(logPath);
  EXPECT_NE(bytes.find(" reason: " + reason.substr(11, reason.size() - 12) + "\r\n"),
            std::string::npos)
      << bytes;

  RemovePath(At("english\\settings\\orv_plugin.ini"));
  const CmdResult missing = RunTarvikCmd({folder_});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "TarvikCmd: no file " + At("english\\settings\\orv_plugin.ini") +
                             ": the plug-in's installation is not whole; repair or reinstall the "
                             "plug-in, then run TarvikCmd again\n");
}

// Every kind of failure ends its reason with what to do next, the same on
// stderr and after "reason:" in the --log file: the step's own words.
struct NextStepCase {
  const char* name;
  std::function<void(const std::string& folder)> spoil;
  int exitCode;
  const char* reasonStart;  // "%F" the folder
  const char* nextStep;     // how the line ends
};

void PrintTo(const NextStepCase& c, std::ostream* out) { *out << c.name; }

const NextStepCase kNextSteps[] = {
    {"another plug-in version", [](const std::string& f) { SetCheckerVersion(f, "Ver7.0.0"); }, 4,
     "no line \"    Polyvance for NX( Ver6.0.0 ) Checker\" in %F\\english\\dfa\\",
     "; install that version, or use the Tarvik build made for the installed one"},
    {"damaged journal",
     [](const std::string& f) { WriteFileBytes(f + "\\tarvik-run.journal", "no journal\r\n"); }, 1,
     "the run journal %F\\tarvik-run.journal is damaged: ",
     "; once no run works on this folder, move it out of the folder (keep it for the record), "
     "then TarvikCmd --check tells what the folder holds"},
    {"trigger missing, rolled back", [](const std::string& f) { BreakJapanesePass(f); }, 1,
     "no line \"",
     "put the plug-in's own file back (a repair of the plug-in's installation "
     "does), then run again"},
    {"missing class file",
     [](const std::string& f) { RemovePath(f + "\\japanese\\dfa\\Polyvance_for_NX_Healer.dfa"); },
     1, "no file %F\\japanese\\dfa\\Polyvance_for_NX_Healer.dfa",
     "; repair or reinstall the plug-in, then run TarvikCmd again"},
    {"read-only file",
     [](const std::string& f) { SetReadOnlyAttribute(f + "\\english\\settings\\orv_plugin.ini"); },
     1, "%F\\english\\settings\\orv_plugin.ini is read-only", ": clear its read-only attribute"},
};

class NextStepTest : public TarvikCmdModesTest,
                     public ::testing::WithParamInterface<NextStepCase> {};

TEST_P(NextStepTest, TheReasonEndsWithTheNextStepOnStderrAndInTheLog) {
  const NextStepCase& c = GetParam();
  c.spoil(folder_);
  const std::string logPath = temp_ / "run.log";
  const CmdResult result = RunTarvikCmd({"--log", logPath, folder_});
  EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
  const std::string head = "TarvikCmd: " + WithFolder(c.reasonStart, folder_);
  const std::string tail = std::string(c.nextStep) + "\n";
  ASSERT_GT(result.err.size(), head.size() + tail.size()) << result.err;
  EXPECT_EQ(result.err.substr(0, head.size()), head) << result.err;
  EXPECT_EQ(result.err.substr(result.err.size() - tail.size()), tail) << result.err;
  const std::string reason = result.err.substr(11, result.err.size() - 12);
  const std::string bytes = ReadFileBytes(logPath);
  EXPECT_NE(bytes.find(" reason: " + reason + "\r\n"), std::string::npos) << bytes;
}

INSTANTIATE_TEST_SUITE_P(Failures, NextStepTest, ::testing::ValuesIn(kNextSteps), ByCaseName());

}  // namespace
