/*
 * Builds an install tree of chosen size in memory and puts a folder on disk back to such a tree
 * between runs. The reset deletes and rewrites only the config folders, so files elsewhere in the
 * folder stay as they are and must already match the tree.
 */
#include "tests/robustness/large_install.h"

#include <cstdlib>
#include <vector>

#include "support/install_layout.h"
#include "support/platform.h"
#include "tests/common/test_util.h"

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// A few hundred bytes that differ from file to file.
std::string DataBytes(int n) {
  std::string bytes = "data file " + std::to_string(n) + "\r\n";
  while (bytes.size() < 300) bytes += std::to_string(n * 7919 % 104729) + " ";
  return bytes + "\r\n";
}

}  // namespace

FileTree LargeInstallTree(int dataFiles, int topFiles) {
  FileTree tree = StockInstallTree();
  const char* const applications[] = {"japanese\\application", "english\\application"};
  for (int n = 0; n < dataFiles; ++n) {
    // File 13 becomes english\application\data3\part13.dat: even numbers go to japanese, odd to
    // english, five data folders each.
    const std::string sub = std::string(applications[n % 2]) + "\\data" + std::to_string(n % 10);
    tree[sub] = "<dir>";
    tree[sub + "\\part" + std::to_string(n) + ".dat"] = DataBytes(n);
  }
  for (int n = 0; n < topFiles; ++n) tree["model" + std::to_string(n) + ".prt"] = DataBytes(n);
  return tree;
}

void ResetInstall(const std::string& folder, const FileTree& tree) {
  Platform& platform = TheRealPlatform();
  std::vector<DirectoryEntry> entries;
  if (platform.ListDirectory(folder, &entries) == ListResult::kListed) {
    for (const DirectoryEntry& entry : entries) {
      // Prefixes also catch names with something appended, such as tarvik-run.journal.old.
      if (StartsWith(entry.name, "tarvik-run.journal") ||
          StartsWith(entry.name, "tarvik-backup.manifest") || StartsWith(entry.name, "try")) {
        platform.RemoveFile(folder + "\\" + entry.name);
      }
    }
  }
  FileTree inside;
  for (const std::string& suffix : ConfigFolderSuffixes()) {
    // Backups, finished or partial, must go too, or the next run would not start from a fresh
    // install.
    for (const std::string& name : {suffix, suffix + "_bu", suffix + "~bu"}) {
      if (PathExists(folder + name)) RemoveTree(folder + name);
    }
    const std::string relative = suffix.substr(1);
    if (tree.count(relative) != 0) inside.insert(*tree.find(relative));
    // The trailing backslash keeps siblings such as config_bu out; sorted keys put everything
    // below the folder in one unbroken range.
    for (auto it = tree.lower_bound(relative + "\\");
         it != tree.end() && StartsWith(it->first, relative + "\\"); ++it) {
      inside.insert(*it);
    }
  }
  WriteTree(folder, inside);
}

// An empty variable counts as unset.
int EnvNumber(const char* name, int fallback) {
  std::string value;
  if (!TheRealPlatform().GetEnv(name, &value) || value.empty()) return fallback;
  return std::atoi(value.c_str());
}
