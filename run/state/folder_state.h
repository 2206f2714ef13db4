// What state an install folder is in, found without changing or creating
// anything (TarvikCmd --check): configured, ready for a run, or why a run
// would not apply.
#pragma once

#include <string>
#include <vector>

#include "run/state/restore.h"

enum class FolderState {
  kConfigured,       // the configuration is applied (with or without backups)
  kReady,            // a run would apply the configuration: the run's checks
                     // and refusals pass and its rules fit, applied in memory
  kVersionMismatch,  // the checker file is of another plug-in version
  kUnusable,         // a run would refuse the folder; `detail` says why
  kInterrupted,      // a run ended abruptly; its journal is left, and its
                     // claims hold (one whose claims do not is kUnusable)
  kBusy,             // a run is working on the folder
  kFailed,           // the check itself failed (out of memory); `detail` says how
  // Configured once, but some files the configuration wrote no longer hold
  // what it wrote (`changed`); never "configured".
  kConfigurationChanged,
  // Configured with another standard's config\StdVer marker.
  kOtherStandard,
  // Its markers say configured, but neither the record of the run nor the
  // rules applied to the _bu copies can prove it (`detail` says why).
  kConfigurationUnproven,
};

// How complete the _bu backups of a configured folder are.
enum class BackupState {
  kComplete,  // all seven, and proven the configuration's (run/state/restore.h's ProveBackups)
  kNone,
  kPartial,
  kUnproven,  // all seven, but not the backup the configuration made (`detail`)
};

struct FolderInspection {
  FolderState state = FolderState::kUnusable;
  // kConfigured: whether --restore has backups to work from.
  BackupState backups = BackupState::kNone;
  // One line, no line end: the reason (kUnusable), the missing backups
  // (kConfigured, kPartial), the journal and its stage (kInterrupted), the
  // version line looked for (kVersionMismatch), what is wrong with the
  // backups (kConfigured, kUnproven: the first of --restore's refusal list,
  // or why they cannot be read).
  std::string detail;
  // kConfigured, kConfigurationChanged, kOtherStandard: proven by the
  // completed manifest of a run in this folder (else by the rules).
  bool byRecord = false;
  // kConfigurationChanged: each file as the lists name it,
  // "english\dfa\Polyvance_for_NX_Checker.dfa (put back to its stock copy)".
  std::vector<std::string> changed;
  // kConfigured, kConfigurationChanged, kOtherStandard: what --restore
  // would do with the folder now, by its own decision (run/state/restore.h's
  // JudgeRestore): kRestored where it would undo the configuration;
  // kRefused with its list (`restoreRefusal`, as --restore lists it);
  // kFailed with its reason (`restoreReason`); kNothingToRestore where the
  // backups are not all there.
  RestoreOutcome restore = RestoreOutcome::kNothingToRestore;
  std::vector<std::string> restoreRefusal;
  std::string restoreReason;
  // Whether that decision compared each file of the folders with its
  // backup: a configured folder whose own manifest proves its backups has
  // only the names and kinds compared (RestoreLook::kNamesWhereProven), so
  // kRestored there says only that nothing added since stands in the way.
  bool restoreFilesCompared = true;
  // kRefused only over files the configuration wrote, edited since: their
  // _bu copies put over them are all it takes.
  bool restoreRefusesOnlyEdits = false;
  // What the next run does with a journal left there that the folder's
  // proven state contradicts (it sets it aside, and the state above is the
  // folder's without it); "" when there is none.
  std::string journal;
  // What the next run does first with the leftovers of earlier runs
  // (run/state/leftover_settlement.h), one sentence each ("the next run sets
  // aside ..."); the state above is the folder's as it will be after.
  // None where the run changes nothing (a configuration not whole).
  std::vector<std::string> leftovers;
};

// Only asks for the status of paths, lists the configuration folders and
// reads files: no probe file, no journal, no change of any name, time or
// attribute. A folder that is not configured is ready only when the run
// would apply the configuration, found as the run finds it without its
// writes (validation, the version check, run/state/preflight.h's refusals,
// the rules over each file the apply rewrites, run/base/run_preview.h);
// the one thing it cannot see is whether each folder takes a new file.
//
// Configured means proven (run/state/configuration_proof.h): every file the
// configuration wrote holds what it wrote, by the record of the run in
// this folder or by the rules applied to the _bu copies.
// The _bu folders tell whether the backups are still there and are the
// configuration's, as --restore proves them before it changes anything,
// and what --restore would do is what it decides itself (reading every
// file of the folders once more, where it compares them); backups
// without that configuration (a plug-in reinstalled over a configured
// folder) make the folder unusable for a run, as they do for the run.
// An exception inside the check ends it as kFailed (logged), never the
// process.
[[nodiscard]] FolderInspection InspectFolder(const std::string& folder);

// The reasons a run gives as --check gives them, one line each with what
// to do next: the validation's code as a sentence naming the path it
// tested; a checker file that cannot be read, or is another plug-in
// version's; a run journal that cannot be read (`why`).
enum class ValidationResult;
[[nodiscard]] std::string ValidationReason(const std::string& folder, ValidationResult code);
[[nodiscard]] std::string VersionUnreadableReason(const std::string& folder);
[[nodiscard]] std::string VersionMismatchReason(const std::string& folder);
[[nodiscard]] std::string DamagedJournalReason(const std::string& folder, const std::string& why);

// A list in one line, as the answers give it: "the first and 2 more".
[[nodiscard]] std::string FirstOfList(const std::vector<std::string>& list);

// The backup folders of the seven configuration folders that are not there,
// as suffixes ("\config_bu"), in the run's order.
[[nodiscard]] std::vector<std::string> MissingBackups(const std::string& folder);
