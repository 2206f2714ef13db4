#include "run/state/restore.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "rules/rule_set.h"
#include "run/backup/backup_manifest.h"
#include "run/backup/backup_paths.h"
#include "run/backup/file_comparison.h"
#include "run/backup/folder_guard.h"
#include "run/backup/put_back.h"
#include "run/base/run_progress.h"
#include "run/state/configuration_proof.h"
#include "run/state/folder_state.h"
#include "run/state/install_folder.h"
#include "run/state/leftover_settlement.h"
#include "run/state/recovery.h"
#include "run/state/run_journal.h"
#include "support/diagnostic_log.h"
#include "support/failure_guard.h"
#include "support/failure_notes.h"
#include "support/install_layout.h"
#include "support/line_io.h"
#include "support/path_status.h"
#include "support/platform.h"
#include "support/work_pool.h"

namespace {

// "\english\dfa~bu" (a suffix as the install layout spells it): the partial
// backup of a configuration folder.
bool IsPartialBackupSuffix(const std::string& suffix) {
  for (const std::string& folder : ConfigFolderSuffixes()) {
    if (suffix == PartialBackupPath(folder)) return true;
  }
  return false;
}

// The files the tool writes itself: what a restore may throw away.
const std::set<std::string>& ToolWrittenSuffixes() {
  static const std::set<std::string> suffixes(RewrittenFileSuffixes().begin(),
                                              RewrittenFileSuffixes().end());
  return suffixes;
}

// The file `path` against what `described` says of its bytes (size and
// checksum): false when it cannot be read to its end.
bool HoldsDescribed(const std::string& path, const ManifestEntry& described, bool* same) {
  ManifestEntry now;
  if (!ChecksumFile(CurrentPlatform(), path, &now)) return false;
  *same = SameContent(now, described);
  return true;
}

// What one file of a folder is against its backup copy.
enum class FileAgainstCopy { kSame, kChanged, kUnreadable };

// Files of one folder compared on a worker, one after another: each name
// below `relative` against the same name below `backupRelative`.
struct ComparedRun {
  std::string relative;
  std::string backupRelative;
  std::vector<std::string> names;
  std::vector<FileAgainstCopy> outcomes;  // filled by the task
};

// The entries of a manifest that has just proved the backups, by path
// ("\config_bu\site.cfg"), hashed: pointers into the manifest read.
using ProvenEntries = std::unordered_map<std::string_view, const ManifestEntry*>;

struct TreeComparison {
  std::string instDir;
  std::vector<std::string>* changes = nullptr;
  std::string why;
  // The files of the backups as the manifest that has just proved them
  // describes them, by path ("\config_bu\site.cfg"): a folder's file is
  // compared with its entry, so the backup, read once for the proof, is
  // not read again. Null: with the backup copy's bytes.
  const ProvenEntries* proven = nullptr;
  // Names and kinds only: no file of the folders is read (JudgeRestore's
  // look where the manifest proves the backups).
  bool namesOnly = false;
  // Where given: the path in the backup ("\config_bu\site.cfg") of each
  // file and folder that the folders hold under the same name and kind,
  // so that the caller knows what of the backup a folder lacks.
  std::set<std::string>* held = nullptr;
  // The files given to the pool, a run of one folder's files a task; their
  // outcomes are read once the tasks are over (ChangesAgainst), in the
  // order in which their folders' walks ended (`completed`), so that the
  // pool is never left idle between folders. Before the pool: they outlive
  // every task.
  std::vector<std::unique_ptr<ComparedRun>> runs;
  std::vector<const ComparedRun*> completed;
  std::size_t evaluated = 0;  // of `completed`, read already
  // The files are compared many at once (none at once under a test
  // platform: every call in order, on this thread, and each folder's
  // outcomes are read as soon as its walk ends).
  WorkPool pool;
};

// One file `path` of a folder against its backup copy `backupPath` (both
// below the install folder). On a worker of the pool.
FileAgainstCopy CompareWithCopy(const TreeComparison& c, const std::string& path,
                                const std::string& backupPath) {
  bool same = true;
  bool read = false;
  const ManifestEntry* described = nullptr;
  if (c.proven != nullptr) {
    const auto it = c.proven->find(backupPath);
    if (it != c.proven->end() && it->second->kind == ManifestEntry::Kind::kFile) {
      described = it->second;
    }
  }
  if (described != nullptr) {
    read = HoldsDescribed(c.instDir + path, *described, &same);
  } else {
    const Comparison comparison =
        CompareFileBytes(CurrentPlatform(), c.instDir + path, c.instDir + backupPath);
    read = comparison != Comparison::kUnreadable;
    same = comparison == Comparison::kSame;
  }
  if (!read) return FileAgainstCopy::kUnreadable;
  return same ? FileAgainstCopy::kSame : FileAgainstCopy::kChanged;
}

// The most files of one comparing task: a task a file would cost each
// small file a queueing and a wake-up of its own.
constexpr std::size_t kMostFilesPerRun = 128;

// Reads the outcomes of the runs whose folders' walks have ended, once
// their tasks are over: a changed file is added to the changes; false, with
// the reason, at the first file that could not be read.
bool ReadCompleted(TreeComparison* c) {
  for (; c->evaluated < c->completed.size(); ++c->evaluated) {
    const ComparedRun& run = *c->completed[c->evaluated];
    for (std::size_t i = 0; i < run.names.size(); ++i) {
      const std::string path = run.relative + "\\" + run.names[i];
      switch (run.outcomes[i]) {
        case FileAgainstCopy::kSame:
          break;
        case FileAgainstCopy::kChanged:
          c->changes->push_back(path.substr(1) + " (changed)");
          break;
        case FileAgainstCopy::kUnreadable:
          c->why = "cannot read " + c->instDir + path;
          return false;
      }
    }
  }
  return true;
}

// A listing that failed: the outcomes of the folders walked before it
// come first (a file there that could not be read is the failure), as when
// each folder's were read as soon as its walk ended.
bool ListingFailed(TreeComparison* c, const std::string& path) {
  c->pool.Wait();
  if (ReadCompleted(c)) c->why = "cannot list " + c->instDir + path;
  return false;
}

// Walks `relative` (a suffix of the install folder, below a configuration
// folder) in the current tree, against the same place in the backup
// (`backupRelative`), giving its files to the pool. False when a listing
// failed (or, under a test platform, a file could not be read).
bool CompareTree(TreeComparison* c, const std::string& relative,
                 const std::string& backupRelative) {
  Platform& platform = CurrentPlatform();
  std::vector<DirectoryEntry> current;
  if (platform.ListDirectory(c->instDir + relative, &current) != ListResult::kListed) {
    return ListingFailed(c, relative);
  }
  std::vector<DirectoryEntry> backup;
  const ListResult backupListed = platform.ListDirectory(c->instDir + backupRelative, &backup);
  if (backupListed == ListResult::kFailed) return ListingFailed(c, backupRelative);
  std::set<std::string> inBackup;
  std::set<std::string> foldersInBackup;
  for (const DirectoryEntry& entry : backup) {
    (entry.isDirectory && !entry.isLink ? foldersInBackup : inBackup).insert(entry.name);
  }
  // This folder's runs, in the order given; read once its walk has ended.
  std::vector<const ComparedRun*> mine;
  std::unique_ptr<ComparedRun> run;
  // Gives the files gathered so far to the pool. They go before anything
  // else is done with the folder (a sub-folder): without workers every
  // call then comes in the order of the listing.
  const auto giveRun = [&] {
    if (run == nullptr) return;
    run->outcomes.assign(run->names.size(), FileAgainstCopy::kSame);
    ComparedRun* given = run.get();
    c->runs.push_back(std::move(run));
    mine.push_back(given);
    const TreeComparison* comparison = c;
    c->pool.Submit([given, comparison] {
      for (std::size_t i = 0; i < given->names.size(); ++i) {
        given->outcomes[i] = CompareWithCopy(*comparison, given->relative + "\\" + given->names[i],
                                             given->backupRelative + "\\" + given->names[i]);
      }
    });
  };
  for (const DirectoryEntry& entry : current) {
    const std::string path = relative + "\\" + entry.name;
    const std::string backupPath = backupRelative + "\\" + entry.name;
    const std::string shown = path.substr(1);
    if (entry.isLink) {
      // A backup never holds a link, so a link is always new; it is never
      // followed.
      c->changes->push_back(shown + " (added)");
    } else if (entry.isDirectory) {
      if (foldersInBackup.count(entry.name) == 0) {
        c->changes->push_back(shown + "\\ (added folder)");
        continue;
      }
      if (c->held != nullptr) c->held->insert(backupPath);
      giveRun();
      if (!CompareTree(c, path, backupPath)) return false;
    } else if (inBackup.count(entry.name) == 0) {
      if (ToolWrittenSuffixes().count(path) == 0) c->changes->push_back(shown + " (added)");
    } else if (ToolWrittenSuffixes().count(path) == 0) {
      if (c->held != nullptr) c->held->insert(backupPath);
      if (c->namesOnly) continue;
      if (run == nullptr) {
        run = std::make_unique<ComparedRun>();
        run->relative = relative;
        run->backupRelative = backupRelative;
      }
      run->names.push_back(entry.name);
      if (run->names.size() == kMostFilesPerRun) giveRun();
    }
  }
  giveRun();
  c->completed.insert(c->completed.end(), mine.begin(), mine.end());
  // Without workers every task is over already: the outcomes are read now,
  // and the first file that could not be read ends the walk.
  return c->pool.workers() != 0 || ReadCompleted(c);
}

// Backups without a manifest, made by an earlier version: what can still
// be proven of them.
bool ProveOldBackups(const std::string& folder, std::vector<std::string>* problems,
                     std::string* why) {
  std::vector<ManifestEntry> backups;
  std::vector<ManifestEntry> folders;
  if (!DescribeTrees(folder, ConfigFolderSuffixes(), kBackupSuffix, &backups, why) ||
      !DescribeTrees(folder, ConfigFolderSuffixes(), "", &folders, why)) {
    return false;
  }
  std::map<std::string, ManifestEntry::Kind> inFolders;
  for (const ManifestEntry& entry : folders) inFolders[entry.path] = entry.kind;
  std::set<std::string> inBackups;
  for (const ManifestEntry& entry : backups) {
    inBackups.insert(entry.path);
    const auto it = inFolders.find(entry.path);
    if (it != inFolders.end() && it->second == entry.kind &&
        entry.kind != ManifestEntry::Kind::kOther) {
      continue;
    }
    problems->push_back(entry.path.substr(1) + (entry.kind == ManifestEntry::Kind::kFolder
                                                    ? "\\ (folder added to the backup)"
                                                    : " (added to the backup)"));
  }
  const std::string checker = VersionFileSuffix();
  for (const Language& language : kLanguages) {
    for (const PassFile& file : kPassFiles) {
      const std::string suffix = PassFileSuffix(language, file);
      const std::string copy = BackupCopySuffix(suffix);
      if (inBackups.count(copy) == 0) {
        problems->push_back(copy.substr(1) + " (missing from the backup)");
      } else if (suffix == checker && !FileHasLine(folder + copy, CheckerVersionLine())) {
        problems->push_back(copy.substr(1) + " (changed in the backup)");
      }
    }
  }
  std::sort(problems->begin(), problems->end());
  return true;
}

bool IsPassFile(const std::string& suffix) {
  for (const Language& language : kLanguages) {
    for (const PassFile& file : kPassFiles) {
      if (PassFileSuffix(language, file) == suffix) return true;
    }
  }
  return false;
}

// What stands in the place of the manifest for the restore: the manifest
// when it is this folder's own; none when it is missing, another folder's,
// or of an earlier version, which names no folder and no start: anyone can
// write one that describes an edited backup, so it proves nothing here, and
// the backups are proven as without a manifest (the rules applied to each
// backup of a rewritten file must give the live file).
enum class ManifestHere { kNone, kBound, kDamaged };
ManifestHere ReadManifestHere(const std::string& folder, const std::string& held,
                              Manifest* manifest, std::string* checksum, std::string* why) {
  switch (ReadManifest(folder, manifest, checksum, why)) {
    case ManifestRead::kDamaged:
      return ManifestHere::kDamaged;
    case ManifestRead::kMissing:
      return ManifestHere::kNone;
    case ManifestRead::kRead:
      break;
  }
  if (manifest->runId.empty()) {
    WriteLogF("the backup manifest %s names no start and no folder; it proves nothing here\n",
              ManifestPath(folder).c_str());
    return ManifestHere::kNone;
  }
  if (IsFolderIdentity(folder, manifest->folderIdentity, held)) return ManifestHere::kBound;
  WriteLogF("the backup manifest %s was written in another folder; it proves nothing here\n",
            ManifestPath(folder).c_str());
  return ManifestHere::kNone;
}

// The manifest as ReadManifestHere found it, read once for the proof of
// the backups and the comparison after it.
struct ManifestFound {
  ManifestHere here = ManifestHere::kNone;
  Manifest manifest;
  std::string checksum;  // "" without a manifest
};

// A file the configuration writes (`suffix`) and its copy in the backup,
// as they are now.
struct WrittenAndCopy {
  bool present = false;
  bool copyThere = false;
  ManifestEntry now;
  ManifestEntry copy;
  // Still (or again) the backup's bytes.
  bool Unchanged() const { return present && copyThere && SameContent(now, copy); }
};
bool DescribeWrittenAndCopy(const std::string& folder, const std::string& suffix,
                            WrittenAndCopy* pair, std::string* why) {
  return DescribeFileIfThere(folder, suffix, &pair->present, &pair->now, why) &&
         DescribeFileIfThere(folder, BackupCopySuffix(suffix), &pair->copyThere, &pair->copy, why);
}

// Without a manifest of this folder, a backup of a rewritten file is the
// configuration's only when the rules applied to it give the live file (or
// the live file is that backup again): anything else is not proven.
void ProveRewrittenCopiesByRules(const std::string& folder, std::vector<std::string>* problems,
                                 std::string* why) {
  const RulesOnBackups rules = ApplyRulesToBackups(folder);
  for (const Language& language : kLanguages) {
    for (const PassFile& file : kPassFiles) {
      const std::string suffix = PassFileSuffix(language, file);
      WrittenAndCopy pair;
      if (!DescribeWrittenAndCopy(folder, suffix, &pair, why)) {
        problems->push_back(BackupCopySuffix(suffix).substr(1) + " (not proven: " + *why + ")");
        continue;
      }
      // Missing from the backup, or changed in it: ProveOldBackups lists it
      // already.
      const std::string listed = BackupCopySuffix(suffix).substr(1) + " (";
      const bool known = std::any_of(problems->begin(), problems->end(), [&](const std::string& p) {
        return p.compare(0, listed.size(), listed) == 0;
      });
      if (known || !pair.copyThere || pair.Unchanged()) continue;
      const auto expected = rules.expected.find(suffix);
      if (pair.present && expected != rules.expected.end() &&
          SameContent(pair.now, expected->second)) {
        continue;
      }
      problems->push_back(BackupCopySuffix(suffix).substr(1) +
                          " (not proven: the rules applied to it do not give " + suffix.substr(1) +
                          ")");
    }
  }
}

// The files the configuration wrote, edited since: with the record of the
// run in this folder, each file that holds neither what the run wrote nor
// its backup's bytes; without it, each marker that holds no marker of a
// configuration, and (backups a manifest proves) each rewritten file the
// rules applied to its backup do not give. A file gone is no change: the
// restore puts its backup back.
// `known`: the manifest as the proof of the backups read it (else it is
// read here).
bool WrittenFilesChanged(const std::string& folder, const std::string& held,
                         const ManifestFound* known, std::vector<std::string>* changes,
                         std::string* why) {
  ManifestFound read;
  if (known == nullptr) {
    read.here = ReadManifestHere(folder, held, &read.manifest, &read.checksum, why);
    known = &read;
  }
  const ManifestHere here = known->here;
  const Manifest& manifest = known->manifest;
  if (here == ManifestHere::kDamaged) return false;
  const bool recorded = here == ManifestHere::kBound && manifest.completed;
  std::map<std::string, ManifestEntry> written;
  for (const ManifestEntry& entry : manifest.written) written[entry.path] = entry;
  RulesOnBackups rules;
  if (!recorded && here == ManifestHere::kBound) rules = ApplyRulesToBackups(folder);
  for (const std::string& suffix : RewrittenFileSuffixes()) {
    WrittenAndCopy pair;
    if (!DescribeWrittenAndCopy(folder, suffix, &pair, why)) return false;
    if (!pair.present || pair.Unchanged()) continue;
    bool asWritten = false;
    if (recorded) {
      const auto it = written.find(suffix);
      asWritten = it != written.end() && SameContent(pair.now, it->second);
    } else if (!IsPassFile(suffix)) {
      asWritten = HoldsAMarker(folder, suffix);
    } else if (here == ManifestHere::kBound) {
      const auto it = rules.expected.find(suffix);
      asWritten = it != rules.expected.end() && SameContent(pair.now, it->second);
    } else {
      // Proven, or listed, with the backups (ProveRewrittenCopiesByRules).
      asWritten = true;
    }
    if (!asWritten) changes->push_back(suffix.substr(1) + " (changed)");
  }
  return true;
}

// Whether the folders, compared with backups the manifest proves (the
// comparison found nothing added or changed), hold every file and folder
// of the backups (`held`, CompareTree's) but the copies of the files the
// configuration writes: then each folder is its backup again once those
// are put back, and the restore can be done as a rollback is
// (run/backup/put_back.h). A file or folder taken away since the
// configuration is put back only by the whole folder's backup.
bool HoldsAllButWritten(const std::vector<ManifestEntry>& proven,
                        const std::set<std::string>& held) {
  std::set<std::string> copiesOfWritten;
  for (const std::string& suffix : RewrittenFileSuffixes()) {
    copiesOfWritten.insert(BackupCopySuffix(suffix));
  }
  for (const ManifestEntry& entry : proven) {
    if (held.count(entry.path) == 0 && copiesOfWritten.count(entry.path) == 0) {
      WriteLogF("%s is no longer in its folder: each folder is put back whole\n",
                entry.path.c_str() + 1);
      return false;
    }
  }
  return true;
}

// Rule 6: why a path the restore would compose does not fit the path limit
// ("" when all fit): the restore composes the same paths as the recovery of
// a restore ended half way, so one check serves both.
std::string RestorePathTooLong(const std::string& folder) {
  return RecoveryPathTooLong(folder, {JournalStage::kRestoring, {}, ConfigFolderSuffixes()});
}

RestoreResult Ended(RestoreOutcome outcome, std::string reason) {
  RestoreResult result;
  result.outcome = outcome;
  result.reason = std::move(reason);
  return result;
}

}  // namespace

