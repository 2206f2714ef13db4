// The run journal: what a run that changes an install folder is doing, kept
// on disk so that the next start can finish or undo it after a kill, and the
// hold that lets only one run at a time work on a folder.
//
// The journal is one file in the install folder's root, "tarvik-run.journal"
// (never inside the seven configuration folders, which the backups copy).
// It holds a small text record: the stage the run is in, whose record it is
// (the start that wrote it and the identity of the install folder it held),
// and the files and folders that stage creates or works on; from "applying"
// on also the backup manifest it relies on, by the checksum of its bytes and
// the run id the manifest carries. Each change of stage writes a new
// file under a name of this process's own ("tarvik-run.journal.<pid>.new"),
// makes it durable, and renames it over the journal: the journal is always
// one whole record, never rewritten in place. A journal that nobody holds
// was left by a run that ended abruptly, and the next start recovers from
// it (run/state/recovery.h) before it does anything else, as SQLite's next opener
// rolls back a hot journal.
//
// The stages. Each is entered by a durable record, written before the work
// it names begins by the function named here (and, for "checking" and
// "rolling back", again by the recovery); the recovery of an interrupted
// run (RecoverInterruptedRun, run/state/recovery.cc) does what the last column
// says, and then leaves the journal at "checking" for the run that goes on.
//
//   stage          entered by (file: function)              the recovery, from it
//   -------------  ---------------------------------------  ---------------------------------
//   checking       run_journal.cc: RunJournal::Begin (a new  nothing (nothing was created)
//                  journal); and recovery.cc:
//                  RecoverInterruptedRun once it is done
//   probing        run_driver.cc: ProbeFolders, with the    removes each probe file the record
//                  probe names, before the first is made     names that is an empty file
//   backing up     run_driver.cc: CConfigManager::          removes the partial (~bu) and
//                  BackUpConfigFolders, before the first     complete (_bu) backups of the
//                  copy, once no backup is there             folders it names and the manifest,
//                                                            when the manifest (or, without one,
//                                                            the bytes) proves them the run's
//   applying       run_driver.cc: CConfigManager::          writes "rolling back", then puts
//                  BackUpConfigFolders, with the manifest's  back the files the apply wrote from
//                  checksum, once the manifest is written    their copies (durable: Rule 3) and
//                  and the seven backups have their names    takes the backups away, as the
//                                                            run's own rollback does (no folder
//                                                            deleted, nothing else read; a
//                                                            record of the earlier version puts
//                                                            every folder back from its backup);
//                                                            removes the manifest it names
//   rolling back   run_driver.cc: CConfigManager::Execute,  finishes the rollback: each folder
//                  after a failed apply, which puts back     whose backup is still there is put
//                  the files the apply wrote and then        back whole from it; a partial
//                  takes the backups away (and recovery.cc:  (~bu) backup the rollback was
//                  RecoverInterruptedRun, from applying)     taking away goes; the manifest goes
//   restoring      restore.cc: RestoreSteps (TarvikCmd      proves the backups as --restore
//                  --restore), once the backups are proven;  does (those still there, the folders
//                  leftover_settlement.cc: SettleLeftovers,  put back already, nothing added or
//                  before it takes away backups it proved    changed since), then finishes the
//                  redundant (the folders hold what they do) restore as a rollback
//
// Before any of that the recovery judges the record (JudgeJournal,
// run/state/recovery.h), Rule 11:
//   followed       the record is this folder's (its install identity is the
//                  held folder's), from "applying" on its manifest is the one
//                  there (checksum, run id, and the manifest's own install
//                  identity), and its claims hold: the last column above
//   completed      "applying" beside a completed manifest of the same run
//                  (the run's successful end had replaced it, and was ended
//                  before the journal went): nothing is undone; the journal
//                  goes on at "checking"
//   set aside      the record cannot be the folder's own run's (another
//                  folder's, a copy's, a planted one, or the folders
//                  contradict it) and the folder's true state is proven
//                  (untouched, or configured by a completed manifest of this
//                  folder whose records of the written files hold): the held
//                  journal is renamed to "tarvik-run.journal.set-aside-<run
//                  id>" through its handle (kept, never followed), the log
//                  and TarvikCmd name it, and the run goes on
//   refused        anything else (the true state cannot be proven, or a
//                  restore's backups are not the ones it proved): nothing is
//                  changed, and the reason names the next step
// A journal of the earlier version (format 1, no run and no folder) binds
// nothing, so it is followed only where the proofs of that version hold
// and no record of this version is there: beside a manifest of this
// version it is never its run's; from "applying" on it puts back only
// backups --restore would prove (against its manifest, or without one as
// the earlier version's backups are proven), and never over a file added
// or changed since; a "backing up" one takes a backup away only where the
// folder and its backup hold the same, both ways.
//
// The journal is taken in one place, TakeInstallFolder, and ended in one,
// EndRunJournal (both run/state/install_folder.h), which PerformRun and
// TarvikCmd --restore (restore.cc: RestoreSteps) call; Execute works in the
// journal it is given. EndRunJournal removes a journal still held (Finish:
// the folder is whole); a step that leaves the folder not whole leaves the
// journal first (Leave), and it stays for the next start.
//
// The rules. The code cites them by number ("Rule 3") where it keeps them.
//
// Rule 1: the journal names a stage, durably (written and flushed under a
//   temporary name, then renamed over the journal), before that stage's
//   work changes anything; a run that holds no journal changes nothing.
//   (Where the "rolling back" record cannot be written, the "applying"
//   record before it asks the next start for the same rollback.)
// Rule 2: a backup "X_bu" is complete or absent: each copy is made under
//   its partial name "X~bu" and gets its backup name only when it is whole.
// Rule 3: no configuration file is rewritten before every backup copy it
//   may need is complete and on the disk (the copies' flushes are waited
//   for before they are named, and the stage becomes "applying" after).
// Rule 4: the backup manifest is on the disk before any "_bu" name of its
//   run exists, and it goes only after the last backup it describes was put
//   back or taken away: no backup of a run stands without its proof.
// Rule 5: the recovery deletes only what is provably the interrupted run's:
//   a probe file that is empty, a partial copy by its name, backups that the
//   manifest (or, without one, their bytes) proves, and only the manifest
//   the record names by checksum. A record that does not fit the folders is
//   refused with nothing changed; a journal names only paths of the install
//   layout (ParseJournal).
// Rule 6: nothing is changed where a path the work composes might not fit
//   the path limit: the run checks before the probe, the recovery before
//   its first step.
// Rule 7: one run at a time: the folder and its journal are held before
//   anything is changed (PerformRun and --restore take them before they
//   look at the folder at all), and nothing but Finish, Leave or the end of
//   the process lets go of them; a second run finds them held and touches
//   nothing.
// Rule 8: before each change of stage, each backup copy, each rewritten
//   file (its creation and the deletion of its _cp copy), each file a
//   rollback puts back and each folder a rollback, a recovery or a restore
//   secures, deletes or renames back (and each backup, probe or manifest it
//   removes), the folder's path must still name the folder the run took
//   (FolderGuard::StillInTheFolder); when it does not, nothing more is changed there and
//   the journal is left.
// Rule 9: no configuration folder is deleted by the recovery or a restore
//   before every backup it is put back from is whole and on the disk
//   (run/backup/secure_backup.h); the rollback of a run's own failed apply,
//   the recovery from "applying" (whose record proves the copies of the
//   written files durable and every other file of the folders an original
//   the apply never touched), and a restore whose folders hold every file
//   of the backups their folder's manifest proves, delete no folder, and
//   take no backup away before every file put back from it is on the disk,
//   and then only under the backup's partial name (run/backup/put_back.h);
//   each original file stays until its new file is on the disk
//   (run/steps/rewrite_commit.h).
// Rule 10: the journal is removed only when the folder is whole (nothing
//   changed, the apply succeeded, or the rollback finished); otherwise it
//   stays for the next start, and a RunJournal destroyed while it holds the
//   journal leaves it.
// Rule 11: a record drives a recovery only when it is bound to this folder
//   and, from "applying" on, to the manifest there and that manifest to
//   this folder; every record a run writes carries its start's id and the
//   held folder's identity (RunJournal::Write), and a run that cannot have
//   both writes none. A record that is not so is set aside where the
//   proofs show the folder's true state, else refused; it is never deleted.
//
// The hold. A run holds the install folder itself and its journal for as
// long as it works (Platform's HoldFolder and held files), and nothing but
// the end of the process takes either away:
// - Windows: the folder is open without delete sharing, so that it can be
//   neither renamed nor removed (nor replaced by another copy under its
//   name) while the run works; the journal is open without any sharing,
//   so that no other process can read, rename or remove it. The held
//   journal still gets its new records: the new file is renamed over it
//   through its own handle, the only one open on it, once the old record
//   is closed. A second run finds the journal held and ends at once.
// - POSIX, where any process may rename or remove a name, whatever holds
//   it: the lock that keeps runs apart is on the folder itself (flock of
//   the folder), which renaming or removing the journal cannot take away;
//   a second run finds the folder locked and ends at once. A journal that
//   another process renamed or removed is written again under its name by
//   the next record, and one already gone when the run ends counts as
//   removed.
// And since on POSIX (and from a Unix process under Wine) the folder itself
// can still be renamed and another copy put under its name, the run makes
// sure before each change of stage and each rewrite that the folder's path
// still names the folder it took (the same device and inode, or volume and
// file index: FolderGuard); when it does not, the run stops, changes
// nothing more in either folder, and leaves its journal in its own folder,
// wherever that is now, for the next start there.
//
// A journal name that is a link (symbolic, a junction, a Unix link under
// Wine) or a second name of a file elsewhere (a hard link) is no journal a
// run wrote: Begin reports it as interrupted with a record that says so
// (JournalRecord::foreign) and holds nothing of it, so that the recovery
// sets it aside, the link itself, where the folder's state is proven, and
// refuses elsewhere. A folder or a file this account may not open there is
// damaged (kDamaged, "it cannot be opened ..."): the run stops with the
// reason, never as busy. A link at a temporary name is never a run's
// record either; a run renames it aside as the link itself
// ("<name>.set-aside-<run id>") when it takes its journal, and leaves one it
// cannot rename as itself.
//
// How a run uses it (PerformRun, and TarvikCmd --restore likewise):
//
//   RunJournal journal;
//   switch (journal.Begin(instDir)) {
//     case RunJournal::Start::kBusy:        another run works here: stop, touch nothing
//     case RunJournal::Start::kDamaged:     journal.why() says why: stop, touch nothing
//     case RunJournal::Start::kInterrupted: RecoverInterruptedRun(instDir, &journal) (it may
//                                           set the journal aside: setAside()), then on
//     case RunJournal::Start::kFresh:       held: journal.record() is stage kChecking
//     case RunJournal::Start::kNotCreated:  nothing can be created in the folder; go on without
//                                           (the run must refuse to change anything)
//   }
//   journal.Write({JournalStage::kBackingUp, {}, folders});  // before the change it names
//   if (!journal.folderGuard().StillInTheFolder()) ...  // before a change that is not a stage
//   ...
//   journal.Finish();  // the run ended, whatever its outcome: the journal goes
//   journal.Leave();   // or: a rollback could not finish; the journal stays for the next start
//
// A RunJournal destroyed while it still holds the journal leaves it (Leave):
// only an explicit Finish ever removes it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "run/backup/folder_guard.h"
#include "support/platform.h"

