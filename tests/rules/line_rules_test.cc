// The twenty rules that replace, add or delete a few lines, each on a small
// file of its own, compared byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "rules/rule_set.h"
#include "tests/rules/rule_test_support.h"

namespace {

// Runs the rules that change single lines or small blocks on short texts and compares output, log
// and applied rule ids exactly. A trigger line is typically set between "before" and "after" and
// passed through RewriteFile with the key of the file its rule belongs to; both neighbours must
// come out unchanged with CR LF ends. The written line or block is then also hashed with Fnv1a64.
// Inputs that must fail go through RunAction instead, which shows the action's return code, what
// it wrote and what input it left unread.
constexpr const char* kSettings = "orv_plugin.ini";
constexpr const char* kChecker = "Polyvance_for_NX_Checker.dfa";
constexpr const char* kHealer = "Polyvance_for_NX_Healer.dfa";
constexpr const char* kHealerPartial = "Polyvance_for_NX_Healer_Partial.dfa";
constexpr const char* kProfile = "Polyvance_for_NX_Profile.dfa";
constexpr const char* kProfilePartial = "Polyvance_for_NX_Profile_Partial.dfa";

TEST(VersionLines, CheckerVersionLineIsTheStockLine) {
  EXPECT_STREQ(kPluginVersion, "Ver6.0.0");
  EXPECT_EQ(CheckerVersionLine(), "    Polyvance for NX( Ver6.0.0 ) Checker");
  // The 40 bytes are 4 blanks, 17 for the name with its opening bracket, 9 for the blank and the
  // version, and 10 for the rest. Rule 200 below takes this same text as its trigger.
  EXPECT_EQ(CheckerVersionLine().size(), 40u);
}

// --- single-line replacements -------------------------------------------

// The fingerprints (Fnv1a64 of a written line's bytes, or of a written
// block with its CR LF line ends) were taken from the client's texts with an
// independent CP932 encoder, so a changed letter shows in the product's
// output and in the expected texts typed out below alike. The trigger lines'
// own texts are checked against the rule table in rule_table_test.cc.
struct SingleLineCase {
  int nId;
  // A rule is found by file key and line together, so 900 and 950 can share one trigger text under
  // two different files.
  const char* fileKey;
  std::string trigger;
  // The full line that takes the trigger's place, without its line end.
  std::string written;
  std::uint64_t writtenFingerprint;
};

// Built on the first call and then shared by reference, so the replacement test and the test for a
// second match work on the same list. A case added here is covered by both.
const std::vector<SingleLineCase>& SingleLineCases() {
  static const std::vector<SingleLineCase> cases = {
      {100, kChecker, "DefClass: %A_Polyvance_for_NX_Checker ( %ug_base_checker_profile );",
       "DefClass: %A_PDQ_QZ_Checker ( %ug_base_checker_profile );", 0x328fe39e30503753u},
      {200, kChecker, "    Polyvance for NX( Ver6.0.0 ) Checker",
       "    Polyvance for NX( Ver6.0.0(t) ) Checker", 0x3c28650f9435b009u},
      {350, kChecker, "   ( String )    %displayed_name:      \"Polyvance for NX Checker\";",
       "   ( String )    %displayed_name:      \"Polyvance for NX Checker(Tarvik)\";",
       0xc7681939382fb4efu},
      {700, kChecker,
       "( List )  NXPDQ_data: { create_ref_point:, save_csv:, False, csv_folder:, "
       "model_tol_check_type:, layer_exp:, 0 };",
       "( List )  NXPDQ_data: { create_ref_point:, save_csv:, False, csv_folder:, "
       "model_tol_check_type:, layer_exp:, 1 };",
       0x57431f4f0d2c92bbu},
      {800, kHealer, "DefClass: %A_Polyvance_for_NX_Healer_Sub ( %ug_base_checker );",
       "DefClass: %A_PDQ_Polyvance_for_NX_Healer ( %ug_base_checker );", 0x8945fd962f5062aau},
      {850, kHealerPartial,
       "DefClass: %A_Polyvance_for_NX_Healer_Sub_Partial ( %ug_base_checker );",
       "DefClass: %A_PDQ_Polyvance_for_NX_Healer_Partial ( %ug_base_checker );",
       0xc17bb10cf98cfad4u},
      {900, kHealer, "    Polyvance for NX( Ver6.0.0 ) Healer",
       "    Polyvance for NX( Ver6.0.0(t) ) Healer", 0x839da45abffc7167u},
      {950, kHealerPartial, "    Polyvance for NX( Ver6.0.0 ) Healer",
       "    Polyvance for NX( Ver6.0.0(t) ) Healer", 0x839da45abffc7167u},
      {1000, kHealer, "    ( String )  %test_category:  \"\";",
       "    ( String )  %test_category:  \"Polyvance for NX\";", 0x6b61da728f4fea22u},
      {1025, kHealerPartial, "    ( String )  %test_category:  \"\";",
       "    ( String )  %test_category:  \"Polyvance for NX\";", 0x6b61da728f4fea22u},
      {1200, kHealer,
       "    ( List ) heal_data: { original_model_manager:, save_csv:, csv_folder:, 0, 0 };",
       "    ( List ) heal_data: { original_model_manager:, save_csv:, csv_folder:, 1, 0 };",
       0xfacf072be1833b5bu},
      {1250, kHealerPartial,
       "    ( List ) heal_data: { original_model_manager:, save_csv:, csv_folder:, 0, 1 };",
       "    ( List ) heal_data: { original_model_manager:, save_csv:, csv_folder:, 1, 1 };",
       0x5884b92389569462u},
      {1300, kProfile, "   ( String )    %test_category:       \"Polyvance for NX\";",
       "   ( String )    %test_category:       \"\";", 0xb3cf7a329f867ddcu},
      {1350, kProfilePartial, "   ( String )    %test_category:       \"Polyvance for NX\";",
       "   ( String )    %test_category:       \"\";", 0xb3cf7a329f867ddcu},
  };
  return cases;
}

TEST(SingleLineRules, EachReplacesItsTriggerLineInBothLanguages) {
  for (const SingleLineCase& c : SingleLineCases()) {
    SCOPED_TRACE(c.nId);
    // These rules write the same text in either language, so both passes compare with the one
    // expected line.
    for (bool bEnglish : {true, false}) {
      SCOPED_TRACE(bEnglish ? "english" : "japanese");
      // The input has bare LF ends and the expected text CR LF, so this also shows that a replaced
      // line gets the same line end as a copied one.
      const FileRewrite rewrite =
          RewriteFile(c.fileKey, "before\n" + c.trigger + "\nafter\n", bEnglish);
      EXPECT_EQ(rewrite.nResult, 0);
      EXPECT_EQ(rewrite.strOutput, CrLf({"before", c.written, "after"}));
      const std::vector<std::string> lines = SplitCrLf(rewrite.strOutput);
      // Stops the test before lines[1] is read if the output has another number of lines. Index 1
      // is the written line, between its two neighbours.
      ASSERT_EQ(lines.size(), 3u);
      EXPECT_EQ(Fnv1a64(lines[1]), c.writtenFingerprint) << lines[1];
      // Equality with a set of one id also shows that no second rule fired on a neighbour.
      EXPECT_EQ(rewrite.applied, std::set<int>{c.nId});
    }
  }
}

// A replaced line must never trigger again, or a second pass over a
// configured file would rewrite it twice.
TEST(SingleLineRules, WrittenLineMatchesNoRule) {
  for (const SingleLineCase& c : SingleLineCases()) {
    SCOPED_TRACE(c.nId);
    // The written line goes back in alone under the same key and must come out as a plain copy.
    // Rules 1000 and 1300 show why the whole line and the key both count: 1000 writes a
    // %test_category line with "Polyvance for NX" and 1300 looks for such a line, but with other
    // blanks and in the profile file, so neither undoes the other.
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
    std::uint64_t addedFingerprint;
  } cases[] = {
      {50, kSettings, "[UFUNC2KTX]", "LayerNumberToConvert=1-20", 0xfbbc47b8dbdbd608u},
      {1100, kHealer, "    ( Integer Parameter ) original_model_manager: 1;",
       "    ( List ) original_model_manager_option: { SUPPRESS, DELETE };", 0xd62a8be016f15500u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nId);
    // The last line has no line end here, yet the expected text closes it with CR LF.
    const FileRewrite rewrite =
        RewriteFile(c.fileKey, "before\r\n" + c.trigger + "\r\nafter", true);
    EXPECT_EQ(rewrite.nResult, 0);
    // The trigger stays and the new line comes directly after it, so the output has four lines
    // with the added one at index 2.
    EXPECT_EQ(rewrite.strOutput, CrLf({"before", c.trigger, c.added, "after"}));
    const std::vector<std::string> lines = SplitCrLf(rewrite.strOutput);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(Fnv1a64(lines[2]), c.addedFingerprint) << lines[2];
    EXPECT_EQ(rewrite.applied, std::set<int>{c.nId});
  }
}

// --- rules 1050 and 1075 ------------------------------------------------

TEST(ConfigureHealerEntry, EightLinesWithTheLabelOfThePass) {
  // The CP932 bytes are spelled as escapes, so the literal does not depend on the encoding of this
  // source. The pair \x8D\x5C has the code of an ASCII backslash as its second byte, which must
  // pass through as plain data.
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
    // First of the eight written lines; it takes the place of the trigger.
    std::string displayedName;
    std::uint64_t englishFingerprint;  // of the eight written lines, CR LF each
    std::uint64_t japaneseFingerprint;
  } cases[] = {
      {1050, kHealer, "    ( String )  %displayed_name: \"Polyvance for NX Healer\";",
       "    ( String )  %displayed_name: \"Polyvance for NX Healer(Tarvik)\";", 0x2d05417bab1b8749u,
       0x00e44795f13a846bu},
      {1075, kHealerPartial,
       "    ( String )  %displayed_name: \"Polyvance for NX Partial Healer\";",
       "    ( String )  %displayed_name: \"Polyvance for NX Partial Healer(Tarvik)\";",
       0x2fd235bd301eee26u, 0xbe1bd52c47e0b490u},
  };
  for (const auto& c : cases) {
    for (bool bEnglish : {true, false}) {
      SCOPED_TRACE(std::to_string(c.nId) + (bEnglish ? " english" : " japanese"));
      // The two languages differ only in the fourth line. The blank second line and the blank at
      // the end of the configure_healer_func line are part of the expected bytes.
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
      // One neighbour, the eight lines of the entry and the other neighbour make the ten lines
      // asserted below.
      std::vector<std::string> expected = {"before"};
      expected.insert(expected.end(), entry.begin(), entry.end());
      expected.push_back("after");
      const FileRewrite rewrite =
          RewriteFile(c.fileKey, "before\n" + c.trigger + "\nafter\n", bEnglish);
      EXPECT_EQ(rewrite.nResult, 0);
      EXPECT_EQ(rewrite.strOutput, CrLf(expected));
      const std::vector<std::string> lines = SplitCrLf(rewrite.strOutput);
      ASSERT_EQ(lines.size(), 10u);
      // Cuts off both neighbours and puts the CR LF ends back, because the fingerprint covers
      // them. The line count asserted just before keeps both iterators inside the vector.
      const std::string written = CrLf({lines.begin() + 1, lines.end() - 1});
      EXPECT_EQ(Fnv1a64(written), bEnglish ? c.englishFingerprint : c.japaneseFingerprint)
          << written;
      EXPECT_EQ(rewrite.applied, std::set<int>{c.nId});
    }
  }
}

