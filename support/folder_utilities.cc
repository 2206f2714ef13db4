#include "support/folder_utilities.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "support/characters.h"
#include "support/diagnostic_log.h"
#include "support/failure_notes.h"
#include "support/folder_spread.h"
#include "support/platform.h"
#include "support/windows_names.h"
#include "support/work_pool.h"

namespace {

std::string EntryPath(const std::string& folder, const std::string& name) {
  return folder + "\\" + name;
}

// "\\" followed by at most one more backslash ("\\", "\\server\"): the
// system's path functions take such a text for a root, and so keep its
// trailing backslash; "\\server\share\" is no root and loses it.
bool IsNetworkRoot(Platform& platform, const std::string& text) {
  if (text.size() < 2 || text[0] != '\\' || text[1] != '\\') return false;
  int backslashes = 0;
  for (std::size_t i = 2; i < text.size(); i = CharacterEnd(platform, text, i)) {
    if (IsSeparatorAt(platform, text, i) && text[i] == '\\' && ++backslashes > 1) return false;
  }
  return true;
}

}  // namespace

std::string StripTrailingBackslash(const char* path) {
  std::string text = path != nullptr ? path : "";
  if (text.size() > kMaxPath || text.empty()) {
    return text;
  }
  // A final 0x5C may be the second byte of ソ or 表, and that is part of the
  // name, not a separator.
  Platform& platform = CurrentPlatform();
  const std::size_t last = LastCharacterStart(platform, text);
  if (last + 1 != text.size() || text[last] != '\\') {
    return text;
  }
  // A root ("\", "C:\", or a network root "\\server\") keeps its
  // backslash: without it the path would name something else.
  if (text.size() == 1 || IsNetworkRoot(platform, text)) {
    return text;
  }
  if (text.size() == 3 && text[1] == ':' && CharacterEnd(platform, text, 0) == 1) {
    return text;
  }
  text.pop_back();
  return text;
}

namespace {

// A folder's parent and its own name: "C:\PV\dfa" is "dfa" in "C:\PV",
// "C:\dfa" is "dfa" in "C:\". False for a root or a bare name.
bool SplitParent(Platform& platform, const std::string& path, std::string* parent,
                 std::string* name) {
  const std::size_t slash = LastSeparator(platform, path);
  if (slash == std::string::npos || slash + 1 >= path.size()) return false;
  const bool parentIsRoot = slash == 0 || path[slash - 1] == ':';
  *parent = path.substr(0, parentIsRoot ? slash + 1 : slash);
  *name = path.substr(slash + 1);
  return true;
}

// A folder open for the calls on its entries, closed when it goes.
class OpenFolderHandle {
 public:
  OpenFolderHandle(Platform& platform, FileHandle file) : platform_(platform), file_(file) {}
  ~OpenFolderHandle() { Close(); }
  OpenFolderHandle(const OpenFolderHandle&) = delete;
  OpenFolderHandle& operator=(const OpenFolderHandle&) = delete;

  FileHandle get() const { return file_; }
  // The handle, now the caller's to close.
  FileHandle Release() {
    const FileHandle file = file_;
    file_ = kNoFile;
    return file;
  }
  void Close() {
    if (file_ != kNoFile) static_cast<void>(platform_.CloseFile(file_));
    file_ = kNoFile;
  }

 private:
  Platform& platform_;
  FileHandle file_;
};

// Whether the sub-folder `name` of the open `parent` is still the folder
// open as `folder` (the same identity), asked relative to the parent.
bool NamesOpenFolder(Platform& platform, FileHandle parent, const std::string& name,
                     FileHandle folder) {
  FileHandle again = kNoFile;
  if (platform.OpenChildFolder(parent, name, &again) != ChildResult::kDone) return false;
  const std::string identity = platform.IdentityOf(again);
  static_cast<void>(platform.CloseFile(again));
  return !identity.empty() && identity == platform.IdentityOf(folder);
}

// A link the listing does not show as one (a Unix symbolic link under
// Wine): deleting it by its name would delete what it points to, or empty
// that folder, outside the configuration folder. It stays, and so does the
// folder, for the administrator to remove the link.
std::string ThroughLinkLine(const std::string& path) {
  return "failed to delete " + path +
         ": it is a link to a file or folder elsewhere, which deleting it would delete\n";
}

void LogThroughLink(const std::string& path) { LogFailureF("%s", ThroughLinkLine(path).c_str()); }

// One level of a copy: the folder copied from and the new folder copied
// into, both held open, with their paths for the log. The tasks copying its
// files share it, so that it stays open until the last of them has ended
// and is closed then, on whichever thread that is.
class CopyLevel {
 public:
  CopyLevel(Platform& platform, FileHandle from, FileHandle to, std::string fromPath,
            std::string toPath, std::string below, std::shared_ptr<const CopyLevel> parent,
            std::atomic<std::size_t>* held)
      : platform_(platform),
        from_(from),
        to_(to),
        fromPath_(std::move(fromPath)),
        toPath_(std::move(toPath)),
        below_(std::move(below)),
        parent_(std::move(parent)),
        held_(held) {
    ++*held_;
  }
  ~CopyLevel() {
    // The copy's folder first, as a copy one level after another closes it.
    static_cast<void>(platform_.CloseFile(to_));
    static_cast<void>(platform_.CloseFile(from_));
    --*held_;
  }
  CopyLevel(const CopyLevel&) = delete;
  CopyLevel& operator=(const CopyLevel&) = delete;

