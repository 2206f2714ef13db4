#include "run/rewrite_commit.h"

#include <algorithm>

#include "rules/rule_engine.h"
#include "support/diagnostic_log.h"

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
  m_zFlushes.Add(path);
  m_vecFiles.push_back({path, bHasCopy, strFailure, nCode});
}

int RewriteCommit::Finish() {
  const std::vector<std::string> failed = m_zFlushes.Wait();
  for (const File& file : m_vecFiles) {
    if (std::find(failed.begin(), failed.end(), file.path) == failed.end()) continue;
    WriteLogF("failed to write %s\n", file.path.c_str());
    WriteLogF("%s", file.strFailure.c_str());
    return file.nCode;
  }
  for (const File& file : m_vecFiles) {
    if (!file.bHasCopy || RemoveRewriteCopy(file.path.c_str()) == 0) continue;
    WriteLogF("%s", file.strFailure.c_str());
    return file.nCode;
  }
  return 0;
}
