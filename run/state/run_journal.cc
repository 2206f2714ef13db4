#include "run/state/run_journal.h"

#include <string>
#include <vector>

#include "run/backup/backup_paths.h"
#include "run/backup/leftover.h"
#include "support/diagnostic_log.h"
#include "support/durable_replace.h"
#include "support/failure_notes.h"
#include "support/name_case.h"
#include "support/run_id.h"

namespace {

const char kJournalName[] = "tarvik-run.journal";
// Version 1 bound its records to nothing; version 2 names the start that
// wrote each record, the folder it held and the run id of the manifest.
const char kHeader[] = "Tarvik run journal 2";
const char kEarlierHeader[] = "Tarvik run journal 1";
const char kEnd[] = "end";
const char kStagePrefix[] = "stage: ";
const char kRunPrefix[] = "run: ";
const char kInstallPrefix[] = "install: ";
const char kProbePrefix[] = "probe: ";
const char kFolderPrefix[] = "folder: ";
const char kManifestPrefix[] = "manifest: ";
const char kManifestRunPrefix[] = "manifest-run: ";
const char kLineEnd[] = "\r\n";

// Why a journal is damaged that HoldExistingFile could not open.
const char kCannotBeOpened[] =
    "it cannot be opened as a file of its own (a link, a folder, or access refused)";

// A journal is a few hundred bytes; anything much larger is not one.
constexpr std::size_t kMaxJournalBytes = 16 * 1024;

const JournalStage kStages[] = {
    JournalStage::kChecking, JournalStage::kProbing,     JournalStage::kBackingUp,
    JournalStage::kApplying, JournalStage::kRollingBack, JournalStage::kRestoring,
};

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& entry : list) {
    if (entry == item) return true;
  }
  return false;
}

