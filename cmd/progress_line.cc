/*
 * Turns each progress report into one console line and draws it over the last. shown_ holds what
 * is on the screen; redrawing and erasing both take their number of blanks from it.
 * ConsoleProgress connects the line to the run for its own lifetime.
 */
#include "cmd/progress_line.h"

#include "support/console.h"

std::string ProgressLineText(const RunProgress& progress) {
  std::string text = "[    ] ";
  if (progress.filesTotal > 0) {
    // The cap keeps the figure at 100 or less: "[100%] " and its terminator fill the 8 bytes
    // exactly.
    const long long done =
        progress.filesDone < progress.filesTotal ? progress.filesDone : progress.filesTotal;
    const int percent = static_cast<int>(done * 100 / progress.filesTotal);
    char figure[8];
    std::snprintf(figure, sizeof figure, "[%3d%%] ", percent);
    text = figure;
  }
  text += RunStepText(progress);
  if (text.size() > kProgressLineWidth) text.resize(kProgressLineWidth);
  return text;
}

void ProgressLine::OnRunProgress(const RunProgress& progress) {
  const std::string text = ProgressLineText(progress);
  if (text == shown_) return;
  // Blanks cover what is left of a longer line before.
  const std::size_t blanks = shown_.size() > text.size() ? shown_.size() - text.size() : 0;
  std::fprintf(console_, "\r%s%s", text.c_str(), std::string(blanks, ' ').c_str());
  std::fflush(console_);
  shown_ = text;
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
