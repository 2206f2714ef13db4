#include "tests/common/test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <vector>

#include "run/backup/backup_manifest.h"
#include "support/characters.h"
#include "support/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

Platform& Real() { return TheRealPlatform(); }

std::size_t LastSeparator(const std::string& path) { return LastSeparator(Real(), path); }

#ifndef _WIN32
// `text` with every separator character `from` replaced by `to`; a 0x5C or
// 0x2F second byte of a double-byte character stays.
std::string ReplaceSeparators(const std::string& text, char from, char to) {
  std::string result = text;
  for (std::size_t i = 0; i < result.size(); i = CharacterEnd(Real(), result, i)) {
    if (result[i] == from) result[i] = to;
  }
  return result;
}

// Host path (slashes) into the tool's form; a 0x5C/0x2F trail byte of a
// double-byte character is left alone, as the platform leaves it on the way
// back.
std::string ToolForm(const std::string& host) { return ReplaceSeparators(host, '/', '\\'); }

#endif

// Prepares an entry for deletion. On Windows the attributes are replaced as a whole, so hidden is
// lost too. Elsewhere only the owner's write bit is added (0444 becomes 0644), and links are
// passed over because chmod would follow them and change the target.
void ClearReadOnly(const std::string& path) {
#ifdef _WIN32
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
#else
  const std::string host = HostForm(path);
  struct stat status;
  if (lstat(host.c_str(), &status) == 0 && !S_ISLNK(status.st_mode)) {
    chmod(host.c_str(), (status.st_mode & 07777) | S_IWUSR);
  }
#endif
}

// The path itself is a link (not followed): it goes as a link, its target
// is never entered.
bool IsLinkItself(const std::string& path) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
  struct stat status;
  return lstat(HostForm(path).c_str(), &status) == 0 && S_ISLNK(status.st_mode);
#endif
}

// Trailing separators are dropped because callers append their own: "\tmp\" becomes "\tmp". At
// least one character is kept, so "\" stays as it is.
std::string SystemTempDir() {
  std::string temp;
#ifdef _WIN32
  if (!Real().GetEnv("TEMP", &temp) || temp.empty()) Real().GetEnv("TMP", &temp);
#else
  if (!Real().GetEnv("TMPDIR", &temp) || temp.empty()) temp = "/tmp";
  temp = ToolForm(temp);
#endif
  while (temp.size() > 1 && LastSeparator(temp) == temp.size() - 1) temp.pop_back();
  return temp;
}

void RemoveEntry(const std::string& path, const DirectoryEntry& entry) {
  // The link test must come before the folder test. An entry can be both, and RemoveTree on its
  // path must not reach the files behind the link.
  if (entry.isLink) {
    if (!(entry.isDirectory ? Real().RemoveEmptyDirectory(path) : Real().RemoveFile(path))) {
      Real().RemoveFile(path);  // a link whose target is gone
    }
  } else if (entry.isDirectory) {
    RemoveTree(path);
  } else {
    ClearReadOnly(path);
    Real().RemoveFile(path);
  }
}

// A backup manifest with its start and its folder in the placeholders'
// place (bytes that do not parse stay as they are).
std::string ComparableManifest(const std::string& bytes) {
  Manifest manifest;
  std::string why;
  if (!ParseManifest(bytes, &manifest, &why) || manifest.runId.empty()) return bytes;
  manifest.runId = kSnapshotRunId;
  manifest.folderIdentity = kSnapshotFolderIdentity;
  return FormatManifest(manifest);
}

void Snapshot(const std::string& folder, const std::string& prefix, FileTree* tree) {
  std::vector<DirectoryEntry> entries;
  const ListResult listed = Real().ListDirectory(folder, &entries);
  if (listed == ListResult::kNotFound) return;
  if (listed != ListResult::kListed) {
    ADD_FAILURE() << "cannot list " << folder;
    return;
  }
  for (const DirectoryEntry& entry : entries) {
    const std::string relative = prefix + entry.name;
    const std::string full = folder + "\\" + entry.name;
    if (!entry.nameInCodePage) {
      // Its true name cannot be put into the path; its presence is noted.
      (*tree)[relative] = "<name outside the code page>";
    } else if (entry.isLink) {
      (*tree)[relative] = "<link>";
    } else if (entry.isDirectory) {
      (*tree)[relative] = "<dir>";
      Snapshot(full, relative + "\\", tree);
    } else if (prefix.empty() && entry.name == "tarvik-backup.manifest") {
      (*tree)[relative] = ComparableManifest(ReadFileBytes(full));
    } else {
      (*tree)[relative] = ReadFileBytes(full);
    }
  }
}

}  // namespace

#ifndef _WIN32
std::string HostForm(const std::string& tool) { return ReplaceSeparators(tool, '\\', '/'); }
#endif

