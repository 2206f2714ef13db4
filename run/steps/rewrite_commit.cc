#include "run/steps/rewrite_commit.h"

#include <algorithm>
#include <utility>

#include "rules/rule_engine.h"
#include "run/steps/config_manager.h"
#include "support/diagnostic_log.h"
#include "support/failure_notes.h"

namespace {

std::function<bool()> MayCommit(const FolderGuard* guard) {
  if (guard == nullptr) return nullptr;
  return [guard] { return guard->NamesItsFolder(); };
}

}  // namespace

RewriteCommit::RewriteCommit(const FolderGuard* guard)
    : m_fnMayCommit(MayCommit(guard)), m_zFlushes(m_fnMayCommit) {}

void RewriteCommit::AddRewritten(const std::string& path, const std::string& strFailure,
                                 ApplyResult code) {
  Add(path, true, strFailure, code);
}

void RewriteCommit::AddWritten(const std::string& path, const std::string& strFailure,
                               ApplyResult code) {
  Add(path, false, strFailure, code);
}

void RewriteCommit::Add(const std::string& path, bool bHasCopy, const std::string& strFailure,
                        ApplyResult code) {
  // An exception here (memory) fails the apply before Finish; the batch
  // still waits for every flush it started.
  m_vecFiles.push_back({path, bHasCopy, strFailure, code});
  m_zFlushes.Add(path, bHasCopy ? RewriteCopyPath(path) : std::string());
}

ApplyResult RewriteCommit::Finish() {
  std::vector<std::string> notRemoved;
  const std::vector<std::string> failed = m_zFlushes.Wait(&notRemoved);
  // Rule 8: in a folder that is no longer the run's, the copies it kept are
  // no failure of their files: the run stops there.
  if (m_fnMayCommit && !m_fnMayCommit()) return ApplyResult::kFolderReplaced;
  const auto listed = [](const std::vector<std::string>& paths, const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
  };
  for (const File& file : m_vecFiles) {
    if (!listed(failed, file.path)) continue;
    LogFailureF("failed to write %s\n", file.path.c_str());
    WriteLogF("%s", file.strFailure.c_str());
    return file.code;
  }
  for (const File& file : m_vecFiles) {
    if (!file.bHasCopy || !listed(notRemoved, RewriteCopyPath(file.path))) continue;
    LogFailureF("failed to DeleteFile %s\n", RewriteCopyPath(file.path).c_str());
    WriteLogF("%s", file.strFailure.c_str());
    return file.code;
  }
  return ApplyResult::kOk;
}
