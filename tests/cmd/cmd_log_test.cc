// The log of the caller's choice, in-process: its header and closing lines,
// and that it receives every message of the run while the variable-driven
// log's bytes stay as they are.
#include "cmd/cmd_log.h"

#include <gtest/gtest.h>

#include <string>

#include "cmd/tarvik_version.h"
#include "support/diagnostic_log.h"
#include "tests/common/log_capture.h"
#include "tests/common/test_util.h"

namespace {

// 2026-12-20 09:51:37 UTC
constexpr std::time_t kSomeTime = 1797760297;

std::time_t SomeTime(std::time_t* out) {
  if (out != nullptr) *out = kSomeTime;
  return kSomeTime;
}

TEST(CmdLogTest, HeaderAndOutcomeLines) {
  EXPECT_EQ(LogHeaderLine(kSomeTime, "--check", "C:\\\x83\x5C\\PV", "admin", "WS-042", 4711),
            "==== 2026-12-20T09:51:37Z TarvikCmd " TARVIK_VERSION_TEXT
            " --check folder \"C:\\\x83\x5C\\PV\" user \"admin\" computer \"WS-042\" pid 4711");
  EXPECT_EQ(LogOutcomeLine(kSomeTime, "Failed to apply.", 1, 4711),
            "==== 2026-12-20T09:51:37Z outcome: Failed to apply. (exit 1) pid 4711");
}

TEST(CmdLogTest, FileGetsTheMessagesWithCrLfAndTheCaptureStaysUnchanged) {
  TempDir temp;
  const std::string path = temp / "run.log";
  WriteFileBytes(path, "earlier\r\n");
  LogCapture capture;  // stands where the variable-driven file would be
  {
    CmdLog log(7, SomeTime);
    ASSERT_TRUE(log.OpenFile(path));
    log.WriteOwnLine("head");
    WriteLog("fragment ");
    // A line reaches the file whole, once its line end has come.
    EXPECT_EQ(ReadFileBytes(path), "earlier\r\nhead\r\n");
    WriteLogF("%s", "100% done\ntwo\n");
    WriteLog("no line end");
    log.WriteStampedLine("summary");
    log.WriteOwnLine("tail");
    EXPECT_EQ(log.messages(), "fragment 100% done\ntwo\nno line end");
  }
  const std::string expected =
      "earlier\r\nhead\r\n"
      "2026-12-20T09:51:37Z 7   fragment 100% done\r\n"
      "2026-12-20T09:51:37Z 7   two\r\n"
      "2026-12-20T09:51:37Z 7   no line end\r\n"
      "2026-12-20T09:51:37Z 7 summary\r\n"
      "tail\r\n";
  EXPECT_EQ(ReadFileBytes(path), expected);
  EXPECT_EQ(capture.text(), "fragment 100% done\ntwo\nno line end");
  // Gone with the object: later messages reach no file.
  WriteLog("later\n");
  EXPECT_EQ(ReadFileBytes(path), expected);
}

TEST(CmdLogTest, AFileThatCannotBeOpenedLeavesOnlyTheMessages) {
  TempDir temp;
  CmdLog log;
  EXPECT_FALSE(log.OpenFile(temp / "no such folder\\run.log"));
  EXPECT_FALSE(log.OpenFile(temp.path()));  // a folder
  WriteLog("kept\n");
  log.WriteOwnLine("nowhere");
  EXPECT_EQ(log.messages(), "kept\n");
  EXPECT_FALSE(PathExists(temp / "no such folder"));
}

}  // namespace
