// The twenty rules that replace, add or delete a few lines, each on a small
// file of its own, compared byte for byte.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "rules/rule_set.h"
#include "tests/rules/rule_test_support.h"

namespace {

constexpr const char* kSettings = "orv_plugin.ini";
constexpr const char* kChecker = "Polyvance_for_NX_Checker.dfa";
constexpr const char* kHealer = "Polyvance_for_NX_Healer.dfa";
constexpr const char* kHealerPartial = "Polyvance_for_NX_Healer_Partial.dfa";
constexpr const char* kProfile = "Polyvance_for_NX_Profile.dfa";
constexpr const char* kProfilePartial = "Polyvance_for_NX_Profile_Partial.dfa";

TEST(VersionLines, CheckerVersionLineIsTheStockLine) {
  EXPECT_STREQ(kPluginVersion, "Ver6.0.0");
  EXPECT_EQ(CheckerVersionLine(), "    Polyvance for NX( Ver6.0.0 ) Checker");
  EXPECT_EQ(CheckerVersionLine().size(), 40u);
}

// --- single-line replacements -------------------------------------------

struct SingleLineCase {
  int nId;
  const char* fileKey;
  std::string trigger;
  std::size_t triggerLength;
  std::string written;
  std::size_t writtenLength;
};

const std::vector<SingleLineCase>& SingleLineCases() {
  static const std::vector<SingleLineCase> cases = {
      {100, kChecker, "DefClass: %A_Polyvance_for_NX_Checker ( %ug_base_checker_profile );", 67,
       "DefClass: %A_PDQ_QZ_Checker ( %ug_base_checker_profile );", 57},
      {200, kChecker, "    Polyvance for NX( Ver6.0.0 ) Checker", 40,
       "    Polyvance for NX( Ver6.0.0(t) ) Checker", 43},
      {350, kChecker, "   ( String )    %displayed_name:      \"Polyvance for NX Checker\";", 66,
       "   ( String )    %displayed_name:      \"Polyvance for NX Checker(Tarvik)\";", 74},
      {700, kChecker,
       "( List )  NXPDQ_data: { create_ref_point:, save_csv:, False, csv_folder:, "
       "model_tol_check_type:, layer_exp:, 0 };",
       113,
       "( List )  NXPDQ_data: { create_ref_point:, save_csv:, False, csv_folder:, "
       "model_tol_check_type:, layer_exp:, 1 };",
       113},
      {800, kHealer, "DefClass: %A_Polyvance_for_NX_Healer_Sub ( %ug_base_checker );", 62,
       "DefClass: %A_PDQ_Polyvance_for_NX_Healer ( %ug_base_checker );", 62},
      {850, kHealerPartial,
       "DefClass: %A_Polyvance_for_NX_Healer_Sub_Partial ( %ug_base_checker );", 70,
       "DefClass: %A_PDQ_Polyvance_for_NX_Healer_Partial ( %ug_base_checker );", 70},
      {900, kHealer, "    Polyvance for NX( Ver6.0.0 ) Healer", 39,
       "    Polyvance for NX( Ver6.0.0(t) ) Healer", 42},
      {950, kHealerPartial, "    Polyvance for NX( Ver6.0.0 ) Healer", 39,
       "    Polyvance for NX( Ver6.0.0(t) ) Healer", 42},
      {1000, kHealer, "    ( String )  %test_category:  \"\";", 36,
       "    ( String )  %test_category:  \"Polyvance for NX\";", 52},
      {1025, kHealerPartial, "    ( String )  %test_category:  \"\";", 36,
       "    ( String )  %test_category:  \"Polyvance for NX\";", 52},
      {1200, kHealer,
       "    ( List ) heal_data: { original_model_manager:, save_csv:, csv_folder:, 0, 0 };", 82,
       "    ( List ) heal_data: { original_model_manager:, save_csv:, csv_folder:, 1, 0 };", 82},
      {1250, kHealerPartial,
       "    ( List ) heal_data: { original_model_manager:, save_csv:, csv_folder:, 0, 1 };", 82,
       "    ( List ) heal_data: { original_model_manager:, save_csv:, csv_folder:, 1, 1 };", 82},
      {1300, kProfile, "   ( String )    %test_category:       \"Polyvance for NX\";", 58,
       "   ( String )    %test_category:       \"\";", 42},
      {1350, kProfilePartial, "   ( String )    %test_category:       \"Polyvance for NX\";", 58,
       "   ( String )    %test_category:       \"\";", 42},
  };
  return cases;
}

TEST(SingleLineRules, EachReplacesItsTriggerLineInBothLanguages) {
  for (const SingleLineCase& c : SingleLineCases()) {
    SCOPED_TRACE(c.nId);
    ASSERT_EQ(c.trigger.size(), c.triggerLength);
    ASSERT_EQ(c.written.size(), c.writtenLength);
    for (bool bEnglish : {true, false}) {
      SCOPED_TRACE(bEnglish ? "english" : "japanese");
      const FileRewrite rewrite =
          RewriteFile(c.fileKey, "before\n" + c.trigger + "\nafter\n", bEnglish);
      EXPECT_EQ(rewrite.nResult, 0);
      EXPECT_EQ(rewrite.strOutput, CrLf({"before", c.written, "after"}));
      EXPECT_EQ(rewrite.applied, std::set<int>{c.nId});
    }
  }
}

// A replaced line must never trigger again, or a second pass over a
// configured file would rewrite it twice.
TEST(SingleLineRules, WrittenLineMatchesNoRule) {
  for (const SingleLineCase& c : SingleLineCases()) {
    SCOPED_TRACE(c.nId);
    const FileRewrite rewrite = RewriteFile(c.fileKey, CrLf({c.written}), true);
    EXPECT_EQ(rewrite.nResult, 0);
    EXPECT_EQ(rewrite.strOutput, CrLf({c.written}));
    EXPECT_TRUE(rewrite.applied.empty());
  }
}

// --- lines added after a kept trigger -----------------------------------

TEST(AddedLines, SettingAndOptionListFollowTheirTriggerLine) {
  const struct {
    int nId;
    const char* fileKey;
    std::string trigger;
    std::string added;
    std::size_t addedLength;
  } cases[] = {
      {50, kSettings, "[UFUNC2KTX]", "LayerNumberToConvert=1-20", 25},
      {1100, kHealer, "    ( Integer Parameter ) original_model_manager: 1;",
       "    ( List ) original_model_manager_option: { SUPPRESS, DELETE };", 65},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nId);
    ASSERT_EQ(c.added.size(), c.addedLength);
    const FileRewrite rewrite =
        RewriteFile(c.fileKey, "before\r\n" + c.trigger + "\r\nafter", true);
    EXPECT_EQ(rewrite.nResult, 0);
    EXPECT_EQ(rewrite.strOutput, CrLf({"before", c.trigger, c.added, "after"}));
    EXPECT_EQ(rewrite.applied, std::set<int>{c.nId});
  }
}