  FileHandle from() const { return from_; }
  FileHandle to() const { return to_; }
  const std::string& fromPath() const { return fromPath_; }
  const std::string& toPath() const { return toPath_; }
  // Below the destination: "" for the destination itself, "\sub".
  const std::string& below() const { return below_; }
  // The level it is in; null for the destination itself.
  const CopyLevel* parent() const { return parent_.get(); }

 private:
  Platform& platform_;
  const FileHandle from_;
  const FileHandle to_;
  const std::string fromPath_;
  const std::string toPath_;
  const std::string below_;
  const std::shared_ptr<const CopyLevel> parent_;
  std::atomic<std::size_t>* const held_;
};

// A copy of a folder must be searchable by its path as everything else
// reaches it (the restore, the comparison, its own deletion): a folder that
// fits where it is but whose copy's "\*.*" passes the limit is not made,
// as nothing could delete it again.
bool Searchable(const std::string& copy) {
  if (FitsPathLimit(copy + "\\*.*")) return true;
  LogFailureF("failed to CreateDirectory %s: too long a path to be searched\n", copy.c_str());
  return false;
}

// A whole tree's copy: the folders listed and made here, in order, the files
// copied on the pool in runs of a folder's files, one task a run.
class TreeCopy {
 public:
  TreeCopy(Platform& platform, const CopyDirWatch& watch)
      : platform_(platform),
        watch_(watch),
        ownPool_(watch.pool == nullptr ? std::make_unique<WorkPool>() : nullptr),
        pool_(watch.pool != nullptr ? *watch.pool : *ownPool_) {}
  ~TreeCopy() {
    // A pool shared with the caller outlives this copy: the runs still
    // queued or under way (after an exception) end before what they use
    // goes. What they threw goes with them; the copy has failed already.
    if (ownPool_ != nullptr) return;
    try {
      pool_.Wait();
    } catch (...) {
    }
  }
  TreeCopy(const TreeCopy&) = delete;
  TreeCopy& operator=(const TreeCopy&) = delete;

