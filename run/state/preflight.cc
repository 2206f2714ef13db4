#include "run/state/preflight.h"

#include <cstddef>
#include <deque>
#include <vector>

#include "run/backup/backup_copy.h"
#include "run/backup/backup_manifest.h"
#include "run/backup/backup_paths.h"
#include "support/characters.h"
#include "support/folder_utilities.h"
#include "support/install_layout.h"
#include "support/path_status.h"
#include "support/platform.h"
#include "support/windows_names.h"
#include "support/work_pool.h"

namespace {

PreflightFinding Found(Refusal refusal, const std::string& path, const std::string& owner) {
  return PreflightFinding{refusal, path, owner};
}

// The walk's look for links the listing does not mark (a Unix link under
// Wine, which shows as the file it points to): a LinkCount of each file.
// Each is an open and a query of the file, under Wine several round trips
// to its server; on the file workers they overlap, instead of the walk
// waiting for each in turn. The walk's finding stays its first in the
// order of the walk: the checks given before a finding are answered before
// it counts. Without workers (a test platform) each check is made at once
// and answered at once, so the walk makes the same calls in the same order
// as one that checks each file itself.
class UnmarkedLinks {
 public:
  explicit UnmarkedLinks(Platform& platform) : platform_(platform) {}

  // Checks the file `from` of the configuration folder `owner`. A finding
  // when one is known already (without workers, this file's; with workers,
  // each time a batch is answered), else kNone.
  [[nodiscard]] PreflightFinding Check(const std::string& from, const std::string& owner) {
    files_.push_back({from, owner, false});
    File* file = &files_.back();
    pool_.Submit([this, file] {
      file->linked = platform_.LinkCount(file->path) == Platform::kReachedThroughLink;
    });
    // A batch at a time: the paths waiting for their answer stay few,
    // whatever the number of files.
    if (pool_.workers() == 0 || files_.size() >= kBatch) return First();
    return {};
  }

  // `later`, a finding of the walk, unless a file checked before it is
  // reached through a link.
  [[nodiscard]] PreflightFinding Before(const PreflightFinding& later) {
    const PreflightFinding earlier = First();
    return earlier.refusal != Refusal::kNone ? earlier : later;
  }

 private:
  struct File {
    std::string path;
    std::string owner;
    bool linked;
  };
  static constexpr std::size_t kBatch = 1024;

  // The first of the files checked so far that is reached through a link,
  // every check answered; the files are then forgotten.
  PreflightFinding First() {
    pool_.Wait();
    PreflightFinding found;
    for (const File& file : files_) {
      if (file.linked) {
        found = Found(Refusal::kLinkInConfigFolder, file.path, file.owner);
        break;
      }
    }
    files_.clear();
    return found;
  }

  Platform& platform_;
  // A deque: the workers write to files already queued while more are
  // added.
  std::deque<File> files_;
  // Last: its threads end before the files they write to go.
  WorkPool pool_;
};

// One step of the walk over a configuration folder's tree, as the backup's
// copy takes it (support/folder_utilities.h, CopyDir): kNone when the copy
// would go through, as far as the walk can tell without `links`' answers.
PreflightFinding FindCopyRefusal(Platform& platform, const std::string& source,
                                 const std::string& backup, const std::string& owner,
                                 UnmarkedLinks* links) {
  std::vector<DirectoryEntry> entries;
  const ListResult listed = platform.ListDirectory(source, &entries);
  if (listed == ListResult::kNotFound) return {};
  if (listed != ListResult::kListed) return Found(Refusal::kUnlistable, source, owner);
  for (const DirectoryEntry& entry : entries) {
    const std::string from = source + "\\" + entry.name;
    const std::string to = backup + "\\" + entry.name;
    if (!entry.nameInCodePage) return Found(Refusal::kNameOutsideCodePage, from, owner);
    // Such a name reaches a device or another file when the copy opens it
    // by name (reading AUX waits for ever), so the backup could not hold it.
    if (IsNameNotKept(entry.name)) {
      return Found(Refusal::kNameNotKept, from, owner);
    }
    if (entry.isLink) return Found(Refusal::kLinkInConfigFolder, from, owner);
    // A link the listing does not mark: the copy refuses to read through
    // it, and a rollback or --restore would stop at it, so it is refused
    // here as a marked one is.
    if (!entry.isDirectory) {
      const PreflightFinding linked = links->Check(from, owner);
      if (linked.refusal != Refusal::kNone) return linked;
    }
    // A folder's copy is searched as well (the manifest describes it, a
    // rollback or --restore puts it back), with "\*.*" after its path.
    if (!FitsPathLimit(entry.isDirectory ? to + "\\*.*" : to)) {
      return Found(Refusal::kBackupPathTooLong, from, owner);
    }
    if (entry.isDirectory) {
      const PreflightFinding inner = FindCopyRefusal(platform, from, to, owner, links);
      if (inner.refusal != Refusal::kNone) return inner;
    }
  }
  return {};
}

}  // namespace

