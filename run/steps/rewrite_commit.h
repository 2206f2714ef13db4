// The new configuration files and markers of one apply, made durable
// together before the originals go.
//
// Each configuration file is rewritten beside its copy (RewriteBesideCopy)
// and each marker written whole; as soon as one is complete its flush starts
// (support/flush_batch.h) while the apply goes on with the next, and the
// copy holding its original is deleted once the new file is on the disk,
// never before. Finish waits for all of them. The backups hold the
// originals as well: an interruption before the end is rolled back from
// them, and a failed apply restores the folders from them, copies and all.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "run/backup/folder_guard.h"
#include "run/steps/apply_result.h"
#include "support/flush_batch.h"

class RewriteCommit {
 public:
  // `guard`, when given, is asked right before each copy is deleted (on the
  // flush's thread, so by its quiet look, FolderGuard::NamesItsFolder) and
  // once more by Finish: a copy is deleted only while the folder is still
  // the run's own, and a commit that it stopped ends as
  // ApplyResult::kFolderReplaced, every original left in its copy for the
  // rollback.
  explicit RewriteCommit(const FolderGuard* guard = nullptr);

  // A configuration file rewritten beside its copy. `strFailure` is the log
  // text of the apply step that fails when the file cannot be made durable
  // or its copy deleted; `code` that step's result.
  void AddRewritten(const std::string& path, const std::string& strFailure, ApplyResult code);
  // A marker file, written in place (it has no copy).
  void AddWritten(const std::string& path, const std::string& strFailure, ApplyResult code);
  // Waits for every flush and for the deletion of each copy whose new file
  // was flushed. kOk; otherwise the code of the first file, in the order
  // added, that could not be made durable (logged "failed to write %s\n" and
  // its failure text; its copy stays), or else of the first whose copy could
  // not be deleted (logged "failed to DeleteFile %s\n" and its failure
  // text); ApplyResult::kFolderReplaced when `mayCommit` says no at the end.
  [[nodiscard]] ApplyResult Finish();

 private:
  struct File {
    std::string path;
    bool bHasCopy;
    std::string strFailure;
    ApplyResult code;
  };
  void Add(const std::string& path, bool bHasCopy, const std::string& strFailure, ApplyResult code);

  const std::function<bool()> m_fnMayCommit;
  FlushBatch m_zFlushes;
  std::vector<File> m_vecFiles;
};
