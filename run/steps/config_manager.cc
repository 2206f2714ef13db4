// The run sequence: from the confirmed folder text to one of the four
// outcomes.
#include "run/steps/config_manager.h"

#include <cstring>

#include "run/base/run_progress.h"
#include "run/state/configuration_proof.h"
#include "run/state/folder_state.h"
#include "run/state/leftover_settlement.h"
#include "run/state/preflight.h"
#include "run/state/restore.h"
#include "run/state/run_journal.h"
#include "support/diagnostic_log.h"
#include "support/failure_guard.h"
#include "support/failure_notes.h"
#include "support/outcome_box.h"
#include "support/platform.h"

const char* OutcomeMessage(Outcome outcome) {
  switch (outcome) {
    case Outcome::kSucceeded:
      return "Succeeded.";
    case Outcome::kAlreadyApplied:
      return "Tarvik configuration is already applied.";
    case Outcome::kVersionMismatch:
      return "Version inconsistent.";
    case Outcome::kFailed:
    case Outcome::kBusy:
      return "Failed to apply.";
  }
  return "Failed to apply.";
}

InitializeResult CConfigManager::InitializeByKorrelInstDir(const char* folder) {
  m_strInstDir = folder != nullptr ? folder : "";
  if (m_zEngine.InitializeRule() != 0) {
    WriteLogF("%s", "Failed to initialize rule\n");
    return InitializeResult::kFailed;
  }
  WriteLogF("%s", "manager initialized\n");
  return InitializeResult::kOk;
}

ValidationResult CConfigManager::ValidateFolderStructure(const char* folder) {
  m_strInstDir = folder != nullptr ? folder : "";
  return ::ValidateFolderStructure(m_strInstDir);
}

ValidationResult CConfigManager::ValidateLanguageFolder(const std::string& strLanguage) {
  return ::ValidateLanguageFolder(m_strInstDir, strLanguage);
}