  // Copies the tree below the open `from` into the open, new `to`, and
  // returns once every file's copy has ended. Takes both handles.
  CopyDirResult Run(OpenFolderHandle* from, OpenFolderHandle* to, const std::string& fromPath,
                    const std::string& toPath) {
    auto top = std::make_shared<const CopyLevel>(platform_, from->get(), to->get(), fromPath,
                                                 toPath, std::string(), nullptr, &held_);
    to->Release();
    from->Release();
    CopyDirResult result = CopyDirResult::kOk;
    try {
      result = CopyEntries(top, 0);
      top.reset();
      pool_.Wait();
      Report();
    } catch (...) {
      // The step fails (memory): the runs queued need not be made; the
      // pool's end waits for those under way.
      stopped_.store(true);
      throw;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (failedLevel_ == nullptr) return result;
    // The first file that failed, then each level it is in, innermost first.
    LogFailureF("failed to CopyFile %s to %s\n",
                EntryPath(failedLevel_->fromPath(), failedName_).c_str(),
                EntryPath(failedLevel_->toPath(), failedName_).c_str());
    for (const CopyLevel* level = failedLevel_.get(); level->parent() != nullptr;
         level = level->parent()) {
      LogFailureF("failed to CopyDir %s to %s\n", level->fromPath().c_str(),
                  level->toPath().c_str());
    }
    if (result != CopyDirResult::kOk) return result;
    return failedLevel_->parent() == nullptr ? CopyDirResult::kFileFailed
                                             : CopyDirResult::kSubfolderFailed;
  }

 private:
  using Listing = std::vector<DirectoryEntry>;

  // A run of files copied: the files [begin, begin + made.size()) of its
  // level's listing, what each copy made.
  struct CopiedRun {
    std::shared_ptr<const CopyLevel> level;
    std::shared_ptr<const Listing> listing;
    std::size_t begin;
    std::vector<CopiedFile> made;
  };

  // The most levels whose files may wait to be copied at once, beyond the
  // ones the walk stands in: each holds two folders open, and the process
  // may have few files to spare (a limit of 256).
  static constexpr std::size_t kMostWaitingLevels = 16;
  // The most files of one run. A task a file would cost each small file a
  // queueing and a wake-up of its own; a run of many keeps a worker busy
  // for a while with one. A folder's files are spread over every worker
  // (runs of a share each) so that a small folder keeps them all busy too;
  // the listing carries no sizes, so runs are cut by count.
  static constexpr std::size_t kMostFilesPerRun = 256;

  // How many of a folder's `files` go into one run.
  std::size_t FilesPerRun(std::size_t files) const {
    const std::size_t workers = pool_.workers();
    if (workers == 0) return kMostFilesPerRun;
    const std::size_t share = (files + workers - 1) / workers;
    return share == 0 ? 1 : std::min(share, kMostFilesPerRun);
  }

  // Copies every entry of `level`'s folder, `depth` levels below the
  // destination. kOk also when a file's copy failed on the pool
  // (Stopped() then says so: Run reports it).
  CopyDirResult CopyEntries(const std::shared_ptr<const CopyLevel>& level, std::size_t depth) {
    auto entries = std::make_shared<Listing>();
    // The rollback restores from this copy, so a copy that silently missed
    // part of the tree would lose the user's files: a folder that cannot be
    // searched fails the copy.
    if (!FitsPathLimit(level->fromPath() + "\\*.*") ||
        platform_.ListFolder(level->from(), entries.get()) != ListResult::kListed) {
      LogFailureF("failed to FindFile %s\n", level->fromPath().c_str());
      return CopyDirResult::kSubfolderFailed;
    }
    const std::shared_ptr<const Listing> listing = entries;
    std::size_t files = 0;
    for (const DirectoryEntry& entry : *listing) files += entry.isDirectory ? 0 : 1;
    const std::size_t perRun = FilesPerRun(files);
    // The files from `runBegin` up to the entry at hand, not yet given to
    // the pool. They go before anything else is done with the folder (a
    // sub-folder, a refusal): without workers every call then comes in the
    // order of the listing, as in a copy one file after another.
    std::size_t runBegin = 0;
    const auto giveRun = [&](std::size_t runEnd) {
      if (runEnd > runBegin) GiveRun({level, listing, runBegin, runEnd});
      runBegin = runEnd;
    };
    for (std::size_t i = 0; i < listing->size(); ++i) {
      const DirectoryEntry& entry = (*listing)[i];
      if (Stopped()) return CopyDirResult::kOk;
      const std::string source = EntryPath(level->fromPath(), entry.name);
      const std::string copy = EntryPath(level->toPath(), entry.name);
      const CopyDirResult refused = Refusal(entry, source, copy);
      if (refused != CopyDirResult::kOk) {
        giveRun(i);
        // A file before it that failed is the copy's failure, as in a copy
        // one file after another.
        if (Stopped()) return CopyDirResult::kOk;
        LogRefusal(entry, source, copy);
        return refused;
      }
      if (!entry.isDirectory) {
        if (i + 1 - runBegin == perRun) giveRun(i + 1);
        continue;
      }
      giveRun(i);
      runBegin = i + 1;
      const CopyDirResult result = CopySubfolder(level, entry.name, source, copy, depth);
      if (Stopped()) return CopyDirResult::kOk;
      if (result != CopyDirResult::kOk) {
        LogFailureF("failed to CopyDir %s to %s\n", source.c_str(), copy.c_str());
        return CopyDirResult::kSubfolderFailed;
      }
    }
    giveRun(listing->size());
    return CopyDirResult::kOk;
  }

  // Why the entry cannot be copied (kOk: it can), by the code its refusal
  // gives.
  static CopyDirResult Refusal(const DirectoryEntry& entry, const std::string& source,
                               const std::string& copy) {
    const CopyDirResult code =
        entry.isDirectory ? CopyDirResult::kSubfolderFailed : CopyDirResult::kFileFailed;
    if (!entry.nameInCodePage || entry.isLink || IsNameNotKept(entry.name)) return code;
    // Every name is reached through its folder, but the backup must stay
    // within the limit by which everything else (the restore, the
    // comparison) reaches it by its path.
    if (!entry.isDirectory && (!FitsPathLimit(source) || !FitsPathLimit(copy))) return code;
    return CopyDirResult::kOk;
  }

  // The log line of Refusal's answer.
  static void LogRefusal(const DirectoryEntry& entry, const std::string& source,
                         const std::string& copy) {
    if (!entry.nameInCodePage) {
      // The name the copy would be made under is a look-alike ('?' in
      // place of what the code page lacks): the copy would miss the file
      // or take another one in its place. The backup is refused while
      // nothing has changed.
      LogFailureF("failed to copy %s: the name does not fit the code page\n", source.c_str());
    } else if (entry.isLink) {
      // Neither the link nor what it points to can be put back faithfully
      // by the rollback; refuse the backup before anything is changed.
      LogFailureF("failed to copy link %s\n", source.c_str());
    } else if (IsNameNotKept(entry.name)) {
      // Opened by its name, a device's name reaches the device (reading
      // AUX waits for ever) and a trailing dot or blank another file:
      // neither the copy nor its put-back would be this entry.
      LogFailureF("failed to copy %s: Windows does not keep the name as written\n", source.c_str());
    } else {
      LogFailureF("failed to CopyFile %s to %s\n", source.c_str(), copy.c_str());
    }
  }

  CopyDirResult CopySubfolder(const std::shared_ptr<const CopyLevel>& level,
                              const std::string& name, const std::string& source,
                              const std::string& copy, std::size_t depth) {
    // Room for two more open folders: the levels whose files are still
    // copied go first, once too many of them wait.
    if (held_.load() > depth + 1 + kMostWaitingLevels) {
      pool_.Wait();
      Report();
      if (Stopped()) return CopyDirResult::kOk;
    }
    FileHandle opened = kNoFile;
    const ChildResult openedFrom = platform_.OpenChildFolder(level->from(), name, &opened);
    OpenFolderHandle sub(platform_, opened);
    if (openedFrom == ChildResult::kThroughLink) {
      LogFailureF("failed to copy link %s\n", source.c_str());
      return CopyDirResult::kSubfolderFailed;
    }
    if (openedFrom != ChildResult::kDone) {
      LogFailureF("failed to FindFile %s\n", source.c_str());
      return CopyDirResult::kSubfolderFailed;
    }
    if (!Searchable(copy)) return CopyDirResult::kNotCreated;
    if (!platform_.MakeChildFolder(level->to(), name)) {
      LogFailureF("failed to CreateDirectory %s\n", copy.c_str());
      return CopyDirResult::kNotCreated;
    }
    FileHandle made = kNoFile;
    const ChildResult openedTo = platform_.OpenChildFolder(level->to(), name, &made);
    OpenFolderHandle subCopy(platform_, made);
    if (openedTo != ChildResult::kDone) {
      LogFailureF("failed to CreateDirectory %s\n", copy.c_str());
      return CopyDirResult::kNotCreated;
    }
    const std::string below = level->below() + "\\" + name;
    if (watch_.folderMade) watch_.folderMade(below);
    auto sublevel = std::make_shared<const CopyLevel>(platform_, sub.get(), subCopy.get(), source,
                                                      copy, below, level, &held_);
    subCopy.Release();
    sub.Release();
    return CopyEntries(sublevel, depth + 1);
  }

  // The files [begin, end) of a level's listing, waiting for a worker.
  struct PendingRun {
    std::shared_ptr<const CopyLevel> level;
    std::shared_ptr<const Listing> listing;
    std::size_t begin;
    std::size_t end;
  };

  // Hands `run` to the pool. Without workers it is copied at once, in the
  // order given.
  void GiveRun(PendingRun run) {
    if (pool_.workers() == 0) {
      pool_.Submit([this, &run] { CopyRun(run.level, run.listing, run.begin, run.end); });
    } else {
      const CopyLevel* folder = run.level.get();
      pending_.Add(folder, std::move(run));
      pool_.Submit([this] { CopyNextRun(); });
    }
    Report();
  }

  // On a worker: one of the runs waiting, from the folder the fewest other
  // workers copy into (support/folder_spread.h). Each task of the pool
  // takes one run, given just before it.
  void CopyNextRun() {
    Spread::Taken taken(&pending_);
    const PendingRun& run = taken.run();
    CopyRun(run.level, run.listing, run.begin, run.end);
  }

  // On a worker (or, without workers, right here): the copies of the files
  // [begin, end) of `level`'s listing, one after another, until one fails.
  void CopyRun(const std::shared_ptr<const CopyLevel>& level,
               const std::shared_ptr<const Listing>& listing, std::size_t begin, std::size_t end) {
    try {
      CopiedRun run{level, listing, begin, {}};
      run.made.reserve(end - begin);
      for (std::size_t i = begin; i < end; ++i) {
        // After a failure no copy starts: the copy stops at the first.
        if (Stopped()) break;
        const std::string& name = (*listing)[i].name;
        CopiedFile made;
        if (!platform_.CopyChildFile(level->from(), level->to(), name, false,
                                     watch_.wantsContent ? &made : nullptr)) {
          std::lock_guard<std::mutex> lock(mutex_);
          if (failedLevel_ == nullptr) {
            failedLevel_ = level;
            failedName_ = name;
          }
          stopped_.store(true);
          break;
        }
        run.made.push_back(made);
      }
      if (run.made.empty()) return;
      std::lock_guard<std::mutex> lock(mutex_);
      copied_.push_back(std::move(run));
    } catch (...) {
      // An exception (memory) stops the copy as a failure does; the pool
      // hands it to Run's Wait.
      stopped_.store(true);
      throw;
    }
  }

  // Tells the watch, here on the caller's thread, of the files copied since
  // it was last told.
  void Report() {
    std::vector<CopiedRun> copied;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      copied.swap(copied_);
    }
    if (!watch_.fileCopied) return;
    for (const CopiedRun& run : copied) {
      for (std::size_t i = 0; i < run.made.size(); ++i) {
        watch_.fileCopied(run.level->below(), (*run.listing)[run.begin + i].name, run.made[i]);
      }
    }
  }

