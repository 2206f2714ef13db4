#include "support/diagnostic_log.h"

#include "support/failure_notes.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "support/characters.h"

namespace {

// Bytes kept back before they are handed to the file, like a stdio stream's
// own buffer: a run writes hundreds of short messages and must not pay one
// system call for each.
constexpr std::size_t kBufferSize = 4096;

// The split of a path buffer as the run-time library's _splitpath_s does
// it: drive "X:" (2 bytes in a 3-byte buffer), then folders of at most 255
// bytes each.
constexpr std::size_t kMaxDriveLength = 2;
constexpr std::size_t kMaxFolderLength = 255;

constexpr char kLogFileName[] = "\\log_tarvik_exe.txt";

std::string* g_capture = nullptr;
LogSink* g_sink = nullptr;
// How many QuietLog scopes live (they may nest).
std::atomic<int> g_quiet{0};

}  // namespace

CDiagnosticLog::CDiagnosticLog(Platform& platform) : platform_(platform) {
  std::string value;
  if (!platform_.GetEnv("TARVIKEXE_WRITE_LOG", &value) || value.empty()) {
    return;
  }
  const std::string path = LogPathFor(platform_.ExecutablePath(), platform_);
  if (path.empty()) {
    return;
  }
  // A folder the user may not write to leaves the log off; the run must not
  // notice.
  file_ = platform_.OpenForWrite(path);
  if (file_ != kNoFile) {
    pending_.reserve(kBufferSize * 2);
  }
}

CDiagnosticLog::~CDiagnosticLog() {
  if (file_ == kNoFile) {
    return;
  }
  Flush();
  platform_.CloseFile(file_);
  file_ = kNoFile;
}

void CDiagnosticLog::Write(const char* text) {
  if (file_ == kNoFile || text == nullptr) {
    return;
  }
  // Text mode, as the log has always been written: every LF becomes CR LF
  // on disk, every other byte stays as the message holds it.
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n') {
      pending_.push_back('\r');
    }
    pending_.push_back(*p);
  }
  if (pending_.size() >= kBufferSize) {
    Flush();
  }
}

void CDiagnosticLog::Flush() {
  if (file_ == kNoFile || pending_.empty()) {
    return;
  }
  // A full disk must not change what the run does: the result is ignored.
  platform_.WriteAll(file_, pending_.data(), pending_.size());
  pending_.clear();
}

std::string CDiagnosticLog::LogPathFor(const std::string& exePath, Platform& platform) {
  const std::size_t length = exePath.size();
  if (length == 0 || length >= kMaxPath) {
    return std::string();
  }

  // Drive: "X:" at the very start.
  std::size_t folderBegin = 0;
  if (length >= 2 && exePath[1] == ':' && CharacterEnd(platform, exePath, 0) == 1) {
    folderBegin = kMaxDriveLength;
  }

  // Folder: up to and including the last separator, read as whole
  // characters, so the second byte of a double-byte character (0x5C in ソ,
  // 表, 構) is never taken for one.
  const std::size_t lastSeparator = LastSeparator(platform, exePath);
  const std::size_t folderEnd =  // one past the last separator
      lastSeparator == std::string::npos || lastSeparator < folderBegin ? folderBegin
                                                                        : lastSeparator + 1;
  const std::size_t folderLength = folderEnd - folderBegin;
  if (folderLength == 0 || folderLength > kMaxFolderLength) {
    return std::string();
  }

  // Drive and folder without the folder's trailing separator, then exactly
  // one backslash and the log's name.
  std::string path = exePath.substr(0, folderEnd - 1);
  path += kLogFileName;
  if (path.size() >= kMaxPath) {
    return std::string();
  }
  return path;
}

QuietLog::QuietLog() { ++g_quiet; }

QuietLog::~QuietLog() { --g_quiet; }

bool LogIsQuiet() { return g_quiet > 0; }

void WriteLog(const char* text) {
  if (text == nullptr || g_quiet > 0) {
    return;
  }
  if (g_sink != nullptr) {
    g_sink->Receive(text);
  }
  if (g_capture != nullptr) {
    g_capture->append(text);
    return;
  }
  // Always the real platform: a test's fault-injecting wrapper must neither
  // see the log's own file calls nor be able to switch the log off.
  static CDiagnosticLog log(TheRealPlatform());
  log.Write(text);
}

void FormatLogMessage(char (&buffer)[kLogMessageSize], const char* format, std::va_list args) {
  std::memset(buffer, 0, sizeof buffer);
  // A longer message is cut to fit; the run goes on exactly as with a
  // short one.
  if (format != nullptr) std::vsnprintf(buffer, sizeof buffer, format, args);
  buffer[sizeof buffer - 1] = '\0';
}

void WriteLogF(const char* format, ...) {
  char buffer[kLogMessageSize];
  va_list args;
  va_start(args, format);
  FormatLogMessage(buffer, format, args);
  va_end(args);
  WriteLog(buffer);
}

void LogAssertFail(const char* expression) {
  LogFailureF("ASSERT FAIL : %s\n", expression != nullptr ? expression : "");
}

void SetLogCaptureForTesting(std::string* sink) { g_capture = sink; }

LogSink* SetLogSink(LogSink* sink) {
  LogSink* previous = g_sink;
  g_sink = sink;
  return previous;
}
