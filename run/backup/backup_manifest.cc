#include "run/backup/backup_manifest.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "support/diagnostic_log.h"
#include "support/install_layout.h"
#include "support/platform.h"

namespace {

const char kManifestName[] = "tarvik-backup.manifest";
const char kHeader[] = "Tarvik backup manifest 1";
const char kEnd[] = "end";
const char kFolderPrefix[] = "folder: ";
const char kFilePrefix[] = "file: ";
const char kLineEnd[] = "\r\n";
constexpr std::uint64_t kPrime = 1099511628211ull;
// The piece a file is read in for its checksum.
constexpr std::size_t kPieceBytes = 64 * 1024;
// A manifest of 100,000 files is a few MiB; anything much larger is not one.
constexpr std::size_t kMaxManifestBytes = 256u * 1024 * 1024;

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool AllDigits(const std::string& text) {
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
    if (StartsWith(path, top + "\\") && path.size() > top.size() + 1) return true;
  }
  return false;
}

bool ParseHex(const std::string& text, std::uint64_t* value) {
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

// A file open for reading, closed however the reading ends (an exception
// included: an open file could not be deleted by the failed step's cleanup
// on Windows).
struct OpenFile {
  OpenFile(Platform& platformIn, const std::string& path)
      : platform(platformIn), file(platformIn.OpenForRead(path)) {}
  ~OpenFile() {
    if (file != kNoFile) platform.CloseFile(file);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  Platform& platform;
  const FileHandle file;
};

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
    if (got <= 0) break;
    sum.Add(buffer.get(), static_cast<std::size_t>(got));
    size += static_cast<unsigned long long>(got);
  }
  entry->size = size;
  entry->checksum = sum.Value();
  return read;
}

bool DescribeTree(Platform& platform, const std::string& folder, const std::string& name,
                  std::vector<ManifestEntry>* entries, std::string* why) {
  std::vector<DirectoryEntry> listed;
  if (platform.ListDirectory(folder, &listed) != ListResult::kListed) {
    *why = "cannot list " + folder;
    return false;
  }
  for (const DirectoryEntry& item : listed) {
    ManifestEntry entry;
    entry.path = name + "\\" + item.name;
    const std::string path = folder + "\\" + item.name;
    if (item.isLink || !item.nameInCodePage) {
      // Never in a backup the tool made: it refuses both when it copies.
      entry.kind = ManifestEntry::Kind::kOther;
      entries->push_back(entry);
    } else if (item.isDirectory) {
      entry.kind = ManifestEntry::Kind::kFolder;
      entries->push_back(entry);
      if (!DescribeTree(platform, path, entry.path, entries, why)) return false;
    } else {
      if (!ChecksumFile(platform, path, &entry)) {
        *why = "cannot read " + path;
        return false;
      }
      entries->push_back(entry);
    }
  }
  return true;
}

std::string Shown(const std::string& path) { return path.substr(1); }

}  // namespace

std::string ManifestPath(const std::string& instDir) { return instDir + "\\" + kManifestName; }

bool IsManifestTemporaryName(const std::string& name) {
  const std::string prefix = std::string(kManifestName) + ".";
  const std::string suffix = ".new";
  if (!StartsWith(name, prefix) || name.size() <= prefix.size() + suffix.size()) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  return AllDigits(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

void Checksum::Add(const char* data, std::size_t size) {
  length_ += size;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
  std::size_t at = 0;
  // Words are taken from the whole sequence, whatever the pieces it came in.
  if (pendingSize_ != 0) {
    const std::size_t take = std::min<std::size_t>(8 - pendingSize_, size);
    std::memcpy(pending_ + pendingSize_, bytes, take);
    pendingSize_ += take;
    at = take;
    if (pendingSize_ < 8) return;
    Mix(pending_);
    pendingSize_ = 0;
  }
  for (; size - at >= 8; at += 8) Mix(bytes + at);
  // Fewer than eight bytes are left.
  pendingSize_ = (size - at) & 7;
  std::memcpy(pending_, bytes + at, pendingSize_);
}

void Checksum::Mix(const unsigned char* word) {
  // The word as a little-endian number, whatever the host: written as one
  // expression so that the compiler makes it a single load (the checksum
  // reads every backup copy once; a byte loop here cost a run as much as
  // a third of its copy).
  const std::uint64_t value =
      static_cast<std::uint64_t>(word[0]) | static_cast<std::uint64_t>(word[1]) << 8 |
      static_cast<std::uint64_t>(word[2]) << 16 | static_cast<std::uint64_t>(word[3]) << 24 |
      static_cast<std::uint64_t>(word[4]) << 32 | static_cast<std::uint64_t>(word[5]) << 40 |
      static_cast<std::uint64_t>(word[6]) << 48 | static_cast<std::uint64_t>(word[7]) << 56;
  state_ = (state_ ^ value) * kPrime;
}

std::uint64_t Checksum::Value() const {
  std::uint64_t state = state_;
  for (std::size_t i = 0; i < pendingSize_; ++i) state = (state ^ pending_[i]) * kPrime;
  return (state ^ length_) * kPrime;
}

std::uint64_t ChecksumOf(const std::string& bytes) {
  Checksum sum;
  sum.Add(bytes.data(), bytes.size());
  return sum.Value();
}

std::string ChecksumText(std::uint64_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = kDigits[value & 0xf];
    value >>= 4;
  }
  return text;
}

std::string FormatManifest(std::vector<ManifestEntry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const ManifestEntry& a, const ManifestEntry& b) { return a.path < b.path; });
  std::string bytes = std::string(kHeader) + kLineEnd;
  for (const ManifestEntry& entry : entries) {
    if (entry.kind == ManifestEntry::Kind::kFolder) {
      bytes += kFolderPrefix + entry.path + kLineEnd;
    } else {
      bytes += kFilePrefix + std::to_string(entry.size) + " " + ChecksumText(entry.checksum) + " " +
               entry.path + kLineEnd;
    }
  }
  return bytes + kEnd + kLineEnd;
}

