// The apply sequence: the japanese-pass switch, the markers and their
// failures, and the per-pass accounting, through whole runs.
#include <string>
#include <vector>

#include "run/steps/config_manager.h"
#include "tests/common/run_fixture.h"

namespace {

const std::string kStdVerBytes = std::string(TARVIK_STD_VER) + "\r\n";

class ApplySequenceTest : public StockFolderTest {
 protected:
  LogCapture log_;
  PathFaultPlatform platform_;
};

struct SkipCase {
  const char* name;
  bool set;
  const char* value;
  bool skipped;
};

// Read like strtol: blanks, a sign, digits; the pass is skipped above 0.
const SkipCase kSkipCases[] = {
    {"Unset", false, "", false},
    {"Empty", true, "", false},
    {"Zero", true, "0", false},
    {"Negative", true, "-1", false},
    {"Letters", true, "abc", false},
    {"One", true, "1", true},
    {"BlanksBeforeDigits", true, " 12", true},
    {"TabBeforeDigits", true, "\t7", true},
    {"LettersAfterDigits", true, "3x", true},
    {"PlusSign", true, "+2", true},
    {"SignWithoutDigits", true, "-", false},
    {"BlankBetweenSignAndDigits", true, "+ 5", false},
    {"TooLargePositive", true, "99999999999999999999", true},
    {"TooLargeNegative", true, "-99999999999999999999", false},
    {"LeadingZeros", true, "0007", true},
};

class SkipJapaneseTest : public ApplySequenceTest,
                         public ::testing::WithParamInterface<SkipCase> {};

TEST_P(SkipJapaneseTest, JapaneseFilesAndMarkers) {
  if (GetParam().set) {
    platform_.SetEnv("TARVIKEXE_SKIP_JPN", GetParam().value);
  } else {
    platform_.UnsetEnv("TARVIKEXE_SKIP_JPN");
  }
  const FileTree before = SnapshotTree(folder_);
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded) << log_.text();
  // The japanese system.ndr is written either way.
  const FileTree expected = ExpectedTreeAfterSuccess(before, GetParam().skipped, kStdVerBytes);
  EXPECT_EQ(SnapshotTree(folder_), expected);
  EXPECT_EQ(ReadFileBytes(At("japanese\\dfa\\Polyvance_for_NX_Checker.dfa")) ==
                before.at("japanese\\dfa\\Polyvance_for_NX_Checker.dfa"),
            GetParam().skipped);
}

INSTANTIATE_TEST_SUITE_P(Values, SkipJapaneseTest, ::testing::ValuesIn(kSkipCases),
                         [](const ::testing::TestParamInfo<SkipCase>& p) {
                           return std::string(p.param.name);
                         });

// A marker that cannot be written whole fails the run, which then restores
// every folder.
struct MarkerFailure {
  const char* name;
  PathFaultPlatform::Op op;
  const char* path;
  const char* logLine;
};

const MarkerFailure kMarkerFailures[] = {
    {"StdVerCannotBeOpened", PathFaultPlatform::Op::kOpenForWrite, "\\config\\StdVer",
     "ASSERT FAIL : ofs.is_open()\nAddStdVer failed\n"},
    {"StdVerWriteFails", PathFaultPlatform::Op::kWrite, "\\config\\StdVer", "AddStdVer failed\n"},
    {"StdVerCloseFails", PathFaultPlatform::Op::kClose, "\\config\\StdVer", "AddStdVer failed\n"},
    {"EnglishNdrWriteFails", PathFaultPlatform::Op::kWrite, "english\\application\\system.ndr",
     "RewriteNdr english failed\n"},
    {"JapaneseNdrCloseFails", PathFaultPlatform::Op::kClose, "japanese\\application\\system.ndr",
     "RewriteNdr japanese failed\n"},
    // Found when the apply waits for its files at the end.
    {"StdVerFlushFails", PathFaultPlatform::Op::kFlush, "\\config\\StdVer",
     "\\config\\StdVer\nAddStdVer failed\n"},
    {"CheckerFlushFails", PathFaultPlatform::Op::kFlush,
     "japanese\\dfa\\Polyvance_for_NX_Checker.dfa",
     "Polyvance_for_NX_Checker.dfa\nFailed to apply Polyvance_for_NX_Checker.dfa\n"
     "Failed to apply japanese\n"},
};

class MarkerFailureTest : public ApplySequenceTest,
                          public ::testing::WithParamInterface<MarkerFailure> {};

