// The run driver: version check, writability probe, backup of the seven
// configuration folders, the apply, and the rollback when the apply fails.
#include <string>
#include <vector>

#include "rules/rule_set.h"
#include "run/backup/backup_copy.h"
#include "run/backup/backup_manifest.h"
#include "run/backup/durable_backup.h"
#include "run/backup/put_back.h"
#include "run/state/preflight.h"
#include "run/state/recovery.h"
#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "run/steps/run_progress.h"
#include "run/steps/run_record.h"
#include "support/diagnostic_log.h"
#include "support/failure_guard.h"
#include "support/flush_batch.h"
#include "support/install_layout.h"
#include "support/line_io.h"
#include "support/path_status.h"
#include "support/platform.h"

namespace {

// How many probe names are tried before a folder counts as not writable:
// "try.txt", then "try1.txt" to "try99.txt".
constexpr int kProbeNames = 100;

// Logs the first file the run must not write over (run/state/preflight.h): read
// only, or a marker file with other names; false when there is one.
bool FilesCanBeWrittenOver(const std::string& strInstDir) {
  const PreflightFinding finding = FindUnwritableFile(strInstDir);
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
      WriteLogF("failed to count the links of %s\n", finding.path.c_str());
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
bool ComposedPathsFit(const std::string& strInstDir) {
  if (FindLongPath(strInstDir).refusal == Refusal::kNone) return true;
  WriteLogF("%s", "Install Directory path is too long\n");
  return false;
}

// Every folder the run creates a file in takes a new file, and no file it
// writes over is read-only. Rule 1: every probe file is named in the journal
// before it is made, so that an interruption leaves none behind for good;
// without a held journal nothing can be created in the install folder itself.
bool ProbeFolders(const std::string& instDir, RunJournal* journal) {
  // An exception (memory) ends the probing as a folder that refused.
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
      probing.probes.push_back(suffix + "\\" + name);
    }
    if (all) ReportRunStep(RunStep::kCheckingFolders);
    if (all) all = journal->Write(probing);
    for (std::size_t i = 0; all && i < probing.probes.size(); ++i) {
      ReportRunStep(RunStep::kCheckingFolders, probeFolders[i]);
      all = ProbeWith(instDir + probing.probes[i]);
    }
    if (all) all = FilesCanBeWrittenOver(instDir);
    return all;
  });
  if (!writable) WriteLogF("%s", "Install Directory is not writable\n");
  return writable;
}

