// The in-place rewrite of one configuration file over arbitrary contents.
//
// Input: the first byte chooses the file key (low bits, one of the six
// files a language pass rewrites) and the language (bit 3); the rest is the
// file's content. The run has no injected faults, so the only failure the
// rewrite may report is a failing action (20).
//
// With bit 4 set, the content gets one more line after its first line: once
// a short stand-in line and once a line longer than the reader holds whole,
// beginning the same way. No rule compares with either, so both rewrites
// must agree byte for byte, the long line in the stand-in's place.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "rules/rule_engine.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "tests/fuzz/reference_lines.h"

namespace {

const char* const kFileKeys[] = {
    "orv_plugin.ini",
    "Polyvance_for_NX_Checker.dfa",
    "Polyvance_for_NX_Healer.dfa",
    "Polyvance_for_NX_Healer_Partial.dfa",
    "Polyvance_for_NX_Profile.dfa",
    "Polyvance_for_NX_Profile_Partial.dfa",
};

[[noreturn]] void Finding(const char* what, int result) {
  std::fprintf(stderr, "rule engine invariant broken: %s (result %d)\n", what, result);
  std::abort();
}

CRuleEngine& Engine() {
  static CRuleEngine* engine = [] {
    auto* made = new CRuleEngine;
    if (made->InitializeRule() != 0) Finding("the rule table does not register", -1);
    return made;
  }();
  return *engine;
}

struct Rewrite {
  int result;
  std::string output;
  std::set<int> applied;
};

Rewrite RewriteOnce(const char* key, bool english, const std::string& input) {
  const std::string path = fuzz::ScratchFolder() + "\\" + key;
  const std::string copy = path + "_cp";
  fuzz::Remove(copy);
  if (!fuzz::WriteWhole(path, input)) Finding("cannot write the scratch file", -1);
  CRuleEngine& engine = Engine();
  engine.m_eTexts = english ? LanguageTexts::kEnglish : LanguageTexts::kJapanese;
  engine.m_setApplied.clear();
  Rewrite rewrite;
  rewrite.result = static_cast<int>(ApplyRulesToFile(engine, path.c_str(), key));
  if (!fuzz::ReadWhole(path, &rewrite.output))
    Finding("the file is gone after the rewrite", rewrite.result);
  if (fuzz::Exists(copy)) Finding("a _cp copy was left behind", rewrite.result);
  rewrite.applied = engine.m_setApplied;
  return rewrite;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// The stand-in against a long line that begins like it.
void CompareWithALongLine(const char* key, bool english, const std::string& input,
                          std::size_t extra) {
  const std::string standIn =
      "\x7f"
      "STAND-IN\x7f";
  // An input that holds the stand-in already cannot tell the inserted line
  // from its own: the expected output below would stretch both.
  if (input.find(standIn) != std::string::npos) return;
  const std::string longLine = standIn + std::string(kLongestHeldLine + extra, 'x');
  const std::size_t lf = input.find('\n');
  const std::size_t at = lf == std::string::npos ? input.size() : lf + 1;
  const std::string before = input.substr(0, at) + (lf == std::string::npos ? "\n" : "");
  const std::string after = input.substr(at);
  const Rewrite reference = RewriteOnce(key, english, before + standIn + "\r\n" + after);
  const Rewrite withLong = RewriteOnce(key, english, before + longLine + "\r\n" + after);
  if (reference.result != withLong.result)
    Finding("a long line changed the result", withLong.result);
  if (reference.applied != withLong.applied)
    Finding("a long line changed the rules that fired", withLong.result);
  const std::string expected =
      reference.result == 0 ? ReplaceAll(reference.output, standIn + "\r\n", longLine + "\r\n")
                            : before + longLine + "\r\n" + after;
  if (withLong.output != expected) Finding("a long line changed the output", withLong.result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const char* key = kFileKeys[(data[0] & 0x07) % 6];
  const bool english = (data[0] & 0x08) != 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);

  const Rewrite rewrite = RewriteOnce(key, english, input);
  const int result = rewrite.result;
  const std::string& output = rewrite.output;
  const CRuleEngine& engine = Engine();

  const std::vector<std::string> lines = fuzz::SplitLines(input);
  std::set<std::string> triggersPresent;
  for (const std::string& line : lines) {
    if (engine.FindRule(key, line) != nullptr) triggersPresent.insert(line);
  }

  switch (result) {
    case 0:
      if (!output.empty() && output.compare(output.size() - 2, 2, "\r\n") != 0) {
        Finding("the rewritten file does not end with CR LF", result);
      }
      break;
    case 20:
      if (output != input)
        Finding("a failed rewrite did not restore the file byte for byte", result);
      if (triggersPresent.empty()) Finding("a file without trigger lines failed", result);
      break;
    default:
      // 10 and 30 name a rename, open or delete that failed; nothing here
      // makes one fail.
      Finding("unexpected result", result);
  }

  if (triggersPresent.empty()) {
    if (output != fuzz::JoinCrLf(lines))
      Finding("a file without trigger lines was changed", result);
    if (!rewrite.applied.empty()) Finding("a rule fired without its trigger line", result);
  }
  // Every recorded ID belongs to a rule of this file whose trigger occurs.
  for (int id : rewrite.applied) {
    bool found = false;
    for (const RuleRow& row : RuleTable()) {
      if (row.nId == id && row.strFile == key && triggersPresent.count(row.strLine) != 0) {
        found = true;
      }
    }
    if (!found) Finding("an applied ID has no trigger line in this file", id);
  }
  if ((data[0] & 0x10) != 0) CompareWithALongLine(key, english, input, (data[0] >> 5) * 40000u);
  return 0;
}
