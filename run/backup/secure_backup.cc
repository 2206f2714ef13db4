#include "run/backup/secure_backup.h"

#include <algorithm>
#include <vector>

#include "run/backup/backup_paths.h"
#include "run/backup/file_comparison.h"
#include "support/diagnostic_log.h"
#include "support/failure_notes.h"
#include "support/flush_batch.h"
#include "support/install_layout.h"
#include "support/path_status.h"
#include "support/platform.h"

namespace {

// What the apply writes below the install folder: the configuration files
// and markers, and the configuration files' "_cp" copies.
bool WrittenByApply(const std::string& suffix) {
  for (const std::string& written : RewrittenFileSuffixes()) {
    if (suffix == written || suffix == written + kRewriteCopySuffix) return true;
  }
  return false;
}

// A folder opened once (Platform::OpenFolder), closed when it goes: the
// entries of the folder and its backup are reached through it, so that a
// folder renamed and another put in its place meanwhile is never changed.
class HeldFolder {
 public:
  HeldFolder(Platform& platform, FileHandle handle) : platform_(platform), handle_(handle) {}
  ~HeldFolder() {
    if (handle_ != kNoFile) static_cast<void>(platform_.CloseFile(handle_));
  }
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  FileHandle handle() const { return handle_; }

 private:
  Platform& platform_;
  const FileHandle handle_;
};

// The entries of the open `folder` (at `path`) a backup holds copies of:
// not a link, and not a name the code page cannot hold (the backup refuses
// both, and the rollback's deletion reports them). False, logged, when the
// folder cannot be listed.
bool ListCopiedEntries(Platform& platform, FileHandle folder, const std::string& path,
                       std::vector<DirectoryEntry>* entries) {
  if (platform.ListFolder(folder, entries) != ListResult::kListed) {
    LogFailureF("failed to FindFile %s\n", path.c_str());
    return false;
  }
  entries->erase(std::remove_if(entries->begin(), entries->end(),
                                [](const DirectoryEntry& entry) {
                                  return !entry.nameInCodePage || entry.isLink;
                                }),
                 entries->end());
  return true;
}

// The sub-folder `name` of the open `backup`, made when it is missing;
// kNoFile, logged, when it cannot be made or opened (a link in its place
// included: nothing is copied through one).
FileHandle BackupSubfolder(Platform& platform, FileHandle backup, const std::string& name,
                           const std::string& path) {
  FileHandle child = kNoFile;
  const ChildResult opened = platform.OpenChildFolder(backup, name, &child);
  if (opened == ChildResult::kDone) return child;
  if (opened == ChildResult::kFailed && platform.MakeChildFolder(backup, name) &&
      platform.OpenChildFolder(backup, name, &child) == ChildResult::kDone) {
    return child;
  }
  LogFailureF("failed to CreateDirectory %s\n", path.c_str());
  return kNoFile;
}

// The two open folders still stand at their paths: what was compared by
// path was the content of the folders held.
bool StillAt(Platform& platform, FileHandle folder, const std::string& folderPath,
             FileHandle backup, const std::string& backupPath) {
  if (platform.IsSameFile(folder, folderPath) && platform.IsSameFile(backup, backupPath)) {
    return true;
  }
  LogFailureF("folder %s or %s was moved\n", folderPath.c_str(), backupPath.c_str());
  return false;
}

// Makes every copy in the open `backup` (below the install folder at
// `suffix`) that the apply never writes equal to its original in the open
// `folder`. The files are compared by path, each comparison confirmed by
// the folders still standing there; every change goes through the handles.
bool Repair(Platform& platform, FileHandle folder, const std::string& folderPath, FileHandle backup,
            const std::string& backupPath, const std::string& suffix) {
  std::vector<DirectoryEntry> entries;
  if (!ListCopiedEntries(platform, folder, folderPath, &entries)) return false;
  bool whole = true;
  for (const DirectoryEntry& entry : entries) {
    const std::string original = folderPath + "\\" + entry.name;
    const std::string copy = backupPath + "\\" + entry.name;
    const std::string entrySuffix = suffix + "\\" + entry.name;
    if (entry.isDirectory) {
      FileHandle subfolder = kNoFile;
      if (platform.OpenChildFolder(folder, entry.name, &subfolder) != ChildResult::kDone) {
        LogFailureF("failed to FindFile %s\n", original.c_str());
        whole = false;
        continue;
      }
      const HeldFolder heldFolder(platform, subfolder);
      const HeldFolder heldCopy(platform, BackupSubfolder(platform, backup, entry.name, copy));
      if (heldCopy.handle() == kNoFile ||
          !Repair(platform, subfolder, original, heldCopy.handle(), copy, entrySuffix)) {
        whole = false;
      }
      continue;
    }
    if (WrittenByApply(entrySuffix)) continue;
    const Comparison comparison = CompareFiles(platform, original, copy);
    if (!StillAt(platform, folder, folderPath, backup, backupPath)) return false;
    switch (comparison) {
      case Comparison::kSame:
        continue;
      case Comparison::kUnreadable:
        LogFailureF("failed to read %s\n", original.c_str());
        whole = false;
        continue;
      case Comparison::kDifferent:
        break;
    }
    // Made anew rather than written over, so that it takes the original's
    // attributes as the backup's copies did (a copy over an existing file
    // keeps that file's own under Wine). A name that is not there fails to
    // be removed: the copy's absence is what the copy below needs.
    if (platform.RemoveChildFile(backup, entry.name) != ChildResult::kDone &&
        platform.MakeChildWritable(backup, entry.name) &&
        platform.RemoveChildFile(backup, entry.name) != ChildResult::kDone) {
      LogFailureF("failed to DeleteFile %s\n", copy.c_str());
      whole = false;
      continue;
    }
    if (!platform.CopyChildFile(folder, backup, entry.name, false)) {
      LogFailureF("failed to CopyFile %s to %s\n", original.c_str(), copy.c_str());
      whole = false;
      continue;
    }
    WriteLogF("repaired backup copy %s\n", copy.c_str());
  }
  return whole;
}

// Starts flushing every file below the open `backup` (at `path`). A
// read-only file cannot be opened for writing, which a flush needs: it is
// made writable for the flush and listed in `madeWritable`, for its
// attribute to be set again once the batch is flushed (one after another,
// each would wait for the disk on its own).
bool FlushAll(Platform& platform, FileHandle backup, const std::string& path, FlushBatch* batch,
              std::vector<std::string>* madeWritable) {
  std::vector<DirectoryEntry> entries;
  if (!ListCopiedEntries(platform, backup, path, &entries)) return false;
  bool flushed = true;
  for (const DirectoryEntry& entry : entries) {
    const std::string entryPath = path + "\\" + entry.name;
    if (entry.isDirectory) {
      FileHandle subfolder = kNoFile;
      if (platform.OpenChildFolder(backup, entry.name, &subfolder) != ChildResult::kDone) {
        LogFailureF("failed to FindFile %s\n", entryPath.c_str());
        flushed = false;
        continue;
      }
      const HeldFolder held(platform, subfolder);
      if (!FlushAll(platform, subfolder, entryPath, batch, madeWritable)) flushed = false;
      continue;
    }
    if (IsReadOnlyMode(platform.StatMode(entryPath))) {
      madeWritable->reserve(madeWritable->size() + 1);
      if (!platform.MakeChildWritable(backup, entry.name)) {
        LogFailureF("failed to flush %s\n", entryPath.c_str());
        flushed = false;
        continue;
      }
      madeWritable->push_back(entryPath);
    }
    batch->Add(entryPath);
  }
  return flushed;
}

}  // namespace

