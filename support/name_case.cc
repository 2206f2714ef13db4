#include "support/name_case.h"

#include <algorithm>
#include <cctype>

unsigned char FoldedNameByte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 0x80 ? static_cast<unsigned char>(std::tolower(u)) : u;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldedNameByte(x) == FoldedNameByte(y);
         });
}

bool NameLessIgnoringCase::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return FoldedNameByte(x) < FoldedNameByte(y);
  });
}
