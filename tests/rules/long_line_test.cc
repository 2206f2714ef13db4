// Lines longer than any line a rule compares with: the engine streams them
// through without holding them whole, and every rewrite comes out byte for
// byte as it does with a short line in their place.
//
// Each case is a file with "@" standing for one line. It is rewritten once
// with a short stand-in there and once with a long line; the results must be
// the same, where the long line takes the stand-in's place in the output
// (a line the rules copy) or vanishes like it (a line an action consumes).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "rules/rule_engine.h"
#include "rules/rule_set.h"
#include "support/line_io.h"
#include "tests/rules/rule_test_support.h"

namespace {

constexpr const char* kChecker = "Polyvance_for_NX_Checker.dfa";
constexpr const char* kSettings = "orv_plugin.ini";

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

struct LongLineCase {
  const char* name;
  const char* fileKey;
  bool bEnglish;
  std::string file;     // "@" marks the line under test
  std::string start;    // how that line begins; the long one goes on with 'x'
  std::string standIn;  // the short line in its place for the reference run
};

const std::string kLayerPrefix = "    ( String )  layer_exp:";
const std::string kLabelPrefix = "    ( String )         configure_checker_label:";
const std::string kConfigureRest =
    "    ( Any Uncached )   configure_checker_func: \n        @{\n"
    "           QelConfigureChecker( 1 );\n        };\n";

const LongLineCase kCases[] = {
    {"copied between lines", kChecker, true, "a\r\n@\r\nb\r\n", "plain ", "STAND-IN"},
    {"copied, last line without LF", kChecker, true, "a\n@", "", "STAND-IN"},
    {"copied with bare LF", kSettings, true, "@\n[UFUNC2KTX]\n", "", "STAND-IN"},
    {"begins with a trigger line", kSettings, true, "@\r\nx\r\n", "[UFUNC2KTX]", "STAND-IN"},
    {"begins with the version line", kChecker, true, "@\r\n",
     "    Polyvance for NX( Ver6.0.0 ) Checker", "STAND-IN"},
    {"copied with CP932 bytes", kChecker, false, "@\r\n", "\x83\x5C\x95\x5C", "STAND-IN"},
    {"CR CR LF kept", kChecker, true, "@\r\r\nz\r\n", "", "STAND-IN"},
    // Consumed by actions: the stand-in behaves as the long line must.
    {"the layer expression of rule 400", kChecker, true, "# # # 400\r\n@\r\nafter\r\n",
     kLayerPrefix, kLayerPrefix + " \"1\";"},
    {"a wrong line after rule 400 fails", kChecker, true, "# # # 400\r\n@\r\nafter\r\n",
     "    ( String )  layer_ex", "    ( String )  layer_ex"},
    {"a damaged japanese label of rule 375", kChecker, false,
     "    ( Any Parameter )  configure_checker: {\" \"};\r\n@\r\n" + kConfigureRest + "end\r\n",
     kLabelPrefix, kLabelPrefix + " \"?\";"},
    {"an english label of rule 375 is no label", kChecker, true,
     "    ( Any Parameter )  configure_checker: {\" \"};\r\n@\r\n" + kConfigureRest,
     "    ( String )         configure_checker_label: \"Configure Checker\";",
     "    ( String )         configure_checker_label: \"Configure Checker\";x"},
    {"inside the description block", kChecker, true, "Checks' Description:\r\n@\r\n#-\r\nafter\r\n",
     "    text", "    text"},
    {"a long line beginning with the block's end", kChecker, true,
     "Checks' Description:\r\n@\r\n#-\r\nafter\r\n", "#-", "#--"},
    {"after the check rule block's marker", kChecker, true, "# # # 450\r\n@\r\nmore\r\n@\r\n", "",
     "eaten"},
};

TEST(RuleEngineLongLines, ComeOutAsWithAShortLineInTheirPlace) {
  for (const std::size_t length :
       {kLongestHeldLine + 1, kLongestHeldLine + 2, kLongestHeldLine + 3, std::size_t{200000}}) {
    for (const LongLineCase& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(length) + " bytes");
      std::string longLine = c.start;
      longLine.resize(length, 'x');
      const FileRewrite reference =
          RewriteFile(c.fileKey, ReplaceAll(c.file, "@", c.standIn), c.bEnglish);
      const FileRewrite rewrite =
          RewriteFile(c.fileKey, ReplaceAll(c.file, "@", longLine), c.bEnglish);
      EXPECT_EQ(reference.nResult, rewrite.nResult);
      EXPECT_EQ(reference.applied, rewrite.applied);
      EXPECT_EQ(reference.strLog, rewrite.strLog);
      EXPECT_FALSE(rewrite.bCopyLeft);
      if (reference.nResult == 0) {
        const std::string expected = ReplaceAll(reference.strOutput, c.standIn, longLine);
        EXPECT_EQ(expected.size(), rewrite.strOutput.size());
        EXPECT_TRUE(expected == rewrite.strOutput);
      } else {
        // A failed rewrite puts the original back as it was.
        EXPECT_TRUE(ReplaceAll(c.file, "@", longLine) == rewrite.strOutput);
      }
    }
  }
}

// What the reader holds whole must take in every line a rule compares with.
TEST(RuleEngineLongLines, EveryTriggerLineIsHeldWhole) {
  for (const RuleRow& row : RuleTable()) {
    EXPECT_LE(row.strLine.size(), kLongestHeldLine) << row.nId;
  }
  EXPECT_LE(CheckerVersionLine().size(), kLongestHeldLine);
}

}  // namespace