PreflightFinding FindFolderNameRefusal(const std::string& folder) {
  Platform& platform = CurrentPlatform();
  // Each piece between separators, walked by characters: the second byte
  // of a double-byte character may be a backslash's.
  std::size_t begin = 0;
  std::size_t i = 0;
  for (;;) {
    const bool atEnd = i >= folder.size();
    if (!atEnd && !IsSeparatorAt(platform, folder, i)) {
      i = CharacterEnd(platform, folder, i);
      continue;
    }
    const std::string name = folder.substr(begin, i - begin);
    if (IsDeviceName(name)) return Found(Refusal::kReservedName, folder.substr(0, i), name);
    if (EndsInDotOrSpace(name)) {
      return Found(Refusal::kNameEndsInDotOrSpace, folder.substr(0, i), name);
    }
    if (atEnd) return {};
    begin = ++i;
  }
}

PreflightFinding FindLongPath(const std::string& folder) {
  if (folder.size() + LongestComposedSuffixLength() < kMaxPath) return {};
  return Found(Refusal::kPathTooLong, folder, folder);
}

PreflightFinding FindMissingFolder(const std::string& folder) {
  const int mode = CurrentPlatform().StatMode(StripTrailingBackslash(folder.c_str()));
  if (mode == -1) return Found(Refusal::kNoFolder, folder, folder);
  if ((mode & kModeDirectory) == 0) return Found(Refusal::kNotAFolder, folder, folder);
  return {};
}

PreflightFinding FindUnwritableFile(const std::string& folder) {
  Platform& platform = CurrentPlatform();
  // A read-only file the run writes over (one that is not there is not; its
  // absence is the apply's concern).
  for (const std::string& suffix : RewrittenFileSuffixes()) {
    const std::string path = folder + suffix;
    const int mode = platform.StatMode(path);
    if (IsReadOnlyMode(mode) && (mode & kModeRegular) != 0) {
      return Found(Refusal::kReadOnly, path, path);
    }
  }
  // The marker files are written over in place (which keeps their
  // attributes). One that has another name as well, a hard link perhaps
  // outside the install folder, or one that is a symbolic link to a file
  // elsewhere, would carry the tool's text there too, and no rollback could
  // take it back. A configuration file is safe as it is: its rewrite moves
  // it to the "_cp" name and writes a new file, so its other names keep the
  // original bytes.
  std::vector<std::string> markers = {kStdVerFile};
  for (const Language& language : kLanguages) markers.push_back(NdrFileSuffix(language));
  for (const std::string& suffix : markers) {
    const std::string path = folder + suffix;
    // A marker not there yet is made; something else under its name is
    // neither made nor written over.
    const int mode = platform.StatMode(path);
    if (mode != -1 && (mode & kModeRegular) == 0) {
      return Found(Refusal::kMarkerNotAFile, path, path);
    }
    const int links = platform.LinkCount(path);
    if (links > 1) return Found(Refusal::kMarkerHardLinked, path, path);
    if (links == Platform::kReachedThroughLink) {
      return Found(Refusal::kMarkerLinkedElsewhere, path, path);
    }
    if (links < 0) return Found(Refusal::kMarkerLinksUnknown, path, path);
  }
  return {};
}

PreflightFinding FindBackupRefusal(const std::string& folder) {
  Platform& platform = CurrentPlatform();
  UnmarkedLinks links(platform);
  for (const std::string& suffix : ConfigFolderSuffixes()) {
    const std::string configFolder = folder + suffix;
    if (IsLinkedFolder(configFolder)) {
      return links.Before(Found(Refusal::kLinkInConfigFolder, configFolder, configFolder));
    }
    const PreflightFinding finding =
        FindCopyRefusal(platform, configFolder, BackupPath(configFolder), configFolder, &links);
    if (finding.refusal != Refusal::kNone) return links.Before(finding);
  }
  return links.Before({});
}

PreflightFinding FindFolderRefusal(const std::string& folder) {
  PreflightFinding finding = FindFolderNameRefusal(folder);
  if (finding.refusal == Refusal::kNone) finding = FindLongPath(folder);
  return finding;
}

PreflightFinding FindRunRefusal(const std::string& folder,
                                const std::vector<std::string>& settled) {
  PreflightFinding finding = FindUnwritableFile(folder);
  if (finding.refusal == Refusal::kNone) finding = FindLeftover(folder, settled);
  if (finding.refusal == Refusal::kNone) finding = FindBackupRefusal(folder);
  return finding;
}

