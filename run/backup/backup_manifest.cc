#include "run/backup/backup_manifest.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "support/diagnostic_log.h"
#include "support/durable_replace.h"
#include "support/failure_notes.h"
#include "support/install_layout.h"
#include "support/platform.h"
#include "support/run_id.h"
#include "support/windows_names.h"
#include "support/work_pool.h"

namespace {

const char kManifestName[] = "tarvik-backup.manifest";
const char kHeader[] = "Tarvik backup manifest 2";
// The header of the manifests of earlier versions, which are still read.
const char kFirstHeader[] = "Tarvik backup manifest 1";
const char kEnd[] = "end";
const char kRunPrefix[] = "run: ";
const char kInstallPrefix[] = "install: ";
const char kFolderPrefix[] = "folder: ";
const char kFilePrefix[] = "file: ";
const char kWrittenPrefix[] = "written: ";
const char kLinesPrefix[] = "lines: ";
const char kLineEnd[] = "\r\n";
// The piece a file is read in for its checksum.
constexpr std::size_t kPieceBytes = 64 * 1024;
// A manifest of 100,000 files is a few MiB; anything much larger is not one.
constexpr std::size_t kMaxManifestBytes = 256u * 1024 * 1024;

bool StartsWith(const std::string& text, const std::string& prefix) {
  // A text shorter than the prefix compares unequal here; compare() cuts the range at the text's
  // end instead of throwing.
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool AllDigits(const std::string& text) {
  // An empty number is refused, as are signs and spaces, so std::stoull is never given a text it
  // would throw on or read leniently.
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A path of one of the seven backups: "\config_bu" or below it.
bool IsBackupPath(const std::string& path) {
  for (const std::string& suffix : ConfigFolderSuffixes()) {
    const std::string top = suffix + kBackupSuffix;
    if (path == top) return true;
    // A name must follow the backslash: "\config_bu\" alone is refused, and "\config_buX" fits
    // neither test.
    if (StartsWith(path, top + "\\") && path.size() > top.size() + 1) return true;
  }
  return false;
}

bool ParseHex(const std::string& text, std::uint64_t* value) {
  // Exactly sixteen digits fill the 64 bits, so the shifts below push nothing out. Upper-case
  // digits are refused, which leaves one spelling for each value, the one ChecksumText writes.
  if (text.size() != 16) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return false;
    }
    v = (v << 4) | static_cast<std::uint64_t>(digit);
  }
  *value = v;
  return true;
}

// A file the run writes in the live folder: "\config\StdVer".
bool IsWrittenPath(const std::string& path) {
  const std::vector<std::string>& written = RewrittenFileSuffixes();
  return std::find(written.begin(), written.end(), path) != written.end();
}

// "<size> <checksum> <path>", the rest of a file's or a written file's line.
bool ParseSizedPath(const std::string& text, ManifestEntry* entry) {
  const std::size_t sizeEnd = text.find(' ');
  if (sizeEnd == std::string::npos || sizeEnd + 18 > text.size() || text[sizeEnd + 17] != ' ') {
    return false;
  }
  const std::string size = text.substr(0, sizeEnd);
  if (!AllDigits(size) || size.size() > 19 ||
      !ParseHex(text.substr(sizeEnd + 1, 16), &entry->checksum)) {
    return false;
  }
  entry->size = std::stoull(size);
  entry->path = text.substr(sizeEnd + 18);
  return true;
}

std::string SizedPath(const ManifestEntry& entry) {
  return std::to_string(entry.size) + " " + ChecksumText(entry.checksum) + " " + entry.path;
}

// A file open for reading, closed however the reading ends (an exception
// included: an open file could not be deleted by the failed step's cleanup
// on Windows).
struct OpenFile {
  OpenFile(Platform& platformIn, const std::string& path)
      : platform(platformIn), file(platformIn.OpenForRead(path)) {}
  ~OpenFile() {
    if (file != kNoFile) platform.CloseFile(file);
  }
  // Not copyable: two owners would close the same handle twice.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  Platform& platform;
  const FileHandle file;
};

// Lists the tree at `folder` (named `name` in the backup) into `entries`,
// in the listing's order; each file's entry is left for its checksum, and
// its place in `entries` added to `files`.
bool ListTree(Platform& platform, const std::string& folder, const std::string& name,
              std::vector<ManifestEntry>* entries, std::vector<std::size_t>* files,
              std::string* why) {
  std::vector<DirectoryEntry> listed;
  if (platform.ListDirectory(folder, &listed) != ListResult::kListed) {
    *why = "cannot list " + folder;
    return false;
  }
  for (const DirectoryEntry& item : listed) {
    ManifestEntry entry;
    entry.path = name + "\\" + item.name;
    if (item.isLink || !item.nameInCodePage || IsNameNotKept(item.name)) {
      // Never in a backup the tool made: it refuses them when it copies,
      // and a device's name is not opened (reading AUX waits for ever).
      entry.kind = ManifestEntry::Kind::kOther;
      entries->push_back(entry);
    } else if (item.isDirectory) {
      entry.kind = ManifestEntry::Kind::kFolder;
      entries->push_back(entry);
      if (!ListTree(platform, folder + "\\" + item.name, entry.path, entries, files, why)) {
        return false;
      }
    } else {
      files->push_back(entries->size());
      entries->push_back(entry);
    }
  }
  return true;
}

// Drops the leading backslash for display. The path must not be empty, or substr throws; entries
// begin with a folder suffix, so theirs is not.
std::string Shown(const std::string& path) { return path.substr(1); }

}  // namespace

