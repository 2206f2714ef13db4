// The diff of a rewrite: hunks cut and merged as diff -u cuts them, and the
// exact text of a diff through the rule engine, long lines and line ends of
// every kind included, also past one batch of hunk headers.
#include "rules/line_diff.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "rules/rule_engine.h"
#include "tests/common/test_util.h"

namespace {

// --- hunks --------------------------------------------------------------------

struct HunkCase {
  const char* name;
  const char* steps;  // one letter a step: C common, R removed, A added
  std::vector<std::string> headers;
};

void PrintTo(const HunkCase& c, std::ostream* out) { *out << c.name; }

// Two one-line replacements (RA) after ten unchanged lines, 0, 3, 6 and 7
// unchanged lines apart, and ten unchanged lines after them: closer than
// seven they share a hunk, as with diff -u's three lines of context.
const HunkCase kHunkCases[] = {
    {"0 apart", "CCCCCCCCCCRARACCCCCCCCCC", {"@@ -8,8 +8,8 @@\n"}},
    {"3 apart", "CCCCCCCCCCRACCCRACCCCCCCCCC", {"@@ -8,11 +8,11 @@\n"}},
    {"6 apart", "CCCCCCCCCCRACCCCCCRACCCCCCCCCC", {"@@ -8,14 +8,14 @@\n"}},
    {"7 apart", "CCCCCCCCCCRACCCCCCCRACCCCCCCCCC", {"@@ -8,7 +8,7 @@\n", "@@ -16,7 +16,7 @@\n"}},
    {"at both ends, less context", "RCCCCCCCCA", {"@@ -1,4 +1,3 @@\n", "@@ -7,3 +6,4 @@\n"}},
    {"a new file", "AA", {"@@ -0,0 +1,2 @@\n"}},
    {"one line for another", "RA", {"@@ -1 +1 @@\n"}},
    {"lines added inside", "CCCCCAAC", {"@@ -3,4 +3,6 @@\n"}},
    {"lines removed at the end", "CCCCCRR", {"@@ -3,5 +3,3 @@\n"}},
    {"nothing changed", "CCCCC", {}},
};

class HunkTest : public ::testing::TestWithParam<HunkCase> {};

TEST_P(HunkTest, CutAndMergedAsDiffU) {
  HunkPlanner planner;
  for (const char* step = GetParam().steps; *step != '\0'; ++step) {
    planner.Step(*step == 'C'   ? DiffStep::kCommon
                 : *step == 'R' ? DiffStep::kRemoved
                                : DiffStep::kAdded);
  }
  planner.Finish();
  std::vector<std::string> headers;
  for (const Hunk& hunk : planner.Kept()) headers.push_back(HunkHeader(hunk));
  EXPECT_EQ(headers, GetParam().headers);
  EXPECT_EQ(planner.HunkCount(), GetParam().headers.size());
}

INSTANTIATE_TEST_SUITE_P(Steps, HunkTest, ::testing::ValuesIn(kHunkCases), ByCaseName());

// --- whole diffs through the rule engine ---------------------------------------

class StringSink : public ByteSink {
 public:
  void Put(const char* data, std::size_t size) override { text.append(data, size); }
  std::string text;
};

// "T" becomes "N"; "K" stays and "added" follows it; every other line is
// copied as ApplyRule copies it.
int Replace(CRuleEngine&, const std::string&, const std::string&, LineReader&, LineWriter& output) {
  output.WriteLine("N");
  return 0;
}
int Keep(CRuleEngine&, const std::string&, const std::string& line, LineReader&,
         LineWriter& output) {
  output.WriteLine(line);
  output.WriteLine("added");
  return 0;
}

class FileDiffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(engine_.RegisterRows({{1, "f", "T", &Replace}, {2, "f", "K", &Keep}}), 0);
  }
  std::string Diff(const std::string& bytes) {
    WriteFileBytes(path_, bytes);
    StringSink out;
    const DiffFile file{path_, true, "dir/f"};
    EXPECT_EQ(WriteFileDiff(
                  file,
                  [this](LineReader& in, LineWriter& output) {
                    return ApplyRule(engine_, "f", in, output) == ApplyRuleResult::kOk;
                  },
                  out),
              DiffResult::kDone);
    return out.text;
  }

  CRuleEngine engine_;
  TempDir temp_;
  std::string path_ = temp_ / "f";
};

TEST_F(FileDiffTest, LongLinesAndLineEndsKeepTheirBytes) {
  // A line of 100,000 bytes as context (longer than the reader holds and
  // than its buffer), a bare LF line, a CR inside a line, a CR before CR
  // LF, and a last line without a line end.
  const std::string longLine(100000, 'L');
  const std::string before =
      "a\r\n" + longLine + "\r\nT\r\nb\nc\rd\r\ne\r\r\nK\r\nf\r\ng\r\nh\r\ni";
  const std::string diff = Diff(before);
  EXPECT_EQ(diff,
            "--- a/dir/f\n+++ b/dir/f\n@@ -1,11 +1,12 @@\n a\r\n " + longLine +
                "\r\n-T\r\n+N\r\n-b\n+b\r\n c\rd\r\n e\r\r\n K\r\n+added\r\n f\r\n g\r\n h\r\n"
                "-i\n\\ No newline at end of file\n+i\r\n");
  // A bare LF after the long line: its copy is printed from the file too.
  const std::string lf = Diff("x\r\n" + longLine + "\nz\r\n");
  EXPECT_EQ(lf, "--- a/dir/f\n+++ b/dir/f\n@@ -1,3 +1,3 @@\n x\r\n-" + longLine + "\n+" + longLine +
                    "\r\n z\r\n");
  EXPECT_EQ(Diff("x\r\ny\r\n"), "");
}

TEST_F(FileDiffTest, MoreHunksThanOneBatchAreAllPrinted) {
  // Every eighth line ends in a bare LF: one hunk each, seven unchanged
  // lines apart.
  const std::size_t kBlocks = kHunksPerBatch + 300;
  std::string before;
  std::string expected = "--- a/dir/f\n+++ b/dir/f\n";
  for (std::size_t i = 0; i < kBlocks; ++i) {
    const std::string line = "x" + std::to_string(i);
    before += "c\r\nc\r\nc\r\nc\r\nc\r\nc\r\nc\r\n" + line + "\n";
    const std::size_t number = 8 * i + 8;
    const std::size_t after = i + 1 < kBlocks ? 3 : 0;
    expected += "@@ -" + std::to_string(number - 3) + "," + std::to_string(4 + after) + " +" +
                std::to_string(number - 3) + "," + std::to_string(4 + after) + " @@\n";
    expected += " c\r\n c\r\n c\r\n-" + line + "\n+" + line + "\r\n";
    if (after != 0) expected += " c\r\n c\r\n c\r\n";
  }
  EXPECT_EQ(Diff(before) == expected, true);
}

TEST_F(FileDiffTest, AFailedRuleIsNoDiff) {
  WriteFileBytes(path_, "a\r\n");
  StringSink out;
  const DiffFile file{path_, true, "dir/f"};
  EXPECT_EQ(WriteFileDiff(
                file, [](LineReader&, LineWriter&) { return false; }, out),
            DiffResult::kRuleFailed);
  EXPECT_EQ(out.text, "");
  const DiffFile missing{temp_ / "none", true, "dir/none"};
  EXPECT_EQ(CheckRewrite(missing, [](LineReader&, LineWriter&) { return true; }),
            DiffResult::kUnreadable);
}

}  // namespace
