// The status a run ends with is made by the step that failed: one table of
// spoiled folders, each with the outcome, the status family, the start of
// the reason (naming the file or folder at fault) and the words of its next
// step. The run works in this process, through the test's platform.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "run/steps/run_status.h"
#include "tests/common/run_fixture.h"
#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"

namespace {

struct StatusCase {
  const char* name;
  // Spoils the folder, or scripts the platform's failures.
  std::function<void(const std::string& folder, PathFaultPlatform& platform)> spoil;
  Outcome outcome;
  StatusCode code;
  const char* reason;  // the start of the reason, "%F" the folder
  const char* next;    // words the whole line (reason and next step) holds
};

void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

using Op = PathFaultPlatform::Op;

const StatusCase kCases[] = {
    {"stock folder", nullptr, Outcome::kSucceeded, StatusCode::kOk, "", ""},
    // The copy of a backup fails: the folder backed up and the call.
    {"backup copy fails",
     [](const std::string&, PathFaultPlatform& p) {
       p.FailOn(Op::kCopyFile, "english\\settings\\orv_plugin.ini");
     },
     Outcome::kFailed, StatusCode::kBackupFailed,
     "the backup of %F\\english\\settings failed: failed to ", "run TarvikCmd again"},
    {"read-only profile",
     [](const std::string& f, PathFaultPlatform&) {
       SetReadOnlyAttribute(f + "\\japanese\\dfa\\Polyvance_for_NX_Profile.dfa");
     },
     Outcome::kFailed, StatusCode::kRefused,
     "%F\\japanese\\dfa\\Polyvance_for_NX_Profile.dfa is read-only; the run writes over it",
     "clear its read-only attribute"},
    {"japanese settings file missing",
     [](const std::string& f, PathFaultPlatform&) {
       RemovePath(f + "\\japanese\\settings\\orv_plugin.ini");
     },
     Outcome::kFailed, StatusCode::kRefused, "no file %F\\japanese\\settings\\orv_plugin.ini",
     "repair or reinstall the plug-in, then run TarvikCmd again"},
    {"leftover english application_bu",
     [](const std::string& f, PathFaultPlatform&) { MakeDirs(f + "\\english\\application_bu"); },
     Outcome::kFailed, StatusCode::kRefused, "backup folder %F\\english\\application_bu is there",
     "TarvikCmd --restore puts the folders back"},
    {"leftover config_bu",
     [](const std::string& f, PathFaultPlatform&) { MakeDirs(f + "\\config_bu"); },
     Outcome::kFailed, StatusCode::kRefused, "backup folder %F\\config_bu is there",
     "TarvikCmd --restore puts the folders back"},
    {"install folder missing", [](const std::string& f, PathFaultPlatform&) { RemovePath(f); },
     Outcome::kFailed, StatusCode::kRefused, "the install folder %F does not exist", ""},
    // The checker file cannot be read to its end.
    {"checker unreadable",
     [](const std::string&, PathFaultPlatform& p) {
       p.FailOn(Op::kRead, "english\\dfa\\Polyvance_for_NX_Checker.dfa");
     },
     Outcome::kFailed, StatusCode::kVersionUnknown,
     "cannot read %F\\english\\dfa\\Polyvance_for_NX_Checker.dfa",
     "repair the plug-in's installation, then run TarvikCmd again"},
    {"another plug-in version",
     [](const std::string& f, PathFaultPlatform&) { SetCheckerVersion(f, "Ver7.0.0"); },
     Outcome::kVersionMismatch, StatusCode::kVersionMismatch,
     "no line \"    Polyvance for NX( Ver6.0.0 ) Checker\" in "
     "%F\\english\\dfa\\Polyvance_for_NX_Checker.dfa",
     "install that version, or use the Tarvik build made for the installed one"},
    // The probe: a configuration folder, and the install folder itself.
    {"a folder refuses the probe",
     [](const std::string&, PathFaultPlatform& p) {
       p.FailOn(Op::kCreateNew, "japanese\\application\\try");
     },
     Outcome::kFailed, StatusCode::kNotWritable,
     "%F\\japanese\\application does not take a new file (not writable for this account)",
     "run TarvikCmd elevated or as SYSTEM"},
    {"the install folder refuses the probe",
     [](const std::string& f, PathFaultPlatform& p) { p.FailOn(Op::kCreateNew, f + "\\try"); },
     Outcome::kFailed, StatusCode::kNotWritable,
     "%F does not take a new file (not writable for this account)",
     "run TarvikCmd elevated or as SYSTEM"},
    // A rule of the japanese pass that found nothing: the file and the line.
    {"trigger missing in the japanese pass",
     [](const std::string& f, PathFaultPlatform&) { BreakJapanesePass(f); }, Outcome::kFailed,
     StatusCode::kApplyFailed,
     "no line \"   ( String )    %test_category:       \"Polyvance for NX\";\" where rule 1350 "
     "looks for it in %F\\japanese\\dfa\\Polyvance_for_NX_Profile_Partial.dfa",
     "put the plug-in's own file back"},
    // A rule that fails after its trigger line: the file and the line's
    // number, found once the rewrite has put the file back.
    {"failing rule in the japanese checker",
     [](const std::string& f, PathFaultPlatform&) {
       ReplaceStockLine(f, "japanese\\dfa\\Polyvance_for_NX_Checker.dfa",
                        "    ( String )  layer_exp: \"1-256\";",
                        "   ( String )  layer_exp: \"1-256\";");
     },
     Outcome::kFailed, StatusCode::kApplyFailed,
     "%F\\japanese\\dfa\\Polyvance_for_NX_Checker.dfa line 25: the rule for the line",
     "put the plug-in's own file back"},
    // A rewrite whose new file cannot be written: the file and the call,
    // and the rollback has put everything back.
    {"rewrite cannot write its file",
     [](const std::string&, PathFaultPlatform& p) {
       p.FailOn(Op::kWrite, "english\\dfa\\Polyvance_for_NX_Healer.dfa");
     },
     Outcome::kFailed, StatusCode::kApplyFailed,
     "the rewrite of %F\\english\\dfa\\Polyvance_for_NX_Healer.dfa failed: failed to write "
     "%F\\english\\dfa\\Polyvance_for_NX_Healer.dfa",
     "run TarvikCmd again"},
    {"damaged journal",
     [](const std::string& f, PathFaultPlatform&) {
       WriteFileBytes(f + "\\tarvik-run.journal", "no journal\r\n");
     },
     Outcome::kFailed, StatusCode::kJournalDamaged,
     "the run journal %F\\tarvik-run.journal is damaged: ",
     "move it out of the folder (keep it for the record), then TarvikCmd --check"},
    // Backups a reinstalled plug-in left without their configuration: the
    // run must not call the folder configured.
    {"dfa_bu without a configuration",
     [](const std::string& f, PathFaultPlatform&) { MakeDirs(f + "\\japanese\\dfa_bu"); },
     Outcome::kAlreadyApplied, StatusCode::kRefused, "backup folder %F\\japanese\\dfa_bu is there",
     ""},
    {"configured before",
     [](const std::string& f, PathFaultPlatform&) {
       ASSERT_EQ(PerformRun(f.c_str()), Outcome::kSucceeded);
     },
     Outcome::kAlreadyApplied, StatusCode::kAlreadyApplied, "the Tarvik configuration is applied",
     ""},
};

class RunStatusTest : public StockFolderTest, public ::testing::WithParamInterface<StatusCase> {
 protected:
  ProcessEnv skip_{"TARVIKEXE_SKIP_JPN", nullptr};
};

TEST_P(RunStatusTest, TheStepThatFailsMakesTheReasonAndTheNextStep) {
  const StatusCase& c = GetParam();
  PathFaultPlatform platform;
  if (c.spoil) c.spoil(folder_, platform);
  ASSERT_FALSE(HasFatalFailure());
  const RunEnd end = PerformRunWithStatus(folder_.c_str());
  EXPECT_EQ(end.outcome, c.outcome) << end.status.Text();
  EXPECT_EQ(end.status.code(), c.code) << end.status.Text();
  const std::string reason = WithFolder(c.reason, folder_);
  EXPECT_EQ(end.status.reason().substr(0, reason.size()), reason) << end.status.reason();
  EXPECT_NE(end.status.Text().find(c.next), std::string::npos) << end.status.Text();
  // A failure always has a reason (its next step is in it or beside it).
  EXPECT_EQ(end.status.reason().empty(), c.code == StatusCode::kOk) << end.status.Text();
}

INSTANTIATE_TEST_SUITE_P(Steps, RunStatusTest, ::testing::ValuesIn(kCases), ByCaseName());

// Another run holds the folder: busy, nothing touched; the outcome's own
// line says to retry.
TEST_F(StockFolderTest, ABusyFolderIsTheRunsOwnStatus) {
  RunJournal hold;
  ASSERT_EQ(hold.Begin(folder_), RunJournal::Start::kFresh);
  const RunEnd end = PerformRunWithStatus(folder_.c_str());
  EXPECT_EQ(end.outcome, Outcome::kBusy);
  EXPECT_EQ(end.status.code(), StatusCode::kBusy);
  EXPECT_EQ(end.status.Text(), "another run is working on " + folder_ + " (it holds " + folder_ +
                                   "\\tarvik-run.journal)");
}

// A folder text longer than the platform's path buffer is refused, never
// cut, and the reason says how to get a shorter one.
TEST(RunStatusText, TooLongAFolderTextAndTheJoinedLine) {
  const RunEnd end = PerformRunWithStatus(std::string(300, 'a').c_str());
  EXPECT_EQ(end.outcome, Outcome::kFailed);
  EXPECT_EQ(end.status.code(), StatusCode::kPathTooLong);
  EXPECT_EQ(end.status.Text(),
            "the folder text is longer than 259 characters; install the plug-in in a folder with "
            "a shorter path");
  EXPECT_EQ(RunStatus(StatusCode::kRefused, "why").Text(), "why");
  EXPECT_TRUE(RunStatus().ok());
}

}  // namespace