// --- rule 375 -----------------------------------------------------------

const std::string kConfigureChecker = "    ( Any Parameter )  configure_checker: {\" \"};";
// In an english pass rule 375 compares the whole label line with this text, so even a trailing
// blank makes it fail. In a japanese pass only the first 47 bytes decide.
const std::string kEnglishCheckerLabel =
    "    ( String )         configure_checker_label: \"Configure Checker\";";
const std::string kJapaneseCheckerLabel =
    "    ( String )         configure_checker_label: \""
    "\x83\x60\x83\x46\x83\x62\x83\x4A\x82\xF0\x8D\x5C\x90\xAC"  // チェッカを構成
    "\";";
// The blank after the colon belongs to the line. It is 47 bytes long, and a failure case below
// cuts it to 46 to drop just that blank.
const std::string kCheckerFunc = "    ( Any Uncached )   configure_checker_func: ";
const std::string kOpen = "        @{";
const std::string kCall = "           QelConfigureChecker( 1 );";
const std::string kClose = "        };";

// Gives the lines in the order the rule reads them, without the trigger. Only the label varies,
// since the other four are the same in both languages.
std::vector<std::string> CheckerEntryAfterTrigger(const std::string& label) {
  return {label, kCheckerFunc, kOpen, kCall, kClose};
}

