// Install folders with thousands of files, for the tests that start real
// TarvikCmd processes: many files make a run last long enough to be killed
// or raced at every stage.
#pragma once

#include <string>

#include "tests/common/stock_install.h"

// The stock install folder plus `dataFiles` small files spread over
// sub-folders of each application folder, and `topFiles` small files at
// the install folder's top level (a wider window for a second run's start).
FileTree LargeInstallTree(int dataFiles, int topFiles);

// Puts back everything a run may change, as `tree` has it: the seven
// configuration folders, their backups and partial backups, the journal
// and probe files at the top. Top-level files of `tree` are left as they are
// (no run changes them), so a reset costs only the seven folders.
void ResetInstall(const std::string& folder, const FileTree& tree);

// A whole number from the environment (for the longer sweeps of
// scripts/kill-sweep), or `fallback`.
int EnvNumber(const char* name, int fallback);
