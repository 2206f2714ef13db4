// The figures a display shows beside a run's step, as Windows' own copy
// dialog shows them: how many of the run's files are done ("12,345 of
// 30,000 files") and, once it can be told, how long the run has left
// ("about 2 minutes left"). The progress window and TarvikCmd's progress
// line both show them through this one estimate.
//
// Nothing here reads a clock: each display reads the standard library's
// steady clock itself and passes its readings in, so that the rule and run
// code never waits on or depends on the time, and the estimate is tested
// with readings of the test's choosing.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "run/base/run_progress.h"

using ProgressClock = std::chrono::steady_clock;

// No estimate before this much time has passed since the count began, nor
// before this share of the files is done: the first files (and the start
// of the copy) say little about the pace of the rest.
constexpr std::chrono::milliseconds kFirstEstimateAfter{3000};
constexpr int kFirstEstimatePercent = 3;

// The time left of a run that has done `filesDone` of `filesTotal` files in
// `sinceCount` (since the count began), at the pace it has kept so far;
// nothing before it can be told (see above), and nothing once every file
// is done (what follows, the flushes and the journal's end, cannot be
// counted). Rounded as a person reads a time: under ten seconds 0 ("a few
// seconds"), under a minute to five seconds, under an hour to the minute,
// under two hours to ten minutes, then to the hour. Never negative.
[[nodiscard]] std::optional<long long> EstimateSecondsLeft(long long filesDone,
                                                           long long filesTotal,
                                                           std::chrono::milliseconds sinceCount);

// A rounded estimate in words: "a few seconds left", "about 40 seconds
// left", "about 1 minute left", "about 1 hour 20 minutes left".
std::string TimeLeftText(long long roundedSeconds);

// "12,345 of 30,000 files": the done count never above the total.
std::string FilesDoneText(long long filesDone, long long filesTotal);

// The step's text with the figures after it, the same on every display:
// "Backing up english\application (12 of 400 files, about 2 minutes left)";
// the step alone where there are no figures.
std::string StepWithFigures(const std::string& step, const std::string& figures);

// The figures of one run as a display follows it from report to report.
// The count begins with the first report that has a total; the time left
// is shown only once it is steady: its estimate of the run's end has held
// within a fifth of the time left (two seconds at least) for
// kSteadyFor. From then on it is shown until the run ends, so that it
// does not come and go.
class ProgressFigures {
 public:
  static constexpr std::chrono::milliseconds kSteadyFor{2000};

  // A report heard at `now`: where the count began.
  void Heard(const RunProgress& progress, ProgressClock::time_point now);

  // The figures of `progress` (heard here too) at `now`: "" before the
  // files are counted and while the backups are restored (a rollback has
  // no files of its own to count), the files done, and the time left once
  // steady.
  std::string Text(const RunProgress& progress, ProgressClock::time_point now);

 private:
  std::optional<ProgressClock::time_point> countBegan_;
  // The run's end as estimated at the start of the present steady spell,
  // both in seconds since the count began.
  std::optional<double> spellBegan_;
  double spellEnd_ = 0;
  bool steady_ = false;
};