// The stages a journal records, in the order a run passes through them.
enum class JournalStage {
  kChecking,     // "checking": validation and version; nothing created yet
  kProbing,      // "probing": the writability probe creates `probes`
  kBackingUp,    // "backing up": the backups of `folders` are being made
  kApplying,     // "applying": `folders` are backed up; the rewrite runs
  kRollingBack,  // "rolling back": `folders` are being put back from their backups
  kRestoring,    // "restoring": TarvikCmd --restore puts `folders` back likewise
};

// The stage's name as the journal writes it ("backing up").
const char* JournalStageName(JournalStage stage);

struct JournalRecord {
  JournalRecord() = default;
  JournalRecord(JournalStage stageIn, std::vector<std::string> probesIn,
                std::vector<std::string> foldersIn, std::string manifestIn = std::string(),
                std::string manifestRunIdIn = std::string())
      : stage(stageIn),
        probes(std::move(probesIn)),
        folders(std::move(foldersIn)),
        manifest(std::move(manifestIn)),
        manifestRunId(std::move(manifestRunIdIn)) {}

  JournalStage stage = JournalStage::kChecking;
  // Probe files this run creates (kProbing), as suffixes of the install
  // folder: "\try.txt", "\config\try1.txt".
  std::vector<std::string> probes;
  // Configuration folders (suffixes, "\config"), in the run's order: whose
  // backups this run makes (kBackingUp; none of their backups existed when
  // the record was written) or is restoring from (the later stages).
  std::vector<std::string> folders;
  // The checksum (16 hex digits) of the backup manifest whose backups
  // `folders` are restored from (kApplying and later; run/backup/backup_manifest.h),
  // "" when the record relies on none: a journal of an earlier version of
  // the tool, whose backups have no manifest. The recovery proves with it
  // that the _bu folders it would put back are the ones this run made.
  std::string manifest;
  // The run id the manifest named by `manifest` carries (the start that
  // made its backups): this run's own from "applying" on, another start's
  // in "restoring" (the restore undoes an earlier run's configuration) and
  // in the recovery's "rolling back". "" beside a manifest of an earlier
  // version, which carries none.
  std::string manifestRunId;
  // Who wrote the record: the start's id (support/run_id.h) and the
  // identity of the install folder it held (Platform::IdentityOf).
  // RunJournal::Write puts its own in every record it writes; both are ""
  // in a journal of an earlier version, which bound its records to nothing.
  std::string runId;
  std::string folderIdentity;

