// The configuration manager: one run from the confirmed folder text to one
// of the four outcomes.
#pragma once

#include <string>

#include "rules/rule_engine.h"

// The four ways a run ends, each with its fixed message text.
enum class Outcome {
  kSucceeded,        // "Succeeded."
  kAlreadyApplied,   // "Tarvik configuration is already applied."
  kVersionMismatch,  // "Version inconsistent."
  kFailed,           // "Failed to apply."
};

const char* OutcomeMessage(Outcome outcome);

// Results of CConfigManager::Execute.
constexpr int kExecuteVersionUnknown = 1;   // the checker file cannot be read
constexpr int kExecuteVersionMismatch = 3;  // no version line of this version
constexpr int kExecuteNotWritable = 5;      // a folder refused the probe file
constexpr int kExecutePathTooLong = 7;      // a composed path would not fit
constexpr int kExecuteApplyFailed = 10;     // rolled back from the backups
constexpr int kExecuteBackupFailed = 15;    // stopped before any rewrite

class CConfigManager {
 public:
  // The install-folder text exactly as the user gave it.
  std::string m_strInstDir;
  CRuleEngine m_zEngine;

  // --- validation ---
  int ValidateFolderStructure(const char* folder);
  int ValidateLanguageFolder(const std::string& strLanguage);

  // --- run sequence ---
  int InitializeByKorrelInstDir(const char* folder);

  // --- run driver ---
  int Execute();
  int CheckVersion(bool* pbConsistent);
  int Backup(const char* folder);

  // --- apply sequence and marker files ---
  int ApplyAll();
  int ApplyLanguage(bool bEnglish);
  int AddStdVer();
  int RewriteNdr(bool bEnglish);
};

// Folder path tests (stat of the path, one mode bit each).
bool IsDirectory(const char* path);
bool IsRegularFile(const char* path);
// True when a new file can be created in `folder`.
bool IsWritable(const char* folder);

// Lists the applied rule IDs as one log line: "Applied : 50 100 ...".
void LogAppliedRules(const CRuleEngine& engine);

// The whole run for the folder text, without showing anything: validation,
// rule registration, the driver. Returns the outcome.
Outcome PerformRun(const char* folder);

// PerformRun, then the outcome's message box (after emptying the thread's
// message queue). What "Apply" starts.
void RunConfiguration(const char* folder);
