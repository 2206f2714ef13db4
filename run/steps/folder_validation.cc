// Install-folder validation: is the chosen folder an installed copy of the
// plug-in in the shape the run expects, and has the configuration already
// been applied to it? Only asks for the status of paths; changes nothing.
#include <string>
#include <vector>

#include "run/steps/config_manager.h"
#include "support/diagnostic_log.h"
#include "support/failure_notes.h"
#include "support/install_layout.h"
#include "support/path_status.h"
#include "support/platform.h"

namespace {

// A path whose status cannot be obtained counts as not there, and so does
// a path of the wrong kind. Each test looks at one mode bit only, as the
// run-time library's stat reports it.
bool HasModeBit(const char* path, int bit) {
  if (path == nullptr) return false;
  const int mode = CurrentPlatform().StatMode(path);
  return mode != -1 && (mode & bit) != 0;
}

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

bool IsDirectory(const char* path) { return path != nullptr && IsFolder(path); }

bool IsRegularFile(const char* path) { return HasModeBit(path, kModeRegular); }

ValidationResult CConfigManager::ValidateLanguageFolder(const std::string& strLanguage) {
  for (const LanguageCheck& check : LanguageChecks()) {
    if (!Passes(m_strInstDir + strLanguage + check.suffix, check.need)) {
      WriteLogF("%s", check.message.c_str());
      return check.code;
    }
  }
  return ValidationResult::kOk;
}

ValidationResult CConfigManager::ValidateFolderStructure(const char* folder) {
  m_strInstDir = folder != nullptr ? folder : "";

  // The language lines carry no line end: the caller's next log entry
  // continues them.
  for (const Language& language : kLanguages) {
    const ValidationResult eResult = ValidateLanguageFolder(language.folder);
    if (eResult != ValidationResult::kOk) {
      LogFailureF("failed to validate folder %s", language.name);
      return eResult;
    }
  }
  const std::string strConfig = m_strInstDir + kConfigFolder;
  if (!IsDirectory(strConfig.c_str())) {
    WriteLogF("%s", "directory config doesn't exist\n");
    return ValidationResult::kNoConfigFolder;
  }
  if (IsDirectory((strConfig + kBackupSuffix).c_str())) {
    WriteLogF("%s", "config_bu dir exist\n");
    return ValidationResult::kConfigBackupLeft;
  }
  return ValidationResult::kOk;
}
