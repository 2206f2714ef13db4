/*
 * Equality and order both compare folded copies, so they cannot disagree about which names match.
 */
#include "support/name_case.h"

#include <cctype>

#include "support/characters.h"
#include "support/platform.h"

std::string FoldedName(const std::string& name) {
  Platform& platform = CurrentPlatform();
  std::string folded = name;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t end = CharacterEnd(platform, name, at);
    const unsigned char c = static_cast<unsigned char>(name[at]);
    // Folding changes single bytes in place and never the length, which lets SameNameIgnoringCase
    // compare sizes before it folds anything.
    if (end == at + 1 && c < 0x80) folded[at] = static_cast<char>(std::tolower(c));
    at = end;
  }
  return folded;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && FoldedName(a) == FoldedName(b);
}

bool NameLessIgnoringCase::operator()(const std::string& a, const std::string& b) const {
  return FoldedName(a) < FoldedName(b);
}