// Whether the run may go on changing the folder by its path; an exception
// (memory) says no.
bool StillInTheFolder(RunJournal* journal) {
  return GuardBoolStep("RunJournal", [&] { return journal->StillInTheFolder(); });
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
  if (pbConsistent == nullptr) {
    LogAssertFail("NULL != pbConsistent");
    return CheckVersionResult::kNoResult;
  }
  const std::string strExpected = CheckerVersionLine();
  const std::string strPath = m_strInstDir + VersionFileSuffix();
  LineReader ifs;
  if (!ifs.Open(strPath)) {
    LogAssertFail("ifs.is_open()");
    return CheckVersionResult::kUnreadable;
  }
  bool bFound = false;
  std::string strLine;
  while (ifs.ReadLine(&strLine)) {
    if (strLine == strExpected) {
      bFound = true;
      break;
    }
  }
  // A file that could not be read to its end proves nothing about the
  // version; it must not pass for one without the version line.
  if (!bFound && ifs.Failed()) {
    WriteLogF("failed to read %s\n", strPath.c_str());
    ifs.Close();
    return CheckVersionResult::kUnreadable;
  }
  ifs.Close();
  *pbConsistent = bFound;
  return CheckVersionResult::kOk;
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
    return false;
  }
  const bool bBackedUp = GuardBoolStep("Backup", [&] {
    // Its files are closed when the step ends in any way, before a
    // failed backup is taken away again.
    FlushBatch zCopies;
    BackupCopies backups(m_strInstDir);
    bool bDone = journal->Write({JournalStage::kBackingUp, {}, folders});
    for (const std::string& suffix : folders) {
      if (!bDone) break;
      ReportRunStep(RunStep::kBackingUp, suffix);
      bDone = journal->StillInTheFolder();  // Rule 8
      if (bDone) bDone = backups.CopyToPartial(suffix, ReportFileDone);
      if (bDone) StartFlushingBackupCopies(m_strInstDir, suffix, &zCopies);
    }
    // Rule 3: the apply begins only once the copies it may need are on the
    // disk.
    if (bDone) bDone = AllFlushed(zCopies.Wait());
    std::string strMf;
    // Rule 8: the manifest is written by the folder's path, so only while
    // that path still names the run's own folder (the copies were made
    // through held folders and read nothing by the path).
    if (bDone) bDone = journal->StillInTheFolder();
    if (bDone)
      bDone = backups.NameProven(folders, journal->runId(), journal->folderIdentity(), &strMf);
    if (bDone) {
      WriteLogF("%s", "backup finished\n");
      // From here on an interruption is rolled back at the next start.
      bDone = journal->Write({JournalStage::kApplying, {}, folders, strMf, journal->runId()});
    }
    return bDone;
  });
  if (bBackedUp) return true;
  // In a folder swapped in meanwhile, the backups under those names are not
  // this run's: they stay, and so does the journal, in the run's own folder.
  if (!StillInTheFolder(journal)) {
    journal->Leave();
    return false;
  }
  const bool bRemoved = GuardBoolStep(
      "RemoveOwnBackups", [&] { return RemoveOwnBackups(m_strInstDir, folders, journal); });
  WriteLogF("%s", bRemoved ? "Backup failed, nothing was changed\n"
                           : "Backup failed, nothing was changed but backup folders remain\n");
  // Backups that could not be removed are removed by the next start.
  if (!bRemoved) journal->Leave();
  return false;
}

ExecuteResult CConfigManager::Execute(RunJournal* journal) {
  ReportRunStep(RunStep::kCheckingVersion);
  const ExecuteResult eVersion = CheckPluginVersion(*this);
  if (eVersion != ExecuteResult::kOk) return eVersion;
  ReportRunStep(RunStep::kCheckingFolders);
  if (!ComposedPathsFit(m_strInstDir)) return ExecuteResult::kPathTooLong;

  // Rule 10: every way out below leaves the folder whole, or leaves the
  // journal (Leave) where it does not; EndRunJournal, the caller's, removes
  // a journal still held.
  if (!ProbeFolders(m_strInstDir, journal)) return ExecuteResult::kNotWritable;
  CountRunFiles(m_strInstDir);
  if (!BackUpConfigFolders(journal)) return ExecuteResult::kBackupFailed;

  // ApplyAll catches its own exceptions: every way out of it that is not a
  // success goes through the rollback. Once all it wrote is on the disk the
  // manifest records it; a run that cannot leave that record is rolled back
  // like a failed apply, so that every success leaves its proof.
  if (ApplyAll(journal) == ApplyResult::kOk && GuardBoolStep("RecordCompletedRun", [&] {
        return RecordCompletedRun(m_strInstDir, journal);
      })) {
    WriteLogF("%s", "Operation succeeded\n");
    return ExecuteResult::kOk;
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
  // Rule 8: a folder swapped in meanwhile is not rolled back from backups it
  // does not hold; the journal stays in the run's own folder, whose next start
  // rolls it back.
  if (!StillInTheFolder(journal)) {
    journal->Leave();
    return ExecuteResult::kUnfinished;
  }
  ReportRunStep(RunStep::kRestoring);
  // Rule 9: the files the apply wrote are put back from their flushed
  // copies and are on the disk before the first backup goes; Rule 4: the
  // manifest goes after the last.
  const bool bRestored = GuardBoolStep("RollBack", [&] {
    return PutBackWrittenFiles(m_strInstDir, ConfigFolderSuffixes(), journal) &&
           DiscardBackups(m_strInstDir, ConfigFolderSuffixes(), journal) &&
           journal->StillInTheFolder() && RemoveManifest(m_strInstDir);
  });
  if (!bRestored) {
    WriteLogF("%s", "rollback could not finish; the next start finishes it\n");
    journal->Leave();
  }
  return ExecuteResult::kApplyFailed;
}
