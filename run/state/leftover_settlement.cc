#include "run/state/leftover_settlement.h"

#include <algorithm>
#include <map>

#include "rules/rule_engine.h"
#include "run/backup/backup_copy.h"
#include "run/backup/backup_manifest.h"
#include "run/backup/backup_paths.h"
#include "run/backup/file_comparison.h"
#include "run/backup/leftover.h"
#include "run/backup/put_back.h"
#include "run/state/configuration_proof.h"
#include "run/state/restore.h"
#include "run/state/run_journal.h"
#include "support/diagnostic_log.h"
#include "support/failure_notes.h"
#include "support/install_layout.h"
#include "support/line_io.h"
#include "support/path_status.h"
#include "support/platform.h"

namespace {

// A file of its own: a regular file with one name, not a link of any kind
// (a Unix link under Wine counts as reached through a link).
bool IsPlainFile(const std::string& path) {
  return IsRegularFile(path.c_str()) && CurrentPlatform().LinkCount(path) == 1 &&
         !IsLinkedFolder(path);
}

// One of the marker files a run writes ("\config\StdVer", each
// language's system.ndr).
bool IsMarker(const std::string& suffix) {
  if (suffix == kStdVerFile) return true;
  for (const Language& language : kLanguages) {
    if (suffix == NdrFileSuffix(language)) return true;
  }
  return false;
}

// The identity of the install folder: `held`, or the folder held for the
// moment of the look ("" when it cannot be had).
std::string IdentityHere(const std::string& instDir, const std::string& held) {
  if (!held.empty()) return held;
  Platform& platform = CurrentPlatform();
  FileHandle folder = kNoFile;
  if (platform.HoldFolder(instDir, &folder) != HoldResult::kHeld) return std::string();
  const std::string identity = platform.IdentityOf(folder);
  platform.CloseFile(folder);
  return identity;
}

// Whether the folder shows a configuration: a marker the run writes, with
// the bytes it writes, or the completed record of a run in this folder.
bool ShowsAConfiguration(const std::string& instDir, const std::string& identity) {
  if (HoldsAMarker(instDir, kStdVerFile)) return true;
  for (const Language& language : kLanguages) {
    if (HoldsAMarker(instDir, NdrFileSuffix(language))) return true;
  }
  Manifest manifest;
  std::string checksum;
  std::string why;
  return ReadManifest(instDir, &manifest, &checksum, &why) == ManifestRead::kRead &&
         manifest.completed && !identity.empty() && manifest.folderIdentity == identity;
}

// Rule 5 for backups no journal names: they go only where taking them away
// loses nothing and they are provably this folder's. "" when so; else why
// not (LeftoverPlan::backupsKept).
std::string BackupsNotRedundant(const std::string& instDir, const std::string& identity,
                                std::string* checksum, std::string* runId) {
  Platform& platform = CurrentPlatform();
  for (const std::string& suffix : ConfigFolderSuffixes()) {
    const std::string backup = BackupPath(instDir + suffix);
    if (!IsFolder(backup)) return backup + " is not there";
    if (IsLinkedFolder(backup) || platform.LinkCount(backup) != 1) return backup + " is a link";
  }
  // The cheap test first: on a configured folder the rewritten files differ
  // from their copies, and nothing more is read.
  for (const std::string& suffix : RewrittenFileSuffixes()) {
    if (IsMarker(suffix)) continue;
    if (CompareFiles(platform, instDir + suffix, instDir + BackupCopySuffix(suffix)) !=
        Comparison::kSame) {
      return instDir + suffix + " is not its backup's copy";
    }
  }
  const std::string path = ManifestPath(instDir);
  if (!IsPlainFile(path)) return path + " is not a file of its own";
  Manifest manifest;
  std::string why;
  if (ReadManifest(instDir, &manifest, checksum, &why) != ManifestRead::kRead) return why;
  if (manifest.runId.empty() || identity.empty() || manifest.folderIdentity != identity) {
    return path + " is not bound to this folder";
  }
  std::vector<std::string> problems;
  std::string proven;
  if (!ProveBackups(instDir, &problems, &proven, &why, identity)) return why;
  if (!problems.empty()) return problems.front();
  if (proven != *checksum) return path + " changed while it was read";
  std::vector<ManifestEntry> now;
  if (!DescribeTrees(instDir, ConfigFolderSuffixes(), "", &now, &why)) return why;
  // Each entry as its backup holds it, but for a marker the configuration
  // wrote (its completed record says with which bytes) that still holds
  // them: the tool's own write, which goes as a rollback's does.
  std::map<std::string, ManifestEntry> backup;
  for (const ManifestEntry& entry : manifest.entries) backup[entry.path] = entry;
  std::map<std::string, ManifestEntry> ownWrites;
  for (const ManifestEntry& entry : manifest.written) {
    if (IsMarker(entry.path)) ownWrites[BackupCopySuffix(entry.path)] = entry;
  }
  for (const ManifestEntry& entry : now) {
    const auto inBackup = backup.find(entry.path);
    const bool same =
        inBackup != backup.end() && inBackup->second.kind == entry.kind &&
        (entry.kind != ManifestEntry::Kind::kFile || SameContent(inBackup->second, entry));
    const auto written = ownWrites.find(entry.path);
    const bool own = written != ownWrites.end() && entry.kind == ManifestEntry::Kind::kFile &&
                     SameContent(written->second, entry);
    if (!same && !own) {
      return "the folders differ from their backups: " + entry.path.substr(1) +
             " is not its backup's";
    }
    if (inBackup != backup.end()) backup.erase(inBackup);
  }
  if (!backup.empty()) {
    return "the folders differ from their backups: " + backup.begin()->first.substr(1) +
           " is only in the backup";
  }
  *runId = manifest.runId;
  return std::string();
}

// Reads the file `path` along the bytes a rewrite writes, and tells whether
// the file holds them or a beginning of them, nothing else: what a rewrite
// leaves under the name, whole or cut short. At most one piece is held.
class PrefixWatch final : public LineWatch {
 public:
  explicit PrefixWatch(const std::string& path)
      : platform_(CurrentPlatform()), file_(platform_.OpenForRead(path)) {
    differs_ = file_ == kNoFile;
  }
  ~PrefixWatch() override {
    if (file_ != kNoFile) platform_.CloseFile(file_);
  }
  PrefixWatch(const PrefixWatch&) = delete;
  PrefixWatch& operator=(const PrefixWatch&) = delete;
  void Consumed(const ConsumedLine&) override {}
  void RestCopied() override {}
  void Written(const char* data, std::size_t size) override {
    while (!differs_ && !ended_ && size > 0) {
      char piece[4096];
      const std::size_t want = std::min(size, sizeof piece);
      const long long got = platform_.ReadSome(file_, piece, want);
      if (got < 0) differs_ = true;
      if (got <= 0) {
        ended_ = got == 0;
        return;
      }
      if (!std::equal(piece, piece + got, data)) differs_ = true;
      data += got;
      size -= static_cast<std::size_t>(got);
    }
  }
  // Once the rewrite is written whole: the file held no other byte.
  bool FileIsAPrefix() {
    if (differs_) return false;
    if (ended_) return true;
    char byte = 0;
    return platform_.ReadSome(file_, &byte, 1) == 0;
  }