TEST_P(MarkerFailureTest, RunFailsAndFoldersAreRestored) {
  platform_.UnsetEnv("TARVIKEXE_SKIP_JPN");
  platform_.FailOn(GetParam().op, GetParam().path);
  const FileTree before = SnapshotTree(folder_);
  EXPECT_EQ(PerformRun(folder_.c_str()), Outcome::kFailed);
  EXPECT_TRUE(ContainsInOrder(log_.text(), {GetParam().logLine, "Operation failed\n",
                                            "zManager.Execute : failed to execute manager\n"}))
      << log_.text();
  EXPECT_EQ(SnapshotTree(folder_), before);
}

INSTANTIATE_TEST_SUITE_P(Markers, MarkerFailureTest, ::testing::ValuesIn(kMarkerFailures),
                         [](const ::testing::TestParamInfo<MarkerFailure>& p) {
                           return std::string(p.param.name);
                         });

// Whichever language's pass or marker fails, the whole run fails and every
// folder is as it was: a row for each language of the table, so a test
// program with a table of its own (tests/third_language/) runs its rows too.
enum class LanguageFault { kPassMissesATrigger, kMarkerCannotBeWritten };

struct LanguageFailure {
  const Language* language;
  LanguageFault fault;
};

std::vector<LanguageFailure> EveryLanguageFailure() {
  std::vector<LanguageFailure> failures;
  for (const Language& language : kLanguages) {
    for (LanguageFault fault :
         {LanguageFault::kPassMissesATrigger, LanguageFault::kMarkerCannotBeWritten})
      failures.push_back({&language, fault});
  }
  return failures;
}

class LanguageFailureTest : public ApplySequenceTest,
                            public ::testing::WithParamInterface<LanguageFailure> {};

TEST_P(LanguageFailureTest, FailsTheRunNamingTheLanguageAndRestoresEveryFolder) {
  const Language& language = *GetParam().language;
  platform_.UnsetEnv("TARVIKEXE_SKIP_JPN");
  std::string logLine;
  if (GetParam().fault == LanguageFault::kPassMissesATrigger) {
    BreakTriggerLine(folder_, std::string(language.folder + 1) + "\\settings\\orv_plugin.ini",
                     "[UFUNC2KTX]");
    logLine = std::string("Failed to apply ") + language.name + "\n";
  } else {
    platform_.FailOn(PathFaultPlatform::Op::kWrite, NdrFileSuffix(language));
    logLine = std::string("RewriteNdr ") + language.name + " failed\n";
  }
  const FileTree before = SnapshotTree(folder_);
  EXPECT_EQ(PerformRun(folder_.c_str()), Outcome::kFailed);
  EXPECT_TRUE(ContainsInOrder(log_.text(), {logLine, "Operation failed\n"})) << log_.text();
  EXPECT_EQ(SnapshotTree(folder_), before);
}

INSTANTIATE_TEST_SUITE_P(Rows, LanguageFailureTest, ::testing::ValuesIn(EveryLanguageFailure()),
                         [](const ::testing::TestParamInfo<LanguageFailure>& p) {
                           return std::string(p.param.language->name) +
                                  (p.param.fault == LanguageFault::kPassMissesATrigger
                                       ? "PassMissesATrigger"
                                       : "MarkerCannotBeWritten");
                         });

// ApplyAll's own codes, on a manager whose rules are registered.
class ApplyAllTest : public ApplySequenceTest {
 protected:
  void SetUp() override {
    ApplySequenceTest::SetUp();
    platform_.UnsetEnv("TARVIKEXE_SKIP_JPN");
    ASSERT_EQ(manager_.InitializeByKorrelInstDir(folder_.c_str()), InitializeResult::kOk);
  }
  CConfigManager manager_;
};

TEST_F(ApplyAllTest, SucceedsAndClearsTheAppliedSet) {
  EXPECT_EQ(static_cast<int>(manager_.ApplyAll()), 0) << log_.text();
  EXPECT_TRUE(manager_.m_zEngine.m_setApplied.empty());
  // The last pass's texts are the engine's.
  EXPECT_EQ(manager_.m_zEngine.m_eTexts, InPassOrder(kLanguages).back()->texts);
  for (const auto& entry : ExpectedConfiguredFiles(false)) {
    EXPECT_EQ(ReadFileBytes(At(entry.first)), entry.second) << entry.first;
  }
  EXPECT_EQ(ReadFileBytes(At("config\\StdVer")), kStdVerBytes);
}

