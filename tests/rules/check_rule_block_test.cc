// Rule 450: the check rule block that ends the checker class file.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/rules/rule_test_support.h"

namespace {

constexpr const char* kChecker = "Polyvance_for_NX_Checker.dfa";

// Per line, line 1 first: byte length, leading spaces, trailing spaces.
struct LineShape {
  std::size_t length;
  std::size_t leading;
  std::size_t trailing;
};

// The shape of the five lines of PDQ child N (N from 2 to 15); the first
// line's length is given per child.
std::vector<LineShape> PdqChild(std::size_t firstLength) {
  return {{firstLength, 4, 0}, {67, 24, 0}, {69, 24, 0}, {69, 24, 0}, {25, 23, 0}};
}

std::vector<LineShape> ExpectedShapes() {
  std::vector<LineShape> shapes = {{70, 4, 4}, {67, 24, 0}, {69, 24, 0}, {69, 24, 0}, {24, 22, 0}};
  for (std::size_t first : {67, 69, 81, 69, 64, 65, 77, 80, 75, 74, 68, 68, 78}) {
    const std::vector<LineShape> child = PdqChild(first);
    shapes.insert(shapes.end(), child.begin(), child.end());
  }
  const std::vector<LineShape> rest = {
      {45, 3, 0},  {62, 3, 0},  {67, 25, 1}, {67, 25, 0}, {67, 25, 0}, {67, 25, 0}, {27, 25, 0},
      {70, 4, 0},  {67, 24, 0}, {69, 24, 0}, {69, 24, 0}, {25, 23, 0}, {80, 4, 0},  {68, 29, 0},
      {58, 29, 0}, {68, 29, 0}, {29, 27, 0}, {77, 4, 0},  {68, 29, 0}, {58, 29, 0}, {68, 29, 0},
      {29, 27, 0}, {81, 4, 0},  {69, 27, 0}, {71, 27, 0}, {71, 27, 0}, {27, 25, 0}};
  shapes.insert(shapes.end(), rest.begin(), rest.end());
  return shapes;
}

std::vector<std::string> WrittenBlock(bool bEnglish) {
  const FileRewrite rewrite = RewriteFile(kChecker, "# # # 450", bEnglish);
  EXPECT_EQ(rewrite.nResult, 0);
  EXPECT_EQ(rewrite.applied, std::set<int>{450});
  return SplitCrLf(rewrite.strOutput);
}

TEST(CheckRuleBlock, NinetySevenLinesWithTheirSpacing) {
  const std::vector<std::string> lines = WrittenBlock(true);
  const std::vector<LineShape> shapes = ExpectedShapes();
  ASSERT_EQ(shapes.size(), 97u);
  ASSERT_EQ(lines.size(), 97u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + lines[i]);
    const std::string& line = lines[i];
    EXPECT_EQ(line.size(), shapes[i].length);
    const std::size_t firstText = line.find_first_not_of(' ');
    ASSERT_NE(firstText, std::string::npos);
    EXPECT_EQ(firstText, shapes[i].leading);
    EXPECT_EQ(line.size() - 1 - line.find_last_not_of(' '), shapes[i].trailing);
  }
}

// The shapes above miss a changed letter; the fingerprint of the whole
// written block (CR LF line ends) does not. Both figures were taken from the
// client's block outside this code.
TEST(CheckRuleBlock, WholeBlockByteForByte) {
  const std::string written = CrLf(WrittenBlock(true));
  EXPECT_EQ(written.size(), 6042u);
  EXPECT_EQ(Fnv1a64(written), 0xaec48c920d91b563u) << written;
}

TEST(CheckRuleBlock, LinesThatShowTheLayout) {
  const std::vector<std::string> lines = WrittenBlock(true);
  ASSERT_EQ(lines.size(), 97u);
  EXPECT_EQ(lines[0], "    (Child) %Cnut1:  { Class;                 %qel_log_tiny_curve;    ");
  EXPECT_EQ(lines[2], "                        result_list1;         nth(59, prolistlist: );");
  EXPECT_EQ(lines[45],
            "    (Child) %Cnut10: { Class;                 %qel_log_nontangent_segments;");
  EXPECT_EQ(lines[70], "   ( Boolean )   %PostCheck_Disabled?: FALSE;");
  EXPECT_EQ(lines[72], "                         Disabled?;         %PostCheck_Disabled?:; ");
  EXPECT_EQ(lines[79], "                        result_list15;        nth(31, prolistlist: );");
  EXPECT_EQ(lines[82],
            "    ( Child ) %FeatureTol: { Class;            %qel_tolerance_check_feature_tol;");
  EXPECT_EQ(lines[94], "                           PreCheck_list3;      nth( 1, prolistlist: );");
  EXPECT_EQ(lines[96], "                         };");
  // Every PDQ child N takes its lists from entries 61 - 2N and 62 - 2N.
  const int children[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  for (int n : children) {
    const std::string& result = lines[static_cast<std::size_t>(5 * (n - 1) + 2)];
    EXPECT_NE(result.find("result_list" + std::to_string(n) + ";"), std::string::npos) << n;
    EXPECT_NE(result.find("nth(" + std::to_string(61 - 2 * n) + ","), std::string::npos) << n;
  }
}

TEST(CheckRuleBlock, SameBytesInBothLanguages) {
  EXPECT_EQ(WrittenBlock(true), WrittenBlock(false));
}

TEST(CheckRuleBlock, EverythingAfterTheMarkerIsReplaced) {
  const std::vector<std::string> block = WrittenBlock(true);
  // Later triggers of the same file, a second marker and a last line without
  // line end all go with the rest.
  const std::string input =
      "before\r\n# # # 450\r\nold child\n"
      "DefClass: %A_Polyvance_for_NX_Checker ( %ug_base_checker_profile );\n"
      "# # # 450\n# # # 400\n    ( String )  layer_exp: \"1\";\nlast";
  for (bool bEnglish : {true, false}) {
    SCOPED_TRACE(bEnglish ? "english" : "japanese");
    std::vector<std::string> expected = {"before"};
    expected.insert(expected.end(), block.begin(), block.end());
    const FileRewrite rewrite = RewriteFile(kChecker, input, bEnglish);
    EXPECT_EQ(rewrite.nResult, 0);
    EXPECT_EQ(rewrite.strOutput, CrLf(expected));
    EXPECT_EQ(rewrite.applied, std::set<int>{450});
    const std::string kEnd = "                         };\r\n";
    EXPECT_EQ(rewrite.strOutput.substr(rewrite.strOutput.size() - kEnd.size()), kEnd);
  }
}

}  // namespace
