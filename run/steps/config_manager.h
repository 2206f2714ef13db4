// The configuration manager: one run from the confirmed folder text to one
// of the four outcomes.
//
// Its members and the free functions below are defined, in the order a run
// reaches them, in:
//   config_manager.cc     PerformRun and RunConfiguration, the outcome
//                         texts, TakeInstallFolder, InitializeByKorrelInstDir
//   folder_validation.cc  ValidateFolderStructure, ValidateLanguageFolder,
//                         IsDirectory, IsRegularFile
//   run_driver.cc         Execute, CheckVersion, the probe (IsWritable,
//                         FreeProbeName, ProbeWith), Backup, CopyToPartial,
//                         BackUpConfigFolders and the rollback
//   apply_sequence.cc     ApplyAll, ApplyPasses, ApplyLanguage, AddStdVer,
//                         RewriteNdr, the marker bytes, PassSkipped,
//                         PassFailureText, LogAppliedRules
#pragma once

#include <string>

#include "rules/rule_engine.h"
#include "run/steps/apply_result.h"
#include "run/steps/run_status.h"
#include "support/install_layout.h"

class RewriteCommit;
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
// ValidateLanguageFolder: kOk, the folder is usable; the code of the first
// missing configuration file (MissingFile: kPassFiles' codes 5, 10, 20, 25,
// 30, 35); or one of the others. The language tests' codes are passed on
// unchanged, so the log tells which language failed.
enum class ValidationResult {
  kOk = 0,
  kNoConfigFolder = 40,         // config is not a folder
  kNoApplicationFolder = 50,    // L\application is not a folder
  kAlreadyApplied = 60,         // L\dfa_bu exists: configured before
  kConfigBackupLeft = 70,       // config_bu exists
  kApplicationBackupLeft = 80,  // L\application_bu exists
};
inline ValidationResult MissingFile(const PassFile& file) {
  return static_cast<ValidationResult>(file.code);
}

// Results of InitializeByKorrelInstDir.
enum class InitializeResult {
  kOk = 0,
  kFailed = 1,  // the rule table cannot be registered
};

// Results of CConfigManager::Execute (and of TakeInstallFolder, which
// returns three of them).
enum class ExecuteResult {
  kOk = 0,
  kVersionUnknown = 1,   // the checker file cannot be read
  kVersionMismatch = 3,  // no version line of this version
  kNotWritable = 5,      // a folder refused the probe file
  kPathTooLong = 7,      // a composed path would not fit
  kApplyFailed = 10,     // rolled back from the backups
  kBackupFailed = 15,    // stopped before any rewrite
  kUnfinished = 20,      // the run's journal stays for the next start to
                         // finish from
  kBusy = 25,            // another run holds the folder
};

// Results of CConfigManager::CheckVersion (kOk: the file was read, and the
// out-parameter says whether the version line was found).
enum class CheckVersionResult {
  kOk = 0,
  kNoResult = 10,    // no out-parameter given
  kUnreadable = 20,  // the checker file cannot be read
};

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
  [[nodiscard]] ValidationResult ValidateFolderStructure(const char* folder);
  [[nodiscard]] ValidationResult ValidateLanguageFolder(const std::string& strLanguage);

  // --- run sequence ---
  [[nodiscard]] InitializeResult InitializeByKorrelInstDir(const char* folder);

  // --- run driver ---
  // The run from the version check to the rollback, in the install folder
  // `journal` holds (run/state/run_journal.h: taken by TakeInstallFolder).
  // Where it leaves the folder not whole, it leaves the journal (Leave); the
  // caller ends a journal still held (EndRunJournal).
  [[nodiscard]] ExecuteResult Execute(RunJournal* journal);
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
  // finishes last (run/steps/rewrite_commit.h). With the run's journal, each
  // file and marker is written only while the folder is still the one the
  // run backed up (RunJournal::StillInTheFolder).
  [[nodiscard]] ApplyResult ApplyAll(RunJournal* journal = nullptr);
  // ApplyAll for any table of languages (the product's is kLanguages): the
  // pass of each in the order of its `pass`, then config\StdVer and each
  // one's system.ndr in that order.
  [[nodiscard]] ApplyResult ApplyPasses(LanguageTable languages, RunJournal* journal);
  [[nodiscard]] ApplyResult ApplyLanguage(const Language& language, RewriteCommit* commit,
                                          RunJournal* journal);
  [[nodiscard]] MarkerResult AddStdVer(RewriteCommit* commit);
  [[nodiscard]] MarkerResult RewriteNdr(const Language& language, RewriteCommit* commit);
};

// Folder path tests (stat of the path, one mode bit each).
[[nodiscard]] bool IsDirectory(const char* path);
[[nodiscard]] bool IsRegularFile(const char* path);
// True when a new file can be created in `folder`.
[[nodiscard]] bool IsWritable(const char* folder);

// The first steps of every run, before validation: takes the install
// folder's journal and, when an interrupted run left one, finishes or undoes
// what that run was doing (run/state/recovery.h). kOk when the run can go on (the
// journal held, or none could be created: nothing can be created in the
// folder, and the run must change nothing); kBusy when another run holds
// the folder; kUnfinished when a journal could not be read,
// does not fit the folders or its recovery could not finish (logged; the
// journal stays). Nothing is changed in the last two cases but by recovery.
[[nodiscard]] ExecuteResult TakeInstallFolder(const std::string& strInstDir, RunJournal* journal);

// Rule 10, the one place a run's journal ends, whatever the run's result:
// a journal still held is removed (the run's steps leave it, with Leave,
// where they leave the folder not whole; that one stays for the next
// start). `eResult` stands, except that a success whose journal could not
// be removed is kUnfinished: the next start finds it and finishes from it.
[[nodiscard]] ExecuteResult EndRunJournal(RunJournal* journal, ExecuteResult eResult);

// The probe's first free file name in `folder` ("try.txt", "try1.txt", ...
// "try99.txt"), "" when none is free or the path would not fit.
[[nodiscard]] std::string FreeProbeName(const char* folder);
// Creates the file `path` (which must not exist), closes and deletes it.
[[nodiscard]] bool ProbeWith(const std::string& path);

// The exact bytes of the marker files a successful run leaves: config\StdVer
// (the standard-version text and CR LF) and each application\system.ndr.
[[nodiscard]] std::string StdVerMarkerBytes();
[[nodiscard]] std::string NdrMarkerBytes();

// Whether the language's skip switch (TARVIKEXE_SKIP_JPN for japanese) asks
// to skip its files: a positive number, read as strtol reads it. Its
// system.ndr is written all the same.
[[nodiscard]] bool PassSkipped(const Language& language);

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