bool SecureBackup(const std::string& instDir, const std::string& suffix) {
  Platform& platform = CurrentPlatform();
  const std::string folder = instDir + suffix;
  const std::string backup = BackupPath(folder);
  const HeldFolder heldBackup(platform, platform.OpenFolder(backup));
  bool secured = heldBackup.handle() != kNoFile;
  if (!secured) LogFailureF("failed to FindFile %s\n", backup.c_str());
  const int mode = platform.StatMode(folder);
  if (secured && mode != -1 && (mode & kModeDirectory) != 0) {
    const HeldFolder heldFolder(platform, platform.OpenFolder(folder));
    secured = heldFolder.handle() != kNoFile &&
              Repair(platform, heldFolder.handle(), folder, heldBackup.handle(), backup, suffix);
  }
  FlushBatch batch;
  std::vector<std::string> madeWritable;
  // The flushes and the attributes set again go by path: each only while
  // the path still names the backup held (the path of a copy put in its
  // place is left alone, and the backup counts as not secured).
  if (heldBackup.handle() != kNoFile && !platform.IsSameFile(heldBackup.handle(), backup)) {
    LogFailureF("folder %s was moved\n", backup.c_str());
    secured = false;
  } else if (heldBackup.handle() != kNoFile &&
             !FlushAll(platform, heldBackup.handle(), backup, &batch, &madeWritable)) {
    secured = false;
  }
  for (const std::string& path : batch.Wait()) {
    LogFailureF("failed to flush %s\n", path.c_str());
    secured = false;
  }
  const bool stillThere = platform.IsSameFile(heldBackup.handle(), backup);
  for (const std::string& path : madeWritable) {
    if (!stillThere || !platform.MakeReadOnly(path)) {
      LogFailureF("failed to flush %s\n", path.c_str());
      secured = false;
    }
  }
  if (!secured) LogFailureF("backup %s cannot be made whole and durable\n", backup.c_str());
  return secured;
}
