// Rule 8's one question (run/state/run_journal.h), asked before every change
// a run makes by the install folder's path: does that path still name the
// folder this run holds?
//
// A run holds its install folder from the start (the journal takes the hold,
// Platform::HoldFolder), yet on POSIX, and from a Unix process under Wine,
// the folder can still be renamed and another copy put under its name. The
// holder gives its guard the held folder; the steps that change the folder
// (the backup, the apply, the rollback's put-back, the recovery, the
// restore) take the guard and ask it, without knowing who holds the folder.
#pragma once

#include <string>

#include "support/platform.h"

class FolderGuard {
 public:
  FolderGuard() = default;
  FolderGuard(const FolderGuard&) = delete;
  FolderGuard& operator=(const FolderGuard&) = delete;

  // `folder` is the install folder `instDir` as its holder opened it, open
  // for as long as the guard is asked; kNoFile once the holder lets go (or
  // never held it): every look then says no. The guard never closes it.
  void Watch(const std::string& instDir, FileHandle folder);

  // True while the install folder's path still names the folder held. False
  // (logged once) when it was renamed or replaced meanwhile, cannot be
  // looked at, or is not held; from then on it stays false, and the run must
  // change nothing more by the folder's path (no rewrite, no rollback, no
  // removal) and leave its journal. A look that throws (an allocation, the
  // platform's) passes the exception on to the caller, whose step guard
  // makes it that step's failure (support/failure_guard.h); nothing is
  // remembered then unless the folder was already found lost.
  [[nodiscard]] bool StillInTheFolder();
  // The same look, but it neither logs nor remembers, so that it may be
  // asked on any thread while the run works (a flush that deletes a
  // rewrite's copy once the new file is on the disk).
  [[nodiscard]] bool NamesItsFolder() const;

  // For a step that also runs with no run around it (the apply sequence in
  // its own tests): without a guard there is no held folder to lose, and
  // every change is allowed; with one, StillInTheFolder.
  [[nodiscard]] static bool Allows(FolderGuard* guard) {
    return guard == nullptr || guard->StillInTheFolder();
  }

 private:
  std::string instDir_;
  FileHandle folder_ = kNoFile;
  bool lost_ = false;
};
