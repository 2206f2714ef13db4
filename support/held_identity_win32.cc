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
