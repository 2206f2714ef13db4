#include "run/state/version_check.h"

#include "rules/rule_set.h"
#include "support/diagnostic_log.h"
#include "support/failure_notes.h"
#include "support/install_layout.h"
#include "support/line_io.h"

CheckVersionResult CheckVersion(const std::string& instDir, bool* consistent) {
  if (consistent == nullptr) {
    LogAssertFail("NULL != pbConsistent");
    return CheckVersionResult::kNoResult;
  }
  const std::string expected = CheckerVersionLine();
  const std::string path = instDir + VersionFileSuffix();
  LineReader input;
  if (!input.Open(path)) {
    LogAssertFail("ifs.is_open()");
    return CheckVersionResult::kUnreadable;
  }
  bool found = false;
  std::string line;
  while (input.ReadLine(&line)) {
    if (line == expected) {
      found = true;
      break;
    }
  }
  // A file that could not be read to its end proves nothing about the
  // version; it must not pass for one without the version line.
  if (!found && input.Failed()) {
    LogFailureF("failed to read %s\n", path.c_str());
    input.Close();
    return CheckVersionResult::kUnreadable;
  }
  input.Close();
  *consistent = found;
  return CheckVersionResult::kOk;
}