// "try.txt" or "try1.txt" to "try99.txt": the probe's names.
bool IsProbeName(const std::string& name) {
  if (name == "try.txt") return true;
  if (!StartsWith(name, "try") || !EndsWith(name, ".txt")) return false;
  const std::string digits = name.substr(3, name.size() - 7);
  if (digits.empty() || digits.size() > 2 || digits[0] == '0') return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A probe file inside the install folder itself or one of the seven.
bool IsProbeSuffix(const std::string& suffix) {
  const std::size_t slash = suffix.rfind('\\');
  if (slash == std::string::npos || !IsProbeName(suffix.substr(slash + 1))) return false;
  const std::string folder = suffix.substr(0, slash);
  return folder.empty() || Contains(ConfigFolderSuffixes(), folder);
}

// 16 lower-case hex digits: a backup manifest's checksum.
bool IsChecksumText(const std::string& text) {
  if (text.size() != 16) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// What Platform::IdentityOf gives: a few letters, digits and dashes.
bool IsIdentityText(const std::string& text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-')) return false;
  }
  return true;
}

// The value after `prefix` on `line` when it begins with it and `valid`
// takes the value.
bool TakeValue(const std::string& line, const char* prefix, bool (*valid)(const std::string&),
               std::string* value) {
  const std::string start(prefix);
  if (!StartsWith(line, start) || !valid(line.substr(start.size()))) return false;
  *value = line.substr(start.size());
  return true;
}

// The journal's temporary names: kJournalName + "." + digits + ".new".
bool IsTemporaryName(const std::string& name) {
  const std::string prefix = std::string(kJournalName) + ".";
  if (!StartsWith(name, prefix) || !EndsWith(name, ".new")) return false;
  const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The whole content of a held file; false when it cannot be read or is
// larger than any journal.
bool ReadHeld(FileHandle file, std::string* bytes) {
  bytes->clear();
  char buffer[4096];
  for (;;) {
    const long long got = CurrentPlatform().ReadSome(file, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    bytes->append(buffer, static_cast<std::size_t>(got));
    if (bytes->size() > kMaxJournalBytes) return false;
  }
}

bool ReadRecord(FileHandle file, JournalRecord* record, std::string* why) {
  std::string bytes;
  if (!ReadHeld(file, &bytes)) {
    *why = "it cannot be read";
    return false;
  }
  return ParseJournal(bytes, record, why);
}

// Looks at the temporary journals in the install folder's root other than
// `own`: true when a running process holds one (a run between two records
// of its journal). With `removeLeftovers`, those nobody holds (left by a
// process that ended while writing one) are removed.
bool AnotherHoldsATemporary(const std::string& instDir, const std::string& own,
                            bool removeLeftovers) {
  Platform& platform = CurrentPlatform();
  std::vector<DirectoryEntry> entries;
  if (platform.ListDirectory(instDir, &entries) == ListResult::kNotFound) return false;
  bool another = false;
  for (const DirectoryEntry& entry : entries) {
    if (entry.isDirectory || entry.isLink || !IsTemporaryName(entry.name)) continue;
    const std::string path = instDir + "\\" + entry.name;
    if (path == own) continue;
    FileHandle file = kNoFile;
    const HoldResult result = platform.HoldExistingFile(path, &file);
    if (result == HoldResult::kBusy) another = true;
    if (result != HoldResult::kHeld) continue;
    if (removeLeftovers && platform.RemoveHeldFile(file, path)) {
      WriteLogF("removed %s, left by an interrupted run\n", path.c_str());
    }
    platform.CloseFile(file);
  }
  return another;
}

// What the journal says, the folder's lock (where there is one) held.
JournalInspection InspectHeldFolder(const std::string& instDir);

// What stands at the entry `name` of `instDir`, which cannot be held as a
// file, when it is a link: what it is, and whether it can be renamed as
// itself (a link the listing marks: a symbolic link, a junction; natively
// any symbolic link, a dangling one included). A link the listing does not
// mark but that reaches a file or folder elsewhere is a Unix link under
// Wine, which a rename would move in its place. "" when it is no link (a
// folder, a file this account may not open).
std::string LinkAt(const std::string& instDir, const std::string& name, bool* movable) {
  Platform& platform = CurrentPlatform();
  std::vector<DirectoryEntry> entries;
  if (platform.ListDirectory(instDir, &entries) == ListResult::kListed) {
    for (const DirectoryEntry& entry : entries) {
      if (entry.isLink && SameNameIgnoringCase(entry.name, name)) {
        *movable = true;
        return "a link";
      }
    }
  }
  if (platform.LinkCount(instDir + "\\" + name) == Platform::kReachedThroughLink) {
    *movable = false;
    return "a link that this system shows as the file it points to";
  }
  return std::string();
}

// The record of a journal name that is no journal a run wrote.
JournalRecord ForeignRecord(const std::string& what, bool movable) {
  JournalRecord record;
  record.foreign = "the run journal's name is " + what + ", not a journal a run wrote";
  record.movable = movable;
  return record;
}

// Whether the held file has a name besides the journal's (a hard link): a
// run never gives its journal another name, so its bytes may be anyone's.
// False also when the count cannot be had: the record is then judged by
// its bytes, as any journal's.
bool HasAnotherName(FileHandle file) {
  FileFacts facts;
  return CurrentPlatform().DescribeOpenFile(file, &facts) && facts.linkCount > 1;
}

const char kSecondName[] = "a file that also has another name (a hard link)";

}  // namespace

const char* JournalStageName(JournalStage stage) {
  switch (stage) {
    case JournalStage::kChecking:
      return "checking";
    case JournalStage::kProbing:
      return "probing";
    case JournalStage::kBackingUp:
      return "backing up";
    case JournalStage::kApplying:
      return "applying";
    case JournalStage::kRollingBack:
      return "rolling back";
    case JournalStage::kRestoring:
      return "restoring";
  }
  return "checking";
}

std::string JournalPath(const std::string& instDir) { return instDir + "\\" + kJournalName; }

std::string FormatJournal(const JournalRecord& record) {
  const bool bound = record.bound() || !record.folderIdentity.empty();
  std::string bytes = std::string(bound ? kHeader : kEarlierHeader) + kLineEnd;
  bytes += kStagePrefix + std::string(JournalStageName(record.stage)) + kLineEnd;
  if (bound) {
    bytes += kRunPrefix + record.runId + kLineEnd;
    bytes += kInstallPrefix + record.folderIdentity + kLineEnd;
  }
  if (!record.manifest.empty()) bytes += kManifestPrefix + record.manifest + kLineEnd;
  if (bound && !record.manifest.empty() && !record.manifestRunId.empty()) {
    bytes += kManifestRunPrefix + record.manifestRunId + kLineEnd;
  }
  for (const std::string& probe : record.probes) bytes += kProbePrefix + probe + kLineEnd;
  for (const std::string& folder : record.folders) bytes += kFolderPrefix + folder + kLineEnd;
  bytes += std::string(kEnd) + kLineEnd;
  return bytes;
}

// Rule 5: a record names only probe names and configuration folders of the
// install layout, so a journal that is not ours can never steer the
// recovery to another path.
bool ParseJournal(const std::string& bytes, JournalRecord* record, std::string* why) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find(kLineEnd, at);
    if (end == std::string::npos) {
      *why = "its last line is cut short";
      return false;
    }
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  if (lines.empty() || (lines[0] != kHeader && lines[0] != kEarlierHeader)) {
    *why = "it does not begin with \"" + std::string(kHeader) + "\"";
    return false;
  }
  if (lines.back() != kEnd) {
    *why = "it does not end with \"end\" (cut short)";
    return false;
  }
  const bool bound = lines[0] == kHeader;
  // A bound record's own lines come right after the stage: "run:" and
  // "install:", then "manifest:" and its "manifest-run:".
  const std::size_t manifestLine = bound ? 4 : 2;
  JournalRecord parsed;
  bool stageSeen = false;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (bound && i == 2 && TakeValue(line, kRunPrefix, IsRunId, &parsed.runId)) continue;
    if (bound && i == 3 && TakeValue(line, kInstallPrefix, IsIdentityText, &parsed.folderIdentity))
      continue;
    if (bound && i == manifestLine + 1 && !parsed.manifest.empty() &&
        TakeValue(line, kManifestRunPrefix, IsRunId, &parsed.manifestRunId)) {
      continue;
    }
    if (i == 1 && StartsWith(line, kStagePrefix)) {
      const std::string name = line.substr(sizeof kStagePrefix - 1);
      for (JournalStage stage : kStages) {
        if (name == JournalStageName(stage)) {
          parsed.stage = stage;
          stageSeen = true;
        }
      }
      if (!stageSeen) {
        *why = "it names an unknown stage";
        return false;
      }
    } else if (i == manifestLine && StartsWith(line, kManifestPrefix) &&
               IsChecksumText(line.substr(sizeof kManifestPrefix - 1))) {
      parsed.manifest = line.substr(sizeof kManifestPrefix - 1);
    } else if (StartsWith(line, kProbePrefix) &&
               IsProbeSuffix(line.substr(sizeof kProbePrefix - 1)) &&
               !Contains(parsed.probes, line.substr(sizeof kProbePrefix - 1))) {
      parsed.probes.push_back(line.substr(sizeof kProbePrefix - 1));
    } else if (StartsWith(line, kFolderPrefix) &&
               Contains(ConfigFolderSuffixes(), line.substr(sizeof kFolderPrefix - 1)) &&
               !Contains(parsed.folders, line.substr(sizeof kFolderPrefix - 1))) {
      parsed.folders.push_back(line.substr(sizeof kFolderPrefix - 1));
    } else {
      *why = "line " + std::to_string(i + 1) + " is not a line of a run journal";
      return false;
    }
  }
  if (!stageSeen) {
    *why = "it names no stage";
    return false;
  }
  if (bound && (parsed.runId.empty() || parsed.folderIdentity.empty())) {
    *why = "it does not say which run and which folder it is of";
    return false;
  }
  *record = parsed;
  return true;
}