 private:
  Platform& platform_;
  FileHandle file_;
  bool differs_ = false;
  bool ended_ = false;
};

// Whether the file at `path` is what the rules of `language`'s pass make of
// `copy`, or a beginning of it.
bool IsRewriteOf(const std::string& path, const std::string& copy, const Language& language,
                 const PassFile& file) {
  CRuleEngine engine;
  if (engine.InitializeRule() != 0) return false;
  engine.m_eTexts = language.texts;
  LineReader input;
  PrefixWatch watch(path);
  LineWriter output;
  if (!input.Open(copy) || !output.Open(watch)) return false;
  const bool applied = ApplyRule(engine, file.name, input, output) == ApplyRuleResult::kOk;
  return output.Close() && applied && watch.FileIsAPrefix();
}

// The step for the copy of one configuration file, when one can be proven.
bool PlanCopy(const std::string& instDir, const Language& language, const PassFile& file,
              LeftoverStep* step) {
  const std::string suffix = PassFileSuffix(language, file);
  const std::string path = instDir + suffix;
  const std::string copy = path + kRewriteCopySuffix;
  if (!Exists(copy) || !IsPlainFile(copy)) return false;
  step->suffix = suffix + kRewriteCopySuffix;
  if (!Exists(path) && !IsLinkedFolder(path)) {
    step->action = LeftoverAction::kPutCopyBack;
    step->why = path + " is not there: the copy is its original";
    return true;
  }
  if (!IsPlainFile(path)) return false;
  if (CompareFileBytes(CurrentPlatform(), path, copy) == Comparison::kSame) {
    step->action = LeftoverAction::kRemoveCopy;
    step->why = path + " holds the same bytes";
    return true;
  }
  if (IsRewriteOf(path, copy, language, file)) {
    step->action = LeftoverAction::kPutCopyBack;
    step->why = path +
                " is what the rules make of the copy, or a beginning of it: a rewrite "
                "that did not finish, whose original the copy is";
    return true;
  }
  return false;
}

// The folder that holds the entry `suffix` of the install folder, opened
// from the install folder (proven the one the run holds) one folder at a
// time, each from its parent, never through a link.
class EntryParent {
 public:
  EntryParent(const std::string& instDir, const std::string& identity, const std::string& suffix)
      : platform_(CurrentPlatform()) {
    std::vector<std::string> pieces;
    // The layout's own names: ASCII, split at their backslashes.
    for (std::size_t begin = 1; begin <= suffix.size();) {
      const std::size_t end = std::min(suffix.find('\\', begin), suffix.size());
      pieces.push_back(suffix.substr(begin, end - begin));
      begin = end + 1;
    }
    if (pieces.empty()) return;
    name_ = pieces.back();
    path_ = instDir;
    FileHandle folder = platform_.OpenFolder(instDir);
    if (folder == kNoFile) return;
    handles_.push_back(folder);
    if (identity.empty() || platform_.IdentityOf(folder) != identity) return;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
      FileHandle child = kNoFile;
      if (platform_.OpenChildFolder(folder, pieces[i], &child) != ChildResult::kDone) return;
      handles_.push_back(child);
      folder = child;
      path_ += "\\" + pieces[i];
    }
    folder_ = folder;
  }
  ~EntryParent() {
    for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) platform_.CloseFile(*it);
  }
  EntryParent(const EntryParent&) = delete;
  EntryParent& operator=(const EntryParent&) = delete;

  FileHandle folder() const { return folder_; }  // kNoFile when it could not be opened so
  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }  // of the folder

 private:
  Platform& platform_;
  std::vector<FileHandle> handles_;
  FileHandle folder_ = kNoFile;
  std::string name_;
  std::string path_;
};

