// Install-folder validation, the run's first look at the folder and
// --check's: is it an installed copy of the plug-in in the shape the run
// expects, and has the configuration already been applied to it? Beside
// the refusals (run/state/preflight.h), as free functions, so that a check
// needs no run object; CConfigManager's members of the same names forward
// here.
#pragma once

#include <string>

#include "support/install_layout.h"

// Results of the validation: kOk, the folder is usable; the code of the
// first missing configuration file (MissingFile: kPassFiles' codes 5, 10,
// 20, 25, 30, 35); or one of the others. The language tests' codes are
// passed on unchanged, so the log tells which language failed.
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

// Every language folder of kLanguages (ValidateLanguageFolder), then config
// and its backup. Logs the first check that fails (a language's lines carry
// no line end: the caller's next log entry continues them). Only asks for
// the status of paths. `backupsGo`: the _bu folders are not looked for
// (--check judging a folder whose redundant backups the next run takes
// away first, run/state/leftover_settlement.h).
[[nodiscard]] ValidationResult ValidateFolderStructure(const std::string& instDir,
                                                       bool backupsGo = false);
// One language folder (`language`, its suffix of `instDir`): its six
// configuration files, its application folder, and no dfa_bu or
// application_bu (unless `backupsGo`).
[[nodiscard]] ValidationResult ValidateLanguageFolder(const std::string& instDir,
                                                      const std::string& language,
                                                      bool backupsGo = false);
