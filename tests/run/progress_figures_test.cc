// The figures beside a run's step: the estimate of the time left (when it
// may be told, how it is rounded), its words, the files done, and when a
// display following a run shows the time left (only once steady, and from
// then on until the run ends).
#include "run/base/progress_figures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct EstimateCase {
  const char* name;
  long long done;
  long long total;
  milliseconds since;
  std::optional<long long> expected;
};

class EstimateSecondsLeftTest : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(EstimateSecondsLeftTest, IsToldOnlyOnceItCanBeAndRoundedAsRead) {
  const EstimateCase& c = GetParam();
  EXPECT_EQ(EstimateSecondsLeft(c.done, c.total, c.since), c.expected);
}

// Half the files done in `since`: as long again is left.
constexpr long long kHalf = 500;
constexpr long long kAll = 1000;

INSTANTIATE_TEST_SUITE_P(
    Cases, EstimateSecondsLeftTest,
    ::testing::Values(
        // When nothing can be told.
        EstimateCase{"NothingCounted", 0, 0, seconds(60), std::nullopt},
        EstimateCase{"NothingDone", 0, kAll, seconds(60), std::nullopt},
        EstimateCase{"TooSoon", kHalf, kAll, milliseconds(2999), std::nullopt},
        EstimateCase{"SoonEnough", kHalf, kAll, milliseconds(3000), 0},
        EstimateCase{"TooFewDone", 29, kAll, seconds(60), std::nullopt},
        // 30 of 1,000 in a minute: 970 more take 32.3 minutes.
        EstimateCase{"EnoughDone", 30, kAll, seconds(60), 32 * 60},
        EstimateCase{"AllDone", kAll, kAll, seconds(60), std::nullopt},
        EstimateCase{"MoreDoneThanCounted", kAll + 1, kAll, seconds(60), std::nullopt},
        // A clock read before the count began never gives a negative time.
        EstimateCase{"ClockBeforeTheCount", kHalf, kAll, seconds(-5), std::nullopt},
        // The grain at each length, and the boundaries between them.
        EstimateCase{"UnderTenSeconds", kHalf, kAll, milliseconds(7499), 0},
        EstimateCase{"RoundsUpToTen", kHalf, kAll, milliseconds(7500), 10},
        EstimateCase{"FiveSecondsDown", kHalf, kAll, seconds(12), 10},
        EstimateCase{"FiveSecondsUp", kHalf, kAll, seconds(13), 15},
        EstimateCase{"LastSeconds", kHalf, kAll, seconds(57), 55},
        EstimateCase{"UpToAMinute", kHalf, kAll, seconds(58), 60},
        EstimateCase{"MinuteDown", kHalf, kAll, seconds(89), 60},
        EstimateCase{"MinuteUp", kHalf, kAll, seconds(90), 120},
        EstimateCase{"LastMinutes", kHalf, kAll, seconds(3569), 59 * 60},
        EstimateCase{"UpToAnHour", kHalf, kAll, seconds(3570), 3600},
        EstimateCase{"TenMinutes", kHalf, kAll, seconds(4000), 3600 + 10 * 60},
        EstimateCase{"UpToTwoHours", kHalf, kAll, seconds(7100), 2 * 3600},
        EstimateCase{"Hours", kHalf, kAll, seconds(9000), 3 * 3600},
        // The figures of the window: 17,655 left at 12,345 in 10 s.
        EstimateCase{"UnevenCounts", 12345, 30000, seconds(10), 15},
        // Counts whose product overflows a 64-bit integer, and an
        // estimate beyond any run, which stops at a hundred days.
        EstimateCase{"HugeCounts", 4000000000000000000LL, 8000000000000000000LL, seconds(30), 30},
        EstimateCase{"Endless", 31, kAll, seconds(1000000), 100LL * 24 * 3600}),
    [](const ::testing::TestParamInfo<EstimateCase>& param) { return param.param.name; });

struct WordsCase {
  long long seconds;
  const char* expected;
};

