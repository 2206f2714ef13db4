// The version check, the run's and --check's: is the plug-in in the folder
// the version the rules were written for? A free function beside the
// refusals (run/state/preflight.h), so that a check needs no run object;
// CConfigManager::CheckVersion forwards here.
#pragma once

#include <string>

// Results of CheckVersion (kOk: the file was read, and the out-parameter
// says whether the version line was found).
enum class CheckVersionResult {
  kOk = 0,
  kNoResult = 10,    // no out-parameter given
  kUnreadable = 20,  // the checker file cannot be read
};

// Reads the checker file of `instDir` (VersionFileSuffix) for the version
// line of this version (CheckerVersionLine); `*consistent` says whether it
// is there. A file that cannot be read to its end is kUnreadable (logged).
[[nodiscard]] CheckVersionResult CheckVersion(const std::string& instDir, bool* consistent);
