// The product's RealPlatform: the ANSI entry points of Windows, so every
// path is taken in the system's code page (CP932 on the tool's systems).
#include <windows.h>
// After windows.h: RtlGenRandom.
#include <ntsecapi.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "support/characters.h"
#include "support/code_page_names_win32.h"
#include "support/final_path_win32.h"
#include "support/held_identity_win32.h"
#include "support/platform.h"

namespace {

// True when the last character is a double-byte one whose trail byte is a
// backslash or a slash (ソ, 構, 表 end in 0x5C).
bool EndsInSeparatorTrailByte(const std::string& path) {
  Platform& platform = TheRealPlatform();
  const std::size_t last = LastCharacterStart(platform, path);
  return last + 2 == path.size() && CharacterEnd(platform, path, last) == path.size() &&
         (path[last + 1] == '\\' || path[last + 1] == '/');
}

HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

FileHandle FromHandle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(handle);
}

FileHandle Open(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  if (!FitsPathLimit(path)) return kNoFile;
  return FromHandle(
      CreateFileA(path.c_str(), access, share, nullptr, disposition, attributes, nullptr));
}

// Windows refuses to truncate a hidden or system file unless the open names
// those attributes again; a hidden marker file must still be replaced.
DWORD AttributesToKeep(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FILE_ATTRIBUTE_NORMAL;
  const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  return kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
}

// An existing file carrying the read-only attribute. Windows refuses to
// write such a file; asking first makes Wine, whose root user would get the
// file opened anyway, refuse it the same way.
bool IsReadOnlyFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

constexpr DWORD kMaxChunk = 1u << 30;

// A held file: read, write, rename and removal for this process alone. It
// shares nothing, not even deletion, so that no other process can rename or
// remove it while it is held; the holder renames and removes it through its
// own handle (which a name-based call could not do: it opens the file once
// more, and the holder's handle shares nothing with it).
constexpr DWORD kHeldAccess = GENERIC_READ | GENERIC_WRITE | DELETE;
constexpr DWORD kHeldSharing = 0;

// Another process holds the file (or has it open briefly to look at it),
// or it is being removed (delete pending).
bool IsHeldElsewhere(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}

}  // namespace

int RealPlatform::StatMode(const std::string& path) {
  if (!FitsPathLimit(path)) return -1;
  // The run-time library refuses a path whose last byte is a separator,
  // reading the path byte by byte, so a name ending in ソ or 表 would look
  // absent. The attributes give the same answer for such a name.
  if (EndsInSeparatorTrailByte(path)) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
    const int writable = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0 : kModeWritable;
    return ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? kModeDirectory : kModeRegular) |
           writable;
  }
  // Otherwise the run-time library's stat, as the install-folder checks are
  // made with.
  struct _stat64 status;
  if (_stat64(path.c_str(), &status) != 0) return -1;
  return static_cast<int>(status.st_mode) & (kModeDirectory | kModeRegular | kModeWritable);
}

bool RealPlatform::MakeDirectory(const std::string& path) {
  return FitsPathLimit(path) && CreateDirectoryA(path.c_str(), nullptr) != 0;
}

bool RealPlatform::RemoveEmptyDirectory(const std::string& path) {
  return FitsPathLimit(path) && RemoveDirectoryA(path.c_str()) != 0;
}

ListResult RealPlatform::ListDirectory(const std::string& folder,
                                       std::vector<DirectoryEntry>* entries) {
  entries->clear();
  const std::string pattern = folder + "\\*.*";
  if (!FitsPathLimit(pattern)) return ListResult::kFailed;
  // The wide search sees every name as it is; the ANSI one would hand out
  // a name the code page cannot hold as a look-alike of another.
  std::wstring widePattern;
  if (!CodePageToWide(pattern, &widePattern)) return ListResult::kFailed;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(widePattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) {
    // Nothing to search: no such folder, or a file where the folder should
    // be (Windows says ERROR_DIRECTORY, Wine ERROR_INVALID_NAME; a name that
    // is invalid cannot be an existing folder either).
    const DWORD error = GetLastError();
    return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
            error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME)
               ? ListResult::kNotFound
               : ListResult::kFailed;
  }
  ListResult result = ListResult::kListed;
  for (;;) {
    const std::wstring wideName(data.cFileName, std::wcslen(data.cFileName));
    if (wideName != L"." && wideName != L"..") {
      DirectoryEntry entry;
      entry.nameInCodePage = WideToCodePageExactly(wideName, &entry.name);
      entry.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      entry.isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      entries->push_back(entry);
    }
    if (FindNextFileW(search, &data) == 0) {
      // Anything but the normal end means entries were left unseen.
      if (GetLastError() != ERROR_NO_MORE_FILES) result = ListResult::kFailed;
      break;
    }
  }
  FindClose(search);
  return result;
}

