// The configuration manager: one run from the confirmed folder text to one
// of the four outcomes.
#pragma once

#include <string>

#include "rules/rule_engine.h"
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

// Results of CConfigManager::ValidateFolderStructure: 0 the folder is usable;
// the code of the first missing configuration file (kPassFiles' codes:
// 5, 10, 20, 25, 30, 35); or one of these. The language tests' codes are
// passed on unchanged, so the log tells which language failed.
constexpr int kValidationNoConfigFolder = 40;         // config is not a folder
constexpr int kValidationNoApplicationFolder = 50;    // L\application is not a folder
constexpr int kValidationAlreadyApplied = 60;         // L\dfa_bu exists: configured before
constexpr int kValidationConfigBackupLeft = 70;       // config_bu exists
constexpr int kValidationApplicationBackupLeft = 80;  // L\application_bu exists

// Result of InitializeByKorrelInstDir when the rule table cannot be registered.
constexpr int kInitializeFailed = 1;

// Results of CConfigManager::Execute.
constexpr int kExecuteVersionUnknown = 1;   // the checker file cannot be read
constexpr int kExecuteVersionMismatch = 3;  // no version line of this version
constexpr int kExecuteNotWritable = 5;      // a folder refused the probe file
constexpr int kExecutePathTooLong = 7;      // a composed path would not fit
constexpr int kExecuteApplyFailed = 10;     // rolled back from the backups
constexpr int kExecuteBackupFailed = 15;    // stopped before any rewrite
constexpr int kExecuteUnfinished = 20;      // the run's journal stays for the
                                            // next start to finish from
constexpr int kExecuteBusy = 25;            // another run holds the folder

// Results of CConfigManager::CheckVersion (0: the file was read, and the
// out-parameter says whether the version line was found).
constexpr int kCheckVersionNoResult = 10;    // no out-parameter given
constexpr int kCheckVersionUnreadable = 20;  // the checker file cannot be read

// Result of CConfigManager::Backup when the copy failed.
constexpr int kBackupFailed = 10;

// Results of CConfigManager::ApplyAll besides the failing pass's result
// (the failed file's code, or kApplyAccountingFailed) and a failed
// system.ndr's (its language's ndrFailureCode: english 50, japanese 60). The
// accounting of either pass and a failed config\StdVer share 40; the log
// tells them apart.
constexpr int kApplyAccountingFailed = 40;  // a rule did not fire in a pass
constexpr int kApplyStdVerFailed = 40;
// An exception between the steps of the sequence (each file and marker
// catches its own).
constexpr int kApplyInterrupted = 70;
// The install folder is no longer the one the run backed up (renamed or
// replaced while it worked): nothing more was rewritten.
constexpr int kApplyFolderReplaced = 80;

// Result of AddStdVer and RewriteNdr when the marker was not written whole.
constexpr int kMarkerNotWritten = 10;

class CConfigManager {
 public:
  // The install-folder text exactly as the user gave it.
  std::string m_strInstDir;
  CRuleEngine m_zEngine;
  // The run's journal and hold on the install folder (run/run_journal.h),
  // taken by PerformRun; Execute takes one of its own when it is null.
  // Execute ends it: removed, or left for the next start.
  RunJournal* m_pJournal = nullptr;

  // --- validation ---
  [[nodiscard]] int ValidateFolderStructure(const char* folder);
  [[nodiscard]] int ValidateLanguageFolder(const std::string& strLanguage);

  // --- run sequence ---
  [[nodiscard]] int InitializeByKorrelInstDir(const char* folder);

  // --- run driver ---
  [[nodiscard]] int Execute();
  [[nodiscard]] int CheckVersion(bool* pbConsistent);
  [[nodiscard]] int Backup(const char* folder);
  // Backup's copy alone: the folder copied to its partial name ("~bu"),
  // which the run renames to the backup's once the manifest describes all
  // seven copies; 0 or kBackupFailed (the partial copy taken away).
  [[nodiscard]] int CopyToPartial(const char* folder);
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
  // finishes last (run/rewrite_commit.h). With the run's journal, each
  // file and marker is written only while the folder is still the one the
  // run backed up (RunJournal::StillInTheFolder).
  [[nodiscard]] int ApplyAll(RunJournal* journal = nullptr);
  // ApplyAll for any table of languages (the product's is kLanguages): the
  // pass of each in the order of its `pass`, then config\StdVer and each
  // one's system.ndr in that order.
  [[nodiscard]] int ApplyPasses(LanguageTable languages, RunJournal* journal);
  [[nodiscard]] int ApplyLanguage(const Language& language, RewriteCommit* commit,
                                  RunJournal* journal);
  [[nodiscard]] int AddStdVer(RewriteCommit* commit);
  [[nodiscard]] int RewriteNdr(const Language& language, RewriteCommit* commit);
};

// Folder path tests (stat of the path, one mode bit each).
[[nodiscard]] bool IsDirectory(const char* path);
[[nodiscard]] bool IsRegularFile(const char* path);
// True when a new file can be created in `folder`.
[[nodiscard]] bool IsWritable(const char* folder);

// The first steps of every run, before validation: takes the install
// folder's journal and, when an interrupted run left one, finishes or undoes
// what that run was doing (run/recovery.h). 0 when the run can go on (the
// journal held, or none could be created: nothing can be created in the
// folder, and the run must change nothing); kExecuteBusy when another run
// holds the folder; kExecuteUnfinished when a journal could not be read,
// does not fit the folders or its recovery could not finish (logged; the
// journal stays). Nothing is changed in the last two cases but by recovery.
[[nodiscard]] int TakeInstallFolder(const std::string& strInstDir, RunJournal* journal);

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

// Lists the applied rule IDs as one log line: "Applied : 50 100 ...".
void LogAppliedRules(const CRuleEngine& engine);

// The whole run for the folder text, without showing anything: validation,
// rule registration, the driver. Returns the outcome.
[[nodiscard]] Outcome PerformRun(const char* folder);

// The run (PerformRun, or what `perform` puts in its place, such as the
// dialog's run with a progress window), then the outcome's message box
// (after emptying the thread's message queue). What "Apply" starts.
void RunConfiguration(const char* folder, Outcome (*perform)(const char*) = PerformRun);
