/*
 * Runs rule code against real files in a temporary folder and hands back what it did as plain
 * values for tests to compare. RewriteFile sends a whole file through ApplyRulesToFile, while
 * RunAction looks up one action and calls it on open streams. Both build a new engine per call, so
 * no applied IDs carry over between calls.
 */
#include "tests/rules/rule_test_support.h"

#include <gtest/gtest.h>

#include "support/diagnostic_log.h"
#include "support/line_io.h"
#include "tests/common/test_util.h"

std::string CrLf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

std::vector<std::string> SplitCrLf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  // Empty input gives no lines, and "a\r\n\r\n" gives "a" and "".
  while (begin < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", begin);
    if (end == std::string::npos) {
      ADD_FAILURE() << "output does not end with CR LF: " << bytes.substr(begin);
      lines.push_back(bytes.substr(begin));
      break;
    }
    lines.push_back(bytes.substr(begin, end - begin));
    begin = end + 2;
  }
  return lines;
}

std::uint64_t Fnv1a64(const std::string& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char byte : bytes) {
    // Without the cast, a signed char 0x8D would extend to 0xFFFFFFFFFFFFFF8D and flip the upper
    // 56 bits too.
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3u;
  }
  return hash;
}

FileRewrite RewriteFile(const std::string& fileKey, const std::string& bytes, bool bEnglish) {
  TempDir dir;
  const std::string path = dir / fileKey;
  WriteFileBytes(path, bytes);

  CRuleEngine engine;
  EXPECT_EQ(engine.InitializeRule(), 0);
  engine.m_eTexts = bEnglish ? LanguageTexts::kEnglish : LanguageTexts::kJapanese;

  FileRewrite rewrite;
  {
    // Capture starts after InitializeRule, so strLog holds only what the rewrite logs.
    LogCapture log;
    rewrite.nResult = static_cast<int>(ApplyRulesToFile(engine, path.c_str(), fileKey.c_str()));
    rewrite.strLog = log.text();
  }
  // The placeholder tells a vanished file from an empty one.
  rewrite.strOutput = PathExists(path) ? ReadFileBytes(path) : "<missing>";
  rewrite.applied = engine.m_setApplied;
  rewrite.bCopyLeft = PathExists(path + "_cp");
  return rewrite;
}

ActionRun RunAction(const std::string& fileKey, const std::string& trigger,
                    const std::string& after, bool bEnglish) {
  ActionRun run;
  CRuleEngine engine;
  EXPECT_EQ(engine.InitializeRule(), 0);
  engine.m_eTexts = bEnglish ? LanguageTexts::kEnglish : LanguageTexts::kJapanese;
  const RuleAction action = engine.FindRule(fileKey, trigger);
  if (action == nullptr) {
    ADD_FAILURE() << "no rule for " << fileKey << " / " << trigger;
    // The untouched result keeps nCode at -1.
    return run;
  }

  TempDir dir;
  WriteFileBytes(dir / "in.txt", after);
  {
    LineReader input;
    LineWriter output;
    EXPECT_TRUE(input.Open(dir / "in.txt"));
    EXPECT_TRUE(output.Open(dir / "out.txt"));
    LogCapture log;
    run.nCode = action(engine, fileKey, trigger, input, output);
    run.strLog = log.text();
    // Closed before out.txt is read back below.
    EXPECT_TRUE(output.Close());
    // Reading resumes where the action stopped.
    std::string line;
    while (input.ReadLine(&line)) run.strLeft += line + "\r\n";
  }
  run.strWritten = ReadFileBytes(dir / "out.txt");
  run.applied = engine.m_setApplied;
  return run;
}
