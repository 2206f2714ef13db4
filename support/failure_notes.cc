/*
 * Keeps the live FailureNotes objects in one process-wide list and copies each failure line into
 * them. LogFailureF formats once, then passes the same buffer to Note and to the log. One mutex
 * guards both the list and the texts inside the objects, because lines may arrive from several
 * threads.
 */
#include "support/failure_notes.h"

#include <algorithm>
#include <cstdarg>
#include <mutex>
#include <vector>

#include "support/diagnostic_log.h"

namespace {

std::mutex& NotesLock() {
  static std::mutex lock;
  return lock;
}

// The notes alive, innermost last.
std::vector<FailureNotes*>& AliveNotes() {
  static std::vector<FailureNotes*> alive;
  return alive;
}

}  // namespace

FailureNotes::FailureNotes() {
  const std::lock_guard<std::mutex> hold(NotesLock());
  AliveNotes().push_back(this);
}

FailureNotes::~FailureNotes() {
  const std::lock_guard<std::mutex> hold(NotesLock());
  std::vector<FailureNotes*>& alive = AliveNotes();
  // Erased by address rather than popped, so the objects may be destroyed in any order.
  alive.erase(std::remove(alive.begin(), alive.end(), this), alive.end());
}

std::string FailureNotes::first() const {
  const std::lock_guard<std::mutex> hold(NotesLock());
  return first_;
}

std::string FailureNotes::last() const {
  const std::lock_guard<std::mutex> hold(NotesLock());
  return last_;
}

void FailureNotes::Note(const char* message) noexcept {
  if (LogIsQuiet()) return;
  try {
    std::string line = message;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const std::lock_guard<std::mutex> hold(NotesLock());
    for (FailureNotes* notes : AliveNotes()) {
      // After lines A, B and C, first_ holds A and last_ holds C; an object made after A starts
      // with B.
      if (notes->first_.empty()) notes->first_ = line;
      notes->last_ = line;
    }
  } catch (...) {
    // Out of memory: the note is lost; the log line and the result code
    // still tell.
  }
}

void LogFailureF(const char* format, ...) {
  char buffer[kLogMessageSize];
  va_list args;
  va_start(args, format);
  FormatLogMessage(buffer, format, args);
  va_end(args);
  FailureNotes::Note(buffer);
  WriteLog(buffer);
}