TEST_F(ApplyAllTest, MissingTriggerFailsThePassWithFortyAfterAllSixFiles) {
  BreakTriggerLine(folder_, "english\\settings\\orv_plugin.ini", "[UFUNC2KTX]");
  EXPECT_EQ(static_cast<int>(manager_.ApplyAll()), 40);
  EXPECT_TRUE(ContainsInOrder(log_.text(),
                              {"Applied : 100 200", "1300 1350\n", "Failed to apply english\n"}));
  EXPECT_EQ(log_.text().find("Applied : 50"), std::string::npos);
  // The pass went through all six files; the japanese folder was not touched.
  const FileTree expected = ExpectedConfiguredFiles(false);
  EXPECT_EQ(ReadFileBytes(At("english\\dfa\\Polyvance_for_NX_Profile_Partial.dfa")),
            expected.at("english\\dfa\\Polyvance_for_NX_Profile_Partial.dfa"));
  EXPECT_EQ(ReadFileBytes(At("japanese\\dfa\\Polyvance_for_NX_Profile.dfa")),
            StockInstallTree().at("japanese\\dfa\\Polyvance_for_NX_Profile.dfa"));
  EXPECT_FALSE(PathExists(At("config\\StdVer")));
}

TEST_F(ApplyAllTest, FailingFileNamesItselfAndStopsThePass) {
  // The copy's name is taken: the healer cannot be rewritten (code 20 of
  // the file, reported by the pass as the healer's result).
  WriteFileBytes(At("english\\dfa\\Polyvance_for_NX_Healer.dfa_cp"), "in the way\r\n");
  EXPECT_EQ(static_cast<int>(manager_.ApplyAll()), 20);
  EXPECT_TRUE(ContainsInOrder(log_.text(),
                              {"failed to rename ", "Failed to apply Polyvance_for_NX_Healer.dfa\n",
                               "Failed to apply english\n"}))
      << log_.text();
  // The files after it are untouched.
  EXPECT_EQ(ReadFileBytes(At("english\\dfa\\Polyvance_for_NX_Profile.dfa")),
            StockInstallTree().at("english\\dfa\\Polyvance_for_NX_Profile.dfa"));
}

TEST_F(ApplyAllTest, ExistingMarkersAreReplacedWhole) {
  WriteFileBytes(At("config\\StdVer"), std::string(500, 'x'));
  WriteFileBytes(At("english\\application\\system.ndr"), std::string(5000, 'y'));
  EXPECT_EQ(static_cast<int>(manager_.ApplyAll()), 0);
  EXPECT_EQ(ReadFileBytes(At("config\\StdVer")), kStdVerBytes);
  EXPECT_EQ(ReadFileBytes(At("english\\application\\system.ndr")), ExpectedNdrBytes());
}

TEST_F(ApplyAllTest, AppliedRulesAreListedAsOneLine) {
  manager_.m_zEngine.m_setApplied = {1350, 50, 100};
  log_.Clear();
  LogAppliedRules(manager_.m_zEngine);
  EXPECT_EQ(log_.text(), "Applied : 50 100 1350\n");
}

TEST(ExpectedFixture, NdrIsFiftyFourLinesOf970Bytes) {
  const std::string ndr = ExpectedNdrBytes();
  EXPECT_EQ(ndr.size(), 970u);
  std::size_t lines = 0;
  for (std::size_t at = ndr.find("\r\n"); at != std::string::npos; at = ndr.find("\r\n", at + 2))
    ++lines;
  EXPECT_EQ(lines, 54u);
  EXPECT_EQ(ndr.compare(0, 20, "item|05|0\r\ntol|05|0\r"), 0);
}

TEST(ExpectedFixture, JapaneseTextsAreCp932) {
  // 構 (0x8D 0x5C) in "エッジループを構成する…", line 22 of the description.
  const std::string line = ClientDescriptionLines(false).at(21);
  EXPECT_EQ(line.size(), 95u);
  EXPECT_NE(line.find("\x8D\x5C\x90\xAC"), std::string::npos);
  EXPECT_EQ(ClientDescriptionLines(false).size(), 57u);
  EXPECT_EQ(ClientDescriptionLines(true).size(), 58u);
  EXPECT_EQ(ClientCheckRuleLines().size(), 97u);
}

// A third language is one row: a table with the test's "french" folder
// goes through the same pass loop as the product's two. Its row comes first
// and its pass last: the passes go by `pass`, not by the table's order.
const Language kThreeLanguages[] = {
    kTestThirdLanguage,
    kProductLanguages[0],
    kProductLanguages[1],
};

// The third language's files of a tree.
FileTree FrenchFilesOf(const FileTree& tree) {
  FileTree french;
  for (const auto& entry : tree) {
    if (entry.first.rfind("french\\", 0) == 0) french.insert(entry);
  }
  return french;
}

class ThirdLanguageTest : public ApplyAllTest {
 protected:
  void SetUp() override {
    ApplyAllTest::SetUp();
    WriteTree(folder_, FrenchFilesOf(StockInstallTree(kThreeLanguages)));
  }
};

