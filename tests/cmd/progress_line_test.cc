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
  std::string figures;
  std::string expected;
};

class ProgressLineTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ProgressLineTextTest, ShowsThePercentTheStepAndTheFigures) {
  const std::string text = ProgressLineText(GetParam().progress, GetParam().figures);
  EXPECT_EQ(text, GetParam().expected);
  EXPECT_LE(text.size(), kProgressLineWidth);
}

const std::string kLongItem = "\\" + std::string(100, 'x');
const std::string kFigures = "12,345 of 30,000 files, about 2 minutes left";
// "[ 41%] Backing up " and the figures in their brackets, the step cut to
// the room between them.
const std::string kCutLine = "[ 41%] Backing up " +
                             std::string(kProgressLineWidth - 18 - 3 - kFigures.size() - 3, 'x') +
                             "... (" + kFigures + ")";
// "ソ" is 0x83 0x5C in CP932: its second byte is a backslash's.
const std::string kSo = "\x83\x5C";

INSTANTIATE_TEST_SUITE_P(
    Reports, ProgressLineTextTest,
    ::testing::Values(
        TextCase{"NotCountedYet", RunProgress{RunStep::kValidating, "", 0, 0}, "",
                 "[    ] Validating the install folder"},
        TextCase{"PercentRoundedDown",
                 RunProgress{RunStep::kBackingUp, "\\english\\application", 2, 3}, "2 of 3 files",
                 "[ 66%] Backing up english\\application (2 of 3 files)"},
        TextCase{"Done", RunProgress{RunStep::kWritingMarkers, "", 40, 40}, "40 of 40 files",
                 "[100%] Writing markers (40 of 40 files)"},
        // More done than counted (a file added during the run) stays at 100.
        TextCase{"NeverAboveAHundred", RunProgress{RunStep::kRestoring, "", 41, 40}, "",
                 "[100%] Restoring the backups"},
        TextCase{"CutToTheConsoleWidth", RunProgress{RunStep::kBackingUp, kLongItem, 0, 9}, "",
                 "[  0%] Backing up " + std::string(kProgressLineWidth - 18 - 3, 'x') + "..."},
        // The step gives way to the figures, which stay whole.
        TextCase{"TheStepIsCutNotTheFigures",
                 RunProgress{RunStep::kBackingUp, kLongItem, 12345, 30000}, kFigures, kCutLine},
        TextCase{"AStepThatJustFits",
                 RunProgress{RunStep::kBackingUp,
                             "\\" + std::string(kProgressLineWidth - 18 - 15, 'x'), 1, 2},
                 "1 of 2 files",
                 "[ 50%] Backing up " + std::string(kProgressLineWidth - 18 - 15, 'x') +
                     " (1 of 2 files)"},
        // A double-byte character at the cut goes whole: the line never
        // ends in a lead byte without its second one.
        TextCase{
            "NoCharacterCutInTwo",
            RunProgress{RunStep::kBackingUp, "\\" + std::string(42, 'x') + kSo + kSo + kSo, 1, 2},
            "1 of 2 files", "[ 50%] Backing up " + std::string(42, 'x') + "... (1 of 2 files)"},
        TextCase{
            "ACharacterThatFits",
            RunProgress{RunStep::kBackingUp, "\\" + std::string(41, 'x') + kSo + kSo + kSo, 1, 2},
            "1 of 2 files",
            "[ 50%] Backing up " + std::string(41, 'x') + kSo + "... (1 of 2 files)"}),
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
  const ProgressClock::time_point start = ProgressClock::now();
  ProgressClock::time_point now = start;
  ProgressLine line(console, [&now] { return now; });
  const std::string item = "\\english\\application";
  line.OnRunProgress(RunProgress{RunStep::kBackingUp, item, 1, 300});
  // The same line again: nothing new on the console.
  line.OnRunProgress(RunProgress{RunStep::kBackingUp, item, 1, 300});
  // The figures alone changed, soon after: they wait for the next report
  // after the interval.
  now = start + ProgressLine::kLeastRewriteInterval / 2;
  line.OnRunProgress(RunProgress{RunStep::kBackingUp, item, 2, 300});
  now = start + ProgressLine::kLeastRewriteInterval;
  line.OnRunProgress(RunProgress{RunStep::kBackingUp, item, 3, 300});
  // A new step shows at once, however soon.
  line.OnRunProgress(RunProgress{RunStep::kWritingMarkers, "", 300, 300});
  line.Erase();
  line.Erase();  // nothing left to erase
  const std::string first = "[  0%] Backing up english\\application (1 of 300 files)";
  const std::string second = "[  1%] Backing up english\\application (3 of 300 files)";
  const std::string third = "[100%] Writing markers (300 of 300 files)";
  EXPECT_EQ(Written(console), "\r" + first + "\r" + second + "\r" + third +
                                  std::string(second.size() - third.size(), ' ') + "\r" +
                                  std::string(third.size(), ' ') + "\r");
  std::fclose(console);
}

// The line as a run of steady pace shows it: the time left comes once the
// estimate is steady, and goes once every file is done.
TEST(ProgressLineTest, ShowsTheTimeLeftOnceSteady) {
  std::FILE* console = std::tmpfile();
  ASSERT_NE(console, nullptr);
  const ProgressClock::time_point start = ProgressClock::now();
  ProgressClock::time_point now = start;
  ProgressLine line(console, [&now] { return now; });
  // 100 files a second, a report every 100 ms.
  for (int tenths = 0; tenths <= 60; ++tenths) {
    now = start + std::chrono::milliseconds(100 * tenths);
    line.OnRunProgress(RunProgress{RunStep::kBackingUp, "\\config", 10 * tenths, 10000});
  }
  line.OnRunProgress(RunProgress{RunStep::kWritingMarkers, "", 10000, 10000});
  const std::string written = Written(console);
  // Written every 200 ms: at 4.8 s the estimate has held for 1.8 s, at
  // 5 s for the 2 s that make it steady.
  const std::string steadyAt =
      "\r[  5%] Backing up config (500 of 10,000 files, about 2 minutes left)";
  const std::size_t steady =
      written.find("\r[  4%] Backing up config (480 of 10,000 files)" + steadyAt);
  ASSERT_NE(steady, std::string::npos) << written;
  EXPECT_EQ(written.substr(0, steady).find("left"), std::string::npos) << written;
  EXPECT_NE(written.find("\r[100%] Writing markers (10,000 of 10,000 files) "), std::string::npos)
      << written;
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