// --- rules 1050 and 1075 ------------------------------------------------

TEST(ConfigureHealerEntry, EightLinesWithTheLabelOfThePass) {
  const std::string kJapaneseLabel =
      "    ( String )         configure_healer_label: \""
      "\x83\x71\x81\x5B\x83\x89\x82\xF0\x8D\x5C\x90\xAC"  // ヒーラを構成
      "\";";
  const std::string kEnglishLabel =
      "    ( String )         configure_healer_label: \"Configure Healer\";";
  const struct {
    int nId;
    const char* fileKey;
    std::string trigger;
    std::string displayedName;
    std::size_t displayedNameLength;
  } cases[] = {
      {1050, kHealer, "    ( String )  %displayed_name: \"Polyvance for NX Healer\";",
       "    ( String )  %displayed_name: \"Polyvance for NX Healer(Tarvik)\";", 67},
      {1075, kHealerPartial,
       "    ( String )  %displayed_name: \"Polyvance for NX Partial Healer\";",
       "    ( String )  %displayed_name: \"Polyvance for NX Partial Healer(Tarvik)\";", 75},
  };
  for (const auto& c : cases) {
    for (bool bEnglish : {true, false}) {
      SCOPED_TRACE(std::to_string(c.nId) + (bEnglish ? " english" : " japanese"));
      const std::vector<std::string> entry = {
          c.displayedName,
          "",
          "    ( Any Parameter )  configure_healer: {\" \"};",
          bEnglish ? kEnglishLabel : kJapaneseLabel,
          "    ( Any Uncached )   configure_healer_func: ",
          "        @{",
          "           QelConfigureHealer( 1 );",
          "        };",
      };
      const std::size_t lengths[] = {c.displayedNameLength, 0, 47, bEnglish ? 66u : 62u,
                                     46, 10, 35, 10};
      for (std::size_t i = 0; i < entry.size(); ++i) EXPECT_EQ(entry[i].size(), lengths[i]) << i;

      std::vector<std::string> expected = {"before"};
      expected.insert(expected.end(), entry.begin(), entry.end());
      expected.push_back("after");
      const FileRewrite rewrite =
          RewriteFile(c.fileKey, "before\n" + c.trigger + "\nafter\n", bEnglish);
      EXPECT_EQ(rewrite.nResult, 0);
      EXPECT_EQ(rewrite.strOutput, CrLf(expected));
      EXPECT_EQ(rewrite.applied, std::set<int>{c.nId});
    }
  }
}