  // Not part of the record's bytes: what Begin or InspectJournal found at
  // the journal's name in place of a journal file of its own ("" for a
  // journal file): "a link", "a file that also has another name". A run
  // never makes its journal a link or gives it a second name, so such a
  // name is never read as a record nor followed: it is set aside where the
  // folder's state is proven, else refused (JudgeJournal).
  std::string foreign;
  // Whether what stands there can be renamed as itself: false for a link
  // the system shows as the file it points to (a Unix link under Wine),
  // whose rename would move that file.
  bool movable = true;

  // Whether the record says whose it is (a journal of this version).
  bool bound() const { return !runId.empty(); }
};

// The journal's path for an install folder.
std::string JournalPath(const std::string& instDir);

// The journal's bytes for a record, and back. ParseJournal accepts only what
// FormatJournal writes, with names from the install layout (so a journal
// that is not ours can never name another path); false with the reason
// otherwise. A bound record is written as version 2 (with its "run:" and
// "install:" lines, and "manifest-run:" beside "manifest:" where the
// manifest has one); an unbound one as version 1, the earlier version's
// format, which ParseJournal still reads (for the recovery of a run of
// that version).
std::string FormatJournal(const JournalRecord& record);
[[nodiscard]] bool ParseJournal(const std::string& bytes, JournalRecord* record, std::string* why);

