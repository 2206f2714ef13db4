#include "support/held_identity_win32.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using Entry = std::pair<HANDLE, BY_HANDLE_FILE_INFORMATION>;

// A run holds one folder: a few entries at most, read from the flush
// threads too.
std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::vector<Entry>& Entries() {
  static std::vector<Entry> entries;
  return entries;
}

void Erase(HANDLE held) {
  std::vector<Entry>& entries = Entries();
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [held](const Entry& entry) { return entry.first == held; }),
                entries.end());
}

}  // namespace

void RememberHeldIdentity(HANDLE held, const BY_HANDLE_FILE_INFORMATION& information) {
  // Without memory for the entry the folder is held all the same, and its
  // identity is asked for at each check.
  try {
    const std::lock_guard<std::mutex> guard(Lock());
    Erase(held);
    Entries().emplace_back(held, information);
  } catch (...) {
  }
}

bool HeldIdentity(HANDLE held, BY_HANDLE_FILE_INFORMATION* information) {
  const std::lock_guard<std::mutex> guard(Lock());
  for (const Entry& entry : Entries()) {
    if (entry.first == held) {
      *information = entry.second;
      return true;
    }
  }
  return false;
}

void ForgetHeldIdentity(HANDLE held) {
  // Called on every close, destructors' included. An entry left (the lock
  // refused) is replaced when a folder is held under the same value again.
  try {
    const std::lock_guard<std::mutex> guard(Lock());
    Erase(held);
  } catch (...) {
  }
}

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD OpenFlags(bool asItself) {
  return FILE_FLAG_BACKUP_SEMANTICS | (asItself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
}

// Whether the open `named` is the file of identity `open`; closes it.
bool HasIdentity(HANDLE named, const BY_HANDLE_FILE_INFORMATION& open) {
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION now;
  const bool known = GetFileInformationByHandle(named, &now) != 0;
  CloseHandle(named);
  return known && now.dwVolumeSerialNumber == open.dwVolumeSerialNumber &&
         now.nFileIndexHigh == open.nFileIndexHigh && now.nFileIndexLow == open.nFileIndexLow;
}

}  // namespace

bool IdentityOfHandle(HANDLE handle, BY_HANDLE_FILE_INFORMATION* information) {
  return HeldIdentity(handle, information) || GetFileInformationByHandle(handle, information) != 0;
}

bool PathHasIdentity(const std::string& path, bool asItself,
                     const BY_HANDLE_FILE_INFORMATION& open) {
  return HasIdentity(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                 OPEN_EXISTING, OpenFlags(asItself), nullptr),
                     open);
}

bool PathHasIdentity(const std::wstring& path, bool asItself,
                     const BY_HANDLE_FILE_INFORMATION& open) {
  return HasIdentity(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                 OPEN_EXISTING, OpenFlags(asItself), nullptr),
                     open);
}
