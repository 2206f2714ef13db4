#include "run/state/folder_state.h"

#include <algorithm>

#include "rules/rule_set.h"
#include "run/backup/backup_paths.h"
#include "run/backup/file_comparison.h"
#include "run/base/run_preview.h"
#include "run/state/configuration_proof.h"
#include "run/state/folder_validation.h"
#include "run/state/leftover_settlement.h"
#include "run/state/preflight.h"
#include "run/state/recovery.h"
#include "run/state/restore.h"
#include "run/state/run_journal.h"
#include "run/state/version_check.h"
#include "support/failure_guard.h"
#include "support/install_layout.h"
#include "support/line_io.h"
#include "support/path_status.h"
#include "support/platform.h"

namespace {

// The language folder whose `suffix` (below it) fails the test, in the
// validation's order; the first language when neither does.
const Language& FirstLanguageWhere(const std::string& folder, const std::string& suffix,
                                   bool wantFolder, bool wantThere) {
  for (const Language& language : kLanguages) {
    const std::string path = folder + language.folder + suffix;
    const bool there = wantFolder ? IsFolder(path) : IsRegularFile(path.c_str());
    // With `wantThere` true this finds the language where something is missing, with false the one
    // where something is there that should not be.
    if (there != wantThere) return language;
  }
  // Reached when no language fails the test any more, for example because the disk changed after
  // the validation; the sentence then still names a path.
  return kLanguages[0];
}

// A backup the validation refuses, as the run's leftover refusal says it.
std::string LeftBackupReason(const std::string& configFolder) {
  return RefusalText({Refusal::kBackupLeft, BackupPath(configFolder), configFolder});
}

// What an administrator does about a file or folder of the plug-in that
// is not there.
const char kNotWhole[] =
    ": the plug-in's installation is not whole; repair or reinstall the plug-in, then run "
    "TarvikCmd again";

}  // namespace

std::string ValidationReason(const std::string& folder, ValidationResult code) {
  for (const PassFile& file : kPassFiles) {
    if (MissingFile(file) != code) continue;
    const Language& language = FirstLanguageWhere(folder, PassFileSuffix(file), false, true);
    return "no file " + folder + PassFileSuffix(language, file) + kNotWhole;
  }
  switch (code) {
    case ValidationResult::kOk:
      break;
    case ValidationResult::kNoConfigFolder:
      return "no folder " + folder + kConfigFolder + kNotWhole;
    case ValidationResult::kNoApplicationFolder: {
      const Language& language = FirstLanguageWhere(folder, kApplicationFolder, true, true);
      return "no folder " + folder + language.folder + kApplicationFolder + kNotWhole;
    }
    case ValidationResult::kAlreadyApplied:
    case ValidationResult::kApplicationBackupLeft: {
      const std::string suffix =
          std::string(code == ValidationResult::kAlreadyApplied ? kDfaFolder : kApplicationFolder);
      const Language& language = FirstLanguageWhere(folder, suffix + kBackupSuffix, true, false);
      return LeftBackupReason(folder + language.folder + suffix);
    }
    case ValidationResult::kConfigBackupLeft:
      return LeftBackupReason(folder + kConfigFolder);
  }
  return "the validation refused it (code " + std::to_string(static_cast<int>(code)) + ")";
}

std::string VersionUnreadableReason(const std::string& folder) {
  return "cannot read " + folder + VersionFileSuffix() +
         "; let this account read it, or repair the plug-in's installation, then run TarvikCmd "
         "again";
}

std::string VersionMismatchReason(const std::string& folder) {
  return "no line \"" + CheckerVersionLine() + "\" in " + folder + VersionFileSuffix() +
         ": the plug-in is another version than the one this build configures; install that "
         "version, or use the Tarvik build made for the installed one";
}

std::string DamagedJournalReason(const std::string& folder, const std::string& why) {
  return "the run journal " + JournalPath(folder) + " is damaged: " + why +
         "; once no run works on this folder, move it out of the folder (keep it for the "
         "record), then TarvikCmd --check tells what the folder holds";
}

namespace {

// `backups` keeps its default kNone; only the configured branch of InspectSteps sets it
// afterwards.
FolderInspection Found(FolderState state, std::string detail) {
  FolderInspection inspection;
  inspection.state = state;
  inspection.detail = std::move(detail);
  return inspection;
}

}  // namespace

// InspectSteps reads the length of this list: empty means all backup folders are there, as many
// entries as ConfigFolderSuffixes means none is, and anything between is a partial set.
std::vector<std::string> MissingBackups(const std::string& folder) {
  std::vector<std::string> missing;
  for (const std::string& suffix : ConfigFolderSuffixes()) {
    if (!IsFolder(folder + suffix + kBackupSuffix)) missing.push_back(suffix + kBackupSuffix);
  }
  return missing;
}

std::string FirstOfList(const std::vector<std::string>& list) {
  if (list.empty()) return std::string();
  std::string text = list.front();
  if (list.size() > 1) text += " and " + std::to_string(list.size() - 1) + " more";
  return text;
}

