// The rows of the tool's rule table, one function per source file.
#pragma once

#include <vector>

#include "rules/rule_engine.h"

// The plug-in version the rule set is written for; the version check looks
// for the checker's version line built from it.
constexpr const char* kPluginVersion = "Ver6.0.0";

// The checker's version line: "    Polyvance for NX( Ver6.0.0 ) Checker".
std::string CheckerVersionLine();
// The same line as rule 200 leaves it in a configured checker file:
// "    Polyvance for NX( Ver6.0.0(t) ) Checker".
std::string ConfiguredCheckerVersionLine();

// Rows of the single-line and small-block rules (all but 300 and 450).
std::vector<RuleRow> LineRuleRows();
// Rule 300: the checker's check description block.
RuleRow CheckDescriptionRow();
// Rule 450: the checker's check rule block.
RuleRow CheckRuleBlockRow();
