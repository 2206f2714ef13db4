#include "cmd/log_location.h"

#include <vector>

#include "run/backup/backup_manifest.h"
#include "run/backup/backup_paths.h"
#include "run/state/run_journal.h"
#include "support/characters.h"
#include "support/install_layout.h"
#include "support/name_case.h"

namespace {

// The real platform, as for the log's own writes: a test's wrapper must not
// see or change them.
Platform& System() { return TheRealPlatform(); }

// The folder the last name of `path` is in; "" for a name alone and above
// a root ("C:\", "\").
std::string ParentOf(const std::string& path) {
  const std::size_t slash = LastSeparator(System(), path);
  if (slash == std::string::npos || slash + 1 == path.size()) return std::string();
  // "C:\a" is in "C:\", "\tmp" in "\".
  if (slash == 0 || path[slash - 1] == ':') return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = LastSeparator(System(), path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Joined(const std::string& folder, const std::string& name) {
  if (!folder.empty() && IsSeparatorAt(System(), folder, LastCharacterStart(System(), folder))) {
    return folder + name;
  }
  return folder + "\\" + name;
}

// The name Windows opens for `name`: a stream (":x") names a part of the
// file before it, and trailing dots and blanks are dropped. None of ':',
// '.' and ' ' is ever the second byte of a double-byte character, so the
// bytes can be looked at one by one here.
std::string ComparableName(std::string name) {
  const std::size_t stream = name.find(':');
  if (stream != std::string::npos) name.erase(stream);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  return name;
}

bool StartsWithFolded(const std::string& folded, const std::string& prefix) {
  return folded.compare(0, prefix.size(), FoldedName(prefix)) == 0;
}

// One folder of the install folder that a log may neither be in nor take
// the place of: the text as the caller's folder spells it, and where it
// really is (its final path, or where it would be, for a folder that is
// not there).
struct Place {
  std::string text;
  std::string finalPath;
  std::string identity;  // "" for a folder that is not there
};

// How a reason names what the --log text reached: the name itself, or a
// file it led to (through a link, a junction or another name).
const char kIs[] = "is";
const char kLeadsTo[] = "leads to";

// Why a file cannot be judged, as the caller is told.
const char kPlaceUnknown[] = "the system cannot tell where it is";

class InstallPlaces {
 public:
  explicit InstallPlaces(const std::string& instDir) : instDir_(instDir) {
    installKnown_ = System().DescribePath(instDir, &install_) && install_.isFolder;
    // Without a folder there, the names as they are written stand for it:
    // nothing of it can be harmed then, but the names still say what the
    // caller meant.
    const std::string base = installKnown_ ? install_.finalPath : instDir;
    for (const std::string& suffix : ConfigFolderSuffixes()) {
      const std::string folder = instDir + suffix;
      const std::string finalFolder = Joined(base, suffix.substr(1));
      for (const std::string& candidate : {folder, BackupPath(folder), PartialBackupPath(folder)}) {
        Place place;
        place.text = candidate;
        FileFacts facts;
        if (System().DescribePath(candidate, &facts)) {
          place.finalPath = facts.finalPath;
          place.identity = facts.identity;
        } else {
          place.finalPath = finalFolder + candidate.substr(folder.size());
        }
        places_.push_back(place);
      }
    }
  }

  // Why a log named `name` in the folder `folder` (as DescribePath or
  // DescribeOpenFile found it) may not be written; "" when it may.
  // `shown` is the --log text and `verb` kIs or kLeadsTo, for the reason.
  std::string Refusal(const FileFacts& folder, const std::string& name, const std::string& shown,
                      const char* verb) const {
    const std::string start = "the --log file " + shown + " " + verb + " ";
    // The folder itself and every folder above it.
    FileFacts at = folder;
    for (std::string path = folder.finalPath; !path.empty(); path = ParentOf(path)) {
      if (path != folder.finalPath && !System().DescribePath(path, &at)) at = FileFacts();
      for (const Place& place : places_) {
        if (IsPlace(path, at, place)) {
          return start + (verb == kIs ? "inside " : "a file inside ") + place.text +
                 ", which the run copies and restores while the log is written";
        }
      }
    }
    const std::string comparable = ComparableName(name);
    const std::string spot = Joined(folder.finalPath, comparable);
    for (const Place& place : places_) {
      if (SameNameIgnoringCase(spot, place.finalPath)) {
        return start + place.text + ", the name of a folder the run backs up and restores";
      }
    }
    if (IsInstallFolder(folder) && IsToolFileName(name)) {
      return start + "the tool's own " + comparable + " in " + instDir_ +
             ", which a log would damage";
    }
    return std::string();
  }

  // The same for an existing file as DescribePath or DescribeOpenFile found
  // it: its other names, and where it really is. kPlaceUnknown when that
  // cannot be told.
  std::string FileRefusal(const FileFacts& file, const std::string& shown) const {
    if (file.linkCount > 1) {
      return "the --log file " + shown + " has " + std::to_string(file.linkCount) +
             " names (hard links): under another of them it may be a file the run writes";
    }
    FileFacts folder;
    if (!System().DescribePath(ParentOf(file.finalPath), &folder)) return kPlaceUnknown;
    return Refusal(folder, NameOf(file.finalPath), shown, kLeadsTo);
  }

 private:
  static bool IsPlace(const std::string& path, const FileFacts& facts, const Place& place) {
    return (!place.identity.empty() && facts.identity == place.identity) ||
           SameNameIgnoringCase(path, place.finalPath);
  }

  bool IsInstallFolder(const FileFacts& folder) const {
    if (!installKnown_) return false;
    return (!install_.identity.empty() && folder.identity == install_.identity) ||
           SameNameIgnoringCase(folder.finalPath, install_.finalPath);
  }

  std::string instDir_;
  bool installKnown_ = false;
  FileFacts install_;
  std::vector<Place> places_;
};

LogFile Refused(const std::string& why) {
  LogFile log;
  log.result = LogFile::Result::kRefused;
  log.why = why;
  return log;
}

}  // namespace

bool IsToolFileName(const std::string& name) {
  const std::string folded = FoldedName(ComparableName(name));
  if (StartsWithFolded(folded, NameOf(JournalPath(std::string()))) ||
      StartsWithFolded(folded, NameOf(ManifestPath(std::string())))) {
    return true;
  }
  // The probe's names: "try.txt", "try1.txt" and on.
  const std::string probe = "try";
  const std::string extension = ".txt";
  if (folded.size() < probe.size() + extension.size() ||
      folded.compare(0, probe.size(), probe) != 0 ||
      folded.compare(folded.size() - extension.size(), extension.size(), extension) != 0) {
    return false;
  }
  for (std::size_t i = probe.size(); i + extension.size() < folded.size(); ++i) {
    if (folded[i] < '0' || folded[i] > '9') return false;
  }
  return true;
}

LogFile OpenLogFile(const std::string& logPath, const std::string& instDir) {
  const InstallPlaces places(instDir);
  // The name as written first, then the file it names now, before anything
  // is opened: a journal a run holds is never opened by the log, and
  // nothing is created where the name says it may not be.
  const std::string writtenFolder = ParentOf(logPath);
  FileFacts folder;
  if (System().DescribePath(writtenFolder.empty() ? "." : writtenFolder, &folder)) {
    const std::string why = places.Refusal(folder, NameOf(logPath), logPath, kIs);
    if (!why.empty()) return Refused(why);
  }
  FileFacts named;
  if (System().DescribePath(logPath, &named) && !named.isFolder) {
    const std::string why = places.FileRefusal(named, logPath);
    if (!why.empty() && why != kPlaceUnknown) return Refused(why);
  }

  // Then the file that was opened: a link, a junction on the way or
  // another name of it may have been put there meanwhile.
  LogFile log;
  bool created = false;
  const FileHandle file = System().OpenForAppend(logPath, &created);
  if (file == kNoFile) return log;
  FileFacts opened;
  const std::string why = System().DescribeOpenFile(file, &opened)
                              ? places.FileRefusal(opened, logPath)
                              : std::string(kPlaceUnknown);
  if (why.empty()) {
    log.result = LogFile::Result::kOpened;
    log.file = file;
    return log;
  }
  System().CloseFile(file);
  // A file this call made under the name itself goes again: it is empty,
  // and a name that is not a link is all that is removed.
  if (created) System().RemoveOwnFile(logPath);
  if (why == kPlaceUnknown) {
    log.why = why;
    return log;
  }
  return Refused(why);
}

std::vector<std::string> FallbackLogPaths() {
  const char kName[] = "TarvikCmd.log";
  std::vector<std::string> paths;
  const std::string program = System().ExecutablePath();
  const std::size_t slash = LastSeparator(System(), program);
  if (slash != std::string::npos) paths.push_back(program.substr(0, slash) + "\\" + kName);
  std::string temporary;
  if (System().GetEnv("TEMP", &temporary) && !temporary.empty()) {
    paths.push_back(Joined(temporary, kName));
  }
  return paths;
}

LogFile OpenFallbackLogFile(const std::string& logPath, const std::string& instDir) {
  LogFile log = OpenLogFile(logPath, instDir);
  if (log.result != LogFile::Result::kOpened) return log;
  FileFacts opened;
  FileFacts folder;
  const std::string parent = ParentOf(logPath);
  const bool itself =
      System().DescribeOpenFile(log.file, &opened) && !opened.isFolder && opened.linkCount == 1 &&
      System().DescribePath(parent.empty() ? "." : parent, &folder) && folder.isFolder &&
      SameNameIgnoringCase(opened.finalPath, Joined(folder.finalPath, NameOf(logPath)));
  if (itself) return log;
  System().CloseFile(log.file);
  LogFile refused;
  refused.why = "it is not a file of its own name there";
  return refused;
}