std::string RefusalText(const PreflightFinding& finding) {
  const std::string& path = finding.path;
  switch (finding.refusal) {
    case Refusal::kNone:
      return std::string();
    case Refusal::kReservedName:
      return path + " has the name of a device (\"" + finding.owner +
             "\": CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 are devices to Windows, with "
             "any extension), so the run would not reach the folder; give it another name";
    case Refusal::kNameEndsInDotOrSpace:
      return path + " ends in a dot or a space (\"" + finding.owner +
             "\"), which Windows drops from a name, so the run would work on another folder; "
             "give it a name without them";
    case Refusal::kNoFolder:
      return "the install folder " + path + " does not exist";
    case Refusal::kNotAFolder:
      return "the install folder " + path + " is not a folder";
    case Refusal::kPathTooLong:
      return "the path of " + path + " is too long for the paths a run composes below it (up to " +
             std::to_string(LongestComposedSuffixLength()) +
             " characters more, and a path may have " + std::to_string(kMaxPath - 1) +
             "); install the plug-in in a folder whose path has at most " +
             std::to_string(kMaxPath - 1 - LongestComposedSuffixLength()) + " characters";
    case Refusal::kReadOnly:
      return path + " is read-only; the run writes over it: clear its read-only attribute";
    case Refusal::kMarkerNotAFile:
      return path + " is not a file; the run writes a marker file there: move it away";
    case Refusal::kMarkerHardLinked:
      return path + " has other hard links; the run writes over it: remove its other names";
    case Refusal::kMarkerLinkedElsewhere:
      return path +
             " is a link to a file elsewhere; the run writes over it: put the file itself "
             "in its place";
    case Refusal::kMarkerLinksUnknown:
      return "cannot count the links of " + path;
    case Refusal::kBackupLeft:
      return "backup folder " + path +
             " is there, but the configuration is not applied: a backup left by an earlier "
             "configuration, which a run takes away itself only where the backup manifest "
             "of this folder proves all seven backups and the folders hold exactly what they "
             "hold; that is not so here, so nothing was changed: TarvikCmd --check tells what "
             "the folder holds, and TarvikCmd --restore puts the folders back from their "
             "backups where it can prove them the configuration's";
    case Refusal::kPartialBackupLeft:
      return "partial backup folder " + path +
             " is there, left by an earlier run that has no journal, and it is a link (or "
             "cannot be renamed as itself): a run sets aside only a folder of its own, never "
             "what a link points to, so nothing was changed; remove the link itself (never "
             "what it points to), then run again";
    case Refusal::kRewriteCopyThere:
      return "copy " + path + " of an earlier rewrite is there beside " + finding.owner +
             ", which neither holds its bytes nor is what the rules make of it (nor a "
             "beginning of that), or one of the two is a link: the copy is the original of "
             "a file the plug-in or a hand has changed since, so a run neither removes it nor "
             "puts it back; nothing was changed. Keep the one of the two that is the "
             "plug-in's own under the file's name, move the other out of the folder, then run "
             "again";
    case Refusal::kManifestLeft:
      return "backup manifest " + path +
             " is there, but no backup beside it, and the folder shows a configuration (or "
             "the manifest is a link): a run sets such a manifest aside only in a folder not "
             "configured, so nothing was changed; TarvikCmd --check tells what the folder "
             "holds";
    case Refusal::kLinkInConfigFolder:
      if (path == finding.owner) {
        return "the configuration folder " + path +
               " is a link (symbolic link or junction), which a backup cannot copy faithfully; "
               "put the folder itself in its place";
      }
      return path + " is a link (symbolic link or junction) in the configuration folder " +
             finding.owner +
             ", which a backup cannot copy faithfully; move it out of the configuration folder";
    case Refusal::kNameOutsideCodePage:
      return path + " (in the configuration folder " + finding.owner +
             ") has a name the ANSI code page cannot hold, so a backup cannot copy it; rename it "
             "or move it out of the configuration folder";
    case Refusal::kNameNotKept:
      return path + " (in the configuration folder " + finding.owner +
             ") has a name Windows does not keep as written (a device's name, CON, NUL, AUX, "
             "..., or one ending in a dot or a space), so a backup cannot copy it; rename it or "
             "move it out of the configuration folder";
    case Refusal::kUnlistable:
      return "cannot search " + path + " (in the configuration folder " + finding.owner +
             "), so a backup cannot copy it; give this account access to it";
    case Refusal::kBackupPathTooLong:
      return path + " is too long a path for its backup " + BackupPath(finding.owner) +
             path.substr(finding.owner.size()) + " (a path may have " +
             std::to_string(kMaxPath - 1) + " characters, a folder's " +
             std::to_string(kMaxPath - 5) +
             " to be searched); give it a shorter name or move it out of the configuration folder";
  }
  return std::string();
}
