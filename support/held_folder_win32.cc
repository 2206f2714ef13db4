// RealPlatform's calls on the entries of a held folder (platform.h): each
// entry is opened by its bare name relative to the folder's handle
// (NtCreateFile with the handle as the root directory), never by a path, so
// that a folder renamed away and another put in its place is never reached;
// a link is opened as itself (FILE_OPEN_REPARSE_POINT), and a deletion is
// made through the entry's own handle.
//
// Under Wine a Unix symbolic link shows as the file or folder it points to,
// with no mark: there the entry's final path tells, which is then not the
// held folder's final path followed by the name. Wine removes a file whose
// deletion was set through its handle only if its name still reaches that
// very file when the handle is closed, so a swap between the open and the
// close leaves the file that took the name alone.
#include <windows.h>
// After windows.h: the native calls and their structures.
#include <winternl.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "support/checksum.h"
#include "support/code_page_names_win32.h"
#include "support/final_path_win32.h"
#include "support/held_identity_win32.h"
#include "support/platform.h"

namespace {

constexpr NTSTATUS kStatusSuccess = 0;

HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// A bare entry name in the system's wide form: never empty, "." or "..",
// nor anything with a separator, which would reach outside the folder.
bool WideEntryName(const std::string& name, std::wstring* wide) {
  if (name.empty() || name == "." || name == "..") return false;
  if (!CodePageToWide(name, wide) || wide->empty()) return false;
  return wide->find_first_of(L"\\/:") == std::wstring::npos;
}

// Opens the entry `name` of the open `folder` as itself (a link as the
// link); INVALID_HANDLE_VALUE when it cannot be.
HANDLE OpenEntry(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG disposition,
                 ULONG options, ULONG attributes = FILE_ATTRIBUTE_NORMAL,
                 ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE) {
  if (folder == nullptr || folder == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io = {};
  HANDLE entry = INVALID_HANDLE_VALUE;
  const NTSTATUS status = NtCreateFile(
      &entry, access | SYNCHRONIZE, &object, &io, nullptr, attributes, share, disposition,
      options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  return status == kStatusSuccess ? entry : INVALID_HANDLE_VALUE;
}

bool BasicInformation(HANDLE file, FILE_BASIC_INFO* information) {
  return GetFileInformationByHandleEx(file, FileBasicInfo, information, sizeof *information) != 0;
}

// The path of the open file or folder on its volume ("\\PV\\english\\dfa"),
// every link on the way resolved. Unlike the final path with its drive, it
// needs no look-up of the volume's name (under Wine a round trip to the
// mount manager), and an entry opened relative to a folder is on the
// folder's volume.
bool PathOnVolume(HANDLE handle, std::wstring* path) {
  std::vector<DWORD> buffer((sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t)) / sizeof(DWORD) +
                            1);
  for (int round = 0; round < 2; ++round) {
    const DWORD size = static_cast<DWORD>(buffer.size() * sizeof(DWORD));
    if (GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(), size) != 0) {
      const FILE_NAME_INFO* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
      path->assign(info->FileName, info->FileNameLength / sizeof(wchar_t));
      return true;
    }
    if (GetLastError() != ERROR_MORE_DATA) return false;
    buffer.resize(buffer.size() * 8);
  }
  return false;
}

// Whether the entry `name` of `folder`, open as `entry` (as itself, when the
// system marks it a link), reaches something elsewhere: a Unix link under
// Wine, shown as what it points to. When the system cannot give the paths,
// the mark is all there is to go by.
bool ReachedThroughLink(HANDLE folder, HANDLE entry, const std::wstring& name) {
  std::wstring expected;
  std::wstring actual;
  if (!PathOnVolume(folder, &expected) || !PathOnVolume(entry, &actual)) return false;
  if (expected.empty() || expected.back() != L'\\') expected += L'\\';
  expected += name;
  return CompareStringOrdinal(actual.c_str(), -1, expected.c_str(), -1, TRUE) != CSTR_EQUAL;
}

// The system's rename request: a new name relative to a folder's handle.
struct RenameInformation {
  BOOLEAN ReplaceIfExists;
  HANDLE RootDirectory;
  ULONG FileNameLength;
  WCHAR FileName[1];
};

// Whether the final path the system has for the open `handle` still names
// that very file or folder.
bool NamesItself(HANDLE handle) {
  std::wstring path;
  BY_HANDLE_FILE_INFORMATION open;
  return FinalPath(handle, &path) && IdentityOfHandle(handle, &open) &&
         PathHasIdentity(path, true, open);
}

// Marks the open entry for deletion; it goes when its handle is closed.
bool SetDeletion(HANDLE entry) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition) !=
         0;
}