JournalInspection InspectJournal(const std::string& instDir) {
  Platform& platform = CurrentPlatform();
  // Where the folder's lock keeps runs apart (POSIX), a run at work holds
  // it whatever became of its journal's name.
  FileHandle folder = kNoFile;
  const HoldResult folderHeld = platform.HoldFolder(instDir, &folder);
  if (folderHeld == HoldResult::kBusy) {
    JournalInspection inspection;
    inspection.state = JournalState::kHeld;
    return inspection;
  }
  JournalInspection inspection = InspectHeldFolder(instDir);
  if (folderHeld == HoldResult::kHeld) {
    inspection.folderIdentity = platform.IdentityOf(folder);
    platform.CloseFile(folder);
  }
  return inspection;
}

namespace {

JournalInspection InspectHeldFolder(const std::string& instDir) {
  JournalInspection inspection;
  Platform& platform = CurrentPlatform();
  const std::string path = JournalPath(instDir);
  FileHandle file = kNoFile;
  switch (platform.HoldExistingFile(path, &file)) {
    case HoldResult::kMissing:
      inspection.state = JournalState::kNone;
      return inspection;
    case HoldResult::kBusy:
      inspection.state = JournalState::kHeld;
      return inspection;
    case HoldResult::kFailed: {
      bool movable = true;
      const std::string link = LinkAt(instDir, kJournalName, &movable);
      if (!link.empty()) {
        inspection.state = JournalState::kInterrupted;
        inspection.record = ForeignRecord(link, movable);
        return inspection;
      }
      inspection.state = JournalState::kDamaged;
      inspection.why = kCannotBeOpened;
      return inspection;
    }
    case HoldResult::kHeld:
      break;
  }
  if (AnotherHoldsATemporary(instDir, std::string(), false)) {
    inspection.state = JournalState::kHeld;
  } else if (HasAnotherName(file)) {
    inspection.state = JournalState::kInterrupted;
    inspection.record = ForeignRecord(kSecondName, true);
  } else if (ReadRecord(file, &inspection.record, &inspection.why)) {
    inspection.state = JournalState::kInterrupted;
  } else {
    inspection.state = JournalState::kDamaged;
  }
  platform.CloseFile(file);
  return inspection;
}

}  // namespace

