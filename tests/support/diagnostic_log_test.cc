// The diagnostic log: when it is on, where its file lies, and that every
// byte of a message reaches the file as the message holds it (LF as CR LF).
#include "support/diagnostic_log.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/platform.h"
#include "tests/common/forwarding_platform.h"
#include "tests/common/test_util.h"

namespace {

constexpr char kSwitch[] = "TARVIKEXE_WRITE_LOG";
constexpr char kLogName[] = "log_tarvik_exe.txt";

// An environment and an executable path of the test's choosing; file calls
// go to the real disk (inside a TempDir). Lead bytes follow CP932 whatever
// the machine's code page, so the path cases mean the same everywhere.
class LogTestPlatform final : public ForwardingPlatform {
 public:
  LogTestPlatform() : ForwardingPlatform(Scope::kAside) {}

  std::map<std::string, std::string> env;
  std::string exePath;
  bool refuseOpen = false;  // as for a folder the user may not write to
  int opens = 0;

  FileHandle OpenForWrite(const std::string& path) override {
    ++opens;
    return refuseOpen ? kNoFile : ForwardingPlatform::OpenForWrite(path);
  }
  bool GetEnv(const char* name, std::string* value) override {
    const auto it = env.find(name);
    if (it == env.end()) return false;
    *value = it->second;
    return true;
  }
  std::string ExecutablePath() override { return exePath; }
  bool IsLeadByte(unsigned char byte) override {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  }
};

// A log set up for an executable inside its own temporary folder.
class DiagnosticLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_.exePath = dir_ / "Tarvik.exe";
    platform_.env[kSwitch] = "1";
  }
  std::string LogFile() const { return dir_ / kLogName; }

  TempDir dir_;
  LogTestPlatform platform_;
};

TEST_F(DiagnosticLogTest, SwitchDecidesWhetherTheFileIsWritten) {
  struct Case {
    const char* name;
    bool defined;
    const char* value;
    bool earlierLog;  // a log file of an earlier run lies there already
    bool on;
  };
  const Case cases[] = {
      {"unset", false, "", false, false}, {"unset, earlier log", false, "", true, false},
      {"empty", true, "", false, false},  {"empty, earlier log", true, "", true, false},
      {"zero", true, "0", false, true},   {"zero, earlier log", true, "0", true, true},
      {"word", true, "yes", false, true},
  };
  const std::string earlier = "earlier run\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    LogTestPlatform platform;
    platform.exePath = dir / "Tarvik.exe";
    if (c.defined) platform.env[kSwitch] = c.value;
    if (c.earlierLog) WriteFileBytes(dir / kLogName, earlier);
    {
      CDiagnosticLog log(platform);
      EXPECT_EQ(c.on, log.IsOpen());
      log.Write("message\n");
    }
    if (c.on) {
      EXPECT_EQ("message\r\n", ReadFileBytes(dir / kLogName));
    } else if (c.earlierLog) {
      EXPECT_EQ(earlier, ReadFileBytes(dir / kLogName));
    } else {
      EXPECT_FALSE(PathExists(dir / kLogName));
    }
    if (!c.on) {
      EXPECT_EQ(0, platform.opens);
    }
  }
}

TEST_F(DiagnosticLogTest, TruncatesOnceAndAppendsEveryLaterMessage) {
  WriteFileBytes(LogFile(), "a much longer log of an earlier run\r\n");
  {
    CDiagnosticLog log(platform_);
    log.Write("first\n");
    log.Write("second ");
    log.Write("line\n");
  }
  EXPECT_EQ("first\r\nsecond line\r\n", ReadFileBytes(LogFile()));

  // The next run starts the file afresh.
  {
    CDiagnosticLog log(platform_);
    log.Write("next run\n");
  }
  EXPECT_EQ("next run\r\n", ReadFileBytes(LogFile()));
}

