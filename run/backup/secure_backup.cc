#include "run/backup/secure_backup.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "run/backup/backup_paths.h"
#include "run/backup/file_comparison.h"
#include "support/diagnostic_log.h"
#include "support/failure_notes.h"
#include "support/install_layout.h"
#include "support/platform.h"
#include "support/work_pool.h"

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

// What a task did to one file: the line it leaves in the log ("" for
// none), and whether that line tells of a failure.
struct FileOutcome {
  bool failed = false;
  std::string line;
};
FileOutcome Failed(std::string line) { return {true, std::move(line)}; }
FileOutcome Done(std::string line = std::string()) { return {false, std::move(line)}; }

// The files of one folder on the pool. Each task writes only its own
// outcome; the outcomes are logged on the caller's thread, in the order of
// the listing, once every task of the folder is over (the log is written
// from one thread). The folder's handles must outlive the tasks: Finish
// waits for them, and so does the destructor when an exception leaves
// first.
class FolderTasks {
 public:
  explicit FolderTasks(WorkPool* pool) : pool_(*pool) {}
  ~FolderTasks() {
    try {
      pool_.Wait();
    } catch (...) {
      // Thrown again by nobody: the exception that left first is the one
      // that ends the step.
    }
  }
  FolderTasks(const FolderTasks&) = delete;
  FolderTasks& operator=(const FolderTasks&) = delete;

  // Room for `count` outcomes, before the first task is given.
  void Expect(std::size_t count) { outcomes_.resize(count); }
  // Runs `task` on the pool; what it returns is outcome `index`.
  template <typename Task>
  void Submit(std::size_t index, Task task) {
    FileOutcome* outcome = &outcomes_[index];
    pool_.Submit([outcome, task] { *outcome = task(); });
  }
  // Waits for the folder's tasks and logs each failure; true when there
  // was none.
  [[nodiscard]] bool Finish() {
    pool_.Wait();
    bool all = true;
    for (const FileOutcome& outcome : outcomes_) {
      // A repair's line is news, a failure's is noted for the run's reason.
      if (!outcome.line.empty() && outcome.failed) LogFailureF("%s", outcome.line.c_str());
      if (!outcome.line.empty() && !outcome.failed) WriteLog(outcome.line.c_str());
      if (outcome.failed) all = false;
    }
    return all;
  }

