/*
 * Finds the entries set aside by a run from how their names begin, in a folder on disk or in a
 * tree.
 */
#include "tests/common/set_aside_names.h"

#include <algorithm>
#include <iterator>

#include "support/platform.h"

const char kSetAsidePrefix[] = "tarvik-run.journal.set-aside-";

namespace {
bool IsSetAside(const std::string& name) {
  // The size less one leaves out the terminator; a name shorter than the prefix does not match.
  return name.compare(0, sizeof kSetAsidePrefix - 1, kSetAsidePrefix) == 0;
}
}  // namespace

std::vector<std::string> SetAsideNames(const std::string& folder) {
  std::vector<DirectoryEntry> entries;
  std::vector<std::string> names;
  // A folder that cannot be listed gives no names.
  if (TheRealPlatform().ListDirectory(folder, &entries) != ListResult::kListed) return names;
  for (const DirectoryEntry& entry : entries) {
    if (IsSetAside(entry.name)) names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

FileTree WithoutSetAside(FileTree tree) {
  for (auto it = tree.begin(); it != tree.end();) {
    it = IsSetAside(it->first) ? tree.erase(it) : std::next(it);
  }
  return tree;
}
