#include "run/backup/put_back.h"

#include <map>

#include "run/backup/backup_paths.h"
#include "run/backup/file_comparison.h"
#include "run/backup/folder_guard.h"
#include "support/diagnostic_log.h"
#include "support/failure_notes.h"
#include "support/folder_utilities.h"
#include "support/install_layout.h"
#include "support/name_case.h"
#include "support/platform.h"

namespace {

// Names as Windows matches them (support/name_case.h). An install's file
// may be named in another case than the layout's name that the apply opened
// it by; it must count as that file, never as one the run made. Each name as the layout (or the
// apply) spells it, to the name it has on the disk.
using NameSet = std::map<std::string, std::string, NameLessIgnoringCase>;

// A configuration folder and its backup, each opened once: the files put
// back are reached through them, so that a folder renamed and another put
// in its place meanwhile is never changed.
class HeldPair {
 public:
  HeldPair(Platform& platform, const std::string& folder, const std::string& backup)
      : platform_(platform),
        folderPath_(folder),
        backupPath_(backup),
        folder_(platform.OpenFolder(folder)),
        backup_(platform.OpenFolder(backup)) {}
  ~HeldPair() {
    if (folder_ != kNoFile) static_cast<void>(platform_.CloseFile(folder_));
    if (backup_ != kNoFile) static_cast<void>(platform_.CloseFile(backup_));
  }
  HeldPair(const HeldPair&) = delete;
  HeldPair& operator=(const HeldPair&) = delete;

  FileHandle folder() const { return folder_; }
  FileHandle backup() const { return backup_; }
  std::string InFolder(const std::string& name) const { return folderPath_ + "\\" + name; }
  std::string InBackup(const std::string& name) const { return backupPath_ + "\\" + name; }
  const std::string& folderPath() const { return folderPath_; }
  const std::string& backupPath() const { return backupPath_; }

 private:
  Platform& platform_;
  const std::string folderPath_;
  const std::string backupPath_;
  const FileHandle folder_;
  const FileHandle backup_;
};

// The plain files directly in the open `folder` (at `path`) by name;
// false, logged, when it cannot be listed (a name's absence must be known,
// not guessed from a failed look-up).
bool ListFiles(Platform& platform, FileHandle folder, const std::string& path, NameSet* files) {
  std::vector<DirectoryEntry> entries;
  if (folder == kNoFile || platform.ListFolder(folder, &entries) != ListResult::kListed) {
    LogFailureF("failed to FindFile %s\n", path.c_str());
    return false;
  }
  for (const DirectoryEntry& entry : entries) {
    if (!entry.isDirectory && !entry.isLink) files->emplace(entry.name, entry.name);
  }
  return true;
}

// Removes a file the apply wrote, read-only or not.
bool RemoveWritten(Platform& platform, const HeldPair& held, const std::string& name) {
  ChildResult removed = platform.RemoveChildFile(held.folder(), name);
  if (removed == ChildResult::kFailed && platform.MakeChildWritable(held.folder(), name)) {
    removed = platform.RemoveChildFile(held.folder(), name);
  }
  if (removed != ChildResult::kDone) {
    LogFailureF("failed to DeleteFile %s\n", held.InFolder(name).c_str());
    return false;
  }
  return true;
}

// What one configuration folder and its backup hold directly.
struct FolderFiles {
  NameSet inFolder;
  NameSet inBackup;
};

// Makes the file `name` of the folder (written over by the apply) what its
// copy in the backup holds, or takes it away when the backup holds no such
// file. A file copied anew is on the disk when this returns; one that is
// still, or again, the original needs no flush: it has been on the disk
// since before the run.
bool PutBackFile(Platform& platform, const HeldPair& held, const std::string& name,
                 const FolderFiles& files) {
  const std::string rewriteCopy = name + kRewriteCopySuffix;
  const bool fileThere = files.inFolder.count(name) != 0;
  const bool rewriteCopyThere = files.inFolder.count(rewriteCopy) != 0;
  const auto inBackup = files.inBackup.find(name);
  if (inBackup == files.inBackup.end()) {
    // The folder had no such file when it was backed up: the run made it.
    const bool removed = !fileThere || RemoveWritten(platform, held, name);
    return (!rewriteCopyThere || RemoveWritten(platform, held, rewriteCopy)) && removed;
  }
  // The file comes back under the name its original had.
  const std::string& restored = inBackup->second;
  // A rewrite copy is the original the rewrite moved aside (none was there
  // when the run began): it takes its name back.
  if (rewriteCopyThere) {
    if (fileThere && !RemoveWritten(platform, held, name)) return false;
    if (!platform.MoveChildNoReplace(held.folder(), rewriteCopy, restored)) {
      LogFailureF("failed to rename %s to %s\n", held.InFolder(rewriteCopy).c_str(),
                  held.InFolder(restored).c_str());
      return false;
    }
  }
  switch (CompareFiles(platform, held.InBackup(restored), held.InFolder(restored))) {
    case Comparison::kSame:
      return true;
    case Comparison::kUnreadable:
      LogFailureF("failed to read %s\n", held.InBackup(restored).c_str());
      return false;
    case Comparison::kDifferent:
      break;
  }
  // Made anew rather than written over, so that it takes the copy's
  // attributes (a copy over an existing file keeps that file's own under
  // Wine), and flushed before the read-only attribute and the handle go.
  if ((fileThere || rewriteCopyThere) && !RemoveWritten(platform, held, name)) return false;
  if (!platform.CopyChildFile(held.backup(), held.folder(), restored, true)) {
    LogFailureF("failed to CopyFile %s to %s\n", held.InBackup(restored).c_str(),
                held.InFolder(restored).c_str());
    return false;
  }
  return true;
}

}  // namespace