TempDir::TempDir() {
  // The counter keeps names apart within one process, even across threads, and the process id
  // keeps parallel test programs apart. The random part helps when an id is reused and an older
  // folder was left behind.
  static std::atomic<unsigned> counter{0};
  std::random_device entropy;
#ifdef _WIN32
  const unsigned long pid = GetCurrentProcessId();
#else
  const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
  const std::string base = SystemTempDir();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = base + "\\tarvik-" + std::to_string(pid) + "-" +
                                  std::to_string(counter++) + "-" +
                                  std::to_string(entropy() % 1000000);
    // Only a successful creation claims the name; otherwise the next attempt builds a new one.
    // After 100 failures path_ stays empty, which the destructor takes as nothing to remove.
    if (Real().MakeDirectory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  ADD_FAILURE() << "cannot create a temporary folder under " << base;
}

TempDir::~TempDir() {
  if (!path_.empty()) RemoveTree(path_);
}

std::string TempDir::operator/(const std::string& relative) const {
  return path_ + "\\" + relative;
}

void MakeDirs(const std::string& path) {
  // The loop runs up to and including path.size(), so the last folder is made as well as its
  // parents. For "C:\a\b" it stops at 2 ("C:", skipped), 4 ("C:\a") and 6 ("C:\a\b").
  for (std::size_t i = 0; i <= path.size();
       i = i < path.size() ? CharacterEnd(Real(), path, i) : i + 1) {
    if (i < path.size() && !IsSeparatorAt(Real(), path, i)) continue;
    const std::string prefix = path.substr(0, i);
    // Nothing to make for the root or a bare drive ("", "C:").
    if (prefix.empty() || (prefix.size() == 2 && prefix[1] == ':')) continue;
    const int mode = Real().StatMode(prefix);
    if (mode == -1 || (mode & kModeDirectory) == 0) Real().MakeDirectory(prefix);
  }
  // Results of the single creations are ignored above; only this final look at the whole path
  // decides whether the test fails.
  const int mode = Real().StatMode(path);
  if (mode == -1 || (mode & kModeDirectory) == 0) ADD_FAILURE() << "cannot create folder " << path;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  const std::size_t separator = LastSeparator(path);
  // A separator at position 0 means the file lies directly in the root, which has no parent to
  // create.
  if (separator != std::string::npos && separator > 0) MakeDirs(path.substr(0, separator));
  const FileHandle file = Real().OpenForWrite(path);
  if (file == kNoFile) {
    ADD_FAILURE() << "cannot open " << path << " for writing";
    return;
  }
  const bool written = Real().WriteAll(file, bytes.data(), bytes.size());
  // The file is closed even after a failed write, so the handle is not leaked, and an error that
  // only shows on closing still fails the test.
  const bool closed = Real().CloseFile(file);
  if (!written || !closed) ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFileBytes(const std::string& path) {
  const FileHandle file = Real().OpenForRead(path);
  if (file == kNoFile) {
    ADD_FAILURE() << "cannot open " << path << " for reading";
    return std::string();
  }
  std::string bytes;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    // A negative count is an error and zero is the end of the file. After an error the bytes read
    // so far are still returned, with the test marked failed.
    const long long got = Real().ReadSome(file, buffer.data(), buffer.size());
    if (got < 0) {
      ADD_FAILURE() << "cannot read " << path;
      break;
    }
    if (got == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
  Real().CloseFile(file);
  return bytes;
}

bool PathExists(const std::string& path) { return Real().StatMode(path) != -1; }

void SetReadOnlyAttribute(const std::string& path) {
#ifdef _WIN32
  // "Normal" stands only alone; the other attributes (hidden) stay.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  const DWORD others = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
  const bool set = attributes != INVALID_FILE_ATTRIBUTES &&
                   SetFileAttributesA(path.c_str(), others | FILE_ATTRIBUTE_READONLY) != 0;
#else
  struct stat status;
  const std::string host = HostForm(path);
  // The mask 07777 keeps the permission bits and leaves out the file type that stat also reports.
  // Mode 0644 becomes 0444.
  const bool set =
      stat(host.c_str(), &status) == 0 &&
      chmod(host.c_str(), status.st_mode & 07777 & ~(S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
#endif
  if (!set) ADD_FAILURE() << "cannot make " << path << " read-only";
}

bool HasReadOnlyAttribute(const std::string& path) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
#else
  struct stat status;
  // One remaining write bit is enough for false: 0464 does not count as read-only, although its
  // owner cannot write.
  return stat(HostForm(path).c_str(), &status) == 0 &&
         (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
#endif
}

// Works from the inside out, since a folder can only be removed once it is empty. Failed removals
// are not reported, so a test that depends on the path being gone has to check that itself.
void RemoveTree(const std::string& path) {
  if (IsLinkItself(path)) {
    if (!Real().RemoveEmptyDirectory(path)) Real().RemoveFile(path);
    return;
  }
  std::vector<DirectoryEntry> entries;
  if (Real().ListDirectory(path, &entries) == ListResult::kNotFound) {
    // Not a folder: a file or nothing at all.
    ClearReadOnly(path);
    Real().RemoveFile(path);
    return;
  }
  for (const DirectoryEntry& entry : entries) RemoveEntry(path + "\\" + entry.name, entry);
  ClearReadOnly(path);
  Real().RemoveEmptyDirectory(path);
}

const char kSnapshotRunId[] = "0000000000000000";
const char kSnapshotFolderIdentity[] = "<install folder>";

std::string FolderIdentity(const std::string& folder) {
  FileHandle held = kNoFile;
  if (Real().HoldFolder(folder, &held) != HoldResult::kHeld) {
    ADD_FAILURE() << "cannot hold " << folder;
    return std::string();
  }
  const std::string identity = Real().IdentityOf(held);
  Real().CloseFile(held);
  return identity;
}

std::string ManifestBoundTo(const std::string& bytes, const std::string& folder) {
  Manifest manifest;
  std::string why;
  if (!ParseManifest(bytes, &manifest, &why) || manifest.runId != kSnapshotRunId ||
      manifest.folderIdentity != kSnapshotFolderIdentity) {
    return bytes;
  }
  manifest.folderIdentity = FolderIdentity(folder);
  return FormatManifest(manifest);
}

FileTree Below(const FileTree& tree, const std::string& relative) {
  FileTree below;
  for (const auto& [path, bytes] : tree) {
    if (path == relative || path.compare(0, relative.size() + 1, relative + "\\") == 0) {
      below[path] = bytes;
    }
  }
  return below;
}

FileTree SnapshotTree(const std::string& root) {
  FileTree tree;
  Snapshot(root, "", &tree);
  return tree;
}

std::string ExecutableDir() {
  const std::string exe = Real().ExecutablePath();
  const std::size_t separator = LastSeparator(exe);
  if (separator == std::string::npos) {
    ADD_FAILURE() << "cannot find the test program's folder";
    return std::string();
  }
#ifdef _WIN32
  return exe.substr(0, separator);
#else
  return ToolForm(exe.substr(0, separator));
#endif
}

#ifdef _WIN32
namespace {

using UnixName = char*(CDECL*)(LPCWSTR);

// Wine's own call for a path's Unix name; null on Windows itself.
UnixName WineUnixName() {
  return reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32"), "wine_get_unix_file_name")));
}

}  // namespace

bool IsWine() { return WineUnixName() != nullptr; }

bool RunUnixUnderWine(const char* program, const char* options, const std::string& from,
                      const std::string& to) {
  const UnixName unixName = WineUnixName();
  if (unixName == nullptr) return false;
  const auto toUnix = [&](const std::string& path) {
    const std::wstring wide(path.begin(), path.end());  // ASCII test paths
    char* name = unixName(wide.c_str());
    const std::string result = name == nullptr ? std::string() : name;
    // The name was allocated on the process heap by Wine and belongs to the caller, so it is freed
    // here once its text is copied into `result`.
    if (name != nullptr) HeapFree(GetProcessHeap(), 0, name);
    return result;
  };
  // The first word becomes the program's own name argument, and the quotes keep a path with blanks
  // in one piece, as in: ln -s "/tmp/a b" "/tmp/c".
  std::string command =
      std::string(program) + " " + options + " \"" + toUnix(from) + "\" \"" + toUnix(to) + "\"";
  // Wine's default drive Z: is the Unix root, so "ln" is started as /bin/ln.
  const std::string executable = std::string("Z:\\bin\\") + program;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(executable.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  // Closing the handles does not end the process; it only gives up this side's hold on it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Wine does not wait for a Unix program: `to` is there once it is done (a
  // minute at most, however busy the machine).
  for (int i = 0; i < 6000; ++i) {
    // The appearance of `to` is the only sign of success, so it must not exist before the call, or
    // the wait ends at once. 6000 rounds of 10 ms make the minute.
    if (GetFileAttributesA(to.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    Sleep(10);
  }
  return false;
}
#endif

bool MakeHardLink(const std::string& existing, const std::string& link) {
#ifdef _WIN32
  return CreateHardLinkA(link.c_str(), existing.c_str(), nullptr) != 0;
#else
  return ::link(HostForm(existing).c_str(), HostForm(link).c_str()) == 0;
#endif
}

bool MakeSymbolicLink(const std::string& target, const std::string& link) {
#ifdef _WIN32
  if (!IsWine()) {
    return CreateSymbolicLinkA(link.c_str(), target.c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
  }
  return RunUnixUnderWine("ln", "-s", target, link);
#else
  return ::symlink(HostForm(target).c_str(), HostForm(link).c_str()) == 0;
#endif
}

std::string CaseName(const char* text) {
  std::string name;
  for (const char* p = text; *p != '\0'; ++p) {
    const char ch = *p;
    const bool plain =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    name += plain ? ch : '_';
  }
  return name;
}

bool MoveAway(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return RunUnixUnderWine("mv", "-n", from, to);
#else
  return Real().MoveNoReplace(from, to);
#endif
}