bool ParseManifest(const std::string& bytes, std::vector<ManifestEntry>* entries,
                   std::string* why) {
  std::vector<ManifestEntry> parsed;
  std::size_t at = 0;
  std::size_t number = 0;
  bool ended = false;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find(kLineEnd, at);
    if (end == std::string::npos || ended) {
      *why = "it is cut short or goes on after \"end\"";
      return false;
    }
    const std::string line = bytes.substr(at, end - at);
    at = end + 2;
    ++number;
    if (number == 1) {
      if (line != kHeader) {
        *why = "it does not begin with \"" + std::string(kHeader) + "\"";
        return false;
      }
      continue;
    }
    if (line == kEnd) {
      ended = true;
      continue;
    }
    ManifestEntry entry;
    bool ok = false;
    if (StartsWith(line, kFolderPrefix)) {
      entry.kind = ManifestEntry::Kind::kFolder;
      entry.path = line.substr(sizeof kFolderPrefix - 1);
      ok = IsBackupPath(entry.path);
    } else if (StartsWith(line, kFilePrefix)) {
      const std::size_t sizeEnd = line.find(' ', sizeof kFilePrefix - 1);
      if (sizeEnd != std::string::npos && sizeEnd + 18 <= line.size() &&
          line[sizeEnd + 17] == ' ') {
        const std::string size =
            line.substr(sizeof kFilePrefix - 1, sizeEnd - (sizeof kFilePrefix - 1));
        entry.path = line.substr(sizeEnd + 18);
        ok = AllDigits(size) && size.size() <= 19 &&
             ParseHex(line.substr(sizeEnd + 1, 16), &entry.checksum) && IsBackupPath(entry.path);
        if (ok) entry.size = std::stoull(size);
      }
    }
    if (!ok) {
      *why = "line " + std::to_string(number) + " is not a line of a backup manifest";
      return false;
    }
    parsed.push_back(entry);
  }
  if (!ended) {
    *why = "it does not end with \"end\" (cut short)";
    return false;
  }
  *entries = std::move(parsed);
  return true;
}

bool DescribeTrees(const std::string& instDir, const std::vector<std::string>& folders,
                   const std::string& treeSuffix, std::vector<ManifestEntry>* entries,
                   std::string* why) {
  Platform& platform = CurrentPlatform();
  entries->clear();
  for (const std::string& suffix : folders) {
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
        !DescribeTree(platform, tree, top.path, entries, why)) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> ManifestDifferences(const std::vector<ManifestEntry>& manifest,
                                             const std::vector<ManifestEntry>& found) {
  std::map<std::string, const ManifestEntry*> held;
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
    differences.push_back(Shown(path) + (entry->kind == ManifestEntry::Kind::kFolder
                                             ? "\\ (folder missing from the backup)"
                                             : " (missing from the backup)"));
  }
  std::sort(differences.begin(), differences.end());
  return differences;
}

bool WriteManifest(const std::string& instDir, const std::vector<ManifestEntry>& entries,
                   std::string* checksum) {
  Platform& platform = CurrentPlatform();
  // Formatted first: an allocation that fails here leaves no file behind.
  const std::string bytes = FormatManifest(entries);
  const std::string path = ManifestPath(instDir);
  const std::string temporary = path + "." + std::to_string(platform.ProcessId()) + ".new";
  // The temporary goes again however the writing ends (an exception
  // included), unless it has become the manifest.
  struct Temporary {
    Platform& platform;
    const FileHandle file;
    const std::string& path;
    bool moved = false;
    ~Temporary() {
      if (file == kNoFile) return;
      if (!moved) platform.RemoveHeldFile(file, path);
      platform.CloseFile(file);
    }
  } held{platform, platform.CreateHeldFile(temporary), temporary};
  if (held.file == kNoFile) {
    WriteLogF("failed to create backup manifest %s\n", temporary.c_str());
    return false;
  }
  bool written =
      platform.WriteAll(held.file, bytes.data(), bytes.size()) && platform.FlushFile(held.file);
  // The move makes the name durable (the held file's rename flushes the
  // install folder) and never replaces a manifest already there.
  if (written) written = held.moved = platform.MoveHeldFile(held.file, temporary, path);
  if (!written) {
    WriteLogF("failed to write backup manifest %s\n", path.c_str());
    return false;
  }
  *checksum = ChecksumText(ChecksumOf(bytes));
  return true;
}

ManifestRead ReadManifest(const std::string& instDir, std::vector<ManifestEntry>* entries,
                          std::string* checksum, std::string* why) {
  Platform& platform = CurrentPlatform();
  const std::string path = ManifestPath(instDir);
  const int mode = platform.StatMode(path);
  if (mode == -1) return ManifestRead::kMissing;
  if ((mode & kModeRegular) == 0) {
    *why = "the backup manifest " + path + " is not a file";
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
  if (!ParseManifest(bytes, entries, &parseWhy)) {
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
        WriteLogF("failed to remove backup manifest %s\n", path.c_str());
        removed = false;
      }
    }
  }
  const std::string path = ManifestPath(instDir);
  if (platform.LinkCount(path) == 0) return removed;
  if (!platform.RemoveOwnFile(path)) {
    WriteLogF("failed to remove backup manifest %s\n", path.c_str());
    return false;
  }
  return removed;
}