namespace {

// ProveBackups, with the manifest as it read it (`*found`).
bool ProveBackupsReading(const std::string& folder, std::vector<std::string>* problems,
                         std::string* why, const std::string& held, ManifestFound* found) {
  problems->clear();
  found->here = ReadManifestHere(folder, held, &found->manifest, &found->checksum, why);
  switch (found->here) {
    case ManifestHere::kDamaged:
      return false;
    case ManifestHere::kNone: {
      if (!ProveOldBackups(folder, problems, why)) return false;
      std::string unreadable;
      ProveRewrittenCopiesByRules(folder, problems, &unreadable);
      std::sort(problems->begin(), problems->end());
      problems->erase(std::unique(problems->begin(), problems->end()), problems->end());
      return true;
    }
    case ManifestHere::kBound:
      break;
  }
  std::vector<ManifestEntry> now;
  if (!DescribeTrees(folder, ConfigFolderSuffixes(), kBackupSuffix, &now, why)) return false;
  *problems = ManifestDifferences(found->manifest.entries, now);
  return true;
}

}  // namespace

bool ProveBackups(const std::string& folder, std::vector<std::string>* problems,
                  std::string* manifest, std::string* why, const std::string& held) {
  ManifestFound found;
  const bool read = ProveBackupsReading(folder, problems, why, held, &found);
  *manifest = found.checksum;
  return read;
}

