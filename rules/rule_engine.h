// The rule engine: rewrites one configuration file of the plug-in in place,
// line by line, through a "_cp" copy beside it.
//
// Each line read is looked up, together with the file's key (its bare
// name), in the rule table. A line that starts a rule goes to the rule's
// action, which writes its replacement and may consume further lines; every
// other line is copied. A successful action records its rule ID, so that a
// language pass can prove afterwards that every rule fired.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/install_layout.h"
#include "support/line_io.h"

class CRuleEngine;

// Identifies a rule: the file key, then the exact trigger line. Ordered byte
// by byte as unsigned bytes (std::string's ordering); equal only when both
// strings are equal byte for byte.
struct RuleKey {
  std::string strFile;
  std::string strLine;

  bool operator<(const RuleKey& other) const {
    if (strFile != other.strFile) return strFile < other.strFile;
    return strLine < other.strLine;
  }
};

// A key made of two strings that belong to someone else: every line of a
// file is looked up, and building a RuleKey would copy both strings.
struct RuleKeyView {
  const std::string& strFile;
  const std::string& strLine;
};

// RuleKey's order, also between a RuleKey and a RuleKeyView.
struct RuleKeyOrder {
  using is_transparent = void;
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    const int nFile = a.strFile.compare(b.strFile);
    return nFile != 0 ? nFile < 0 : a.strLine.compare(b.strLine) < 0;
  }
};

// A rule's action. Receives the engine, the file key and the trigger line
// just read (the rule's key), the input positioned after it and the output.
// Returns 0 after inserting its own rule ID into m_setApplied, or a non-zero
// code after logging why.
using RuleAction = int (*)(CRuleEngine& engine, const std::string& strFile,
                           const std::string& strLine, LineReader& input, LineWriter& output);

// One row of the rule table.
struct RuleRow {
  int nId;
  std::string strFile;
  std::string strLine;
  RuleAction action;
};

// Result of InitializeRule when the table was not empty (no rule has the ID
// 10; any other non-zero result is the ID of the row refused).
constexpr int kInitializeRuleNotEmpty = 10;

// Results of ApplyRule.
enum class ApplyRuleResult {
  kOk = 0,
  kFailed = 10,  // an action failed or a line could not be read
};

// Results of ApplyRulesToFile, RewriteBesideCopy and RemoveRewriteCopy.
enum class RewriteResult {
  kOk = 0,
  kNotStarted = 10,  // the rename to the copy failed, or the copy cannot be
                     // opened
  kFailed = 20,      // the file cannot be created anew, or the rewrite failed
                     // (the file is restored)
  kCopyLeft = 30,    // the copy cannot be deleted afterwards
  kAbandoned = 40,   // the caller's check said no after the rename to the
                     // copy: the original stays at the copy's path, nothing
                     // else made
};

class CRuleEngine {
 public:
  // The texts of the language pass in progress; actions pick theirs by it.
  LanguageTexts m_eTexts = LanguageTexts::kJapanese;
  // The rule table, filled once by InitializeRule.
  std::map<RuleKey, RuleAction, RuleKeyOrder> m_mapRule;
  // IDs of the rules that fired in the pass in progress.
  std::set<int> m_setApplied;

  // Registers the tool's 22 rows. 0; 10 when the table was not empty;
  // otherwise the ID of the first row whose key was already registered.
  [[nodiscard]] int InitializeRule();
  // The same mechanism for any list of rows, in the given order.
  [[nodiscard]] int RegisterRows(const std::vector<RuleRow>& rows);
  // The action registered for (file key, line), or nullptr.
  RuleAction FindRule(const std::string& strFile, const std::string& strLine) const;
};

// The tool's rule table, in registration (ascending ID) order.
std::vector<RuleRow> RuleTable();

// The per-line loop over one input. kOk when the input was read to its end;
// kFailed when an action failed or a line could not be read.
[[nodiscard]] ApplyRuleResult ApplyRule(CRuleEngine& engine, const std::string& strFile,
                                        LineReader& input, LineWriter& output);

// Rewrites the file at `path` in place. kOk; kNotStarted the rename to the
// copy failed or the copy cannot be opened; kFailed the file cannot be
// created anew, or the rewrite failed (then the file is restored byte for
// byte); kCopyLeft the copy cannot be deleted after a successful rewrite. The new file is on the
// disk itself (flushed) before its copy, the original, is deleted.
[[nodiscard]] RewriteResult ApplyRulesToFile(CRuleEngine& engine, const char* path,
                                             const char* strFile);

// ApplyRulesToFile in two steps, for a caller that makes many new files
// durable together and deletes each copy once its new file is:
// The path of the file's copy: the path with "_cp" (kRewriteCopySuffix)
// appended.
std::string RewriteCopyPath(const std::string& path);
// Steps up to the rewritten file, closed but not yet flushed, with the
// original kept at the copy's path. kOk, kNotStarted or kFailed as
// ApplyRulesToFile (after kFailed the file is restored and there is no copy).
// `mayCreate`, when given, is asked once the original is at the copy's path,
// right before the new file is created at `path`: when it says no (the
// folder `path` is in is no longer the caller's), nothing more is done by
// that path, not even putting the original back, and the result is
// kAbandoned.
[[nodiscard]] RewriteResult RewriteBesideCopy(CRuleEngine& engine, const char* path,
                                              const char* strFile,
                                              const std::function<bool()>& mayCreate = nullptr);
// Deletes the copy a successful RewriteBesideCopy left beside `path`. kOk;
// kCopyLeft when it cannot be deleted (logged "failed to DeleteFile %s\n").
[[nodiscard]] RewriteResult RemoveRewriteCopy(const char* path);
