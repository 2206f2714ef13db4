#include "cmd/cmd_log.h"

#include <chrono>
#include <utility>

#include "cmd/tarvik_version.h"
#include "support/run_id.h"

namespace {

// UTC, so that the logs of workstations in different time zones read alike.
std::string TimeText(std::time_t now) {
  const std::tm* utc = std::gmtime(&now);
  if (utc == nullptr) return "(no time)";
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
  return text;
}

// What begins every line: the time, the computer, the start.
std::string Prefix(std::time_t now, const LogStamp& stamp) {
  return TimeText(now) + " " + stamp.computer + " " + stamp.start + " ";
}

// "8.204 s"
std::string DurationText(long long milliseconds) {
  if (milliseconds < 0) milliseconds = 0;
  std::string fraction = std::to_string(milliseconds % 1000);
  fraction.insert(0, 3 - fraction.size(), '0');
  return std::to_string(milliseconds / 1000) + "." + fraction + " s";
}

}  // namespace

LogStamp ThisStart(std::time_t began) {
  LogStamp stamp;
  Platform& platform = TheRealPlatform();
  stamp.pid = platform.ProcessId();
  // One word, so that a line splits into its fields at blanks. A NetBIOS
  // name holds no blank; a host name elsewhere might.
  for (char c : platform.ComputerName()) {
    stamp.computer += (static_cast<unsigned char>(c) <= ' ') ? '_' : c;
  }
  if (stamp.computer.empty()) stamp.computer = "-";
  stamp.start = StartId();
  if (stamp.start.empty()) {
    stamp.start = "p" + std::to_string(stamp.pid) + "-t" + std::to_string(began);
  }
  return stamp;
}

std::string LogHeaderLine(std::time_t now, const LogStamp& stamp, const std::string& mode,
                          const std::string& folder, const std::string& user) {
  // Neither a folder text (TarvikCmd refuses one with a quote) nor a user
  // or computer name holds a double quote, so the quotes delimit them.
  return "==== " + Prefix(now, stamp) + "TarvikCmd " TARVIK_VERSION_TEXT " " + mode + " folder \"" +
         folder + "\" user \"" + user + "\" computer \"" + stamp.computer + "\" pid " +
         std::to_string(stamp.pid);
}

std::string LogOutcomeLine(std::time_t now, const LogStamp& stamp, const std::string& outcome,
                           int exitCode, long long milliseconds) {
  return "==== " + Prefix(now, stamp) + "outcome: " + outcome + " (exit " +
         std::to_string(exitCode) + ") duration " + DurationText(milliseconds) + " pid " +
         std::to_string(stamp.pid);
}

long long CmdLog::SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

CmdLog::CmdLog(LogStamp stamp, Clock clock, Stopwatch stopwatch)
    : stamp_(std::move(stamp)), clock_(clock), stopwatch_(stopwatch), began_(stopwatch()) {
  previous_ = SetLogSink(this);
}

CmdLog::~CmdLog() {
  SetLogSink(previous_);
  EndPendingLine();
  if (file_ != kNoFile) TheRealPlatform().CloseFile(file_);
}

void CmdLog::WriteHeader(const std::string& mode, const std::string& folder,
                         const std::string& user) {
  EndPendingLine();
  WriteLine(LogHeaderLine(Now(), stamp_, mode, folder, user));
}

void CmdLog::WriteOutcome(const std::string& outcome, int exitCode) {
  EndPendingLine();
  WriteLine(LogOutcomeLine(Now(), stamp_, outcome, exitCode, stopwatch_() - began_));
}

void CmdLog::WriteStampedLine(const std::string& text) {
  EndPendingLine();
  WriteLine(Prefix(Now(), stamp_) + text);
}

void CmdLog::WriteHeldMessages() {
  if (detail_ == Detail::kEveryMessage || heldWritten_) return;
  heldWritten_ = true;
  std::size_t begin = 0;
  while (begin < messages_.size()) {
    std::size_t end = messages_.find('\n', begin);
    if (end == std::string::npos) end = messages_.size();
    WriteMessageLine(messages_.substr(begin, end - begin));
    begin = end + 1;
  }
}

void CmdLog::Receive(const char* text) {
  messages_ += text;
  if (file_ == kNoFile || detail_ != Detail::kEveryMessage) return;
  pending_ += text;
  std::size_t begin = 0;
  for (std::size_t end = pending_.find('\n'); end != std::string::npos;
       end = pending_.find('\n', begin)) {
    WriteMessageLine(pending_.substr(begin, end - begin));
    begin = end + 1;
  }
  pending_.erase(0, begin);
}

void CmdLog::EndPendingLine() {
  if (pending_.empty()) return;
  const std::string line = pending_;
  pending_.clear();
  WriteMessageLine(line);
}

void CmdLog::WriteMessageLine(const std::string& line) {
  WriteLine(Prefix(Now(), stamp_) + "  " + line);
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
