#include "cmd/cmd_log.h"

#include "cmd/tarvik_version.h"

namespace {

// UTC, so that the logs of workstations in different time zones read alike.
std::string TimeText(std::time_t now) {
  const std::tm* utc = std::gmtime(&now);
  if (utc == nullptr) return "(no time)";
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
  return text;
}

}  // namespace

std::string LogHeaderLine(std::time_t now, const std::string& mode, const std::string& folder,
                          const std::string& user, const std::string& computer, unsigned long pid) {
  // Neither a folder text (TarvikCmd refuses one with a quote) nor a user
  // name holds a double quote, so the quotes delimit them.
  return "==== " + TimeText(now) + " TarvikCmd " TARVIK_VERSION_TEXT " " + mode + " folder \"" +
         folder + "\" user \"" + user + "\" computer \"" + computer + "\" pid " +
         std::to_string(pid);
}

std::string LogOutcomeLine(std::time_t now, const std::string& outcome, int exitCode) {
  return "==== " + TimeText(now) + " outcome: " + outcome + " (exit " + std::to_string(exitCode) +
         ")";
}

CmdLog::CmdLog() { previous_ = SetLogSink(this); }

CmdLog::~CmdLog() {
  SetLogSink(previous_);
  if (file_ != kNoFile) TheRealPlatform().CloseFile(file_);
}

bool CmdLog::OpenFile(const std::string& path) {
  // The real platform, as for the diagnostic log: a test's wrapper must not
  // see or change the log's own file calls.
  file_ = TheRealPlatform().OpenForAppend(path);
  return file_ != kNoFile;
}

void CmdLog::WriteOwnLine(const std::string& line) {
  if (!atLineStart_) WriteToFile("\n");
  WriteToFile(line + "\n");
}

void CmdLog::Receive(const char* text) {
  messages_ += text;
  WriteToFile(text);
}

void CmdLog::WriteToFile(const std::string& text) {
  if (file_ == kNoFile || text.empty()) return;
  // Stored as the diagnostic log stores it: each LF as CR LF. Written at
  // once, so that a start that is killed leaves what it had logged.
  std::string bytes;
  bytes.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  // A full disk must not change what the run does: the result is ignored.
  TheRealPlatform().WriteAll(file_, bytes.data(), bytes.size());
  atLineStart_ = text.back() == '\n';
}