namespace {

// Whether each of the entries (as ChangesSinceConfiguration lists them:
// "english\dfa\X.dfa (changed)") is a file the configuration wrote.
bool OnlyWrittenFiles(const std::vector<std::string>& changes) {
  const std::vector<std::string>& written = RewrittenFileSuffixes();
  return !changes.empty() &&
         std::all_of(changes.begin(), changes.end(), [&written](const std::string& entry) {
           const std::string suffix = "\\" + entry.substr(0, entry.rfind(" ("));
           return std::find(written.begin(), written.end(), suffix) != written.end();
         });
}

// Whether --restore has backups to work from, whether they are the
// configuration's, and what it would do with them: its own decision,
// which looks at `look` of the folders.
void InspectBackups(const std::string& folder, RestoreLook look, FolderInspection* inspection) {
  const RestoreVerdict verdict = JudgeRestore(folder, std::string(), look);
  inspection->restore = verdict.outcome;
  inspection->restoreFilesCompared = verdict.filesCompared;
  inspection->restoreRefusal = verdict.unproven;
  inspection->restoreRefusal.insert(inspection->restoreRefusal.end(), verdict.changes.begin(),
                                    verdict.changes.end());
  inspection->restoreReason = verdict.reason;
  inspection->restoreRefusesOnlyEdits =
      verdict.unproven.empty() && OnlyWrittenFiles(verdict.changes);
  const std::vector<std::string> missing = MissingBackups(folder);
  if (missing.empty()) {
    std::vector<std::string> problems = verdict.unproven;
    std::string why = verdict.reason;
    bool proofMade = verdict.proof == RestoreVerdict::Proof::kMade;
    if (verdict.proof == RestoreVerdict::Proof::kNotMade) {
      // The restore stops before it proves them; what they are is still
      // told.
      std::string manifest;
      proofMade = ProveBackups(folder, &problems, &manifest, &why);
    }
    if (!proofMade) {
      inspection->backups = BackupState::kUnproven;
      inspection->detail = why;
    } else if (!problems.empty()) {
      inspection->backups = BackupState::kUnproven;
      inspection->detail = FirstOfList(problems);
    } else {
      inspection->backups = BackupState::kComplete;
    }
  } else if (missing.size() == ConfigFolderSuffixes().size()) {
    inspection->backups = BackupState::kNone;
  } else {
    inspection->backups = BackupState::kPartial;
    for (const std::string& suffix : missing) {
      inspection->detail += (inspection->detail.empty() ? "" : ", ") + suffix.substr(1);
    }
  }
}

// The configured branch: false when the folder shows no sign of a
// configuration (the validation then says what it is).
bool InspectConfiguration(const std::string& folder, FolderInspection* inspection) {
  const ConfigurationCheck check = CheckConfiguration(folder);
  if (check.failed) {
    *inspection = Found(FolderState::kUnusable, check.why);
    return true;
  }
  switch (check.proof) {
    case ConfigurationProof::kNotConfigured:
      return false;
    case ConfigurationProof::kUnproven:
      *inspection = Found(FolderState::kConfigurationUnproven, check.why);
      return true;
    case ConfigurationProof::kProven:
      *inspection = Found(FolderState::kConfigured, "");
      break;
    case ConfigurationProof::kOtherStandard:
      *inspection = Found(FolderState::kOtherStandard, "");
      break;
    case ConfigurationProof::kChanged:
      *inspection = Found(FolderState::kConfigurationChanged, "");
      for (const ChangedFile& file : check.changed) {
        inspection->changed.push_back(ChangedFileText(file));
      }
      break;
  }
  inspection->byRecord = check.byRecord;
  // A configured folder is the common state (a run asks at each start):
  // where the manifest proves its backups, the files of the folders are not
  // read again, which would cost about half a run. The rarer states, which
  // name --restore as the next step, have it compare every file.
  InspectBackups(folder,
                 inspection->state == FolderState::kConfigured ? RestoreLook::kNamesWhereProven
                                                               : RestoreLook::kEveryFile,
                 inspection);
  return true;
}

FolderInspection InspectUnconfigured(const std::string& folder, const LeftoverPlan& leftovers);

FolderInspection InspectSteps(const std::string& folder, std::string* journalNote,
                              std::vector<std::string>* leftoverNotes) {
  if (folder.size() >= kMaxPath) {
    return Found(FolderState::kUnusable, "the folder text is longer than 259 characters");
  }
  // What the run refuses before it takes its journal.
  const std::string early = RefusalText(FindFolderRefusal(folder));
  if (!early.empty()) return Found(FolderState::kUnusable, early);

  // A run's journal first, as a run takes it before anything else.
  const JournalInspection journal = InspectJournal(folder);
  switch (journal.state) {
    case JournalState::kHeld:
      return Found(FolderState::kBusy, "another run is working on this folder");
    case JournalState::kInterrupted: {
      // What the next start would refuse, found as it finds it.
      const std::string tooLong = RecoveryPathTooLong(folder, journal.record);
      if (!tooLong.empty()) {
        return Found(FolderState::kUnusable, "the recovery of the run journal " +
                                                 JournalPath(folder) + " cannot start: " + tooLong);
      }
      const JournalJudgement judgement =
          JudgeJournal(folder, journal.record, journal.folderIdentity);
      switch (judgement.verdict) {
        case JournalVerdict::kRefuse:
          return Found(FolderState::kUnusable, "the run journal " + JournalPath(folder) +
                                                   " does not match the folders: " + judgement.why);
        case JournalVerdict::kSetAside:
          // The folder is what its proofs say; the next run only moves the
          // journal out of its way.
          *journalNote = "the next run sets aside the run journal " + JournalPath(folder) +
                         " (as " + SetAsideJournalPath(folder, "<its run id>", 1) +
                         "), which it does not follow: it does not "
                         "match the folders: " +
                         judgement.why;
          break;
        case JournalVerdict::kCompleted:
          return Found(FolderState::kInterrupted,
                       JournalPath(folder) + " is left at stage " +
                           JournalStageName(journal.record.stage) +
                           " by a run that had completed (nothing is undone)");
        case JournalVerdict::kFollow:
          return Found(FolderState::kInterrupted, JournalPath(folder) + " is left at stage " +
                                                      JournalStageName(journal.record.stage));
      }
      break;
    }
    case JournalState::kDamaged:
      return Found(FolderState::kUnusable, DamagedJournalReason(folder, journal.why));
    case JournalState::kNone:
      break;
  }

  // The leftovers of earlier runs, which the run deals with next, from the
  // same plan: the folder is judged as it will be after.
  const LeftoverPlan leftovers = PlanLeftovers(folder);
  for (const LeftoverStep& step : leftovers.steps) {
    leftoverNotes->push_back(ForeseenText(folder, step));
  }
  // A configuration that is not whole gets its own answer, from the run as
  // well, which then changes nothing there, leftovers included.
  const auto notWhole = [leftoverNotes](FolderInspection inspection) {
    if (inspection.state == FolderState::kConfigurationChanged ||
        inspection.state == FolderState::kOtherStandard ||
        inspection.state == FolderState::kConfigurationUnproven) {
      leftoverNotes->clear();
    }
    return inspection;
  };
  for (const LeftoverStep& step : leftovers.steps) {
    // The files are not yet what the run will find: what the rules make of
    // them is the run's to tell once the copy is back.
    if (step.action == LeftoverAction::kPutCopyBack) {
      return Found(FolderState::kInterrupted, "a rewrite did not finish: " + step.why +
                                                  "; the next run puts " + folder + step.suffix +
                                                  " back in its place");
    }
  }
  // Redundant backups go first, and their record with them: what stays is
  // the folder as it was before that configuration.
  if (!leftovers.Has(LeftoverAction::kDiscardBackups)) {
    FolderInspection configured;
    if (InspectConfiguration(folder, &configured)) return notWhole(configured);
  }

  return InspectUnconfigured(folder, leftovers);
}

// A folder that is not configured: ready only when the run would apply the
// configuration, found as the run finds it without its writes: validation,
// the version check, what the run refuses before it changes anything, and
// the rules applied in memory to every file the apply rewrites.
FolderInspection InspectUnconfigured(const std::string& folder, const LeftoverPlan& leftovers) {
  const std::string missing = RefusalText(FindMissingFolder(folder));
  if (!missing.empty()) return Found(FolderState::kUnusable, missing);

  const ValidationResult validation =
      ValidateFolderStructure(folder, leftovers.Has(LeftoverAction::kDiscardBackups));
  if (validation != ValidationResult::kOk)
    return Found(FolderState::kUnusable, ValidationReason(folder, validation));

  bool consistent = false;
  if (CheckVersion(folder, &consistent) != CheckVersionResult::kOk) {
    return Found(FolderState::kUnusable, VersionUnreadableReason(folder));
  }
  if (!consistent) {
    return Found(FolderState::kVersionMismatch, VersionMismatchReason(folder));
  }

  // What the run refuses after the version check, before it changes
  // anything, and that can be seen without a probe file: the run's own
  // checks (run/state/preflight.h), the backup's included.
  const std::string refusal = RefusalText(FindRunRefusal(folder, leftovers.Settled(folder)));
  if (!refusal.empty()) return Found(FolderState::kUnusable, refusal);
  // Every rule of each pass must fit and fire, or the apply rolls back.
  const PreviewResult rules = CheckRunPreview(folder);
  if (!rules.ok) return Found(FolderState::kUnusable, rules.reason);
  return Found(FolderState::kReady, "");
}

}  // namespace

FolderInspection InspectFolder(const std::string& folder) {
  // As a run's last line of defence: what throws ends the check, which has
  // changed nothing.
  FolderInspection failed;
  failed.state = FolderState::kFailed;
  return GuardStep(
      "InspectFolder", failed,
      [&] {
        std::string journalNote;
        std::vector<std::string> leftoverNotes;
        FolderInspection inspection = InspectSteps(folder, &journalNote, &leftoverNotes);
        inspection.journal = journalNote;
        inspection.leftovers = leftoverNotes;
        return inspection;
      },
      [](FolderInspection* result, const char* text) {
        result->detail = std::string("the check failed: ") + text;
      });
}
