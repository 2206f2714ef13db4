#include "run/steps/run_record.h"

#include "run/backup/backup_manifest.h"
#include "run/state/run_journal.h"
#include "support/diagnostic_log.h"
#include "support/failure_notes.h"
#include "support/install_layout.h"

bool RecordCompletedRun(const std::string& instDir, RunJournal* journal) {
  Manifest manifest;
  std::string checksum;
  std::string why;
  if (ReadManifest(instDir, &manifest, &checksum, &why) != ManifestRead::kRead) {
    LogFailureF("failed to record the run's files: %s\n", why.c_str());
    return false;
  }
  // Only the manifest this run wrote is completed by it.
  if (checksum != journal->record().manifest || manifest.runId != journal->runId()) {
    LogFailureF("failed to record the run's files: %s is not the backup manifest this run wrote\n",
                ManifestPath(instDir).c_str());
    return false;
  }
  if (!DescribeFiles(instDir, RewrittenFileSuffixes(), &manifest.written, &why)) {
    LogFailureF("failed to record the run's files: %s\n", why.c_str());
    return false;
  }
  manifest.completed = true;
  // Rule 8: the manifest replaced is the run's own folder's.
  if (!journal->folderGuard().StillInTheFolder()) return false;
  std::string completed;
  return ReplaceManifest(instDir, manifest, &completed);
}
