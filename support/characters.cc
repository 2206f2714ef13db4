/*
 * The scans start at byte 0 and advance by CharacterEnd, because a byte alone does not tell
 * whether it is the second of a pair.
 */
#include "support/characters.h"

std::size_t CharacterEnd(Platform& platform, const std::string& text, std::size_t begin) {
  const bool doubleByte =
      platform.IsLeadByte(static_cast<unsigned char>(text[begin])) && begin + 1 < text.size();
  return begin + (doubleByte ? 2 : 1);
}

std::size_t LastCharacterStart(Platform& platform, const std::string& text) {
  std::size_t last = text.size();
  for (std::size_t i = 0; i < text.size(); i = CharacterEnd(platform, text, i)) last = i;
  return last;
}

std::size_t CharacterCount(Platform& platform, const std::string& text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i = CharacterEnd(platform, text, i)) ++count;
  return count;
}

bool IsSeparatorAt(Platform& platform, const std::string& text, std::size_t begin) {
  // In 83 5C the character at 0 ends at 2, so the first test fails.
  return CharacterEnd(platform, text, begin) == begin + 1 &&
         (text[begin] == '\\' || text[begin] == '/');
}

std::size_t LastSeparator(Platform& platform, const std::string& text) {
  std::size_t last = std::string::npos;
  // Forward to the end, keeping the latest hit: `C:\ソ\a` gives 5, and the 5C at 4 is stepped over.
  for (std::size_t i = 0; i < text.size(); i = CharacterEnd(platform, text, i)) {
    if (IsSeparatorAt(platform, text, i)) last = i;
  }
  return last;
}
