// The preview of a run (TarvikCmd --check --diff): a unified diff of every
// change the apply would make in the configuration folders, made without
// changing or creating anything.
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

struct PreviewResult {
  bool ok = false;
  // When !ok: why the apply would fail, or why the preview could not be
  // made (one line, no line end, naming the file below the install folder).
  std::string reason;
};

// The first pass over every file: whether the apply would succeed (every
// rewrite succeeds and every rule fires in each language pass). Prints
// nothing.
[[nodiscard]] PreviewResult CheckRunPreview(const std::string& folder);

// Prints the diff of every file the apply would change to `out`.
[[nodiscard]] PreviewResult WriteRunPreview(const std::string& folder, ByteSink& out);
