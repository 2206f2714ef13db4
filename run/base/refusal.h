// What a run refuses before it changes anything: the kinds and the finding
// that names one. The checks that find them are the preflight's
// (run/state/preflight.h) and, for what the backup itself refuses, the
// backup's (run/backup/leftover.h); the texts are RefusalText's.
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
