// What --check says a run will do is what the run does: one table of folder
// states, each asked with --check and then run, through TarvikCmd as a
// child process; and one table of failures whose stderr names the file or
// folder at fault.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "support/install_layout.h"
#include "tests/common/run_fixture.h"

namespace {

// `pattern` with each "%F" replaced by the install folder.
std::string WithFolder(const std::string& pattern, const std::string& folder) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 2, "%F") == 0) {
      out += folder;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string CaseName(const char* text) {
  std::string name;
  for (const char* p = text; *p != '\0'; ++p) {
    const char ch = *p;
    const bool plain =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    name += plain ? ch : '_';
  }
  return name;
}

void Configure(const std::string& folder) {
  ASSERT_EQ(PerformRun(folder.c_str()), Outcome::kSucceeded);
}

// What a run does for the state --check reported: configured and ready
// end in 0, an interrupted run heals and then applies, a folder --check
// calls unusable fails, and version and busy keep their codes.
int RunCodeForCheckCode(int check) {
  switch (check) {
    case 0:
    case 10:
    case 12:
      return 0;
    case 11:
      return 1;
    default:
      return check;
  }
}

class AgreementTest : public StockFolderTest {
 protected:
  ProcessEnv skip_{"TARVIKEXE_SKIP_JPN", nullptr};
  ProcessEnv log_{"TARVIKEXE_WRITE_LOG", nullptr};
};

struct StateCase {
  const char* name;
  std::function<void(const std::string& folder)> prepare;
  bool holdJournal;  // this test process stands for a run at work
  int checkCode;
  int runCode;
  const char* runOut;  // nullptr: what --check prints
  const char* runErr;  // "" or the whole stderr, "%F" the folder
};

void PrintTo(const StateCase& c, std::ostream* out) { *out << c.name; }

const StateCase kStates[] = {
    {"ready", nullptr, false, 10, 0, "Succeeded.\n", ""},
    {"configured", Configure, false, 0, 0, "Tarvik configuration is already applied.\n", ""},
    {"configured, backups deleted",
     [](const std::string& f) {
       Configure(f);
       for (const std::string& suffix : ConfigFolderSuffixes()) RemoveTree(f + suffix + "_bu");
     },
     false, 0, 0, "Tarvik configuration is already applied.\n", ""},
    {"configured, one backup deleted",
     [](const std::string& f) {
       Configure(f);
       RemoveTree(f + "\\english\\dfa_bu");
     },
     false, 0, 0, "Tarvik configuration is already applied.\n", ""},
    // The validation of a run takes a dfa_bu folder for "configured before";
    // TarvikCmd does not, where the configured files are the stock ones
    // again: it lists them and says what to do, and changes nothing.
    {"plug-in reinstalled over a configured folder",
     [](const std::string& f) {
       Configure(f);
       WriteStockInstall(f);
     },
     false, 13, 13, nullptr, ""},
    {"read-only configuration file",
     [](const std::string& f) { SetReadOnlyAttribute(f + "\\japanese\\settings\\orv_plugin.ini"); },
     false, 11, 1, "Failed to apply.\n",
     "TarvikCmd: %F\\japanese\\settings\\orv_plugin.ini is read-only\n"},
    {"leftover config~bu", [](const std::string& f) { MakeDirs(f + "\\config~bu"); }, false, 11, 1,
     "Failed to apply.\n",
     "TarvikCmd: partial backup folder %F\\config~bu is there, left by an earlier run that has "
     "no journal\n"},
    {"leftover english settings_bu",
     [](const std::string& f) { MakeDirs(f + "\\english\\settings_bu"); }, false, 11, 1,
     "Failed to apply.\n",
     "TarvikCmd: backup folder %F\\english\\settings_bu is there, but the configuration is not "
     "applied\n"},
    {"leftover japanese dfa_bu", [](const std::string& f) { MakeDirs(f + "\\japanese\\dfa_bu"); },
     false, 11, 1, "Failed to apply.\n",
     "TarvikCmd: backup folder %F\\japanese\\dfa_bu is there, but the configuration is not "
     "applied\n"},
    {"leftover _cp copy",
     [](const std::string& f) {
       WriteFileBytes(f + "\\english\\dfa\\Polyvance_for_NX_Healer.dfa_cp", "earlier\r\n");
     },
     false, 11, 1, "Failed to apply.\n",
     "TarvikCmd: copy %F\\english\\dfa\\Polyvance_for_NX_Healer.dfa_cp of an earlier rewrite is "
     "there\n"},
    {"other plug-in version", [](const std::string& f) { SetCheckerVersion(f, "Ver7.0.0"); }, false,
     4, 4, "Version inconsistent.\n",
     "TarvikCmd: no line \"    Polyvance for NX( Ver6.0.0 ) Checker\" in "
     "%F\\english\\dfa\\Polyvance_for_NX_Checker.dfa\n"},
    {"interrupted run",
     [](const std::string& f) {
       JournalRecord record;
       record.stage = JournalStage::kBackingUp;
       record.folders = ConfigFolderSuffixes();
       WriteFileBytes(JournalPath(f), FormatJournal(record));
     },
     false, 12, 0, "Succeeded.\n", ""},
    {"busy", nullptr, true, AsExitStatus(1618), AsExitStatus(1618), "Failed to apply.\n",
     "TarvikCmd: another run is working on %F (it holds %F\\tarvik-run.journal)\n"},
};

class StateTest : public AgreementTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateTest, CheckAndRunAgree) {
  const StateCase& c = GetParam();
  if (c.prepare) c.prepare(folder_);
  ASSERT_FALSE(HasFailure());
  RunJournal journal;
  if (c.holdJournal) {
    ASSERT_EQ(journal.Begin(folder_), RunJournal::Start::kFresh);
  }
  const CmdResult check = RunTarvikCmd({"--check", folder_});
  const CmdResult run = RunTarvikCmd({folder_});
  if (c.holdJournal) {
    EXPECT_TRUE(journal.Finish());
  }
  EXPECT_EQ(check.exitCode, c.checkCode) << check.out;
  EXPECT_EQ(run.exitCode, c.runCode) << run.out << run.err;
  EXPECT_EQ(run.exitCode, AsExitStatus(RunCodeForCheckCode(check.exitCode)))
      << "--check said: " << check.out;
  // Where the run changes nothing and tells the state, it prints what
  // --check does.
  EXPECT_EQ(run.out, c.runOut != nullptr ? std::string(c.runOut) : check.out);
  EXPECT_EQ(run.err, WithFolder(c.runErr, folder_));
  // A refusal --check reports is the very reason the run gives.
  if (check.exitCode == 11) {
    EXPECT_EQ("Unusable folder: " + run.err.substr(11, run.err.size() - 12) + ".\n", check.out);
  }
}

