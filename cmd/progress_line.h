// TarvikCmd's progress line on stderr: the run's step and how far it has
// come, one line of the console rewritten in place (a carriage return, then
// the new text over the old), and erased when the run has ended, so that
// the console ends as it would without it. Only for a person watching: a
// console, and no --quiet. Nothing of it goes to stdout.
#pragma once

#include <cstdio>
#include <string>

#include "run/steps/run_progress.h"

// The line of one report: "[ 42%] Backing up english\application"; the
// brackets empty before the run's files are counted. At most
// kProgressLineWidth characters, so that it never wraps on a console of 80
// columns (a wrapped line could not be rewritten in place).
constexpr std::size_t kProgressLineWidth = 79;
std::string ProgressLineText(const RunProgress& progress);

// Writes the run's reports to `console` as the progress line. Writes only
// when the line changes, so a run of many files writes at most a few
// hundred lines.
class ProgressLine final : public RunProgressObserver {
 public:
  explicit ProgressLine(std::FILE* console) : console_(console) {}
  void OnRunProgress(const RunProgress& progress) override;
  // Blanks the line and puts the cursor back at its start.
  void Erase();

 private:
  std::FILE* console_;
  std::string shown_;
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