std::vector<std::string>& SettledList() {
  static std::vector<std::string> list;
  return list;
}

void Note(const std::string& sentence) {
  WriteLogF("%s\n", sentence.c_str());
  SettledList().push_back(sentence);
}

Settlement Stopped(const std::string& why) {
  LogFailureF("%s\n", why.c_str());
  return Settlement{Settlement::Result::kStopped, why};
}

// Renames the leftover to its set-aside name; "" when done, else why not.
std::string SetAside(const std::string& instDir, RunJournal* journal, const LeftoverStep& step) {
  const std::string path = instDir + step.suffix;
  if (!journal->folderGuard().StillInTheFolder()) return "the folder is no longer " + instDir;
  const EntryParent parent(instDir, journal->folderIdentity(), step.suffix);
  if (parent.folder() == kNoFile) return "cannot open the folder of " + path;
  Platform& platform = CurrentPlatform();
  for (int attempt = 1; attempt <= 9; ++attempt) {
    const std::string aside = SetAsideName(parent.name(), journal->runId(), attempt);
    if (platform.StatMode(parent.path() + "\\" + aside) != -1) continue;
    if (!platform.MoveChildNoReplace(parent.folder(), parent.name(), aside)) break;
    Note("set aside " + path + " as " + parent.path() + "\\" + aside + ": " + step.why);
    return std::string();
  }
  return "failed to set aside " + path;
}

