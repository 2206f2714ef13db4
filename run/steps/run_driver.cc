// The run driver: version check, writability probe, backup of the seven
// configuration folders, the apply, and the rollback when the apply fails.
#include <string>
#include <vector>

#include "run/backup/backup_copy.h"
#include "run/backup/backup_manifest.h"
#include "run/backup/durable_backup.h"
#include "run/backup/put_back.h"
#include "run/base/run_progress.h"
#include "run/state/folder_state.h"
#include "run/state/preflight.h"
#include "run/state/recovery.h"
#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "run/steps/run_record.h"
#include "support/diagnostic_log.h"
#include "support/failure_guard.h"
#include "support/failure_notes.h"
#include "support/flush_batch.h"
#include "support/install_layout.h"
#include "support/path_status.h"
#include "support/platform.h"

namespace {

// How many probe names are tried before a folder counts as not writable:
// "try.txt", then "try1.txt" to "try99.txt".
constexpr int kProbeNames = 100;

// Logs the first file the run must not write over (run/state/preflight.h): read
// only, or a marker file with other names; false, with its status, when
// there is one.
bool FilesCanBeWrittenOver(const std::string& strInstDir, RunStatus* status) {
  const PreflightFinding finding = FindUnwritableFile(strInstDir);
  if (finding.refusal != Refusal::kNone) *status = {StatusCode::kRefused, RefusalText(finding)};
  switch (finding.refusal) {
    case Refusal::kNone:
      return true;
    case Refusal::kReadOnly:
      WriteLogF("%s is read-only\n", finding.path.c_str());
      break;
    case Refusal::kMarkerNotAFile:
      WriteLogF("%s is not a file\n", finding.path.c_str());
      break;
    case Refusal::kMarkerHardLinked:
      WriteLogF("%s has other hard links\n", finding.path.c_str());
      break;
    case Refusal::kMarkerLinkedElsewhere:
      WriteLogF("%s is a link to a file elsewhere\n", finding.path.c_str());
      break;
    default:
      LogFailureF("failed to count the links of %s\n", finding.path.c_str());
      break;
  }
  return false;
}

// The version check of the run: kVersionUnknown, kVersionMismatch, or kOk
// when the plug-in is the expected version.
ExecuteResult CheckPluginVersion(CConfigManager& zManager) {
  bool bConsistent = false;
  // A checker file that cannot be read to the end (memory included) leaves
  // the version unknown.
  const CheckVersionResult eCheck = GuardStep("CheckVersion", CheckVersionResult::kUnreadable,
                                              [&] { return zManager.CheckVersion(&bConsistent); });
  if (eCheck != CheckVersionResult::kOk) return ExecuteResult::kVersionUnknown;
  return bConsistent ? ExecuteResult::kOk : ExecuteResult::kVersionMismatch;
}

// Rule 6: a path that does not fit the platform's limit would fail half way
// through the backup or the apply; such a folder is refused while nothing
// has changed.
bool ComposedPathsFit(const std::string& strInstDir, RunStatus* status) {
  const PreflightFinding finding = FindLongPath(strInstDir);
  if (finding.refusal == Refusal::kNone) return true;
  WriteLogF("%s", "Install Directory path is too long\n");
  *status = {StatusCode::kPathTooLong, RefusalText(finding)};
  return false;
}

// A folder the probe file could not be made in (its path and name, or the
// run journal's write in the install folder itself).
RunStatus NotWritableStatus(const std::string& folder) {
  return {StatusCode::kNotWritable,
          folder + " does not take a new file (not writable for this account)",
          "run TarvikCmd elevated or as SYSTEM"};
}

// Every folder the run creates a file in takes a new file, and no file it
// writes over is read-only. Rule 1: every probe file is named in the journal
// before it is made, so that an interruption leaves none behind for good;
// without a held journal nothing can be created in the install folder itself.
bool ProbeFolders(const std::string& instDir, RunJournal* journal, RunStatus* status) {
  // An exception (memory) ends the probing as a folder that refused.
  *status = NotWritableStatus(instDir);
  const bool writable = GuardBoolStep("IsWritable", [&] {
    bool all = journal->held();
    JournalRecord probing{JournalStage::kProbing, {}, {}};
    std::vector<std::string> probeFolders = {std::string()};
    probeFolders.insert(probeFolders.end(), ConfigFolderSuffixes().begin(),
                        ConfigFolderSuffixes().end());
    // Each folder is the step's item while it is probed, so that
    // whoever watches knows which one refused (the journal's
    // write is the install folder's).
    for (const std::string& suffix : probeFolders) {
      if (!all) break;
      ReportRunStep(RunStep::kCheckingFolders, suffix);
      const std::string name = FreeProbeName((instDir + suffix).c_str());
      all = !name.empty();
      if (!all) *status = NotWritableStatus(instDir + suffix);
      probing.probes.push_back(suffix + "\\" + name);
    }
    if (all) ReportRunStep(RunStep::kCheckingFolders);
    if (all) all = journal->Write(probing);
    for (std::size_t i = 0; all && i < probing.probes.size(); ++i) {
      ReportRunStep(RunStep::kCheckingFolders, probeFolders[i]);
      all = ProbeWith(instDir + probing.probes[i]);
      if (!all) *status = NotWritableStatus(instDir + probeFolders[i]);
    }
    if (all) all = FilesCanBeWrittenOver(instDir, status);
    if (all) *status = RunStatus();
    return all;
  });
  if (!writable) WriteLogF("%s", "Install Directory is not writable\n");
  return writable;
}

}  // namespace