  bool Stopped() const { return stopped_.load(); }

  Platform& platform_;
  const CopyDirWatch& watch_;
  std::atomic<std::size_t> held_{0};
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;  // guards what follows
  std::vector<CopiedRun> copied_;
  // Given, no worker yet; a run is taken from it by the task given with it.
  using Spread = FolderSpread<const CopyLevel*, PendingRun>;
  Spread pending_;
  std::shared_ptr<const CopyLevel> failedLevel_;
  std::string failedName_;
  // Last: a pool of its own ends its threads, and so every run, before
  // what they use goes (a shared one is waited for by the destructor).
  const std::unique_ptr<WorkPool> ownPool_;
  WorkPool& pool_;
};

// Deletes the file `name` of the open `folder` (at `entryPath`): "" when it
// went, else the line to log. On a worker of the deletion's pool.
std::string RemoveFile(Platform& platform, FileHandle folder, const std::string& name,
                       const std::string& entryPath, RefusedFile refused) {
  // The same limit as for every call by a path: a name that does not fit
  // is refused on every system alike.
  ChildResult removed =
      FitsPathLimit(entryPath) ? platform.RemoveChildFile(folder, name) : ChildResult::kFailed;
  // The system refuses to delete a read-only file. Where the caller may
  // clear the attribute (the rollback, which puts back a copy that still
  // carries it), the deletion is tried once more after clearing; for a
  // file that was not read-only the clearing changes nothing and the
  // second try fails too.
  if (removed == ChildResult::kFailed && refused == RefusedFile::kClearReadOnly &&
      platform.MakeChildWritable(folder, name)) {
    removed = platform.RemoveChildFile(folder, name);
  }
  if (removed == ChildResult::kThroughLink) return ThroughLinkLine(entryPath);
  if (removed != ChildResult::kDone) return "failed to DeleteFile " + entryPath + "\n";
  return std::string();
}

// A folder being deleted, held open for as long as a task of the deletion
// still deletes files in it: the last one to let go closes it.
class HeldDir {
 public:
  HeldDir(Platform& platform, FileHandle handle, std::atomic<int>* held)
      : platform_(platform), handle_(handle), held_(*held) {
    ++held_;
  }
  ~HeldDir() {
    if (handle_ != kNoFile) static_cast<void>(platform_.CloseFile(handle_));
    --held_;
  }
  HeldDir(const HeldDir&) = delete;
  HeldDir& operator=(const HeldDir&) = delete;
  FileHandle get() const { return handle_; }

