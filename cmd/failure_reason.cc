#include "cmd/failure_reason.h"

#include <cctype>
#include <set>
#include <sstream>
#include <vector>

#include "rules/rule_engine.h"
#include "run/base/run_preview.h"
#include "run/base/run_progress.h"
#include "run/steps/config_manager.h"
#include "support/install_layout.h"
#include "support/line_io.h"

namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Lowered(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80) c = static_cast<char>(std::tolower(u));
  }
  return lower;
}

// The words the run's failure lines are made of ("failed to ...", "ASSERT
// FAIL", "... doesn't exist", "dfa_bu dir exist", "... is read-only", "...
// is not writable", "... is too long", the journal's "... is damaged", "...
// does not match ...", "... could not finish"). A progress line holds none
// of them ("removed ...", "recovered ..."), except a rule's success line,
// whose trigger text may hold anything.
bool IsFailureLine(const std::string& line) {
  if (EndsWith(line, " succeeded")) return false;
  const std::string lower = Lowered(line);
  for (const char* word :
       {"fail", "doesn't exist", " dir exist", "is read-only", "not writable", "too long",
        "exists already", "is damaged", "does not match", "could not"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> SplitLines(const std::string& messages) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < messages.size()) {
    std::size_t end = messages.find('\n', begin);
    if (end == std::string::npos) end = messages.size();
    std::string line = messages.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    begin = end + 1;
  }
  return lines;
}

// The steps that undo a run's changes, by the line each begins with and the
// line each ends with when it could not finish.
struct UndoStep {
  const char* begins;
  const char* unfinished;
};
const UndoStep kUndoSteps[] = {
    {"Operation failed", "rollback could not finish"},
    {"recovering a run interrupted while ", "recovery of the run interrupted while "},
};

// An undo step that could not finish leaves the folder changed, which
// matters more than what made the run fail before it: "rollback could not
// finish: " and the innermost failure line of the step itself; "" when no
// undo step failed.
std::string UnfinishedUndoStep(const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (const UndoStep& step : kUndoSteps) {
      if (lines[i].rfind(step.unfinished, 0) != 0 ||
          lines[i].find("could not finish") == std::string::npos) {
        continue;
      }
      const std::string summary = lines[i].substr(0, lines[i].find(';'));
      std::size_t begin = i;
      while (begin > 0 && lines[begin - 1].rfind(step.begins, 0) != 0) --begin;
      if (begin == 0) return summary;
      for (std::size_t inner = begin; inner < i; ++inner) {
        if (IsFailureLine(lines[inner])) return summary + ": " + lines[inner];
      }
      return summary;
    }
  }
  return std::string();
}

}  // namespace

std::string UnfinishedUndoLine(const std::string& messages) {
  return UnfinishedUndoStep(SplitLines(messages));
}

std::string InnermostFailureLine(const std::string& messages) {
  const std::vector<std::string> lines = SplitLines(messages);
  const std::string undo = UnfinishedUndoStep(lines);
  if (!undo.empty()) return undo;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!IsFailureLine(lines[i])) continue;
    // The validation names the file, and its next line the language
    // folder, a fragment that the caller's line continues.
    static const std::string kLanguageLine = "failed to validate folder ";
    if (i + 1 < lines.size() && lines[i + 1].rfind(kLanguageLine, 0) == 0) {
      const std::string rest = lines[i + 1].substr(kLanguageLine.size());
      for (const Language& language : kLanguages) {
        if (rest.rfind(language.name, 0) == 0) {
          return lines[i] + " (in the " + language.name + " folder)";
        }
      }
    }
    return lines[i];
  }
  return std::string();
}