std::string FreeProbeName(const char* folder) {
  if (folder == nullptr) return std::string();
  // The probe must never touch a file of the user's: it takes the first
  // name that is free, "try.txt", then "try1.txt" to "try99.txt".
  for (int n = 0; n < kProbeNames; ++n) {
    const std::string strName = n == 0 ? "try.txt" : "try" + std::to_string(n) + ".txt";
    const std::string strPath = std::string(folder) + "\\" + strName;
    if (strPath.size() >= kMaxPath) return std::string();
    if (!Exists(strPath)) return strName;
  }
  return std::string();
}

bool ProbeWith(const std::string& strPath) {
  Platform& platform = CurrentPlatform();
  const FileHandle file = platform.CreateNewFile(strPath);
  if (file == kNoFile) return false;
  const bool bClosed = platform.CloseFile(file);
  // A probe file whose deletion fails stays; the folder still took it. A
  // name swapped for a link meanwhile is left: deleting through it would
  // delete another file.
  platform.RemoveOwnFile(strPath);
  return bClosed;
}

bool IsWritable(const char* folder) {
  const std::string strName = FreeProbeName(folder);
  return !strName.empty() && ProbeWith(std::string(folder) + "\\" + strName);
}

CheckVersionResult CConfigManager::CheckVersion(bool* pbConsistent) {
  return ::CheckVersion(m_strInstDir, pbConsistent);
}

BackupResult CConfigManager::CopyToPartial(const char* folder) {
  return CopyToPartialBackup(folder, ReportFileDone) ? BackupResult::kOk : BackupResult::kFailed;
}

BackupResult CConfigManager::Backup(const char* folder) {
  const BackupResult eCopy = CopyToPartial(folder);
  if (eCopy != BackupResult::kOk) return eCopy;
  return NamePartialBackup(folder) ? BackupResult::kOk : BackupResult::kFailed;
}