 private:
  Platform& platform_;
  const FileHandle handle_;
  std::atomic<int>& held_;
};

// Files of one folder to delete, one after another, on a worker.
struct RemovalRun {
  std::shared_ptr<HeldDir> folder;
  std::string path;
  std::vector<std::string> names;
  bool inSubfolder;
};

// One tree being deleted. Its files go on a fixed pool of workers, in runs
// of kRunOfFiles from one folder each, each worker taking a run of the
// folder the fewest others delete in (support/folder_spread.h), so that the
// workers delete in several folders at once; a folder whose sub-folders all
// hold only files is not waited for, so its sub-folders' runs overlap.
// After the first failure no more runs are given; that failure is logged
// once, on the caller's thread (the log is written from one thread).
struct Deletion {
  static constexpr std::size_t kRunOfFiles = 256;
  // Folders held open by runs not yet over, beyond the ones on the way
  // down: a handful, whatever the process's limit of open files.
  static constexpr int kMostHeld = 16;

  // Twice the platform's file workers: a deletion's task holds no file
  // open (only the folders below, at most kMostHeld of them), so the limit
  // of open files that bounds the copy's workers does not bind here, and a
  // second worker in a folder removes one name while the first frees the
  // inode of the last (outside the folder's lock). None under a test
  // platform, as for every pool.
  Deletion(Platform& on, RefusedFile whenRefused)
      : platform(on), refused(whenRefused), pool(2 * on.FileWorkers()) {}

