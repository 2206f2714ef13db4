#include "rules/rule_engine.h"

#include <algorithm>
#include <bitset>
#include <string>
#include <vector>

#include "rules/rule_set.h"
#include "support/diagnostic_log.h"
#include "support/failure_guard.h"
#include "support/failure_notes.h"
#include "support/flush_batch.h"
#include "support/install_layout.h"
#include "support/platform.h"

int CRuleEngine::InitializeRule() {
  if (!m_mapRule.empty()) {
    LogAssertFail("m_mapRule.empty()");
    return kInitializeRuleNotEmpty;
  }
  return RegisterRows(RuleTable());
}

int CRuleEngine::RegisterRows(const std::vector<RuleRow>& rows) {
  for (const RuleRow& row : rows) {
    // A key registered twice would leave one of the two rules silently
    // unreachable; the first one stays and registration stops.
    const auto res = m_mapRule.insert({RuleKey{row.strFile, row.strLine}, row.action});
    if (!res.second) {
      LogAssertFail("res.second");
      return row.nId;
    }
  }
  return 0;
}

RuleAction CRuleEngine::FindRule(const std::string& strFile, const std::string& strLine) const {
  const auto it = m_mapRule.find(RuleKeyView{strFile, strLine});
  return it == m_mapRule.end() ? nullptr : it->second;
}

std::vector<RuleRow> RuleTable() {
  std::vector<RuleRow> rows = LineRuleRows();
  rows.push_back(CheckDescriptionRow());
  rows.push_back(CheckRuleBlockRow());
  std::stable_sort(rows.begin(), rows.end(),
                   [](const RuleRow& a, const RuleRow& b) { return a.nId < b.nId; });
  return rows;
}

namespace {

// The lengths of the file's trigger lines. A line of any other length starts
// no rule: most lines of a large file need no look-up at all.
std::bitset<kLongestHeldLine + 1> TriggerLengths(const CRuleEngine& engine,
                                                 const std::string& strFile) {
  std::bitset<kLongestHeldLine + 1> lengths;
  for (const auto& entry : engine.m_mapRule) {
    const std::size_t nLength = entry.first.strLine.size();
    if (entry.first.strFile == strFile && nLength <= kLongestHeldLine) lengths.set(nLength);
  }
  return lengths;
}

}  // namespace

ApplyRuleResult ApplyRule(CRuleEngine& engine, const std::string& strFile, LineReader& input,
                          LineWriter& output) {
  const std::bitset<kLongestHeldLine + 1> triggerLengths = TriggerLengths(engine, strFile);
  std::string strLine;
  while (input.ReadLine(&strLine)) {
    if (input.IsLong()) {
      // Longer than every trigger line, so no rule starts with it: it goes
      // through in pieces and is never held whole.
      output.WritePart(strLine.data(), strLine.size());
      input.CopyRestOfLine(output);
      continue;
    }
    const RuleAction action =
        triggerLengths.test(strLine.size()) ? engine.FindRule(strFile, strLine) : nullptr;
    if (action == nullptr) {
      output.WriteLine(strLine);
      continue;
    }
    if (action(engine, strFile, strLine, input, output) != 0) {
      LogFailureF("ApplyRule %s failed\n", strLine.c_str());
      return ApplyRuleResult::kFailed;
    }
    // An action treats a failed read as the end of the file; the lines it
    // never saw must not be dropped as if the file had ended there.
    if (input.Failed()) {
      LogFailureF("ApplyRule %s failed to read the lines after it\n", strLine.c_str());
      return ApplyRuleResult::kFailed;
    }
    WriteLogF("ApplyRule %s succeeded\n", strLine.c_str());
  }
  // A read error is no end of the file: the rest would be lost.
  if (input.Failed()) {
    LogFailureF("failed to read %s\n", strFile.c_str());
    return ApplyRuleResult::kFailed;
  }
  return ApplyRuleResult::kOk;
}

namespace {

// Puts the original back: the new file goes and the copy takes its name
// again. What fails is logged; the caller returns 20 either way.
void PutOriginalBack(Platform& platform, const std::string& strPath, const std::string& strCopy) {
  if (!platform.RemoveFile(strPath)) {
    LogFailureF("failed to DeleteFile %s\n", strPath.c_str());
  }
  if (!platform.MoveNoReplace(strCopy, strPath)) {
    LogFailureF("failed to MoveFile %s to %s\n", strCopy.c_str(), strPath.c_str());
  }
}

}  // namespace

std::string RewriteCopyPath(const std::string& path) { return path + kRewriteCopySuffix; }

RewriteResult RewriteBesideCopy(CRuleEngine& engine, const char* path, const char* strFile,
                                const std::function<bool()>& mayCreate) {
  Platform& platform = CurrentPlatform();
  const std::string strPath = path;
  const std::string strCopy = RewriteCopyPath(strPath);

  // Never replaces: a copy left by an earlier run stays as it is.
  if (!platform.MoveNoReplace(strPath, strCopy)) {
    LogFailureF("failed to rename %s to %s\n", strPath.c_str(), strCopy.c_str());
    return RewriteResult::kNotStarted;
  }

  // Creating the new file is the rewrite's first change by the path alone:
  // in a folder put under that name since the rename, it would write over
  // another copy's file.
  if (mayCreate && !mayCreate()) return RewriteResult::kAbandoned;
  LineReader ifs;
  if (!ifs.Open(strCopy)) {
    LogAssertFail("ifs.is_open()");
    return RewriteResult::kNotStarted;
  }
  LineWriter ofs;
  if (!ofs.Open(strPath)) {
    LogAssertFail("ofs.is_open()");
    ifs.Close();
    return RewriteResult::kFailed;
  }

  // An exception (memory, above all) fails the rewrite like a failed
  // action: the original comes back from the copy below. A full disk shows
  // when the last bytes are written at the latest, and a truncated file
  // must not pass for a rewritten one.
  const ApplyRuleResult eApplied = GuardStep("ApplyRule", ApplyRuleResult::kFailed,
                                             [&] { return ApplyRule(engine, strFile, ifs, ofs); });
  bool bRewritten = eApplied == ApplyRuleResult::kOk;
  if (!ofs.Close() && bRewritten) {
    LogFailureF("failed to write %s\n", strPath.c_str());
    bRewritten = false;
  }
  ifs.Close();
  // The new file is closed by now, so the system lets it go.
  if (!bRewritten) {
    PutOriginalBack(platform, strPath, strCopy);
    return RewriteResult::kFailed;
  }
  return RewriteResult::kOk;
}

RewriteResult RemoveRewriteCopy(const char* path) {
  const std::string strCopy = RewriteCopyPath(path);
  if (!CurrentPlatform().RemoveFile(strCopy)) {
    LogFailureF("failed to DeleteFile %s\n", strCopy.c_str());
    return RewriteResult::kCopyLeft;
  }
  return RewriteResult::kOk;
}

RewriteResult ApplyRulesToFile(CRuleEngine& engine, const char* path, const char* strFile) {
  const RewriteResult eRewrite = RewriteBesideCopy(engine, path, strFile);
  if (eRewrite != RewriteResult::kOk) return eRewrite;
  // The copy, the file's only original, goes below: the new file must be on
  // the disk itself first, not only in the system's cache.
  FlushBatch zNewFile;
  zNewFile.Add(path);
  if (!zNewFile.Wait().empty()) {
    LogFailureF("failed to write %s\n", path);
    PutOriginalBack(CurrentPlatform(), path, RewriteCopyPath(path));
    return RewriteResult::kFailed;
  }
  return RemoveRewriteCopy(path);
}
