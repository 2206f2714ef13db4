#include "run/state/configuration_proof.h"

#include <algorithm>

#include "rules/rule_engine.h"
#include "rules/rule_set.h"
#include "run/backup/backup_paths.h"
#include "run/base/markers.h"
#include "support/install_layout.h"
#include "support/line_io.h"
#include "support/path_status.h"
#include "support/platform.h"

namespace {

// The checksum and size of what a rewrite would write, no file written.
class ChecksumWatch final : public LineWatch {
 public:
  void Consumed(const ConsumedLine&) override {}
  void RestCopied() override {}
  void Written(const char* data, std::size_t size) override {
    sum_.Add(data, size);
    size_ += size;
  }
  ManifestEntry Entry(const std::string& suffix) const {
    ManifestEntry entry;
    entry.path = suffix;
    entry.size = size_;
    entry.checksum = sum_.Value();
    return entry;
  }

 private:
  Checksum sum_;
  unsigned long long size_ = 0;
};

// How a file that does not hold `expected` differs: put back to its _bu
// copy, emptied, or edited.
WrittenFileChange HowChanged(const std::string& folder, const std::string& suffix,
                             const ManifestEntry& now) {
  if (now.size == 0) return WrittenFileChange::kEmptied;
  bool copyThere = false;
  ManifestEntry copy;
  std::string why;
  if (DescribeFileIfThere(folder, BackupCopySuffix(suffix), &copyThere, &copy, &why) && copyThere &&
      SameContent(copy, now)) {
    return WrittenFileChange::kPutBack;
  }
  return WrittenFileChange::kEdited;
}

bool IsMarker(const std::string& suffix) {
  if (suffix == kStdVerFile) return true;
  for (const Language& language : kLanguages) {
    if (suffix == NdrFileSuffix(language)) return true;
  }
  return false;
}

// A config\StdVer of the form a build of this tool writes (at least four
// letters and digits, "=", CR LF, nothing else), standing for another
// standard than this build's.
bool IsOtherStandardsMarker(const std::string& folder) {
  bool present = false;
  ManifestEntry now;
  std::string why;
  if (!DescribeFileIfThere(folder, kStdVerFile, &present, &now, &why) || !present ||
      now.checksum == ChecksumOf(StdVerMarkerBytes())) {
    return false;
  }
  std::string line;
  LineReader reader;
  if (!reader.Open(folder + kStdVerFile) || !reader.ReadLine(&line) || reader.IsLong()) {
    return false;
  }
  if (line.size() < 5 || now.size != line.size() + 2 || line.back() != '=') return false;
  return std::all_of(line.begin(), line.end() - 1, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

// The file holds exactly `bytes`.
bool Holds(const std::string& folder, const std::string& suffix, const std::string& bytes) {
  bool present = false;
  ManifestEntry now;
  std::string why;
  return DescribeFileIfThere(folder, suffix, &present, &now, &why) && present &&
         now.size == bytes.size() && now.checksum == ChecksumOf(bytes);
}

// Any sign that a configuration was applied here: a marker as a run writes
// it (a marker file of other bytes may be the plug-in's or the user's own,
// there before any run), or the checker's version line as the rule
// rewrites it.
bool LooksConfigured(const std::string& folder) {
  if (Holds(folder, kStdVerFile, StdVerMarkerBytes()) || IsOtherStandardsMarker(folder)) {
    return true;
  }
  for (const Language& language : kLanguages) {
    if (Holds(folder, NdrFileSuffix(language), NdrMarkerBytes())) return true;
  }
  return FileHasLine(folder + VersionFileSuffix(), ConfiguredCheckerVersionLine());
}

// Adds `suffix` to the list when `now` is not `expected` (or not there).
bool Compare(const std::string& folder, const std::string& suffix, const ManifestEntry& expected,
             ConfigurationCheck* check) {
  bool present = false;
  ManifestEntry now;
  if (!DescribeFileIfThere(folder, suffix, &present, &now, &check->why)) return false;
  if (!present) {
    check->changed.push_back({suffix, WrittenFileChange::kMissing});
  } else if (!SameContent(now, expected)) {
    check->changed.push_back({suffix, HowChanged(folder, suffix, now)});
  }
  return true;
}

ConfigurationCheck ByRecord(const std::string& folder, const Manifest& record) {
  ConfigurationCheck check;
  check.byRecord = true;
  for (const ManifestEntry& written : record.written) {
    if (!Compare(folder, written.path, written, &check)) {
      check.failed = true;
      return check;
    }
  }
  return check;
}

ConfigurationCheck ByRules(const std::string& folder) {
  ConfigurationCheck check;
  const RulesOnBackups rules = ApplyRulesToBackups(folder);
  for (const Language& language : kLanguages) {
    const bool skipped = PassSkipped(language);
    for (const PassFile& file : kPassFiles) {
      const std::string suffix = PassFileSuffix(language, file);
      const auto unfit = rules.unfit.find(suffix);
      if (unfit != rules.unfit.end()) {
        check.proof = ConfigurationProof::kUnproven;
        check.why = unfit->second;
        return check;
      }
      const ManifestEntry& expected = rules.expected.at(suffix);
      bool present = false;
      ManifestEntry now;
      if (!DescribeFileIfThere(folder, suffix, &present, &now, &check.why)) {
        check.failed = true;
        return check;
      }
      if (present && SameContent(now, expected)) continue;
      const WrittenFileChange change =
          present ? HowChanged(folder, suffix, now) : WrittenFileChange::kMissing;
      // A pass skipped now leaves its files as they were.
      if (skipped && change == WrittenFileChange::kPutBack) continue;
      check.changed.push_back({suffix, change});
    }
  }
  std::vector<std::pair<std::string, std::string>> markers = {{kStdVerFile, StdVerMarkerBytes()}};
  for (const Language& language : kLanguages) {
    markers.emplace_back(NdrFileSuffix(language), NdrMarkerBytes());
  }
  for (const auto& [suffix, bytes] : markers) {
    ManifestEntry expected;
    expected.size = bytes.size();
    expected.checksum = ChecksumOf(bytes);
    if (!Compare(folder, suffix, expected, &check)) {
      check.failed = true;
      return check;
    }
  }
  return check;
}

}  // namespace

RulesOnBackups ApplyRulesToBackups(const std::string& folder) {
  RulesOnBackups result;
  CRuleEngine engine;
  const bool initialized = engine.InitializeRule() == 0;
  for (const Language& language : kLanguages) {
    engine.m_eTexts = language.texts;
    engine.m_setApplied.clear();
    std::vector<ManifestEntry> made;
    for (const PassFile& file : kPassFiles) {
      const std::string suffix = PassFileSuffix(language, file);
      const std::string copy = folder + BackupCopySuffix(suffix);
      std::string why;
      LineReader input;
      ChecksumWatch watch;
      LineWriter output;
      if (!initialized) {
        why = "the rule table is broken";
      } else if (!IsRegularFile(copy.c_str()) || !input.Open(copy)) {
        why = "there is no _bu copy " + copy + " to apply the rules to";
      } else if (!output.Open(watch)) {
        why = "cannot apply the rules to " + copy;
      } else {
        const bool applied = ApplyRule(engine, file.name, input, output) == ApplyRuleResult::kOk;
        if (!output.Close() || !applied) why = "the rules do not fit the _bu copy " + copy;
      }
      if (why.empty()) {
        made.push_back(watch.Entry(suffix));
      } else {
        result.unfit[suffix] = why;
      }
    }
    // A rule that fires nowhere in the pass would fail a run, but what the
    // rules make of each copy is still what the live file must hold: a
    // copy that lacks a trigger line makes a file that differs from the
    // configured one, which is how it shows.
    for (const ManifestEntry& entry : made) result.expected[entry.path] = entry;
  }
  return result;
}

bool IsFolderIdentity(const std::string& folder, const std::string& identity,
                      const std::string& held) {
  if (identity.empty()) return false;
  if (!held.empty()) return held == identity;
  // Held for a moment, and let go however the look ends.
  struct Held {
    Platform& platform;
    FileHandle folder = kNoFile;
    ~Held() {
      if (folder != kNoFile) platform.CloseFile(folder);
    }
  } hold{CurrentPlatform()};
  if (hold.platform.HoldFolder(folder, &hold.folder) != HoldResult::kHeld) {
    hold.folder = kNoFile;
    return false;
  }
  return hold.platform.IdentityOf(hold.folder) == identity;
}

bool ReadBoundRecord(const std::string& folder, Manifest* manifest) {
  std::string checksum;
  std::string why;
  return ReadManifest(folder, manifest, &checksum, &why) == ManifestRead::kRead &&
         manifest->completed && IsFolderIdentity(folder, manifest->folderIdentity);
}

bool HoldsAMarker(const std::string& folder, const std::string& suffix) {
  if (suffix == kStdVerFile) {
    return Holds(folder, suffix, StdVerMarkerBytes()) || IsOtherStandardsMarker(folder);
  }
  return Holds(folder, suffix, NdrMarkerBytes());
}

ConfigurationCheck CheckConfiguration(const std::string& folder) {
  Manifest record;
  const bool recorded = ReadBoundRecord(folder, &record);
  if (!recorded && !LooksConfigured(folder)) return ConfigurationCheck{};
  ConfigurationCheck check = recorded ? ByRecord(folder, record) : ByRules(folder);
  if (check.failed || check.proof == ConfigurationProof::kUnproven) return check;
  std::sort(check.changed.begin(), check.changed.end(),
            [](const ChangedFile& a, const ChangedFile& b) { return a.suffix < b.suffix; });
  // Configured for another standard: all else as written, the marker of
  // the other standard in place (as the record has it, or of its form).
  const bool onlyStdVer = check.changed.size() == 1 && check.changed[0].suffix == kStdVerFile &&
                          check.changed[0].change == WrittenFileChange::kEdited;
  const bool otherStandard =
      IsOtherStandardsMarker(folder) && (recorded ? check.changed.empty() : onlyStdVer);
  if (otherStandard) {
    check.changed.clear();
    check.proof = ConfigurationProof::kOtherStandard;
  } else {
    check.proof =
        check.changed.empty() ? ConfigurationProof::kProven : ConfigurationProof::kChanged;
  }
  return check;
}

std::string ChangedFileText(const ChangedFile& file) {
  const std::string name = file.suffix.substr(1);
  switch (file.change) {
    case WrittenFileChange::kNone:
      break;
    case WrittenFileChange::kPutBack:
      return name + (IsMarker(file.suffix) ? " (put back as it was before the configuration)"
                                           : " (put back to its stock copy)");
    case WrittenFileChange::kMissing:
      return name + " (missing)";
    case WrittenFileChange::kEmptied:
      return name + " (emptied)";
    case WrittenFileChange::kEdited:
      return name + " (edited)";
  }
  return name;
}
