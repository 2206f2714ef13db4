#include "tests/robustness/sweep_part.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A sweep run in parts must still sweep every call: a call no part takes
// would go untested without any test failing.
TEST(SweepPartTest, ThePartsOfASweepTakeEveryCallExactlyOnce) {
  for (const int count : {1, 2, 3, 7}) {
    for (long n = 1; n <= 50; ++n) {
      int takers = 0;
      for (int index = 1; index <= count; ++index) {
        const std::string value = std::to_string(index) + "/" + std::to_string(count);
        const SweepPart part(value.c_str());
        ASSERT_TRUE(part.Valid()) << value;
        if (part.Takes(n)) ++takers;
      }
      EXPECT_EQ(takers, 1) << "call " << n << " of a sweep in " << count << " parts";
    }
  }
}

TEST(SweepPartTest, NoVariableIsTheWholeSweepAndAValueThatNamesNoPartIsRefused) {
  for (const char* whole : {static_cast<const char*>(nullptr), ""}) {
    const SweepPart part(whole);
    EXPECT_TRUE(part.Valid());
    for (long n = 1; n <= 20; ++n) EXPECT_TRUE(part.Takes(n)) << n;
  }
  for (const char* wrong : {"0/3", "4/3", "3", "1/0", "a/b", "1/3x", "/3", "-1/3", "99999/99999"}) {
    const SweepPart part(wrong);
    EXPECT_FALSE(part.Valid()) << wrong;
    EXPECT_FALSE(part.Takes(1)) << wrong;
  }
}

}  // namespace
