// The run sequence: from the confirmed folder text to one of the four
// outcomes.
#include "run/steps/config_manager.h"

#include <cstring>

#include "run/base/run_progress.h"
#include "run/state/preflight.h"
#include "run/state/run_journal.h"
#include "support/diagnostic_log.h"
#include "support/failure_guard.h"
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
bool FolderCanBeTaken(const std::string& folder) {
  const PreflightFinding finding = FindFolderRefusal(folder);
  if (finding.refusal == Refusal::kNone) return true;
  if (finding.refusal == Refusal::kPathTooLong) {
    WriteLogF("%s", "Install Directory path is too long\n");
  } else {
    WriteLogF("%s\n", RefusalText(finding).c_str());
  }
  return false;
}

Outcome PerformSteps(const char* folder) {
  BeginRunProgress();
  const char* text = folder != nullptr ? folder : "";
  // The folder text must fit the platform's path buffer (259 characters
  // and the terminating zero); a longer one is refused, never cut.
  if (std::strlen(text) >= kMaxPath) {
    WriteLogF("%s", "Install Directory text is too long\n");
    return Outcome::kFailed;
  }
  char szFolder[kMaxPath] = {};
  std::memcpy(szFolder, text, std::strlen(text));
  if (!FolderCanBeTaken(szFolder)) return Outcome::kFailed;

  // Rule 7: one run at a time, and an interrupted run finished first: before
  // the validation looks at anything.
  RunJournal zJournal;
  const ExecuteResult eTaken = TakeInstallFolder(szFolder, &zJournal);
  if (eTaken == ExecuteResult::kBusy) return Outcome::kBusy;
  if (eTaken != ExecuteResult::kOk) return Outcome::kFailed;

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
  const auto endUnchanged = [&end](Outcome outcome) {
    static_cast<void>(end(ExecuteResult::kOk));
    return outcome;
  };
  ValidationResult eValidation = ValidationResult::kOk;
  InitializeResult eInitialized = InitializeResult::kOk;
  try {
    eValidation = zManager.ValidateFolderStructure(szFolder);
    if (eValidation == ValidationResult::kOk) {
      eInitialized = zManager.InitializeByKorrelInstDir(szFolder);
    }
  } catch (...) {
    // Nothing has changed yet: the run ends as after a refusal.
    LogCurrentException("ValidateFolderStructure");
    return endUnchanged(Outcome::kFailed);
  }
  if (eValidation == ValidationResult::kAlreadyApplied) {
    WriteLogF("%s", "ValidateFolderStructure : Tarvik.exe is already executed\n");
    return endUnchanged(Outcome::kAlreadyApplied);
  }
  if (eValidation != ValidationResult::kOk) {
    WriteLogF("%s", "ValidateFolderStructure : failed\n");
    return endUnchanged(Outcome::kFailed);
  }
  if (eInitialized != InitializeResult::kOk) {
    WriteLogF("%s", "InitializeByKorrelInstDir : failed to initialize manager\n");
    return endUnchanged(Outcome::kFailed);
  }
  const ExecuteResult eExecute = end(zManager.Execute(&zJournal));
  if (eExecute == ExecuteResult::kBusy) return Outcome::kBusy;
  if (eExecute == ExecuteResult::kOk) return Outcome::kSucceeded;
  if (eExecute == ExecuteResult::kVersionMismatch) {
    WriteLogF("%s", "zManager.Execute : failed to check version\n");
    return Outcome::kVersionMismatch;
  }
  WriteLogF("%s", "zManager.Execute : failed to execute manager\n");
  return Outcome::kFailed;
}

}  // namespace

Outcome PerformRun(const char* folder) {
  // The last line of defence: each step that changes the disk catches for
  // itself, so that its rollback runs; whatever still escapes ends the run
  // as a failure, never the process.
  return GuardStep("PerformRun", Outcome::kFailed, [&] { return PerformSteps(folder); });
}

void RunConfiguration(const char* folder, Outcome (*perform)(const char*)) {
  ShowOutcomeBox(OutcomeMessage(perform(folder)));
}