bool PutBackWrittenFiles(const std::string& instDir, const std::vector<std::string>& folders,
                         FolderGuard* guard) {
  Platform& platform = CurrentPlatform();
  bool whole = true;
  for (const std::string& suffix : folders) {
    if (!guard->StillInTheFolder()) return false;
    const std::string inFolder = suffix + "\\";
    const std::string folder = instDir + suffix;
    const HeldPair held(platform, folder, BackupPath(folder));
    FolderFiles files;
    if (!ListFiles(platform, held.folder(), held.folderPath(), &files.inFolder) ||
        !ListFiles(platform, held.backup(), held.backupPath(), &files.inBackup)) {
      whole = false;
      continue;
    }
    for (const std::string& written : RewrittenFileSuffixes()) {
      // The files the apply writes stand directly in their folder.
      if (written.compare(0, inFolder.size(), inFolder) != 0 ||
          written.find('\\', inFolder.size()) != std::string::npos) {
        continue;
      }
      if (!guard->StillInTheFolder()) return false;
      if (!PutBackFile(platform, held, written.substr(inFolder.size()), files)) whole = false;
    }
  }
  return whole;
}

bool DiscardBackups(const std::string& instDir, const std::vector<std::string>& folders,
                    FolderGuard* guard) {
  Platform& platform = CurrentPlatform();
  bool discarded = true;
  for (const std::string& suffix : folders) {
    if (!guard->StillInTheFolder()) return false;
    const std::string folder = instDir + suffix;
    const std::string backup = BackupPath(folder);
    const std::string partial = PartialBackupPath(folder);
    // Rule 2: under its backup name a backup is whole; it is taken apart
    // only under its partial name.
    if (platform.StatMode(backup) != -1 &&
        RenameDir(backup.c_str(), partial.c_str()) != RenameDirResult::kOk) {
      discarded = false;
      continue;
    }
    if (!guard->StillInTheFolder()) return false;
    if (platform.StatMode(partial) != -1 &&
        DeleteDir(partial.c_str(), RefusedFile::kClearReadOnly) != DeleteDirResult::kOk) {
      discarded = false;
    }
  }
  return discarded;
}
