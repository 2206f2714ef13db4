// The run sequence: from the confirmed folder text to one of the four
// outcomes.
#include "run/config_manager.h"

#include <cstring>

#include "support/diagnostic_log.h"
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
      return "Failed to apply.";
  }
  // Outcome::kBusy has no case above and lands here, so a busy folder shows the same text as a
  // failed run.
  return "Failed to apply.";
}

int CConfigManager::InitializeByKorrelInstDir(const char* folder) {
  // Stored before the rules are registered, so the member holds the folder even when this returns
  // kInitializeFailed; a null folder becomes empty text.
  m_strInstDir = folder != nullptr ? folder : "";
  if (m_zEngine.InitializeRule() != 0) {
    WriteLogF("%s", "Failed to initialize rule\n");
    return kInitializeFailed;
  }
  WriteLogF("%s", "manager initialized\n");
  return 0;
}

Outcome PerformRun(const char* folder) {
  const char* text = folder != nullptr ? folder : "";
  // The folder text must fit the platform's path buffer (259 characters
  // and the terminating zero); a longer one is refused, never cut.
  if (std::strlen(text) >= kMaxPath) {
    WriteLogF("%s", "Install Directory text is too long\n");
    return Outcome::kFailed;
  }
  // The zero fill supplies the terminator, since the copy below takes only the characters: a text
  // of 259 leaves the last byte zero, and one of 260 was refused above.
  char szFolder[kMaxPath] = {};
  std::memcpy(szFolder, text, std::strlen(text));

  CConfigManager zManager;
  const int nValidation = zManager.ValidateFolderStructure(szFolder);
  // Tested before the general check because 60 is nonzero too. Only a dfa_bu folder gives it; a
  // leftover application_bu (80) or config_bu (70) ends as kFailed.
  if (nValidation == kValidationAlreadyApplied) {
    WriteLogF("%s", "ValidateFolderStructure : Tarvik.exe is already executed\n");
    return Outcome::kAlreadyApplied;
  }
  if (nValidation != 0) {
    WriteLogF("%s", "ValidateFolderStructure : failed\n");
    return Outcome::kFailed;
  }
  if (zManager.InitializeByKorrelInstDir(szFolder) != 0) {
    WriteLogF("%s", "InitializeByKorrelInstDir : failed to initialize manager\n");
    return Outcome::kFailed;
  }
  const int nExecute = zManager.Execute();
  if (nExecute == 0) return Outcome::kSucceeded;
  // Only code 3 has an outcome of its own; other nonzero results, such as 10 after a rollback,
  // become kFailed.
  if (nExecute == kExecuteVersionMismatch) {
    WriteLogF("%s", "zManager.Execute : failed to check version\n");
    return Outcome::kVersionMismatch;
  }
  WriteLogF("%s", "zManager.Execute : failed to execute manager\n");
  return Outcome::kFailed;
}

void RunConfiguration(const char* folder) {
  // The argument is evaluated first, so the run has ended and its manager is destroyed before the
  // box opens.
  ShowOutcomeBox(OutcomeMessage(PerformRun(folder)));
}
