#include "support/final_path_win32.h"

#include <vector>

bool FinalPath(HANDLE handle, std::wstring* path) {
  std::vector<wchar_t> buffer(MAX_PATH + 8);
  for (int round = 0; round < 2; ++round) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return false;
    // On success the length leaves out the terminating zero, so it stays below the size.
    if (length < buffer.size()) {
      path->assign(buffer.data(), length);
      return true;
    }
    buffer.resize(length + 1);
  }
  return false;
}

bool FinalPathIsLiteral(const std::wstring& finalPath, const std::wstring& widePath) {
  // The absolute form the open itself took ("." and ".." taken away, a
  // trailing dot dropped): no file-system call, only the text and the
  // current folder.
  std::vector<wchar_t> buffer(MAX_PATH + 8);
  DWORD length = 0;
  for (int round = 0; round < 2; ++round) {
    length = GetFullPathNameW(widePath.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(),
                              nullptr);
    if (length == 0) return false;
    if (length < buffer.size()) break;
    buffer.resize(length + 1);
    length = 0;
  }
  if (length == 0) return false;
  const std::wstring full(buffer.data(), length);
  // A final path always has the "\\?\" form: "\\?\C:\x", "\\?\UNC\srv\x".
  std::wstring literal;
  if (full.compare(0, 4, L"\\\\?\\") == 0) {
    literal = full;
  } else if (full.compare(0, 2, L"\\\\") == 0) {
    literal = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    literal = L"\\\\?\\" + full;
  }
  return literal == finalPath;
}
