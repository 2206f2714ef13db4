// What a run refuses before it changes anything and that can be seen by
// looking only (the status of paths, the link count of the markers): the
// run logs it and stops, TarvikCmd --check reports it. One set of checks
// for both, so that a check never calls ready a folder the run refuses.
// The probe files (does each folder take a new file?) are the run's alone:
// --check creates nothing.
#pragma once

#include <string>

enum class Refusal {
  kNone,
  kPathTooLong,            // a path the run composes would not fit
  kReadOnly,               // a file the run writes over is read-only
  kMarkerHardLinked,       // a marker file has other names as well
  kMarkerLinkedElsewhere,  // a marker file is a link to a file elsewhere
  kMarkerLinksUnknown,     // the links of a marker file cannot be counted
  kBackupLeft,             // a "_bu" backup this run did not make
  kPartialBackupLeft,      // a "~bu" partial backup this run did not make
  kRewriteCopyThere,       // a "_cp" copy of a configuration file
  kManifestLeft,           // a backup manifest with no backups beside it
};

struct PreflightFinding {
  Refusal refusal = Refusal::kNone;
  // The path at fault: the file, or the leftover backup folder or copy.
  std::string path;
  // What it belongs to: the configuration folder of a leftover backup, the
  // configuration file of a leftover copy; else the same as `path`.
  std::string owner;
};

// In the order the run meets them: the length of the composed paths (before
// the journal is taken), the files it writes over (after the probe), the
// leftovers (before the backup).
[[nodiscard]] PreflightFinding FindLongPath(const std::string& folder);
[[nodiscard]] PreflightFinding FindUnwritableFile(const std::string& folder);
[[nodiscard]] PreflightFinding FindLeftover(const std::string& folder);

// The first of the three that refuses; kNone when the run would go on.
[[nodiscard]] PreflightFinding FindRunRefusal(const std::string& folder);

// The finding as one line naming the path and the cause, no line end ("" for
// kNone).
[[nodiscard]] std::string RefusalText(const PreflightFinding& finding);