INSTANTIATE_TEST_SUITE_P(States, StateTest, ::testing::ValuesIn(kStates),
                         [](const ::testing::TestParamInfo<StateCase>& p) {
                           return CaseName(p.param.name);
                         });

// A run on a configured folder tells the log whether --restore can still
// undo it.
TEST_F(AgreementTest, AlreadyAppliedLogSaysWhetherTheBackupsAreThere) {
  Configure(folder_);
  for (const std::string& suffix : ConfigFolderSuffixes()) RemoveTree(folder_ + suffix + "_bu");
  const std::string logPath = temp_ / "run.log";
  const CmdResult run = RunTarvikCmd({"--log", logPath, folder_});
  EXPECT_EQ(run.exitCode, 0);
  const std::string bytes = ReadFileBytes(logPath);
  EXPECT_NE(bytes.find("its _bu backups are gone, so --restore cannot undo it.\r\n"),
            std::string::npos)
      << bytes;
  EXPECT_NE(bytes.find("outcome: Tarvik configuration is already applied. (exit 0)"),
            std::string::npos)
      << bytes;
}

// --- failures name the culprit ---------------------------------------------

struct FailureCase {
  const char* name;
  std::function<void(const std::string& folder)> spoil;
  std::vector<std::string> args;  // "%F" the folder
  int exitCode;
  const char* err;  // the first line of stderr, "%F" the folder
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

const FailureCase kFailures[] = {
    {"install folder missing",
     nullptr,
     {"%F\\missing"},
     1,
     "TarvikCmd: the install folder %F\\missing does not exist"},
    {"install folder is a file",
     [](const std::string& f) { WriteFileBytes(f + "\\a file", "x"); },
     {"%F\\a file"},
     1,
     "TarvikCmd: the install folder %F\\a file is not a folder"},
    {"--check on a missing folder", nullptr, {"--check", "%F\\missing"}, 11, ""},
    {"japanese settings file missing",
     [](const std::string& f) { RemovePath(f + "\\japanese\\settings\\orv_plugin.ini"); },
     {"%F"},
     1,
     "TarvikCmd: no file %F\\japanese\\settings\\orv_plugin.ini"},
    {"read-only profile",
     [](const std::string& f) {
       SetReadOnlyAttribute(f + "\\english\\dfa\\Polyvance_for_NX_Profile.dfa");
     },
     {"%F"},
     1,
     "TarvikCmd: %F\\english\\dfa\\Polyvance_for_NX_Profile.dfa is read-only"},
    // The action of a rule fails on its trigger line: the file and the
    // line's number.
    {"failing rule in the japanese checker",
     [](const std::string& f) {
       ReplaceStockLine(f, "japanese\\dfa\\Polyvance_for_NX_Checker.dfa",
                        "    ( String )  layer_exp: \"1-256\";",
                        "   ( String )  layer_exp: \"1-256\";");
     },
     {"%F"},
     1,
     "TarvikCmd: %F\\japanese\\dfa\\Polyvance_for_NX_Checker.dfa line "},
    // A trigger line not there: the file and the line looked for.
    {"trigger missing in the japanese pass",
     [](const std::string& f) { BreakJapanesePass(f); },
     {"%F"},
     1,
     "TarvikCmd: no line \"   ( String )    %test_category:       \"Polyvance for NX\";\" in "
     "%F\\japanese\\dfa\\Polyvance_for_NX_Profile_Partial.dfa: the file is not the one its rules "
     "were written for (rule "},
    {"unknown option", nullptr, {"--bogus", "%F"}, 64, "TarvikCmd: unknown option --bogus"},
    {"windows-style option",
     nullptr,
     {"/check", "%F"},
     64,
     "TarvikCmd: unknown option /check (options start with --, as in --check)"},
};

class FailureTest : public AgreementTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, StderrNamesTheCulprit) {
  const FailureCase& c = GetParam();
  if (c.spoil) c.spoil(folder_);
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(WithFolder(arg, folder_));
  const CmdResult result = RunTarvikCmd(args);
  EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
  const std::string err = WithFolder(c.err, folder_);
  EXPECT_EQ(result.err.substr(0, err.size()), err) << result.err;
  if (std::string(c.args[0]) == "--check") {
    EXPECT_EQ(result.out, WithFolder("Unusable folder: the install folder %F\\missing does not "
                                     "exist.\n",
                                     folder_));
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, FailureTest, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& p) {
                           return CaseName(p.param.name);
                         });

