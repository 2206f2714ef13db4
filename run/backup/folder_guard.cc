/*
 * Compares the held handle with whatever the install path names now; StillInTheFolder remembers a
 * loss, NamesItsFolder keeps no state.
 */
#include "run/backup/folder_guard.h"

#include "support/diagnostic_log.h"

// Leaves lost_ alone, so watching again does not revive a guard that found its folder lost.
void FolderGuard::Watch(const std::string& instDir, FileHandle folder) {
  instDir_ = instDir;
  folder_ = folder;
}

bool FolderGuard::NamesItsFolder() const {
  return folder_ != kNoFile && CurrentPlatform().IsSameFile(folder_, instDir_);
}

bool FolderGuard::StillInTheFolder() {
  if (lost_) return false;
  if (NamesItsFolder()) return true;
  lost_ = true;
  WriteLogF(
      "failed to go on in %s: it is no longer the folder the run began in (renamed or replaced "
      "while the run worked); nothing more is changed there\n",
      instDir_.c_str());
  return false;
}