TEST_F(DiagnosticLogTest, StoresLineFeedsAsCrLfAndEveryOtherByteUnchanged) {
  // CP932 text (ソ 表 構 carry 0x5C as second byte), a percent sign, a lone
  // backslash, a CR of the message's own.
  const char message[] =
      "\x83\x5C\x95\x5C\x8D\x5C 100%\\d\n"
      "DefClass: %A_Polyvance_for_NX_Checker ( %ug_base_checker_profile );\n"
      "cr\r\n\nend";
  {
    CDiagnosticLog log(platform_);
    log.Write(message);
  }
  EXPECT_EQ(std::string("\x83\x5C\x95\x5C\x8D\x5C 100%\\d\r\n"
                        "DefClass: %A_Polyvance_for_NX_Checker ( %ug_base_checker_profile );\r\n"
                        "cr\r\r\n\r\nend"),
            ReadFileBytes(LogFile()));
}

TEST_F(DiagnosticLogTest, ManyMessagesAllArriveInOrder) {
  std::string expected;
  {
    CDiagnosticLog log(platform_);
    for (int i = 0; i < 3000; ++i) {
      const std::string line = "Rule " + std::to_string(i) + " applied";
      log.Write((line + "\n").c_str());
      expected += line + "\r\n";
    }
  }
  EXPECT_EQ(expected, ReadFileBytes(LogFile()));
}

TEST_F(DiagnosticLogTest, StaysOffWhereTheFileCannotBeOpened) {
  struct Case {
    const char* name;
    bool missingFolder;
    bool refuseOpen;
  };
  const Case cases[] = {
      {"executable's folder is gone", true, false},
      {"folder refuses new files", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    LogTestPlatform platform;
    platform.env[kSwitch] = "1";
    platform.refuseOpen = c.refuseOpen;
    const std::string folder = c.missingFolder ? dir / "gone" : dir.path();
    platform.exePath = folder + "\\Tarvik.exe";
    {
      CDiagnosticLog log(platform);
      EXPECT_FALSE(log.IsOpen());
      log.Write("lost\n");
    }
    EXPECT_EQ(1, platform.opens);
    EXPECT_FALSE(PathExists(folder + "\\" + kLogName));
  }
}

TEST_F(DiagnosticLogTest, StaysOffWithoutAnExecutablePath) {
  platform_.exePath = "";
  CDiagnosticLog log(platform_);
  EXPECT_FALSE(log.IsOpen());
  EXPECT_EQ(0, platform_.opens);
}

TEST(LogPathForTest, PutsTheLogBesideTheExecutable) {
  struct Case {
    const char* name;
    std::string exePath;
    std::string logPath;
  };
  // A folder part of 239 bytes ("\" + 237 + "\") gives a log path of 259.
  const std::string longest(237, 'f');
  const Case cases[] = {
      {"normal", "C:\\Tools\\Tarvik.exe", "C:\\Tools\\log_tarvik_exe.txt"},
      {"drive root", "D:\\Tarvik.exe", "D:\\log_tarvik_exe.txt"},
      {"root without drive", "\\Tarvik.exe", "\\log_tarvik_exe.txt"},
      {"network share", "\\\\server\\share\\Tarvik.exe", "\\\\server\\share\\log_tarvik_exe.txt"},
      // 設定ソ: the folder ends in a character whose second byte is 0x5C.
      {"CP932 folder ending in so", "C:\\\x90\xDD\x92\xE8\x83\x5C\\Tarvik.exe",
       "C:\\\x90\xDD\x92\xE8\x83\x5C\\log_tarvik_exe.txt"},
      // ソ表.exe: the 0x5C second bytes of the name are no separators.
      {"CP932 name with 0x5C bytes", "C:\\Tools\\\x83\x5C\x95\x5C.exe",
       "C:\\Tools\\log_tarvik_exe.txt"},
      {"forward slashes", "C:/Tools/bin/Tarvik.exe", "C:/Tools/bin\\log_tarvik_exe.txt"},
      {"mixed separators", "C:\\Tools/bin\\Tarvik.exe", "C:\\Tools/bin\\log_tarvik_exe.txt"},
      {"no folder", "Tarvik.exe", ""},
      {"drive but no folder", "C:Tarvik.exe", ""},
      {"empty", "", ""},
      {"longest folder that fits", "C:\\" + longest + "\\T.exe",
       "C:\\" + longest + "\\log_tarvik_exe.txt"},
      {"log path one byte too long", "C:\\" + longest + "x\\T.exe", ""},
      {"executable path too long", "C:\\" + std::string(300, 'f') + "\\T.exe", ""},
  };
  LogTestPlatform platform;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string logPath = CDiagnosticLog::LogPathFor(c.exePath, platform);
    EXPECT_EQ(c.logPath, logPath);
    EXPECT_LT(logPath.size(), kMaxPath);
  }
}

