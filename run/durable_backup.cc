#include "run/durable_backup.h"

#include "support/diagnostic_log.h"
#include "support/install_layout.h"
#include "support/platform.h"

namespace {

// "\english\dfa\Polyvance_for_NX_Checker.dfa" becomes
// "\english\dfa_bu\Polyvance_for_NX_Checker.dfa": the suffixes are plain
// ASCII, so their last backslash is the one before the name.
std::string InBackup(const std::string& suffix) {
  const std::size_t nSlash = suffix.rfind('\\');
  return suffix.substr(0, nSlash) + kBackupSuffix + suffix.substr(nSlash);
}

}  // namespace

bool FlushBackupCopies(const std::string& strInstDir) {
  Platform& platform = CurrentPlatform();
  for (const std::string& suffix : RewrittenFileSuffixes()) {
    const std::string strCopy = strInstDir + InBackup(suffix);
    // Only a file the apply will write over has a copy to keep; a marker
    // the folder lacks, or a folder in its place, is the apply's concern.
    const int nMode = platform.StatMode(strCopy);
    if (nMode == -1 || (nMode & kModeRegular) == 0) continue;
    // Closed on every way out: an open handle would keep Windows from
    // deleting the copy should the backups have to go again.
    struct OpenCopy {
      Platform& platform;
      FileHandle file;
      ~OpenCopy() {
        if (file != kNoFile) platform.CloseFile(file);
      }
    } copy{platform, platform.OpenToFlush(strCopy)};
    if (copy.file == kNoFile) {
      WriteLogF("failed to flush %s\n", strCopy.c_str());
      return false;
    }
    const bool bFlushed = platform.FlushFile(copy.file);
    const bool bClosed = platform.CloseFile(copy.file);
    copy.file = kNoFile;
    if (!bFlushed || !bClosed) {
      WriteLogF("failed to flush %s\n", strCopy.c_str());
      return false;
    }
  }
  return true;
}
