// The character walk over CP932 text: where characters end and begin, with
// the 0x5C second bytes of ソ (83 5C) and 表 (95 5C) and a lead byte that has
// no second byte.
#include "support/characters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/platform.h"

namespace {

struct WalkCase {
  const char* what;
  std::string text;
  std::vector<std::size_t> starts;  // where each character begins
  std::size_t lastSeparator;        // npos when there is none
};

const std::size_t npos = std::string::npos;

std::vector<WalkCase> Cases() {
  return {
      {"empty", "", {}, npos},
      {"ASCII path", "a\\b/c", {0, 1, 2, 3, 4}, 3},
      {"ソ ends in 0x5C", "\x83\x5C", {0}, npos},
      {"表 then a separator", "\x95\x5C\\x", {0, 2, 3}, 2},
      {"folder ソ\\ and its 0x5C", "d\\\x83\x5C\\", {0, 1, 2, 4}, 4},
      {"a lead byte at the very end", "ab\x83", {0, 1, 2}, npos},
      {"half-width katakana is one byte", "\xB1\\", {0, 1}, 1},
  };
}

TEST(CharacterWalk, FindsEveryCharacterAndTheLastSeparator) {
  Platform& platform = TheRealPlatform();
  for (const WalkCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < c.text.size(); i = CharacterEnd(platform, c.text, i)) {
      starts.push_back(i);
    }
    EXPECT_EQ(c.starts, starts);
    EXPECT_EQ(c.starts.size(), CharacterCount(platform, c.text));
    EXPECT_EQ(c.starts.empty() ? c.text.size() : c.starts.back(),
              LastCharacterStart(platform, c.text));
    EXPECT_EQ(c.lastSeparator, LastSeparator(platform, c.text));
  }
}

TEST(CharacterWalk, ASecondByteIsNeverASeparator) {
  Platform& platform = TheRealPlatform();
  const std::string text = "\x83\x5C";  // ソ
  EXPECT_FALSE(IsSeparatorAt(platform, text, 0));
  EXPECT_TRUE(IsSeparatorAt(platform, std::string("\\"), 0));
  EXPECT_TRUE(IsSeparatorAt(platform, std::string("/"), 0));
}

}  // namespace
