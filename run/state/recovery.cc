#include "run/state/recovery.h"

#include <map>

#include "run/backup/backup_manifest.h"
#include "run/backup/backup_paths.h"
#include "run/backup/secure_backup.h"
#include "support/diagnostic_log.h"
#include "support/folder_utilities.h"
#include "support/install_layout.h"
#include "support/path_status.h"
#include "support/platform.h"

namespace {

// Rule 5: an empty regular file: what the probe creates. Anything else of
// that name is not taken away (nor a link to an empty file elsewhere: the
// removal leaves links alone).
bool IsEmptyFile(const std::string& path) {
  Platform& platform = CurrentPlatform();
  const int mode = platform.StatMode(path);
  if (mode == -1 || (mode & kModeRegular) == 0) return false;
  const FileHandle file = platform.OpenForRead(path);
  if (file == kNoFile) return false;
  char byte = 0;
  const long long got = platform.ReadSome(file, &byte, 1);
  platform.CloseFile(file);
  return got == 0;
}

// Rule 8: whether the next step may change the install folder by its path:
// only while it still names the folder whose journal the step holds (a
// folder renamed away and another copy put under its name is not touched).
bool StillInTheFolder(RunJournal* journal) { return journal->StillInTheFolder(); }

bool RemoveProbeFiles(const std::string& instDir, const std::vector<std::string>& probes,
                      RunJournal* journal) {
  for (const std::string& probe : probes) {
    if (!StillInTheFolder(journal)) return false;
    const std::string path = instDir + probe;
    if (IsEmptyFile(path) && CurrentPlatform().RemoveOwnFile(path)) {
      WriteLogF("removed probe file %s\n", path.c_str());
    }
  }
  return true;
}

bool RemoveIfThere(const std::string& path) {
  if (!Exists(path)) return true;
  if (DeleteDir(path.c_str(), RefusedFile::kClearReadOnly) != DeleteDirResult::kOk) return false;
  WriteLogF("removed %s\n", path.c_str());
  return true;
}

// Rule 5: a partial backup (by its name) of each of `folders`; true when
// none is left.
bool RemovePartialBackups(const std::string& instDir, const std::vector<std::string>& folders,
                          RunJournal* journal) {
  bool removed = true;
  for (const std::string& suffix : folders) {
    if (!StillInTheFolder(journal)) return false;
    if (!RemoveIfThere(PartialBackupPath(instDir + suffix))) removed = false;
  }
  return removed;
}

// What the folders and backups look like against what the record claims,
// before any proof: a folder it names is neither there nor backed up.
std::string ShapeMismatch(const std::string& instDir, const JournalRecord& record) {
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
        if (!IsFolder(backup)) return backup + " is not there";
        break;
      case JournalStage::kRollingBack:
      case JournalStage::kRestoring:
        if (!IsFolder(folder) && !IsFolder(backup)) {
          return "neither " + folder + " nor " + backup + " is there";
        }
        break;
    }
  }
  return std::string();
}

// Rules 4 and 5: after a rollback or restore has put every backup back, the
// manifest the record names goes (one it does not name is not its run's and
// stays).
bool RemoveNamedManifest(const std::string& instDir, const std::string& named,
                         RunJournal* journal) {
  if (named.empty()) return true;
  if (!StillInTheFolder(journal)) return false;
  Manifest manifest;
  std::string checksum;
  std::string why;
  if (ReadManifest(instDir, &manifest, &checksum, &why) != ManifestRead::kRead ||
      checksum != named) {
    return true;
  }
  return RemoveManifest(instDir);
}

// Entries by path, for comparing two descriptions.
std::map<std::string, ManifestEntry> ByPath(const std::vector<ManifestEntry>& entries) {
  std::map<std::string, ManifestEntry> map;
  for (const ManifestEntry& entry : entries) map[entry.path] = entry;
  return map;
}

bool SameEntry(const ManifestEntry& a, const ManifestEntry& b) {
  return a.kind == b.kind &&
         (a.kind != ManifestEntry::Kind::kFile || (a.size == b.size && a.checksum == b.checksum));
}