namespace {

// Compares the folders `suffixes` with their backups as `c` says, and
// reads every outcome once the pool is done: the one end of every
// comparison, so that no outcome is left unread. False, with `*why`, when a
// listing failed or a file could not be read.
bool CompareFolders(TreeComparison* c, const std::vector<std::string>& suffixes, std::string* why) {
  for (const std::string& suffix : suffixes) {
    if (c->held != nullptr) c->held->insert(suffix + kBackupSuffix);
    if (!CompareTree(c, suffix, suffix + kBackupSuffix)) {
      *why = c->why;
      return false;
    }
  }
  // A comparison that threw has no outcome: its exception ends the
  // comparison here, never taken for a file that is the same.
  c->pool.Wait();
  if (!ReadCompleted(c)) {
    *why = c->why;
    return false;
  }
  return true;
}

// ChangesSinceConfiguration, the folders' files compared with `proven`
// (TreeComparison) where it is given.
bool ChangesAgainst(const std::string& folder, std::vector<std::string>* changes, std::string* why,
                    const std::string& held, const ProvenEntries* proven,
                    std::set<std::string>* inBoth = nullptr, bool namesOnly = false,
                    const ManifestFound* known = nullptr) {
  changes->clear();
  TreeComparison comparison;
  comparison.instDir = folder;
  comparison.changes = changes;
  comparison.proven = proven;
  comparison.held = inBoth;
  comparison.namesOnly = namesOnly;
  if (!CompareFolders(&comparison, ConfigFolderSuffixes(), why)) return false;
  if (!WrittenFilesChanged(folder, held, known, changes, why)) return false;
  std::sort(changes->begin(), changes->end());
  return true;
}

}  // namespace