namespace {

// Rule 6, and names Windows would not take as they are written (a device's
// name, a trailing dot or space): refused before anything is created, the
// journal included, as --check refuses them (run/state/preflight.h).
RunStatus FolderRefusal(const std::string& folder) {
  const PreflightFinding finding = FindFolderRefusal(folder);
  if (finding.refusal == Refusal::kNone) return RunStatus();
  if (finding.refusal == Refusal::kPathTooLong) {
    WriteLogF("%s", "Install Directory path is too long\n");
    return {StatusCode::kPathTooLong, RefusalText(finding)};
  }
  WriteLogF("%s\n", RefusalText(finding).c_str());
  return {StatusCode::kRefused, RefusalText(finding)};
}

RunEnd Ended(Outcome outcome, RunStatus status) { return RunEnd{outcome, std::move(status)}; }

// The status of a journal TakeInstallFolder could not work from; `notes`
// the failures it met (the recovery's first and its summary).
RunStatus TakenStatus(ExecuteResult taken, const std::string& folder, const RunJournal& journal,
                      const FailureNotes& notes) {
  if (taken == ExecuteResult::kBusy) {
    // The outcome's own line says to retry later.
    return {StatusCode::kBusy,
            "another run is working on " + folder + " (it holds " + JournalPath(folder) + ")"};
  }
  if (!journal.why().empty()) {
    return {StatusCode::kJournalDamaged, DamagedJournalReason(folder, journal.why())};
  }
  const std::string first = notes.first();
  const std::string last = notes.last();
  if (!first.empty() && first == last) {
    // Refused before it changed anything: the journal does not fit.
    return {StatusCode::kUnfinished, first,
            "the recovery changes nothing while it does not: TarvikCmd --check tells what the "
            "folder holds (docs/after-a-crash.md)"};
  }
  return {StatusCode::kUnfinished,
          last.empty()
              ? "the recovery of the run journal " + JournalPath(folder) + " could not finish"
              : last + ": " + first,
          "the folder is as the interrupted run left it, with its journal: fix what failed, then "
          "run TarvikCmd again, whose start resumes the recovery (docs/after-a-crash.md)"};
}

// A folder whose validation found a dfa_bu backup: configured before, or
// backups that a reinstalled plug-in left without their configuration,
// which the run must not call configured. The proof of the configuration
// (run/state/configuration_proof.h) tells them apart.
RunStatus AlreadyAppliedStatus(const std::string& folder) {
  // Only looks: its rules, applied to the _bu copies in memory, are none of
  // the run's log lines.
  const ConfigurationCheck check = [&folder] {
    const QuietLog quiet;
    return CheckConfiguration(folder);
  }();
  if (check.failed) return {StatusCode::kRefused, check.why};
  switch (check.proof) {
    case ConfigurationProof::kProven:
      return {StatusCode::kAlreadyApplied, "the Tarvik configuration is applied"};
    case ConfigurationProof::kNotConfigured:
      break;
    case ConfigurationProof::kChanged:
      return {StatusCode::kRefused, "files the Tarvik configuration wrote have changed since",
              "TarvikCmd --check lists them and says what to do"};
    case ConfigurationProof::kOtherStandard: {
      // --restore is the way on only where it would undo the configuration,
      // as it decides itself.
      const bool restores = [&folder] {
        const QuietLog quiet;
        return JudgeRestore(folder).outcome == RestoreOutcome::kRestored;
      }();
      return {StatusCode::kRefused,
              "the folder is configured for another standard (config\\StdVer is not this "
              "build's " TARVIK_STD_VER ")",
              restores ? "run TarvikCmd --restore first, then run TarvikCmd"
                       : "TarvikCmd --check says what stands in the way of --restore, which "
                         "undoes it"};
    }
    case ConfigurationProof::kUnproven:
      return {StatusCode::kRefused,
              "the markers say configured, but it cannot be proven: " + check.why,
              "reinstall the plug-in, then run TarvikCmd again"};
  }
  return {StatusCode::kRefused, ValidationReason(folder, ValidationResult::kAlreadyApplied)};
}

RunEnd PerformSteps(const char* folder) {
  BeginRunProgress();
  const char* text = folder != nullptr ? folder : "";
  // The folder text must fit the platform's path buffer (259 characters
  // and the terminating zero); a longer one is refused, never cut.
  if (std::strlen(text) >= kMaxPath) {
    WriteLogF("%s", "Install Directory text is too long\n");
    return Ended(Outcome::kFailed,
                 {StatusCode::kPathTooLong, "the folder text is longer than 259 characters",
                  "install the plug-in in a folder with a shorter path"});
  }
  char szFolder[kMaxPath] = {};
  std::memcpy(szFolder, text, std::strlen(text));
  RunStatus zRefused = FolderRefusal(szFolder);
  if (!zRefused.ok()) return Ended(Outcome::kFailed, std::move(zRefused));

  // Rule 7: one run at a time, and an interrupted run finished first: before
  // the validation looks at anything.
  RunJournal zJournal;
  const FailureNotes zRecovery;
  const ExecuteResult eTaken = TakeInstallFolder(szFolder, &zJournal);
  if (eTaken != ExecuteResult::kOk) {
    return Ended(eTaken == ExecuteResult::kBusy ? Outcome::kBusy : Outcome::kFailed,
                 TakenStatus(eTaken, szFolder, zJournal, zRecovery));
  }

  CConfigManager zManager;
  // Every way out from here ends the journal here, once: an exception there
  // leaves it as an interruption would, for the next start.
  const auto end = [&zJournal](ExecuteResult eResult) {
    return GuardStep("RunJournal", ExecuteResult::kUnfinished,
                     [&] { return EndRunJournal(&zJournal, eResult); });
  };
  // Before Execute nothing has changed: the outcome stands (a journal that
  // cannot be removed is recovered, as one with nothing to do, by the next
  // start).
  const auto endUnchanged = [&end](Outcome outcome, RunStatus status) {
    static_cast<void>(end(ExecuteResult::kOk));
    return Ended(outcome, std::move(status));
  };
  // What earlier runs left that this run can prove its own goes (or is set
  // aside) before the validation looks at the folder; the journal, held,
  // is at "checking" (run/state/leftover_settlement.h).
  if (zJournal.held()) {
    Settlement zSettled;
    try {
      const LeftoverPlan zLeftovers = PlanLeftovers(szFolder, zJournal.folderIdentity());
      zSettled = SettleLeftovers(szFolder, zLeftovers, &zJournal);
    } catch (...) {
      // Each step is whole or not begun, but for the removal of backups,
      // which its record finishes at the next start.
      LogCurrentException("SettleLeftovers");
      const std::string strWhy = "the leftovers of earlier runs in " + std::string(szFolder) +
                                 " were dealt with no further on an error of the run's own "
                                 "(memory)";
      if (zJournal.record().stage == JournalStage::kChecking) {
        return endUnchanged(Outcome::kFailed,
                            {StatusCode::kInternal, strWhy, "run TarvikCmd again"});
      }
      zSettled = Settlement{Settlement::Result::kUnfinished, strWhy};
    }
    if (zSettled.result == Settlement::Result::kStopped) {
      return endUnchanged(Outcome::kFailed,
                          {StatusCode::kRefused, zSettled.why,
                           "fix what failed, then run TarvikCmd again; it goes on from there"});
    }
    if (zSettled.result == Settlement::Result::kUnfinished) {
      zJournal.Leave();
      return Ended(Outcome::kFailed, {StatusCode::kUnfinished, zSettled.why,
                                      "run TarvikCmd again: its start finishes from the journal"});
    }
  }
  ValidationResult eValidation = ValidationResult::kOk;
  InitializeResult eInitialized = InitializeResult::kOk;
  RunStatus zValidation;
  try {
    eValidation = zManager.ValidateFolderStructure(szFolder);
    if (eValidation == ValidationResult::kAlreadyApplied) {
      zValidation = AlreadyAppliedStatus(szFolder);
    } else if (eValidation != ValidationResult::kOk) {
      // A folder that is not there fails the validation on its first file;
      // the folder is the reason, as --check names it.
      std::string strWhy = RefusalText(FindMissingFolder(szFolder));
      if (strWhy.empty()) strWhy = ValidationReason(szFolder, eValidation);
      zValidation = RunStatus(StatusCode::kRefused, std::move(strWhy));
    }
    if (eValidation == ValidationResult::kOk) {
      eInitialized = zManager.InitializeByKorrelInstDir(szFolder);
    }
  } catch (...) {
    // Nothing has changed yet: the run ends as after a refusal.
    LogCurrentException("ValidateFolderStructure");
    return endUnchanged(Outcome::kFailed, {StatusCode::kInternal,
                                           "the validation of " + std::string(szFolder) +
                                               " stopped on an error of its own (memory)",
                                           "run TarvikCmd again"});
  }
  if (eValidation == ValidationResult::kAlreadyApplied) {
    WriteLogF("%s", "ValidateFolderStructure : Tarvik.exe is already executed\n");
    return endUnchanged(Outcome::kAlreadyApplied, std::move(zValidation));
  }
  if (eValidation != ValidationResult::kOk) {
    WriteLogF("%s", "ValidateFolderStructure : failed\n");
    return endUnchanged(Outcome::kFailed, std::move(zValidation));
  }
  if (eInitialized != InitializeResult::kOk) {
    WriteLogF("%s", "InitializeByKorrelInstDir : failed to initialize manager\n");
    return endUnchanged(Outcome::kFailed,
                        {StatusCode::kInternal, "the rule table cannot be registered",
                         "this build is broken: use another Tarvik build"});
  }
  const ExecuteResult eExecute = end(zManager.Execute(&zJournal));
  RunStatus zStatus = zManager.m_zStatus;
  if (eExecute == ExecuteResult::kOk) return Ended(Outcome::kSucceeded, RunStatus());
  if (zStatus.ok() && eExecute == ExecuteResult::kUnfinished) {
    // A success whose journal could not be removed: the next start finds it
    // and finishes from it.
    zStatus = RunStatus(StatusCode::kUnfinished,
                        "the run journal " + JournalPath(szFolder) + " could not be removed",
                        "run TarvikCmd again; its start finishes from the journal");
  } else if (zStatus.ok()) {
    zStatus = RunStatus(
        StatusCode::kInternal,
        "the run failed with code " + std::to_string(static_cast<int>(eExecute)) + " and no reason",
        kAfterFailedCall);
  }
  if (eExecute == ExecuteResult::kBusy) return Ended(Outcome::kBusy, std::move(zStatus));
  if (eExecute == ExecuteResult::kVersionMismatch) {
    WriteLogF("%s", "zManager.Execute : failed to check version\n");
    return Ended(Outcome::kVersionMismatch, std::move(zStatus));
  }
  WriteLogF("%s", "zManager.Execute : failed to execute manager\n");
  return Ended(Outcome::kFailed, std::move(zStatus));
}

}  // namespace

RunEnd PerformRunWithStatus(const char* folder) {
  // The last line of defence: each step that changes the disk catches for
  // itself, so that its rollback runs; whatever still escapes ends the run
  // as a failure, never the process (without its reason when not even that
  // fits in memory).
  return GuardStep(
      "PerformRun", RunEnd{Outcome::kFailed, RunStatus()}, [&] { return PerformSteps(folder); },
      [](RunEnd* failure, const char*) {
        failure->status =
            RunStatus(StatusCode::kInternal, "the run stopped on an error of its own",
                      "run TarvikCmd again: its start finishes what this run left from its "
                      "journal");
      });
}

Outcome PerformRun(const char* folder) { return PerformRunWithStatus(folder).outcome; }

void RunConfiguration(const char* folder, Outcome (*perform)(const char*)) {
  ShowOutcomeBox(OutcomeMessage(perform(folder)));
}
