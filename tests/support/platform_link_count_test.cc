// LinkCount by a path, however the path is written: the count of a plain
// file's names, and kReachedThroughLink only where the last name is a link
// (marked or, under Wine, a Unix link shown as the file it points to); a
// link in a folder above is no link of the file's. Windows answers most
// paths from the file's final path alone, and the others by the final path
// of their folder: both ways are walked here.
#include <gtest/gtest.h>

#include <string>

#include "support/platform.h"
#include "tests/common/test_util.h"

namespace {

TEST(PlatformLinkCountTest, OnlyALastNameThatIsALinkCountsAsOne) {
  TempDir dir;
  TempDir outside;
  WriteFileBytes(dir / "real\\plain.txt", "plain\r\n");
  WriteFileBytes(dir / "real\\twice.txt", "twice\r\n");
  ASSERT_TRUE(MakeHardLink(dir / "real\\twice.txt", dir / "real\\second.txt"));
  WriteFileBytes(outside / "elsewhere.txt", "outside\r\n");
  ASSERT_TRUE(MakeSymbolicLink(outside / "elsewhere.txt", dir / "real\\away.txt"));
  ASSERT_TRUE(MakeSymbolicLink(dir / "real\\plain.txt", dir / "real\\beside.txt"));
  ASSERT_TRUE(MakeSymbolicLink(dir / "real", dir / "alias"));
  const struct {
    const char* relative;
    int count;
  } kCases[] = {
      {"real\\plain.txt", 1},
      {"real\\.\\plain.txt", 1},
      {"real\\twice.txt", 2},
      {"real", 1},
      {"real\\absent.txt", 0},
      {"real\\away.txt", Platform::kReachedThroughLink},
      {"real\\beside.txt", Platform::kReachedThroughLink},
      // The link is the folder's, above the file.
      {"alias\\plain.txt", 1},
      {"alias\\away.txt", Platform::kReachedThroughLink},
#ifdef _WIN32
      // Windows finds a name written in another case: not the final path's
      // letters, and no link either.
      {"REAL\\PLAIN.TXT", 1},
      {"real\\AWAY.TXT", Platform::kReachedThroughLink},
      {"ALIAS\\Beside.txt", Platform::kReachedThroughLink},
#endif
  };
  Platform& platform = TheRealPlatform();
  for (const auto& c : kCases) {
    EXPECT_EQ(platform.LinkCount(dir / c.relative), c.count) << c.relative;
  }
  EXPECT_EQ(ReadFileBytes(outside / "elsewhere.txt"), "outside\r\n");
}

}  // namespace