TEST(TimeLeftTextTest, SaysTheRoundedTimeInWords) {
  const WordsCase cases[] = {
      {0, "a few seconds left"},
      {5, "a few seconds left"},
      {10, "about 10 seconds left"},
      {55, "about 55 seconds left"},
      {60, "about 1 minute left"},
      {120, "about 2 minutes left"},
      {59 * 60, "about 59 minutes left"},
      {3600, "about 1 hour left"},
      {3600 + 10 * 60, "about 1 hour 10 minutes left"},
      {3600 + 60, "about 1 hour 1 minute left"},
      {2 * 3600, "about 2 hours left"},
      {-1, "a few seconds left"},
  };
  for (const WordsCase& c : cases) {
    EXPECT_EQ(TimeLeftText(c.seconds), c.expected) << c.seconds << " s";
  }
}

struct CountCase {
  long long done;
  long long total;
  const char* expected;
};

TEST(FilesDoneTextTest, CountsWithThousandsAndNeverAboveTheTotal) {
  const CountCase cases[] = {
      {0, 1, "0 of 1 file"},
      {12, 400, "12 of 400 files"},
      {999, 1000, "999 of 1,000 files"},
      {12345, 30000, "12,345 of 30,000 files"},
      {100000, 100000, "100,000 of 100,000 files"},
      {1234567, 12345678, "1,234,567 of 12,345,678 files"},
      {41, 40, "40 of 40 files"},  // a file added while the run works
      {-1, 5, "0 of 5 files"},
  };
  for (const CountCase& c : cases) {
    EXPECT_EQ(FilesDoneText(c.done, c.total), c.expected) << c.done << " of " << c.total;
  }
}

TEST(StepWithFiguresTest, PutsTheFiguresAfterTheStepOnlyWhereThereAreAny) {
  EXPECT_EQ(StepWithFigures("Backing up config", "3 of 40 files"),
            "Backing up config (3 of 40 files)");
  EXPECT_EQ(StepWithFigures("Checking the version", ""), "Checking the version");
}

// What a display following a run shows at each of its readings.
struct Reading {
  int ms;  // since the display's first reading
  RunStep step;
  long long done;
  long long total;
  std::string expected;
};

struct FollowCase {
  const char* name;
  std::vector<Reading> readings;
};

class ProgressFiguresTest : public ::testing::TestWithParam<FollowCase> {};

TEST_P(ProgressFiguresTest, ShowsTheTimeLeftOnlyOnceSteady) {
  ProgressFigures figures;
  const ProgressClock::time_point start = ProgressClock::now();
  for (const Reading& r : GetParam().readings) {
    const RunProgress progress{r.step, "\\config", r.done, r.total};
    EXPECT_EQ(figures.Text(progress, start + milliseconds(r.ms)), r.expected)
        << "at " << r.ms << " ms";
  }
}

constexpr RunStep kCopy = RunStep::kBackingUp;
constexpr long long kMany = 10000;

