#include "run/backup/backup_copy.h"

#include "run/backup/backup_manifest.h"
#include "run/backup/backup_paths.h"
#include "run/backup/leftover.h"
#include "support/characters.h"
#include "support/diagnostic_log.h"
#include "support/failure_notes.h"
#include "support/folder_utilities.h"
#include "support/name_case.h"
#include "support/platform.h"

bool IsLinkedFolder(const std::string& folder) {
  Platform& platform = CurrentPlatform();
  const std::size_t slash = LastSeparator(platform, folder);
  if (slash == std::string::npos) return false;
  const std::string parent = StripTrailingBackslash(folder.substr(0, slash).c_str());
  const std::string name = folder.substr(slash + 1);
  std::vector<DirectoryEntry> entries;
  if (platform.ListDirectory(parent, &entries) != ListResult::kListed) return false;
  for (const DirectoryEntry& entry : entries) {
    if (entry.isLink && SameNameIgnoringCase(entry.name, name)) return true;
  }
  return false;
}

bool LeftoverThere(const std::string& instDir) {
  const PreflightFinding finding = FindLeftover(instDir);
  if (finding.refusal == Refusal::kNone) return false;
  if (finding.refusal == Refusal::kRewriteCopyThere) {
    WriteLogF("copy %s of an earlier rewrite exists already\n", finding.path.c_str());
    return true;
  }
  if (finding.refusal == Refusal::kManifestLeft) {
    WriteLogF("backup manifest %s exists already\n", finding.path.c_str());
    return true;
  }
  WriteLogF("backup folder of %s exists already\n", finding.owner.c_str());
  WriteLogF("Backup failed %s\n", finding.owner.c_str());
  return true;
}

namespace {

bool CopyToPartialWatched(const std::string& folder, const CopyDirWatch& watch) {
  const std::string partial = PartialBackupPath(folder);
  bool copied = false;
  if (IsLinkedFolder(folder)) {
    LogFailureF("failed to copy link %s\n", folder.c_str());
  } else {
    const CopyDirResult copy = CopyDir(folder.c_str(), partial.c_str(), watch);
    copied = copy == CopyDirResult::kOk;
    // A partial folder that could not be created is not this call's.
    if (!copied && copy != CopyDirResult::kNotCreated) {
      static_cast<void>(DeleteDir(partial.c_str(), RefusedFile::kClearReadOnly));
    }
  }
  if (!copied) WriteLogF("Backup failed %s\n", folder.c_str());
  return copied;
}

}  // namespace

bool CopyToPartialBackup(const std::string& folder, const std::function<void()>& onFileCopied) {
  CopyDirWatch watch;
  if (onFileCopied)
    watch.fileCopied = [&](const std::string&, const CopiedFile&) { onFileCopied(); };
  return CopyToPartialWatched(folder, watch);
}

bool NamePartialBackup(const std::string& folder) {
  if (RenameDir(PartialBackupPath(folder).c_str(), BackupPath(folder).c_str()) ==
      RenameDirResult::kOk) {
    return true;
  }
  static_cast<void>(DeleteDir(PartialBackupPath(folder).c_str(), RefusedFile::kClearReadOnly));
  WriteLogF("Backup failed %s\n", folder.c_str());
  return false;
}

bool BackupCopies::CopyToPartial(const std::string& suffix,
                                 const std::function<void()>& onFileCopied) {
  // Named as the manifest names them, under the backup's name: the copy is
  // made as "~bu" and described as the "_bu" it becomes.
  const std::string named = suffix + kBackupSuffix;
  const std::size_t before = made_.size();
  ManifestEntry top;
  top.path = named;
  top.kind = ManifestEntry::Kind::kFolder;
  made_.push_back(top);
  CopyDirWatch watch;
  watch.wantsContent = true;
  watch.folderMade = [&](const std::string& below) {
    ManifestEntry entry;
    entry.path = named + below;
    entry.kind = ManifestEntry::Kind::kFolder;
    made_.push_back(std::move(entry));
  };
  watch.fileCopied = [&](const std::string& below, const CopiedFile& copied) {
    ManifestEntry entry;
    entry.path = named + below;
    entry.kind = ManifestEntry::Kind::kFile;
    entry.size = copied.size;
    entry.checksum = copied.checksum;
    made_.push_back(std::move(entry));
    if (onFileCopied) onFileCopied();
  };
  const bool copied = CopyToPartialWatched(instDir_ + suffix, watch);
  // A copy taken away again holds nothing.
  if (!copied) made_.resize(before);
  return copied;
}

bool BackupCopies::NameProven(const std::vector<std::string>& folders, const std::string& runId,
                              const std::string& folderIdentity, std::string* checksum) {
  Manifest manifest;
  manifest.runId = runId;
  manifest.folderIdentity = folderIdentity;
  manifest.entries = made_;
  if (!WriteManifest(instDir_, manifest, checksum)) return false;
  for (const std::string& suffix : folders) {
    const std::string folder = instDir_ + suffix;
    if (RenameDir(PartialBackupPath(folder).c_str(), BackupPath(folder).c_str()) !=
        RenameDirResult::kOk) {
      WriteLogF("Backup failed %s\n", folder.c_str());
      return false;
    }
  }
  return true;
}
