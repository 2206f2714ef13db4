// Helpers shared by the rule tests: a whole file through the tool's rule
// table, one action on its own, and the line form of the files.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "rules/rule_engine.h"
#include "tests/common/log_capture.h"

// Joins lines, each followed by CR LF, as the tool writes them.
std::string CrLf(const std::vector<std::string>& lines);
// Splits bytes written by the tool into lines: every line must end with
// CR LF (a test failure otherwise).
std::vector<std::string> SplitCrLf(const std::string& bytes);
// FNV-1a (64 bits) of the bytes: a short fingerprint of a long written text,
// to compare with one taken from the client's text outside this code.
std::uint64_t Fnv1a64(const std::string& bytes);

struct FileRewrite {
  int nResult = -1;
  std::string strOutput;   // the file's bytes afterwards
  std::set<int> applied;   // m_setApplied afterwards
  bool bCopyLeft = false;  // a "_cp" file stayed beside it
  std::string strLog;
};

// Writes `bytes` to a file named `fileKey` in a fresh folder and rewrites it
// with an engine holding the tool's 22 rules, in the given language.
FileRewrite RewriteFile(const std::string& fileKey, const std::string& bytes, bool bEnglish);

struct ActionRun {
  int nCode = -1;
  std::string strWritten;  // what the action wrote
  std::string strLeft;     // the input lines it did not consume, CR LF each
  std::set<int> applied;
  std::string strLog;
};

// Calls the action registered for (fileKey, trigger) directly, with `after`
// as the rest of the input. Fails the test when no rule is registered.
ActionRun RunAction(const std::string& fileKey, const std::string& trigger,
                    const std::string& after, bool bEnglish);
