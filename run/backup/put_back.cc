#include "run/backup/put_back.h"

#include <algorithm>
#include <map>

#include "run/backup/backup_paths.h"
#include "run/backup/durable_backup.h"
#include "run/backup/file_comparison.h"
#include "run/state/run_journal.h"
#include "support/diagnostic_log.h"
#include "support/flush_batch.h"
#include "support/folder_utilities.h"
#include "support/install_layout.h"
#include "support/name_case.h"
#include "support/path_status.h"
#include "support/platform.h"

namespace {

// Rule 8: the rollback changes the folder only while its path still names
// the folder the run took.
bool StillOurs(RunJournal* journal) { return journal->StillInTheFolder(); }

// Names as Windows matches them (support/name_case.h). An install's file
// may be named in another case than the layout's name that the apply opened
// it by; it must count as that file, never as one the run made. Each name as the layout (or the
// apply) spells it, to the name it has on the disk.
using NameSet = std::map<std::string, std::string, NameLessIgnoringCase>;

// The plain files directly in `folder` by name; false, logged, when it
// cannot be listed (a name's absence must be known, not guessed from a
// failed look-up).
bool ListFiles(Platform& platform, const std::string& folder, NameSet* files) {
  std::vector<DirectoryEntry> entries;
  if (platform.ListDirectory(folder, &entries) != ListResult::kListed) {
    WriteLogF("failed to FindFile %s\n", folder.c_str());
    return false;
  }
  for (const DirectoryEntry& entry : entries) {
    if (!entry.isDirectory && !entry.isLink) files->emplace(entry.name, entry.name);
  }
  return true;
}

// Removes a file the apply wrote, read-only or not.
bool RemoveWritten(Platform& platform, const std::string& path) {
  const int mode = platform.StatMode(path);
  if ((IsReadOnlyMode(mode) && !platform.MakeWritable(path)) || !platform.RemoveFile(path)) {
    WriteLogF("failed to DeleteFile %s\n", path.c_str());
    return false;
  }
  return true;
}

// The flushes of the files copied back, and those made writable for their
// flush, whose attribute is set again once the batch is on the disk (a
// flush needs its file open for writing).
struct PutBackFlushes {
  FlushBatch batch;
  std::vector<std::string> madeWritable;
};

// What one configuration folder and its backup hold directly.
struct FolderFiles {
  NameSet inFolder;
  NameSet inBackup;
};

// Makes the file `name` of `folder` (written over by the apply) what its
// copy in `backup` holds, or takes it away when the backup holds no such
// file. A file copied anew gets its flush started; one that is still, or
// again, the original needs none: it has been on the disk since before the
// run.
bool PutBackFile(Platform& platform, const std::string& folder, const std::string& backup,
                 const std::string& name, const FolderFiles& files, PutBackFlushes* flushes) {
  const std::string file = folder + "\\" + name;
  const std::string rewriteCopy = file + kRewriteCopySuffix;
  const bool fileThere = files.inFolder.count(name) != 0;
  const bool rewriteCopyThere = files.inFolder.count(name + kRewriteCopySuffix) != 0;
  const auto held = files.inBackup.find(name);
  if (held == files.inBackup.end()) {
    // The folder had no such file when it was backed up: the run made it.
    const bool removed = !fileThere || RemoveWritten(platform, file);
    return (!rewriteCopyThere || RemoveWritten(platform, rewriteCopy)) && removed;
  }
  // The file comes back under the name its original had.
  const std::string copy = backup + "\\" + held->second;
  const std::string restored = folder + "\\" + held->second;
  // A rewrite copy is the original the rewrite moved aside (none was there
  // when the run began): it takes its name back.
  if (rewriteCopyThere) {
    if (fileThere && !RemoveWritten(platform, file)) return false;
    if (!platform.MoveNoReplace(rewriteCopy, restored)) {
      WriteLogF("failed to rename %s to %s\n", rewriteCopy.c_str(), restored.c_str());
      return false;
    }
  }
  switch (CompareFiles(platform, copy, restored)) {
    case Comparison::kSame:
      return true;
    case Comparison::kUnreadable:
      WriteLogF("failed to read %s\n", copy.c_str());
      return false;
    case Comparison::kDifferent:
      break;
  }
  // Made anew rather than written over, so that it takes the copy's
  // attributes (a copy over an existing file keeps that file's own under
  // Wine).
  if ((fileThere || rewriteCopyThere) && !RemoveWritten(platform, file)) return false;
  if (!platform.CopyFileOver(copy, restored)) {
    WriteLogF("failed to CopyFile %s to %s\n", copy.c_str(), restored.c_str());
    return false;
  }
  const int mode = platform.StatMode(restored);
  if (mode == -1) {
    WriteLogF("failed to flush %s\n", restored.c_str());
    return false;
  }
  if ((mode & kModeWritable) == 0) {
    flushes->madeWritable.reserve(flushes->madeWritable.size() + 1);
    if (!platform.MakeWritable(restored)) {
      WriteLogF("failed to flush %s\n", restored.c_str());
      return false;
    }
    flushes->madeWritable.push_back(restored);
  }
  flushes->batch.Add(restored);
  return true;
}

}  // namespace

bool PutBackWrittenFiles(const std::string& instDir, const std::vector<std::string>& folders,
                         RunJournal* journal) {
  Platform& platform = CurrentPlatform();
  bool whole = true;
  PutBackFlushes flushes;
  for (const std::string& suffix : folders) {
    if (!StillOurs(journal)) return false;
    const std::string inFolder = suffix + "\\";
    const std::string folder = instDir + suffix;
    const std::string backup = BackupPath(folder);
    FolderFiles files;
    if (!ListFiles(platform, folder, &files.inFolder) ||
        !ListFiles(platform, backup, &files.inBackup)) {
      whole = false;
      continue;
    }
    for (const std::string& written : RewrittenFileSuffixes()) {
      // The files the apply writes stand directly in their folder.
      if (written.compare(0, inFolder.size(), inFolder) != 0 ||
          written.find('\\', inFolder.size()) != std::string::npos) {
        continue;
      }
      if (!StillOurs(journal)) return false;
      if (!PutBackFile(platform, folder, backup, written.substr(inFolder.size()), files,
                       &flushes)) {
        whole = false;
      }
    }
  }
  if (!AllFlushed(flushes.batch.Wait())) whole = false;
  if (!StillOurs(journal)) return false;
  for (const std::string& path : flushes.madeWritable) {
    if (!platform.MakeReadOnly(path)) {
      WriteLogF("failed to flush %s\n", path.c_str());
      whole = false;
    }
  }
  return whole;
}

bool DiscardBackups(const std::string& instDir, const std::vector<std::string>& folders,
                    RunJournal* journal) {
  Platform& platform = CurrentPlatform();
  bool discarded = true;
  for (const std::string& suffix : folders) {
    if (!StillOurs(journal)) return false;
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
    if (!StillOurs(journal)) return false;
    if (platform.StatMode(partial) != -1 &&
        DeleteDir(partial.c_str(), RefusedFile::kClearReadOnly) != DeleteDirResult::kOk) {
      discarded = false;
    }
  }
  return discarded;
}
