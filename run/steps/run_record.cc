#include "run/steps/run_record.h"

#include <vector>

#include "run/backup/backup_manifest.h"
#include "run/state/run_journal.h"
#include "support/diagnostic_log.h"
#include "support/failure_notes.h"
#include "support/install_layout.h"

bool RecordCompletedRun(const std::string& instDir, RunJournal* journal) {
  std::vector<ManifestEntry> written;
  std::string why;
  if (!DescribeFiles(instDir, RewrittenFileSuffixes(), &written, &why)) {
    LogFailureF("failed to record the run's files: %s\n", why.c_str());
    return false;
  }
  // Rule 8: the manifest replaced is the run's own folder's.
  if (!journal->folderGuard().StillInTheFolder()) return false;
  // Only the manifest this run wrote is completed by it; read and written
  // in pieces, so that a folder of 100,000 files costs no more memory than
  // one of a thousand.
  std::string completed;
  if (!CompleteManifest(instDir, journal->record().manifest, journal->runId(), written, &completed,
                        &why)) {
    LogFailureF("failed to record the run's files: %s\n", why.c_str());
    return false;
  }
  return true;
}
