// The leftovers of earlier runs (run/backup/leftover.h) that a run deals
// with itself, right after its journal is taken and before it validates the
// folder, so that nobody has to repair a folder by hand. Only what the tool
// can prove is its own and redundant goes; what it cannot prove is set
// aside (renamed, kept), never deleted; anything else stays, and the
// preflight refuses it with its reason:
//   _bu backups      all seven and the manifest of this folder, where a
//   and manifest     repair of the plug-in put its files back: proven as
//                    --restore proves them and the folders holding exactly
//                    what they hold (but for markers that hold what the
//                    configuration's record says it wrote), they are
//                    redundant, and go as a rollback takes its backups away
//                    (PutBackWrittenFiles, DiscardBackups, then the
//                    manifest) under a "restoring" record, whose recovery
//                    finishes it after a kill (a part of a backup a kill
//                    left under its partial name is then set aside, below)
//   ~bu partial      no journal names it (the run's own is at "checking"):
//                    an unfinished copy or a backup being taken apart,
//                    never the only copy of anything the tool made: set
//                    aside
//   _cp copy         removed where the file under the name holds its
//                    bytes; put back in its place (it is the original)
//                    where that file is missing, or is what the rules make
//                    of the copy or a beginning of it (a rewrite cut short)
//   manifest alone   no backup beside it, the folder not configured: set
//                    aside (it may be the only record of an earlier
//                    configuration)
// A leftover that is a link is never followed, moved nor removed. Each
// rename and removal goes through the held folders (the install folder
// proven the one the run holds, then each folder below it opened from its
// parent), never by a path another process could swap. Set aside means
// the one scheme of run/backup/leftover.h (SetAsideName), in the folder
// the leftover stands in.
//
// TarvikCmd --check foresees the same steps from the same plan
// (run/state/folder_state.h) and judges the folder as it will be after
// them.
#pragma once

#include <string>
#include <vector>

class RunJournal;

enum class LeftoverAction {
  kSetAside,        // a ~bu partial, or a manifest with no backup
  kRemoveCopy,      // a _cp copy whose file holds its bytes
  kPutCopyBack,     // a _cp copy whose file is missing or the rewrite of it
  kDiscardBackups,  // the seven _bu backups and their manifest
};

struct LeftoverStep {
  LeftoverAction action = LeftoverAction::kSetAside;
  // The leftover below the install folder: "\english\dfa~bu",
  // "\english\dfa\X.dfa_cp", "\tarvik-backup.manifest" (kDiscardBackups:
  // the manifest).
  std::string suffix;
  // What proves the step sound, for the log and --check.
  std::string why;
};

struct LeftoverPlan {
  std::vector<LeftoverStep> steps;  // in the order the run takes them
  // kDiscardBackups: the manifest's checksum and run id, for the journal.
  std::string manifest;
  std::string manifestRunId;
  // Where _bu backups are there and stay: why they are not proven
  // redundant ("" otherwise).
  std::string backupsKept;

  bool Has(LeftoverAction action) const;
  // Every path the steps take away or set aside, which the preflight then
  // no longer finds (FindLeftover's `settled`).
  std::vector<std::string> Settled(const std::string& instDir) const;
};

// Only reads, and logs nothing. `held`: the identity of the install folder as the caller
// holds it (RunJournal::folderIdentity()), or "" to hold it for a moment.
[[nodiscard]] LeftoverPlan PlanLeftovers(const std::string& instDir,
                                         const std::string& held = std::string());

// What --check says the next run will do with the step: "the next run sets
// aside ... (as ...set-aside-<its run id>): why".
std::string ForeseenText(const std::string& instDir, const LeftoverStep& step);

struct Settlement {
  enum class Result {
    kSettled,     // every step done; the journal is at "checking"
    kStopped,     // a step could not be made; nothing of it changed
    kUnfinished,  // the backups were being taken away: the journal is left
                  // at "restoring" for the next start (the caller leaves it)
  };
  Result result = Result::kSettled;
  std::string why;  // kStopped, kUnfinished: what failed
};

// Takes the plan's steps, in order, in the folder the journal holds (Rule
// 8 before each change). Each step done is logged and noted for TarvikCmd
// (LeftoversSettled).
[[nodiscard]] Settlement SettleLeftovers(const std::string& instDir, const LeftoverPlan& plan,
                                         RunJournal* journal);

// What this process did with leftovers, one sentence each, in order: what
// TarvikCmd names in its output ("set aside ... as ...: why").
const std::vector<std::string>& LeftoversSettled();
