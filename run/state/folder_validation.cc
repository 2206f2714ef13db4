// Install-folder validation: is the chosen folder an installed copy of the
// plug-in in the shape the run expects, and has the configuration already
// been applied to it? Only asks for the status of paths; changes nothing.
#include "run/state/folder_validation.h"

#include <vector>

#include "support/diagnostic_log.h"
#include "support/failure_notes.h"
#include "support/path_status.h"

namespace {

enum class Need { kFile, kDirectory, kNoDirectory };

struct LanguageCheck {
  std::string suffix;  // below the language folder
  Need need;
  std::string message;
  ValidationResult code;
};

// In the order the checks run; the first failing one decides the code:
// the six configuration files, then the folders.
const std::vector<LanguageCheck>& LanguageChecks() {
  static const std::vector<LanguageCheck> checks = [] {
    std::vector<LanguageCheck> list;
    for (const PassFile& file : kPassFiles) {
      list.push_back({PassFileSuffix(file), Need::kFile,
                      std::string(file.name) + " doesn't exist\n", MissingFile(file)});
    }
    list.push_back({kApplicationFolder, Need::kDirectory, "directory application doesn't exist\n",
                    ValidationResult::kNoApplicationFolder});
    // A dfa_bu folder is what a successful earlier run leaves behind.
    list.push_back({std::string(kDfaFolder) + kBackupSuffix, Need::kNoDirectory,
                    "dfa_bu dir exist\n", ValidationResult::kAlreadyApplied});
    list.push_back({std::string(kApplicationFolder) + kBackupSuffix, Need::kNoDirectory,
                    "application_bu dir exist\n", ValidationResult::kApplicationBackupLeft});
    return list;
  }();
  return checks;
}

bool Passes(const std::string& path, Need need) {
  switch (need) {
    case Need::kFile:
      return IsRegularFile(path.c_str());
    case Need::kDirectory:
      return IsDirectory(path.c_str());
    case Need::kNoDirectory:
      return !IsDirectory(path.c_str());
  }
  return false;
}

}  // namespace

ValidationResult ValidateLanguageFolder(const std::string& instDir, const std::string& language,
                                        bool backupsGo) {
  for (const LanguageCheck& check : LanguageChecks()) {
    if (backupsGo && check.need == Need::kNoDirectory) continue;
    if (!Passes(instDir + language + check.suffix, check.need)) {
      WriteLogF("%s", check.message.c_str());
      return check.code;
    }
  }
  return ValidationResult::kOk;
}

ValidationResult ValidateFolderStructure(const std::string& instDir, bool backupsGo) {
  // The language lines carry no line end: the caller's next log entry
  // continues them.
  for (const Language& language : kLanguages) {
    const ValidationResult result = ValidateLanguageFolder(instDir, language.folder, backupsGo);
    if (result != ValidationResult::kOk) {
      LogFailureF("failed to validate folder %s", language.name);
      return result;
    }
  }
  const std::string config = instDir + kConfigFolder;
  if (!IsDirectory(config.c_str())) {
    WriteLogF("%s", "directory config doesn't exist\n");
    return ValidationResult::kNoConfigFolder;
  }
  if (!backupsGo && IsDirectory((config + kBackupSuffix).c_str())) {
    WriteLogF("%s", "config_bu dir exist\n");
    return ValidationResult::kConfigBackupLeft;
  }
  return ValidationResult::kOk;
}
