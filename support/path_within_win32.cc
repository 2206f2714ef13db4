#include <windows.h>

#include <string>
#include <vector>

#include "support/final_path_win32.h"
#include "support/path_within.h"
#include "support/platform.h"

namespace {

// The final path of an existing folder, without a trailing backslash; ""
// when it cannot be had.
std::wstring FinalFolderPath(const std::string& folder) {
  if (!FitsPathLimit(folder)) return std::wstring();
  const HANDLE handle = CreateFileA(folder.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::wstring();
  FILE_STANDARD_INFO information;
  std::wstring path;
  const bool isFolder = GetFileInformationByHandleEx(handle, FileStandardInfo, &information,
                                                     sizeof information) != 0 &&
                        information.Directory;
  if (!isFolder || !FinalPath(handle, &path)) path.clear();
  CloseHandle(handle);
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

// The folder `path` names a file in: its full form without the last name.
std::string ParentOf(const std::string& path) {
  std::vector<char> buffer(kMaxPath + 1);
  char* name = nullptr;
  const DWORD length =
      GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), &name);
  if (length == 0 || length >= buffer.size()) return std::string();
  // No name part: the path ends in a separator and is a folder itself.
  if (name == nullptr) return std::string(buffer.data(), length);
  return std::string(buffer.data(), static_cast<std::size_t>(name - buffer.data()));
}

}  // namespace

bool FileIsWithin(const std::string& path, const std::string& folder) {
  const std::string parent = ParentOf(path);
  if (parent.empty()) return false;
  const std::wstring inner = FinalFolderPath(parent);
  const std::wstring outer = FinalFolderPath(folder);
  if (inner.empty() || outer.empty() || inner.size() < outer.size()) return false;
  const int length = static_cast<int>(outer.size());
  return CompareStringOrdinal(inner.c_str(), length, outer.c_str(), length, TRUE) == CSTR_EQUAL &&
         (inner.size() == outer.size() || inner[outer.size()] == L'\\');
}
