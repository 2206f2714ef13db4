// Whether an install folder holds, file for file, what its configuration
// wrote: the proof behind TarvikCmd's "configured" (--check, the run's
// "already applied") and behind --restore's list of files changed since
// the configuration. Only reads: nothing is created or changed.
//
// Two proofs, the first that can be made:
// - the record: the completed backup manifest (run/steps/run_record.h) of
//   a run in this very folder (its install identity is this folder's),
//   which holds the size and checksum of every file that run wrote;
// - the rules: without that record (a folder configured by an earlier
//   version, or a manifest of another folder), each rewritten file must be
//   what the rules make of its _bu copy, applied in memory as --check
//   --diff applies them, and each marker must hold the bytes this build
//   writes. A language pass that the skip switch skips now may also hold
//   its _bu copies unchanged.
// A folder with neither (no record, no _bu copy to apply the rules to) is
// unproven, whatever its markers say.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "run/backup/backup_manifest.h"

enum class ConfigurationProof {
  kNotConfigured,  // no sign of a configuration: no marker, no configured
                   // checker line, no record of this folder
  kProven,         // every file the configuration wrote holds what it wrote
  kChanged,        // some no longer do (`changed`)
  kOtherStandard,  // configured, but config\StdVer is another standard's
  kUnproven,       // it looks configured, but neither proof can be made (`why`)
};

// What became of one file the configuration wrote.
enum class WrittenFileChange {
  kNone,     // it holds what was written
  kPutBack,  // it holds its _bu copy's bytes again (a repair of the plug-in)
  kMissing,  // it is gone
  kEmptied,  // it is empty
  kEdited,   // anything else
};

struct ChangedFile {
  std::string suffix;  // below the install folder: "\config\StdVer"
  WrittenFileChange change = WrittenFileChange::kEdited;
};

struct ConfigurationCheck {
  ConfigurationProof proof = ConfigurationProof::kNotConfigured;
  // kProven, kChanged, kOtherStandard: by the record (else by the rules).
  bool byRecord = false;
  std::vector<ChangedFile> changed;  // kChanged, sorted by suffix
  std::string why;                   // kUnproven; or why the check failed
  bool failed = false;               // a file could not be read: `why`
};

[[nodiscard]] ConfigurationCheck CheckConfiguration(const std::string& folder);

// The completed manifest of a run in this folder, when there is one: read,
// completed, and its install identity that of `folder` (held for a moment).
[[nodiscard]] bool ReadBoundRecord(const std::string& folder, Manifest* manifest);
// Whether `identity` (a manifest's install line) is that of `folder`:
// `held`, the identity of the folder as the caller holds it (a run's
// journal: RunJournal::folderIdentity()), or "" to hold it for a moment.
[[nodiscard]] bool IsFolderIdentity(const std::string& folder, const std::string& identity,
                                    const std::string& held = std::string());

// Whether the marker `suffix` holds what a configuration writes there:
// this build's bytes, or (config\StdVer) a marker of another standard.
[[nodiscard]] bool HoldsAMarker(const std::string& folder, const std::string& suffix);

// What the rules make of the _bu copies of the rewritten files, applied
// in memory as a run would apply them to the files themselves: for each
// file, its size and
// checksum; for each other rewritten file, why not (its copy cannot be
// read, or a rule fails on it).
struct RulesOnBackups {
  std::map<std::string, ManifestEntry> expected;  // by suffix: "\english\dfa\..."
  std::map<std::string, std::string> unfit;       // by suffix: why
};
[[nodiscard]] RulesOnBackups ApplyRulesToBackups(const std::string& folder);

// "english\dfa\Polyvance_for_NX_Checker.dfa (put back to its stock copy)"
// and so on: how the lists name a changed file.
[[nodiscard]] std::string ChangedFileText(const ChangedFile& file);
