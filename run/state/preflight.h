// What a run refuses before it changes anything and that can be seen by
// looking only (the folder's text, the status of paths, the link count of
// the markers, the listing of the configuration folders): the run logs it
// and stops, TarvikCmd --check reports it. One set of checks for both, so
// that a check never calls ready a folder the run refuses.
// The probe files (does each folder take a new file?) are the run's alone:
// --check creates nothing.
#pragma once

#include <string>

enum class Refusal {
  kNone,
  kReservedName,           // a folder of the path has a device's name (CON, NUL, ...)
  kNameEndsInDotOrSpace,   // a folder of the path ends in a dot or a space
  kNoFolder,               // the install folder is not there
  kNotAFolder,             // the install folder is a file
  kPathTooLong,            // a path the run composes would not fit
  kReadOnly,               // a file the run writes over is read-only
  kMarkerNotAFile,         // a folder (or a device) where a marker file belongs
  kMarkerHardLinked,       // a marker file has other names as well
  kMarkerLinkedElsewhere,  // a marker file is a link to a file elsewhere
  kMarkerLinksUnknown,     // the links of a marker file cannot be counted
  kBackupLeft,             // a "_bu" backup this run did not make
  kPartialBackupLeft,      // a "~bu" partial backup this run did not make
  kRewriteCopyThere,       // a "_cp" copy of a configuration file
  kManifestLeft,           // a backup manifest with no backups beside it
  kLinkInConfigFolder,     // a link in a configuration folder, or one as it
  kNameOutsideCodePage,    // a name there that the ANSI code page cannot hold
  kNameNotKept,            // a name there that Windows does not keep (CON, "x.")
  kUnlistable,             // a folder there that cannot be searched
  kBackupPathTooLong,      // a path there that would not fit in its backup
};

struct PreflightFinding {
  Refusal refusal = Refusal::kNone;
  // The path at fault: the file, the folder of the path whose name is
  // refused, or the leftover backup folder or copy.
  std::string path;
  // What it belongs to: the configuration folder of a leftover backup, of a
  // link or of a name the backup cannot copy, the configuration file of a
  // leftover copy; else the same as `path`.
  std::string owner;
};

// In the order the run meets them. Before the run takes its journal: the
// names along the folder's path (Windows takes a device for a folder named
// CON or NUL, and drops a trailing dot or space, so the run would work on
// something else than the folder named), then the length of the composed
// paths. The folder's own status is validation's (the run's validation
// says which file is missing); --check asks it right before validation.
[[nodiscard]] PreflightFinding FindFolderNameRefusal(const std::string& folder);
[[nodiscard]] PreflightFinding FindLongPath(const std::string& folder);
[[nodiscard]] PreflightFinding FindMissingFolder(const std::string& folder);
// After the probe: the files it writes over. Before the backup: the
// leftovers, then what the backup's copy of the seven configuration folders
// refuses (links, names the code page cannot hold, folders that cannot be
// searched, paths that do not fit once copied), found by one listing of
// their trees, as the copy lists them.
[[nodiscard]] PreflightFinding FindUnwritableFile(const std::string& folder);
[[nodiscard]] PreflightFinding FindLeftover(const std::string& folder);
[[nodiscard]] PreflightFinding FindBackupRefusal(const std::string& folder);

// The folder-name and path-length findings, the first that refuses: what the
// run refuses before it takes the journal.
[[nodiscard]] PreflightFinding FindFolderRefusal(const std::string& folder);
// The first of the unwritable files, the leftovers and the backup's
// refusals; kNone when the run would go on.
[[nodiscard]] PreflightFinding FindRunRefusal(const std::string& folder);

// The finding as one line naming the path, the cause and what to do about
// it, no line end ("" for kNone).
[[nodiscard]] std::string RefusalText(const PreflightFinding& finding);
