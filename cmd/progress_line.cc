#include "cmd/progress_line.h"

#include "support/characters.h"
#include "support/console.h"
#include "support/platform.h"

namespace {

constexpr char kCut[] = "...";

// The longest start of `text` of at most `width` bytes that ends on a
// character's end: a double-byte character is kept whole or not at all
// (and takes the two columns of its two bytes).
std::string CharactersWithin(const std::string& text, std::size_t width) {
  Platform& platform = CurrentPlatform();
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = CharacterEnd(platform, text, end);
    if (next > width) break;
    end = next;
  }
  return text.substr(0, end);
}

}  // namespace

std::string ProgressLineText(const RunProgress& progress, const std::string& figures) {
  std::string text = "[    ] ";
  if (progress.filesTotal > 0) {
    const long long done =
        progress.filesDone < progress.filesTotal ? progress.filesDone : progress.filesTotal;
    const int percent = static_cast<int>(done * 100 / progress.filesTotal);
    char figure[8];
    std::snprintf(figure, sizeof figure, "[%3d%%] ", percent);
    text = figure;
  }
  std::string step = RunStepText(progress);
  const std::size_t figuresWidth = StepWithFigures(step, figures).size() - step.size();
  const std::size_t fixed = text.size() + figuresWidth;
  if (fixed + step.size() > kProgressLineWidth) {
    const std::size_t room = fixed < kProgressLineWidth ? kProgressLineWidth - fixed : 0;
    step = room > sizeof kCut - 1 ? CharactersWithin(step, room - (sizeof kCut - 1)) + kCut
                                  : CharactersWithin(step, room);
  }
  text += StepWithFigures(step, figures);
  // Only figures too long for any console are cut themselves (all ASCII).
  if (text.size() > kProgressLineWidth) text.resize(kProgressLineWidth);
  return text;
}

void ProgressLine::OnRunProgress(const RunProgress& progress) {
  const ProgressClock::time_point now = clock_();
  const std::string step = RunStepText(progress);
  const std::string text = ProgressLineText(progress, figures_.Text(progress, now));
  if (text == shown_) return;
  // The figures alone change with every file; the console need not.
  if (!shown_.empty() && step == shownStep_ && now - shownAt_ < kLeastRewriteInterval) return;
  // Blanks cover what is left of a longer line before.
  const std::size_t blanks = shown_.size() > text.size() ? shown_.size() - text.size() : 0;
  std::fprintf(console_, "\r%s%s", text.c_str(), std::string(blanks, ' ').c_str());
  std::fflush(console_);
  shown_ = text;
  shownStep_ = step;
  shownAt_ = now;
}

void ProgressLine::Erase() {
  if (shown_.empty()) return;
  std::fprintf(console_, "\r%s\r", std::string(shown_.size(), ' ').c_str());
  std::fflush(console_);
  shown_.clear();
}

ConsoleProgress::ConsoleProgress(std::FILE* err, bool quiet)
    : line_(err), listening_(!quiet && IsConsoleStream(err)) {
  if (listening_) previous_ = SetRunProgressObserver(&line_);
}

ConsoleProgress::~ConsoleProgress() {
  if (!listening_) return;
  // The observer before goes back first, so that no report can redraw the line once it is erased.
  SetRunProgressObserver(previous_);
  line_.Erase();
}
