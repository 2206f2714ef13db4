#include "tests/robustness/run_states.h"

#include <iterator>
#include <set>

#include "support/install_layout.h"
#include "tests/common/stock_install.h"

namespace {

const char kDir[] = "<dir>";

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "try.txt", "try1.txt" … : what the writability probe creates.
bool IsProbeName(const std::string& name) {
  if (!StartsWith(name, "try") || !EndsWith(name, ".txt")) return false;
  for (std::size_t i = 3; i + 4 < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

// The run journal and the temporary names its records are written under,
// in the install folder's root.
bool IsJournalName(const std::string& name) { return StartsWith(name, "tarvik-run.journal"); }

// The backup manifest and the temporary names it is written under.
bool IsManifestName(const std::string& name) { return StartsWith(name, "tarvik-backup.manifest"); }
const char kManifest[] = "tarvik-backup.manifest";

// The manifest a run writes for the backups of the folder `before`.
std::string ManifestOfBackups(const FileTree& before) {
  FileTree backups;
  for (const std::string& folder : ConfigFolders()) {
    for (const auto& [path, bytes] : before) {
      if (path == folder || StartsWith(path, folder + "\\")) {
        backups[folder + "_bu" + path.substr(folder.size())] = bytes;
      }
    }
  }
  return ExpectedManifest(backups);
}

// The entries below `folder`, keyed by their path relative to it.
FileTree Sub(const FileTree& tree, const std::string& folder) {
  FileTree sub;
  const std::string prefix = folder + "\\";
  for (auto it = tree.lower_bound(prefix); it != tree.end() && StartsWith(it->first, prefix);
       ++it) {
    sub.emplace(it->first.substr(prefix.size()), it->second);
  }
  return sub;
}

bool HasDir(const FileTree& tree, const std::string& folder) {
  auto it = tree.find(folder);
  return it != tree.end() && it->second == kDir;
}

// Everything that is neither one of the seven folders nor its backup.
FileTree Outside(const FileTree& tree, bool dropProbes) {
  FileTree rest;
  for (const auto& [path, bytes] : tree) {
    bool inside = false;
    for (const std::string& folder : ConfigFolders()) {
      for (const std::string& name : {folder, folder + "_bu", folder + "~bu"}) {
        if (path == name || StartsWith(path, name + "\\")) inside = true;
      }
    }
    if (inside) continue;
    if (path.find('\\') == std::string::npos && (IsJournalName(path) || IsManifestName(path))) {
      continue;
    }
    if (dropProbes && path.find('\\') == std::string::npos && IsProbeName(path)) continue;
    rest.emplace(path, bytes);
  }
  return rest;
}

FileTree WithoutTopProbes(const FileTree& sub) {
  FileTree kept;
  for (const auto& entry : sub) {
    if (entry.first.find('\\') == std::string::npos && IsProbeName(entry.first)) continue;
    kept.insert(entry);
  }
  return kept;
}

bool IsSubset(const FileTree& part, const FileTree& whole) {
  for (const auto& [path, bytes] : part) {
    auto it = whole.find(path);
    if (it == whole.end() || it->second != bytes) return false;
  }
  return true;
}

// What one configuration folder looks like now.
struct FolderView {
  bool present = false;
  bool original = false;  // exactly as before the run
  bool originalButProbes = false;
  bool backupPresent = false;
  bool backupComplete = false;   // a full copy of the original
  bool backupPartial = false;    // part of a copy, every copied file whole
  bool partialPresent = false;   // the copy being made, under its own name
  bool partialComplete = false;  // ... holding a full copy (not yet renamed)
  bool partialPartial = false;   // ... holding part of a copy, files whole
  bool rewriting = false;        // every entry original, applied or on its way
  bool deleting = false;         // as `rewriting`, but entries may be gone
  int copies = 0;                // "_cp" files in it
  std::string Describe(const std::string& name) const {
    std::string text = name + ": ";
    text += !present    ? "gone"
            : original  ? "original"
            : rewriting ? "rewriting"
            : deleting  ? "partly deleted"
                        : "CHANGED";
    text += ", _bu ";
    text += !backupPresent   ? "absent"
            : backupComplete ? "complete"
            : backupPartial  ? "partial"
                             : "CHANGED";
    if (partialPresent) text += partialPartial ? ", ~bu partial" : ", ~bu CHANGED";
    return text;
  }
};

// Each entry of `now` is original, or on its way to the applied bytes (a
// prefix of them: the file is being written), or a "_cp" copy holding the
// original; an entry may be missing only while its copy holds it, or when
// the run creates it (a marker file not yet written) — or always, while
// the folder is being deleted.
bool InRewrite(const FileTree& original, const FileTree& applied, const FileTree& now, bool mayLack,
               int* copies) {
  *copies = 0;
  for (const auto& [path, bytes] : now) {
    if (EndsWith(path, "_cp")) {
      auto it = original.find(path.substr(0, path.size() - 3));
      if (it == original.end() || it->second != bytes) return false;
      ++*copies;
      continue;
    }
    auto orig = original.find(path);
    auto app = applied.find(path);
    const bool isOriginal = orig != original.end() && orig->second == bytes;
    const bool towardApplied = app != applied.end() && bytes != kDir && app->second != kDir &&
                               app->second.compare(0, bytes.size(), bytes) == 0;
    const bool appliedDir = app != applied.end() && app->second == kDir && bytes == kDir;
    if (!isOriginal && !towardApplied && !appliedDir) return false;
  }
  if (mayLack) return true;
  std::set<std::string> expected;
  for (const auto& entry : original) expected.insert(entry.first);
  for (const auto& entry : applied) expected.insert(entry.first);
  for (const std::string& path : expected) {
    if (now.count(path) != 0) continue;
    const bool created = original.count(path) == 0;
    const bool inCopy = now.count(path + "_cp") != 0;
    if (!created && !inCopy) return false;
  }
  return true;
}

FolderView View(const FileTree& before, const FileTree& applied, const FileTree& now,
                const std::string& folder) {
  FolderView view;
  const FileTree original = Sub(before, folder);
  const FileTree rewritten = Sub(applied, folder);
  const FileTree current = Sub(now, folder);
  const FileTree backup = Sub(now, folder + "_bu");
  view.present = HasDir(now, folder);
  view.original = view.present && current == original;
  view.originalButProbes = view.present && WithoutTopProbes(current) == original;
  view.backupPresent = HasDir(now, folder + "_bu");
  view.backupComplete = view.backupPresent && backup == original;
  view.backupPartial = view.backupPresent && IsSubset(backup, original);
  view.partialPresent = HasDir(now, folder + "~bu");
  view.partialPartial = view.partialPresent && IsSubset(Sub(now, folder + "~bu"), original);
  view.partialComplete = view.partialPresent && Sub(now, folder + "~bu") == original;
  view.rewriting = view.present && InRewrite(original, rewritten, current, false, &view.copies);
  int ignored = 0;
  view.deleting = view.present && InRewrite(original, rewritten, current, true, &ignored);
  return view;
}

// Every file of `original` that `current` lacks is one the apply writes
// over: what the rollback of a run's own apply takes away and copies back.
bool LacksOnlyWrittenFiles(const FileTree& original, const FileTree& current,
                           const std::string& folder) {
  for (const auto& entry : original) {
    if (current.count(entry.first) != 0) continue;
    bool written = false;
    for (const std::string& suffix : RewrittenFileSuffixes()) {
      written = written || suffix == "\\" + folder + "\\" + entry.first;
    }
    if (!written) return false;
  }
  return true;
}

}  // namespace

const std::vector<std::string>& ConfigFolders() {
  // The layout's suffixes without their leading backslash: relative paths,
  // as the trees hold them.
  static const std::vector<std::string> folders = [] {
    std::vector<std::string> list;
    for (const std::string& suffix : ConfigFolderSuffixes()) list.push_back(suffix.substr(1));
    return list;
  }();
  return folders;
}

std::string LostFiles(const FileTree& before, const FileTree& now) {
  std::string lost;
  for (const auto& [path, bytes] : before) {
    if (bytes == kDir) continue;
    auto here = now.find(path);
    if (here != now.end() && here->second == bytes) continue;
    bool saved = false;
    for (const std::string& folder : ConfigFolders()) {
      if (!StartsWith(path, folder + "\\")) continue;
      auto copy = now.find(folder + "_bu" + path.substr(folder.size()));
      saved = copy != now.end() && copy->second == bytes;
    }
    if (!saved) lost += "lost: " + path + "\n";
  }
  return lost;
}

std::string FirstDifference(const FileTree& expected, const FileTree& now, bool allowProbes) {
  auto e = expected.begin();
  auto n = now.begin();
  while (e != expected.end() || n != now.end()) {
    if (n == now.end() || (e != expected.end() && e->first < n->first)) {
      return "missing " + e->first;
    }
    if (e == expected.end() || n->first < e->first) {
      const std::string name = n->first.substr(n->first.rfind('\\') + 1);
      if (allowProbes && IsProbeName(name)) {
        ++n;
        continue;
      }
      return "unexpected " + n->first;
    }
    if (e->second != n->second) {
      return "changed " + e->first + " (" + std::to_string(e->second.size()) + " bytes expected, " +
             std::to_string(n->second.size()) + " found)";
    }
    ++e;
    ++n;
  }
  return "";
}

std::string NameRunState(const FileTree& before, const FileTree& applied, const FileTree& now,
                         std::string* why) {
  std::vector<FolderView> views;
  std::string description;
  for (const std::string& folder : ConfigFolders()) {
    views.push_back(View(before, applied, now, folder));
    description += views.back().Describe(folder) + "; ";
  }
  const std::size_t count = views.size();
  const bool outsideSame = Outside(now, false) == Outside(before, false);
  const bool outsideButProbes = Outside(now, true) == Outside(before, false);

  // The manifest: absent, or exactly what the complete backups hold. A
  // temporary of it may stand only while the backups are being made.
  const auto manifest = now.find(kManifest);
  const bool manifestAbsent = manifest == now.end();
  const bool manifestRight = !manifestAbsent && manifest->second == ManifestOfBackups(before);
  // Once everything is applied and on the disk, the manifest is replaced
  // by its completed form, which records the files written.
  const bool manifestCompleted =
      !manifestAbsent && !manifestRight && manifest->second == ExpectedManifest(applied, true);
  bool fullyApplied = outsideSame;
  for (const std::string& folder : ConfigFolders()) {
    fullyApplied = fullyApplied && HasDir(now, folder) &&
                   Sub(now, folder) == Sub(applied, folder) && HasDir(now, folder + "_bu") &&
                   Sub(now, folder + "_bu") == Sub(before, folder) && !HasDir(now, folder + "~bu");
  }
  bool manifestTemporary = false;
  for (const auto& entry : now) {
    if (entry.first != kManifest && entry.first.find('\\') == std::string::npos &&
        IsManifestName(entry.first)) {
      manifestTemporary = true;
    }
  }
  if (manifestCompleted && fullyApplied) return "applied and recorded";
  if (!manifestAbsent && !manifestRight) {
    *why = description + (manifestCompleted ? "a completed backup manifest before the end"
                                            : "the backup manifest does not describe the backups");
    return "";
  }

  bool untouched = outsideButProbes;
  for (const FolderView& v : views) {
    untouched = untouched && v.originalButProbes && !v.backupPresent && !v.partialPresent;
  }
  if (untouched && !manifestTemporary) return "untouched";

  // Backups are made one folder after another under their partial names:
  // whole copies, then the one being made, then none. Once all seven are
  // whole the manifest is written, then each takes its backup name in turn.
  std::size_t first = 0;
  bool anyBackup = false;
  const auto whole = [](const FolderView& v) {
    return (v.backupComplete && !v.partialPresent) || (!v.backupPresent && v.partialComplete);
  };
  while (first < count && whole(views[first])) ++first;
  for (std::size_t i = 0; i < count; ++i) anyBackup = anyBackup || views[i].backupPresent;
  bool backingUp = outsideSame;
  if (first < count) {
    for (std::size_t i = 0; i < count && backingUp; ++i) {
      backingUp = views[i].original && !views[i].backupPresent &&
                  (i < first || (i == first ? !views[i].partialPresent || views[i].partialPartial
                                            : !views[i].partialPresent));
    }
  } else {
    // Renaming: complete backups, then complete partial copies; the
    // manifest written before the first rename.
    std::size_t named = 0;
    while (named < count && views[named].backupComplete && !views[named].partialPresent) ++named;
    for (std::size_t i = 0; i < count && backingUp; ++i) {
      backingUp =
          views[i].original && (i < named || (!views[i].backupPresent && views[i].partialComplete));
    }
    backingUp = backingUp && (manifestRight || !anyBackup);
  }
  // A manifest temporary only while all seven copies are whole, none named.
  // ... or while the completed manifest is written at the end.
  if (manifestTemporary && !(backingUp && first == count && !anyBackup) && !fullyApplied) {
    *why = description + "a temporary backup manifest outside the backup step";
    return "";
  }
  if (backingUp) return "backing up";

  bool allBackedUp = outsideSame && manifestRight;
  for (const FolderView& v : views)
    allBackedUp = allBackedUp && v.backupComplete && !v.partialPresent;

  int copies = 0;
  bool rewriting = allBackedUp;
  for (const FolderView& v : views) {
    rewriting = rewriting && v.rewriting;
    copies += v.copies;
  }
  // Every configuration file rewritten so far keeps its "_cp" copy until all
  // the new files are on the disk; the markers have none.
  const int rewritable = static_cast<int>(std::size(kPassFiles) * std::size(kLanguages));
  if (rewriting && copies <= rewritable) return "backed up / half applied / applied";

  // The rollback deletes the seven in order, then moves each backup back.
  std::size_t gone = 0;
  while (gone < count && !views[gone].present) ++gone;
  bool deleting = allBackedUp;
  for (std::size_t i = gone; i < count && deleting; ++i) {
    deleting = i == gone ? views[i].deleting : views[i].rewriting;
  }
  if (deleting) return "rolling back: deleting";

  // The rollback of a run's own apply: the files it wrote are put back
  // from the backups, which stay whole; then the backups go in order, each
  // renamed to its partial name first.
  bool puttingBack = allBackedUp;
  for (std::size_t i = 0; i < count && puttingBack; ++i) {
    puttingBack = views[i].deleting &&
                  LacksOnlyWrittenFiles(Sub(before, ConfigFolders()[i]),
                                        Sub(now, ConfigFolders()[i]), ConfigFolders()[i]);
  }
  if (puttingBack) return "rolling back: putting back";
  std::size_t discarded = 0;
  while (discarded < count && !views[discarded].backupPresent) ++discarded;
  bool discarding = outsideSame && (manifestRight || (manifestAbsent && discarded == count));
  for (std::size_t i = 0; i < count && discarding; ++i) {
    const FolderView& v = views[i];
    discarding =
        v.original && (i < discarded ? !v.partialPresent || (i + 1 == discarded && v.partialPartial)
                                     : v.backupComplete && !v.partialPresent);
  }
  if (discarding) return "rolling back: taking the backups away";

  std::size_t restored = 0;
  while (restored < count && views[restored].original && !views[restored].backupPresent) {
    ++restored;
  }
  // The manifest goes after the last backup is back.
  bool restoring = outsideSame && (manifestRight || restored == count);
  for (std::size_t i = restored; i < count && restoring; ++i) {
    restoring = !views[i].present && views[i].backupComplete && !views[i].partialPresent;
  }
  if (restoring) return "rolling back: restoring";

  *why = description + (outsideSame ? "" : "files outside the seven folders changed");
  return "";
}
