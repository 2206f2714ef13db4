// Names as Windows matches them: the letters of plain ASCII in either case.
// Every other character is compared as it is: a katakana byte (0xC1 is not
// a Latin letter) and both bytes of a double-byte character, whose second
// byte may be an ASCII letter (ア is 83 41, ヂ 83 61: folding it would take
// one for the other). The characters come from the one walk over them
// (support/characters.h).
#pragma once

#include <string>

// `name` with each single-byte ASCII letter in lower case.
[[nodiscard]] std::string FoldedName(const std::string& name);

// `a` and `b` name the same file.
[[nodiscard]] bool SameNameIgnoringCase(const std::string& a, const std::string& b);

// An order of names in which the names SameNameIgnoringCase matches are
// equivalent (for a map keyed by name as the disk matches it).
struct NameLessIgnoringCase {
  bool operator()(const std::string& a, const std::string& b) const;
};