bool ChangesSinceConfiguration(const std::string& folder, std::vector<std::string>* changes,
                               std::string* why, const std::string& held) {
  return ChangesAgainst(folder, changes, why, held, nullptr);
}

bool ChangesInFolders(const std::string& folder, const std::vector<std::string>& suffixes,
                      std::vector<std::string>* changes, std::string* why) {
  changes->clear();
  TreeComparison comparison;
  comparison.instDir = folder;
  comparison.changes = changes;
  return CompareFolders(&comparison, suffixes, why);
}

namespace {

// The partial backups a restore sets aside before its first change: a
// partial backup is what the restore makes of a backup it takes away, and
// what the next start removes by its name, so one already there (left by
// an interrupted run, or made by hand) is not the restore's to delete. It
// is set aside as a run sets it aside (the same plan, kept under its
// set-aside name).
LeftoverPlan PartialsToSetAside(const std::string& folder, const std::string& held) {
  LeftoverPlan partials;
  for (const LeftoverStep& step : PlanLeftovers(folder, held).steps) {
    if (step.action == LeftoverAction::kSetAside && IsPartialBackupSuffix(step.suffix)) {
      partials.steps.push_back(step);
    }
  }
  return partials;
}

// A partial backup that cannot be set aside (a link) stops the restore.
std::string PartialLeftReason(const std::string& partial) {
  return "a partial backup " + partial +
         " is there and is a link, which the restore never follows: put the folder itself in its "
         "place or move the link away, then run again";
}

RestoreVerdict Stopped(RestoreOutcome outcome, std::string reason, std::string log,
                       bool asFailure = false) {
  RestoreVerdict verdict;
  verdict.outcome = outcome;
  verdict.reason = std::move(reason);
  verdict.log = std::move(log);
  verdict.logAsFailure = asFailure;
  return verdict;
}

}  // namespace