// Rule 10: only an explicit Finish removes the journal.
RunJournal::~RunJournal() { Leave(); }

RunJournal::Start RunJournal::Begin(const std::string& instDir) {
  Platform& platform = CurrentPlatform();
  instDir_ = instDir;
  path_ = JournalPath(instDir);
  temporary_ = path_ + "." + std::to_string(platform.ProcessId()) + ".new";
  // Rule 7: the folder first, then its journal.
  switch (platform.HoldFolder(instDir_, &folder_)) {
    case HoldResult::kHeld:
      guard_.Watch(instDir_, folder_);
      break;
    case HoldResult::kBusy:
      return Start::kBusy;
    case HoldResult::kMissing:
      // No folder: nothing can be created in it (validation says why).
      return Start::kNotCreated;
    case HoldResult::kFailed:
      LogFailureF("failed to open install folder %s\n", instDir_.c_str());
      return Start::kNotCreated;
  }
  runId_ = StartId();
  folderIdentity_ = platform.IdentityOf(folder_);
  if (runId_.empty() || folderIdentity_.empty()) {
    // A record that cannot say whose it is could be taken for another
    // run's: nothing is written, so nothing may be changed.
    WriteLogF("cannot tell this run's id or the identity of %s; no run journal is written\n",
              instDir_.c_str());
    runId_.clear();
    folderIdentity_.clear();
    LetGoOfFolder();
    return Start::kNotCreated;
  }
  const Start start = TakeJournal();
  // A run that holds no journal changes nothing; only a held journal (or a
  // link at its name, for the recovery to set aside) keeps the folder held.
  if (!held() && start != Start::kInterrupted) LetGoOfFolder();
  return start;
}

