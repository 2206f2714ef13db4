#include "run/rewrite_commit.h"

#include <algorithm>
#include <utility>

#include "rules/rule_engine.h"
#include "run/config_manager.h"
#include "support/diagnostic_log.h"

RewriteCommit::RewriteCommit(std::function<bool()> mayCommit)
    : m_fnMayCommit(std::move(mayCommit)), m_zFlushes(m_fnMayCommit) {}

void RewriteCommit::AddRewritten(const std::string& path, const std::string& strFailure,
                                 int nCode) {
  Add(path, true, strFailure, nCode);
}

void RewriteCommit::AddWritten(const std::string& path, const std::string& strFailure, int nCode) {
  Add(path, false, strFailure, nCode);
}

void RewriteCommit::Add(const std::string& path, bool bHasCopy, const std::string& strFailure,
                        int nCode) {
  // An exception here (memory) fails the apply before Finish; the batch
  // still waits for every flush it started.
  m_vecFiles.push_back({path, bHasCopy, strFailure, nCode});
  m_zFlushes.Add(path, bHasCopy ? RewriteCopyPath(path) : std::string());
}

int RewriteCommit::Finish() {
  std::vector<std::string> notRemoved;
  const std::vector<std::string> failed = m_zFlushes.Wait(&notRemoved);
  // Rule 8: in a folder that is no longer the run's, the copies it kept are
  // no failure of their files: the run stops there.
  if (m_fnMayCommit && !m_fnMayCommit()) return kApplyFolderReplaced;
  const auto listed = [](const std::vector<std::string>& paths, const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
  };
  for (const File& file : m_vecFiles) {
    if (!listed(failed, file.path)) continue;
    WriteLogF("failed to write %s\n", file.path.c_str());
    WriteLogF("%s", file.strFailure.c_str());
    return file.nCode;
  }
  for (const File& file : m_vecFiles) {
    if (!file.bHasCopy || !listed(notRemoved, RewriteCopyPath(file.path))) continue;
    WriteLogF("failed to DeleteFile %s\n", RewriteCopyPath(file.path).c_str());
    WriteLogF("%s", file.strFailure.c_str());
    return file.nCode;
  }
  return 0;
}
