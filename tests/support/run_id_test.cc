// A start's id: 16 hex digits from the system's random source, new at every
// call of NewRunId and one per process for StartId.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/run_id.h"

namespace {

TEST(RunIdTest, EveryIdIsNewAndWellFormed) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string id = NewRunId();
    EXPECT_TRUE(IsRunId(id)) << id;
    EXPECT_TRUE(seen.insert(id).second) << id;
  }
  EXPECT_TRUE(IsRunId(StartId()));
  EXPECT_EQ(&StartId(), &StartId());
  EXPECT_EQ(StartId(), StartId());
}

TEST(RunIdTest, OnlyWhatNewRunIdMakesIsAnId) {
  for (const char* text : {"", "0123456789abcde", "0123456789abcdef0", "0123456789ABCDEF",
                           "0123456789abcdeg", "../../../../etc"}) {
    EXPECT_FALSE(IsRunId(text)) << text;
  }
  EXPECT_TRUE(IsRunId("0123456789abcdef"));
}

}  // namespace