// The five lines the rule reads after its trigger, as the client's texts
// give them: the entries below that the rule takes without a note in the
// log are exactly these.
TEST(ConfigureCheckerRemoval, EntryLinesAreTheClientsTexts) {
  // The hash takes in all five lines with their CR LF ends, so a typing slip in one of these
  // constants shows here and is not mistaken for a wrong result of the rule.
  EXPECT_EQ(Fnv1a64(CrLf(CheckerEntryAfterTrigger(kEnglishCheckerLabel))), 0x015f43606b3faee3u);
  EXPECT_EQ(Fnv1a64(CrLf(CheckerEntryAfterTrigger(kJapaneseCheckerLabel))), 0xf424df6da2636c59u);
}

// Rule 375 must remove the trigger and the five lines after it, with no blank line left between
// the neighbours. The cases differ in the label and in what the log says about it: a japanese pass
// accepts a line that starts with the right prefix and adds a note when the rest is not the
// expected label.
TEST(ConfigureCheckerRemoval, WellFormedEntryLeavesNothingBehind) {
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
    // The note is written while the action runs, so it stands before the success line. Comparing
    // the whole log also shows that an exact label causes no note.
    EXPECT_EQ(rewrite.strLog, c.log + "ApplyRule " + kConfigureChecker + " succeeded\n");
  }
}

