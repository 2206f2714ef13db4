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
  // or computer name holds a double quote, so the quotes delimit them.
  return "==== " + TimeText(now) + " TarvikCmd " TARVIK_VERSION_TEXT " " + mode + " folder \"" +
         folder + "\" user \"" + user + "\" computer \"" + computer + "\" pid " +
         std::to_string(pid);
}

std::string LogOutcomeLine(std::time_t now, const std::string& outcome, int exitCode,
                           unsigned long pid) {
  return "==== " + TimeText(now) + " outcome: " + outcome + " (exit " + std::to_string(exitCode) +
         ") pid " + std::to_string(pid);
}

CmdLog::CmdLog(unsigned long pid, Clock clock) : pid_(pid), clock_(clock) {
  previous_ = SetLogSink(this);
}

CmdLog::~CmdLog() {
  SetLogSink(previous_);
  EndPendingLine();
  if (file_ != kNoFile) TheRealPlatform().CloseFile(file_);
}

bool CmdLog::OpenFile(const std::string& path) {
  // The real platform, as for the diagnostic log: a test's wrapper must not
  // see or change the log's own file calls.
  file_ = TheRealPlatform().OpenForAppend(path);
  return file_ != kNoFile;
}

void CmdLog::WriteOwnLine(const std::string& line) {
  EndPendingLine();
  WriteLine(line);
}

void CmdLog::WriteStampedLine(const std::string& text) {
  EndPendingLine();
  WriteLine(TimeText(Now()) + " " + std::to_string(pid_) + " " + text);
}

void CmdLog::Receive(const char* text) {
  messages_ += text;
  if (file_ == kNoFile) return;
  pending_ += text;
  std::size_t begin = 0;
  for (std::size_t end = pending_.find('\n'); end != std::string::npos;
       end = pending_.find('\n', begin)) {
    WriteLine(TimeText(Now()) + " " + std::to_string(pid_) + "   " +
              pending_.substr(begin, end - begin));
    begin = end + 1;
  }
  pending_.erase(0, begin);
}

void CmdLog::EndPendingLine() {
  if (pending_.empty()) return;
  const std::string line = pending_;
  pending_.clear();
  WriteLine(TimeText(Now()) + " " + std::to_string(pid_) + "   " + line);
}

void CmdLog::WriteLine(const std::string& line) {
  if (file_ == kNoFile) return;
  // One append for the whole line, its CR LF included, under the file's
  // lock: the lines of two starts never mix within a line, and none
  // overwrites another (Wine's append alone would let that happen).
  std::string bytes;
  bytes.reserve(line.size() + 2);
  for (char c : line) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  bytes += "\r\n";
  // A full disk must not change what the run does: the result is ignored.
  TheRealPlatform().AppendWhole(file_, bytes.data(), bytes.size());
}