// Removes the copy, or puts it back in its file's place (the file, the
// rewrite's, removed first: a kill between leaves the copy alone, which the
// next start puts back). "" when done, else why not.
std::string SettleCopy(const std::string& instDir, RunJournal* journal, const LeftoverStep& step) {
  const std::string copy = instDir + step.suffix;
  const std::string file = copy.substr(0, copy.size() - std::string(kRewriteCopySuffix).size());
  if (!journal->folderGuard().StillInTheFolder()) return "the folder is no longer " + instDir;
  const EntryParent parent(instDir, journal->folderIdentity(), step.suffix);
  if (parent.folder() == kNoFile) return "cannot open the folder of " + copy;
  Platform& platform = CurrentPlatform();
  const std::string copyName = parent.name();
  const std::string fileName =
      copyName.substr(0, copyName.size() - std::string(kRewriteCopySuffix).size());
  if (step.action == LeftoverAction::kRemoveCopy) {
    if (IsReadOnlyMode(platform.StatMode(copy))) {
      static_cast<void>(platform.MakeChildWritable(parent.folder(), copyName));
    }
    if (platform.RemoveChildFile(parent.folder(), copyName) != ChildResult::kDone) {
      return "failed to remove " + copy;
    }
    Note("removed " + copy + ": " + step.why);
    return std::string();
  }
  if (platform.StatMode(file) != -1) {
    if (IsReadOnlyMode(platform.StatMode(file))) {
      static_cast<void>(platform.MakeChildWritable(parent.folder(), fileName));
    }
    if (platform.RemoveChildFile(parent.folder(), fileName) != ChildResult::kDone) {
      return "failed to remove " + file;
    }
  }
  if (!platform.MoveChildNoReplace(parent.folder(), copyName, fileName)) {
    return "failed to put " + copy + " back as " + file;
  }
  Note("put " + copy + " back as " + file + ": " + step.why);
  return std::string();
}

}  // namespace

bool LeftoverPlan::Has(LeftoverAction action) const {
  return std::any_of(steps.begin(), steps.end(),
                     [action](const LeftoverStep& step) { return step.action == action; });
}

std::vector<std::string> LeftoverPlan::Settled(const std::string& instDir) const {
  std::vector<std::string> paths;
  for (const LeftoverStep& step : steps) {
    paths.push_back(instDir + step.suffix);
    if (step.action != LeftoverAction::kDiscardBackups) continue;
    for (const std::string& suffix : ConfigFolderSuffixes()) {
      paths.push_back(BackupPath(instDir + suffix));
    }
  }
  return paths;
}

