// The failures a step met, as values: each place that finds a call or a
// check failing logs its line through LogFailureF (or LogAssertFail,
// LogCurrentException), which writes the log exactly as WriteLogF does and
// also notes the line, so that the step around it makes its reason from
// what failed ("failed to CopyFile A to B") without reading the log back.
// The log's wording stays free: nothing looks for words in it.
#pragma once

#include <string>

// Logs as WriteLogF does, and notes the message (without its line end) in
// every FailureNotes alive in the process, whichever thread logs it (the
// flushes and the copies work on their own threads). While a QuietLog lives
// nothing is logged and nothing noted: that is work that only looks.
void LogFailureF(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// While one lives, the first and the last failure noted since it was made.
// Nested ones each note what fails while they live: the run's step and the
// undo step inside it.
class FailureNotes {
 public:
  FailureNotes();
  ~FailureNotes();
  FailureNotes(const FailureNotes&) = delete;
  FailureNotes& operator=(const FailureNotes&) = delete;

  // "" when nothing failed.
  std::string first() const;
  std::string last() const;

  // Called by LogFailureF for each failure line: notes it (a failure to
  // allocate loses the note, never the step).
  static void Note(const char* message) noexcept;

 private:
  std::string first_;
  std::string last_;
};