// Rule 5: a run that was backing up made nothing but copies of folders it
// never changed. So its backups may go only when taking them away loses
// nothing:
// with a manifest (written once the copies were complete), the seven
// folders must still hold exactly what it describes; without one (a run of
// an earlier version, which wrote none), each backup there must hold
// nothing its folder does not hold with the same bytes. On a configured
// folder neither holds (the apply rewrote the folders), so a journal that
// claims its backups is refused.
std::string BackingUpMismatch(const std::string& instDir, const JournalRecord& record) {
  Manifest manifest;
  std::string checksum;
  std::string why;
  switch (ReadManifest(instDir, &manifest, &checksum, &why)) {
    case ManifestRead::kDamaged:
      return why;
    case ManifestRead::kRead: {
      std::vector<ManifestEntry> folders;
      if (!DescribeTrees(instDir, ConfigFolderSuffixes(), "", &folders, &why)) return why;
      const std::vector<std::string> differences = ManifestDifferences(manifest.entries, folders);
      if (!differences.empty()) {
        return "the configuration folders are not what the backup manifest " +
               ManifestPath(instDir) + " describes (first: " + differences.front() +
               "), so its backups are not this run's";
      }
      return std::string();
    }
    case ManifestRead::kMissing:
      break;
  }
  for (const std::string& suffix : record.folders) {
    if (!IsFolder(BackupPath(instDir + suffix))) continue;
    std::vector<ManifestEntry> backup;
    std::vector<ManifestEntry> folder;
    if (!DescribeTrees(instDir, {suffix}, kBackupSuffix, &backup, &why) ||
        !DescribeTrees(instDir, {suffix}, "", &folder, &why)) {
      return why;
    }
    const std::map<std::string, ManifestEntry> held = ByPath(folder);
    for (const ManifestEntry& entry : backup) {
      const auto it = held.find(entry.path);
      if (it == held.end() || !SameEntry(entry, it->second)) {
        return instDir + entry.path + " is not a copy of a file of " + instDir + suffix + ", so " +
               BackupPath(instDir + suffix) + " is not this run's backup";
      }
    }
  }
  return std::string();
}

// Rule 5: a rollback or restore replaces folders by their backups; the
// backups must be the ones the journal's run worked from: the manifest it names,
// with the same checksum, or (a journal of an earlier version, which names
// none) no manifest at all.
std::string RestoringMismatch(const std::string& instDir, const JournalRecord& record) {
  bool anyBackup = false;
  for (const std::string& suffix : record.folders) {
    if (IsFolder(BackupPath(instDir + suffix))) anyBackup = true;
  }
  // Nothing left to put back: nothing will be deleted.
  if (!anyBackup) return std::string();
  // A run and a restore always put back all seven: a record that names
  // fewer would leave the folder half configured.
  if (record.folders != ConfigFolderSuffixes()) {
    return "it names " + std::to_string(record.folders.size()) +
           " of the seven configuration folders; a rollback or restore names all seven";
  }
  Manifest manifest;
  std::string checksum;
  std::string why;
  const ManifestRead read = ReadManifest(instDir, &manifest, &checksum, &why);
  if (read == ManifestRead::kDamaged) return why;
  const std::string path = ManifestPath(instDir);
  if (record.manifest.empty()) {
    if (read == ManifestRead::kRead) {
      return "it names no backup manifest, but " + path +
             " describes the backups: they are not its run's";
    }
    return std::string();
  }
  if (read == ManifestRead::kMissing) {
    return "it names the backup manifest " + record.manifest + ", but " + path + " is not there";
  }
  if (checksum != record.manifest) {
    return "it names the backup manifest " + record.manifest + ", but " + path + " is " + checksum +
           ": the backups are not its run's";
  }
  return std::string();
}

// The longest name the recovery composes for an entry of a folder, its
// backup or its partial copy is the backup's ("~bu" is as long as "_bu"):
// "" when every one below `tree` fits, else why not.
std::string PathTooLongBelow(const std::string& tree, const std::string& asBackup) {
  Platform& platform = CurrentPlatform();
  // A folder is searched with a pattern of four more characters.
  if (!FitsPathLimit(asBackup + "\\*.*")) return "the path " + asBackup + " is too long";
  std::vector<DirectoryEntry> entries;
  if (platform.ListDirectory(tree, &entries) != ListResult::kListed) {
    return "failed to list " + tree;
  }
  for (const DirectoryEntry& entry : entries) {
    const std::string inBackup = asBackup + "\\" + entry.name;
    if (entry.isDirectory && !entry.isLink) {
      const std::string why = PathTooLongBelow(tree + "\\" + entry.name, inBackup);
      if (!why.empty()) return why;
    } else if (!FitsPathLimit(inBackup)) {
      return "the path " + inBackup + " is too long";
    }
  }
  return std::string();
}

}  // namespace

std::string JournalMismatch(const std::string& instDir, const JournalRecord& record) {
  const std::string shape = ShapeMismatch(instDir, record);
  if (!shape.empty()) return shape;
  switch (record.stage) {
    case JournalStage::kChecking:
    case JournalStage::kProbing:
      return std::string();
    case JournalStage::kBackingUp:
      return BackingUpMismatch(instDir, record);
    case JournalStage::kApplying:
    case JournalStage::kRollingBack:
    case JournalStage::kRestoring:
      return RestoringMismatch(instDir, record);
  }
  return std::string();
}