LeftoverPlan PlanLeftovers(const std::string& instDir, const std::string& held) {
  // Only looks: the rules applied to a copy, and a backup that cannot be
  // proven, are none of the run's messages nor its failures.
  const QuietLog quiet;
  LeftoverPlan plan;
  const std::string identity = IdentityHere(instDir, held);
  // A partial copy: a run makes one only under its journal, and this run's
  // own journal names none.
  for (const std::string& suffix : ConfigFolderSuffixes()) {
    const std::string partial = PartialBackupPath(instDir + suffix);
    if (!IsFolder(partial) || CurrentPlatform().LinkCount(partial) != 1 ||
        IsLinkedFolder(partial)) {
      continue;
    }
    plan.steps.push_back({LeftoverAction::kSetAside, suffix + "~bu",
                          "a partial backup no journal names (an unfinished copy, or a backup "
                          "being taken away), never the only copy of anything; kept, not used"});
  }
  for (const Language& language : kLanguages) {
    for (const PassFile& file : kPassFiles) {
      LeftoverStep step;
      if (PlanCopy(instDir, language, file, &step)) plan.steps.push_back(step);
    }
  }
  const std::string manifestSuffix = ManifestPath(std::string());
  bool anyBackup = false;
  for (const std::string& suffix : ConfigFolderSuffixes()) {
    anyBackup = anyBackup || Exists(BackupPath(instDir + suffix));
  }
  if (anyBackup) {
    plan.backupsKept = BackupsNotRedundant(instDir, identity, &plan.manifest, &plan.manifestRunId);
    if (plan.backupsKept.empty()) {
      plan.steps.push_back({LeftoverAction::kDiscardBackups, manifestSuffix,
                            "the backups are this folder's, as their manifest proves them, and "
                            "the folders hold exactly what they hold (a repair of the plug-in put "
                            "its files back), so they are redundant"});
    }
    return plan;
  }
  if (Exists(ManifestPath(instDir)) && IsPlainFile(ManifestPath(instDir)) &&
      !ShowsAConfiguration(instDir, identity)) {
    plan.steps.push_back({LeftoverAction::kSetAside, manifestSuffix,
                          "a backup manifest with no backup beside it in a folder not configured; "
                          "kept, as it may be the only record of an earlier configuration"});
  }
  return plan;
}

std::string ForeseenText(const std::string& instDir, const LeftoverStep& step) {
  const std::string path = instDir + step.suffix;
  switch (step.action) {
    case LeftoverAction::kSetAside:
      return "the next run sets aside " + path + " (as " + SetAsideName(path, "<its run id>", 1) +
             "): " + step.why;
    case LeftoverAction::kRemoveCopy:
      return "the next run removes " + path + ": " + step.why;
    case LeftoverAction::kPutCopyBack:
      return "the next run puts " + path + " back in its file's place: " + step.why;
    case LeftoverAction::kDiscardBackups:
      return "the next run takes away the _bu backups and " + path + ": " + step.why;
  }
  return std::string();
}

Settlement SettleLeftovers(const std::string& instDir, const LeftoverPlan& plan,
                           RunJournal* journal) {
  for (const LeftoverStep& step : plan.steps) {
    std::string why;
    switch (step.action) {
      case LeftoverAction::kSetAside:
        why = SetAside(instDir, journal, step);
        break;
      case LeftoverAction::kRemoveCopy:
      case LeftoverAction::kPutCopyBack:
        why = SettleCopy(instDir, journal, step);
        break;
      case LeftoverAction::kDiscardBackups: {
        // Rule 1: recorded first, as a restore of the backups the manifest
        // names, whose recovery proves them again and puts each folder back
        // from the backup it equals; then as a rollback: the markers the
        // configuration wrote go, the backups are taken away (Rule 9: under
        // their partial names), then the manifest (Rule 4).
        const std::vector<std::string>& folders = ConfigFolderSuffixes();
        if (!journal->Write(
                {JournalStage::kRestoring, {}, folders, plan.manifest, plan.manifestRunId})) {
          return Stopped("failed to record the removal of the redundant backups of " + instDir);
        }
        FolderGuard* guard = &journal->folderGuard();
        if (!PutBackWrittenFiles(instDir, folders, guard) ||
            !DiscardBackups(instDir, folders, guard) || !guard->StillInTheFolder() ||
            !RemoveManifest(instDir) || !journal->Write(JournalRecord{})) {
          const std::string failed =
              "the redundant backups of " + instDir + " could not all be taken away";
          LogFailureF("%s\n", failed.c_str());
          return Settlement{Settlement::Result::kUnfinished, failed};
        }
        Note("took away the _bu backups and " + instDir + step.suffix + ": " + step.why);
        break;
      }
    }
    if (!why.empty()) return Stopped(why);
  }
  return Settlement{};
}

const std::vector<std::string>& LeftoversSettled() { return SettledList(); }
