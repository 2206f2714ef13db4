#include "run/state/preflight.h"

#include <vector>

#include "run/backup/backup_manifest.h"
#include "run/backup/backup_paths.h"
#include "support/install_layout.h"
#include "support/path_status.h"
#include "support/platform.h"

namespace {

PreflightFinding Found(Refusal refusal, const std::string& path, const std::string& owner) {
  return PreflightFinding{refusal, path, owner};
}

}  // namespace

PreflightFinding FindLongPath(const std::string& folder) {
  if (folder.size() + LongestComposedSuffixLength() < kMaxPath) return {};
  return Found(Refusal::kPathTooLong, folder, folder);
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
    const int links = platform.LinkCount(path);
    if (links > 1) return Found(Refusal::kMarkerHardLinked, path, path);
    if (links == Platform::kReachedThroughLink) {
      return Found(Refusal::kMarkerLinkedElsewhere, path, path);
    }
    if (links < 0) return Found(Refusal::kMarkerLinksUnknown, path, path);
  }
  return {};
}

PreflightFinding FindLeftover(const std::string& folder) {
  // A backup there already (complete or partial) that this run did not
  // make: the run must neither use it nor remove it.
  for (const std::string& suffix : ConfigFolderSuffixes()) {
    const std::string configFolder = folder + suffix;
    if (Exists(BackupPath(configFolder))) {
      return Found(Refusal::kBackupLeft, BackupPath(configFolder), configFolder);
    }
    if (Exists(PartialBackupPath(configFolder))) {
      return Found(Refusal::kPartialBackupLeft, PartialBackupPath(configFolder), configFolder);
    }
  }
  // The rewrite moves each configuration file to its "_cp" name, which must
  // be free: it never replaces a copy left there.
  for (const Language& language : kLanguages) {
    for (const PassFile& file : kPassFiles) {
      const std::string path = folder + PassFileSuffix(language, file);
      if (Exists(path + kRewriteCopySuffix)) {
        return Found(Refusal::kRewriteCopyThere, path + kRewriteCopySuffix, path);
      }
    }
  }
  // A backup manifest with no backups to go with it (left by hand, or by a
  // rollback that could not remove it): the run must not take it for its
  // own, nor remove what it did not make.
  if (Exists(ManifestPath(folder))) {
    return Found(Refusal::kManifestLeft, ManifestPath(folder), ManifestPath(folder));
  }
  return {};
}

PreflightFinding FindRunRefusal(const std::string& folder) {
  PreflightFinding finding = FindLongPath(folder);
  if (finding.refusal == Refusal::kNone) finding = FindUnwritableFile(folder);
  if (finding.refusal == Refusal::kNone) finding = FindLeftover(folder);
  return finding;
}

std::string RefusalText(const PreflightFinding& finding) {
  switch (finding.refusal) {
    case Refusal::kNone:
      return std::string();
    case Refusal::kPathTooLong:
      return "the folder's path is too long for the paths a run composes below it";
    case Refusal::kReadOnly:
      return finding.path + " is read-only";
    case Refusal::kMarkerHardLinked:
      return finding.path + " has other hard links";
    case Refusal::kMarkerLinkedElsewhere:
      return finding.path + " is a link to a file elsewhere";
    case Refusal::kMarkerLinksUnknown:
      return "cannot count the links of " + finding.path;
    case Refusal::kBackupLeft:
      return "backup folder " + finding.path + " is there, but the configuration is not applied";
    case Refusal::kPartialBackupLeft:
      return "partial backup folder " + finding.path +
             " is there, left by an earlier run that has no journal";
    case Refusal::kRewriteCopyThere:
      return "copy " + finding.path + " of an earlier rewrite is there";
    case Refusal::kManifestLeft:
      return "backup manifest " + finding.path + " is there, but no backup beside it";
  }
  return std::string();
}
