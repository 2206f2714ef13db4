/*
 * Finishes or undoes what an interrupted run left, as told by the stage and names in its journal
 * record. RecoverInterruptedRun first has JournalMismatch test the record against the disk, so a
 * record that does not fit ends it before anything is removed. It then takes away probe files,
 * takes away backups, or puts folders back from their backups. The journal is reset only after
 * that work succeeded, so after a failure the next attempt still finds a stage to resume from.
 */
#include "run/recovery.h"

#include "run/backup_paths.h"
#include "run/secure_backup.h"
#include "support/diagnostic_log.h"
#include "support/folder_utilities.h"
#include "support/platform.h"

namespace {

bool IsFolder(const std::string& path) {
  const int mode = CurrentPlatform().StatMode(path);
  // The test for -1 is needed: -1 has all bits set, so the mask alone would report a missing path
  // as a folder.
  return mode != -1 && (mode & kModeDirectory) != 0;
}

bool Exists(const std::string& path) { return CurrentPlatform().StatMode(path) != -1; }

// An empty regular file: what the probe creates. Anything else of that
// name is not taken away (nor a link to an empty file elsewhere: the
// removal leaves links alone).
bool IsEmptyFile(const std::string& path) {
  Platform& platform = CurrentPlatform();
  const int mode = platform.StatMode(path);
  if (mode == -1 || (mode & kModeRegular) == 0) return false;
  const FileHandle file = platform.OpenForRead(path);
  if (file == kNoFile) return false;
  char byte = 0;
  // One byte is enough to ask for: only a result of exactly 0 counts as empty, and anything else
  // keeps the file.
  const long long got = platform.ReadSome(file, &byte, 1);
  platform.CloseFile(file);
  return got == 0;
}

void RemoveProbeFiles(const std::string& instDir, const std::vector<std::string>& probes) {
  for (const std::string& probe : probes) {
    const std::string path = instDir + probe;
    if (IsEmptyFile(path) && CurrentPlatform().RemoveOwnFile(path)) {
      WriteLogF("removed probe file %s\n", path.c_str());
    }
  }
}

bool RemoveIfThere(const std::string& path) {
  // A path that is already gone counts as removed, so a repeated pass does not fail on what an
  // earlier one deleted.
  if (!Exists(path)) return true;
  if (DeleteDir(path.c_str(), RefusedFile::kClearReadOnly) != 0) return false;
  WriteLogF("removed %s\n", path.c_str());
  return true;
}

}  // namespace

std::string JournalMismatch(const std::string& instDir, const JournalRecord& record) {
  for (const std::string& suffix : record.folders) {
    const std::string folder = instDir + suffix;
    const std::string backup = BackupPath(folder);
    switch (record.stage) {
      case JournalStage::kChecking:
      case JournalStage::kProbing:
        break;
      case JournalStage::kBackingUp:
        // A backup run never changes the folders themselves.
        if (!IsFolder(folder)) return folder + " is not there";
        break;
      case JournalStage::kApplying:
        // The folder itself is not tested here, because the restore puts the backup in its place
        // whatever state it is in.
        if (!IsFolder(backup)) return backup + " is not there";
        break;
      case JournalStage::kRollingBack:
      case JournalStage::kRestoring:
        // Partway through a restore one of the two may rightly be missing: the folder after its
        // deletion, the backup after its rename.
        if (!IsFolder(folder) && !IsFolder(backup)) {
          return "neither " + folder + " nor " + backup + " is there";
        }
        break;
    }
  }
  return std::string();
}

bool RemoveOwnBackups(const std::string& instDir, const std::vector<std::string>& folders) {
  bool removed = true;
  for (const std::string& suffix : folders) {
    const std::string folder = instDir + suffix;
    // A failure is only remembered, so the remaining backups are still tried.
    if (!RemoveIfThere(PartialBackupPath(folder))) removed = false;
    if (!RemoveIfThere(BackupPath(folder))) removed = false;
  }
  return removed;
}

bool RestoreFromBackups(const std::string& instDir, const std::vector<std::string>& folders) {
  std::vector<std::string> pending;
  std::vector<std::string> pendingSuffixes;
  for (const std::string& suffix : folders) {
    // If no backup is left, both lists stay empty and the function returns true without changing
    // anything.
    if (IsFolder(BackupPath(instDir + suffix))) {
      pending.push_back(instDir + suffix);
      pendingSuffixes.push_back(suffix);
    }
  }
  // The folders hold originals that may be the only ones on the disk: none
  // is deleted before every backup is whole and durable.
  bool secured = true;
  for (const std::string& suffix : pendingSuffixes) {
    if (!SecureBackup(instDir, suffix)) secured = false;
  }
  if (!secured) return false;
  for (const std::string& folder : pending) {
    // The result is dropped because the renames below alone decide what is returned.
    if (Exists(folder)) static_cast<void>(DeleteDir(folder.c_str(), RefusedFile::kClearReadOnly));
  }
  bool restored = true;
  for (const std::string& folder : pending) {
    if (RenameDir(BackupPath(folder).c_str(), folder.c_str()) != 0) restored = false;
  }
  return restored;
}

bool RecoverInterruptedRun(const std::string& instDir, RunJournal* journal) {
  // A copy, so stage and folders stay those of the interrupted run after the journal is written
  // below.
  const JournalRecord interrupted = journal->record();
  const char* stage = JournalStageName(interrupted.stage);
  const std::string mismatch = JournalMismatch(instDir, interrupted);
  if (!mismatch.empty()) {
    WriteLogF("run journal %s does not match the folders: %s\n", journal->path().c_str(),
              mismatch.c_str());
    return false;
  }
  WriteLogF("recovering a run interrupted while %s\n", stage);
  bool recovered = true;
  switch (interrupted.stage) {
    case JournalStage::kChecking:
      break;
    case JournalStage::kProbing:
      RemoveProbeFiles(instDir, interrupted.probes);
      break;
    case JournalStage::kBackingUp:
      recovered = RemoveOwnBackups(instDir, interrupted.folders);
      break;
    case JournalStage::kApplying:
      // From here on an interruption finds the rollback under way.
      recovered = journal->Write({JournalStage::kRollingBack, {}, interrupted.folders}) &&
                  RestoreFromBackups(instDir, interrupted.folders);
      break;
    case JournalStage::kRollingBack:
    case JournalStage::kRestoring:
      recovered = RestoreFromBackups(instDir, interrupted.folders);
      break;
  }
  if (recovered) recovered = journal->Write(JournalRecord{});
  if (!recovered) {
    WriteLogF("recovery of the run interrupted while %s could not finish\n", stage);
    return false;
  }
  WriteLogF("recovered the run interrupted while %s\n", stage);
  return true;
}