RunJournal::Start RunJournal::TakeJournal() {
  Platform& platform = CurrentPlatform();
  SetAsideTemporaryLinks();
  // A few rounds: a run that ends, or one that starts, between two steps of
  // this one changes what is found.
  for (int round = 0; round < 5; ++round) {
    FileHandle file = kNoFile;
    switch (platform.HoldExistingFile(path_, &file)) {
      case HoldResult::kBusy:
        return Start::kBusy;
      case HoldResult::kFailed: {
        bool movable = true;
        const std::string link = LinkAt(instDir_, kJournalName, &movable);
        if (link.empty()) {
          why_ = kCannotBeOpened;
          return Start::kDamaged;
        }
        // Never opened, so never followed: the recovery judges the name.
        record_ = ForeignRecord(link, movable);
        return Start::kInterrupted;
      }
      case HoldResult::kHeld: {
        // Held now, but its holder may be between two records (it lets go
        // of the old one just before the new one takes its name).
        if (AnotherHoldsATemporary(instDir_, temporary_, true)) {
          platform.CloseFile(file);
          return Start::kBusy;
        }
        if (HasAnotherName(file)) {
          // Held, so that it is renamed aside by its handle, but not read.
          file_ = file;
          record_ = ForeignRecord(kSecondName, true);
          return Start::kInterrupted;
        }
        if (!ReadRecord(file, &record_, &why_)) {
          platform.CloseFile(file);
          return Start::kDamaged;
        }
        file_ = file;
        return Start::kInterrupted;
      }
      case HoldResult::kMissing:
        break;
    }
    JournalRecord fresh;
    fresh.runId = runId_;
    fresh.folderIdentity = folderIdentity_;
    // Rule 1: a record is whole and on the disk under its temporary name
    // before it takes the journal's.
    DurableReplacement created(platform, temporary_);
    if (!created.Write(FormatJournal(fresh))) {
      // This process's own name taken by a leftover of an earlier process
      // with the same number: take it away and try again.
      FileHandle leftover = kNoFile;
      if (platform.HoldExistingFile(temporary_, &leftover) == HoldResult::kHeld) {
        const bool removed = platform.RemoveHeldFile(leftover, temporary_);
        platform.CloseFile(leftover);
        if (removed) continue;
      }
      if (platform.StatMode(temporary_) != -1) continue;
      return Start::kNotCreated;
    }
    if (created.MoveTo(path_)) {
      file_ = created.Release();
      record_ = fresh;
      AnotherHoldsATemporary(instDir_, temporary_, true);
      return Start::kFresh;
    }
    // Another run published its journal first (the next round finds it
    // held), or something that cannot be held stands at its name.
    created.Discard();
  }
  // Round after round the names were free to look at and taken to move to:
  // no run holds them.
  why_ =
      "its name, or its temporary name beside it, is taken by something that cannot be opened as "
      "a file (a link, a folder, or access refused)";
  return Start::kDamaged;
}

bool RunJournal::Write(const JournalRecord& given) {
  // Rule 8: no new stage in a folder that is not the run's any more.
  if (!held() || !guard_.StillInTheFolder()) return false;
  Platform& platform = CurrentPlatform();
  // Every record says whose it is.
  JournalRecord record = given;
  record.runId = runId_;
  record.folderIdentity = folderIdentity_;
  // Rule 1: the record is whole and on the disk under the temporary name
  // before it takes the journal's. Formatted first: an allocation that
  // fails there leaves no file behind.
  const std::string bytes = FormatJournal(record);
  DurableReplacement next(platform, temporary_);
  if (!next.Write(bytes)) {
    LogFailureF("failed to write run journal %s\n", temporary_.c_str());
    return false;
  }
  const FileHandle old = file_;
  file_ = kNoFile;
  if (next.Replace(old, path_)) {
    file_ = next.Release();
    record_ = record;
    return true;
  }
  LogFailureF("failed to rename %s to %s\n", temporary_.c_str(), path_.c_str());
  next.Discard();
  // The journal still holds the previous record; hold it again if no one
  // else has meanwhile.
  FileHandle again = kNoFile;
  if (platform.HoldExistingFile(path_, &again) == HoldResult::kHeld) file_ = again;
  return false;
}

bool RunJournal::Finish() {
  if (!held()) return false;
  // In another folder, the name is not this run's journal.
  if (!guard_.StillInTheFolder()) {
    Leave();
    return false;
  }
  Platform& platform = CurrentPlatform();
  bool removed = platform.RemoveHeldFile(file_, path_);
  if (!removed && platform.StatMode(path_) == -1) {
    // Another process took the name away while the run worked (POSIX lets
    // it, whatever holds the file): the journal is gone all the same.
    WriteLogF("run journal %s was renamed or removed while the run worked\n", path_.c_str());
    removed = true;
  }
  if (!removed) LogFailureF("failed to remove run journal %s\n", path_.c_str());
  platform.CloseFile(file_);
  file_ = kNoFile;
  LetGoOfFolder();
  return removed;
}

