// TarvikCmd's progress line on stderr: the run's step and how far it has
// come, one line of the console rewritten in place (a carriage return, then
// the new text over the old), and erased when the run has ended, so that
// the console ends as it would without it. Only for a person watching: a
// console, and no --quiet. Nothing of it goes to stdout.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "run/base/progress_figures.h"
#include "run/base/run_progress.h"

// The line of one report and its figures (run/base/progress_figures.h):
// "[ 42%] Backing up english\application (12,345 of 30,000 files, about 2
// minutes left)"; the brackets empty before the run's files are counted.
// At most kProgressLineWidth characters, so that it never wraps on a
// console of 80 columns (a wrapped line could not be rewritten in place):
// where it would be longer the step's text is cut, never the figures.
constexpr std::size_t kProgressLineWidth = 79;
std::string ProgressLineText(const RunProgress& progress, const std::string& figures);

// Writes the run's reports to `console` as the progress line, with the
// figures as `clock` (the steady clock, unless a test gives its own) tells
// them. Writes only when the line changes, and a change of the figures
// alone at most every kLeastRewriteInterval, so that a run of many files
// writes a few lines a second, whatever its speed; a new step shows at
// once.
class ProgressLine final : public RunProgressObserver {
 public:
  using Clock = std::function<ProgressClock::time_point()>;
  static constexpr std::chrono::milliseconds kLeastRewriteInterval{200};

  explicit ProgressLine(std::FILE* console, Clock clock = &ProgressClock::now)
      : console_(console), clock_(std::move(clock)) {}
  void OnRunProgress(const RunProgress& progress) override;
  // Blanks the line and puts the cursor back at its start.
  void Erase();

 private:
  std::FILE* console_;
  Clock clock_;
  ProgressFigures figures_;
  std::string shown_;
  std::string shownStep_;
  ProgressClock::time_point shownAt_;
};

// For its lifetime the progress line listens to the run, when `err` is a
// console and `quiet` is false; at its end the line is erased.
class ConsoleProgress {
 public:
  ConsoleProgress(std::FILE* err, bool quiet);
  ~ConsoleProgress();
  ConsoleProgress(const ConsoleProgress&) = delete;
  ConsoleProgress& operator=(const ConsoleProgress&) = delete;

 private:
  ProgressLine line_;
  bool listening_;
  RunProgressObserver* previous_ = nullptr;
};
