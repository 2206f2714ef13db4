// The native build's RealPlatform: the same seam on a POSIX system, for fast
// tests with the sanitizers and for fuzzing. It behaves like the Windows one
// wherever a test could tell: the same path limit, the same refusal of
// read-only files (also when running as root, which ignores permission bits),
// the same "never replace" move.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "support/characters.h"
#include "support/checksum.h"
#include "support/platform.h"
#include "support/work_pool.h"

namespace {

bool IsCp932LeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The tool's path (backslash separators, CP932) as a host path. Only a
// backslash that stands as a character of its own is a separator: the second
// byte of a double-byte character (0x5C in ソ, 構, 表) stays a byte of the
// name.
std::string HostPath(const std::string& path) {
  std::string host = path;
  Platform& platform = TheRealPlatform();
  for (std::size_t i = 0; i < host.size(); i = CharacterEnd(platform, host, i)) {
    if (host[i] == '\\') host[i] = '/';
  }
  return host;
}

bool HasNoWriteBit(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// What Windows would call a read-only file: an existing non-folder without
// any write bit (stat follows links, as the attributes of a link's target).
bool IsReadOnlyFile(const std::string& host) {
  struct stat status;
  return stat(host.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) &&
         HasNoWriteBit(status.st_mode);
}

int OpenRetrying(const std::string& host, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(host.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The open file, or kNoFile when the open failed or opened a folder:
// Windows does not open a folder as a file.
FileHandle UnlessFolder(int fd) {
  if (fd < 0) return kNoFile;
  struct stat status;
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(fd);
    return kNoFile;
  }
  return fd;
}

bool WriteAllFd(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const std::size_t chunk = size > static_cast<std::size_t>(SSIZE_MAX) ? SSIZE_MAX : size;
    const ssize_t written = write(fd, data, chunk);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Content, mode bits and modification time of `in` into `out`.
// Copies what is left of `in` to `out` through the process, adding the
// bytes to `sum` when one is given. One buffer serves every copy of the
// thread: a backup copies many small files, and a block allocated and
// freed for each is mapped and cleared anew each time.
//
// A short read of a plain file ends at its end: once the bytes its status
// counted are copied, a short read is the last, and the read that would
// find nothing more is not made (one call less a file, for the many small
// files of a backup).
bool CopyThrough(int in, int out, Checksum* sum, unsigned long long* copied,
                 unsigned long long counted) {
  thread_local std::vector<char> buffer(256 * 1024);
  for (;;) {
    const ssize_t got = read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    if (sum != nullptr) sum->Add(buffer.data(), static_cast<std::size_t>(got));
    if (!WriteAllFd(out, buffer.data(), static_cast<std::size_t>(got))) return false;
    *copied += static_cast<unsigned long long>(got);
    if (static_cast<std::size_t>(got) < buffer.size() && *copied >= counted) return true;
  }
}

// The device whose file system last refused a reflink: most refuse every
// one (ext4, tmpfs), and a refused try costs a system call a file.
std::atomic<dev_t> g_noReflinkDevice{0};

// Copies the whole of `in` (`source`) to the new, empty `out` without the
// bytes passing through the process: a reflink where the file system
// shares blocks (btrfs, XFS), else copy_file_range; read and write where
// the system offers neither for these two files.
bool CopyInKernel(int in, int out, const struct stat& source) {
  if (source.st_size > 0 && g_noReflinkDevice.load() != source.st_dev) {
    if (ioctl(out, FICLONE, in) == 0) return true;
    g_noReflinkDevice.store(source.st_dev);
  }
  unsigned long long copied = 0;
  for (;;) {
    const ssize_t got = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (got > 0) {
      copied += static_cast<unsigned long long>(got);
      continue;
    }
    if (got == 0) return true;
    if (errno == EINTR) continue;
    // Not between these files (another file system, an old kernel): what
    // is copied so far stays, the rest goes through the process.
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
    return CopyThrough(in, out, nullptr, &copied, static_cast<unsigned long long>(source.st_size));
  }
}

// The source's permissions and times on the copy.
bool Stamp(int out, const struct stat& source) {
  if (fchmod(out, source.st_mode & 07777) != 0) return false;
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  return futimens(out, times) == 0;
}

bool CopyContentAndStamp(int in, int out, const struct stat& source) {
  return CopyInKernel(in, out, source) && Stamp(out, source);
}

// Makes a change of names in the folder holding `host` durable.
bool FlushParentFolder(const std::string& host) {
  const std::size_t slash = host.rfind('/');
  const std::string parent = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : host.substr(0, slash);
  const int fd = OpenRetrying(parent, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int result;
  do {
    result = fsync(fd);
  } while (result != 0 && errno == EINTR);
  close(fd);
  return result == 0;
}

// Takes the exclusive lock without waiting.
bool LockNow(int fd) {
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Every entry of the open listing `dir`, which it closes, as the listing
// gives them: the listing's own type, as Windows' listing carries the
// attributes, with no look at a plain file or folder. A link, and an entry
// whose file system gives no type, are looked at, relative to the listed
// folder. As the Windows listing, a link to a folder carries the folder's
// mark.
ListResult ReadListing(DIR* dir, std::vector<DirectoryEntry>* entries) {
  const int folder = dirfd(dir);
  ListResult result = ListResult::kListed;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) result = ListResult::kFailed;
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    DirectoryEntry item;
    item.name = name;
    if (entry->d_type == DT_REG || entry->d_type == DT_DIR) {
      item.isLink = false;
      item.isDirectory = entry->d_type == DT_DIR;
    } else {
      struct stat linkStatus;
      item.isLink = entry->d_type == DT_LNK ||
                    (fstatat(folder, name, &linkStatus, AT_SYMLINK_NOFOLLOW) == 0 &&
                     S_ISLNK(linkStatus.st_mode));
      struct stat status;
      item.isDirectory = fstatat(folder, name, &status, 0) == 0 && S_ISDIR(status.st_mode);
    }
    entries->push_back(std::move(item));
  }
  closedir(dir);
  return result;
}

}  // namespace

int RealPlatform::StatMode(const std::string& path) {
  if (!FitsPathLimit(path)) return -1;
  struct stat status;
  if (stat(HostPath(path).c_str(), &status) != 0) return -1;
  int mode = 0;
  if (S_ISDIR(status.st_mode)) mode |= kModeDirectory;
  if (S_ISREG(status.st_mode)) mode |= kModeRegular;
  if (!HasNoWriteBit(status.st_mode)) mode |= kModeWritable;
  return mode;
}

bool RealPlatform::MakeDirectory(const std::string& path) {
  return FitsPathLimit(path) && mkdir(HostPath(path).c_str(), 0777) == 0;
}

bool RealPlatform::RemoveEmptyDirectory(const std::string& path) {
  if (!FitsPathLimit(path)) return false;
  const std::string host = HostPath(path);
  struct stat status;
  if (lstat(host.c_str(), &status) != 0) return false;
  if (S_ISLNK(status.st_mode)) {
    // A link to a folder goes as the link; a link to anything else is not a
    // folder to remove.
    struct stat target;
    return stat(host.c_str(), &target) == 0 && S_ISDIR(target.st_mode) && unlink(host.c_str()) == 0;
  }
  return rmdir(host.c_str()) == 0;
}

ListResult RealPlatform::ListDirectory(const std::string& folder,
                                       std::vector<DirectoryEntry>* entries) {
  entries->clear();
  // The Windows search pattern is folder + "\*.*"; it must fit the limit.
  if (!FitsPathLimit(folder + "\\*.*")) return ListResult::kFailed;
  // The trailing separator makes a file named like a folder fail as ENOTDIR
  // and an empty folder text mean the root, as the search pattern would.
  const std::string host = HostPath(folder + "\\");
  DIR* dir = opendir(host.c_str());
  if (dir == nullptr) {
    return (errno == ENOENT || errno == ENOTDIR) ? ListResult::kNotFound : ListResult::kFailed;
  }
  return ReadListing(dir, entries);
}

bool RealPlatform::RemoveFile(const std::string& path) {
  if (!FitsPathLimit(path)) return false;
  const std::string host = HostPath(path);
  struct stat status;
  if (lstat(host.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return false;
  if (!S_ISLNK(status.st_mode) && HasNoWriteBit(status.st_mode)) return false;
  return unlink(host.c_str()) == 0;
}

bool RealPlatform::RemoveOwnFile(const std::string& path) {
  if (!FitsPathLimit(path)) return false;
  // unlink never follows a link; a link is left alone all the same, as the
  // Windows build must leave it.
  const std::string host = HostPath(path);
  struct stat status;
  if (lstat(host.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      HasNoWriteBit(status.st_mode)) {
    return false;
  }
  return unlink(host.c_str()) == 0;
}

int RealPlatform::LinkCount(const std::string& path) {
  if (!FitsPathLimit(path)) return -1;
  const std::string host = HostPath(path);
  // The name itself first: for anything but a link its status is the one
  // stat would give, so a plain file (the walks over a whole folder ask of
  // each) costs one call.
  struct stat status;
  if (lstat(host.c_str(), &status) != 0) {
    return (errno == ENOENT || errno == ENOTDIR) ? 0 : -1;
  }
  if (S_ISLNK(status.st_mode)) {
    // As Windows opens a link's target to count, a link to nothing is
    // nothing there.
    struct stat target;
    if (stat(host.c_str(), &target) != 0) {
      return (errno == ENOENT || errno == ENOTDIR) ? 0 : -1;
    }
    return kReachedThroughLink;
  }
  // A folder's count on POSIX includes its sub-folders' ".." entries.
  if (S_ISDIR(status.st_mode)) return 1;
  return status.st_nlink > static_cast<nlink_t>(INT_MAX) ? INT_MAX
                                                         : static_cast<int>(status.st_nlink);
}

namespace {

// The status of a file that is neither a folder nor a link, and its host
// path: what MakeWritable and MakeReadOnly may change.
bool StatPlainFile(const std::string& path, std::string* host, struct stat* status) {
  if (!FitsPathLimit(path)) return false;
  *host = HostPath(path);
  return lstat(host->c_str(), status) == 0 && !S_ISDIR(status->st_mode) &&
         !S_ISLNK(status->st_mode);
}

}  // namespace

bool RealPlatform::MakeWritable(const std::string& path) {
  std::string host;
  struct stat status;
  if (!StatPlainFile(path, &host, &status)) return false;
  if (!HasNoWriteBit(status.st_mode)) return true;
  return chmod(host.c_str(), (status.st_mode & 07777) | S_IWUSR) == 0;
}

bool RealPlatform::MakeReadOnly(const std::string& path) {
  std::string host;
  struct stat status;
  if (!StatPlainFile(path, &host, &status)) return false;
  return chmod(host.c_str(), status.st_mode & 07777 & ~(S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool RealPlatform::MoveNoReplace(const std::string& from, const std::string& to) {
  if (!FitsPathLimit(from) || !FitsPathLimit(to)) return false;
  const std::string hostFrom = HostPath(from);
  const std::string hostTo = HostPath(to);
  if (renameat2(AT_FDCWD, hostFrom.c_str(), AT_FDCWD, hostTo.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot rename without replacing: check, then rename.
  struct stat existing;
  if (lstat(hostTo.c_str(), &existing) == 0 || errno != ENOENT) return false;
  return rename(hostFrom.c_str(), hostTo.c_str()) == 0;
}

bool RealPlatform::CopyFileOver(const std::string& from, const std::string& to) {
  if (!FitsPathLimit(from) || !FitsPathLimit(to)) return false;
  const std::string hostFrom = HostPath(from);
  const std::string hostTo = HostPath(to);
  if (IsReadOnlyFile(hostTo)) return false;

  const int in = OpenRetrying(hostFrom, O_RDONLY);
  if (in < 0) return false;
  struct stat source;
  if (fstat(in, &source) != 0 || !S_ISREG(source.st_mode)) {
    close(in);
    return false;
  }
  // Knowing whether the destination is new lets a failed copy take away
  // what it created instead of leaving a partial file behind.
  bool created = true;
  int out = OpenRetrying(hostTo, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (out < 0 && errno == EEXIST) {
    created = false;
    out = OpenRetrying(hostTo, O_WRONLY | O_TRUNC);
  }
  if (out < 0) {
    close(in);
    return false;
  }
  bool copied = CopyContentAndStamp(in, out, source);
  close(in);
  if (close(out) != 0) copied = false;
  if (!copied && created) unlink(hostTo.c_str());
  return copied;
}

FileHandle RealPlatform::OpenForRead(const std::string& path) {
  if (!FitsPathLimit(path)) return kNoFile;
  return UnlessFolder(OpenRetrying(HostPath(path), O_RDONLY));
}

FileHandle RealPlatform::OpenForWrite(const std::string& path) {
  if (!FitsPathLimit(path)) return kNoFile;
  const std::string host = HostPath(path);
  if (IsReadOnlyFile(host)) return kNoFile;
  const int fd = OpenRetrying(host, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  return fd < 0 ? kNoFile : fd;
}

FileHandle RealPlatform::CreateNewFile(const std::string& path) {
  if (!FitsPathLimit(path)) return kNoFile;
  const int fd = OpenRetrying(HostPath(path), O_WRONLY | O_CREAT | O_EXCL, 0666);
  return fd < 0 ? kNoFile : fd;
}

FileHandle RealPlatform::OpenForAppend(const std::string& path, bool* created) {
  *created = false;
  if (!FitsPathLimit(path)) return kNoFile;
  const std::string host = HostPath(path);
  if (IsReadOnlyFile(host)) return kNoFile;
  // Twice at most: another process may create the file between the two
  // opens, and it is then opened as it is.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int existing = OpenRetrying(host, O_WRONLY | O_APPEND);
    if (existing >= 0) return UnlessFolder(existing);
    if (errno != ENOENT) return kNoFile;
    // O_EXCL follows no link, not even one whose target is missing.
    const int fresh = OpenRetrying(host, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0666);
    if (fresh >= 0) {
      *created = true;
      return fresh;
    }
    if (errno != EEXIST) return kNoFile;
  }
  return kNoFile;
}

bool RealPlatform::AppendWhole(FileHandle file, const char* data, std::size_t size) {
  // O_APPEND puts each write() at the end in one step; a lock (as Windows
  // takes one) keeps out a second write of another process should one
  // write() not take all bytes.
  if (file == kNoFile) return false;
  struct flock range = {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = 0x7FFFFFFF;
  range.l_len = 1;
  const int fd = static_cast<int>(file);
  const bool locked = fcntl(fd, F_SETLKW, &range) == 0;
  const bool written = WriteAll(file, data, size);
  if (locked) {
    range.l_type = F_UNLCK;
    fcntl(fd, F_SETLK, &range);
  }
  return written;
}

FileHandle RealPlatform::OpenToFlush(const std::string& path) {
  if (!FitsPathLimit(path)) return kNoFile;
  const std::string host = HostPath(path);
  if (IsReadOnlyFile(host)) return kNoFile;
  const int fd = OpenRetrying(host, O_WRONLY);
  return fd < 0 ? kNoFile : fd;
}

long long RealPlatform::ReadSome(FileHandle file, char* buffer, std::size_t size) {
  if (file == kNoFile) return -1;
  if (size > static_cast<std::size_t>(SSIZE_MAX)) size = SSIZE_MAX;
  ssize_t got;
  do {
    got = read(static_cast<int>(file), buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

bool RealPlatform::WriteAll(FileHandle file, const char* data, std::size_t size) {
  return file != kNoFile && WriteAllFd(static_cast<int>(file), data, size);
}

bool RealPlatform::FlushFile(FileHandle file) {
  if (file == kNoFile) return false;
  int result;
  do {
    result = fsync(static_cast<int>(file));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool RealPlatform::CloseFile(FileHandle file) {
  return file != kNoFile && close(static_cast<int>(file)) == 0;
}

FileHandle RealPlatform::CreateHeldFile(const std::string& path) {
  if (!FitsPathLimit(path)) return kNoFile;
  const std::string host = HostPath(path);
  const int fd = OpenRetrying(host, O_RDWR | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return kNoFile;
  // Another process may open the new name before the lock is taken; it can
  // only have taken the lock itself, and then this one is not the holder.
  if (!LockNow(fd)) {
    close(fd);
    return kNoFile;
  }
  // The new name is not flushed: the file counts only once it is moved to
  // its final name, and the move flushes the folder.
  return fd;
}

HoldResult RealPlatform::HoldExistingFile(const std::string& path, FileHandle* file) {
  *file = kNoFile;
  // A path that does not fit names nothing that could be held.
  if (!FitsPathLimit(path)) return HoldResult::kMissing;
  const std::string host = HostPath(path);
  // A symbolic link is not followed (ELOOP): a dangling one would otherwise
  // look like no file at all, and one to a file elsewhere would be held,
  // written and removed in its place.
  const int fd = OpenRetrying(host, O_RDWR | O_NOFOLLOW);
  if (fd < 0) {
    return errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG ? HoldResult::kMissing
                                                                        : HoldResult::kFailed;
  }
  struct stat held;
  if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
    close(fd);
    return HoldResult::kFailed;
  }
  if (!LockNow(fd)) {
    close(fd);
    return errno == EWOULDBLOCK ? HoldResult::kBusy : HoldResult::kFailed;
  }
  // The lock belongs to the file that was opened; if the name was renamed
  // over or removed meanwhile, its holder has moved on and holds the name.
  struct stat named;
  if (lstat(host.c_str(), &named) != 0 || !SameFile(held, named)) {
    close(fd);
    return HoldResult::kBusy;
  }
  *file = fd;
  return HoldResult::kHeld;
}

bool RealPlatform::MoveHeldFile(FileHandle, const std::string& from, const std::string& to) {
  return MoveNoReplace(from, to) && FlushParentFolder(HostPath(to));
}

bool RealPlatform::ReplaceHeldFile(FileHandle old, FileHandle, const std::string& from,
                                   const std::string& to) {
  // The rename replaces the name in one step while the old file is still
  // held, so the name is held by this process throughout.
  bool moved = FitsPathLimit(from) && FitsPathLimit(to) &&
               rename(HostPath(from).c_str(), HostPath(to).c_str()) == 0;
  if (moved) moved = FlushParentFolder(HostPath(to));
  if (old != kNoFile) close(static_cast<int>(old));
  return moved;
}

bool RealPlatform::RemoveHeldFile(FileHandle file, const std::string& path) {
  if (file == kNoFile || !FitsPathLimit(path)) return false;
  const std::string host = HostPath(path);
  // Only the held file's own name goes: another process may have renamed
  // it away and put something else there.
  struct stat held;
  struct stat named;
  if (fstat(static_cast<int>(file), &held) != 0 || lstat(host.c_str(), &named) != 0 ||
      !SameFile(held, named)) {
    return false;
  }
  return unlink(host.c_str()) == 0 && FlushParentFolder(host);
}

HoldResult RealPlatform::HoldFolder(const std::string& path, FileHandle* folder) {
  *folder = kNoFile;
  if (!FitsPathLimit(path)) return HoldResult::kMissing;
  const int fd = OpenRetrying(HostPath(path), O_RDONLY | O_DIRECTORY);
  if (fd < 0) {
    return errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG ? HoldResult::kMissing
                                                                        : HoldResult::kFailed;
  }
  if (!LockNow(fd)) {
    const bool busy = errno == EWOULDBLOCK;
    close(fd);
    return busy ? HoldResult::kBusy : HoldResult::kFailed;
  }
  *folder = fd;
  return HoldResult::kHeld;
}

bool RealPlatform::IsSameFile(FileHandle held, const std::string& path) {
  if (held == kNoFile || !FitsPathLimit(path)) return false;
  // The path as the user gave it, links on the way followed.
  struct stat open;
  struct stat named;
  return fstat(static_cast<int>(held), &open) == 0 && stat(HostPath(path).c_str(), &named) == 0 &&
         SameFile(open, named);
}

namespace {

std::string IdentityText(const struct stat& status) {
  char text[64];
  std::snprintf(text, sizeof text, "d%llx-i%llx", static_cast<unsigned long long>(status.st_dev),
                static_cast<unsigned long long>(status.st_ino));
  return text;
}

// A host path in the tool's form: '/' is never the second byte of a CP932
// character, so each one is a separator.
std::string ToolForm(const std::string& host) {
  std::string tool = host;
  for (char& c : tool) {
    if (c == '/') c = '\\';
  }
  return tool;
}

void FillFacts(const struct stat& status, const std::string& host, FileFacts* facts) {
  facts->finalPath = ToolForm(host);
  facts->identity = IdentityText(status);
  facts->isFolder = S_ISDIR(status.st_mode);
  facts->linkCount = facts->isFolder ? 1
                     : status.st_nlink > static_cast<nlink_t>(INT_MAX)
                         ? INT_MAX
                         : static_cast<int>(status.st_nlink);
}

}  // namespace

std::string RealPlatform::IdentityOf(FileHandle held) {
  struct stat open;
  if (held == kNoFile || fstat(static_cast<int>(held), &open) != 0) return std::string();
  return IdentityText(open);
}

bool RealPlatform::DescribeOpenFile(FileHandle file, FileFacts* facts) {
  struct stat status;
  if (file == kNoFile || fstat(static_cast<int>(file), &status) != 0) return false;
  // The system's own name of the open file: links resolved as it opened it.
  const std::string fdPath = "/proc/self/fd/" + std::to_string(file);
  char buffer[PATH_MAX];
  const ssize_t length = readlink(fdPath.c_str(), buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer || buffer[0] != '/') {
    return false;
  }
  FillFacts(status, std::string(buffer, static_cast<std::size_t>(length)), facts);
  return true;
}

bool RealPlatform::DescribePath(const std::string& path, FileFacts* facts) {
  if (!FitsPathLimit(path)) return false;
  const std::string host = HostPath(path);
  struct stat status;
  char buffer[PATH_MAX];
  if (stat(host.c_str(), &status) != 0 || realpath(host.c_str(), buffer) == nullptr) return false;
  FillFacts(status, buffer, facts);
  return true;
}

unsigned long RealPlatform::ProcessId() { return static_cast<unsigned long>(getpid()); }

bool RealPlatform::GetEnv(const char* name, std::string* value) {
  const char* found = std::getenv(name);
  if (found == nullptr) return false;
  *value = found;
  return true;
}

std::string RealPlatform::ExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::string();
  return std::string(buffer, static_cast<std::size_t>(length));
}

bool RealPlatform::IsLeadByte(unsigned char byte) { return IsCp932LeadByte(byte); }

std::string RealPlatform::UserName() {
  const passwd* entry = getpwuid(geteuid());
  return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "";
}

std::string RealPlatform::ComputerName() {
  char buffer[256] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) return std::string();
  return buffer;
}

bool RealPlatform::RandomBytes(unsigned char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = getrandom(buffer + done, size - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

namespace {

// The descriptor of a held folder, or -1.
int FolderFd(FileHandle folder) { return folder == kNoFile ? -1 : static_cast<int>(folder); }

// A bare entry name: never empty, ".", ".." or anything with a separator,
// which would reach outside the folder.
bool IsEntryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The status of the entry itself, a link not followed.
bool StatEntry(int folder, const std::string& name, struct stat* status) {
  return folder >= 0 && IsEntryName(name) &&
         fstatat(folder, name.c_str(), status, AT_SYMLINK_NOFOLLOW) == 0;
}

int OpenAtRetrying(int folder, const std::string& name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = openat(folder, name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

FileHandle RealPlatform::OpenFolder(const std::string& path) {
  if (!FitsPathLimit(path)) return kNoFile;
  // The trailing separator of "C:\" style roots aside, the name itself
  // must be a folder, never a link to one.
  const int fd = OpenRetrying(HostPath(path), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  return fd < 0 ? kNoFile : fd;
}

ChildResult RealPlatform::OpenChildFolder(FileHandle folder, const std::string& name,
                                          FileHandle* child) {
  *child = kNoFile;
  struct stat status;
  if (!StatEntry(FolderFd(folder), name, &status)) return ChildResult::kFailed;
  if (S_ISLNK(status.st_mode)) return ChildResult::kThroughLink;
  if (!S_ISDIR(status.st_mode)) return ChildResult::kFailed;
  const int fd = OpenAtRetrying(FolderFd(folder), name, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return errno == ELOOP ? ChildResult::kThroughLink : ChildResult::kFailed;
  *child = fd;
  return ChildResult::kDone;
}

ListResult RealPlatform::ListFolder(FileHandle folder, std::vector<DirectoryEntry>* entries) {
  entries->clear();
  if (FolderFd(folder) < 0) return ListResult::kFailed;
  // A descriptor of its own for the listing, which closedir closes; the
  // held one stays open for the calls on the entries.
  const int listing = OpenAtRetrying(FolderFd(folder), ".", O_RDONLY | O_DIRECTORY);
  if (listing < 0) return ListResult::kFailed;
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    close(listing);
    return ListResult::kFailed;
  }
  return ReadListing(dir, entries);
}

ChildResult RealPlatform::RemoveChildFile(FileHandle folder, const std::string& name) {
  struct stat status;
  if (!StatEntry(FolderFd(folder), name, &status) || S_ISDIR(status.st_mode)) {
    return ChildResult::kFailed;
  }
  // A link goes as the link (unlinkat never follows one); a read-only file
  // is refused as Windows refuses it.
  if (!S_ISLNK(status.st_mode) && HasNoWriteBit(status.st_mode)) return ChildResult::kFailed;
  return unlinkat(FolderFd(folder), name.c_str(), 0) == 0 ? ChildResult::kDone
                                                          : ChildResult::kFailed;
}

ChildResult RealPlatform::RemoveChildFolder(FileHandle folder, const std::string& name) {
  struct stat status;
  if (!StatEntry(FolderFd(folder), name, &status)) return ChildResult::kFailed;
  if (S_ISLNK(status.st_mode)) {
    // A link to a folder goes as the link; a link to anything else is not
    // a folder to remove.
    struct stat target;
    if (fstatat(FolderFd(folder), name.c_str(), &target, 0) != 0 || !S_ISDIR(target.st_mode)) {
      return ChildResult::kFailed;
    }
    return unlinkat(FolderFd(folder), name.c_str(), 0) == 0 ? ChildResult::kDone
                                                            : ChildResult::kFailed;
  }
  if (!S_ISDIR(status.st_mode)) return ChildResult::kFailed;
  return unlinkat(FolderFd(folder), name.c_str(), AT_REMOVEDIR) == 0 ? ChildResult::kDone
                                                                     : ChildResult::kFailed;
}

bool RealPlatform::MakeChildWritable(FileHandle folder, const std::string& name) {
  struct stat status;
  if (!StatEntry(FolderFd(folder), name, &status) || !S_ISREG(status.st_mode)) return false;
  if (!HasNoWriteBit(status.st_mode)) return true;
  // fchmodat cannot refuse a link on Linux; the entry was a plain file a
  // moment ago, in the folder this process holds open.
  return fchmodat(FolderFd(folder), name.c_str(), (status.st_mode & 07777) | S_IWUSR, 0) == 0;
}

bool RealPlatform::FlushChildFile(FileHandle folder, const std::string& name) {
  if (FolderFd(folder) < 0 || !IsEntryName(name)) return false;
  // fsync needs no write access here: a read-only file is flushed as it
  // is, through a descriptor for reading (O_NOFOLLOW: never a link).
  const int fd = OpenAtRetrying(FolderFd(folder), name, O_RDONLY);
  if (fd < 0) return false;
  struct stat status;
  bool flushed = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && FlushFile(fd);
  if (close(fd) != 0) flushed = false;
  return flushed;
}

bool RealPlatform::MakeChildFolder(FileHandle folder, const std::string& name) {
  return FolderFd(folder) >= 0 && IsEntryName(name) &&
         mkdirat(FolderFd(folder), name.c_str(), 0777) == 0;
}

bool RealPlatform::CopyChildFile(FileHandle from, FileHandle to, const std::string& name,
                                 bool flush, CopiedFile* made) {
  if (FolderFd(from) < 0 || FolderFd(to) < 0 || !IsEntryName(name)) return false;
  const int in = OpenAtRetrying(FolderFd(from), name, O_RDONLY);
  if (in < 0) return false;
  // The one look at the file: its type, permissions and times, from the
  // open descriptor (the listing gave the rest). The exclusive create is
  // the look at the destination.
  struct stat source;
  if (fstat(in, &source) != 0 || !S_ISREG(source.st_mode)) {
    close(in);
    return false;
  }
  const int out = OpenAtRetrying(FolderFd(to), name, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (out < 0) {
    close(in);
    return false;
  }
  // Where the checksum is wanted the bytes must pass through the process
  // anyway: read, summed and written, they are read once. Copied in the
  // kernel (copy_file_range) and read again for the sum, they are read
  // twice, with one more call a file; on 30,000 files of 2 KiB the two took
  // the same time within the machine's noise, so the copy that reads each
  // file once sums, and copy_file_range and the reflink serve the copies
  // nobody sums.
  bool copied;
  if (made != nullptr) {
    Checksum sum;
    unsigned long long size = 0;
    copied = CopyThrough(in, out, &sum, &size, static_cast<unsigned long long>(source.st_size)) &&
             Stamp(out, source);
    made->size = size;
    made->checksum = sum.Value();
  } else {
    copied = CopyContentAndStamp(in, out, source);
  }
  if (copied && flush) copied = FlushFile(out);
  close(in);
  if (close(out) != 0) copied = false;
  if (!copied) unlinkat(FolderFd(to), name.c_str(), 0);
  return copied;
}

bool RealPlatform::MoveChildNoReplace(FileHandle folder, const std::string& from,
                                      const std::string& to) {
  const int fd = FolderFd(folder);
  if (fd < 0 || !IsEntryName(from) || !IsEntryName(to)) return false;
  if (renameat2(fd, from.c_str(), fd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot rename without replacing: check, then rename.
  struct stat existing;
  if (fstatat(fd, to.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
    return false;
  }
  return renameat(fd, from.c_str(), fd, to.c_str()) == 0;
}

bool RealPlatform::FlushFolder(FileHandle folder) {
  // fsync of the folder's own descriptor: the names in it reach the disk.
  return FolderFd(folder) >= 0 && FlushFile(folder);
}

std::size_t RealPlatform::FileWorkers() {
  // Eight threads keep a disk's queue full; more only contend for it.
  constexpr std::size_t kMostWorkers = 8;
  // Room the run keeps for its own files (journal, folder holds, log, the
  // listing of each open folder, a flush batch) besides the workers'.
  constexpr rlim_t kKeptOpen = 48;
  std::size_t workers = std::thread::hardware_concurrency();
  if (workers == 0 || workers > kMostWorkers) workers = kMostWorkers;
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const rlim_t room = limit.rlim_cur > kKeptOpen ? limit.rlim_cur - kKeptOpen : 0;
    const std::size_t fit = static_cast<std::size_t>(room / WorkPool::kFilesPerTask);
    if (fit < workers) workers = fit;
  }
  return workers;
}
