#include "run/steps/run_preview.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "rules/rule_engine.h"
#include "run/steps/config_manager.h"
#include "support/install_layout.h"
#include "support/line_io.h"

namespace {

// "english/dfa/Polyvance_for_NX_Checker.dfa" for "\english\dfa\...": the
// suffixes are the layout's own ASCII names, so no double-byte character
// can hold the backslash.
std::string DiffName(const std::string& suffix) {
  std::string name = suffix.substr(1);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

// Writes a marker's bytes line by line, as the apply does, reading its old
// lines alongside so that an unchanged line pairs with itself.
LineRewrite MarkerRewrite(const std::string& bytes) {
  return [bytes](LineReader& input, LineWriter& output) {
    std::string old;
    std::size_t begin = 0;
    while (begin < bytes.size()) {
      const std::size_t end = bytes.find("\r\n", begin);
      input.ReadLine(&old);  // an old line, or nothing once the old file ended
      output.WriteLine(bytes.substr(begin, end - begin));
      begin = end + 2;
    }
    while (input.ReadLine(&old)) {
    }
    return !input.Failed();
  };
}

using Visit = std::function<DiffResult(const DiffFile& file, const LineRewrite& rewrite)>;

PreviewResult Failure(DiffResult result, const std::string& name) {
  PreviewResult failed;
  switch (result) {
    case DiffResult::kRuleFailed:
      failed.reason = "a run would fail: the rules do not fit " + name;
      break;
    case DiffResult::kUnreadable:
      failed.reason = "cannot read " + name;
      break;
    default:
      failed.reason = name + " changed while it was read; nothing was changed";
      break;
  }
  return failed;
}

// Visits every file the apply writes, in its order, with its rewrite.
PreviewResult VisitApply(const std::string& folder, const Visit& visit) {
  CRuleEngine engine;
  if (engine.InitializeRule() != 0) return PreviewResult{false, "the rule table is broken"};
  const std::vector<const Language*> passes = InPassOrder(kLanguages);
  for (const Language* language : passes) {
    if (PassSkipped(*language)) continue;
    engine.m_eTexts = language->texts;
    engine.m_setApplied.clear();
    for (const PassFile& file : kPassFiles) {
      const std::string suffix = PassFileSuffix(*language, file);
      const DiffFile diffFile{folder + suffix, true, DiffName(suffix)};
      const char* key = file.name;
      const DiffResult result = visit(diffFile, [&engine, key](LineReader& in, LineWriter& out) {
        return ApplyRule(engine, key, in, out) == ApplyRuleResult::kOk;
      });
      if (result != DiffResult::kDone) return Failure(result, diffFile.name);
    }
    // As in a run: a rule that fired nowhere in the pass fails it.
    if (engine.m_setApplied.size() != engine.m_mapRule.size()) {
      return PreviewResult{false, std::string("a run would fail: not every rule fires in the ") +
                                      language->name + " files"};
    }
  }
  std::vector<std::array<std::string, 2>> markers = {{kStdVerFile, StdVerMarkerBytes()}};
  for (const Language* language : passes) {
    markers.push_back({NdrFileSuffix(*language), NdrMarkerBytes()});
  }
  for (const auto& marker : markers) {
    const std::string path = folder + marker[0];
    const DiffFile diffFile{path, IsRegularFile(path.c_str()), DiffName(marker[0])};
    const DiffResult result = visit(diffFile, MarkerRewrite(marker[1]));
    if (result != DiffResult::kDone) return Failure(result, diffFile.name);
  }
  return PreviewResult{true, ""};
}

}  // namespace

PreviewResult CheckRunPreview(const std::string& folder) {
  return VisitApply(folder, CheckRewrite);
}

PreviewResult WriteRunPreview(const std::string& folder, ByteSink& out) {
  return VisitApply(folder, [&out](const DiffFile& file, const LineRewrite& rewrite) {
    return WriteFileDiff(file, rewrite, out);
  });
}
