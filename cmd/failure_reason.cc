#include "cmd/failure_reason.h"

#include <cctype>
#include <vector>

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
      for (const char* language : {"japanese", "english"}) {
        if (rest.rfind(language, 0) == 0) return lines[i] + " (in the " + language + " folder)";
      }
    }
    return lines[i];
  }
  return std::string();
}