RestoreVerdict JudgeRestore(const std::string& folder, const std::string& held, RestoreLook look) {
  const std::vector<std::string> missing = MissingBackups(folder);
  if (missing.size() == ConfigFolderSuffixes().size()) {
    return Stopped(RestoreOutcome::kNothingToRestore,
                   "no _bu backup folders: never configured, or the backups were deleted",
                   "no backup folders in " + folder + "\n");
  }
  if (!missing.empty()) {
    return Stopped(RestoreOutcome::kNothingToRestore,
                   "backup folder " + folder + missing.front() + " is missing",
                   "backup folder " + folder + missing.front() + " is missing\n");
  }
  for (const std::string& suffix : ConfigFolderSuffixes()) {
    if (!IsDirectory((folder + suffix).c_str())) {
      return Stopped(RestoreOutcome::kFailed, "no folder " + folder + suffix + " beside its backup",
                     "directory " + folder + suffix + " doesn't exist\n");
    }
  }
  const LeftoverPlan partials = PartialsToSetAside(folder, held);
  for (const std::string& suffix : ConfigFolderSuffixes()) {
    const std::string partial = PartialBackupPath(folder + suffix);
    const std::string partialSuffix = PartialBackupPath(suffix);
    const bool setAside = std::any_of(
        partials.steps.begin(), partials.steps.end(),
        [&partialSuffix](const LeftoverStep& step) { return step.suffix == partialSuffix; });
    if (!setAside && Exists(partial)) {
      return Stopped(RestoreOutcome::kFailed, PartialLeftReason(partial),
                     "a partial backup " + partial + " is there\n");
    }
  }
  // Nothing is changed where a path the restore composes would not fit: it
  // would stop half way, folders deleted and backups not yet renamed.
  const std::string tooLong = RestorePathTooLong(folder);
  if (!tooLong.empty()) {
    return Stopped(RestoreOutcome::kFailed, tooLong,
                   "the restore of " + folder + " cannot start: " + tooLong + "\n");
  }

  RestoreVerdict verdict;
  std::string why;
  // First the backups themselves: exactly the configuration's, or nothing
  // is put back.
  ManifestFound found;
  const bool read = ProveBackupsReading(folder, &verdict.unproven, &why, held, &found);
  verdict.manifest = found.checksum;
  if (!read) {
    verdict =
        Stopped(RestoreOutcome::kFailed, why, "failed to prove the backups: " + why + "\n", true);
    verdict.proof = RestoreVerdict::Proof::kUnreadable;
    return verdict;
  }
  verdict.proof = RestoreVerdict::Proof::kMade;
  // Backups a manifest of this folder has just proved whole need not be
  // read again: each folder's file is compared with what the manifest says
  // of its copy. Only this folder's own manifest proves them: one of
  // another folder, or of an earlier version, may describe anything.
  ProvenEntries proven;
  if (found.here == ManifestHere::kBound && verdict.unproven.empty()) {
    proven.reserve(found.manifest.entries.size());
    for (const ManifestEntry& entry : found.manifest.entries) proven[entry.path] = &entry;
  }
  verdict.filesCompared = look == RestoreLook::kEveryFile || proven.empty();
  std::set<std::string> inBoth;
  if (!ChangesAgainst(folder, &verdict.changes, &why, held, proven.empty() ? nullptr : &proven,
                      &inBoth, !verdict.filesCompared, &found)) {
    verdict.outcome = RestoreOutcome::kFailed;
    verdict.reason = why;
    verdict.log = "failed to compare: " + why + "\n";
    verdict.logAsFailure = true;
    return verdict;
  }
  if (!verdict.unproven.empty() || !verdict.changes.empty()) {
    verdict.outcome = RestoreOutcome::kRefused;
    return verdict;
  }
  verdict.outcome = RestoreOutcome::kRestored;
  verdict.asRollback = !proven.empty() && HoldsAllButWritten(found.manifest.entries, inBoth);
  return verdict;
}