  Platform& platform;
  const RefusedFile refused;
  std::atomic<int> held{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;          // guards what follows
  std::string failure;       // the line of the first failure
  bool inSubfolder = false;  // whether it came below the tree's top
  bool logged = false;
  // Given, no worker yet; a run is taken from it by the task given with it.
  using Spread = FolderSpread<const HeldDir*, RemovalRun>;
  Spread pending;
  // Last: its destructor waits for every run, before anything above goes.
  WorkPool pool;
};

// Deletes the files of `run`, one after another, until one fails. On a
// worker of the deletion's pool (without workers, in Submit).
void RemoveRun(Deletion* d, const RemovalRun& run) {
  for (const std::string& name : run.names) {
    if (d->failed) return;
    std::string failure =
        RemoveFile(d->platform, run.folder->get(), name, EntryPath(run.path, name), d->refused);
    if (failure.empty()) continue;
    const std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->failed) {
      d->failure = std::move(failure);
      d->inSubfolder = run.inSubfolder;
      d->failed = true;
    }
    return;
  }
}

// Hands the files `names` of `folder` (at `path`) to the pool. Without
// workers they go at once, in the order given.
void GiveRemovalRun(Deletion* d, RemovalRun run) {
  if (d->pool.workers() == 0) {
    d->pool.Submit([d, &run] { RemoveRun(d, run); });
    return;
  }
  const HeldDir* folder = run.folder.get();
  d->pending.Add(folder, std::move(run));
  d->pool.Submit([d] {
    Deletion::Spread::Taken taken(&d->pending);
    RemoveRun(d, taken.run());
  });
}

// After a run failed: its line logged (once), and the code for the level
// that sees it (a file of the tree's top, or of a sub-folder).
DeleteDirResult LogRunFailure(Deletion* d) {
  const std::lock_guard<std::mutex> lock(d->mutex);
  if (!d->logged) LogFailureF("%s", d->failure.c_str());
  d->logged = true;
  return d->inSubfolder ? DeleteDirResult::kSubfolderFailed : DeleteDirResult::kFileFailed;
}

// Deletes every entry of the open folder `folder` (at `path`); its
// sub-folders are gone when it returns, its own files perhaps not yet
// (their runs may still be under way: Deletion's pool waits for them).
DeleteDirResult DeleteEntries(Deletion* d, const std::shared_ptr<HeldDir>& folder,
                              const std::string& path, bool inSubfolder) {
  Platform& platform = d->platform;
  std::vector<DirectoryEntry> entries;
  if (!FitsPathLimit(path + "\\*.*") ||
      platform.ListFolder(folder->get(), &entries) != ListResult::kListed) {
    LogFailureF("failed to FindFile %s\n", path.c_str());
    return DeleteDirResult::kSubfolderFailed;
  }
  std::vector<std::string> run;
  // Gives the files gathered so far to the pool; false once a run failed
  // (under a test platform, the one just given).
  auto giveRun = [&]() {
    if (!run.empty()) {
      std::vector<std::string> names;
      names.swap(run);
      GiveRemovalRun(d, {folder, path, std::move(names), inSubfolder});
    }
    return !d->failed;
  };
  std::vector<std::string> subfolders;  // deleted inside, removed once their runs are over
  for (const DirectoryEntry& entry : entries) {
    if (d->failed) return LogRunFailure(d);
    const std::string entryPath = EntryPath(path, entry.name);
    if (!entry.nameInCodePage) {
      // Deleting by the look-alike name would miss the entry or delete
      // another one.
      if (!giveRun()) return LogRunFailure(d);
      LogFailureF("failed to delete %s: the name does not fit the code page\n", entryPath.c_str());
      return entry.isDirectory ? DeleteDirResult::kSubfolderFailed : DeleteDirResult::kFileFailed;
    }
    if (!entry.isDirectory) {
      run.push_back(entry.name);
      if (run.size() == Deletion::kRunOfFiles && !giveRun()) return LogRunFailure(d);
      continue;
    }
    // The files before it go first: under a test platform every call
    // comes in the order of the listing.
    if (!giveRun()) return LogRunFailure(d);
    if (entry.isLink) {
      // A link to a folder goes as the link itself: following it would
      // delete files that live outside the configuration folder.
      if (platform.RemoveChildFolder(folder->get(), entry.name) != ChildResult::kDone) {
        LogFailureF("failed to DeleteDir %s\n", entryPath.c_str());
        return DeleteDirResult::kSubfolderFailed;
      }
      continue;
    }
    if (d->held >= Deletion::kMostHeld) d->pool.Wait();
    FileHandle opened = kNoFile;
    const ChildResult open = platform.OpenChildFolder(folder->get(), entry.name, &opened);
    if (open == ChildResult::kThroughLink) {
      LogThroughLink(entryPath);
      return DeleteDirResult::kSubfolderFailed;
    }
    DeleteDirResult result = DeleteDirResult::kOk;
    if (open != ChildResult::kDone) {
      LogFailureF("failed to FindFile %s\n", entryPath.c_str());
      result = DeleteDirResult::kSubfolderFailed;
    } else {
      result =
          DeleteEntries(d, std::make_shared<HeldDir>(platform, opened, &d->held), entryPath, true);
    }
    if (result != DeleteDirResult::kOk) {
      LogFailureF("failed to DeleteDir %s\n", entryPath.c_str());
      return DeleteDirResult::kSubfolderFailed;
    }
    subfolders.push_back(entry.name);
  }
  if (!giveRun()) return LogRunFailure(d);
  if (subfolders.empty()) return DeleteDirResult::kOk;
  // The sub-folders' runs are over, and their handles closed (the system
  // removes a folder only once nothing holds it open), before they go.
  d->pool.Wait();
  if (d->failed) {
    const DeleteDirResult failed = LogRunFailure(d);
    if (failed == DeleteDirResult::kSubfolderFailed) {
      LogFailureF("failed to DeleteDir %s\n", EntryPath(path, subfolders.back()).c_str());
    }
    return failed;
  }
  for (const std::string& name : subfolders) {
    if (platform.RemoveChildFolder(folder->get(), name) != ChildResult::kDone) {
      const std::string entryPath = EntryPath(path, name);
      LogFailureF("failed to RemoveDirectory %s\n", entryPath.c_str());
      LogFailureF("failed to DeleteDir %s\n", entryPath.c_str());
      return DeleteDirResult::kSubfolderFailed;
    }
  }
  return DeleteDirResult::kOk;
}

}  // namespace

