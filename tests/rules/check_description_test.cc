// Rule 300: the description block of the checker class file.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/rules/rule_test_support.h"

namespace {

constexpr const char* kChecker = "Polyvance_for_NX_Checker.dfa";
constexpr const char* kTrigger = "Checks' Description:";

// Byte lengths of the lines of each text, line 1 first.
const std::vector<std::size_t> kEnglishLengths = {
    20, 0,   47, 61,  36,  0,  56, 91, 128, 47,  0,  53, 25, 53,  35, 65,  17, 104, 20, 65,
    31, 115, 25, 105, 20,  78, 21, 85, 28,  114, 31, 84, 27, 103, 26, 108, 38, 54,  38, 112,
    30, 75,  21, 136, 105, 0,  53, 49, 53,  23,  82, 20, 69, 23,  80, 0,   60, 2};
const std::vector<std::size_t> kJapaneseLengths = {
    20, 0,  30, 70, 29, 26,  0,   48, 95, 107, 0,  53,  13, 53,  33,  55, 26, 87, 22,
    60, 24, 95, 30, 89, 22,  115, 18, 89, 28,  86, 20,  81, 25,  102, 31, 86, 40, 104,
    42, 84, 21, 95, 19, 154, 0,   53, 27, 53,  28, 125, 22, 117, 36,  97, 0,  60, 2};

// The written block of a pass: the output of a file that holds nothing but
// the trigger and an empty block.
std::vector<std::string> WrittenBlock(bool bEnglish) {
  const FileRewrite rewrite = RewriteFile(kChecker, CrLf({kTrigger, "#-"}), bEnglish);
  EXPECT_EQ(rewrite.nResult, 0);
  EXPECT_EQ(rewrite.applied, std::set<int>{300});
  return SplitCrLf(rewrite.strOutput);
}

TEST(CheckDescription, EveryLineHasItsLengthInBothLanguages) {
  for (bool bEnglish : {true, false}) {
    SCOPED_TRACE(bEnglish ? "english" : "japanese");
    const std::vector<std::size_t>& lengths = bEnglish ? kEnglishLengths : kJapaneseLengths;
    const std::vector<std::string> lines = WrittenBlock(bEnglish);
    ASSERT_EQ(lines.size(), bEnglish ? 58u : 57u);
    ASSERT_EQ(lengths.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].size(), lengths[i]) << "line " << i + 1 << ": " << lines[i];
    }
    EXPECT_EQ(lines.front(), kTrigger);
    EXPECT_EQ(lines.back(), "#-");
    EXPECT_EQ(lines[lines.size() - 2],
              "    This file is not allowed to be modified by the end user.");
  }
}

// The lengths above miss a changed letter; the fingerprint of the whole
// written block (CP932 bytes, CR LF line ends) does not. Both figures were
// taken from the client's texts with an independent CP932 encoder.
TEST(CheckDescription, WholeTextOfEachLanguageByteForByte) {
  const struct {
    bool bEnglish;
    std::size_t bytes;
    std::uint64_t fingerprint;
  } cases[] = {
      {true, 3163, 0x17183a918a2eb10cu},
      {false, 3061, 0xc920425efa2bd5c3u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bEnglish ? "english" : "japanese");
    const std::string written = CrLf(WrittenBlock(c.bEnglish));
    EXPECT_EQ(written.size(), c.bytes);
    EXPECT_EQ(Fnv1a64(written), c.fingerprint) << written;
  }
}

TEST(CheckDescription, EnglishLinesThatShowTheLayout) {
  const std::vector<std::string> lines = WrittenBlock(true);
  ASSERT_EQ(lines.size(), 58u);
  EXPECT_EQ(lines[7],
            "    A model that does not meet all of 1-14 criteria is judged to be \"Failed\" by "
            "Check-mate.");
  EXPECT_EQ(lines[11], "    " + std::string(49, '-'));
  EXPECT_EQ(lines[12], "    15 PDQ check criteria");
  EXPECT_EQ(lines[42], "    15 Embedded Faces");
  EXPECT_EQ(lines[44],
            "           When n faces overlap, problems are detected under these conditions: "
            "nC2=n!/(n-2)!2! instances.");
  EXPECT_EQ(lines[47], "    3 tolerance check criteria (Warning criteria)");
}