// --- rule 375 -----------------------------------------------------------

const std::string kConfigureChecker = "    ( Any Parameter )  configure_checker: {\" \"};";
const std::string kEnglishCheckerLabel =
    "    ( String )         configure_checker_label: \"Configure Checker\";";
const std::string kJapaneseCheckerLabel =
    "    ( String )         configure_checker_label: \""
    "\x83\x60\x83\x46\x83\x62\x83\x4A\x82\xF0\x8D\x5C\x90\xAC"  // チェッカを構成
    "\";";
const std::string kCheckerFunc = "    ( Any Uncached )   configure_checker_func: ";
const std::string kOpen = "        @{";
const std::string kCall = "           QelConfigureChecker( 1 );";
const std::string kClose = "        };";

std::vector<std::string> CheckerEntryAfterTrigger(const std::string& label) {
  return {label, kCheckerFunc, kOpen, kCall, kClose};
}

TEST(ConfigureCheckerRemoval, WellFormedEntryLeavesNothingBehind) {
  ASSERT_EQ(kConfigureChecker.size(), 48u);
  ASSERT_EQ(kEnglishCheckerLabel.size(), 68u);
  ASSERT_EQ(kJapaneseCheckerLabel.size(), 65u);
  ASSERT_EQ(kCheckerFunc.size(), 47u);
  ASSERT_EQ(kCall.size(), 36u);
  const struct {
    const char* name;
    bool bEnglish;
    std::string label;
    std::string log;
  } cases[] = {
      {"english", true, kEnglishCheckerLabel, ""},
      {"japanese", false, kJapaneseCheckerLabel, ""},
      // Damaged CP932 text, or the english label, behind the japanese
      // prefix: tolerated with a note in the log.
      {"japanese, corrupted label", false,
       "    ( String )         configure_checker_label: \"\x83\x60\x3F\x3F\";",
       "Detected Japanese character corruption and ignored\n"},
      {"japanese, english label", false, kEnglishCheckerLabel,
       "Detected Japanese character corruption and ignored\n"},
      {"japanese, bare prefix", false, "    ( String )         configure_checker_label:",
       "Detected Japanese character corruption and ignored\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> input = {"before", kConfigureChecker};
    for (const std::string& line : CheckerEntryAfterTrigger(c.label)) input.push_back(line);
    input.push_back("after");
    const FileRewrite rewrite = RewriteFile(kChecker, CrLf(input), c.bEnglish);
    EXPECT_EQ(rewrite.nResult, 0);
    EXPECT_EQ(rewrite.strOutput, CrLf({"before", "after"}));
    EXPECT_EQ(rewrite.applied, std::set<int>{375});
    EXPECT_EQ(rewrite.strLog,
              c.log + "ApplyRule " + kConfigureChecker + " succeeded\n");
  }
}

// --- failures of rules 375 and 400 --------------------------------------

TEST(FailingRules, CodeAndAssertionTextForEachBrokenInput) {
  const std::string k375Label10En =
      "strIn == \"    ( String )         configure_checker_label: \\\"Configure Checker\\\";\"";
  const std::string k375Label10Ja =
      "strIn.substr(0,47) == \"    ( String )         configure_checker_label:\"";
  const std::string k375Func20 = "strIn == \"    ( Any Uncached )   configure_checker_func: \"";
  const std::string k375Open30 = "strIn == \"        @{\"";
  const std::string k375Call40 = "strIn == \"           QelConfigureChecker( 1 );\"";
  const std::string k375Close50 = "strIn == \"        };\"";
  const std::string k400 = "strIn.substr( 0, 26 ) == \"    ( String )  layer_exp:\"";
  const std::string kLayer = "    ( String )  layer_exp:";

  const struct {
    const char* name;
    std::string trigger;
    bool bEnglish;
    std::vector<std::string> after;
    int nCode;
    std::string expression;
    std::size_t nLeft;  // input lines the action must not have consumed
  } cases[] = {
      {"375 english, japanese label", kConfigureChecker, true,
       CheckerEntryAfterTrigger(kJapaneseCheckerLabel), 10, k375Label10En, 4},
      {"375 english, label with trailing blank", kConfigureChecker, true,
       CheckerEntryAfterTrigger(kEnglishCheckerLabel + " "), 10, k375Label10En, 4},
      {"375 japanese, prefix one blank short", kConfigureChecker, false,
       CheckerEntryAfterTrigger("    ( String )        configure_checker_label: \"x\";"), 10,
       k375Label10Ja, 4},
      {"375 file ends after the trigger", kConfigureChecker, false, {}, 10, k375Label10Ja, 0},
      {"375 english, file ends after the trigger", kConfigureChecker, true, {}, 10,
       k375Label10En, 0},
      {"375 func line", kConfigureChecker, true,
       {kEnglishCheckerLabel, kCheckerFunc.substr(0, 46), kOpen, kCall, kClose}, 20, k375Func20,
       3},
      {"375 open brace", kConfigureChecker, false,
       {kJapaneseCheckerLabel, kCheckerFunc, "        @{ ", kCall, kClose}, 30, k375Open30, 2},
      {"375 call line", kConfigureChecker, true,
       {kEnglishCheckerLabel, kCheckerFunc, kOpen, "           QelConfigureChecker( 0 );", kClose},
       40, k375Call40, 1},
      {"375 file ends after the open brace", kConfigureChecker, true,
       {kEnglishCheckerLabel, kCheckerFunc, kOpen}, 40, k375Call40, 0},
      {"375 close brace", kConfigureChecker, true,
       {kEnglishCheckerLabel, kCheckerFunc, kOpen, kCall, "        }", "next"}, 50, k375Close50,
       1},
      {"375 file ends before the close brace", kConfigureChecker, false,
       {kJapaneseCheckerLabel, kCheckerFunc, kOpen, kCall}, 50, k375Close50, 0},
      {"400 one blank short", "# # # 400", true, {"    ( String ) layer_exp: \"1\";", "next"}, 10,
       k400, 1},
      {"400 prefix cut short", "# # # 400", false, {kLayer.substr(0, 25)}, 10, k400, 0},
      {"400 blank line", "# # # 400", true, {"", kLayer}, 10, k400, 1},
      {"400 file ends after the marker", "# # # 400", false, {}, 10, k400, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ActionRun run = RunAction(kChecker, c.trigger, CrLf(c.after), c.bEnglish);
    EXPECT_EQ(run.nCode, c.nCode);
    EXPECT_EQ(run.strWritten, "");
    EXPECT_TRUE(run.applied.empty());
    EXPECT_EQ(run.strLog, "ASSERT FAIL : " + c.expression + "\n");
    const std::vector<std::string> left(c.after.end() - c.nLeft, c.after.end());
    EXPECT_EQ(run.strLeft, CrLf(left));
  }
}

// --- rule 400 -----------------------------------------------------------

TEST(LayerExpression, MarkerKeptAndLineSetWhateverFollowedThePrefix) {
  const std::string kWritten =
      "    ( String )  layer_exp: \"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\";";
  ASSERT_EQ(kWritten.size(), 80u);
  for (const std::string& next :
       {std::string("    ( String )  layer_exp:"),
        std::string("    ( String )  layer_exp: \"1-255\";"),
        std::string("    ( String )  layer_exp:\"\x95\x5C\"; trailing")}) {
    SCOPED_TRACE(next);
    const FileRewrite rewrite =
        RewriteFile(kChecker, CrLf({"before", "# # # 400", next, "after"}), false);
    EXPECT_EQ(rewrite.nResult, 0);
    EXPECT_EQ(rewrite.strOutput, CrLf({"before", "# # # 400", kWritten, "after"}));
    EXPECT_EQ(rewrite.applied, std::set<int>{400});
  }
}

}  // namespace
