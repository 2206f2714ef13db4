// The rules that replace, add or delete a few lines: all of the rule table
// but the checker's description block (300) and check rule block (450).
#include <string>
#include <vector>

#include "rules/rule_set.h"
#include "support/diagnostic_log.h"
#include "support/install_layout.h"

namespace {

// The rules' file keys: the bare names of the plug-in's files.
const char* const kSettingsFile = PassFileOf(PluginFile::kSettings).name;
const char* const kCheckerFile = PassFileOf(PluginFile::kChecker).name;
const char* const kHealerFile = PassFileOf(PluginFile::kHealer).name;
const char* const kHealerPartialFile = PassFileOf(PluginFile::kHealerPartial).name;
const char* const kProfileFile = PassFileOf(PluginFile::kProfile).name;
const char* const kProfilePartialFile = PassFileOf(PluginFile::kProfilePartial).name;

// The version lines are built around the one version constant, so that the
// rules and the version check can never disagree on it.
constexpr const char* kVersionPrefix = "    Polyvance for NX( ";

std::string VersionLine(const char* suffix) {
  return std::string(kVersionPrefix) + kPluginVersion + suffix;
}

// --- single-line replacements ------------------------------------------

struct SingleLineRule {
  int nId;
  const char* szFile;
  std::string strTrigger;
  std::string strReplacement;
};

// Each of these rules writes one fixed line in place of its trigger line. A
// rule of this kind is its entry here and nothing else: LineRuleRows()
// registers every entry with the one action below.
const std::vector<SingleLineRule>& SingleLineRules() {
  static const std::vector<SingleLineRule> rules = {
      {100, kCheckerFile, "DefClass: %A_Polyvance_for_NX_Checker ( %ug_base_checker_profile );",
       "DefClass: %A_PDQ_QZ_Checker ( %ug_base_checker_profile );"},
      {200, kCheckerFile, CheckerVersionLine(), ConfiguredCheckerVersionLine()},
      {350, kCheckerFile, "   ( String )    %displayed_name:      \"Polyvance for NX Checker\";",
       "   ( String )    %displayed_name:      \"Polyvance for NX Checker(Tarvik)\";"},
      {700, kCheckerFile,
       "( List )  NXPDQ_data: { create_ref_point:, save_csv:, False, csv_folder:, "
       "model_tol_check_type:, layer_exp:, 0 };",
       "( List )  NXPDQ_data: { create_ref_point:, save_csv:, False, csv_folder:, "
       "model_tol_check_type:, layer_exp:, 1 };"},
      {800, kHealerFile, "DefClass: %A_Polyvance_for_NX_Healer_Sub ( %ug_base_checker );",
       "DefClass: %A_PDQ_Polyvance_for_NX_Healer ( %ug_base_checker );"},
      {850, kHealerPartialFile,
       "DefClass: %A_Polyvance_for_NX_Healer_Sub_Partial ( %ug_base_checker );",
       "DefClass: %A_PDQ_Polyvance_for_NX_Healer_Partial ( %ug_base_checker );"},
      {900, kHealerFile, VersionLine(" ) Healer"), VersionLine("(t) ) Healer")},
      {950, kHealerPartialFile, VersionLine(" ) Healer"), VersionLine("(t) ) Healer")},
      {1000, kHealerFile, "    ( String )  %test_category:  \"\";",
       "    ( String )  %test_category:  \"Polyvance for NX\";"},
      {1025, kHealerPartialFile, "    ( String )  %test_category:  \"\";",
       "    ( String )  %test_category:  \"Polyvance for NX\";"},
      {1200, kHealerFile,
       "    ( List ) heal_data: { original_model_manager:, save_csv:, csv_folder:, 0, 0 };",
       "    ( List ) heal_data: { original_model_manager:, save_csv:, csv_folder:, 1, 0 };"},
      {1250, kHealerPartialFile,
       "    ( List ) heal_data: { original_model_manager:, save_csv:, csv_folder:, 0, 1 };",
       "    ( List ) heal_data: { original_model_manager:, save_csv:, csv_folder:, 1, 1 };"},
      {1300, kProfileFile, "   ( String )    %test_category:       \"Polyvance for NX\";",
       "   ( String )    %test_category:       \"\";"},
      {1350, kProfilePartialFile, "   ( String )    %test_category:       \"Polyvance for NX\";",
       "   ( String )    %test_category:       \"\";"},
  };
  return rules;
}

// One action for all of them: the rule is the entry of its file and trigger
// line, the key the engine found the action by.
int ReplaceSingleLine(CRuleEngine& engine, const std::string& strFile, const std::string& strLine,
                      LineReader& /*input*/, LineWriter& output) {
  for (const SingleLineRule& rule : SingleLineRules()) {
    if (strFile != rule.szFile || strLine != rule.strTrigger) continue;
    output.WriteLine(rule.strReplacement);
    engine.m_setApplied.insert(rule.nId);
    return 0;
  }
  LogAssertFail("rule != nullptr");
  return 10;
}

// --- rule 50: the settings file ----------------------------------------

int AddLayerNumberSetting(CRuleEngine& engine, const std::string& /*strFile*/,
                          const std::string& strLine, LineReader& /*input*/, LineWriter& output) {
  output.WriteLine(strLine);
  output.WriteLine("LayerNumberToConvert=1-20");
  engine.m_setApplied.insert(50);
  return 0;
}

// --- rule 375: the checker's "configure_checker" entry ------------------

// The next line, compared whole; a missing line never matches.
bool ReadLineEqualTo(LineReader& input, std::string* strIn, const char* expected) {
  if (!input.ReadLine(strIn)) return false;
  return *strIn == expected;
}

// The english label, compared whole.
bool ReadExactCheckerLabel(LineReader& input, std::string* strIn) {
  if (ReadLineEqualTo(input, strIn,
                      "    ( String )         configure_checker_label: \"Configure Checker\";")) {
    return true;
  }
  LogAssertFail(
      "strIn == \"    ( String )         configure_checker_label: \\\"Configure Checker\\\";\"");
  return false;
}

// The japanese label holds CP932 text that copies of the file are known to
// carry damaged; only its ASCII prefix is binding there.
bool ReadDamageableCheckerLabel(LineReader& input, std::string* strIn) {
  if (!input.ReadLine(strIn) ||
      strIn->substr(0, 47) != "    ( String )         configure_checker_label:") {
    LogAssertFail("strIn.substr(0,47) == \"    ( String )         configure_checker_label:\"");
    return false;
  }
  if (*strIn != "    ( String )         configure_checker_label: \"チェッカを構成\";") {
    WriteLogF("Detected Japanese character corruption and ignored\n");
  }
  return true;
}

bool ReadCheckerLabel(const CRuleEngine& engine, LineReader& input, std::string* strIn) {
  switch (engine.m_eTexts) {
    case LanguageTexts::kEnglish:
      return ReadExactCheckerLabel(input, strIn);
    case LanguageTexts::kJapanese:
      return ReadDamageableCheckerLabel(input, strIn);
  }
  return false;
}

// The whole six-line entry goes: nothing of it is written, whether the
// entry checks out or not.
int RemoveConfigureChecker(CRuleEngine& engine, const std::string& /*strFile*/,
                           const std::string& /*strLine*/, LineReader& input,
                           LineWriter& /*output*/) {
  std::string strIn;
  if (!ReadCheckerLabel(engine, input, &strIn)) return 10;

  struct ExpectedLine {
    const char* text;
    int nCode;
    const char* expression;
  };
  static const ExpectedLine kRest[] = {
      {"    ( Any Uncached )   configure_checker_func: ", 20,
       "strIn == \"    ( Any Uncached )   configure_checker_func: \""},
      {"        @{", 30, "strIn == \"        @{\""},
      {"           QelConfigureChecker( 1 );", 40,
       "strIn == \"           QelConfigureChecker( 1 );\""},
      {"        };", 50, "strIn == \"        };\""},
  };
  for (const ExpectedLine& expected : kRest) {
    if (!ReadLineEqualTo(input, &strIn, expected.text)) {
      LogAssertFail(expected.expression);
      return expected.nCode;
    }
  }
  engine.m_setApplied.insert(375);
  return 0;
}

// --- rule 400: the checker's layer expression ---------------------------

int SetLayerExpression(CRuleEngine& engine, const std::string& /*strFile*/,
                       const std::string& strLine, LineReader& input, LineWriter& output) {
  std::string strIn;
  // Whatever follows the prefix is dropped: the expression is set whole.
  if (!input.ReadLine(&strIn) || strIn.substr(0, 26) != "    ( String )  layer_exp:") {
    LogAssertFail("strIn.substr( 0, 26 ) == \"    ( String )  layer_exp:\"");
    return 10;
  }
  output.WriteLine(strLine);
  output.WriteLine(
      "    ( String )  layer_exp: \"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\";");
  engine.m_setApplied.insert(400);
  return 0;
}

// --- rules 1050 and 1075: healer display name and "configure_healer" ----

void WriteConfigureHealerEntry(const CRuleEngine& engine, const char* displayedName,
                               LineWriter& output) {
  output.WriteLine(displayedName);
  output.WriteLine("");
  output.WriteLine("    ( Any Parameter )  configure_healer: {\" \"};");
  switch (engine.m_eTexts) {
    case LanguageTexts::kEnglish:
      output.WriteLine("    ( String )         configure_healer_label: \"Configure Healer\";");
      break;
    case LanguageTexts::kJapanese:
      output.WriteLine("    ( String )         configure_healer_label: \"ヒーラを構成\";");
      break;
  }
  output.WriteLine("    ( Any Uncached )   configure_healer_func: ");
  output.WriteLine("        @{");
  output.WriteLine("           QelConfigureHealer( 1 );");
  output.WriteLine("        };");
}

int AddConfigureHealer(CRuleEngine& engine, const std::string& /*strFile*/,
                       const std::string& /*strLine*/, LineReader& /*input*/, LineWriter& output) {
  WriteConfigureHealerEntry(
      engine, "    ( String )  %displayed_name: \"Polyvance for NX Healer(Tarvik)\";", output);
  engine.m_setApplied.insert(1050);
  return 0;
}

int AddConfigurePartialHealer(CRuleEngine& engine, const std::string& /*strFile*/,
                              const std::string& /*strLine*/, LineReader& /*input*/,
                              LineWriter& output) {
  WriteConfigureHealerEntry(
      engine, "    ( String )  %displayed_name: \"Polyvance for NX Partial Healer(Tarvik)\";",
      output);
  engine.m_setApplied.insert(1075);
  return 0;
}

// --- rule 1100: the full healer's option list ---------------------------

int AddModelManagerOption(CRuleEngine& engine, const std::string& /*strFile*/,
                          const std::string& strLine, LineReader& /*input*/, LineWriter& output) {
  output.WriteLine(strLine);
  output.WriteLine("    ( List ) original_model_manager_option: { SUPPRESS, DELETE };");
  engine.m_setApplied.insert(1100);
  return 0;
}

}  // namespace

std::string CheckerVersionLine() { return VersionLine(" ) Checker"); }

std::string ConfiguredCheckerVersionLine() { return VersionLine("(t) ) Checker"); }

std::vector<RuleRow> LineRuleRows() {
  std::vector<RuleRow> rows = {
      {50, kSettingsFile, "[UFUNC2KTX]", &AddLayerNumberSetting},
      {375, kCheckerFile, "    ( Any Parameter )  configure_checker: {\" \"};",
       &RemoveConfigureChecker},
      {400, kCheckerFile, "# # # 400", &SetLayerExpression},
      {1050, kHealerFile, "    ( String )  %displayed_name: \"Polyvance for NX Healer\";",
       &AddConfigureHealer},
      {1075, kHealerPartialFile,
       "    ( String )  %displayed_name: \"Polyvance for NX Partial Healer\";",
       &AddConfigurePartialHealer},
      {1100, kHealerFile, "    ( Integer Parameter ) original_model_manager: 1;",
       &AddModelManagerOption},
  };
  for (const SingleLineRule& rule : SingleLineRules())
    rows.push_back({rule.nId, rule.szFile, rule.strTrigger, &ReplaceSingleLine});
  return rows;
}