// Whether the folder still has an entry `name`.
bool EntryExists(HANDLE folder, const std::wstring& name) {
  const HANDLE entry = OpenEntry(folder, name, FILE_READ_ATTRIBUTES, FILE_OPEN, 0);
  if (entry == INVALID_HANDLE_VALUE) return false;
  CloseHandle(entry);
  return true;
}

// Sets the attributes (and, when given, the time of last change) of the
// open file; the other times stay (zero means "unchanged").
bool SetAttributes(HANDLE file, DWORD attributes, const LARGE_INTEGER* lastWrite) {
  FILE_BASIC_INFO information = {};
  information.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  if (lastWrite != nullptr) information.LastWriteTime = *lastWrite;
  return SetFileInformationByHandle(file, FileBasicInfo, &information, sizeof information) != 0;
}

// Opens the plain file `name` of `folder` to read and change its
// attributes, which it puts in `*information`: INVALID_HANDLE_VALUE for a
// folder, a link (marked, or a Unix link under Wine) or a missing name,
// which no caller may change.
HANDLE OpenPlainFileAttributes(HANDLE folder, const std::wstring& name,
                               FILE_BASIC_INFO* information) {
  const HANDLE entry = OpenEntry(folder, name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                 FILE_OPEN, FILE_NON_DIRECTORY_FILE);
  if (entry == INVALID_HANDLE_VALUE) return entry;
  if (!BasicInformation(entry, information) ||
      (information->FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
          0 ||
      ReachedThroughLink(folder, entry, name)) {
    CloseHandle(entry);
    return INVALID_HANDLE_VALUE;
  }
  return entry;
}

bool IsReadOnly(const FILE_BASIC_INFO& information) {
  return (information.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Clears the read-only attribute of the open `entry`, whose attributes
// are `information`; every other attribute (hidden, system, archive) stays.
bool ClearReadOnly(HANDLE entry, const FILE_BASIC_INFO& information) {
  return SetAttributes(
      entry, information.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY), nullptr);
}

// The attributes a copy takes over from its source.
constexpr DWORD kCopiedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                    FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Copies what is left of `in` to `out`, adding the bytes to `sum` when one
// is given (the checksum taken while copying: the copy is never read
// again for it) and counting them in `*copied`.
bool CopyContent(HANDLE in, HANDLE out, Checksum* sum, unsigned long long* copied) {
  // One buffer for every copy of the thread: a backup copies many small
  // files, and a large block allocated and freed for each is mapped and
  // cleared anew each time.
  thread_local std::vector<char> buffer(256 * 1024);
  for (;;) {
    DWORD got = 0;
    if (ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) == 0) {
      return false;
    }
    if (got == 0) return true;
    if (sum != nullptr) sum->Add(buffer.data(), got);
    DWORD offset = 0;
    while (offset < got) {
      DWORD written = 0;
      if (WriteFile(out, buffer.data() + offset, got - offset, &written, nullptr) == 0 ||
          written == 0) {
        return false;
      }
      offset += written;
    }
    *copied += got;
  }
}

}  // namespace

