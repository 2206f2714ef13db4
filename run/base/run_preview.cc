#include "run/base/run_preview.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "rules/rule_engine.h"
#include "run/base/markers.h"
#include "support/diagnostic_log.h"
#include "support/install_layout.h"
#include "support/line_io.h"
#include "support/path_status.h"

namespace {

// What an administrator does about a file the rules were not written for.
const char kNotStockFile[] =
    "the file is not the plug-in's stock file, for which the rules were written; put the "
    "plug-in's own file back (a repair of the plug-in's installation does), then run again";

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

// Counts the lines a rewrite reads and keeps the last trigger line among
// them (the rule the loop started last), writing nothing. Only a line of a
// trigger's length is looked up, as the engine's own loop does.
class TriggerWatch final : public LineWatch {
 public:
  TriggerWatch(const CRuleEngine& engine, const char* key)
      : engine_(engine), key_(key), lengths_(kLongestHeldLine + 1, false) {
    for (const auto& entry : engine.m_mapRule) {
      const std::size_t length = entry.first.strLine.size();
      if (entry.first.strFile == key_ && length <= kLongestHeldLine) lengths_[length] = true;
    }
  }
  void Consumed(const ConsumedLine& line) override {
    ++lines_;
    if (line.text == nullptr || line.text->size() > kLongestHeldLine ||
        !lengths_[line.text->size()] || engine_.FindRule(key_, *line.text) == nullptr) {
      return;
    }
    trigger_ = *line.text;
    triggerLine_ = lines_;
  }
  void RestCopied() override {}
  void Written(const char*, std::size_t) override {}
  long long lines() const { return lines_; }
  long long triggerLine() const { return triggerLine_; }
  const std::string& trigger() const { return trigger_; }

 private:
  const CRuleEngine& engine_;
  std::string key_;
  std::vector<bool> lengths_;
  long long lines_ = 0;
  long long triggerLine_ = 0;
  std::string trigger_;
};

// The rules of `key` over the file at `path` in memory: the check's one
// read of a configuration file, naming the line of a rule that fails.
PreviewResult CheckRuleFile(CRuleEngine& engine, const char* key, const std::string& path) {
  LineReader input;
  if (!input.Open(path)) return PreviewResult{false, "cannot read " + path};
  TriggerWatch watch(engine, key);
  input.Watch(&watch);
  LineWriter output;
  if (!output.Open(watch)) return PreviewResult{false, "cannot read " + path};
  const ApplyRuleResult result = ApplyRule(engine, key, input, output);
  static_cast<void>(output.Close());
  if (result == ApplyRuleResult::kOk) return PreviewResult{true, ""};
  if (input.Failed()) return PreviewResult{false, "cannot read " + path};
  const std::string stopped = watch.lines() > watch.triggerLine()
                                  ? "it stopped at line " + std::to_string(watch.lines())
                                  : std::string();
  return PreviewResult{false,
                       FailingRuleReason(path, watch.triggerLine(), watch.trigger(), stopped)};
}

// How the two previews visit the files: the rules of `key` over a
// configuration file, and a marker's rewrite.
struct Visitor {
  std::function<PreviewResult(CRuleEngine& engine, const char* key, const DiffFile& file)> rules;
  std::function<PreviewResult(const DiffFile& file, const LineRewrite& rewrite)> marker;
};

// Visits every file the apply writes, in its order.
PreviewResult VisitApply(const std::string& folder, const Visitor& visitor) {
  // The engine logs each rule it applies, as in a run; this is no run, and
  // its result says what failed where.
  const QuietLog quiet;
  CRuleEngine engine;
  if (engine.InitializeRule() != 0) return PreviewResult{false, "the rule table is broken"};
  const std::vector<const Language*> passes = InPassOrder(kLanguages);
  for (const Language* language : passes) {
    if (PassSkipped(*language)) continue;
    engine.m_eTexts = language->texts;
    engine.m_setApplied.clear();
    for (const PassFile& file : kPassFiles) {
      const std::string suffix = PassFileSuffix(*language, file);
      const PreviewResult result =
          visitor.rules(engine, file.name, DiffFile{folder + suffix, true, DiffName(suffix)});
      if (!result.ok) return result;
    }
    // As in a run: a rule that fired nowhere in the pass fails it.
    if (engine.m_setApplied.size() != engine.m_mapRule.size()) {
      return MissingTrigger(engine, folder, *language);
    }
  }
  std::vector<std::array<std::string, 2>> markers = {{kStdVerFile, StdVerMarkerBytes()}};
  for (const Language* language : passes) {
    markers.push_back({NdrFileSuffix(*language), NdrMarkerBytes()});
  }
  for (const auto& marker : markers) {
    const std::string path = folder + marker[0];
    const PreviewResult result = visitor.marker(
        DiffFile{path, IsRegularFile(path.c_str()), DiffName(marker[0])}, MarkerRewrite(marker[1]));
    if (!result.ok) return result;
  }
  return PreviewResult{true, ""};
}

PreviewResult Done(DiffResult result, const DiffFile& file) {
  return result == DiffResult::kDone ? PreviewResult{true, ""} : Failure(result, file.name);
}

}  // namespace

