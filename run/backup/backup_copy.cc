#include "run/backup/backup_copy.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "run/backup/backup_manifest.h"
#include "run/backup/backup_paths.h"
#include "run/backup/leftover.h"
#include "support/characters.h"
#include "support/diagnostic_log.h"
#include "support/failure_notes.h"
#include "support/folder_utilities.h"
#include "support/name_case.h"
#include "support/platform.h"

// Looks the folder up in its parent's listing, where the link flag is. For "a/b" it lists "a" and
// seeks "b"; a trailing separator would leave an empty name to seek. False also covers a path
// without separator and a parent that cannot be listed, so it does not prove a plain folder.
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

// Any finding but kNone counts as a leftover; kinds without a branch of their own are logged as an
// existing backup folder.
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
    watch.fileCopied = [&](const std::string&, const std::string&, const CopiedFile&) {
      onFileCopied();
    };
  return CopyToPartialWatched(folder, watch);
}

bool NamePartialBackup(const std::string& folder) {
  if (RenameDir(PartialBackupPath(folder).c_str(), BackupPath(folder).c_str()) ==
      RenameDirResult::kOk) {
    return true;
  }
  // After a failed rename the partial copy is given up, so another try has to start with copying
  // again.
  static_cast<void>(DeleteDir(PartialBackupPath(folder).c_str(), RefusedFile::kClearReadOnly));
  WriteLogF("Backup failed %s\n", folder.c_str());
  return false;
}

BackupCopies::BackupCopies(std::string instDir) : instDir_(std::move(instDir)) {}

namespace {

// `at` as an index of the compact record; a backup too large to be indexed
// so fails as one without memory would.
std::uint32_t Index(std::size_t at) {
  if (at > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("backup too large");
  return static_cast<std::uint32_t>(at);
}

// Whether the text a1 followed by a2 comes before b1 followed by b2, as
// std::string's comparison of the joined texts says, without joining them.
bool JoinedLess(std::string_view a1, std::string_view a2, std::string_view b1,
                std::string_view b2) {
  bool aSecond = false;
  bool bSecond = false;
  for (;;) {
    if (a1.empty() && !aSecond) {
      a1 = a2;
      aSecond = true;
      continue;
    }
    if (b1.empty() && !bSecond) {
      b1 = b2;
      bSecond = true;
      continue;
    }
    if (a1.empty() || b1.empty()) return a1.empty() && !b1.empty();
    const std::size_t n = std::min(a1.size(), b1.size());
    const int order = a1.substr(0, n).compare(b1.substr(0, n));
    if (order != 0) return order < 0;
    a1.remove_prefix(n);
    b1.remove_prefix(n);
  }
}

}  // namespace

bool BackupCopies::CopyToPartial(const std::string& suffix,
                                 const std::function<void()>& onFileCopied) {
  // Named as the manifest names them, under the backup's name: the copy is
  // made as "~bu" and described as the "_bu" it becomes.
  const std::string named = suffix + kBackupSuffix;
  const std::size_t foldersBefore = folders_.size();
  const std::size_t namesBefore = names_.size();
  const std::size_t madeBefore = made_.size();
  // Each folder made, by its name below the copy, for the files in it.
  std::unordered_map<std::string, std::uint32_t> folderOf;
  const auto addFolder = [&](const std::string& below) {
    Made folder;
    folder.folder = Index(folders_.size());
    folderOf[below] = folder.folder;
    folders_.push_back(named + below);
    made_.push_back(folder);
  };
  addFolder(std::string());
  CopyDirWatch watch;
  watch.wantsContent = true;
  watch.pool = &pool_;
  watch.folderMade = addFolder;
  watch.fileCopied = [&](const std::string& below, const std::string& name,
                         const CopiedFile& copied) {
    Made file;
    file.size = copied.size;
    file.checksum = copied.checksum;
    file.folder = folderOf.at(below);
    file.nameAt = Index(names_.size());
    file.nameSize = Index(name.size() + 1);
    names_ += '\\';
    names_ += name;
    made_.push_back(file);
    if (onFileCopied) onFileCopied();
  };
  const bool copied = CopyToPartialWatched(instDir_ + suffix, watch);
  // A copy taken away again holds nothing.
  if (!copied) {
    folders_.resize(foldersBefore);
    names_.resize(namesBefore);
    made_.resize(madeBefore);
  }
  return copied;
}

std::vector<std::uint32_t> BackupCopies::InPathOrder() const {
  std::vector<std::uint32_t> order(made_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  const std::string_view names(names_);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const Made& x = made_[a];
    const Made& y = made_[b];
    return JoinedLess(folders_[x.folder], names.substr(x.nameAt, x.nameSize), folders_[y.folder],
                      names.substr(y.nameAt, y.nameSize));
  });
  return order;
}

bool BackupCopies::NameProven(const std::vector<std::string>& folders, const std::string& runId,
                              const std::string& folderIdentity, std::string* checksum) {
  const std::vector<std::uint32_t> order = InPathOrder();
  std::size_t next = 0;
  const auto entries = [&](ManifestEntry* entry) {
    if (next == order.size()) return false;
    const Made& made = made_[order[next++]];
    entry->path.assign(folders_[made.folder]).append(names_, made.nameAt, made.nameSize);
    entry->kind = made.nameSize == 0 ? ManifestEntry::Kind::kFolder : ManifestEntry::Kind::kFile;
    entry->size = made.size;
    entry->checksum = made.checksum;
    return true;
  };
  if (!WriteManifest(instDir_, runId, folderIdentity, entries, checksum)) return false;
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
