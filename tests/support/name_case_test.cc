// Names as Windows matches them: plain ASCII letters in either case, every
// other byte as it is; the order and the equality agree.
#include "support/name_case.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

TEST(NameCase, FoldsOnlyPlainAsciiLetters) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"Polyvance_Checker.DFA", "polyvance_checker.dfa", true},
      {"config", "CONFIG", true},
      {"", "", true},
      {"config", "config_", false},
      {"a_b", "a-b", false},
      // Full-width A and full-width a (CP932 82 60, 82 81) are two names.
      {"\x82\x60", "\x82\x81", false},
      // Katakana te (83 65) and to (83 67).
      {"\x83\x65.txt", "\x83\x67.txt", false},
      // 0xC1 and 0xE1 are katakana (half-width), not Latin letters.
      {"\xC1", "\xE1", false},
      // Katakana a (83 41) and di (83 61): the second byte of a double-byte
      // character is never folded, though it is an ASCII letter's code.
      {"\x83\x41.ini", "\x83\x61.ini", false},
      {"X\x83\x41", "x\x83\x41", true},
  };
  NameLessIgnoringCase less;
  for (const Case& c : cases) {
    EXPECT_EQ(SameNameIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
    // The order holds the same names equivalent, and no others.
    EXPECT_EQ(!less(c.a, c.b) && !less(c.b, c.a), c.same) << c.a << " / " << c.b;
  }
}

TEST(NameCase, AMapKeyedByNameFindsItInAnyCase) {
  std::map<std::string, std::string, NameLessIgnoringCase> names;
  names.emplace("Config.txt", "Config.txt");
  names.emplace("CONFIG.TXT", "second");
  ASSERT_EQ(names.size(), 1u);
  ASSERT_EQ(names.count("config.TXT"), 1u);
  EXPECT_EQ(names.at("config.TXT"), "Config.txt");
  EXPECT_EQ(names.count("Config.txt~"), 0u);
}

}  // namespace
