// A configuration file's code and a language's system.ndr code come from
// the layout's tables and are returned as values of result families whose
// other values are named in the code (MissingFile: ValidationResult;
// FileFailed and NdrFailed: ApplyResult). A table's code equal to a named
// value, or to another table code returned through the same family, would
// make the log, the exit reason and the tests name the wrong culprit, so
// every code is checked against every value it could be taken for.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "run/steps/apply_result.h"
#include "run/steps/config_manager.h"
#include "support/install_layout.h"
#include "tests/common/stock_install.h"

namespace {

// A value a family's functions return, with the name a reader knows it by.
struct NamedCode {
  int value;
  std::string name;
};

// The named values of the families the tables' codes travel through. A new
// value of ValidationResult or ApplyResult belongs here as well.
std::vector<NamedCode> ValidationResultValues() {
  return {
      {static_cast<int>(ValidationResult::kOk), "ValidationResult::kOk"},
      {static_cast<int>(ValidationResult::kNoConfigFolder), "ValidationResult::kNoConfigFolder"},
      {static_cast<int>(ValidationResult::kNoApplicationFolder),
       "ValidationResult::kNoApplicationFolder"},
      {static_cast<int>(ValidationResult::kAlreadyApplied), "ValidationResult::kAlreadyApplied"},
      {static_cast<int>(ValidationResult::kConfigBackupLeft),
       "ValidationResult::kConfigBackupLeft"},
      {static_cast<int>(ValidationResult::kApplicationBackupLeft),
       "ValidationResult::kApplicationBackupLeft"},
  };
}

std::vector<NamedCode> ApplyResultValues() {
  return {
      {static_cast<int>(ApplyResult::kOk), "ApplyResult::kOk"},
      {static_cast<int>(ApplyResult::kAccountingFailed), "ApplyResult::kAccountingFailed"},
      {static_cast<int>(ApplyResult::kStdVerFailed), "ApplyResult::kStdVerFailed"},
      {static_cast<int>(ApplyResult::kInterrupted), "ApplyResult::kInterrupted"},
      {static_cast<int>(ApplyResult::kFolderReplaced), "ApplyResult::kFolderReplaced"},
  };
}

// Every collision of the tables' codes, one message each naming both sides:
// a file's code against ValidationResult's and ApplyResult's named values and
// the other files' codes; a language's system.ndr code against ApplyResult's
// named values, every file's code and the other languages' codes.
std::vector<std::string> CodeCollisions(const std::vector<PassFile>& files,
                                        LanguageTable languages) {
  std::vector<NamedCode> fileCodes;
  for (const PassFile& file : files) {
    fileCodes.push_back({file.code, std::string("the code of ") + file.name});
  }
  std::vector<NamedCode> ndrCodes;
  for (const Language& language : languages) {
    ndrCodes.push_back(
        {language.ndrFailureCode, std::string("the system.ndr code of ") + language.name});
  }
  std::vector<std::string> collisions;
  const auto against = [&collisions](const NamedCode& code, const std::vector<NamedCode>& others,
                                     const char* family) {
    for (const NamedCode& other : others) {
      if (&other == &code || other.value != code.value) continue;
      collisions.push_back(code.name + " (" + std::to_string(code.value) + ") is also " +
                           other.name + ", returned as " + family);
    }
  };
  for (const NamedCode& code : fileCodes) {
    against(code, ValidationResultValues(), "ValidationResult");
    against(code, ApplyResultValues(), "ApplyResult");
    against(code, fileCodes, "ValidationResult and ApplyResult");
  }
  for (const NamedCode& code : ndrCodes) {
    against(code, ApplyResultValues(), "ApplyResult");
    against(code, fileCodes, "ApplyResult");
    against(code, ndrCodes, "ApplyResult");
  }
  return collisions;
}

TEST(ResultCodes, NoCodeOfTheTablesCanBeTakenForAnotherResult) {
  const std::vector<PassFile> files(std::begin(kPassFiles), std::end(kPassFiles));
  const std::vector<std::string> collisions = CodeCollisions(files, kLanguages);
  EXPECT_TRUE(collisions.empty()) << ::testing::PrintToString(collisions);
}

// The test's third language (the third-language program's row) keeps to
// the rule as well, whichever program runs this.
TEST(ResultCodes, TheTestThirdLanguagesCodeIsItsOwn) {
  const Language rows[] = {kProductLanguages[0], kProductLanguages[1], kTestThirdLanguage};
  const std::vector<PassFile> files(std::begin(kPassFiles), std::end(kPassFiles));
  EXPECT_TRUE(CodeCollisions(files, rows).empty());
}

// The check itself, on tables made to collide: each collision named once
// with both of its sides.
TEST(ResultCodes, ACollidingCodeIsNamedWithWhatItCollidesWith) {
  const std::vector<PassFile> files = {
      {kDfaFolder, "a.dfa", 40, "Failed to apply a.dfa\n"},  // ApplyResult's 40, twice
      {kDfaFolder, "b.dfa", 60, "Failed to apply b.dfa\n"},  // kAlreadyApplied, and c's
      {kDfaFolder, "c.dfa", 45, "Failed to apply c.dfa\n"},  // d's system.ndr
      {kDfaFolder, "e.dfa", 12, "Failed to apply e.dfa\n"},  // nothing
  };
  const Language rows[] = {
      {"\\c", "c", LanguageTexts::kEnglish, 0, 60, nullptr, true},
      {"\\d", "d", LanguageTexts::kEnglish, 1, 45, nullptr, false},
      {"\\f", "f", LanguageTexts::kEnglish, 2, 80, nullptr, false},
  };
  const std::vector<std::string> expected = {
      "the code of a.dfa (40) is also ValidationResult::kNoConfigFolder, returned as "
      "ValidationResult",
      "the code of a.dfa (40) is also ApplyResult::kAccountingFailed, returned as ApplyResult",
      "the code of a.dfa (40) is also ApplyResult::kStdVerFailed, returned as ApplyResult",
      "the code of b.dfa (60) is also ValidationResult::kAlreadyApplied, returned as "
      "ValidationResult",
      "the system.ndr code of c (60) is also the code of b.dfa, returned as ApplyResult",
      "the system.ndr code of d (45) is also the code of c.dfa, returned as ApplyResult",
      "the system.ndr code of f (80) is also ApplyResult::kFolderReplaced, returned as "
      "ApplyResult",
  };
  EXPECT_EQ(CodeCollisions(files, rows), expected);
}

TEST(ResultCodes, TwoFilesOrTwoLanguagesOfOneCodeCollide) {
  const std::vector<PassFile> files = {
      {kDfaFolder, "a.dfa", 5, "Failed to apply a.dfa\n"},
      {kDfaFolder, "b.dfa", 5, "Failed to apply b.dfa\n"},
  };
  const Language rows[] = {
      {"\\c", "c", LanguageTexts::kEnglish, 0, 55, nullptr, true},
      {"\\d", "d", LanguageTexts::kEnglish, 1, 55, nullptr, false},
  };
  const std::vector<std::string> expected = {
      "the code of a.dfa (5) is also the code of b.dfa, returned as ValidationResult and "
      "ApplyResult",
      "the code of b.dfa (5) is also the code of a.dfa, returned as ValidationResult and "
      "ApplyResult",
      "the system.ndr code of c (55) is also the system.ndr code of d, returned as ApplyResult",
      "the system.ndr code of d (55) is also the system.ndr code of c, returned as ApplyResult",
  };
  EXPECT_EQ(CodeCollisions(files, rows), expected);
}

}  // namespace
