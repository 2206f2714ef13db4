// The platform seam on Linux, for the native build's tests and fuzzing.
//
// It answers as the Windows build would wherever a test could tell: the
// tool's backslash paths are mapped to '/', paths of 260 characters or more
// are refused, and a file without write bits behaves like a read-only file
// on Windows (it can be moved but not deleted or overwritten), even for
// root, whom POSIX permission bits do not stop.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>
#include <cstring>

#include "support/platform.h"

namespace {

bool IsCp932LeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The host path of a tool path, or false when the tool path is too long for
// the Windows calls it stands in for. A backslash is a separator only where
// it is a character of its own, never as the second byte of a CP932
// double-byte character (ソ, 構, 表 end in 0x5C).
bool HostPath(const std::string& path, std::string* host) {
  if (path.size() >= kMaxPath) return false;
  host->assign(path);
  for (std::size_t i = 0; i < host->size(); ++i) {
    unsigned char byte = static_cast<unsigned char>((*host)[i]);
    if (IsCp932LeadByte(byte) && i + 1 < host->size()) {
      ++i;
    } else if (byte == '\\') {
      (*host)[i] = '/';
    }
  }
  return true;
}

bool IsReadOnlyFile(const std::string& host) {
  struct stat status;
  if (lstat(host.c_str(), &status) != 0) return false;
  return S_ISREG(status.st_mode) && (status.st_mode & 0222) == 0;
}

int ToFd(FileHandle file) { return static_cast<int>(file); }

}  // namespace

int RealPlatform::StatMode(const std::string& path) {
  std::string host;
  struct stat status;
  if (!HostPath(path, &host) || stat(host.c_str(), &status) != 0) return -1;
  int mode = 0;
  if (S_ISDIR(status.st_mode)) mode |= kModeDirectory;
  if (S_ISREG(status.st_mode)) mode |= kModeRegular;
  return mode;
}

bool RealPlatform::MakeDirectory(const std::string& path) {
  std::string host;
  return HostPath(path, &host) && mkdir(host.c_str(), 0777) == 0;
}

bool RealPlatform::RemoveEmptyDirectory(const std::string& path) {
  std::string host;
  if (!HostPath(path, &host)) return false;
  struct stat status;
  if (lstat(host.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    return unlink(host.c_str()) == 0;
  }
  return rmdir(host.c_str()) == 0;
}

ListResult RealPlatform::ListDirectory(const std::string& folder,
                                       std::vector<DirectoryEntry>* entries) {
  entries->clear();
  std::string host;
  // Windows searches the pattern folder + "\*.*", which must fit too.
  if (folder.size() + 4 >= kMaxPath) return ListResult::kFailed;
  if (!HostPath(folder, &host)) return ListResult::kFailed;
  DIR* dir = opendir(host.c_str());
  if (dir == nullptr) {
    return (errno == ENOENT || errno == ENOTDIR) ? ListResult::kNotFound
                                                 : ListResult::kFailed;
  }
  ListResult result = ListResult::kListed;
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) result = ListResult::kFailed;
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
      continue;
    }
    std::string entryHost = host + "/" + entry->d_name;
    struct stat linkStatus;
    struct stat targetStatus;
    DirectoryEntry item;
    item.name = entry->d_name;
    item.isLink = lstat(entryHost.c_str(), &linkStatus) == 0 && S_ISLNK(linkStatus.st_mode);
    item.isDirectory = stat(entryHost.c_str(), &targetStatus) == 0 && S_ISDIR(targetStatus.st_mode);
    entries->push_back(item);
  }
  closedir(dir);
  if (result != ListResult::kListed) entries->clear();
  return result;
}

bool RealPlatform::RemoveFile(const std::string& path) {
  std::string host;
  if (!HostPath(path, &host) || IsReadOnlyFile(host)) return false;
  struct stat status;
  if (lstat(host.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return false;
  return unlink(host.c_str()) == 0;
}

bool RealPlatform::MoveNoReplace(const std::string& from, const std::string& to) {
  std::string hostFrom;
  std::string hostTo;
  if (!HostPath(from, &hostFrom) || !HostPath(to, &hostTo)) return false;
  if (renameat2(AT_FDCWD, hostFrom.c_str(), AT_FDCWD, hostTo.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without RENAME_NOREPLACE: check, then move.
  struct stat status;
  if (lstat(hostTo.c_str(), &status) == 0) return false;
  return rename(hostFrom.c_str(), hostTo.c_str()) == 0;
}

bool RealPlatform::CopyFileOver(const std::string& from, const std::string& to) {
  std::string hostFrom;
  std::string hostTo;
  if (!HostPath(from, &hostFrom) || !HostPath(to, &hostTo)) return false;
  if (IsReadOnlyFile(hostTo)) return false;
  int in = open(hostFrom.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat status;
  if (fstat(in, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(in);
    return false;
  }
  struct stat before;
  bool existed = stat(hostTo.c_str(), &before) == 0;
  int out = open(hostTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    if (!TheRealPlatform().WriteAll(out, buffer, static_cast<std::size_t>(got))) {
      ok = false;
      break;
    }
  }
  if (ok) {
    struct timespec times[2] = {status.st_atim, status.st_mtim};
    ok = fchmod(out, status.st_mode & 07777) == 0 && futimens(out, times) == 0;
  }
  if (close(out) != 0) ok = false;
  close(in);
  // Like the Windows copy, a failed copy leaves no new file behind.
  if (!ok && !existed) unlink(hostTo.c_str());
  return ok;
}

FileHandle RealPlatform::OpenForRead(const std::string& path) {
  std::string host;
  if (!HostPath(path, &host)) return kNoFile;
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kNoFile;
  struct stat status;
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(fd);
    return kNoFile;
  }
  return fd;
}

FileHandle RealPlatform::OpenForWrite(const std::string& path) {
  std::string host;
  if (!HostPath(path, &host) || IsReadOnlyFile(host)) return kNoFile;
  int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd < 0 ? kNoFile : fd;
}

FileHandle RealPlatform::CreateNewFile(const std::string& path) {
  std::string host;
  if (!HostPath(path, &host)) return kNoFile;
  int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return fd < 0 ? kNoFile : fd;
}

long long RealPlatform::ReadSome(FileHandle file, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = read(ToFd(file), buffer, size);
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? -1 : got;
  }
}

bool RealPlatform::WriteAll(FileHandle file, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = write(ToFd(file), data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool RealPlatform::CloseFile(FileHandle file) { return close(ToFd(file)) == 0; }

bool RealPlatform::GetEnv(const char* name, std::string* value) {
  const char* found = std::getenv(name);
  if (found == nullptr) return false;
  value->assign(found);
  return true;
}

std::string RealPlatform::ExecutablePath() {
  char buffer[4096];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return std::string();
  return std::string(buffer, static_cast<std::size_t>(length));
}

bool RealPlatform::IsLeadByte(unsigned char byte) { return IsCp932LeadByte(byte); }
