#include "run/state/recovery.h"

#include <cstdint>
#include <map>
#include <utility>

#include "run/backup/backup_manifest.h"
#include "run/backup/backup_paths.h"
#include "run/backup/put_back.h"
#include "run/backup/secure_backup.h"
#include "run/state/configuration_proof.h"
#include "run/state/restore.h"
#include "support/diagnostic_log.h"
#include "support/failure_notes.h"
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

// The backup manifest as the judgement of a journal needs it.
struct FoundManifest {
  ManifestRead read = ManifestRead::kMissing;
  std::string checksum;
  std::string why;
  Manifest manifest;
  // Its fields, by name (kRead only): "" in a manifest of an earlier version.
  const std::string& runId() const { return manifest.runId; }
  const std::string& folderIdentity() const { return manifest.folderIdentity; }
  bool completed() const { return manifest.completed; }
};

FoundManifest ReadManifestThere(const std::string& instDir) {
  FoundManifest found;
  found.read = ReadManifest(instDir, &found.manifest, &found.checksum, &found.why);
  return found;
}

bool RemoveProbeFiles(const std::string& instDir, const std::vector<std::string>& probes,
                      FolderGuard* guard) {
  for (const std::string& probe : probes) {
    if (!guard->StillInTheFolder()) return false;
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
                          FolderGuard* guard) {
  bool removed = true;
  for (const std::string& suffix : folders) {
    if (!guard->StillInTheFolder()) return false;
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
bool RemoveNamedManifest(const std::string& instDir, const std::string& named, FolderGuard* guard) {
  if (named.empty()) return true;
  if (!guard->StillInTheFolder()) return false;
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

// The first marker the apply writes that is there ("" for none).
std::string MarkerThere(const std::string& instDir) {
  if (Exists(instDir + kStdVerFile)) return instDir + kStdVerFile;
  for (const Language& language : kLanguages) {
    if (Exists(instDir + NdrFileSuffix(language))) return instDir + NdrFileSuffix(language);
  }
  return std::string();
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
std::string BackingUpMismatch(const std::string& instDir, const JournalRecord& record,
                              const FoundManifest& manifest) {
  std::string why;
  switch (manifest.read) {
    case ManifestRead::kDamaged:
      return manifest.why;
    case ManifestRead::kRead: {
      std::vector<ManifestEntry> folders;
      if (!DescribeTrees(instDir, ConfigFolderSuffixes(), "", &folders, &why)) return why;
      const std::vector<std::string> differences =
          ManifestDifferences(manifest.manifest.entries, folders);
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
  // Without a manifest (a run of an earlier version, which made its copies
  // under their backup names): a backup goes only when taking it away loses
  // not a byte (it holds nothing its folder does not hold with the same
  // bytes), and only in a folder no apply has touched since: a backing-up
  // run comes before any marker, so a marker there means the folder was
  // configured, and its backups are the configuration's undo.
  const std::string marker = MarkerThere(instDir);
  for (const std::string& suffix : record.folders) {
    if (!IsFolder(BackupPath(instDir + suffix))) continue;
    if (!marker.empty()) {
      return marker +
             " is there, so the folder was configured since: " + BackupPath(instDir + suffix) +
             " is the configuration's backup, not this run's";
    }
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

// The manifest's entries below one folder's backup ("\config_bu" and what
// is in it).
std::vector<ManifestEntry> EntriesOf(const std::vector<ManifestEntry>& entries,
                                     const std::string& suffix) {
  const std::string top = suffix + kBackupSuffix;
  std::vector<ManifestEntry> of;
  for (const ManifestEntry& entry : entries) {
    if (entry.path == top || entry.path.compare(0, top.size() + 1, top + "\\") == 0) {
      of.push_back(entry);
    }
  }
  return of;
}

// Rule 5, from restoring: a restore ended half way is finished only with
// the backups the configuration made, as --restore proved them before it
// began: each backup still there holds exactly what the manifest describes
// of it, each folder already put back holds it too, and a folder not yet
// deleted holds nothing added or changed since the configuration (which
// finishing the restore would lose).
std::string RestoreProofMismatch(const std::string& instDir, const JournalRecord& record,
                                 const FoundManifest& manifest) {
  std::string why;
  std::vector<std::string> problems;
  if (manifest.read != ManifestRead::kRead) {
    // Backups of an earlier version, without a manifest: proven as
    // --restore proves them, which needs all seven still there.
    bool anyBackup = false;
    for (const std::string& suffix : record.folders) {
      anyBackup = anyBackup || IsFolder(BackupPath(instDir + suffix));
    }
    if (!anyBackup) return std::string();
    std::string checksum;
    if (!ProveBackups(instDir, &problems, &checksum, &why)) {
      return "its backups cannot be proven: " + why;
    }
  }
  for (const std::string& suffix : record.folders) {
    if (manifest.read != ManifestRead::kRead) break;
    const std::string folder = instDir + suffix;
    const bool backupThere = IsFolder(BackupPath(folder));
    const bool folderThere = IsFolder(folder);
    std::vector<ManifestEntry> found;
    if (!DescribeTrees(instDir, {suffix}, backupThere ? kBackupSuffix : "", &found, &why)) {
      return why;
    }
    for (const std::string& difference :
         ManifestDifferences(EntriesOf(manifest.manifest.entries, suffix), found)) {
      problems.push_back(backupThere ? difference
                                     : suffix.substr(1) +
                                           ", put back already, is "
                                           "not what the manifest describes (" +
                                           difference + ")");
    }
    if (backupThere && folderThere) {
      std::vector<std::string> changes;
      if (!ChangesInFolders(instDir, {suffix}, &changes, &why)) return why;
      for (const std::string& change : changes) problems.push_back(change);
    }
  }
  if (problems.empty()) return std::string();
  std::string text = "the backups are not the ones --restore proved (" + problems.front();
  if (problems.size() > 1) text += " and " + std::to_string(problems.size() - 1) + " more";
  return text + ")";
}

// What a manifest of this version says of the run it names, against the
// journal: "" when the journal's claims about it hold. `*completed` is set
// for an applying journal of the run that made a completed manifest.
std::string BindingMismatch(const std::string& instDir, const JournalRecord& record,
                            const std::string& identity, const FoundManifest& manifest,
                            bool* completed) {
  *completed = false;
  const std::string journal = JournalPath(instDir);
  if (identity.empty()) return "the identity of " + instDir + " cannot be had";
  if (record.bound() && record.folderIdentity != identity) {
    return "it was written in another folder (" + record.folderIdentity + "; this one is " +
           identity + "): copied or planted here";
  }
  if (record.stage == JournalStage::kChecking || record.stage == JournalStage::kProbing) {
    return std::string();
  }
  const std::string path = ManifestPath(instDir);
  if (manifest.read == ManifestRead::kDamaged) return manifest.why;
  const bool there = manifest.read == ManifestRead::kRead;
  if (there && !manifest.folderIdentity().empty() && manifest.folderIdentity() != identity) {
    return "the backup manifest " + path + " was written in another folder (" +
           manifest.folderIdentity() + "): its backups are not this folder's";
  }
  // A manifest of this version is never an earlier version's run's, and a
  // run of this version never made one of the earlier version.
  if (there && record.bound() != !manifest.runId().empty()) {
    return record.bound() ? "the backup manifest " + path + " carries no run id: not its run's"
                          : "it is of an earlier version, but the backup manifest " + path +
                                " is of this one: not its run's";
  }
  if (!record.bound()) return std::string();
  switch (record.stage) {
    case JournalStage::kChecking:
    case JournalStage::kProbing:
      break;
    case JournalStage::kBackingUp:
      if (!there) {
        // Rule 4: the run writes the manifest before it names a backup.
        for (const std::string& suffix : record.folders) {
          const std::string backup = BackupPath(instDir + suffix);
          if (IsFolder(backup)) {
            return backup + " is there without the manifest a run writes before it names a " +
                   "backup: not its run's";
          }
        }
      } else if (manifest.runId() != record.runId || manifest.completed()) {
        return "the backup manifest " + path + " is of " +
               (manifest.completed() ? "a completed configuration" : "another run") + " (run " +
               manifest.runId() + "), not of the run that wrote it (run " + record.runId + ")";
      }
      break;
    case JournalStage::kApplying:
      if (record.manifest.empty() || record.manifestRunId != record.runId) {
        return "its applying record does not name the manifest of its own run";
      }
      // The run's successful end replaced the manifest it names by its
      // completed form, and was ended before the journal went.
      if (there && manifest.runId() == record.runId &&
          CompletesManifest(manifest.manifest, record.manifest)) {
        *completed = true;
        return std::string();
      }
      if (there && manifest.completed()) {
        return "the backup manifest " + path + " records a completed configuration, which no " +
               "applying record names";
      }
      [[fallthrough]];
    case JournalStage::kRollingBack:
    case JournalStage::kRestoring:
      if (there && manifest.runId() != record.manifestRunId) {
        return "it names the manifest of run " + record.manifestRunId + ", but " + path +
               " is of run " + manifest.runId() + ": the backups are not its run's";
      }
      if (there && record.stage == JournalStage::kRollingBack && manifest.completed()) {
        return "the backup manifest " + path + " records a completed configuration, which no " +
               "rollback undoes";
      }
      break;
  }
  return std::string();
}

// The folder's true state where the records prove it: "untouched" (the
// seven folders there, no backup, no partial copy, no manifest, no marker), "configured" (a
// completed manifest of this folder whose record of every file the run
// wrote holds), else "".
std::string ProvenState(const std::string& instDir, const std::string& identity,
                        const FoundManifest& manifest) {
  if (identity.empty()) return std::string();
  // The record of a run in this folder, by the identity the recovery holds
  // it with (the record's proof in run/state/configuration_proof.h takes
  // the folder's identity by holding it once more, which the recovery's own
  // hold may not allow).
  if (manifest.read == ManifestRead::kRead && manifest.completed() &&
      manifest.folderIdentity() == identity && !manifest.manifest.written.empty()) {
    std::vector<std::string> suffixes;
    for (const ManifestEntry& entry : manifest.manifest.written) suffixes.push_back(entry.path);
    std::vector<ManifestEntry> now;
    std::string why;
    bool holds = DescribeFiles(instDir, suffixes, &now, &why);
    for (std::size_t i = 0; holds && i < now.size(); ++i) {
      const ManifestEntry& written = manifest.manifest.written[i];
      holds = now[i].size == written.size && now[i].checksum == written.checksum;
    }
    if (holds) return "configured (every file the configuration wrote holds what it wrote)";
  }
  const ConfigurationCheck check = CheckConfiguration(instDir);
  if (!check.failed && check.proof == ConfigurationProof::kProven) {
    return "configured (every file the configuration wrote holds what it wrote, by " +
           std::string(check.byRecord ? "the record of its run"
                                      : "the rules applied to the _bu "
                                        "copies") +
           ")";
  }
  if (manifest.read != ManifestRead::kMissing) return std::string();
  for (const std::string& suffix : ConfigFolderSuffixes()) {
    const std::string folder = instDir + suffix;
    if (!IsFolder(folder) || Exists(BackupPath(folder)) || Exists(PartialBackupPath(folder))) {
      return std::string();
    }
  }
  if (!MarkerThere(instDir).empty()) return std::string();
  return "untouched (no backup, no manifest, no marker)";
}

// Rule 5: a rollback or restore replaces folders by their backups; the
// backups must be the ones the journal's run worked from: the manifest it names,
// with the same checksum, or (a journal of an earlier version, which names
// none) no manifest at all.
std::string RestoringMismatch(const std::string& instDir, const JournalRecord& record,
                              const FoundManifest& manifest) {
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
  const ManifestRead read = manifest.read;
  if (read == ManifestRead::kDamaged) return manifest.why;
  const std::string& checksum = manifest.checksum;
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

namespace {

// What the record claims of the folders, against what is there: a record
// that fails this cannot be the folder's own run's.
std::string ClaimsMismatch(const std::string& instDir, const JournalRecord& record,
                           const FoundManifest& manifest) {
  const std::string shape = ShapeMismatch(instDir, record);
  if (!shape.empty()) return shape;
  switch (record.stage) {
    case JournalStage::kChecking:
    case JournalStage::kProbing:
      return std::string();
    case JournalStage::kBackingUp:
      return BackingUpMismatch(instDir, record, manifest);
    case JournalStage::kApplying:
    case JournalStage::kRollingBack:
    case JournalStage::kRestoring:
      return RestoringMismatch(instDir, record, manifest);
  }
  return std::string();
}

// A record of this version is bound to its folder and its manifest's run;
// its run's own backups are secured from the originals as they are put
// back (a power cut may have damaged an unflushed copy). A restore, and a
// record of an earlier version, which is bound to nothing, put back only
// what the proofs of --restore show.
std::string ProofMismatch(const std::string& instDir, const JournalRecord& record,
                          const FoundManifest& manifest) {
  const bool putsBack = record.stage == JournalStage::kApplying ||
                        record.stage == JournalStage::kRollingBack ||
                        record.stage == JournalStage::kRestoring;
  if (!putsBack || (record.bound() && record.stage != JournalStage::kRestoring)) {
    return std::string();
  }
  return RestoreProofMismatch(instDir, record, manifest);
}

}  // namespace

JournalJudgement JudgeJournal(const std::string& instDir, const JournalRecord& record,
                              const std::string& folderIdentity) {
  // Read once: every judgement below is of this one manifest (the folder
  // is held, so nothing else changes it meanwhile).
  const FoundManifest manifest = ReadManifestThere(instDir);
  JournalJudgement judgement;
  if (!record.foreign.empty()) {
    // No record at all, only a name: never followed, never in the way
    // where the folder's state is proven, and then moved as itself.
    const std::string state = ProvenState(instDir, folderIdentity, manifest);
    if (!state.empty() && record.movable) {
      judgement.verdict = JournalVerdict::kSetAside;
      judgement.why = record.foreign + "; the folder is " + state;
      return judgement;
    }
    judgement.verdict = JournalVerdict::kRefuse;
    judgement.why =
        record.foreign + "; nothing was changed, the file it points to included. " +
        (state.empty()
             ? "The folder's state cannot be proven without a journal: move the link "
               "itself (never the file it points to) out of the folder and run TarvikCmd --check"
             : "It cannot be renamed as itself here: remove the link itself (from the Unix side "
               "under Wine; never the file it points to), then run again");
    return judgement;
  }
  bool completed = false;
  // A journal that cannot be this folder's own run's (another folder's, a
  // copy's, a planted one, or one the folders contradict)...
  std::string contradiction =
      BindingMismatch(instDir, record, folderIdentity, manifest, &completed);
  if (completed) {
    judgement.verdict = JournalVerdict::kCompleted;
    return judgement;
  }
  if (contradiction.empty()) contradiction = ClaimsMismatch(instDir, record, manifest);
  if (!contradiction.empty()) {
    // ... is set aside where the folder's true state is proven.
    const std::string state = ProvenState(instDir, folderIdentity, manifest);
    if (!state.empty()) {
      judgement.verdict = JournalVerdict::kSetAside;
      judgement.why = contradiction + "; the folder is " + state;
      return judgement;
    }
  }
  // A journal that may be the folder's own, whose backups are not proven,
  // is refused: following it could put back what is not the
  // configuration's, and setting it aside could leave its run half undone.
  if (contradiction.empty()) contradiction = ProofMismatch(instDir, record, manifest);
  if (contradiction.empty()) {
    judgement.verdict = JournalVerdict::kFollow;
    return judgement;
  }
  judgement.verdict = JournalVerdict::kRefuse;
  judgement.why = contradiction +
                  "; nothing was changed. Move the journal out of the folder and run TarvikCmd "
                  "--check (see \"A journal that does not match\" in docs/after-a-crash.md)";
  return judgement;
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
                      FolderGuard* guard) {
  bool removed = true;
  for (const std::string& suffix : folders) {
    const std::string folder = instDir + suffix;
    for (const std::string& backup : {PartialBackupPath(folder), BackupPath(folder)}) {
      if (!guard->StillInTheFolder()) return false;
      if (!RemoveIfThere(backup)) removed = false;
    }
  }
  // Rule 4: the manifest that proved them goes after the last of them.
  return removed && guard->StillInTheFolder() && RemoveManifest(instDir);
}

bool RestoreFromBackups(const std::string& instDir, const std::vector<std::string>& folders,
                        FolderGuard* guard, BackupProof proof) {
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
    if (!guard->StillInTheFolder()) return false;
    if (!SecureBackup(instDir, suffix, proof)) secured = false;
  }
  if (!secured) return false;
  for (const std::string& folder : pending) {
    if (!guard->StillInTheFolder()) return false;
    if (Exists(folder)) static_cast<void>(DeleteDir(folder.c_str(), RefusedFile::kClearReadOnly));
  }
  bool restored = true;
  for (const std::string& folder : pending) {
    if (!guard->StillInTheFolder()) return false;
    if (RenameDir(BackupPath(folder).c_str(), folder.c_str()) != RenameDirResult::kOk) {
      restored = false;
    }
  }
  return restored;
}

namespace {

// Rule 9, from "applying": what that stage proves makes a rollback of the
// files the apply wrote enough. The stage is entered only once the seven
// backups are complete and the copies of every file the apply writes over
// are on the disk (Rule 3); the apply writes nothing else in the folders
// and deletes none, so every other file there is still its original,
// which was on the disk before the run began. A power cut since then may
// have taken the copies of those other files from the backups, but none of
// them is needed: so, as the run's own rollback does (run/backup/put_back.h),
// only the written files are put back from their durable copies, and the
// backups, never read, are taken away; nothing is compared, nothing else
// flushed, no folder deleted. A record of an earlier version (bound to no
// run), or a folder that is not there, proves none of this: the folders are
// then put back whole from backups made durable first.
bool RollBackApply(const std::string& instDir, const JournalRecord& record, FolderGuard* guard) {
  bool foldersThere = true;
  for (const std::string& suffix : record.folders) {
    if (!IsFolder(instDir + suffix)) foldersThere = false;
  }
  if (!record.bound() || !foldersThere) {
    return RestoreFromBackups(instDir, record.folders, guard);
  }
  // Rule 9: every file put back is on the disk before a backup is taken
  // away, and then only under its partial name.
  return PutBackWrittenFiles(instDir, record.folders, guard) &&
         DiscardBackups(instDir, record.folders, guard);
}

}  // namespace

bool RecoverInterruptedRun(const std::string& instDir, RunJournal* journal) {
  const JournalRecord interrupted = journal->record();
  const char* stage = JournalStageName(interrupted.stage);
  // Rules 6 and 5: nothing is changed before the whole recovery is known to
  // fit and the record's claims are proven.
  const std::string tooLong = RecoveryPathTooLong(instDir, interrupted);
  if (!tooLong.empty()) {
    LogFailureF("the recovery of run journal %s cannot start: %s\n", journal->path().c_str(),
                tooLong.c_str());
    return false;
  }
  const JournalJudgement judgement = JudgeJournal(instDir, interrupted, journal->folderIdentity());
  switch (judgement.verdict) {
    case JournalVerdict::kRefuse:
      LogFailureF("run journal %s does not match the folders: %s\n", journal->path().c_str(),
                  judgement.why.c_str());
      return false;
    case JournalVerdict::kSetAside:
      // Not followed and not blocking: kept under a name that says so.
      return journal->SetAside(interrupted.foreign.empty()
                                   ? "it does not match the folders: " + judgement.why
                                   : judgement.why);
    case JournalVerdict::kCompleted:
      // Rule 10: the folder is whole; the journal only had not gone yet.
      WriteLogF(
          "the run interrupted while %s had completed (its manifest says so); nothing is "
          "undone\n",
          stage);
      return journal->Write(JournalRecord{});
    case JournalVerdict::kFollow:
      break;
  }
  WriteLogF("recovering a run interrupted while %s\n", stage);
  FolderGuard* guard = &journal->folderGuard();
  bool recovered = true;
  switch (interrupted.stage) {
    case JournalStage::kChecking:
      break;
    case JournalStage::kProbing:
      recovered = RemoveProbeFiles(instDir, interrupted.probes, guard);
      break;
    case JournalStage::kBackingUp:
      recovered = RemoveOwnBackups(instDir, interrupted.folders, guard);
      break;
    case JournalStage::kApplying:
      // Rule 1: from here on an interruption finds the rollback under way.
      recovered = journal->Write({JournalStage::kRollingBack,
                                  {},
                                  interrupted.folders,
                                  interrupted.manifest,
                                  interrupted.manifestRunId}) &&
                  RollBackApply(instDir, interrupted, guard) &&
                  RemoveNamedManifest(instDir, interrupted.manifest, guard);
      break;
    case JournalStage::kRollingBack:
      // A rollback that was taking its backups away leaves a partial one.
      recovered = RestoreFromBackups(instDir, interrupted.folders, guard) &&
                  RemovePartialBackups(instDir, interrupted.folders, guard) &&
                  RemoveNamedManifest(instDir, interrupted.manifest, guard);
      break;
    case JournalStage::kRestoring:
      // A restore done as a rollback (backups a manifest of this folder
      // proves, folders that lack nothing of them) puts back the written
      // files and then takes the backups away as the rollback does, so it
      // too may leave folders put back beside a partial backup; a restore
      // of a whole folder leaves its backup under its backup name until it
      // is renamed into the folder's place.
      recovered = RestoreFromBackups(instDir, interrupted.folders, guard) &&
                  RemovePartialBackups(instDir, interrupted.folders, guard) &&
                  RemoveNamedManifest(instDir, interrupted.manifest, guard);
      break;
  }
  if (recovered) recovered = journal->Write(JournalRecord{});
  if (!recovered) {
    LogFailureF("recovery of the run interrupted while %s could not finish\n", stage);
    return false;
  }
  WriteLogF("recovered the run interrupted while %s\n", stage);
  return true;
}