CopyDirResult CopyDir(const char* source, const char* destination) {
  return CopyDir(source, destination, CopyDirWatch());
}

CopyDirResult CopyDir(const char* source, const char* destination, const CopyDirWatch& watch) {
  if (source == nullptr || destination == nullptr) {
    LogAssertFail("NULL != source && NULL != destination");
    return CopyDirResult::kNotCreated;
  }
  Platform& platform = CurrentPlatform();
  const std::string sourceFolder = StripTrailingBackslash(source);
  const std::string destinationFolder = StripTrailingBackslash(destination);
  // Both folders are opened once; every entry below is reached through
  // them, so that a folder renamed and another put in its place meanwhile
  // is neither read from nor written into.
  OpenFolderHandle from(platform, platform.OpenFolder(sourceFolder));
  std::string parent;
  std::string name;
  FileHandle made = kNoFile;
  if (!Searchable(destinationFolder)) return CopyDirResult::kNotCreated;
  if (SplitParent(platform, destinationFolder, &parent, &name)) {
    OpenFolderHandle destinationParent(platform, platform.OpenFolder(parent));
    if (destinationParent.get() != kNoFile &&
        platform.MakeChildFolder(destinationParent.get(), name) &&
        platform.OpenChildFolder(destinationParent.get(), name, &made) != ChildResult::kDone) {
      made = kNoFile;
    }
  }
  OpenFolderHandle copy(platform, made);
  if (copy.get() == kNoFile) {
    LogFailureF("failed to CreateDirectory %s\n", destination);
    return CopyDirResult::kNotCreated;
  }
  if (from.get() == kNoFile) {
    // Nothing to copy from gives an empty copy; a folder that is there but
    // cannot be opened fails it.
    if (platform.StatMode(sourceFolder) == -1) return CopyDirResult::kOk;
    LogFailureF("failed to FindFile %s\n", source);
    return CopyDirResult::kSubfolderFailed;
  }
  TreeCopy tree(platform, watch);
  return tree.Run(&from, &copy, sourceFolder, destinationFolder);
}