bool CConfigManager::BackUpConfigFolders(RunJournal* journal) {
  // The rollback needs a complete copy of every folder, so the first failed
  // backup ends the run before anything is rewritten, and the run takes back
  // the backups it made. Rule 1: the journal names them before the first is
  // made, once it is sure none of them is there yet: whatever an
  // interruption leaves under those names is this run's own.
  // An exception (memory) ends the step as a failed copy would.
  const std::vector<std::string>& folders = ConfigFolderSuffixes();
  const bool bFree = GuardBoolStep("Backup", [&] { return !LeftoverThere(m_strInstDir); });
  if (!bFree) {
    WriteLogF("%s", "Backup failed, nothing was changed\n");
    KeepFailure(GuardStep(
        "Backup", RunStatus(StatusCode::kBackupFailed, "the backup stopped"),
        [&] { return RunStatus(StatusCode::kRefused, RefusalText(FindLeftover(m_strInstDir))); }));
    return false;
  }
  // What the backup was doing when it stopped, and the first call that
  // failed, for its status.
  std::string strFailed = "the run journal " + journal->path() + " could not be written";
  FailureNotes zNotes;
  const bool bBackedUp = GuardBoolStep("Backup", [&] {
    // Its files are closed when the step ends in any way, before a
    // failed backup is taken away again.
    FlushBatch zCopies;
    BackupCopies backups(m_strInstDir);
    bool bDone = journal->Write({JournalStage::kBackingUp, {}, folders});
    for (const std::string& suffix : folders) {
      if (!bDone) break;
      ReportRunStep(RunStep::kBackingUp, suffix);
      bDone = journal->folderGuard().StillInTheFolder();  // Rule 8
      strFailed = "the backup of " + m_strInstDir + suffix + " failed";
      if (bDone) bDone = backups.CopyToPartial(suffix, ReportFileDone);
      if (bDone) StartFlushingBackupCopies(m_strInstDir, suffix, &zCopies);
    }
    // Rule 3: the apply begins only once the copies it may need are on the
    // disk.
    if (bDone) strFailed = "the backup copies could not be flushed to the disk";
    if (bDone) bDone = AllFlushed(zCopies.Wait());
    std::string strMf;
    if (bDone) strFailed = "the backups could not be described in a manifest or given their names";
    // Rule 8: the manifest is written by the folder's path, so only while
    // that path still names the run's own folder (the copies were made
    // through held folders and read nothing by the path).
    if (bDone) bDone = journal->folderGuard().StillInTheFolder();
    if (bDone)
      bDone = backups.NameProven(folders, journal->runId(), journal->folderIdentity(), &strMf);
    if (bDone) {
      WriteLogF("%s", "backup finished\n");
      // From here on an interruption is rolled back at the next start.
      strFailed = "the run journal " + journal->path() + " could not be written";
      bDone = journal->Write({JournalStage::kApplying, {}, folders, strMf, journal->runId()});
    }
    return bDone;
  });
  if (bBackedUp) return true;
  // In a folder swapped in meanwhile, the backups under those names are not
  // this run's: they stay, and so does the journal, in the run's own folder.
  // A look that throws (memory) counts as the folder lost.
  if (!GuardBoolStep("RunJournal", [&] { return journal->folderGuard().StillInTheFolder(); })) {
    journal->Leave();
    KeepFailure({StatusCode::kUnfinished,
                 "the install folder " + m_strInstDir +
                     " was renamed or replaced while the run backed it up; its backups and "
                     "journal stay in the run's own folder",
                 "put the folder back under its name; the next start there removes them"});
    return false;
  }
  const bool bRemoved = GuardBoolStep("RemoveOwnBackups", [&] {
    return RemoveOwnBackups(m_strInstDir, folders, &journal->folderGuard());
  });
  WriteLogF("%s", bRemoved ? "Backup failed, nothing was changed\n"
                           : "Backup failed, nothing was changed but backup folders remain\n");
  // Backups that could not be removed are removed by the next start.
  if (!bRemoved) journal->Leave();
  // What the backup's copy refuses (a link, a name it cannot copy) is the
  // reason, as --check gives it; else the step that failed.
  const std::string strRefused = GuardStep(
      "Backup", std::string(), [&] { return RefusalText(FindBackupRefusal(m_strInstDir)); });
  // (Backups it could not take away are the next start's, as the log says.)
  if (!strRefused.empty()) {
    KeepFailure({StatusCode::kRefused, strRefused});
  } else {
    const std::string strCall = zNotes.first();
    KeepFailure({StatusCode::kBackupFailed,
                 strFailed + (strCall.empty() ? "" : ": " + strCall) +
                     (bRemoved ? "; nothing was changed"
                               : "; nothing was changed, but backup folders remain until the "
                                 "next start removes them"),
                 kAfterFailedCall});
  }
  return false;
}

