// Judging an install folder after a run that was disturbed: is every
// configuration byte still somewhere safe, and is the folder in one of the
// states a run passes through?
//
// All trees are SnapshotTree() maps.
#pragma once

#include <string>
#include <vector>

#include "tests/common/test_util.h"

// The seven configuration folders below the install folder, in the order a
// run probes, backs up, deletes and restores them.
const std::vector<std::string>& ConfigFolders();

// "" when every file of `before` is in `now` with the same bytes at its own
// place or in the matching _bu copy; otherwise a line per lost file.
std::string LostFiles(const FileTree& before, const FileTree& now);

// The first difference between two trees, for messages ("" when equal).
// `allowProbes` lets extra probe files (try*.txt) of `now` pass.
std::string FirstDifference(const FileTree& expected, const FileTree& now, bool allowProbes);

// Names the run state `now` is in, given the folder before the run and the
// folder as the rewrite leaves it (`applied`: after a clean run, or at the
// moment a failed apply begins its rollback): "untouched", "backing up",
// "backed up / half applied / applied", "rolling back: deleting",
// "rolling back: restoring", "rolling back: putting back", "rolling back:
// taking the backups away". Returns "" when `now` is in none of them, and
// puts the reason into *why.
std::string NameRunState(const FileTree& before, const FileTree& applied, const FileTree& now,
                         std::string* why);