bool RealPlatform::RemoveFile(const std::string& path) {
  return FitsPathLimit(path) && DeleteFileA(path.c_str()) != 0;
}

namespace {

// Whether `path`, open as `file` (a file or a folder), reaches it through a
// symbolic link. Windows marks such a name as a reparse point.
// Wine shows a Unix symbolic link as the file it points to, with no mark:
// there only the file's final path tells, which is not the final path of
// the folder `path` names followed by its name. When the system cannot
// give final paths, the mark is all there is to go by.
bool ReachedThroughLink(const std::string& path, HANDLE file) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return true;
  }
  // The last separator as a character: the second byte of 表 or ソ is 0x5C
  // too, and part of the name.
  const std::size_t slash = LastSeparator(TheRealPlatform(), path);
  if (slash == std::string::npos || slash + 1 == path.size()) return false;
  std::wstring finalFile;
  if (!FinalPath(file, &finalFile)) return false;
  // Mostly the final path is the path as written: then no link was on the
  // way, and the folder need not be opened for its own final path (under
  // Wine two more round trips to its server a file, which a walk over
  // every file of a folder pays one after another).
  std::wstring widePath;
  if (CodePageToWide(path, &widePath) && FinalPathIsLiteral(finalFile, widePath)) return false;
  // "C:\StdVer" is in the folder "C:\", not "C:".
  const std::string folderPath =
      path.substr(0, slash > 0 && path[slash - 1] == ':' ? slash + 1 : slash);
  const std::string name = path.substr(slash + 1);
  const HANDLE folder = CreateFileA(folderPath.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  std::wstring expected;
  const bool known = FinalPath(folder, &expected);
  CloseHandle(folder);
  if (!known) return false;
  std::wstring wideName;
  if (!CodePageToWide(name, &wideName) || wideName.empty()) return false;
  if (expected.empty() || expected.back() != L'\\') expected += L'\\';
  expected += wideName;
  return CompareStringOrdinal(finalFile.c_str(), -1, expected.c_str(), -1, TRUE) != CSTR_EQUAL;
}

}  // namespace

int RealPlatform::LinkCount(const std::string& path) {
  if (!FitsPathLimit(path)) return -1;
  // Asking for the attributes only: no share mode of another program's
  // stands in the way, and a folder opens too.
  HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? 0 : -1;
  }
  // The standard information holds the count and whether it is a folder;
  // GetFileInformationByHandle would ask for the volume's as well.
  FILE_STANDARD_INFO information;
  const bool known =
      GetFileInformationByHandleEx(file, FileStandardInfo, &information, sizeof information) != 0;
  const bool folder = known && information.Directory;
  const bool throughLink = known && ReachedThroughLink(path, file);
  CloseHandle(file);
  if (!known) return -1;
  if (throughLink) return kReachedThroughLink;
  if (folder) return 1;
  return information.NumberOfLinks > 0x7FFFFFFF ? 0x7FFFFFFF
                                                : static_cast<int>(information.NumberOfLinks);
}