namespace {

RestoreResult RestoreSteps(const std::string& folder) {
  if (folder.size() >= kMaxPath) {
    WriteLogF("%s", "Install Directory text is too long\n");
    return Ended(RestoreOutcome::kFailed, "the folder text is longer than 259 characters");
  }

  BeginRunProgress();
  // Rule 7, like a run: one at a time, and an interrupted run (or restore) is
  // finished first. A restore that was interrupted is finished by that
  // recovery, and this one then reports it as done.
  const JournalInspection left = InspectJournal(folder);
  const bool finishesARestore =
      left.state == JournalState::kInterrupted && left.record.stage == JournalStage::kRestoring;
  RunJournal journal;
  const ExecuteResult taken = TakeInstallFolder(folder, &journal);
  if (taken == ExecuteResult::kBusy) {
    return Ended(RestoreOutcome::kBusy, "another run is working on this folder");
  }
  if (taken != ExecuteResult::kOk) {
    return Ended(RestoreOutcome::kFailed, "the run journal " + JournalPath(folder) +
                                              " stays: an earlier run could not be finished");
  }
  // A journal set aside was not followed: whatever it said, this restore
  // finished nothing.
  const bool finishedARestore = finishesARestore && journal.setAside().empty();
  // Rule 10: every early end below changed nothing: the journal goes again.
  auto endUnchanged = [&journal](RestoreResult result) {
    static_cast<void>(EndRunJournal(&journal, ExecuteResult::kOk));
    return result;
  };
  // Rule 1: without a held journal nothing is changed.
  if (!journal.held()) {
    return Ended(RestoreOutcome::kFailed,
                 "no file can be created in " + folder + ", so the restore cannot be journaled");
  }

  if (MissingBackups(folder).size() == ConfigFolderSuffixes().size() && finishedARestore) {
    WriteLogF("%s", "Restore succeeded\n");
    RestoreResult done = endUnchanged(Ended(RestoreOutcome::kRestored, ""));
    return done;
  }

  // Everything the restore decides before its first change, with the
  // folder held: the backups proven exactly the configuration's, and the
  // folders compared with them.
  const RestoreVerdict verdict = JudgeRestore(folder, journal.folderIdentity());
  if (!verdict.log.empty()) {
    if (verdict.logAsFailure) {
      LogFailureF("%s", verdict.log.c_str());
    } else {
      WriteLogF("%s", verdict.log.c_str());
    }
  }
  if (verdict.outcome == RestoreOutcome::kRefused) {
    RestoreResult result;
    result.outcome = RestoreOutcome::kRefused;
    result.changes = verdict.unproven;
    result.changes.insert(result.changes.end(), verdict.changes.begin(), verdict.changes.end());
    for (const std::string& change : result.changes) {
      WriteLogF("changed since the configuration: %s\n", change.c_str());
    }
    return endUnchanged(result);
  }
  if (verdict.outcome != RestoreOutcome::kRestored) {
    return endUnchanged(Ended(verdict.outcome, verdict.reason));
  }

  // The partial backups left there go out of the way first; one that
  // cannot be (a link) stops the restore.
  const Settlement setAside =
      SettleLeftovers(folder, PartialsToSetAside(folder, journal.folderIdentity()), &journal);
  if (setAside.result != Settlement::Result::kSettled) {
    return endUnchanged(Ended(RestoreOutcome::kFailed, setAside.why));
  }
  for (const std::string& suffix : ConfigFolderSuffixes()) {
    const std::string partial = PartialBackupPath(folder + suffix);
    if (Exists(partial)) {
      WriteLogF("a partial backup %s is there\n", partial.c_str());
      return endUnchanged(Ended(RestoreOutcome::kFailed, PartialLeftReason(partial)));
    }
  }

  RestoreResult result;
  std::string why;
  const std::string& manifest = verdict.manifest;
  // Rule 1: from here on the journal names the folders being put back, so
  // that a restore ended half way is finished by the next start.
  JournalRecord record;
  record.stage = JournalStage::kRestoring;
  record.folders = ConfigFolderSuffixes();
  record.manifest = manifest;
  if (!manifest.empty()) {
    // The journal names the manifest's run beside its checksum, so that a
    // recovery finishes this restore only with that run's backups.
    Manifest proved;
    std::string checksum;
    if (ReadManifest(folder, &proved, &checksum, &why) != ManifestRead::kRead ||
        checksum != manifest) {
      return endUnchanged(
          Ended(RestoreOutcome::kFailed, "the backup manifest " + ManifestPath(folder) +
                                             " changed while the restore proved the backups"));
    }
    record.manifestRunId = proved.runId;
  }
  const bool asRollback = verdict.asRollback;
  if (!journal.Write(record)) {
    return endUnchanged(Ended(RestoreOutcome::kFailed, "the run journal cannot be written"));
  }
  ReportRunStep(RunStep::kRestoring);
  FolderGuard* guard = &journal.folderGuard();
  bool restored = false;
  if (asRollback) {
    // Rule 9: every file put back is on the disk before a backup is taken
    // away, and then only under its partial name.
    restored = PutBackWrittenFiles(folder, record.folders, guard) &&
               DiscardBackups(folder, record.folders, guard);
  } else {
    // The proofs above compared every backup copy with its original (and
    // with the manifest), under the hold that keeps the folder as it is:
    // securing the backups is left with their flush.
    restored = RestoreFromBackups(folder, record.folders, guard, BackupProof::kComparedWhole);
  }
  // Rule 4: the manifest goes after the last backup it describes.
  restored = restored && guard->StillInTheFolder() && RemoveManifest(folder);
  if (!restored) {
    WriteLogF("%s", "Restore failed\n");
    journal.Leave();
    return Ended(RestoreOutcome::kFailed,
                 "the restore could not finish; the next start of Tarvik finishes it");
  }
  if (EndRunJournal(&journal, ExecuteResult::kOk) != ExecuteResult::kOk) {
    WriteLogF("%s", "Restore finished, but its journal stays\n");
  }
  WriteLogF("%s", "Restore succeeded\n");
  result.outcome = RestoreOutcome::kRestored;
  return result;
}

}  // namespace

RestoreResult RestoreConfiguration(const std::string& folder) {
  // As a run's last line of defence: what throws ends the restore as a
  // failure, never the process. The journal, let go on the way out, stays
  // when the throw came after it was taken; the next start finishes from
  // it what was begun (or, before the first change, only removes it).
  RestoreResult failed;
  failed.outcome = RestoreOutcome::kFailed;
  return GuardStep(
      "RestoreConfiguration", failed, [&] { return RestoreSteps(folder); },
      [](RestoreResult* result, const char* text) {
        result->reason = std::string("the restore failed: ") + text +
                         "; the next start of Tarvik finishes or clears what it began";
      });
}