namespace {

bool StartsWith(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}

// The number (from 1) of the first line of `path` that is `wanted`; 0 when
// there is none or the file cannot be read.
long long LineNumberOf(const std::string& path, const std::string& wanted) {
  LineReader reader;
  if (!reader.Open(path)) return 0;
  std::string line;
  long long number = 0;
  while (reader.ReadLine(&line)) {
    ++number;
    // A long line is no trigger line; the next read passes over its rest.
    if (!reader.IsLong() && line == wanted) return number;
  }
  return 0;
}

// "ApplyRule <trigger> failed" / "... failed to read the lines after it":
// the rule of that trigger line failed in the file the run was rewriting.
// `innermost` (an action's own complaint, logged before it) follows as the
// cause.
std::string FailedRuleReason(const std::string& folder, const std::string& messages,
                             const std::string& innermost, const RunProgress& last) {
  static const std::string kHead = "ApplyRule ";
  static const std::string kTails[] = {" failed to read the lines after it", " failed"};
  if (last.step != RunStep::kRewriting) return std::string();
  std::size_t begin = 0;
  while (begin < messages.size()) {
    std::size_t end = messages.find('\n', begin);
    if (end == std::string::npos) end = messages.size();
    std::string line = messages.substr(begin, end - begin);
    begin = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!StartsWith(line, kHead)) continue;
    for (const std::string& tail : kTails) {
      if (!EndsWith(line, tail) || line.size() < kHead.size() + tail.size()) continue;
      const std::string trigger =
          line.substr(kHead.size(), line.size() - kHead.size() - tail.size());
      const std::string path = folder + last.item;
      const long long number = LineNumberOf(path, trigger);
      const std::string cause = innermost != line ? innermost : std::string();
      if (tail != kTails[0]) {
        return FailingRuleReason(
            path, number, trigger,
            number > 0 ? cause : "its line not found again" + (cause.empty() ? "" : ": " + cause));
      }
      // A read error, not a misfit of the file.
      const std::string where =
          number > 0 ? path + " line " + std::to_string(number) : path + " (line not found again)";
      std::string reason = where + ": the rule for the line \"" + trigger + "\"" + tail;
      if (!cause.empty()) reason += " (" + cause + ")";
      return reason;
    }
  }
  return std::string();
}

// "Failed to apply <language>" after "Applied : <ids>": a rule of the pass
// found no trigger line. Names the first such rule's file and line.
std::string PassWithoutTriggerReason(const std::string& folder, const std::string& messages,
                                     const std::string& line) {
  const Language* language = nullptr;
  for (const Language& candidate : kLanguages) {
    if (line == PassFailureText(candidate)) language = &candidate;
  }
  static const std::string kApplied = "Applied :";
  const std::size_t at = messages.rfind(kApplied);
  if (language == nullptr || at == std::string::npos) return std::string();
  std::set<int> applied;
  std::istringstream ids(
      messages.substr(at + kApplied.size(), messages.find('\n', at) - at - kApplied.size()));
  for (int id = 0; ids >> id;) applied.insert(id);
  for (const RuleRow& row : RuleTable()) {
    if (applied.count(row.nId) != 0) continue;
    for (const PassFile& file : kPassFiles) {
      if (row.strFile != file.name) continue;
      return MissingTriggerReason(folder + PassFileSuffix(*language, file), row.strLine, row.nId);
    }
  }
  return std::string();
}

}  // namespace

std::string RunFailureReason(const std::string& folder, const std::string& messages,
                             const RunProgress& last) {
  const std::string line = InnermostFailureLine(messages);
  if (line.empty()) return "the run failed before it logged a reason";
  std::string precise = FailedRuleReason(folder, messages, line, last);
  if (precise.empty()) precise = PassWithoutTriggerReason(folder, messages, line);
  if (precise.empty() && line == "Install Directory is not writable" &&
      last.step == RunStep::kCheckingFolders) {
    // The folder whose probe file could not be made: the step's item.
    precise = folder + last.item +
              " does not take a new file (not writable for this account; run elevated or as "
              "SYSTEM)";
  }
  return precise.empty() ? line : precise;
}
