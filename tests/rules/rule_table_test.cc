// The tool's rule table as a whole: its rows, their registration, and the
// stock files of one language folder rewritten with all rules firing.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "rules/rule_engine.h"
#include "rules/rule_set.h"
#include "tests/rules/rule_test_support.h"

namespace {

TEST(RuleTable, TwentyTwoRowsInAscendingIdOrderPerFile) {
  const std::vector<RuleRow> rows = RuleTable();
  std::vector<int> ids;
  std::map<std::string, std::vector<int>> idsPerFile;
  for (const RuleRow& row : rows) {
    ids.push_back(row.nId);
    idsPerFile[row.strFile].push_back(row.nId);
    EXPECT_NE(row.action, nullptr) << row.nId;
  }
  EXPECT_EQ(ids,
            (std::vector<int>{50,  100, 200,  300,  350,  375,  400,  450,  700,  800,  850,
                              900, 950, 1000, 1025, 1050, 1075, 1100, 1200, 1250, 1300, 1350}));
  const std::map<std::string, std::vector<int>> expected = {
      {"orv_plugin.ini", {50}},
      {"Polyvance_for_NX_Checker.dfa", {100, 200, 300, 350, 375, 400, 450, 700}},
      {"Polyvance_for_NX_Healer.dfa", {800, 900, 1000, 1050, 1100, 1200}},
      {"Polyvance_for_NX_Healer_Partial.dfa", {850, 950, 1025, 1075, 1250}},
      {"Polyvance_for_NX_Profile.dfa", {1300}},
      {"Polyvance_for_NX_Profile_Partial.dfa", {1350}},
  };
  EXPECT_EQ(idsPerFile, expected);
}

// A rule starts only at its whole trigger line, byte for byte: the same
// line with a trailing space, without its last byte, or with a space in
// front (the lengths the engine looks up first are one off) starts nothing
// and passes through unchanged.
TEST(RuleTable, OnlyTheWholeTriggerLineStartsARule) {
  for (const RuleRow& row : RuleTable()) {
    SCOPED_TRACE(row.nId);
    const std::vector<std::string> nearMisses = {
        row.strLine + " ", row.strLine.substr(0, row.strLine.size() - 1), " " + row.strLine};
    for (bool bEnglish : {true, false}) {
      const std::string bytes = CrLf(nearMisses);
      const FileRewrite rewrite = RewriteFile(row.strFile, bytes, bEnglish);
      EXPECT_EQ(rewrite.nResult, 0);
      EXPECT_TRUE(rewrite.applied.empty());
      EXPECT_EQ(rewrite.strOutput, bytes);
    }
  }
}

TEST(RuleTable, InitializeRuleRegistersEveryRowUnderItsKey) {
  CRuleEngine engine;
  LogCapture log;
  ASSERT_EQ(engine.InitializeRule(), 0);
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(engine.m_mapRule.size(), 22u);
  for (const RuleRow& row : RuleTable()) {
    EXPECT_EQ(engine.FindRule(row.strFile, row.strLine), row.action) << row.nId;
  }
  EXPECT_EQ(engine.m_eTexts, LanguageTexts::kJapanese);
  EXPECT_TRUE(engine.m_setApplied.empty());
}

// Stock files of one language folder, as far as the rules look at them.
const std::map<std::string, std::vector<std::string>>& StockFiles() {
  static const std::map<std::string, std::vector<std::string>> files = {
      {"orv_plugin.ini", {"[GENERAL]", "Key=1", "[UFUNC2KTX]", "Other=2"}},
      {"Polyvance_for_NX_Checker.dfa",
       {"#! NX/KF 4.0", "DefClass: %A_Polyvance_for_NX_Checker ( %ug_base_checker_profile );", "#+",
        "    Polyvance for NX( Ver6.0.0 ) Checker", "Checks' Description:", "    stock text", "#-",
        "   ( String )    %displayed_name:      \"Polyvance for NX Checker\";",
        "    ( Any Parameter )  configure_checker: {\" \"};",
        "    ( String )         configure_checker_label: \"Configure Checker\";",
        "    ( Any Uncached )   configure_checker_func: ", "        @{",
        "           QelConfigureChecker( 1 );", "        };",
        "( List )  NXPDQ_data: { create_ref_point:, save_csv:, False, csv_folder:, "
        "model_tol_check_type:, layer_exp:, 0 };",
        "# # # 400", "    ( String )  layer_exp: \"1-256\";", "# # # 450",
        "    (Child) %stock: { Class; %stock; };"}},
      {"Polyvance_for_NX_Healer.dfa",
       {"DefClass: %A_Polyvance_for_NX_Healer_Sub ( %ug_base_checker );",
        "    Polyvance for NX( Ver6.0.0 ) Healer", "    ( String )  %test_category:  \"\";",
        "    ( String )  %displayed_name: \"Polyvance for NX Healer\";",
        "    ( Integer Parameter ) original_model_manager: 1;",
        "    ( List ) heal_data: { original_model_manager:, save_csv:, csv_folder:, 0, 0 };"}},
      {"Polyvance_for_NX_Healer_Partial.dfa",
       {"DefClass: %A_Polyvance_for_NX_Healer_Sub_Partial ( %ug_base_checker );",
        "    Polyvance for NX( Ver6.0.0 ) Healer", "    ( String )  %test_category:  \"\";",
        "    ( String )  %displayed_name: \"Polyvance for NX Partial Healer\";",
        "    ( List ) heal_data: { original_model_manager:, save_csv:, csv_folder:, 0, 1 };"}},
      {"Polyvance_for_NX_Profile.dfa",
       {"   ( String )    %test_category:       \"Polyvance for NX\";"}},
      {"Polyvance_for_NX_Profile_Partial.dfa",
       {"   ( String )    %test_category:       \"Polyvance for NX\";"}},
  };
  return files;
}

// Each row's action records its own ID and nothing else, and a language
// pass over the six stock files fires all 22 rows.
TEST(RuleTable, StockFilesFireEveryRowWithItsOwnId) {
  std::map<std::string, std::set<int>> expected;
  for (const RuleRow& row : RuleTable()) expected[row.strFile].insert(row.nId);
  for (bool bEnglish : {true, false}) {
    SCOPED_TRACE(bEnglish ? "english" : "japanese");
    std::set<int> all;
    for (const auto& file : StockFiles()) {
      SCOPED_TRACE(file.first);
      const FileRewrite rewrite = RewriteFile(file.first, CrLf(file.second), bEnglish);
      EXPECT_EQ(rewrite.nResult, 0);
      EXPECT_EQ(rewrite.applied, expected[file.first]);
      EXPECT_FALSE(rewrite.bCopyLeft);
      all.insert(rewrite.applied.begin(), rewrite.applied.end());

      // A rewritten file is configured: a second rewrite changes nothing
      // but the rules that keep their own trigger line.
      const FileRewrite again = RewriteFile(file.first, rewrite.strOutput, bEnglish);
      EXPECT_EQ(again.nResult, 0);
      std::set<int> retriggered;
      for (int nId : {50, 300, 400, 1100}) {
        if (expected[file.first].count(nId) != 0) retriggered.insert(nId);
      }
      EXPECT_EQ(again.applied, retriggered);
    }
    EXPECT_EQ(all.size(), 22u);
  }
}

}  // namespace
