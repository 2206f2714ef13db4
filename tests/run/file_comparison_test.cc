// The one comparison of a copy with its original: every byte, the length on
// either side and the read-only attribute count, in files longer than one
// piece of reading too, and however the copy's reads come in pieces.
#include "run/backup/file_comparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/common/test_util.h"

namespace {

// Bytes longer than one piece the comparison reads, so that a difference
// past the first piece or in the length must still be seen.
std::string LongBytes() {
  std::string bytes;
  for (int i = 0; i < 150000; ++i) bytes += static_cast<char>(i * 31 + 7);
  return bytes;
}

TEST(CompareFiles, SeesEveryByteTheLengthAndTheReadOnlyAttribute) {
  const std::string longBytes = LongBytes();
  std::string lastByteOff = longBytes;
  lastByteOff.back() = static_cast<char>(lastByteOff.back() ^ 1);
  struct Case {
    const char* what;
    std::string original;
    std::string copy;
    bool copyReadOnly;
    Comparison expected;
  };
  const Case cases[] = {
      {"same short", "abc\r\n", "abc\r\n", false, Comparison::kSame},
      {"same long", longBytes, longBytes, false, Comparison::kSame},
      {"both empty", "", "", false, Comparison::kSame},
      {"copy empty", "a", "", false, Comparison::kDifferent},
      {"copy shorter", longBytes, longBytes.substr(0, longBytes.size() - 1), false,
       Comparison::kDifferent},
      {"copy longer", longBytes, longBytes + "x", false, Comparison::kDifferent},
      {"last byte of a long file", longBytes, lastByteOff, false, Comparison::kDifferent},
      {"copy read-only", "abc", "abc", true, Comparison::kDifferent},
  };
  for (const Case& c : cases) {
    TempDir temp;
    WriteFileBytes(temp / "original", c.original);
    WriteFileBytes(temp / "copy", c.copy);
    if (c.copyReadOnly) SetReadOnlyAttribute(temp / "copy");
    EXPECT_EQ(CompareFiles(CurrentPlatform(), temp / "original", temp / "copy"), c.expected)
        << c.what;
  }
}

TEST(CompareFiles, AMissingCopyDiffersAndAMissingOriginalIsUnreadable) {
  TempDir temp;
  WriteFileBytes(temp / "file", "abc");
  MakeDirs(temp / "folder");
  Platform& platform = CurrentPlatform();
  EXPECT_EQ(CompareFiles(platform, temp / "file", temp / "absent"), Comparison::kDifferent);
  EXPECT_EQ(CompareFiles(platform, temp / "file", temp / "folder"), Comparison::kDifferent);
  EXPECT_EQ(CompareFiles(platform, temp / "absent", temp / "file"), Comparison::kUnreadable);
}

// A copy given out a few bytes at a time, or one whose reading fails.
TEST(CompareBytes, TakesTheCopyInAnyPiecesAndRefusesOneThatCannotBeRead) {
  const std::string bytes = LongBytes();
  TempDir temp;
  WriteFileBytes(temp / "original", bytes);
  Platform& platform = CurrentPlatform();
  struct Case {
    const char* what;
    std::string copy;
    std::size_t piece;
    bool failsHalfWay;
    Comparison expected;
  };
  const Case cases[] = {
      {"one byte at a time", bytes, 1, false, Comparison::kSame},
      {"odd pieces", bytes, 4093, false, Comparison::kSame},
      {"shorter in pieces", bytes.substr(0, 70000), 7, false, Comparison::kDifferent},
      {"longer in pieces", bytes + "!", 7, false, Comparison::kDifferent},
      {"failing half way", bytes, 4093, true, Comparison::kDifferent},
  };
  for (const Case& c : cases) {
    const FileHandle original = platform.OpenForRead(temp / "original");
    ASSERT_NE(original, kNoFile);
    std::size_t given = 0;
    const Comparison result = CompareBytes(platform, original, [&](char* into, std::size_t size) {
      if (c.failsHalfWay && given >= c.copy.size() / 2) return -1LL;
      const std::size_t count = std::min({size, c.piece, c.copy.size() - given});
      c.copy.copy(into, count, given);
      given += count;
      return static_cast<long long>(count);
    });
    platform.CloseFile(original);
    EXPECT_EQ(result, c.expected) << c.what;
  }
}

}  // namespace