TEST_F(ThirdLanguageTest, ItsFilesAndMarkerAreConfigured) {
  ASSERT_EQ(static_cast<int>(manager_.ApplyPasses(kThreeLanguages, nullptr)), 0) << log_.text();
  const FileTree expected = ExpectedConfiguredFiles(false, kThreeLanguages);
  for (const auto& entry : expected) {
    EXPECT_EQ(ReadFileBytes(At(entry.first)), entry.second) << entry.first;
  }
  const FileTree french = FrenchFilesOf(expected);
  ASSERT_EQ(french.size(), 7u);  // six configuration files and system.ndr
  for (const auto& entry : french) {
    EXPECT_EQ(ReadFileBytes(At(entry.first)), entry.second) << entry.first;
  }
}

// The passes go in the order of the rows' `pass`, not of the table: the
// japanese pass (1) fails before the third language's (2) begins.
TEST_F(ThirdLanguageTest, ItsPassComesAfterThoseBeforeIt) {
  BreakJapanesePass(folder_);
  EXPECT_EQ(static_cast<int>(manager_.ApplyPasses(kThreeLanguages, nullptr)), 40);
  EXPECT_TRUE(ContainsInOrder(log_.text(), {"Failed to apply japanese\n"})) << log_.text();
  EXPECT_EQ(log_.text().find("french"), std::string::npos) << log_.text();
  const FileTree stock = FrenchFilesOf(StockInstallTree(kThreeLanguages));
  for (const auto& entry : stock) {
    if (entry.second == "<dir>") continue;
    EXPECT_EQ(ReadFileBytes(At(entry.first)), entry.second) << entry.first;
  }
}

// How the third language's pass and marker fail: with the row's name in the
// log, and for its system.ndr with the row's code.
struct ThirdLanguageFailure {
  const char* name;
  void (*arrange)(const std::string& folder, PathFaultPlatform* platform);
  int result;
  const char* logLine;
};

const ThirdLanguageFailure kThirdLanguageFailures[] = {
    {"MissingTriggerFailsItsPass",
     [](const std::string& folder, PathFaultPlatform*) {
       BreakTriggerLine(folder, "french\\settings\\orv_plugin.ini", "[UFUNC2KTX]");
     },
     40, "Failed to apply french\n"},
    {"FailedMarkerHasTheRowsCode",
     [](const std::string&, PathFaultPlatform* platform) {
       platform->FailOn(PathFaultPlatform::Op::kWrite, "french\\application\\system.ndr");
     },
     65, "RewriteNdr french failed\n"},
};

class ThirdLanguageFailureTest : public ThirdLanguageTest,
                                 public ::testing::WithParamInterface<ThirdLanguageFailure> {};

TEST_P(ThirdLanguageFailureTest, EndsTheApplyWithTheRowsTexts) {
  GetParam().arrange(folder_, &platform_);
  EXPECT_EQ(static_cast<int>(manager_.ApplyPasses(kThreeLanguages, nullptr)), GetParam().result);
  EXPECT_TRUE(ContainsInOrder(log_.text(), {GetParam().logLine})) << log_.text();
}

INSTANTIATE_TEST_SUITE_P(Rows, ThirdLanguageFailureTest,
                         ::testing::ValuesIn(kThirdLanguageFailures),
                         [](const ::testing::TestParamInfo<ThirdLanguageFailure>& p) {
                           return std::string(p.param.name);
                         });

// The row's own switch skips its files but not its marker.
TEST_F(ThirdLanguageTest, ItsSwitchSkipsItsFilesButNotItsMarker) {
  platform_.SetEnv("TARVIK_TEST_SKIP_FRENCH", "1");
  const FileTree stock = FrenchFilesOf(StockInstallTree(kThreeLanguages));
  ASSERT_EQ(static_cast<int>(manager_.ApplyPasses(kThreeLanguages, nullptr)), 0) << log_.text();
  for (const auto& entry : stock) {
    if (entry.second == "<dir>") continue;
    EXPECT_EQ(ReadFileBytes(At(entry.first)), entry.second) << entry.first;
  }
  ASSERT_EQ(stock.count("french\\application\\system.ndr"), 0u);
  EXPECT_EQ(ReadFileBytes(At("french\\application\\system.ndr")), ExpectedNdrBytes());
  // The product's japanese switch is not the third language's.
  const FileTree expected = ExpectedConfiguredFiles(false, kThreeLanguages);
  EXPECT_EQ(ReadFileBytes(At("japanese\\dfa\\Polyvance_for_NX_Checker.dfa")),
            expected.at("japanese\\dfa\\Polyvance_for_NX_Checker.dfa"));
}

}  // namespace
