// The configuration manager: one run from the confirmed folder text to one
// of the four outcomes.
//
// Its members and the free functions below are defined, in the order a run
// reaches them, in:
//   config_manager.cc     PerformRun and RunConfiguration, the outcome
//                         texts, InitializeByKorrelInstDir, and
//                         ValidateFolderStructure and ValidateLanguageFolder
//                         (run/state/folder_validation.h does the work)
//   run_driver.cc         Execute, CheckVersion (run/state/version_check.h
//                         does the work), the probe (IsWritable,
//                         FreeProbeName, ProbeWith), Backup, CopyToPartial,
//                         BackUpConfigFolders and the rollback
//   apply_sequence.cc     ApplyAll, ApplyPasses, ApplyLanguage, AddStdVer,
//                         RewriteNdr, PassFailureText, LogAppliedRules
// The marker bytes and PassSkipped are run/base/markers.h's.
#pragma once

#include <string>

#include "rules/rule_engine.h"
#include "run/base/markers.h"
#include "run/state/folder_validation.h"
#include "run/state/install_folder.h"
#include "run/state/version_check.h"
#include "run/steps/apply_result.h"
#include "run/steps/run_status.h"
#include "support/install_layout.h"
#include "support/path_status.h"

class RewriteCommit;
class FolderGuard;
class RunJournal;

// The four ways a run ends, each with its fixed message text.
enum class Outcome {
  kSucceeded,        // "Succeeded."
  kAlreadyApplied,   // "Tarvik configuration is already applied."
  kVersionMismatch,  // "Version inconsistent."
  kFailed,           // "Failed to apply."
  kBusy,             // "Failed to apply.": another run is working on the
                     // folder; this one touched nothing (retry later)
};

const char* OutcomeMessage(Outcome outcome);

// Results of CConfigManager::ValidateFolderStructure and
// ValidateLanguageFolder: ValidationResult (run/state/folder_validation.h).

// Results of InitializeByKorrelInstDir.
enum class InitializeResult {
  kOk = 0,
  kFailed = 1,  // the rule table cannot be registered
};

// Results of CConfigManager::Execute: ExecuteResult (run/state/install_folder.h).

// Results of CConfigManager::CheckVersion: CheckVersionResult
// (run/state/version_check.h).

// Results of CConfigManager::Backup and CopyToPartial.
enum class BackupResult {
  kOk = 0,
  kFailed = 10,  // the copy failed
};

// ApplyAll's results: ApplyResult (run/steps/apply_result.h).

// Results of AddStdVer and RewriteNdr.
enum class MarkerResult {
  kOk = 0,
  kNotWritten = 10,  // the marker was not written whole
};

class CConfigManager {
 public:
  // The install-folder text exactly as the user gave it.
  std::string m_strInstDir;
  CRuleEngine m_zEngine;
  // The first failure's status (run/steps/run_status.h), made by the step
  // that found it; kOk while nothing failed. Execute's result code goes
  // beside it.
  RunStatus m_zStatus;
  // Keeps `status` unless a failure was kept before: the first failure is
  // the cause, what follows it (the rollback's) is told by the status the
  // caller makes from it.
  void KeepFailure(RunStatus status);

  // --- validation ---
  // The validation of run/state/folder_validation.h; the first also takes
  // `folder` as the install folder.
  [[nodiscard]] ValidationResult ValidateFolderStructure(const char* folder);
  [[nodiscard]] ValidationResult ValidateLanguageFolder(const std::string& strLanguage);

  // --- run sequence ---
  [[nodiscard]] InitializeResult InitializeByKorrelInstDir(const char* folder);

  // --- run driver ---
  // The run from the version check to the rollback, in the install folder
  // `journal` holds (run/state/run_journal.h: taken by TakeInstallFolder,
  // run/state/install_folder.h).
  // Where it leaves the folder not whole, it leaves the journal (Leave); the
  // caller ends a journal still held (EndRunJournal).
  [[nodiscard]] ExecuteResult Execute(RunJournal* journal);
  // The version check of run/state/version_check.h, in m_strInstDir.
  [[nodiscard]] CheckVersionResult CheckVersion(bool* pbConsistent);
  [[nodiscard]] BackupResult Backup(const char* folder);
  // Backup's copy alone: the folder copied to its partial name ("~bu"),
  // which the run renames to the backup's once the manifest describes all
  // seven copies; kOk or kFailed (the partial copy taken away).
  [[nodiscard]] BackupResult CopyToPartial(const char* folder);
  // Backs up the seven configuration folders, each under its partial name
  // first, then writes the backup manifest and renames the seven to their
  // backup names, with the journal's records before and after (stage backing
  // up, then applying, naming the manifest); on the first failure removes the backups it made and
  // returns false, nothing having changed (backups it could not remove stay,
  // and so does the journal, which is then left: the next start removes
  // them).
  [[nodiscard]] bool BackUpConfigFolders(RunJournal* journal);

  // --- apply sequence and marker files ---
  // The passes and markers; each new file joins the commit, which ApplyAll
  // finishes last (run/steps/rewrite_commit.h). With the run's guard, each
  // file and marker is written only while the folder is still the one the
  // run backed up (`guard`, run/backup/folder_guard.h).
  [[nodiscard]] ApplyResult ApplyAll(FolderGuard* guard = nullptr);
  // ApplyAll for any table of languages (the product's is kLanguages): the
  // pass of each in the order of its `pass`, then config\StdVer and each
  // one's system.ndr in that order.
  [[nodiscard]] ApplyResult ApplyPasses(LanguageTable languages, FolderGuard* guard);
  [[nodiscard]] ApplyResult ApplyLanguage(const Language& language, RewriteCommit* commit,
                                          FolderGuard* guard);
  [[nodiscard]] MarkerResult AddStdVer(RewriteCommit* commit);
  [[nodiscard]] MarkerResult RewriteNdr(const Language& language, RewriteCommit* commit);
};

// True when a new file can be created in `folder`.
[[nodiscard]] bool IsWritable(const char* folder);

// The probe's first free file name in `folder` ("try.txt", "try1.txt", ...
// "try99.txt"), "" when none is free or the path would not fit.
[[nodiscard]] std::string FreeProbeName(const char* folder);
// Creates the file `path` (which must not exist), closes and deletes it.
[[nodiscard]] bool ProbeWith(const std::string& path);

// The log line of a failed language pass, without its line end: "Failed to
// apply english".
[[nodiscard]] std::string PassFailureText(const Language& language);

// Lists the applied rule IDs as one log line: "Applied : 50 100 ...".
void LogAppliedRules(const CRuleEngine& engine);

// How a run ended: the outcome Tarvik.exe shows, and the status of the
// step that made it end (kOk on success), with its reason and next step.
struct RunEnd {
  Outcome outcome = Outcome::kFailed;
  RunStatus status;
};

// The whole run for the folder text, without showing anything: validation,
// rule registration, the driver. Returns the outcome and its status.
[[nodiscard]] RunEnd PerformRunWithStatus(const char* folder);
// The same, the outcome alone.
[[nodiscard]] Outcome PerformRun(const char* folder);

// The run (PerformRun, or what `perform` puts in its place, such as the
// dialog's run with a progress window), then the outcome's message box
// (after emptying the thread's message queue). What "Apply" starts.
void RunConfiguration(const char* folder, Outcome (*perform)(const char*) = PerformRun);