// The checksum and size of one file, read in pieces.
bool ChecksumFile(Platform& platform, const std::string& path, ManifestEntry* entry) {
  const OpenFile open(platform, path);
  if (open.file == kNoFile) return false;
  // Not zeroed: it is only ever read where a read has filled it.
  const std::unique_ptr<char[]> buffer(new char[kPieceBytes]);
  Checksum sum;
  unsigned long long size = 0;
  bool read = true;
  for (;;) {
    const long long got = platform.ReadSome(open.file, buffer.get(), kPieceBytes);
    if (got < 0) read = false;
    // Only 0 or a failure ends the loop. A read that returns less than a full piece is simply
    // followed by another, and Checksum gives the same value however the bytes were split.
    if (got <= 0) break;
    sum.Add(buffer.get(), static_cast<std::size_t>(got));
    size += static_cast<unsigned long long>(got);
  }
  entry->size = size;
  entry->checksum = sum.Value();
  return read;
}

std::string ManifestPath(const std::string& instDir) { return instDir + "\\" + kManifestName; }

bool IsManifestTemporaryName(const std::string& name) {
  const std::string prefix = std::string(kManifestName) + ".";
  const std::string suffix = ".new";
  // At least one character must stand between prefix and suffix. Without the length test the two
  // could share a dot: "tarvik-backup.manifest.new" has 26 characters, fewer than the 27 of both
  // together, and the length computed below would wrap around.
  if (!StartsWith(name, prefix) || name.size() <= prefix.size() + suffix.size()) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  return AllDigits(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

namespace {

// A manifest's text, formatted line by line and handed on in pieces
// (`put`), with the count of its lines and the checksum of its bytes kept
// as it goes: the text of 100,000 files is never held whole.
class ManifestFormatter {
 public:
  explicit ManifestFormatter(std::function<bool(const std::string& piece)> put)
      : put_(std::move(put)) {}

  // A line as it stands, without its CR LF.
  bool Line(const std::string& text) {
    piece_ += text;
    piece_ += kLineEnd;
    ++lines_;
    return piece_.size() < kPieceBytes || Put();
  }
  bool Head(const std::string& runId, const std::string& folderIdentity) {
    return Line(kHeader) && Line(kRunPrefix + runId) && Line(kInstallPrefix + folderIdentity);
  }
  bool Backup(const ManifestEntry& entry) {
    return entry.kind == ManifestEntry::Kind::kFolder ? Line(kFolderPrefix + entry.path)
                                                      : Line(kFilePrefix + SizedPath(entry));
  }
  bool Written(const ManifestEntry& entry) { return Line(kWrittenPrefix + SizedPath(entry)); }
  // The count of the lines so far and the checksum of their bytes, then
  // "end"; the last piece handed on.
  bool End() {
    if (!Put()) return false;
    const std::string last = kLinesPrefix + std::to_string(lines_) + " " +
                             ChecksumText(above_.Value()) + kLineEnd + kEnd + kLineEnd;
    all_.Add(last.data(), last.size());
    return put_(last);
  }
  // The checksum of every byte handed on.
  std::uint64_t checksum() const { return all_.Value(); }

 private:
  bool Put() {
    if (piece_.empty()) return true;
    above_.Add(piece_.data(), piece_.size());
    all_.Add(piece_.data(), piece_.size());
    const bool put = put_(piece_);
    piece_.clear();
    return put;
  }

  const std::function<bool(const std::string&)> put_;
  std::string piece_;
  std::size_t lines_ = 0;
  Checksum above_;  // the bytes of the lines counted
  Checksum all_;
};

// The entries by their paths, as a manifest lists them, without copying
// them.
std::vector<const ManifestEntry*> InPathOrder(const std::vector<ManifestEntry>& entries) {
  std::vector<const ManifestEntry*> order;
  order.reserve(entries.size());
  for (const ManifestEntry& entry : entries) order.push_back(&entry);
  std::sort(order.begin(), order.end(),
            [](const ManifestEntry* a, const ManifestEntry* b) { return a->path < b->path; });
  return order;
}

// A manifest's lines from the entries of `manifest`, sorted here.
bool FormatLines(const Manifest& manifest, ManifestFormatter* text) {
  if (!text->Head(manifest.runId, manifest.folderIdentity)) return false;
  for (const ManifestEntry* entry : InPathOrder(manifest.entries)) {
    if (!text->Backup(*entry)) return false;
  }
  if (manifest.completed) {
    for (const ManifestEntry* entry : InPathOrder(manifest.written)) {
      if (!text->Written(*entry)) return false;
    }
  }
  return text->End();
}

}  // namespace

std::string FormatManifest(const Manifest& manifest) {
  std::string bytes;
  ManifestFormatter text([&](const std::string& piece) {
    bytes += piece;
    return true;
  });
  static_cast<void>(FormatLines(manifest, &text));
  return bytes;
}

namespace {

// Where a manifest's lines are read: each line is taken whole with its
// CR LF, so that `at` is always where the next one begins.
struct ManifestLines {
  const std::string& bytes;
  std::size_t at = 0;
  std::size_t number = 0;

  // False at the end of the bytes or where the last line has no CR LF.
  bool Next(std::string* line) {
    if (at >= bytes.size()) return false;
    const std::size_t end = bytes.find(kLineEnd, at);
    if (end == std::string::npos) return false;
    *line = bytes.substr(at, end - at);
    at = end + 2;
    ++number;
    return true;
  }
};

std::string NotALine(std::size_t number) {
  return "line " + std::to_string(number) + " is not a line of a backup manifest";
}

// A backup's line: "folder: <path>" or "file: <size> <checksum> <path>".
bool ParseBackupLine(const std::string& line, ManifestEntry* entry) {
  if (StartsWith(line, kFolderPrefix)) {
    entry->kind = ManifestEntry::Kind::kFolder;
    entry->path = line.substr(sizeof kFolderPrefix - 1);
    return IsBackupPath(entry->path);
  }
  entry->kind = ManifestEntry::Kind::kFile;
  return StartsWith(line, kFilePrefix) &&
         ParseSizedPath(line.substr(sizeof kFilePrefix - 1), entry) && IsBackupPath(entry->path);
}

// The earlier version: the backups' lines, then "end", then nothing.
bool ParseFirstVersion(ManifestLines* lines, Manifest* manifest, std::string* why) {
  std::string line;
  while (lines->Next(&line)) {
    if (line == kEnd) {
      if (lines->at != lines->bytes.size()) break;
      return true;
    }
    ManifestEntry entry;
    if (!ParseBackupLine(line, &entry)) {
      *why = NotALine(lines->number);
      return false;
    }
    manifest->entries.push_back(entry);
  }
  *why = lines->at == lines->bytes.size() ? "it does not end with \"end\" (cut short)"
                                          : "it is cut short or goes on after \"end\"";
  return false;
}

bool ParseSecondVersion(ManifestLines* lines, Manifest* manifest, std::string* why) {
  std::string line;
  if (!lines->Next(&line) || !StartsWith(line, kRunPrefix) ||
      !IsRunId(manifest->runId = line.substr(sizeof kRunPrefix - 1))) {
    *why = "its second line is not the run that made it (\"run: \" and 16 hex digits)";
    return false;
  }
  if (!lines->Next(&line) || !StartsWith(line, kInstallPrefix)) {
    *why = "its third line is not the install folder it was made in (\"install: \")";
    return false;
  }
  manifest->folderIdentity = line.substr(sizeof kInstallPrefix - 1);
  for (;;) {
    const std::size_t lineStart = lines->at;
    if (!lines->Next(&line)) {
      *why = "it does not end with a count of its lines and \"end\" (cut short)";
      return false;
    }
    ManifestEntry entry;
    if (StartsWith(line, kLinesPrefix)) {
      const std::string expected = kLinesPrefix + std::to_string(lines->number - 1) + " " +
                                   ChecksumText(ChecksumOf(lines->bytes.substr(0, lineStart)));
      if (line != expected) {
        *why =
            "its lines do not add up to its count and checksum (a line taken away, added or "
            "changed)";
        return false;
      }
      break;
    }
    if (StartsWith(line, kWrittenPrefix)) {
      // Strictly sorted: no record twice.
      if (!ParseSizedPath(line.substr(sizeof kWrittenPrefix - 1), &entry) ||
          !IsWrittenPath(entry.path) ||
          (!manifest->written.empty() && !(manifest->written.back().path < entry.path))) {
        *why = NotALine(lines->number);
        return false;
      }
      manifest->written.push_back(entry);
      continue;
    }
    // The backups' lines come before the records, strictly sorted.
    if (!manifest->written.empty() || !ParseBackupLine(line, &entry) ||
        (!manifest->entries.empty() && !(manifest->entries.back().path < entry.path))) {
      *why = NotALine(lines->number);
      return false;
    }
    manifest->entries.push_back(entry);
  }
  if (!lines->Next(&line) || line != kEnd || lines->at != lines->bytes.size()) {
    *why = "it is cut short or goes on after \"end\"";
    return false;
  }
  manifest->completed = !manifest->written.empty();
  return true;
}

}  // namespace

bool ParseManifest(const std::string& bytes, Manifest* manifest, std::string* why) {
  Manifest parsed;
  ManifestLines lines{bytes};
  std::string header;
  if (!lines.Next(&header) || (header != kHeader && header != kFirstHeader)) {
    *why = "it does not begin with \"" + std::string(kHeader) + "\"";
    return false;
  }
  const bool read = header == kHeader ? ParseSecondVersion(&lines, &parsed, why)
                                      : ParseFirstVersion(&lines, &parsed, why);
  if (!read) return false;
  *manifest = std::move(parsed);
  return true;
}

bool DescribeTrees(const std::string& instDir, const std::vector<std::string>& folders,
                   const std::string& treeSuffix, std::vector<ManifestEntry>* entries,
                   std::string* why) {
  Platform& platform = CurrentPlatform();
  entries->clear();
  // The listings first, on this thread, so that `entries` has its length
  // before any file is read: each read then fills its own entry in place.
  std::vector<std::size_t> files;
  // For each of `files`, which of `folders` it is in.
  std::vector<std::size_t> treeOf;
  for (std::size_t k = 0; k < folders.size(); ++k) {
    const std::string& suffix = folders[k];
    const std::string tree = instDir + suffix + treeSuffix;
    const int mode = platform.StatMode(tree);
    if (mode == -1) {
      *why = tree + " is not there";
      return false;
    }
    ManifestEntry top;
    top.path = suffix + kBackupSuffix;
    top.kind =
        (mode & kModeDirectory) != 0 ? ManifestEntry::Kind::kFolder : ManifestEntry::Kind::kOther;
    entries->push_back(top);
    if (top.kind == ManifestEntry::Kind::kFolder &&
        !ListTree(platform, tree, top.path, entries, &files, why)) {
      return false;
    }
    treeOf.resize(files.size(), k);
  }
  // A file's path on the disk: its entry is named as in the backup
  // ("<suffix>_bu\\..."), and the tree read is "<suffix><treeSuffix>".
  auto pathOf = [&](std::size_t i) {
    const std::string& suffix = folders[treeOf[i]];
    return instDir + suffix + treeSuffix +
           (*entries)[files[i]].path.substr(suffix.size() + std::strlen(kBackupSuffix));
  };
  // Then the files, many at once on the file workers (in the listing's
  // order on this thread under a test platform), a run of consecutive
  // files a task: a task a file would cost each small file a queueing and
  // a wake-up of its own.
  constexpr std::size_t kMostFilesPerRun = 128;
  std::vector<char> read(files.size(), 0);
  {
    WorkPool pool;
    for (std::size_t begin = 0; begin < files.size(); begin += kMostFilesPerRun) {
      const std::size_t end = std::min(files.size(), begin + kMostFilesPerRun);
      pool.Submit([&platform, &files, &read, entries, &pathOf, begin, end] {
        for (std::size_t i = begin; i < end; ++i) {
          read[i] = ChecksumFile(platform, pathOf(i), &(*entries)[files[i]]) ? 1 : 0;
        }
      });
    }
    pool.Wait();
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (read[i] == 0) {
      *why = "cannot read " + pathOf(i);
      return false;
    }
  }
  return true;
}

bool DescribeFiles(const std::string& instDir, const std::vector<std::string>& suffixes,
                   std::vector<ManifestEntry>* entries, std::string* why) {
  Platform& platform = CurrentPlatform();
  entries->clear();
  for (const std::string& suffix : suffixes) {
    const std::string path = instDir + suffix;
    const int mode = platform.StatMode(path);
    ManifestEntry entry;
    entry.path = suffix;
    if (mode == -1 || (mode & kModeRegular) == 0) {
      *why = path + " is not a file";
      return false;
    }
    if (!ChecksumFile(platform, path, &entry)) {
      *why = "cannot read " + path;
      return false;
    }
    entries->push_back(entry);
  }
  return true;
}

bool DescribeFileIfThere(const std::string& instDir, const std::string& suffix, bool* present,
                         ManifestEntry* entry, std::string* why) {
  const int mode = CurrentPlatform().StatMode(instDir + suffix);
  *present = mode != -1 && (mode & kModeRegular) != 0;
  if (!*present) return true;
  std::vector<ManifestEntry> entries;
  if (!DescribeFiles(instDir, {suffix}, &entries, why)) return false;
  *entry = entries.front();
  return true;
}

bool CompletesManifest(const Manifest& manifest, const std::string& checksum) {
  if (!manifest.completed || manifest.runId.empty()) return false;
  Manifest before = manifest;
  before.completed = false;
  before.written.clear();
  return ChecksumText(ChecksumOf(FormatManifest(before))) == checksum;
}

std::vector<std::string> ManifestDifferences(const std::vector<ManifestEntry>& manifest,
                                             const std::vector<ManifestEntry>& found) {
  // By path, hashed: 100,000 paths with one long beginning each cost a
  // sorted map many comparisons of that beginning.
  std::unordered_map<std::string_view, const ManifestEntry*> held;
  held.reserve(manifest.size());
  for (const ManifestEntry& entry : manifest) held[entry.path] = &entry;
  std::vector<std::string> differences;
  for (const ManifestEntry& entry : found) {
    const auto it = held.find(entry.path);
    if (it == held.end()) {
      differences.push_back(Shown(entry.path) + (entry.kind == ManifestEntry::Kind::kFolder
                                                     ? "\\ (folder added to the backup)"
                                                     : " (added to the backup)"));
      continue;
    }
    const ManifestEntry& expected = *it->second;
    if (entry.kind != expected.kind ||
        (entry.kind == ManifestEntry::Kind::kFile &&
         (entry.size != expected.size || entry.checksum != expected.checksum))) {
      differences.push_back(Shown(entry.path) + " (changed in the backup)");
    }
    held.erase(it);
  }
  for (const auto& [path, entry] : held) {
    differences.push_back(Shown(entry->path) + (entry->kind == ManifestEntry::Kind::kFolder
                                                    ? "\\ (folder missing from the backup)"
                                                    : " (missing from the backup)"));
  }
  std::sort(differences.begin(), differences.end());
  return differences;
}

namespace {

// The manifest's temporary name for this process; what is left under it is
// removed with the manifest (RemoveManifest).
std::string ManifestTemporaryPath(Platform& platform, const std::string& instDir) {
  return ManifestPath(instDir) + "." + std::to_string(platform.ProcessId()) + ".new";
}

// Writes `bytes` to the temporary, logging a temporary that cannot be made.
bool WriteTemporary(DurableReplacement& temporary, const std::string& temporaryPath,
                    const std::string& bytes) {
  if (temporary.Write(bytes)) return true;
  if (temporary.notCreated()) {
    LogFailureF("failed to create backup manifest %s\n", temporaryPath.c_str());
  }
  return false;
}

}  // namespace

namespace {

// Writes the run's first manifest, whose lines `format` gives to the
// formatter, durably where none stands, in pieces as they are formatted.
bool WriteNewManifest(const std::string& instDir,
                      const std::function<bool(ManifestFormatter*)>& format,
                      std::string* checksum) {
  Platform& platform = CurrentPlatform();
  const std::string path = ManifestPath(instDir);
  // The move makes the name durable (the held file's rename flushes the
  // install folder) and never replaces a manifest already there.
  const std::string temporaryPath = ManifestTemporaryPath(platform, instDir);
  DurableReplacement temporary(platform, temporaryPath);
  if (!temporary.Begin()) {
    LogFailureF("failed to create backup manifest %s\n", temporaryPath.c_str());
    LogFailureF("failed to write backup manifest %s\n", path.c_str());
    return false;
  }
  ManifestFormatter text(
      [&](const std::string& piece) { return temporary.Append(piece.data(), piece.size()); });
  if (!format(&text) || !temporary.Finish() || !temporary.MoveTo(path)) {
    LogFailureF("failed to write backup manifest %s\n", path.c_str());
    return false;
  }
  *checksum = ChecksumText(text.checksum());
  return true;
}

}  // namespace

bool WriteManifest(const std::string& instDir, const Manifest& manifest, std::string* checksum) {
  return WriteNewManifest(
      instDir, [&](ManifestFormatter* text) { return FormatLines(manifest, text); }, checksum);
}

bool WriteManifest(const std::string& instDir, const std::string& runId,
                   const std::string& folderIdentity, const ManifestEntries& next,
                   std::string* checksum) {
  return WriteNewManifest(
      instDir,
      [&](ManifestFormatter* text) {
        if (!text->Head(runId, folderIdentity)) return false;
        ManifestEntry entry;
        while (next(&entry)) {
          if (!text->Backup(entry)) return false;
        }
        return text->End();
      },
      checksum);
}

bool ReplaceManifest(const std::string& instDir, const Manifest& manifest, std::string* checksum) {
  Platform& platform = CurrentPlatform();
  const std::string bytes = FormatManifest(manifest);
  const std::string path = ManifestPath(instDir);
  // Held, never through a link: the name replaced is the manifest's own.
  // Closed again however the replacement ends (an exception included: a
  // manifest left open without sharing could be neither read nor removed
  // by the rollback), unless the replacement has taken it.
  struct Old {
    Platform& platform;
    FileHandle file = kNoFile;
    ~Old() {
      if (file != kNoFile) platform.CloseFile(file);
    }
  } old{platform};
  if (platform.HoldExistingFile(path, &old.file) != HoldResult::kHeld) {
    old.file = kNoFile;
    LogFailureF("failed to open backup manifest %s to replace it\n", path.c_str());
    return false;
  }
  const std::string temporaryPath = ManifestTemporaryPath(platform, instDir);
  DurableReplacement temporary(platform, temporaryPath);
  if (!WriteTemporary(temporary, temporaryPath, bytes)) {
    LogFailureF("failed to write backup manifest %s\n", path.c_str());
    return false;
  }
  // The replacement closes the old manifest whatever it returns (or
  // throws), so it is no longer this function's to close.
  const FileHandle taken = old.file;
  old.file = kNoFile;
  const bool replaced = temporary.Replace(taken, path);
  if (!replaced) {
    LogFailureF("failed to replace backup manifest %s\n", path.c_str());
    return false;
  }
  *checksum = ChecksumText(ChecksumOf(bytes));
  return true;
}

namespace {

// The manifest held for its completion, closed however the completion ends
// unless the replacement has taken it.
struct HeldManifest {
  Platform& platform;
  FileHandle file = kNoFile;
  ~HeldManifest() {
    if (file != kNoFile) platform.CloseFile(file);
  }
};

// Reads the held manifest in pieces, hands every line above its count
// (without CR LF) to `line`, and checks that it is the manifest whose
// bytes have the checksum `checksum`, of the start `runId`, ending in its
// count and "end". False, with the reason, otherwise.
bool CopyLinesAboveCount(Platform& platform, FileHandle file, const std::string& checksum,
                         const std::string& runId,
                         const std::function<bool(const std::string&)>& line, std::string* why) {
  std::vector<char> buffer(kPieceBytes);
  std::string pending;  // the bytes of a line not yet ended
  Checksum all;
  std::size_t read = 0;
  std::size_t number = 0;
  bool counted = false;  // the count's line was read
  bool ended = false;    // "end" was read
  bool runNamed = false;
  for (;;) {
    const long long got = platform.ReadSome(file, buffer.data(), buffer.size());
    if (got < 0 || read > kMaxManifestBytes) {
      *why = "cannot be read";
      return false;
    }
    if (got == 0) break;
    read += static_cast<std::size_t>(got);
    all.Add(buffer.data(), static_cast<std::size_t>(got));
    pending.append(buffer.data(), static_cast<std::size_t>(got));
    std::size_t at = 0;
    for (std::size_t end; (end = pending.find(kLineEnd, at)) != std::string::npos; at = end + 2) {
      const std::string text = pending.substr(at, end - at);
      ++number;
      if (ended) {
        *why = "holds more than a manifest";
        return false;
      }
      if (counted) {
        ended = text == kEnd;
        if (!ended) {
          *why = NotALine(number);
          return false;
        }
        continue;
      }
      if (StartsWith(text, kLinesPrefix)) {
        counted = true;
        continue;
      }
      if (number == 2) runNamed = text == kRunPrefix + runId;
      if (!line(text)) {
        *why = "cannot be written anew";
        return false;
      }
    }
    pending.erase(0, at);
  }
  if (!ended || !pending.empty() || !runNamed || ChecksumText(all.Value()) != checksum) {
    *why = "is not the backup manifest this run wrote";
    return false;
  }
  return true;
}

}  // namespace

bool CompleteManifest(const std::string& instDir, const std::string& checksum,
                      const std::string& runId, const std::vector<ManifestEntry>& written,
                      std::string* completed, std::string* why) {
  Platform& platform = CurrentPlatform();
  const std::string path = ManifestPath(instDir);
  HeldManifest old{platform};
  if (platform.HoldExistingFile(path, &old.file) != HoldResult::kHeld) {
    old.file = kNoFile;
    *why = "the backup manifest " + path + " cannot be opened to complete it";
    return false;
  }
  const std::string temporaryPath = ManifestTemporaryPath(platform, instDir);
  DurableReplacement temporary(platform, temporaryPath);
  if (!temporary.Begin()) {
    *why = "the backup manifest " + path + " cannot be written anew (" + temporaryPath +
           " cannot be created)";
    return false;
  }
  ManifestFormatter text(
      [&](const std::string& piece) { return temporary.Append(piece.data(), piece.size()); });
  std::string whyNot;
  if (!CopyLinesAboveCount(
          platform, old.file, checksum, runId,
          [&](const std::string& line) { return text.Line(line); }, &whyNot)) {
    *why = "the backup manifest " + path + " " + whyNot;
    return false;
  }
  for (const ManifestEntry* entry : InPathOrder(written)) {
    if (!text.Written(*entry)) {
      *why = "the backup manifest " + path + " cannot be written anew";
      return false;
    }
  }
  if (!text.End() || !temporary.Finish()) {
    *why = "the backup manifest " + path + " cannot be written anew";
    return false;
  }
  // The replacement closes the old manifest whatever it returns (or
  // throws), so it is no longer this function's to close.
  const FileHandle taken = std::exchange(old.file, kNoFile);
  if (!temporary.Replace(taken, path)) {
    *why = "the backup manifest " + path + " cannot be replaced";
    return false;
  }
  *completed = ChecksumText(text.checksum());
  return true;
}

ManifestRead ReadManifest(const std::string& instDir, Manifest* manifest, std::string* checksum,
                          std::string* why) {
  Platform& platform = CurrentPlatform();
  const std::string path = ManifestPath(instDir);
  const int mode = platform.StatMode(path);
  if (mode == -1) return ManifestRead::kMissing;
  if ((mode & kModeRegular) == 0) {
    *why = "the backup manifest " + path + " is not a file";
    return ManifestRead::kDamaged;
  }
  // A link at the manifest's name was never written by the tool: what it
  // points to proves nothing here, and the removal that ends a restore
  // leaves the link (never deleting what it reaches), so following it
  // would put the backups back and then stop with the folder half done.
  if (platform.LinkCount(path) == Platform::kReachedThroughLink) {
    *why = "the backup manifest " + path +
           " is a link, not the tool's own file; move it out of the install folder";
    return ManifestRead::kDamaged;
  }
  std::string bytes;
  bool read = true;
  {
    const OpenFile open(platform, path);
    if (open.file == kNoFile) {
      *why = "the backup manifest " + path + " cannot be opened";
      return ManifestRead::kDamaged;
    }
    std::vector<char> buffer(64 * 1024);
    for (;;) {
      const long long got = platform.ReadSome(open.file, buffer.data(), buffer.size());
      if (got < 0 || bytes.size() > kMaxManifestBytes) read = false;
      if (got <= 0 || !read) break;
      bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
  }
  std::string parseWhy;
  if (!read) {
    *why = "the backup manifest " + path + " cannot be read";
    return ManifestRead::kDamaged;
  }
  if (!ParseManifest(bytes, manifest, &parseWhy)) {
    *why = "the backup manifest " + path + " is damaged: " + parseWhy;
    return ManifestRead::kDamaged;
  }
  *checksum = ChecksumText(ChecksumOf(bytes));
  return ManifestRead::kRead;
}

bool RemoveManifest(const std::string& instDir) {
  Platform& platform = CurrentPlatform();
  // The manifest and its temporaries are this tool's own names: each goes
  // only as that name, never through a link (under Wine a Unix link looks
  // like the file it points to, which a deletion by name would delete).
  bool removed = true;
  std::vector<DirectoryEntry> entries;
  if (platform.ListDirectory(instDir, &entries) == ListResult::kListed) {
    for (const DirectoryEntry& entry : entries) {
      if (entry.isDirectory || !IsManifestTemporaryName(entry.name)) continue;
      const std::string path = instDir + "\\" + entry.name;
      // A link of such a name was never written by the tool: it stays, and
      // so does what it points to.
      if (entry.isLink || platform.LinkCount(path) == Platform::kReachedThroughLink) {
        WriteLogF("left %s: it is a link, not a temporary of the backup manifest\n", path.c_str());
        continue;
      }
      if (!platform.RemoveOwnFile(path)) {
        LogFailureF("failed to remove backup manifest %s\n", path.c_str());
        removed = false;
      }
    }
  }
  const std::string path = ManifestPath(instDir);
  if (platform.LinkCount(path) == 0) return removed;
  if (!platform.RemoveOwnFile(path)) {
    LogFailureF("failed to remove backup manifest %s\n", path.c_str());
    return false;
  }
  return removed;
}
