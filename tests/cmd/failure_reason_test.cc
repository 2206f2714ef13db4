// The reason TarvikCmd prints for a failed run is the innermost failure
// line of the run's log, as the run writes it: one table of logs.
#include "cmd/failure_reason.h"

#include <gtest/gtest.h>

#include <string>

#include "run/base/run_progress.h"

namespace {

struct ReasonCase {
  const char* log;
  const char* reason;
};

const ReasonCase kReasonCases[] = {
    // A backup that cannot create its folder: the innermost line names the
    // step and the path, its callers follow.
    {"manager initialized\nfailed to CreateDirectory C:\\PV\\config_bu\n"
     "Backup failed C:\\PV\\config\nBackup failed, nothing was changed\n"
     "zManager.Execute : failed to execute manager\n",
     "failed to CreateDirectory C:\\PV\\config_bu"},
    // A rule whose trigger text holds "failed" is still a progress line.
    {"manager initialized\nbackup finished\nApplyRule  failed = 0 succeeded\n"
     "failed to rename C:\\PV\\english\\dfa\\a.dfa to C:\\PV\\english\\dfa\\a.dfa_cp\n"
     "Failed to apply Polyvance_for_NX_Checker.dfa\nFailed to apply english\n",
     "failed to rename C:\\PV\\english\\dfa\\a.dfa to C:\\PV\\english\\dfa\\a.dfa_cp"},
    {"manager initialized\nC:\\PV\\english\\dfa\\Polyvance_for_NX_Checker.dfa is read-only\n"
     "Install Directory is not writable\n",
     "C:\\PV\\english\\dfa\\Polyvance_for_NX_Checker.dfa is read-only"},
    {"orv_plugin.ini doesn't exist\nfailed to validate folder japaneseValidateFolderStructure : "
     "failed\n",
     "orv_plugin.ini doesn't exist (in the japanese folder)"},
    {"application_bu dir exist\nfailed to validate folder englishValidateFolderStructure : "
     "failed\n",
     "application_bu dir exist (in the english folder)"},
    {"config_bu dir exist\nValidateFolderStructure : failed\n", "config_bu dir exist"},
    {"manager initialized\nASSERT FAIL : ifs.is_open()\n", "ASSERT FAIL : ifs.is_open()"},
    {"Install Directory text is too long\n", "Install Directory text is too long"},
    // CR LF as the file stores it; the accounting line lists what fired.
    {"backup finished\r\nApplied : 50 100\r\nFailed to apply japanese\r\n",
     "Failed to apply japanese"},
    {"manager initialized\nbackup finished\nStdVer is put\nndr is put\nOperation succeeded\n", ""},
    // The journal's lines: recovery notes are progress, its refusals are not.
    {"removed C:\\PV\\try.txt, left by an interrupted run\nrecovered the run interrupted while "
     "probing\nmanager initialized\nbackup folder of C:\\PV\\english\\settings exists already\n"
     "Backup failed C:\\PV\\english\\settings\n",
     "backup folder of C:\\PV\\english\\settings exists already"},
    {"run journal C:\\PV\\tarvik-run.journal is damaged: no stage line\n",
     "run journal C:\\PV\\tarvik-run.journal is damaged: no stage line"},
    // A rollback that could not finish is the reason, with its own
    // innermost failure, not the failed rewrite before it.
    {"backup finished\r\nfailed to rename C:\\PV\\japanese\\dfa\\b.dfa\r\n"
     "Failed to apply japanese\r\nOperation failed\r\n"
     "repaired backup copy C:\\PV\\config_bu\\site.cfg\r\n"
     "failed to flush C:\\PV\\config_bu\\site.cfg\r\n"
     "backup C:\\PV\\config_bu cannot be made whole and durable\r\n"
     "rollback could not finish; the next start finishes it\r\n",
     "rollback could not finish: failed to flush C:\\PV\\config_bu\\site.cfg"},
    {"Failed to apply japanese\nOperation failed\nRollBack failed: out of memory\n"
     "rollback could not finish; the next start finishes it\n",
     "rollback could not finish: RollBack failed: out of memory"},
    {"Failed to apply japanese\nOperation failed\n"
     "rollback could not finish; the next start finishes it\n",
     "rollback could not finish"},
    {"recovering a run interrupted while applying\n"
     "failed to DeleteFile C:\\PV\\english\\dfa\\a.dfa\nfailed to DeleteDir "
     "C:\\PV\\english\\dfa\nrecovery of the run interrupted while applying could not finish\n",
     "recovery of the run interrupted while applying could not finish: failed to DeleteFile "
     "C:\\PV\\english\\dfa\\a.dfa"},
    {"", ""},
};

TEST(FailureReasonTest, InnermostFailureLine) {
  for (const ReasonCase& c : kReasonCases) {
    EXPECT_EQ(InnermostFailureLine(c.log), c.reason) << c.log;
  }
}

// The undo step's part of the same table: the reason of every log whose
// undo step could not finish, and nothing for every other log.
TEST(FailureReasonTest, UnfinishedUndoLine) {
  for (const ReasonCase& c : kReasonCases) {
    const std::string reason = c.reason;
    const bool undo = reason.find(" could not finish") != std::string::npos;
    EXPECT_EQ(UnfinishedUndoLine(c.log), undo ? reason : "") << c.log;
  }
}

// Where the log leaves the place out, the run's last step before a rollback
// names it.
TEST(FailureReasonTest, RunFailureReasonNamesThePlace) {
  RunProgress probing;
  probing.step = RunStep::kCheckingFolders;
  probing.item = "\\english\\dfa";
  EXPECT_EQ(RunFailureReason("C:\\PV", "manager initialized\nInstall Directory is not writable\n",
                             probing),
            "C:\\PV\\english\\dfa does not take a new file (not writable for this account; run "
            "elevated or as SYSTEM)");
  // The journal's write, or the install folder's own probe: no item.
  probing.item.clear();
  EXPECT_EQ(RunFailureReason("C:\\PV", "Install Directory is not writable\n", probing),
            "C:\\PV does not take a new file (not writable for this account; run elevated or as "
            "SYSTEM)");
  // A read-only file is named by the run's own line.
  EXPECT_EQ(RunFailureReason("C:\\PV",
                             "C:\\PV\\config\\StdVer is read-only\n"
                             "Install Directory is not writable\n",
                             probing),
            "C:\\PV\\config\\StdVer is read-only");
  // A rule of the japanese pass that found nothing: the file and the line.
  const RunProgress none;
  const std::string reason =
      RunFailureReason("C:\\PV", "backup finished\nApplied : 50\nFailed to apply japanese\n", none);
  EXPECT_EQ(reason.rfind("no line \"", 0), 0u) << reason;
  EXPECT_NE(reason.find("\" where rule 100 looks for it in C:\\PV\\japanese\\dfa\\"),
            std::string::npos)
      << reason;
  EXPECT_NE(reason.find("not the plug-in's stock file"), std::string::npos) << reason;
  EXPECT_EQ(RunFailureReason("C:\\PV", "", none), "the run failed before it logged a reason");
}

}  // namespace
