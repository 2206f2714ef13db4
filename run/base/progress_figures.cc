#include "run/base/progress_figures.h"

#include <algorithm>
#include <cmath>

namespace {

// No estimate says more than this; it also keeps the rounding's figures in
// range whatever a count holds.
constexpr double kLongestEstimate = 100.0 * 24 * 3600;

double Seconds(std::chrono::milliseconds duration) {
  return static_cast<double>(duration.count()) / 1000.0;
}

// The estimate before it is rounded, or nothing where none can be told.
std::optional<double> SecondsLeft(long long filesDone, long long filesTotal,
                                  std::chrono::milliseconds sinceCount) {
  if (filesTotal <= 0 || filesDone <= 0 || filesDone >= filesTotal) return std::nullopt;
  if (sinceCount < kFirstEstimateAfter) return std::nullopt;
  // In floating point: a product of two counts could overflow.
  if (static_cast<double>(filesDone) * 100 <
      static_cast<double>(filesTotal) * kFirstEstimatePercent) {
    return std::nullopt;
  }
  const double left = Seconds(sinceCount) * static_cast<double>(filesTotal - filesDone) /
                      static_cast<double>(filesDone);
  return std::min(left, kLongestEstimate);
}

// To the grain a person reads at that length. The grain is chosen by the
// unrounded time, so a time rounded up to the next unit (59 minutes 40
// seconds) reads as that unit ("about 1 hour").
long long RoundAsRead(double seconds) {
  const double grain = seconds < 60 ? 5 : seconds < 3600 ? 60 : seconds < 7200 ? 600 : 3600;
  const long long rounded = std::llround(seconds / grain) * static_cast<long long>(grain);
  return rounded < 10 ? 0 : rounded;
}

std::string Counted(long long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// 30000 -> "30,000".
std::string WithThousands(long long value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

}  // namespace

std::optional<long long> EstimateSecondsLeft(long long filesDone, long long filesTotal,
                                             std::chrono::milliseconds sinceCount) {
  const std::optional<double> left = SecondsLeft(filesDone, filesTotal, sinceCount);
  if (!left) return std::nullopt;
  return RoundAsRead(*left);
}

std::string TimeLeftText(long long roundedSeconds) {
  if (roundedSeconds < 10) return "a few seconds left";
  if (roundedSeconds < 60) return "about " + Counted(roundedSeconds, "second", "seconds") + " left";
  if (roundedSeconds < 3600) {
    return "about " + Counted(roundedSeconds / 60, "minute", "minutes") + " left";
  }
  std::string text = "about " + Counted(roundedSeconds / 3600, "hour", "hours");
  const long long minutes = roundedSeconds % 3600 / 60;
  if (minutes > 0) text += " " + Counted(minutes, "minute", "minutes");
  return text + " left";
}

std::string FilesDoneText(long long filesDone, long long filesTotal) {
  const long long total = std::max(filesTotal, 0LL);
  const long long done = std::clamp(filesDone, 0LL, total);
  return WithThousands(done) + " of " + WithThousands(total) + (total == 1 ? " file" : " files");
}

std::string StepWithFigures(const std::string& step, const std::string& figures) {
  return figures.empty() ? step : step + " (" + figures + ")";
}

void ProgressFigures::Heard(const RunProgress& progress, ProgressClock::time_point now) {
  if (progress.filesTotal <= 0) {
    // A new run (or none counted yet): everything starts again.
    *this = ProgressFigures();
    return;
  }
  if (!countBegan_) countBegan_ = now;
}

std::string ProgressFigures::Text(const RunProgress& progress, ProgressClock::time_point now) {
  Heard(progress, now);
  if (!countBegan_ || progress.step == RunStep::kRestoring) return std::string();
  const std::string files = FilesDoneText(progress.filesDone, progress.filesTotal);
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - *countBegan_);
  const std::optional<double> left = SecondsLeft(progress.filesDone, progress.filesTotal, since);
  if (!left) {
    spellBegan_.reset();
    return files;
  }
  // A steady pace keeps the estimated end where it was; a spell starts
  // again wherever the end moves by more than a fifth of the time that
  // was left.
  const double at = Seconds(since);
  const double end = at + *left;
  const double tolerance = spellBegan_ ? std::max((spellEnd_ - *spellBegan_) / 5, 2.0) : 0;
  if (!spellBegan_ || std::fabs(end - spellEnd_) > tolerance) {
    spellBegan_ = at;
    spellEnd_ = end;
  }
  if (at - *spellBegan_ >= Seconds(kSteadyFor)) steady_ = true;
  if (!steady_) return files;
  return files + ", " + TimeLeftText(RoundAsRead(*left));
}