 private:
  WorkPool& pool_;
  // One slot a task, made before any task runs: never moved meanwhile.
  std::vector<FileOutcome> outcomes_;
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

// One backup being secured: what every task of it shares.
struct Securing {
  Platform& platform = CurrentPlatform();
  WorkPool pool;
  // Set by the first task that finds a folder moved away from its path:
  // what was compared by path was then not the folder held, and nothing
  // more is compared or copied anywhere in the backup.
  std::atomic<bool> moved{false};
};

// Compares the copy of `name` with its original and makes it again where
// it differs. On a worker of the pool.
FileOutcome RepairFile(Securing* securing, FileHandle folder, const std::string& folderPath,
                       FileHandle backup, const std::string& backupPath, const std::string& name) {
  Platform& platform = securing->platform;
  if (securing->moved) return Failed(std::string());
  const std::string original = folderPath + "\\" + name;
  const std::string copy = backupPath + "\\" + name;
  const Comparison comparison = CompareFiles(platform, original, copy);
  // The two open folders still stand at their paths: what was compared by
  // path was the content of the folders held.
  if (!platform.IsSameFile(folder, folderPath) || !platform.IsSameFile(backup, backupPath)) {
    securing->moved = true;
    return Failed("folder " + folderPath + " or " + backupPath + " was moved\n");
  }
  switch (comparison) {
    case Comparison::kSame:
      return Done();
    case Comparison::kUnreadable:
      return Failed("failed to read " + original + "\n");
    case Comparison::kDifferent:
      break;
  }
  // Made anew rather than written over, so that it takes the original's
  // attributes as the backup's copies did (a copy over an existing file
  // keeps that file's own under Wine). A name that is not there fails to
  // be removed: the copy's absence is what the copy below needs.
  if (platform.RemoveChildFile(backup, name) != ChildResult::kDone &&
      platform.MakeChildWritable(backup, name) &&
      platform.RemoveChildFile(backup, name) != ChildResult::kDone) {
    return Failed("failed to DeleteFile " + copy + "\n");
  }
  if (!platform.CopyChildFile(folder, backup, name, false)) {
    return Failed("failed to CopyFile " + original + " to " + copy + "\n");
  }
  return Done("repaired backup copy " + copy + "\n");
}

// Makes every copy in the open `backup` (below the install folder at
// `suffix`) that the apply never writes equal to its original in the open
// `folder`. The files are compared by path, each comparison confirmed by
// the folders still standing there; every change goes through the handles.
bool Repair(Securing* securing, FileHandle folder, const std::string& folderPath, FileHandle backup,
            const std::string& backupPath, const std::string& suffix) {
  Platform& platform = securing->platform;
  std::vector<DirectoryEntry> entries;
  if (!ListCopiedEntries(platform, folder, folderPath, &entries)) return false;
  bool whole = true;
  {
    FolderTasks files(&securing->pool);
    files.Expect(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const DirectoryEntry& entry = entries[i];
      if (entry.isDirectory || WrittenByApply(suffix + "\\" + entry.name)) continue;
      if (securing->moved) break;
      const std::string name = entry.name;
      files.Submit(i, [securing, folder, &folderPath, backup, &backupPath, name] {
        return RepairFile(securing, folder, folderPath, backup, backupPath, name);
      });
    }
    if (!files.Finish()) whole = false;
  }
  for (const DirectoryEntry& entry : entries) {
    if (!entry.isDirectory) continue;
    if (securing->moved) return false;
    const std::string original = folderPath + "\\" + entry.name;
    const std::string copy = backupPath + "\\" + entry.name;
    FileHandle subfolder = kNoFile;
    if (platform.OpenChildFolder(folder, entry.name, &subfolder) != ChildResult::kDone) {
      LogFailureF("failed to FindFile %s\n", original.c_str());
      whole = false;
      continue;
    }
    const HeldFolder heldFolder(platform, subfolder);
    const HeldFolder heldCopy(platform, BackupSubfolder(platform, backup, entry.name, copy));
    if (heldCopy.handle() == kNoFile || !Repair(securing, subfolder, original, heldCopy.handle(),
                                                copy, suffix + "\\" + entry.name)) {
      whole = false;
    }
  }
  return whole && !securing->moved;
}

// Flushes every file below the open `backup` (at `path`), many at once.
bool FlushAll(Securing* securing, FileHandle backup, const std::string& path) {
  Platform& platform = securing->platform;
  std::vector<DirectoryEntry> entries;
  if (!ListCopiedEntries(platform, backup, path, &entries)) return false;
  bool flushed = true;
  {
    FolderTasks files(&securing->pool);
    files.Expect(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].isDirectory) continue;
      const std::string name = entries[i].name;
      files.Submit(i, [&platform, backup, &path, name] {
        return platform.FlushChildFile(backup, name)
                   ? Done()
                   : Failed("failed to flush " + path + "\\" + name + "\n");
      });
    }
    if (!files.Finish()) flushed = false;
  }
  for (const DirectoryEntry& entry : entries) {
    if (!entry.isDirectory) continue;
    const std::string entryPath = path + "\\" + entry.name;
    FileHandle subfolder = kNoFile;
    if (platform.OpenChildFolder(backup, entry.name, &subfolder) != ChildResult::kDone) {
      LogFailureF("failed to FindFile %s\n", entryPath.c_str());
      flushed = false;
      continue;
    }
    const HeldFolder held(platform, subfolder);
    if (!FlushAll(securing, subfolder, entryPath)) flushed = false;
  }
  return flushed;
}

}  // namespace

bool SecureBackup(const std::string& instDir, const std::string& suffix, BackupProof proof) {
  Securing securing;
  Platform& platform = securing.platform;
  const std::string folder = instDir + suffix;
  const std::string backup = BackupPath(folder);
  const HeldFolder heldBackup(platform, platform.OpenFolder(backup));
  if (heldBackup.handle() == kNoFile) {
    LogFailureF("failed to FindFile %s\n", backup.c_str());
    LogFailureF("backup %s cannot be made whole and durable\n", backup.c_str());
    return false;
  }
  bool secured = true;
  if (proof == BackupProof::kUnproven) {
    const HeldFolder heldFolder(platform, platform.OpenFolder(folder));
    // A folder that is not there has nothing to compare with: the backup
    // is all that is left of it. One that is there but cannot be opened
    // cannot vouch for its backup.
    const int mode = heldFolder.handle() == kNoFile ? platform.StatMode(folder) : kModeDirectory;
    if (mode != -1 && (mode & kModeDirectory) != 0) {
      secured = heldFolder.handle() != kNoFile &&
                Repair(&securing, heldFolder.handle(), folder, heldBackup.handle(), backup, suffix);
    }
  }
  // The flushes go through the held backup, which must still be the one
  // at its path: the path of a copy put in its place would be replaced by
  // a backup never flushed.
  if (!platform.IsSameFile(heldBackup.handle(), backup)) {
    LogFailureF("folder %s was moved\n", backup.c_str());
    secured = false;
  } else if (!FlushAll(&securing, heldBackup.handle(), backup)) {
    secured = false;
  }
  if (!secured) LogFailureF("backup %s cannot be made whole and durable\n", backup.c_str());
  return secured;
}
