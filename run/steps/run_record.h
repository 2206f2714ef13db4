// The record a successful run leaves: once every file it rewrote and every
// marker it wrote is on the disk, and before its journal goes, the backup
// manifest is replaced by its completed form, which adds the size and
// checksum of each of those files as the run left them (a skipped pass's
// files as they are). It is what later proves the folder configured
// (run/state/folder_state.h) and tells a file edited since the
// configuration from one the configuration wrote (run/state/restore.h).
//
// A start killed between this replacement and the journal's removal leaves
// a journal at "applying" naming the manifest's earlier checksum beside a
// completed manifest of which it is the completion (CompletesManifest): the
// recovery finds that the run had ended and changes nothing.
#pragma once

#include <string>

class RunJournal;

// False (logged), the manifest as it was, when the manifest is not the one
// the journal names, a written file cannot be read, the folder is no longer
// the run's, or the replacement fails.
[[nodiscard]] bool RecordCompletedRun(const std::string& instDir, RunJournal* journal);