// WriteLog, WriteLogF and LogAssertFail as every other part calls them; the
// capture stands in for the process-wide file.
class MessageConventionTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogCaptureForTesting(&captured_); }
  void TearDown() override { SetLogCaptureForTesting(nullptr); }
  std::string captured_;
};

TEST_F(MessageConventionTest, FragmentsMakeOneLineOfTheFile) {
  WriteLogF("Applied :");
  WriteLogF(" %d", 50);
  WriteLogF(" %d", 100);
  WriteLogF("\n");
  EXPECT_EQ("Applied : 50 100\n", captured_);

  // The same bytes as the log file stores them.
  TempDir dir;
  LogTestPlatform platform;
  platform.env[kSwitch] = "1";
  platform.exePath = dir / "Tarvik.exe";
  {
    CDiagnosticLog log(platform);
    log.Write(captured_.c_str());
  }
  EXPECT_EQ("Applied : 50 100\r\n", ReadFileBytes(dir / kLogName));
}

// Nothing reaches the log (nor its sink) while a QuietLog lives, nested or
// not, and everything does again once the last one has gone.
TEST_F(MessageConventionTest, QuietScopesDropEveryMessage) {
  struct Sink final : LogSink {
    void Receive(const char* text) override { received += text; }
    std::string received;
  } sink;
  LogSink* const previous = SetLogSink(&sink);
  WriteLogF("before\n");
  {
    const QuietLog quiet;
    WriteLogF("inside\n");
    {
      const QuietLog nested;
      WriteLog("nested\n");
    }
    WriteLog("after the nested one\n");
  }
  WriteLogF("after\n");
  SetLogSink(previous);
  EXPECT_EQ(captured_, "before\nafter\n");
  EXPECT_EQ(sink.received, "before\nafter\n");
}

TEST_F(MessageConventionTest, PercentSignsArePassedThrough) {
  const char trigger[] = "DefClass: %A_Polyvance_for_NX_Checker ( %ug_base_checker_profile );";
  WriteLog(trigger);
  WriteLogF("trigger : %s\n", trigger);
  EXPECT_EQ(std::string(trigger) + "trigger : " + trigger + "\n", captured_);
}

TEST_F(MessageConventionTest, LongMessageIsCutToTheBuffer) {
  std::string big(5000, 'x');
  big[1022] = 'L';  // the last byte that fits
  big[1023] = 'C';  // the first byte cut off
  WriteLogF("%s", big.c_str());
  ASSERT_EQ(kLogMessageSize - 1, captured_.size());
  EXPECT_EQ(big.substr(0, kLogMessageSize - 1), captured_);

  // The next message is whole again.
  captured_.clear();
  WriteLogF("after %d\n", 7);
  EXPECT_EQ("after 7\n", captured_);
}

TEST_F(MessageConventionTest, AssertionLine) {
  LogAssertFail("ifs.is_open()");
  LogAssertFail("NULL != pbConsistent");
  EXPECT_EQ("ASSERT FAIL : ifs.is_open()\nASSERT FAIL : NULL != pbConsistent\n", captured_);
}

// A platform that only notes that it was asked anything (any call at all
// passes through target()).
class TouchedPlatform final : public ForwardingPlatform {
 public:
  TouchedPlatform() : ForwardingPlatform(Scope::kCurrent) {}
  int touched = 0;

 protected:
  Platform& target() override {
    ++touched;
    return ForwardingPlatform::target();
  }
};

TEST(ProcessLogTest, NeverGoesThroughTheCurrentPlatform) {
  TouchedPlatform wrapper;
  WriteLog("through the real platform\n");
  WriteLogF("and %s\n", "again");
  LogAssertFail("wrapper.touched == 0");
  EXPECT_EQ(0, wrapper.touched);
}

}  // namespace