std::string RecoveryPathTooLong(const std::string& instDir, const JournalRecord& record) {
  if (record.stage == JournalStage::kChecking || record.stage == JournalStage::kProbing) {
    return std::string();
  }
  if (!FitsPathLimit(instDir + std::string(LongestComposedSuffixLength(), 'x'))) {
    return "the path " + instDir + " is too long for the paths the run composes below it";
  }
  for (const std::string& suffix : record.folders) {
    const std::string folder = instDir + suffix;
    for (const std::string& tree : {folder, BackupPath(folder), PartialBackupPath(folder)}) {
      if (!IsFolder(tree)) continue;
      const std::string why = PathTooLongBelow(tree, BackupPath(folder));
      if (!why.empty()) return why;
    }
  }
  return std::string();
}

bool RemoveOwnBackups(const std::string& instDir, const std::vector<std::string>& folders,
                      RunJournal* journal) {
  bool removed = true;
  for (const std::string& suffix : folders) {
    const std::string folder = instDir + suffix;
    for (const std::string& backup : {PartialBackupPath(folder), BackupPath(folder)}) {
      if (!StillInTheFolder(journal)) return false;
      if (!RemoveIfThere(backup)) removed = false;
    }
  }
  // Rule 4: the manifest that proved them goes after the last of them.
  return removed && StillInTheFolder(journal) && RemoveManifest(instDir);
}

bool RestoreFromBackups(const std::string& instDir, const std::vector<std::string>& folders,
                        RunJournal* journal) {
  std::vector<std::string> pending;
  std::vector<std::string> pendingSuffixes;
  for (const std::string& suffix : folders) {
    if (IsFolder(BackupPath(instDir + suffix))) {
      pending.push_back(instDir + suffix);
      pendingSuffixes.push_back(suffix);
    }
  }
  // Rule 9: the folders hold originals that may be the only ones on the
  // disk: none is deleted before every backup is whole and durable.
  bool secured = true;
  for (const std::string& suffix : pendingSuffixes) {
    if (!StillInTheFolder(journal)) return false;
    if (!SecureBackup(instDir, suffix)) secured = false;
  }
  if (!secured) return false;
  for (const std::string& folder : pending) {
    if (!StillInTheFolder(journal)) return false;
    if (Exists(folder)) static_cast<void>(DeleteDir(folder.c_str(), RefusedFile::kClearReadOnly));
  }
  bool restored = true;
  for (const std::string& folder : pending) {
    if (!StillInTheFolder(journal)) return false;
    if (RenameDir(BackupPath(folder).c_str(), folder.c_str()) != RenameDirResult::kOk) {
      restored = false;
    }
  }
  return restored;
}

namespace {

// A run killed after its record (run/steps/run_record.h) and before its
// journal went had ended: the manifest there is the completed form of the
// one the journal names. Nothing is left to do, and nothing is changed.
bool RunHadEnded(const std::string& instDir, const JournalRecord& record) {
  if (record.stage != JournalStage::kApplying || record.manifest.empty()) return false;
  Manifest manifest;
  std::string checksum;
  std::string why;
  return ReadManifest(instDir, &manifest, &checksum, &why) == ManifestRead::kRead &&
         CompletesManifest(manifest, record.manifest);
}

}  // namespace

bool RecoverInterruptedRun(const std::string& instDir, RunJournal* journal) {
  const JournalRecord interrupted = journal->record();
  const char* stage = JournalStageName(interrupted.stage);
  // Rules 6 and 5: nothing is changed before the whole recovery is known to
  // fit and the record's claims are proven.
  const std::string tooLong = RecoveryPathTooLong(instDir, interrupted);
  if (!tooLong.empty()) {
    WriteLogF("the recovery of run journal %s cannot start: %s\n", journal->path().c_str(),
              tooLong.c_str());
    return false;
  }
  if (RunHadEnded(instDir, interrupted)) {
    WriteLogF("the run interrupted while applying had ended; its backup manifest records it\n");
    return journal->Write(JournalRecord{});
  }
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
      recovered = RemoveProbeFiles(instDir, interrupted.probes, journal);
      break;
    case JournalStage::kBackingUp:
      recovered = RemoveOwnBackups(instDir, interrupted.folders, journal);
      break;
    case JournalStage::kApplying:
      // Rule 1: from here on an interruption finds the rollback under way.
      recovered =
          journal->Write(
              {JournalStage::kRollingBack, {}, interrupted.folders, interrupted.manifest}) &&
          RestoreFromBackups(instDir, interrupted.folders, journal) &&
          RemoveNamedManifest(instDir, interrupted.manifest, journal);
      break;
    case JournalStage::kRollingBack:
      // A rollback that was taking its backups away leaves a partial one.
      recovered = RestoreFromBackups(instDir, interrupted.folders, journal) &&
                  RemovePartialBackups(instDir, interrupted.folders, journal) &&
                  RemoveNamedManifest(instDir, interrupted.manifest, journal);
      break;
    case JournalStage::kRestoring:
      recovered = RestoreFromBackups(instDir, interrupted.folders, journal) &&
                  RemoveNamedManifest(instDir, interrupted.manifest, journal);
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