DeleteDirResult DeleteDir(const char* folder) { return DeleteDir(folder, RefusedFile::kStop); }

DeleteDirResult DeleteDir(const char* folder, RefusedFile refused) {
  if (folder == nullptr) {
    LogAssertFail("NULL != folder");
    return DeleteDirResult::kNotRemoved;
  }
  Platform& platform = CurrentPlatform();
  const std::string base = StripTrailingBackslash(folder);
  // The folder is opened once, from its parent, and everything in it is
  // deleted through it; the emptied folder goes through the parent's
  // handle. A folder renamed away and another put in its place meanwhile
  // (or in the place of any folder above) loses nothing.
  std::string parentPath;
  std::string name;
  if (!SplitParent(platform, base, &parentPath, &name)) {
    LogFailureF("failed to RemoveDirectory %s\n", folder);
    return DeleteDirResult::kNotRemoved;
  }
  OpenFolderHandle parent(platform, platform.OpenFolder(parentPath));
  FileHandle opened = kNoFile;
  const ChildResult open = parent.get() == kNoFile
                               ? ChildResult::kFailed
                               : platform.OpenChildFolder(parent.get(), name, &opened);
  if (open == ChildResult::kThroughLink) {
    LogThroughLink(base);
    return DeleteDirResult::kNotRemoved;
  }
  if (open != ChildResult::kDone) {
    // A folder that is not there has nothing to delete but cannot be
    // removed either; one that is there but cannot be opened cannot be
    // searched.
    if (platform.StatMode(base) == -1) {
      LogFailureF("failed to RemoveDirectory %s\n", folder);
      return DeleteDirResult::kNotRemoved;
    }
    LogFailureF("failed to FindFile %s\n", folder);
    return DeleteDirResult::kSubfolderFailed;
  }
  // A fixed pool of workers deletes the files, many at once (none under a
  // test platform: every call in order, on this thread).
  Deletion deletion(platform, refused);
  auto held = std::make_shared<HeldDir>(platform, opened, &deletion.held);
  DeleteDirResult result = DeleteEntries(&deletion, held, base, false);
  deletion.pool.Wait();
  if (result == DeleteDirResult::kOk && deletion.failed) result = LogRunFailure(&deletion);
  if (result != DeleteDirResult::kOk) return result;
  // The emptied folder goes by its name in the parent opened at the start;
  // if that name now stands for another folder (one put in its place), it
  // stays. Asked of the parent, not of the path: a parent renamed away
  // meanwhile still has the emptied folder, and another put in the
  // parent's place is never looked into.
  const bool stillNamed = NamesOpenFolder(platform, parent.get(), name, held->get());
  held.reset();
  if (!stillNamed || platform.RemoveChildFolder(parent.get(), name) != ChildResult::kDone) {
    LogFailureF("failed to RemoveDirectory %s\n", folder);
    return DeleteDirResult::kNotRemoved;
  }
  return DeleteDirResult::kOk;
}

RenameDirResult RenameDir(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) {
    LogAssertFail("NULL != from && NULL != to");
    return RenameDirResult::kFailed;
  }
  Platform& platform = CurrentPlatform();
  // The folder is renamed within its parent, opened once: a parent renamed
  // away and another put in its place meanwhile has nothing renamed in it.
  // Both names are in the one parent (a backup beside its folder).
  std::string parentPath;
  std::string fromName;
  std::string toParent;
  std::string toName;
  if (!SplitParent(platform, StripTrailingBackslash(from), &parentPath, &fromName) ||
      !SplitParent(platform, StripTrailingBackslash(to), &toParent, &toName) ||
      toParent != parentPath) {
    LogFailureF("failed to rename %s to %s\n", from, to);
    return RenameDirResult::kFailed;
  }
  OpenFolderHandle parent(platform, platform.OpenFolder(parentPath));
  FileHandle opened = kNoFile;
  const ChildResult open = parent.get() == kNoFile
                               ? ChildResult::kFailed
                               : platform.OpenChildFolder(parent.get(), fromName, &opened);
  OpenFolderHandle folder(platform, opened);
  if (open == ChildResult::kThroughLink) {
    // Renamed, a link would stand for a folder the tool made; under Wine
    // the rename would move the folder it points to instead.
    LogFailureF("failed to rename %s to %s: it is a link to a folder elsewhere\n", from, to);
    return RenameDirResult::kFailed;
  }
  folder.Close();
  if (open != ChildResult::kDone || !platform.MoveChildNoReplace(parent.get(), fromName, toName)) {
    LogFailureF("failed to rename %s to %s\n", from, to);
    return RenameDirResult::kFailed;
  }
  return RenameDirResult::kOk;
}
