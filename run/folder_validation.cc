// Install-folder validation: is the chosen folder an installed copy of the
// plug-in in the shape the run expects, and has the configuration already
// been applied to it? Only asks for the status of paths; changes nothing.
#include <string>

#include "run/config_manager.h"
#include "support/diagnostic_log.h"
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
  const char* suffix;  // below the language folder
  Need need;
  const char* message;
  int code;
};

// In the order the checks run; the first failing one decides the code.
const LanguageCheck kLanguageChecks[] = {
    {"\\settings\\orv_plugin.ini", Need::kFile, "orv_plugin.ini doesn't exist\n", 5},
    {"\\dfa\\Polyvance_for_NX_Checker.dfa", Need::kFile,
     "Polyvance_for_NX_Checker.dfa doesn't exist\n", 10},
    {"\\dfa\\Polyvance_for_NX_Healer.dfa", Need::kFile,
     "Polyvance_for_NX_Healer.dfa doesn't exist\n", 20},
    {"\\dfa\\Polyvance_for_NX_Healer_Partial.dfa", Need::kFile,
     "Polyvance_for_NX_Healer_Partial.dfa doesn't exist\n", 25},
    {"\\dfa\\Polyvance_for_NX_Profile.dfa", Need::kFile,
     "Polyvance_for_NX_Profile.dfa doesn't exist\n", 30},
    {"\\dfa\\Polyvance_for_NX_Profile_Partial.dfa", Need::kFile,
     "Polyvance_for_NX_Profile_Partial.dfa doesn't exist\n", 35},
    {"\\application", Need::kDirectory, "directory application doesn't exist\n", 50},
    // A dfa_bu folder is what a successful earlier run leaves behind.
    {"\\dfa_bu", Need::kNoDirectory, "dfa_bu dir exist\n", 60},
    {"\\application_bu", Need::kNoDirectory, "application_bu dir exist\n", 80},
};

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

bool IsDirectory(const char* path) { return HasModeBit(path, kModeDirectory); }

bool IsRegularFile(const char* path) { return HasModeBit(path, kModeRegular); }

int CConfigManager::ValidateLanguageFolder(const std::string& strLanguage) {
  for (const LanguageCheck& check : kLanguageChecks) {
    if (!Passes(m_strInstDir + strLanguage + check.suffix, check.need)) {
      WriteLogF("%s", check.message);
      return check.code;
    }
  }
  return 0;
}

int CConfigManager::ValidateFolderStructure(const char* folder) {
  m_strInstDir = folder != nullptr ? folder : "";

  // The language lines carry no line end: the caller's next log entry
  // continues them.
  int nResult = ValidateLanguageFolder("\\japanese");
  if (nResult != 0) {
    WriteLogF("%s", "failed to validate folder japanese");
    return nResult;
  }
  nResult = ValidateLanguageFolder("\\english");
  if (nResult != 0) {
    WriteLogF("%s", "failed to validate folder english");
    return nResult;
  }
  if (!IsDirectory((m_strInstDir + "\\config").c_str())) {
    WriteLogF("%s", "directory config doesn't exist\n");
    return 40;
  }
  if (IsDirectory((m_strInstDir + "\\config_bu").c_str())) {
    WriteLogF("%s", "config_bu dir exist\n");
    return 70;
  }
  return 0;
}