// The failing rule's line number is the number of its trigger line in the
// file as it was before the run (the rollback put it back).
TEST_F(AgreementTest, FailingRuleNamesTheLineNumberOfItsTrigger) {
  ReplaceStockLine(folder_, "japanese\\dfa\\Polyvance_for_NX_Checker.dfa",
                   "    ( String )  layer_exp: \"1-256\";", "   ( String )  layer_exp: \"1-256\";");
  const CmdResult result = RunTarvikCmd({folder_});
  const std::string head =
      "TarvikCmd: " + At("japanese\\dfa\\Polyvance_for_NX_Checker.dfa") + " line ";
  ASSERT_EQ(result.err.compare(0, head.size(), head), 0) << result.err;
  const int number = std::stoi(result.err.substr(head.size()));
  const std::string bytes = ReadFileBytes(At("japanese\\dfa\\Polyvance_for_NX_Checker.dfa"));
  std::size_t at = 0;
  for (int line = 1; line < number; ++line) at = bytes.find('\n', at) + 1;
  const std::string trigger = "# # # 400";
  EXPECT_EQ(bytes.compare(at, trigger.size(), trigger), 0) << bytes.substr(at, 80);
  EXPECT_NE(result.err.find("\"# # # 400\" failed (ASSERT FAIL : "), std::string::npos)
      << result.err;
}

}  // namespace