// --- failures of rules 375 and 400 --------------------------------------

TEST(FailingRules, CodeAndAssertionTextForEachBrokenInput) {
  // These are the failed conditions as the log shows them, so quotes inside a compared literal
  // keep their backslash. The number after the step's word in each k375 name is the code returned
  // for that step.
  const std::string k375Label10En =
      "strIn == \"    ( String )         configure_checker_label: \\\"Configure Checker\\\";\"";
  // The 47 bytes are 4 blanks, 10 for "( String )", 9 blanks and 24 for the name with its colon.
  // With one blank missing the rest shifts by a byte and the comparison fails although the words
  // are right.
  const std::string k375Label10Ja =
      "strIn.substr(0,47) == \"    ( String )         configure_checker_label:\"";
  const std::string k375Func20 = "strIn == \"    ( Any Uncached )   configure_checker_func: \"";
  const std::string k375Open30 = "strIn == \"        @{\"";
  const std::string k375Call40 = "strIn == \"           QelConfigureChecker( 1 );\"";
  const std::string k375Close50 = "strIn == \"        };\"";
  // 4 + 10 + 2 + 10 = 26 bytes, up to and including the colon. The case that cuts the prefix to 25
  // bytes loses just the colon.
  const std::string k400 = "strIn.substr( 0, 26 ) == \"    ( String )  layer_exp:\"";
  const std::string kLayer = "    ( String )  layer_exp:";

  const struct {
    const char* name;
    std::string trigger;
    bool bEnglish;
    // The lines after the trigger; an empty list stands for a file that ends there.
    std::vector<std::string> after;
    // Tells the steps of rule 375 apart: 10 label, 20 function line, 30 opening, 40 call, 50
    // closing. Rule 400 has one check, with code 10. A missing line fails with the same code as a
    // wrong line at that step.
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
      {"375 english, file ends after the trigger",
       kConfigureChecker,
       true,
       {},
       10,
       k375Label10En,
       0},
      {"375 func line",
       kConfigureChecker,
       true,
       {kEnglishCheckerLabel, kCheckerFunc.substr(0, 46), kOpen, kCall, kClose},
       20,
       k375Func20,
       3},
      {"375 open brace",
       kConfigureChecker,
       false,
       {kJapaneseCheckerLabel, kCheckerFunc, "        @{ ", kCall, kClose},
       30,
       k375Open30,
       2},
      {"375 call line",
       kConfigureChecker,
       true,
       {kEnglishCheckerLabel, kCheckerFunc, kOpen, "           QelConfigureChecker( 0 );", kClose},
       40,
       k375Call40,
       1},
      {"375 file ends after the open brace",
       kConfigureChecker,
       true,
       {kEnglishCheckerLabel, kCheckerFunc, kOpen},
       40,
       k375Call40,
       0},
      {"375 close brace",
       kConfigureChecker,
       true,
       {kEnglishCheckerLabel, kCheckerFunc, kOpen, kCall, "        }", "next"},
       50,
       k375Close50,
       1},
      {"375 file ends before the close brace",
       kConfigureChecker,
       false,
       {kJapaneseCheckerLabel, kCheckerFunc, kOpen, kCall},
       50,
       k375Close50,
       0},
      {"400 one blank short",
       "# # # 400",
       true,
       {"    ( String ) layer_exp: \"1\";", "next"},
       10,
       k400,
       1},
      {"400 prefix cut short", "# # # 400", false, {kLayer.substr(0, 25)}, 10, k400, 0},
      {"400 blank line", "# # # 400", true, {"", kLayer}, 10, k400, 1},
      {"400 file ends after the marker", "# # # 400", false, {}, 10, k400, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ActionRun run = RunAction(kChecker, c.trigger, CrLf(c.after), c.bEnglish);
    EXPECT_EQ(run.nCode, c.nCode);
    // This holds for rule 400 too, which keeps its marker on success: the line after the marker
    // has to be checked before the marker is written.
    EXPECT_EQ(run.strWritten, "");
    EXPECT_TRUE(run.applied.empty());
    // The action logs only its failed condition. The "ApplyRule ... failed" line of a full rewrite
    // does not appear in a run of the action alone.
    EXPECT_EQ(run.strLog, "ASSERT FAIL : " + c.expression + "\n");
    // A line that fails its check has already been read. With a wrong function line among five,
    // the label and that line are gone and the last 3 remain.
    const std::vector<std::string> left(c.after.end() - c.nLeft, c.after.end());
    EXPECT_EQ(run.strLeft, CrLf(left));
  }
}

// --- rule 400 -----------------------------------------------------------

TEST(LayerExpression, MarkerKeptAndLineSetWhateverFollowedThePrefix) {
  // The list is fixed, so nothing of the old value survives.
  const std::string kWritten =
      "    ( String )  layer_exp: \"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\";";
  // A bare prefix, a value to overwrite, and CP932 bytes with text behind the semicolon. Only the
  // first 26 bytes decide, so all three are accepted.
  for (const std::string& next :
       {std::string("    ( String )  layer_exp:"),
        std::string("    ( String )  layer_exp: \"1-255\";"),
        std::string("    ( String )  layer_exp:\"\x95\x5C\"; trailing")}) {
    SCOPED_TRACE(next);
    const FileRewrite rewrite =
        RewriteFile(kChecker, CrLf({"before", "# # # 400", next, "after"}), false);
    EXPECT_EQ(rewrite.nResult, 0);
    EXPECT_EQ(rewrite.strOutput, CrLf({"before", "# # # 400", kWritten, "after"}));
    const std::vector<std::string> lines = SplitCrLf(rewrite.strOutput);
    // The marker stays at index 1, which puts the rewritten line at index 2.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(Fnv1a64(lines[2]), 0xcee084f266f8780fu) << lines[2];
    EXPECT_EQ(rewrite.applied, std::set<int>{400});
  }
}

}  // namespace
