// What the apply sequence returns (CConfigManager::ApplyAll, ApplyPasses and
// ApplyLanguage, and RewriteCommit::Finish, whose codes the apply gave it).
#pragma once

#include "support/install_layout.h"

// Besides these, a configuration file that fails ends the apply with its
// code (FileFailed: kPassFiles' 5, 10, 20, 25, 30, 35) and a system.ndr that
// fails with its language's (NdrFailed: english 50, japanese 60). The
// accounting of either pass and a failed config\StdVer share 40; the log
// tells them apart.
enum class ApplyResult {
  kOk = 0,
  kAccountingFailed = 40,  // a rule did not fire in a pass
  kStdVerFailed = 40,
  // An exception between the steps of the sequence (each file and marker
  // catches its own).
  kInterrupted = 70,
  // The install folder is no longer the one the run backed up (renamed or
  // replaced while it worked): nothing more was rewritten.
  kFolderReplaced = 80,
};

inline ApplyResult FileFailed(const PassFile& file) { return static_cast<ApplyResult>(file.code); }
inline ApplyResult NdrFailed(const Language& language) {
  return static_cast<ApplyResult>(language.ndrFailureCode);
}