std::string SetAsideJournalPath(const std::string& instDir, const std::string& runId, int attempt) {
  return SetAsideName(JournalPath(instDir), runId, attempt);
}

namespace {
std::vector<std::string>& SetAsideList() {
  static std::vector<std::string> list;
  return list;
}
}  // namespace

const std::vector<std::string>& JournalsSetAside() { return SetAsideList(); }

bool RunJournal::SetAside(const std::string& why) {
  // Rule 8: only the journal of the folder the run took; a link at its
  // name is not held, the folder is.
  const bool link = !held() && !record_.foreign.empty();
  if ((!held() && !link) || !guard_.StillInTheFolder()) {
    Leave();
    return false;
  }
  Platform& platform = CurrentPlatform();
  std::string target;
  bool moved = false;
  for (int attempt = 1; attempt <= 9 && !moved; ++attempt) {
    target = SetAsideJournalPath(instDir_, runId_, attempt);
    if (platform.StatMode(target) != -1) continue;
    moved =
        link ? record_.movable && MoveEntryAside(kJournalName, target.substr(instDir_.size() + 1))
             : platform.MoveHeldFile(file_, path_, target);
  }
  if (!moved) {
    LogFailureF("failed to set aside run journal %s (%s)\n", path_.c_str(), why.c_str());
    Leave();
    return false;
  }
  if (held()) platform.CloseFile(file_);
  file_ = kNoFile;
  setAside_ = target;
  SetAsideList().push_back(target);
  WriteLogF("set aside run journal %s as %s: %s\n", path_.c_str(), target.c_str(), why.c_str());
  record_ = JournalRecord{};
  const Start start = TakeJournal();
  if (start == Start::kFresh) return true;
  LogFailureF("failed to take a new run journal %s after setting one aside\n", path_.c_str());
  Leave();
  return false;
}

bool RunJournal::MoveEntryAside(const std::string& name, const std::string& to) {
  Platform& platform = CurrentPlatform();
  // Opened once more (the hold may not allow renames through it), and
  // proven the same folder before anything in it is renamed.
  const FileHandle folder = platform.OpenFolder(instDir_);
  if (folder == kNoFile) return false;
  // Flushed as the journal's own renames are: a power cut must not bring
  // the link back at the name once the run has gone on past it.
  const bool moved = platform.IdentityOf(folder) == folderIdentity_ &&
                     platform.MoveChildNoReplace(folder, name, to) && platform.FlushFolder(folder);
  platform.CloseFile(folder);
  return moved;
}

void RunJournal::SetAsideTemporaryLinks() {
  Platform& platform = CurrentPlatform();
  std::vector<DirectoryEntry> entries;
  if (platform.ListDirectory(instDir_, &entries) != ListResult::kListed) return;
  for (const DirectoryEntry& entry : entries) {
    if (!entry.isLink || !IsTemporaryName(entry.name)) continue;
    const std::string to = SetAsideName(entry.name, runId_, 1);
    if (MoveEntryAside(entry.name, to)) {
      WriteLogF("set aside %s\\%s as %s: a link, not a record a run wrote\n", instDir_.c_str(),
                entry.name.c_str(), to.c_str());
    } else {
      WriteLogF("failed to set aside %s\\%s, a link\n", instDir_.c_str(), entry.name.c_str());
    }
  }
}

void RunJournal::Leave() {
  if (held()) {
    CurrentPlatform().CloseFile(file_);
    file_ = kNoFile;
  }
  LetGoOfFolder();
}

void RunJournal::LetGoOfFolder() {
  if (folder_ == kNoFile) return;
  guard_.Watch(instDir_, kNoFile);
  CurrentPlatform().CloseFile(folder_);
  folder_ = kNoFile;
}