// What an install folder's journal says, found without changing anything
// (TarvikCmd --check). It holds the folder and the journal for the moment
// it reads it, so a run that starts in that moment ends as busy; a folder
// whose lock a run holds (POSIX) is kHeld whatever became of the journal.
enum class JournalState {
  kNone,         // no journal: no run is working, none was interrupted
  kInterrupted,  // a journal nobody holds: the next start recovers from `record`
  kHeld,         // a running process holds it
  kDamaged,      // a journal that cannot be read or parsed (`why`)
};
struct JournalInspection {
  JournalState state = JournalState::kNone;
  JournalRecord record;
  std::string why;
  // The identity of the install folder as it was held for the look ("" when
  // it could not be held): what the record's must be for the journal to be
  // this folder's.
  std::string folderIdentity;
};
[[nodiscard]] JournalInspection InspectJournal(const std::string& instDir);

// This run's journal, and its hold on the install folder.
class RunJournal {
 public:
  enum class Start {
    kFresh,        // no journal was there; this run's, stage kChecking, is held
    kInterrupted,  // an interrupted run's journal is held now; record() is its record
    kBusy,         // another running process holds the journal
    kDamaged,      // a journal nobody holds that cannot be read (why()); not held
    kNotCreated,   // no journal could be created (the folder takes no new file)
  };