INSTANTIATE_TEST_SUITE_P(
    Runs, ProgressFiguresTest,
    ::testing::Values(
        FollowCase{"NoFiguresBeforeTheCount",
                   {{0, RunStep::kCheckingFolders, 0, 0, ""},
                    {5000, RunStep::kCheckingFolders, 0, 0, ""}}},
        // 100 files a second from the count on: the estimate is told at 3 s
        // and the same end holds, so it shows 2 s later.
        FollowCase{"ASteadyPace",
                   {{0, kCopy, 0, kMany, "0 of 10,000 files"},
                    {3000, kCopy, 300, kMany, "300 of 10,000 files"},
                    {4000, kCopy, 400, kMany, "400 of 10,000 files"},
                    {4999, kCopy, 500, kMany, "500 of 10,000 files"},
                    {5000, kCopy, 500, kMany, "500 of 10,000 files, about 2 minutes left"},
                    {40000, kCopy, 4000, kMany, "4,000 of 10,000 files, about 1 minute left"},
                    {92000, kCopy, 9200, kMany, "9,200 of 10,000 files, about 10 seconds left"}}},
        // The count began before the display's first look: the time runs
        // from the count, not from the look.
        FollowCase{"TheCountBeginsAtTheFirstTotal",
                   {{0, RunStep::kValidating, 0, 0, ""},
                    {2000, kCopy, 0, kMany, "0 of 10,000 files"},
                    {4000, kCopy, 200, kMany, "200 of 10,000 files"},
                    {5000, kCopy, 300, kMany, "300 of 10,000 files"},
                    {7000, kCopy, 500, kMany, "500 of 10,000 files, about 2 minutes left"}}},
        // The pace halves at 3 s: by 5 s the estimated end has moved from
        // 100 s to 125 s, by more than a fifth of the time left, and the
        // spell starts again; shown once the new end has held for 2 s.
        FollowCase{"AChangedPaceWaitsForTheNewOne",
                   {{0, kCopy, 0, kMany, "0 of 10,000 files"},
                    {3000, kCopy, 300, kMany, "300 of 10,000 files"},
                    {4000, kCopy, 350, kMany, "350 of 10,000 files"},
                    {5000, kCopy, 400, kMany, "400 of 10,000 files"},
                    {6000, kCopy, 450, kMany, "450 of 10,000 files"},
                    {7000, kCopy, 500, kMany, "500 of 10,000 files, about 2 minutes left"}}},
        // Bursts and stalls (a large file, then many small ones) move the
        // estimated end every second: never steady, never shown.
        FollowCase{"ABurstyPaceIsNotShown",
                   {{0, kCopy, 0, kMany, "0 of 10,000 files"},
                    {3000, kCopy, 300, kMany, "300 of 10,000 files"},
                    {4000, kCopy, 1000, kMany, "1,000 of 10,000 files"},
                    {5000, kCopy, 1000, kMany, "1,000 of 10,000 files"},
                    {6000, kCopy, 1000, kMany, "1,000 of 10,000 files"},
                    {7000, kCopy, 2000, kMany, "2,000 of 10,000 files"}}},
        // Once shown it stays, though the pace changes: no coming and going.
        FollowCase{"ShownUntilTheEnd",
                   {{0, kCopy, 0, kMany, "0 of 10,000 files"},
                    {3000, kCopy, 300, kMany, "300 of 10,000 files"},
                    {5000, kCopy, 500, kMany, "500 of 10,000 files, about 2 minutes left"},
                    {10000, kCopy, 5000, kMany, "5,000 of 10,000 files, about 10 seconds left"},
                    {20000, RunStep::kRewriting, 9990, kMany,
                     "9,990 of 10,000 files, a few seconds left"}}},
        // Every file done: nothing left to count, so no time left; nor
        // while the backups are restored after a failed apply.
        FollowCase{"NoTimeLeftOnceDoneOrWhileRestoring",
                   {{0, kCopy, 0, kMany, "0 of 10,000 files"},
                    {3000, kCopy, 300, kMany, "300 of 10,000 files"},
                    {5000, kCopy, 500, kMany, "500 of 10,000 files, about 2 minutes left"},
                    {90000, RunStep::kWritingMarkers, kMany, kMany, "10,000 of 10,000 files"},
                    {91000, RunStep::kRestoring, kMany, kMany, ""}}},
        // A new run (no files counted yet) starts over: its count begins at
        // its own first total, and its time left waits for its own spell.
        FollowCase{"ANewRunStartsOver",
                   {{0, kCopy, 0, kMany, "0 of 10,000 files"},
                    {3000, kCopy, 300, kMany, "300 of 10,000 files"},
                    {5000, kCopy, 500, kMany, "500 of 10,000 files, about 2 minutes left"},
                    {6000, RunStep::kValidating, 0, 0, ""},
                    {7000, kCopy, 0, kMany, "0 of 10,000 files"},
                    {10000, kCopy, 300, kMany, "300 of 10,000 files"},
                    {11000, kCopy, 400, kMany, "400 of 10,000 files"},
                    {12000, kCopy, 500, kMany, "500 of 10,000 files, about 2 minutes left"}}}),
    [](const ::testing::TestParamInfo<FollowCase>& param) { return param.param.name; });

}  // namespace