TEST(CheckDescription, JapaneseLinesAreCp932Bytes) {
  const std::vector<std::string> japanese = WrittenBlock(false);
  const std::vector<std::string> english = WrittenBlock(true);
  ASSERT_EQ(japanese.size(), 57u);
  ASSERT_EQ(english.size(), 58u);
  // データ品質基準とは、
  EXPECT_EQ(japanese[2],
            "    Tarvik\x83\x66\x81\x5B\x83\x5E\x95\x69\x8E\xBF\x8A\xEE\x8F\x80\x82\xC6\x82\xCD"
            "\x81\x41");
  EXPECT_EQ(japanese[12], "    PDQ15\x8D\x80\x96\xDA");  // 項目
  // 微小曲線/セグメント（曲線）
  EXPECT_EQ(japanese[14],
            "    1 \x94\xF7\x8F\xAC\x8B\xC8\x90\xFC/\x83\x5A\x83\x4F\x83\x81\x83\x93\x83\x67"
            "\x81\x69\x8B\xC8\x90\xFC\x81\x6A");

  // 構 (0x8D 0x5C) stands in exactly these six description lines.
  std::set<std::size_t> withByte5C;
  for (std::size_t i = 0; i < japanese.size(); ++i) {
    if (japanese[i].find('\x5C') != std::string::npos) {
      withByte5C.insert(i + 1);
      EXPECT_NE(japanese[i].find("\x8D\x5C"), std::string::npos) << i + 1;
    }
  }
  EXPECT_EQ(withByte5C, (std::set<std::size_t>{22, 24, 34, 36, 38, 40}));

  // The frame is shared with the English text, byte for byte.
  const std::pair<std::size_t, std::size_t> same[] = {{1, 1},   {2, 2},   {11, 11}, {12, 12},
                                                      {14, 14}, {45, 46}, {46, 47}, {48, 49},
                                                      {55, 56}, {56, 57}, {57, 58}};
  for (const auto& pair : same) {
    EXPECT_EQ(japanese[pair.first - 1], english[pair.second - 1]) << pair.first;
  }
}

TEST(CheckDescription, OnlyAnExactEndLineEndsTheSkippedBlock) {
  const struct {
    const char* name;
    std::vector<std::string> block;  // the input lines after the trigger
    std::vector<std::string> kept;   // the input lines copied after the text
  } cases[] = {
      {"end line right after the trigger", {"#-", "after"}, {"after"}},
      {"stock block",
       {"  old description", "#- ", " #-", "#--", "# # # 400", "#-", "after", "#-"},
       {"after", "#-"}},
      {"no end line", {"old", "# # # 400", "    ( String )  layer_exp: \"1\";"}, {}},
      {"nothing after the trigger", {}, {}},
  };
  for (bool bEnglish : {true, false}) {
    const std::vector<std::string> text = WrittenBlock(bEnglish);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (bEnglish ? " english" : " japanese"));
      std::vector<std::string> input = {"before", kTrigger};
      input.insert(input.end(), c.block.begin(), c.block.end());
      std::vector<std::string> expected = {"before"};
      expected.insert(expected.end(), text.begin(), text.end());
      expected.insert(expected.end(), c.kept.begin(), c.kept.end());
      const FileRewrite rewrite = RewriteFile(kChecker, CrLf(input), bEnglish);
      EXPECT_EQ(rewrite.nResult, 0);
      EXPECT_EQ(rewrite.strOutput, CrLf(expected));
      // A trigger inside the skipped block is never seen.
      EXPECT_EQ(rewrite.applied, std::set<int>{300});
    }
  }
}

TEST(CheckDescription, EndLineWithoutLineEndEndsTheBlock) {
  const FileRewrite rewrite = RewriteFile(kChecker, "Checks' Description:\nold\n#-", true);
  EXPECT_EQ(rewrite.nResult, 0);
  EXPECT_EQ(rewrite.strOutput, CrLf(WrittenBlock(true)));
}

}  // namespace
