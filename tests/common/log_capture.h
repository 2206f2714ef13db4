// Reads a run's diagnostic log in-process: while the object lives, every
// message goes to text() instead of the log file.
#pragma once

#include <string>

#include "support/diagnostic_log.h"

class LogCapture {
 public:
  LogCapture() { SetLogCaptureForTesting(&text_); }
  ~LogCapture() { SetLogCaptureForTesting(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  const std::string& text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};