std::string FailingRuleReason(const std::string& path, long long triggerLine,
                              const std::string& trigger, const std::string& stopped) {
  const std::string where = triggerLine > 0 ? path + " line " + std::to_string(triggerLine) : path;
  std::string reason =
      where + ": the rule for the line \"" + trigger + "\" does not fit the lines after it";
  if (!stopped.empty()) reason += " (" + stopped + ")";
  return reason + "; " + kNotStockFile;
}

std::string MissingTriggerReason(const std::string& path, const std::string& trigger, int ruleId) {
  return "no line \"" + trigger + "\" where rule " + std::to_string(ruleId) + " looks for it in " +
         path + ": " + kNotStockFile;
}

PreviewResult MissingTrigger(const CRuleEngine& engine, const std::string& folder,
                             const Language& language) {
  for (const RuleRow& row : RuleTable()) {
    if (engine.m_setApplied.count(row.nId) != 0) continue;
    for (const PassFile& file : kPassFiles) {
      if (row.strFile != file.name) continue;
      return PreviewResult{false, MissingTriggerReason(folder + PassFileSuffix(language, file),
                                                       row.strLine, row.nId)};
    }
  }
  return PreviewResult{false, std::string("a run would fail: not every rule fires in the ") +
                                  language.name + " files"};
}

PreviewResult CheckFileRules(const Language& language, const PassFile& file,
                             const std::string& path) {
  const QuietLog quiet;
  CRuleEngine engine;
  if (engine.InitializeRule() != 0) return PreviewResult{false, "the rule table is broken"};
  engine.m_eTexts = language.texts;
  return CheckRuleFile(engine, file.name, path);
}

PreviewResult CheckRunPreview(const std::string& folder) {
  Visitor visitor;
  visitor.rules = [](CRuleEngine& engine, const char* key, const DiffFile& file) {
    return CheckRuleFile(engine, key, file.path);
  };
  visitor.marker = [](const DiffFile& file, const LineRewrite& rewrite) {
    return Done(CheckRewrite(file, rewrite), file);
  };
  return VisitApply(folder, visitor);
}

PreviewResult WriteRunPreview(const std::string& folder, ByteSink& out) {
  Visitor visitor;
  visitor.rules = [&out](CRuleEngine& engine, const char* key, const DiffFile& file) {
    const LineRewrite rewrite = [&engine, key](LineReader& in, LineWriter& output) {
      return ApplyRule(engine, key, in, output) == ApplyRuleResult::kOk;
    };
    return Done(WriteFileDiff(file, rewrite, out), file);
  };
  visitor.marker = [&out](const DiffFile& file, const LineRewrite& rewrite) {
    return Done(WriteFileDiff(file, rewrite, out), file);
  };
  return VisitApply(folder, visitor);
}