ExecuteResult CConfigManager::Execute(RunJournal* journal) {
  ReportRunStep(RunStep::kCheckingVersion);
  const ExecuteResult eVersion = CheckPluginVersion(*this);
  if (eVersion == ExecuteResult::kVersionUnknown) {
    KeepFailure({StatusCode::kVersionUnknown, VersionUnreadableReason(m_strInstDir)});
  } else if (eVersion == ExecuteResult::kVersionMismatch) {
    KeepFailure({StatusCode::kVersionMismatch, VersionMismatchReason(m_strInstDir)});
  }
  if (eVersion != ExecuteResult::kOk) return eVersion;
  ReportRunStep(RunStep::kCheckingFolders);
  RunStatus zRefused;
  if (!ComposedPathsFit(m_strInstDir, &zRefused)) {
    KeepFailure(std::move(zRefused));
    return ExecuteResult::kPathTooLong;
  }

  // Rule 10: every way out below leaves the folder whole, or leaves the
  // journal (Leave) where it does not; EndRunJournal, the caller's, removes
  // a journal still held.
  if (!ProbeFolders(m_strInstDir, journal, &zRefused)) {
    KeepFailure(std::move(zRefused));
    return ExecuteResult::kNotWritable;
  }
  CountRunFiles(m_strInstDir);
  if (!BackUpConfigFolders(journal)) return ExecuteResult::kBackupFailed;

  // ApplyAll catches its own exceptions: every way out of it that is not a
  // success goes through the rollback. Once all it wrote is on the disk the
  // manifest records it; a run that cannot leave that record is rolled back
  // like a failed apply, so that every success leaves its proof.
  if (ApplyAll(&journal->folderGuard()) == ApplyResult::kOk) {
    if (GuardBoolStep("RecordCompletedRun",
                      [&] { return RecordCompletedRun(m_strInstDir, journal); })) {
      WriteLogF("%s", "Operation succeeded\n");
      return ExecuteResult::kOk;
    }
    KeepFailure({StatusCode::kApplyFailed,
                 "the record of the run could not be written to " + ManifestPath(m_strInstDir),
                 kAfterFailedCall});
  }
  WriteLogF("%s", "Operation failed\n");
  // Rule 1: an interruption from here on finishes the rollback at the next
  // start (the applying record asks for the same, should this write fail). An
  // exception stops the rollback like an interruption: the journal stays.
  const std::string strManifest = journal->record().manifest;
  const std::string strManifestRun = journal->record().manifestRunId;
  static_cast<void>(GuardBoolStep("RunJournal", [&] {
    return journal->Write(
        {JournalStage::kRollingBack, {}, ConfigFolderSuffixes(), strManifest, strManifestRun});
  }));
  // What made the apply fail, for a folder swapped in before the rollback.
  const std::string strCause = m_zStatus.Text();
  // Rule 8: a folder swapped in meanwhile is not rolled back from backups it
  // does not hold; the journal stays in the run's own folder, whose next start
  // rolls it back. A look that throws (memory) counts as the folder lost.
  if (!GuardBoolStep("RunJournal", [&] { return journal->folderGuard().StillInTheFolder(); })) {
    journal->Leave();
    m_zStatus = RunStatus(
        StatusCode::kUnfinished,
        "the install folder " + m_strInstDir +
            " was renamed or replaced before the rollback (the apply failed: " + strCause + ")",
        "put the folder back under its name; the next start there rolls the "
        "run back from its journal");
    return ExecuteResult::kUnfinished;
  }
  ReportRunStep(RunStep::kRestoring);
  // Rule 9: the files the apply wrote are put back from their flushed
  // copies and are on the disk before the first backup goes; Rule 4: the
  // manifest goes after the last.
  FailureNotes zRollback;
  const bool bRestored = GuardBoolStep("RollBack", [&] {
    FolderGuard* guard = &journal->folderGuard();
    return PutBackWrittenFiles(m_strInstDir, ConfigFolderSuffixes(), guard) &&
           DiscardBackups(m_strInstDir, ConfigFolderSuffixes(), guard) &&
           guard->StillInTheFolder() && RemoveManifest(m_strInstDir);
  });
  if (!bRestored) {
    WriteLogF("%s", "rollback could not finish; the next start finishes it\n");
    journal->Leave();
    // The folder is left changed, which matters more than the apply's
    // cause (the log keeps that): the rollback's own first failure.
    const std::string strCall = zRollback.first();
    m_zStatus =
        RunStatus(StatusCode::kUnfinished,
                  "rollback could not finish" + (strCall.empty() ? "" : ": " + strCall),
                  "the folder is left changed and its journal " + journal->path() +
                      " stays: fix what failed, then run TarvikCmd again, whose start finishes the "
                      "rollback");
  }
  return ExecuteResult::kApplyFailed;
}
