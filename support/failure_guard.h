// Exceptions end a step of the run as a failure, never the process.
//
// The run's own code reports failures as result codes, but the standard
// library can still throw anywhere (an allocation that fails, above all).
// Each step that reads or changes the disk runs inside a guard, so that such
// an exception ends that step with the step's own failure code, the log
// names it, and the run goes on to its rollback as after any other failure.
#pragma once

// Logs the exception being handled as "<step> failed: out of memory\n",
// "<step> failed: exception <what()>\n" or "<step> failed: unknown
// exception\n". Call it only inside a catch block. Never throws: when even
// the log cannot take the line, the line is lost and nothing else.
void LogCurrentException(const char* step) noexcept;

// The exception being handled in words: "out of memory", the exception's
// what(), or "unknown exception". Call it only inside a catch block; the
// text lives as long as the exception is handled.
const char* CurrentExceptionText() noexcept;

// Runs `body` (returning a result of the type of `failure`: an int or a
// function family's result code) and returns its result, or `failure` after
// logging when it throws.
template <typename Result, typename Body>
Result GuardStep(const char* step, Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    LogCurrentException(step);
    return failure;
  }
}

// GuardStep for the last line of defence of a whole run, --restore or
// --check, whose result carries its reason: when `body` throws, the
// exception is logged, `explain(&failure, text)` puts it in words into the
// failure (`text`: CurrentExceptionText), and `failure` is returned. When
// even that throws (no memory for the reason), `failure` is returned
// without it: the log line may have made it.
template <typename Result, typename Body, typename Explain>
Result GuardStep(const char* step, Result failure, Body&& body, Explain&& explain) noexcept {
  try {
    return body();
  } catch (...) {
    LogCurrentException(step);
    try {
      explain(&failure, CurrentExceptionText());
    } catch (...) {
      // The failure stands without its reason.
    }
    return failure;
  }
}

// Runs `body` (returning true or false) and returns its result, or false
// after logging when it throws: for the steps whose failure is simply
// "no", so that an exception counts as one.
template <typename Body>
bool GuardBoolStep(const char* step, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    LogCurrentException(step);
    return false;
  }
}
