// Names as Windows matches them: the letters of plain ASCII in either case.
// A byte from 0x80 up (a CP932 lead or trail byte, a katakana) is compared
// as it is: folding it would take one character for another.
#pragma once

#include <string>

// The byte `c` as it is compared in a name.
[[nodiscard]] unsigned char FoldedNameByte(char c);

// `a` and `b` name the same file.
[[nodiscard]] bool SameNameIgnoringCase(const std::string& a, const std::string& b);

// An order of names in which the names SameNameIgnoringCase matches are
// equivalent (for a map keyed by name as the disk matches it).
struct NameLessIgnoringCase {
  bool operator()(const std::string& a, const std::string& b) const;
};
