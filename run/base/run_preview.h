// The preview of a run: its rules applied in memory, without changing or
// creating anything. TarvikCmd --check asks whether the apply would succeed
// (CheckRunPreview), and --check --diff also prints a unified diff of every
// change the apply would make in the configuration folders.
//
// The files are those the apply writes, in its order: the six
// configuration files of the english pass, of the japanese pass unless
// TARVIKEXE_SKIP_JPN skips it, then config\StdVer and both
// application\system.ndr (a marker that is not there is a new file). Each
// goes through the rule engine exactly as in a run, with its diff computed
// while it streams (rules/line_diff.h). The _bu backups, the journal and the
// probe are no configuration change and not part of it.
#pragma once

#include <string>

#include "rules/line_diff.h"
#include "support/install_layout.h"

class CRuleEngine;

struct PreviewResult {
  bool ok = false;
  // When !ok: why the apply would fail, or why the preview could not be
  // made (one line, no line end, naming the file, and for a rule that does
  // not fit the file, its line and what to do).
  std::string reason;
};

// The first pass over every file, each read once: whether the apply would
// succeed (every rewrite succeeds and every rule fires in each language
// pass). Prints nothing.
[[nodiscard]] PreviewResult CheckRunPreview(const std::string& folder);

// Prints the diff of every file the apply would change to `out`.
[[nodiscard]] PreviewResult WriteRunPreview(const std::string& folder, ByteSink& out);

// The reasons of a rule that does not fit a configuration file, as --check
// and a failed run give them. The rule of the line `trigger`, line
// `triggerLine` (from 1; 0 when it is not known) of the file at `path`,
// failed on the lines after it; `stopped` says where or how ("" when not
// known).
[[nodiscard]] std::string FailingRuleReason(const std::string& path, long long triggerLine,
                                            const std::string& trigger, const std::string& stopped);
// Rule `ruleId` found no line `trigger` in the file at `path`.
[[nodiscard]] std::string MissingTriggerReason(const std::string& path, const std::string& trigger,
                                               int ruleId);

// Where a pass in which not every rule fired (`engine` as the pass left it)
// fails: the first rule that found nothing, in the file of `language`
// below `folder` where its trigger line belongs.
[[nodiscard]] PreviewResult MissingTrigger(const CRuleEngine& engine, const std::string& folder,
                                           const Language& language);
// The rules of `file` in `language`'s pass over the file at `path`, in
// memory: where a rule does not fit it (its line, and where it stopped),
// as --check finds it. What a failed rewrite asks once the file is back.
[[nodiscard]] PreviewResult CheckFileRules(const Language& language, const PassFile& file,
                                           const std::string& path);
