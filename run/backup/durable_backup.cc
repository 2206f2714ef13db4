#include "run/backup/durable_backup.h"

#include "run/backup/backup_paths.h"
#include "support/diagnostic_log.h"
#include "support/failure_notes.h"
#include "support/flush_batch.h"
#include "support/install_layout.h"
#include "support/platform.h"

namespace {

// "\english\dfa\Polyvance_for_NX_Checker.dfa" becomes
// "\english\dfa~bu\Polyvance_for_NX_Checker.dfa", the copy under the name it
// is made and flushed under: the suffixes are plain ASCII, so their last
// backslash is the one before the name.
std::string InBackup(const std::string& suffix) {
  const std::size_t nSlash = suffix.rfind('\\');
  return PartialBackupPath(suffix.substr(0, nSlash)) + suffix.substr(nSlash);
}

}  // namespace

void StartFlushingBackupCopies(const std::string& strInstDir, const std::string& strFolderSuffix,
                               FlushBatch* batch) {
  Platform& platform = CurrentPlatform();
  const std::string strInFolder = strFolderSuffix + "\\";
  for (const std::string& suffix : RewrittenFileSuffixes()) {
    if (suffix.compare(0, strInFolder.size(), strInFolder) != 0) continue;
    const std::string strCopy = strInstDir + InBackup(suffix);
    // Only a file the apply will write over has a copy to keep; a marker
    // the folder lacks, or a folder in its place, is the apply's concern.
    const int nMode = platform.StatMode(strCopy);
    if (nMode == -1 || (nMode & kModeRegular) == 0) continue;
    batch->Add(strCopy);
  }
}

bool AllFlushed(const std::vector<std::string>& failed) {
  for (const std::string& path : failed) LogFailureF("failed to flush %s\n", path.c_str());
  return failed.empty();
}
