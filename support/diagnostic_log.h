// The optional diagnostic log: log_tarvik_exe.txt beside the executable.
//
// Off unless TARVIKEXE_WRITE_LOG holds a non-empty value when the first
// message of the process is written; then every message of the process is
// appended, in call order, to the file (truncated once, at that first
// message). Each LF of a message is stored as CR LF; every other byte as it
// is. The log never changes what the program does.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "support/platform.h"

// A message never holds more than this many bytes before its terminating
// zero; a longer one is cut to fit.
constexpr std::size_t kLogMessageSize = 1024;

class CDiagnosticLog {
 public:
  // Performs the opening: reads the switch and opens the file next to the
  // executable, all through `platform`.
  explicit CDiagnosticLog(Platform& platform);
  ~CDiagnosticLog();  // writes out what is buffered and closes the file
  CDiagnosticLog(const CDiagnosticLog&) = delete;
  CDiagnosticLog& operator=(const CDiagnosticLog&) = delete;

  bool IsOpen() const { return file_ != kNoFile; }
  // Appends the bytes of `text` up to its terminating zero.
  void Write(const char* text);

  // The log file's path for an executable at `exePath` ("" when it has no
  // folder part that fits): the executable's folder, one backslash,
  // "log_tarvik_exe.txt".
  static std::string LogPathFor(const std::string& exePath, Platform& platform);

 private:
  void Flush();

  Platform& platform_;
  FileHandle file_ = kNoFile;
  std::string pending_;
};

// Appends `text` to the process-wide log, unchanged (a '%' is written as a
// '%'). The first call of the process creates the log (function-local
// static, real platform).
void WriteLog(const char* text);

// The message convention's formatting: `format` and `args` into the
// zero-filled `buffer`, cut to fit when longer (WriteLogF, LogFailureF).
void FormatLogMessage(char (&buffer)[kLogMessageSize], const char* format, std::va_list args);

// The message convention: formats into a zero-filled 1024-byte buffer
// (cut to fit when longer) and hands it to WriteLog.
void WriteLogF(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The assertion convention: "ASSERT FAIL : <expression>\n".
void LogAssertFail(const char* expression);

// While one lives, WriteLog drops every message: for work that only looks
// and changes nothing (the rules applied in memory for TarvikCmd --check),
// whose messages would read in the log as a run's own. Never around a
// step that changes the disk.
class QuietLog {
 public:
  QuietLog();
  ~QuietLog();
  QuietLog(const QuietLog&) = delete;
  QuietLog& operator=(const QuietLog&) = delete;
};

// Whether a QuietLog lives now.
[[nodiscard]] bool LogIsQuiet();

// A second destination of every message, beside the log file and whether
// or not the file is on: TarvikCmd's --log file and the reason it prints on
// failure. The file's bytes are the same with or without a sink.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // The message's bytes exactly as WriteLog got them.
  virtual void Receive(const char* text) = 0;
};

// Makes `sink` the second destination (nullptr: none) and returns the one
// set before. The sink must outlive its setting.
LogSink* SetLogSink(LogSink* sink);

// While `sink` is set, WriteLog appends every message to it (raw bytes, no
// CR added) instead of the file; nullptr ends the capture. Only tests call
// this, to read a run's log in-process.
void SetLogCaptureForTesting(std::string* sink);