FileHandle RealPlatform::OpenFolder(const std::string& path) {
  if (!FitsPathLimit(path)) return kNoFile;
  // Everything shared: the folder is only read through this handle, and
  // its entries are opened relative to it (support/held_folder_win32.cc).
  const HANDLE folder =
      CreateFileA(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return kNoFile;
  FILE_BASIC_INFO information;
  const bool plainFolder =
      GetFileInformationByHandleEx(folder, FileBasicInfo, &information, sizeof information) != 0 &&
      (information.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (information.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
      !ReachedThroughLink(path, folder);
  if (!plainFolder) {
    CloseHandle(folder);
    return kNoFile;
  }
  return reinterpret_cast<FileHandle>(folder);
}

bool RealPlatform::RemoveOwnFile(const std::string& path) {
  if (!FitsPathLimit(path)) return false;
  // The name itself (a Windows link as the link), opened for deletion: the
  // check and the deletion are made on one handle, so that the name cannot
  // be swapped for a link between them.
  const HANDLE file = CreateFileA(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILE_BASIC_INFO information;
  bool removable =
      GetFileInformationByHandleEx(file, FileBasicInfo, &information, sizeof information) != 0 &&
      (information.FileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY)) == 0 &&
      !ReachedThroughLink(path, file);
  if (removable) {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    removable = SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                           sizeof disposition) != 0;
  }
  CloseHandle(file);
  return removable;
}

namespace {

// The attributes of a file that is neither a folder nor a link, or
// INVALID_FILE_ATTRIBUTES: what MakeWritable and MakeReadOnly may change.
DWORD PlainFileAttributes(const std::string& path) {
  if (!FitsPathLimit(path)) return INVALID_FILE_ATTRIBUTES;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return INVALID_FILE_ATTRIBUTES;
  }
  return attributes;
}

}  // namespace

bool RealPlatform::MakeWritable(const std::string& path) {
  const DWORD attributes = PlainFileAttributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return true;
  // Every other attribute (hidden, system, archive) stays; with none left
  // the file is "normal", which the call wants said so.
  const DWORD kept = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  return SetFileAttributesA(path.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL) != 0;
}

bool RealPlatform::MakeReadOnly(const std::string& path) {
  const DWORD attributes = PlainFileAttributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return true;
  // NORMAL stands alone; any other attribute stays beside READONLY.
  const DWORD kept = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
  return SetFileAttributesA(path.c_str(), kept | FILE_ATTRIBUTE_READONLY) != 0;
}

bool RealPlatform::MoveNoReplace(const std::string& from, const std::string& to) {
  return FitsPathLimit(from) && FitsPathLimit(to) && MoveFileA(from.c_str(), to.c_str()) != 0;
}

bool RealPlatform::CopyFileOver(const std::string& from, const std::string& to) {
  return FitsPathLimit(from) && FitsPathLimit(to) && !IsReadOnlyFile(to) &&
         CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

FileHandle RealPlatform::OpenForRead(const std::string& path) {
  return Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
}

FileHandle RealPlatform::OpenForWrite(const std::string& path) {
  // CREATE_ALWAYS truncates, and is refused for a read-only file.
  if (!FitsPathLimit(path) || IsReadOnlyFile(path)) return kNoFile;
  return Open(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, AttributesToKeep(path));
}

FileHandle RealPlatform::CreateNewFile(const std::string& path) {
  return Open(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW);
}

FileHandle RealPlatform::OpenForAppend(const std::string& path, bool* created) {
  *created = false;
  if (!FitsPathLimit(path) || IsReadOnlyFile(path)) return kNoFile;
  // Append access, no write access: the system puts every write at the end
  // of the file. Read access as well, which a lock on the file needs, and
  // the attributes' for DescribeOpenFile.
  constexpr DWORD kAccess = FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES;
  constexpr DWORD kSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // Twice at most: another process may create the file between the two
  // opens, and it is then opened as it is.
  for (int attempt = 0; attempt < 2; ++attempt) {
    HANDLE file = CreateFileA(path.c_str(), kAccess, kSharing, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return FromHandle(file);
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return kNoFile;
    // The name itself, a link there as the link: one whose target is
    // missing is not followed to create a file where it points, but
    // refused, as the name exists (Wine creates with O_EXCL, which follows
    // no Unix link either).
    file = CreateFileA(path.c_str(), kAccess, kSharing, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      *created = true;
      return FromHandle(file);
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return kNoFile;
  }
  return kNoFile;
}

bool RealPlatform::AppendWhole(FileHandle file, const char* data, std::size_t size) {
  if (file == kNoFile) return false;
  // One byte far beyond any log's end stands for the whole file: every
  // appender takes it before it writes, so no two appends mix (readers are
  // not hindered, a byte-range lock covers only its range).
  OVERLAPPED range = {};
  range.Offset = 0xFFFFFFFEu;
  range.OffsetHigh = 0x7FFFFFFFu;
  const bool locked = LockFileEx(AsHandle(file), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &range) != 0;
  const bool written = WriteAll(file, data, size);
  if (locked) UnlockFileEx(AsHandle(file), 0, 1, 0, &range);
  return written;
}

FileHandle RealPlatform::OpenToFlush(const std::string& path) {
  // FlushFileBuffers wants a handle with write access; opening an existing
  // file writes nothing and leaves its times alone.
  if (!FitsPathLimit(path) || IsReadOnlyFile(path)) return kNoFile;
  return Open(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
}

long long RealPlatform::ReadSome(FileHandle file, char* buffer, std::size_t size) {
  if (file == kNoFile) return -1;
  const DWORD wanted = size > kMaxChunk ? kMaxChunk : static_cast<DWORD>(size);
  DWORD got = 0;
  if (ReadFile(AsHandle(file), buffer, wanted, &got, nullptr) == 0) return -1;
  return static_cast<long long>(got);
}

bool RealPlatform::WriteAll(FileHandle file, const char* data, std::size_t size) {
  if (file == kNoFile) return false;
  while (size > 0) {
    const DWORD chunk = size > kMaxChunk ? kMaxChunk : static_cast<DWORD>(size);
    DWORD written = 0;
    if (WriteFile(AsHandle(file), data, chunk, &written, nullptr) == 0 || written == 0) {
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool RealPlatform::FlushFile(FileHandle file) {
  return file != kNoFile && FlushFileBuffers(AsHandle(file)) != 0;
}

bool RealPlatform::CloseFile(FileHandle file) {
  if (file == kNoFile) return false;
  ForgetHeldIdentity(AsHandle(file));
  return CloseHandle(AsHandle(file)) != 0;
}

FileHandle RealPlatform::CreateHeldFile(const std::string& path) {
  // CREATE_NEW with no sharing creates and holds in one step.
  return Open(path, kHeldAccess, kHeldSharing, CREATE_NEW);
}

HoldResult RealPlatform::HoldExistingFile(const std::string& path, FileHandle* file) {
  *file = kNoFile;
  // A path that does not fit names nothing that could be held.
  if (!FitsPathLimit(path)) return HoldResult::kMissing;
  const HANDLE handle = CreateFileA(path.c_str(), kHeldAccess, kHeldSharing, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A file being removed (delete pending) has attributes still; one whose
    // attributes cannot be had is not there (a parent missing or a file,
    // an invalid name).
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      // A link whose target is missing has attributes of its own: the name
      // is taken, by something that cannot be held.
      return attributes != INVALID_FILE_ATTRIBUTES &&
                     (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                 ? HoldResult::kFailed
                 : HoldResult::kMissing;
    }
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return error == ERROR_ACCESS_DENIED ? HoldResult::kBusy : HoldResult::kMissing;
    }
    // A folder of that name, or a read-only file, refuses with access
    // denied too; neither is held by anyone.
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
      return HoldResult::kFailed;
    }
    return IsHeldElsewhere(error) ? HoldResult::kBusy : HoldResult::kFailed;
  }
  // Opened through a link, the file held would be another one, elsewhere,
  // and removing it would remove that one.
  if (ReachedThroughLink(path, handle)) {
    CloseHandle(handle);
    return HoldResult::kFailed;
  }
  *file = reinterpret_cast<FileHandle>(handle);
  return HoldResult::kHeld;
}

namespace {

// The system's own form of a path for renaming through a handle:
// "\??\C:\...", or "\??\UNC\server\share\..." for a network path.
bool NtPathOf(const std::string& path, std::wstring* ntPath) {
  std::wstring wide;
  if (!CodePageToWide(path, &wide)) return false;
  std::vector<wchar_t> full(MAX_PATH + 8);
  for (int round = 0; round < 2; ++round) {
    const DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return false;
    if (length < full.size()) {
      const std::wstring absolute(full.data(), length);
      if (absolute.compare(0, 4, L"\\\\?\\") == 0) {
        *ntPath = L"\\??\\" + absolute.substr(4);
      } else if (absolute.compare(0, 2, L"\\\\") == 0) {
        *ntPath = L"\\??\\UNC\\" + absolute.substr(2);
      } else {
        *ntPath = L"\\??\\" + absolute;
      }
      return true;
    }
    full.resize(length + 1);
  }
  return false;
}

// Gives the file open as `file` (with DELETE access) the name `to`,
// replacing a file there only when asked to; the error is left for
// GetLastError.
bool RenameThroughHandle(HANDLE file, const std::string& to, bool replace) {
  std::wstring name;
  if (!NtPathOf(to, &name)) return false;
  const std::size_t nameBytes = name.size() * sizeof(wchar_t);
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->FileName, name.data(), nameBytes);
  return SetFileInformationByHandle(file, FileRenameInfo, info,
                                    static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

bool RealPlatform::MoveHeldFile(FileHandle file, const std::string& from, const std::string& to) {
  // Flushing the renamed file commits the volume's log, the new name
  // included, as a write-through move would.
  return file != kNoFile && FitsPathLimit(from) && FitsPathLimit(to) &&
         RenameThroughHandle(AsHandle(file), to, false) && FlushFileBuffers(AsHandle(file)) != 0;
}

bool RealPlatform::ReplaceHeldFile(FileHandle old, FileHandle file, const std::string& from,
                                   const std::string& to) {
  // Windows does not replace a file that is open, so the old one is closed
  // first. Until the move, the name is the old file, unheld; a process that
  // opens it then finds the new file at `from` held and lets go, and the
  // move is tried again until it has (for up to about five seconds).
  if (old != kNoFile) {
    ForgetHeldIdentity(AsHandle(old));
    CloseHandle(AsHandle(old));
  }
  if (file == kNoFile || !FitsPathLimit(from) || !FitsPathLimit(to)) return false;
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (RenameThroughHandle(AsHandle(file), to, true)) return FlushFileBuffers(AsHandle(file)) != 0;
    if (!IsHeldElsewhere(GetLastError())) return false;
    Sleep(10);
  }
  return false;
}

bool RealPlatform::RemoveHeldFile(FileHandle file, const std::string&) {
  // The file goes when the holder closes it; until then other processes
  // are refused it (delete pending).
  if (file == kNoFile) return false;
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(AsHandle(file), FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

HoldResult RealPlatform::HoldFolder(const std::string& path, FileHandle* folder) {
  *folder = kNoFile;
  if (!FitsPathLimit(path)) return HoldResult::kMissing;
  // Reading the listing is what a share mode counts (attributes alone are
  // not); reading and writing stay shared, so that everything inside the
  // folder goes on as usual, even a rename into it, which opens the folder
  // for writing. Deletion is not shared: no process can rename or remove
  // the folder while it is held.
  const HANDLE handle =
      CreateFileA(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                   error == ERROR_INVALID_NAME || error == ERROR_DIRECTORY
               ? HoldResult::kMissing
               : HoldResult::kFailed;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(handle, &information) == 0) {
    CloseHandle(handle);
    return HoldResult::kFailed;
  }
  // The flag opens a file as well.
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(handle);
    return HoldResult::kMissing;
  }
  RememberHeldIdentity(handle, information);
  *folder = reinterpret_cast<FileHandle>(handle);
  return HoldResult::kHeld;
}

bool RealPlatform::IsSameFile(FileHandle held, const std::string& path) {
  if (held == kNoFile || !FitsPathLimit(path)) return false;
  BY_HANDLE_FILE_INFORMATION open;
  return IdentityOfHandle(AsHandle(held), &open) && PathHasIdentity(path, false, open);
}

namespace {

std::string IdentityText(const BY_HANDLE_FILE_INFORMATION& information) {
  char text[64];
  std::snprintf(text, sizeof text, "v%08lx-f%08lx%08lx",
                static_cast<unsigned long>(information.dwVolumeSerialNumber),
                static_cast<unsigned long>(information.nFileIndexHigh),
                static_cast<unsigned long>(information.nFileIndexLow));
  return text;
}

// A final path in the tool's form: "\\?\C:\x" as "C:\x", "\\?\UNC\srv\x"
// as "\\srv\x"; false when the code page cannot hold it exactly.
bool ToolFormOfFinalPath(const std::wstring& finalPath, std::string* path) {
  std::wstring plain = finalPath;
  if (plain.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
    plain = L"\\\\" + plain.substr(8);
  } else if (plain.compare(0, 4, L"\\\\?\\") == 0) {
    plain = plain.substr(4);
  }
  return WideToCodePageExactly(plain, path);
}

bool DescribeHandle(HANDLE handle, FileFacts* facts) {
  BY_HANDLE_FILE_INFORMATION information;
  std::wstring finalPath;
  FileFacts found;
  if (GetFileInformationByHandle(handle, &information) == 0 || !FinalPath(handle, &finalPath) ||
      !ToolFormOfFinalPath(finalPath, &found.finalPath)) {
    return false;
  }
  found.identity = IdentityText(information);
  found.isFolder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  found.linkCount = found.isFolder ? 1
                    : information.nNumberOfLinks > 0x7FFFFFFF
                        ? 0x7FFFFFFF
                        : static_cast<int>(information.nNumberOfLinks);
  *facts = found;
  return true;
}

}  // namespace

std::string RealPlatform::IdentityOf(FileHandle held) {
  BY_HANDLE_FILE_INFORMATION open;
  if (held == kNoFile || !IdentityOfHandle(AsHandle(held), &open)) return std::string();
  return IdentityText(open);
}

bool RealPlatform::DescribeOpenFile(FileHandle file, FileFacts* facts) {
  return file != kNoFile && DescribeHandle(AsHandle(file), facts);
}

bool RealPlatform::DescribePath(const std::string& path, FileFacts* facts) {
  if (!FitsPathLimit(path)) return false;
  // Attributes alone: no share mode stands in the way, a folder opens too.
  const HANDLE named = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  const bool known = DescribeHandle(named, facts);
  CloseHandle(named);
  return known;
}

unsigned long RealPlatform::ProcessId() { return GetCurrentProcessId(); }

bool RealPlatform::GetEnv(const char* name, std::string* value) {
  std::vector<char> buffer(256);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableA(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      // Zero is both "not defined" and "defined as empty"; the error code
      // tells them apart.
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
      value->clear();
      return true;
    }
    if (length < buffer.size()) {
      value->assign(buffer.data(), length);
      return true;
    }
    // Too small: `length` is the size needed, its terminating zero included.
    buffer.resize(static_cast<std::size_t>(length) + 1);
  }
}

std::string RealPlatform::ExecutablePath() {
  char buffer[kMaxPath] = {};
  const DWORD length = GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(kMaxPath));
  // A full buffer means the name was cut short: no path beats a wrong one.
  if (length == 0 || length >= kMaxPath) return std::string();
  return std::string(buffer, length);
}

bool RealPlatform::IsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }

std::string RealPlatform::UserName() {
  char buffer[257] = {};  // UNLEN and the terminating zero
  DWORD size = sizeof buffer;
  if (GetUserNameA(buffer, &size) == 0) return std::string();
  return buffer;
}

std::string RealPlatform::ComputerName() {
  char buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof buffer;
  if (GetComputerNameA(buffer, &size) == 0) return std::string();
  return buffer;
}

bool RealPlatform::RandomBytes(unsigned char* buffer, std::size_t size) {
  // RtlGenRandom (advapi32's SystemFunction036): the system's generator,
  // without a provider to open; its length is a ULONG.
  while (size > 0) {
    const ULONG piece = size > 0x10000 ? 0x10000 : static_cast<ULONG>(size);
    if (!RtlGenRandom(buffer, piece)) return false;
    buffer += piece;
    size -= piece;
  }
  return true;
}

std::size_t RealPlatform::FileWorkers() {
  // Eight threads keep a disk's queue full; more only contend for it. A
  // Windows process has no small limit of open handles to count with.
  constexpr std::size_t kMostWorkers = 8;
  const std::size_t cores = std::thread::hardware_concurrency();
  return cores == 0 || cores > kMostWorkers ? kMostWorkers : cores;
}
