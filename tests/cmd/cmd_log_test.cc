// The log of the caller's choice, in-process: its header and closing lines,
// the stamp every line carries, and which of the run's messages reach the
// file at which detail, while the variable-driven log's bytes stay as they
// are.
#include "cmd/cmd_log.h"

#include <gtest/gtest.h>

#include <string>

#include "cmd/tarvik_version.h"
#include "support/diagnostic_log.h"
#include "support/run_id.h"
#include "tests/common/log_capture.h"
#include "tests/common/test_util.h"

namespace {

// 2026-12-20 09:51:37 UTC
constexpr std::time_t kSomeTime = 1797760297;

std::time_t SomeTime(std::time_t* out) {
  if (out != nullptr) *out = kSomeTime;
  return kSomeTime;
}

// A stopwatch that has gone 1234 ms between the log's start and its end.
long long g_ticks = 0;
long long Ticks() {
  const long long now = g_ticks;
  g_ticks += 1234;
  return now;
}

const LogStamp kStamp{"WS-042", "5f0c2a9e71d3b846", 4711};

TEST(CmdLogTest, HeaderAndOutcomeLines) {
  EXPECT_EQ(LogHeaderLine(kSomeTime, kStamp, "--check", "C:\\\x83\x5C\\PV", "admin"),
            "==== 2026-12-20T09:51:37Z WS-042 5f0c2a9e71d3b846 TarvikCmd " TARVIK_VERSION_TEXT
            " --check folder \"C:\\\x83\x5C\\PV\" user \"admin\" computer \"WS-042\" pid 4711");
  const struct {
    long long milliseconds;
    const char* shown;
  } durations[] = {
      {0, "0.000 s"}, {7, "0.007 s"}, {8204, "8.204 s"}, {61050, "61.050 s"}, {-5, "0.000 s"}};
  for (const auto& d : durations) {
    EXPECT_EQ(LogOutcomeLine(kSomeTime, kStamp, "Failed to apply.", 1, d.milliseconds),
              std::string("==== 2026-12-20T09:51:37Z WS-042 5f0c2a9e71d3b846 outcome: Failed to "
                          "apply. (exit 1) duration ") +
                  d.shown + " pid 4711");
  }
}

TEST(CmdLogTest, ThisStartIsNamedByTheStartsIdAndOneWordForTheComputer) {
  const LogStamp stamp = ThisStart();
  EXPECT_EQ(stamp.start, StartId());
  EXPECT_TRUE(IsRunId(stamp.start)) << stamp.start;
  EXPECT_EQ(stamp.pid, TheRealPlatform().ProcessId());
  ASSERT_FALSE(stamp.computer.empty());
  EXPECT_EQ(stamp.computer.find(' '), std::string::npos) << stamp.computer;
}

// The same messages at either detail: every line of the file carries the
// stamp; kEveryMessage writes each message line as soon as it is whole,
// kSummary only once a failed start asks for them.
TEST(CmdLogTest, MessagesReachTheFileAsTheDetailSays) {
  const std::string stamp = "2026-12-20T09:51:37Z WS-042 5f0c2a9e71d3b846 ";
  const std::string messages =
      stamp + "  fragment 100% done\r\n" + stamp + "  two\r\n" + stamp + "  no line end\r\n";
  for (const CmdLog::Detail detail : {CmdLog::Detail::kEveryMessage, CmdLog::Detail::kSummary}) {
    const bool every = detail == CmdLog::Detail::kEveryMessage;
    SCOPED_TRACE(every ? "every message" : "summary");
    TempDir temp;
    const std::string path = temp / "run.log";
    WriteFileBytes(path, "earlier\r\n");
    LogCapture capture;  // stands where the variable-driven file would be
    g_ticks = 0;
    {
      CmdLog log(kStamp, SomeTime, Ticks);
      log.SetDetail(detail);
      bool created = true;
      log.UseFile(TheRealPlatform().OpenForAppend(path, &created));
      ASSERT_TRUE(log.HasFile());
      EXPECT_FALSE(created);
      log.WriteHeader("run", "C:\\PV", "admin");
      const std::string header = ReadFileBytes(path);
      WriteLog("fragment ");
      // A line reaches the file whole, once its line end has come.
      EXPECT_EQ(ReadFileBytes(path), header);
      WriteLogF("%s", "100% done\ntwo\n");
      EXPECT_EQ(ReadFileBytes(path).size() > header.size(), every);
      WriteLog("no line end");
      log.WriteStampedLine("summary");
      log.WriteHeldMessages();
      log.WriteHeldMessages();  // once only
      log.WriteOutcome("Failed to apply.", 1);
      EXPECT_EQ(log.messages(), "fragment 100% done\ntwo\nno line end");
    }
    const std::string head =
        "earlier\r\n==== 2026-12-20T09:51:37Z WS-042 5f0c2a9e71d3b846 "
        "TarvikCmd " TARVIK_VERSION_TEXT
        " run folder \"C:\\PV\" user \"admin\" computer \"WS-042\" pid 4711\r\n";
    const std::string tail =
        "==== 2026-12-20T09:51:37Z WS-042 5f0c2a9e71d3b846 outcome: Failed to apply. (exit 1) "
        "duration 1.234 s pid 4711\r\n";
    const std::string expected = every ? head + messages + stamp + "summary\r\n" + tail
                                       : head + stamp + "summary\r\n" + messages + tail;
    EXPECT_EQ(ReadFileBytes(path), expected);
    EXPECT_EQ(capture.text(), "fragment 100% done\ntwo\nno line end");
    // Gone with the object: later messages reach no file.
    WriteLog("later\n");
    EXPECT_EQ(ReadFileBytes(path), expected);
  }
}

TEST(CmdLogTest, WithoutAFileOnlyTheMessagesAreKept) {
  CmdLog log;
  log.SetDetail(CmdLog::Detail::kEveryMessage);
  EXPECT_FALSE(log.HasFile());
  WriteLog("kept\n");
  log.WriteStampedLine("nowhere");
  log.WriteHeldMessages();
  EXPECT_EQ(log.messages(), "kept\n");
}

}  // namespace
