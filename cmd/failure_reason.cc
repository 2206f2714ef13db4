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

}  // namespace

std::string InnermostFailureLine(const std::string& messages) {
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