  RunJournal() = default;
  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // Holds the install folder and takes its journal: creates it, or holds
  // the one an interrupted run left. Called once.
  [[nodiscard]] Start Begin(const std::string& instDir);

  bool held() const { return file_ != kNoFile; }
  // The record on disk: the interrupted run's after kInterrupted, else the
  // last one this run wrote.
  const JournalRecord& record() const { return record_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return path_; }
  // This start's id (support/run_id.h) and the identity of the install
  // folder as it was held (Platform::IdentityOf), from Begin on; "" before
  // the folder is held or when either could not be had. What a run writes
  // about the folder carries both, so that a record copied to or planted in
  // another folder, or left by another start, is known for what it is.
  const std::string& runId() const { return runId_; }
  const std::string& folderIdentity() const { return folderIdentity_; }

  // Replaces the journal by `record`, durably, before the caller goes on to
  // the work it names. False (and logged) when it could not, or when the
  // folder is no longer the one the run took (folderGuard()): the
  // journal then still holds the previous record, and may no longer be
  // held.
  [[nodiscard]] bool Write(const JournalRecord& record);
  // Rule 8's question for this run's folder (run/backup/folder_guard.h):
  // the guard of the install folder this journal holds, from Begin until
  // Finish or Leave; once the folder is lost, Write and Finish refuse.
  FolderGuard& folderGuard() { return guard_; }
  // The run has ended and left the folder whole: removes the journal and
  // lets go. False (logged) when the journal could not be removed, or the
  // folder is no longer the one the run took (the journal is then left).
  [[nodiscard]] bool Finish();
  // Lets go and leaves the journal for the next start to recover from.
  void Leave();
  // After kInterrupted, for a journal the folder's proven state contradicts
  // (another folder's, a copy's, a planted one): renames the held journal,
  // through its handle, to SetAsideJournalPath (kept, never deleted, never
  // followed through a link), logs it with `why`, and takes a fresh journal
  // at stage kChecking in its place. A link at the journal's name (the
  // record's `foreign`), which is not held, is renamed as the link itself
  // relative to the held install folder; the file it points to is not
  // touched. False (logged) when either step failed; the journal is then
  // let go of.
  [[nodiscard]] bool SetAside(const std::string& why);
  // The name SetAside gave the journal; "" when it set none aside.
  const std::string& setAside() const { return setAside_; }

 private:
  // Begin's second step, the folder held: the journal itself.
  [[nodiscard]] Start TakeJournal();
  void LetGoOfFolder();
  // Renames the entry `name` of the install folder to `to`, as itself (a
  // link as the link), relative to the folder opened once more and proven
  // to be the one held, and flushes the folder; false when it cannot be
  // renamed so or the rename is not known to be on the disk.
  [[nodiscard]] bool MoveEntryAside(const std::string& name, const std::string& to);
  // Links at the journal's temporary names renamed aside (see above).
  void SetAsideTemporaryLinks();

  std::string instDir_;
  std::string path_;
  std::string temporary_;
  // The install folder, held from Begin until Finish or Leave.
  FileHandle folder_ = kNoFile;
  std::string runId_;
  std::string folderIdentity_;
  FolderGuard guard_;
  FileHandle file_ = kNoFile;
  JournalRecord record_;
  std::string why_;
  std::string setAside_;
};

// The name a journal set aside by the start `runId` takes:
// "tarvik-run.journal.set-aside-<run id>", and "-2" to "-9" after it
// should that name be taken already.
std::string SetAsideJournalPath(const std::string& instDir, const std::string& runId, int attempt);

// The journals this process has set aside (their paths), in order: what
// TarvikCmd names in its output.
const std::vector<std::string>& JournalsSetAside();
