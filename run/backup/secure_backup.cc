#include "run/backup/secure_backup.h"

#include <algorithm>
#include <vector>

#include "run/backup/backup_paths.h"
#include "run/backup/file_comparison.h"
#include "support/diagnostic_log.h"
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

// The entries of `folder` a backup holds copies of: not a link, and not a
// name the code page cannot hold (the backup refuses both, and the
// rollback's deletion reports them). False, logged, when the folder cannot
// be listed.
bool ListCopiedEntries(Platform& platform, const std::string& folder,
                       std::vector<DirectoryEntry>* entries) {
  if (platform.ListDirectory(folder, entries) != ListResult::kListed) {
    WriteLogF("failed to FindFile %s\n", folder.c_str());
    return false;
  }
  entries->erase(std::remove_if(entries->begin(), entries->end(),
                                [](const DirectoryEntry& entry) {
                                  return !entry.nameInCodePage || entry.isLink;
                                }),
                 entries->end());
  return true;
}

// Makes every copy in `backup` (below the install folder at `suffix`) that
// the apply never writes equal to its original in `folder`.
bool Repair(Platform& platform, const std::string& folder, const std::string& backup,
            const std::string& suffix) {
  std::vector<DirectoryEntry> entries;
  if (!ListCopiedEntries(platform, folder, &entries)) return false;
  bool whole = true;
  for (const DirectoryEntry& entry : entries) {
    const std::string original = folder + "\\" + entry.name;
    const std::string copy = backup + "\\" + entry.name;
    const std::string entrySuffix = suffix + "\\" + entry.name;
    if (entry.isDirectory) {
      const int mode = platform.StatMode(copy);
      if (mode == -1 && !platform.MakeDirectory(copy)) {
        WriteLogF("failed to CreateDirectory %s\n", copy.c_str());
        whole = false;
        continue;
      }
      if (!Repair(platform, original, copy, entrySuffix)) whole = false;
      continue;
    }
    if (WrittenByApply(entrySuffix)) continue;
    switch (CompareFiles(platform, original, copy)) {
      case Comparison::kSame:
        continue;
      case Comparison::kUnreadable:
        WriteLogF("failed to read %s\n", original.c_str());
        whole = false;
        continue;
      case Comparison::kDifferent:
        break;
    }
    // Made anew rather than written over, so that it takes the original's
    // attributes as the backup's copies did (a copy over an existing file
    // keeps that file's own under Wine).
    if (platform.StatMode(copy) != -1 &&
        !(platform.MakeWritable(copy) && platform.RemoveFile(copy))) {
      WriteLogF("failed to DeleteFile %s\n", copy.c_str());
      whole = false;
      continue;
    }
    if (!platform.CopyFileOver(original, copy)) {
      WriteLogF("failed to CopyFile %s to %s\n", original.c_str(), copy.c_str());
      whole = false;
      continue;
    }
    WriteLogF("repaired backup copy %s\n", copy.c_str());
  }
  return whole;
}

// Starts flushing every file below `backup`. A read-only file cannot be
// opened for writing, which a flush needs: it is made writable for the
// flush and listed in `madeWritable`, for its attribute to be set again
// once the batch is flushed (one after another, each would wait for the
// disk on its own).
bool FlushAll(Platform& platform, const std::string& backup, FlushBatch* batch,
              std::vector<std::string>* madeWritable) {
  std::vector<DirectoryEntry> entries;
  if (!ListCopiedEntries(platform, backup, &entries)) return false;
  bool flushed = true;
  for (const DirectoryEntry& entry : entries) {
    const std::string path = backup + "\\" + entry.name;
    if (entry.isDirectory) {
      if (!FlushAll(platform, path, batch, madeWritable)) flushed = false;
      continue;
    }
    const int mode = platform.StatMode(path);
    if (IsReadOnlyMode(mode)) {
      madeWritable->reserve(madeWritable->size() + 1);
      if (!platform.MakeWritable(path)) {
        WriteLogF("failed to flush %s\n", path.c_str());
        flushed = false;
        continue;
      }
      madeWritable->push_back(path);
    }
    batch->Add(path);
  }
  return flushed;
}

}  // namespace

bool SecureBackup(const std::string& instDir, const std::string& suffix) {
  Platform& platform = CurrentPlatform();
  const std::string folder = instDir + suffix;
  const std::string backup = BackupPath(folder);
  const int mode = platform.StatMode(folder);
  bool secured =
      mode == -1 || (mode & kModeDirectory) == 0 || Repair(platform, folder, backup, suffix);
  FlushBatch batch;
  std::vector<std::string> madeWritable;
  if (!FlushAll(platform, backup, &batch, &madeWritable)) secured = false;
  for (const std::string& path : batch.Wait()) {
    WriteLogF("failed to flush %s\n", path.c_str());
    secured = false;
  }
  for (const std::string& path : madeWritable) {
    if (!platform.MakeReadOnly(path)) {
      WriteLogF("failed to flush %s\n", path.c_str());
      secured = false;
    }
  }
  if (!secured) WriteLogF("backup %s cannot be made whole and durable\n", backup.c_str());
  return secured;
}
