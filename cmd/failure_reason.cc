#include "cmd/failure_reason.h"

#include <cctype>

namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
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
// is not writable", "... is too long"). A progress line holds none of them,
// except a rule's success line, whose trigger text may hold anything.
bool IsFailureLine(const std::string& line) {
  if (EndsWith(line, " succeeded")) return false;
  const std::string lower = Lowered(line);
  for (const char* word : {"fail", "doesn't exist", " dir exist", "is read-only",
                           "not writable", "too long"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string InnermostFailureLine(const std::string& messages) {
  std::size_t begin = 0;
  while (begin < messages.size()) {
    std::size_t end = messages.find('\n', begin);
    if (end == std::string::npos) end = messages.size();
    std::string line = messages.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (IsFailureLine(line)) return line;
    begin = end + 1;
  }
  return std::string();
}