ChildResult RealPlatform::OpenChildFolder(FileHandle folder, const std::string& name,
                                          FileHandle* child) {
  *child = kNoFile;
  std::wstring wide;
  if (folder == kNoFile || !WideEntryName(name, &wide)) return ChildResult::kFailed;
  const HANDLE entry =
      OpenEntry(AsHandle(folder), wide, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                FILE_OPEN, FILE_DIRECTORY_FILE);
  if (entry == INVALID_HANDLE_VALUE) return ChildResult::kFailed;
  FILE_BASIC_INFO information;
  if (!BasicInformation(entry, &information) ||
      (information.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(entry);
    return ChildResult::kFailed;
  }
  if ((information.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      ReachedThroughLink(AsHandle(folder), entry, wide)) {
    CloseHandle(entry);
    return ChildResult::kThroughLink;
  }
  *child = reinterpret_cast<FileHandle>(entry);
  return ChildResult::kDone;
}

ListResult RealPlatform::ListFolder(FileHandle folder, std::vector<DirectoryEntry>* entries) {
  entries->clear();
  if (folder == kNoFile) return ListResult::kFailed;
  // Aligned for the records the system writes into it.
  std::vector<LONGLONG> buffer(64 * 1024 / sizeof(LONGLONG));
  const DWORD size = static_cast<DWORD>(buffer.size() * sizeof(LONGLONG));
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (GetFileInformationByHandleEx(AsHandle(folder), kind, buffer.data(), size) == 0) {
      return GetLastError() == ERROR_NO_MORE_FILES ? ListResult::kListed : ListResult::kFailed;
    }
    kind = FileIdBothDirectoryInfo;
    const char* record = reinterpret_cast<const char*>(buffer.data());
    for (;;) {
      const FILE_ID_BOTH_DIR_INFO* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(record);
      const std::wstring wideName(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (wideName != L"." && wideName != L"..") {
        DirectoryEntry entry;
        entry.nameInCodePage = WideToCodePageExactly(wideName, &entry.name);
        entry.isDirectory = (info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entry.isLink = (info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        entries->push_back(entry);
      }
      if (info->NextEntryOffset == 0) break;
      record += info->NextEntryOffset;
    }
  }
}

ChildResult RealPlatform::RemoveChildFile(FileHandle folder, const std::string& name) {
  std::wstring wide;
  if (folder == kNoFile || !WideEntryName(name, &wide)) return ChildResult::kFailed;
  const HANDLE entry = OpenEntry(AsHandle(folder), wide, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN,
                                 FILE_NON_DIRECTORY_FILE);
  if (entry == INVALID_HANDLE_VALUE) return ChildResult::kFailed;
  FILE_BASIC_INFO information;
  ChildResult result = ChildResult::kFailed;
  if (BasicInformation(entry, &information) &&
      (information.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0) {
    // A link the system marks is opened as the link, whose path is its
    // own, and goes as itself; one whose path is elsewhere is a Unix link
    // under Wine, where the deletion would reach what it points to.
    if (ReachedThroughLink(AsHandle(folder), entry, wide)) {
      result = ChildResult::kThroughLink;
    } else if (SetDeletion(entry)) {
      result = ChildResult::kDone;
    }
  }
  CloseHandle(entry);
  return result;
}

ChildResult RealPlatform::RemoveChildFolder(FileHandle folder, const std::string& name) {
  std::wstring wide;
  if (folder == kNoFile || !WideEntryName(name, &wide)) return ChildResult::kFailed;
  const HANDLE entry =
      OpenEntry(AsHandle(folder), wide, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, 0);
  if (entry == INVALID_HANDLE_VALUE) return ChildResult::kFailed;
  FILE_BASIC_INFO information;
  ChildResult result = ChildResult::kFailed;
  if (BasicInformation(entry, &information) &&
      (information.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    // As for a file: a folder Wine shows in place of a Unix link (marked
    // or not) would be removed itself, were it empty.
    if (ReachedThroughLink(AsHandle(folder), entry, wide)) {
      result = ChildResult::kThroughLink;
    } else if (SetDeletion(entry)) {
      result = ChildResult::kDone;
    }
  }
  CloseHandle(entry);
  // Wine accepts the deletion of a folder that is not empty and then
  // leaves it: only a name that is gone counts.
  if (result == ChildResult::kDone && EntryExists(AsHandle(folder), wide)) {
    result = ChildResult::kFailed;
  }
  return result;
}

bool RealPlatform::MakeChildWritable(FileHandle folder, const std::string& name) {
  std::wstring wide;
  if (folder == kNoFile || !WideEntryName(name, &wide)) return false;
  FILE_BASIC_INFO information;
  const HANDLE entry = OpenPlainFileAttributes(AsHandle(folder), wide, &information);
  if (entry == INVALID_HANDLE_VALUE) return false;
  const bool writable = !IsReadOnly(information) || ClearReadOnly(entry, information);
  CloseHandle(entry);
  return writable;
}

bool RealPlatform::FlushChildFile(FileHandle folder, const std::string& name) {
  std::wstring wide;
  if (folder == kNoFile || !WideEntryName(name, &wide)) return false;
  // The attributes through a handle of their own: the one that flushes
  // needs write access, which the read-only attribute refuses.
  FILE_BASIC_INFO information;
  const HANDLE entry = OpenPlainFileAttributes(AsHandle(folder), wide, &information);
  if (entry == INVALID_HANDLE_VALUE) return false;
  const bool readOnly = IsReadOnly(information);
  bool flushed = !readOnly || ClearReadOnly(entry, information);
  if (flushed) {
    const HANDLE data =
        OpenEntry(AsHandle(folder), wide, FILE_WRITE_DATA, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
    flushed = data != INVALID_HANDLE_VALUE && FlushFileBuffers(data) != 0;
    if (data != INVALID_HANDLE_VALUE && CloseHandle(data) == 0) flushed = false;
    // The attribute comes back whatever the flush did: the file is left as
    // it was found.
    if (readOnly && !SetAttributes(entry, information.FileAttributes, nullptr)) flushed = false;
  }
  CloseHandle(entry);
  return flushed;
}

bool RealPlatform::MakeChildFolder(FileHandle folder, const std::string& name) {
  std::wstring wide;
  if (folder == kNoFile || !WideEntryName(name, &wide)) return false;
  const HANDLE entry =
      OpenEntry(AsHandle(folder), wide, FILE_LIST_DIRECTORY, FILE_CREATE, FILE_DIRECTORY_FILE);
  if (entry == INVALID_HANDLE_VALUE) return false;
  CloseHandle(entry);
  return true;
}

bool RealPlatform::CopyChildFile(FileHandle from, FileHandle to, const std::string& name,
                                 bool flush, CopiedFile* made) {
  std::wstring wide;
  if (from == kNoFile || to == kNoFile || !WideEntryName(name, &wide)) return false;
  const HANDLE in = OpenEntry(AsHandle(from), wide, GENERIC_READ, FILE_OPEN,
                              FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY, FILE_ATTRIBUTE_NORMAL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (in == INVALID_HANDLE_VALUE) return false;
  FILE_BASIC_INFO source;
  if (!BasicInformation(in, &source) ||
      (source.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      ReachedThroughLink(AsHandle(from), in, wide)) {
    CloseHandle(in);
    return false;
  }
  const DWORD attributes = source.FileAttributes & kCopiedAttributes;
  // Made writable first: the read-only attribute comes last, with the time.
  const HANDLE out = OpenEntry(AsHandle(to), wide, GENERIC_WRITE | DELETE | FILE_WRITE_ATTRIBUTES,
                               FILE_CREATE, FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY,
                               (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) != 0
                                   ? attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)
                                   : FILE_ATTRIBUTE_NORMAL,
                               FILE_SHARE_READ);
  if (out == INVALID_HANDLE_VALUE) {
    CloseHandle(in);
    return false;
  }
  // Read, summed and written as it goes: the system's own copy
  // (CopyFileEx) cannot copy between held handles, nor sum.
  Checksum sum;
  unsigned long long size = 0;
  const bool copied = CopyContent(in, out, made != nullptr ? &sum : nullptr, &size) &&
                      SetAttributes(out, attributes, &source.LastWriteTime) &&
                      (!flush || FlushFileBuffers(out) != 0);
  if (made != nullptr) {
    made->size = size;
    made->checksum = sum.Value();
  }
  CloseHandle(in);
  // A copy that broke off goes: no partial file is left under the name.
  if (!copied) SetDeletion(out);
  const bool closed = CloseHandle(out) != 0;
  return copied && closed;
}

bool RealPlatform::MoveChildNoReplace(FileHandle folder, const std::string& from,
                                      const std::string& to) {
  std::wstring wideFrom;
  std::wstring wideTo;
  if (folder == kNoFile || !WideEntryName(from, &wideFrom) || !WideEntryName(to, &wideTo)) {
    return false;
  }
  const HANDLE entry =
      OpenEntry(AsHandle(folder), wideFrom, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, 0);
  if (entry == INVALID_HANDLE_VALUE) return false;
  // Wine renames by the names it remembers for the entry and the folder,
  // not through the handles: both must still name what is open. For a
  // Unix link it remembers the file the link points to, which the rename
  // would move in the link's place.
  bool moved = NamesItself(AsHandle(folder)) && NamesItself(entry) &&
               !ReachedThroughLink(AsHandle(folder), entry, wideFrom);
  if (moved) {
    const std::size_t nameBytes = wideTo.size() * sizeof(wchar_t);
    std::vector<char> buffer(sizeof(RenameInformation) + nameBytes);
    RenameInformation* info = reinterpret_cast<RenameInformation*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = AsHandle(folder);
    info->FileNameLength = static_cast<ULONG>(nameBytes);
    std::memcpy(info->FileName, wideTo.data(), nameBytes);
    IO_STATUS_BLOCK io = {};
    moved = NtSetInformationFile(entry, &io, info, static_cast<ULONG>(buffer.size()),
                                 FileRenameInformation) == kStatusSuccess;
  }
  CloseHandle(entry);
  return moved;
}

bool RealPlatform::FlushFolder(FileHandle folder) {
  if (folder == kNoFile) return false;
  // The held handle may only list the folder, and a flush wants write
  // access: the folder itself (an empty name relative to the handle, so
  // never another folder at its path) is opened again for adding entries.
  const HANDLE writable =
      OpenEntry(AsHandle(folder), std::wstring(), FILE_ADD_FILE, FILE_OPEN, FILE_DIRECTORY_FILE);
  if (writable == INVALID_HANDLE_VALUE) return false;
  const bool flushed = FlushFileBuffers(writable) != 0;
  return CloseHandle(writable) != 0 && flushed;
}
