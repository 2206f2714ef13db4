// TarvikCmd's progress line: the text of each report, the bytes written to
// the console (rewritten in place, only on a change, erased at the end), and
// silence where stderr is no console.
#include "cmd/progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "run/steps/config_manager.h"
#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"

namespace {

struct TextCase {
  const char* name;
  RunProgress progress;
  std::string expected;
};

class ProgressLineTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ProgressLineTextTest, ShowsThePercentAndTheStep) {
  EXPECT_EQ(ProgressLineText(GetParam().progress), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, ProgressLineTextTest,
    ::testing::Values(
        TextCase{"NotCountedYet", RunProgress{RunStep::kValidating, "", 0, 0},
                 "[    ] Validating the install folder"},
        TextCase{"PercentRoundedDown",
                 RunProgress{RunStep::kBackingUp, "\\english\\application", 2, 3},
                 "[ 66%] Backing up english\\application"},
        TextCase{"Done", RunProgress{RunStep::kWritingMarkers, "", 40, 40},
                 "[100%] Writing markers"},
        // More done than counted (a file added during the run) stays at 100.
        TextCase{"NeverAboveAHundred", RunProgress{RunStep::kRestoring, "", 41, 40},
                 "[100%] Restoring the backups"},
        TextCase{"CutToTheConsoleWidth",
                 RunProgress{RunStep::kBackingUp, "\\" + std::string(100, 'x'), 0, 9},
                 ("[  0%] Backing up " + std::string(100, 'x')).substr(0, kProgressLineWidth)}),
    [](const ::testing::TestParamInfo<TextCase>& param) { return param.param.name; });

// Everything written to a temporary file standing in for the console.
std::string Written(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string bytes;
  char buffer[512];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  return bytes;
}

TEST(ProgressLineTest, RewritesTheLineInPlaceOnlyOnAChangeAndErasesIt) {
  std::FILE* console = std::tmpfile();
  ASSERT_NE(console, nullptr);
  ProgressLine line(console);
  line.OnRunProgress(RunProgress{RunStep::kBackingUp, "\\english\\application", 1, 300});
  // The same percent and step: nothing new on the console.
  line.OnRunProgress(RunProgress{RunStep::kBackingUp, "\\english\\application", 2, 300});
  line.OnRunProgress(RunProgress{RunStep::kWritingMarkers, "", 200, 200});
  line.Erase();
  line.Erase();  // nothing left to erase
  const std::string first = "[  0%] Backing up english\\application";
  const std::string second = "[100%] Writing markers";
  EXPECT_EQ(Written(console), "\r" + first + "\r" + second +
                                  std::string(first.size() - second.size(), ' ') + "\r" +
                                  std::string(second.size(), ' ') + "\r");
  std::fclose(console);
}

TEST(ConsoleProgressTest, WritesNothingWhereStderrIsNoConsole) {
  TempDir temp;
  const std::string folder = temp / "inst";
  WriteStockInstall(folder);
  std::FILE* notConsole = std::tmpfile();
  ASSERT_NE(notConsole, nullptr);
  {
    const ConsoleProgress progress(notConsole, false);
    ASSERT_EQ(PerformRun(folder.c_str()), Outcome::kSucceeded);
  }
  EXPECT_EQ(Written(notConsole), "");
  // And it left no observer behind.
  EXPECT_EQ(SetRunProgressObserver(nullptr), nullptr);
  std::fclose(notConsole);
}

}  // namespace
