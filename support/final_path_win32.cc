/*
 * Queries with a guessed buffer size, then once more with the size Windows reported.
 */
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
