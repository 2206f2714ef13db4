// The rewrite mechanism: line ends, exact matching, the temporary copy and
// the restore after any kind of failure.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "rules/rule_engine.h"
#include "support/platform.h"
#include "tests/common/forwarding_platform.h"
#include "tests/common/test_util.h"
#include "tests/rules/rule_test_support.h"

namespace {

// Exercises ApplyRulesToFile and its rule map on files in a temporary directory. A rewrite moves
// the file to a "_cp" copy, reads the copy line by line, writes the file anew and deletes the
// copy; after a failing rule or a read or write error it deletes the new file and moves the copy
// back. The result is 0 for success, 10 if the copy cannot be made or opened, 20 if creating or
// rewriting the file fails, and 30 if only deleting the copy fails. Small test actions replace the
// rule table in some tests, and platform subclasses make chosen system calls fail.
constexpr const char* kChecker = "Polyvance_for_NX_Checker.dfa";
constexpr const char* kSettings = "orv_plugin.ini";
constexpr const char* kHealer = "Polyvance_for_NX_Healer.dfa";
constexpr const char* kProfile = "Polyvance_for_NX_Profile.dfa";

// --- line ends -----------------------------------------------------------

struct LineEndCase {
  const char* name;
  const char* fileKey;
  std::string input;
  std::string expected;
};

// A line ends at LF, less one CR directly before it, and goes out with CR LF. So three blank lines
// with mixed ends become three times CR LF, a last line without LF gains a line end, and an empty
// file stays empty because it holds no line at all.
TEST(RuleEngineLineEnds, LinesWithoutTriggerComeOutWithCrLf) {
  const LineEndCase cases[] = {
      {"crlf", kChecker, "alpha\r\nbeta\r\n", "alpha\r\nbeta\r\n"},
      {"bare lf", kChecker, "alpha\nbeta\n", "alpha\r\nbeta\r\n"},
      {"no final lf", kChecker, "alpha\r\nbeta", "alpha\r\nbeta\r\n"},
      {"empty file", kChecker, "", ""},
      {"blank lines", kChecker, "\n\r\n\n", "\r\n\r\n\r\n"},
      {"cr inside a line stays", kChecker, "a\rb\n", "a\rb\r\n"},
      // The line read is "abc\r": one CR stays, and CR LF follows it.
      {"cr cr lf", kChecker, "abc\r\r\n", "abc\r\r\n"},
      // "[UFUNC2KTX]\r" is not the trigger "[UFUNC2KTX]".
      {"cr cr lf hides a trigger", kSettings, "[UFUNC2KTX]\r\r\n", "[UFUNC2KTX]\r\r\n"},
      {"cp932 bytes untouched", kChecker, "\x95\x5C\x8D\x5C\x83\x5C\n",
       "\x95\x5C\x8D\x5C\x83\x5C\r\n"},
  };
  for (const LineEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    const FileRewrite rewrite = RewriteFile(c.fileKey, c.input, true);
    EXPECT_EQ(rewrite.nResult, 0);
    EXPECT_EQ(rewrite.strOutput, c.expected);
    EXPECT_TRUE(rewrite.applied.empty());
    EXPECT_FALSE(rewrite.bCopyLeft);
  }
}

// The comparison sees the line without its end, so CR LF, bare LF and the end of the file all lead
// to the same match and the same output.
TEST(RuleEngineLineEnds, TriggerMatchesWhateverItsLineEnd) {
  const std::string expected = "[UFUNC2KTX]\r\nLayerNumberToConvert=1-20\r\n";
  for (const char* input : {"[UFUNC2KTX]\r\n", "[UFUNC2KTX]\n", "[UFUNC2KTX]"}) {
    SCOPED_TRACE(input);
    const FileRewrite rewrite = RewriteFile(kSettings, input, true);
    EXPECT_EQ(rewrite.nResult, 0);
    EXPECT_EQ(rewrite.strOutput, expected);
    EXPECT_EQ(rewrite.applied, std::set<int>{50});
  }
}

// --- matching ----------------------------------------------------------

TEST(RuleEngineMatching, OnlyTheWholeLineUnderItsOwnFileMatches) {
  // Each line is either a real trigger changed in one respect or a real trigger under the wrong
  // key. Nothing is trimmed, folded in case or matched by its beginning: "# # # 40" does not stand
  // for "# # # 400".
  const struct {
    const char* name;
    const char* fileKey;
    const char* line;
  } cases[] = {
      {"trailing blank", kSettings, "[UFUNC2KTX] "},
      {"leading blank", kSettings, " [UFUNC2KTX]"},
      {"case", kSettings, "[ufunc2ktx]"},
      {"tab for blanks", kHealer, "\t( String )  %test_category:  \"\";"},
      {"other version", kHealer, "    Polyvance for NX( Ver6.0.1 ) Healer"},
      {"prefix only", kChecker, "# # # 40"},
      {"other file key", kChecker, "[UFUNC2KTX]"},
      {"healer line in the profile", kProfile, "    ( String )  %test_category:  \"\";"},
      {"unknown file key", "orv_plugin.ini_old", "[UFUNC2KTX]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With CR LF throughout, a file without a match comes out exactly as it went in, so the input
    // serves as the expected text.
    const std::string input = std::string("first\r\n") + c.line + "\r\nlast\r\n";
    const FileRewrite rewrite = RewriteFile(c.fileKey, input, true);
    EXPECT_EQ(rewrite.nResult, 0);
    EXPECT_EQ(rewrite.strOutput, input);
    EXPECT_TRUE(rewrite.applied.empty());
  }
}

// Each occurrence is matched on its own and the line between them is copied. The applied ids form
// a set, so rule 1000 stands there once after two replacements; the size of the set is not a count
// of changed lines.
TEST(RuleEngineMatching, TriggerTwiceRunsTheActionTwiceAndCountsOnce) {
  const std::string trigger = "    ( String )  %test_category:  \"\";";
  const std::string written = "    ( String )  %test_category:  \"Polyvance for NX\";";
  const FileRewrite rewrite = RewriteFile(kHealer, CrLf({trigger, "between", trigger}), false);
  EXPECT_EQ(rewrite.nResult, 0);
  EXPECT_EQ(rewrite.strOutput, CrLf({written, "between", written}));
  EXPECT_EQ(rewrite.applied, std::set<int>{1000});
}

// The trigger holds %A_ and %ug_, which a printf-style format would take for conversions. The log
// must show the line unchanged, so it may not be used as a format itself.
TEST(RuleEngineMatching, LogNamesTheMatchedLineWithItsPercentSigns) {
  const std::string trigger = "DefClass: %A_Polyvance_for_NX_Checker ( %ug_base_checker_profile );";
  const FileRewrite rewrite = RewriteFile(kChecker, CrLf({trigger}), true);
  EXPECT_EQ(rewrite.nResult, 0);
  EXPECT_EQ(rewrite.strLog, "ApplyRule " + trigger + " succeeded\n");
}

// --- test rows -----------------------------------------------------------

constexpr const char* kTestFile = "test.txt";

// Reads the input to its end, so no later line reaches the engine, and writes one line of its own.
// The trigger is not written back and so drops out of the output. The action itself records its id
// and returns 0 for success.
int EatRest(CRuleEngine& engine, const std::string&, const std::string&, LineReader& input,
            LineWriter& output) {
  std::string strIn;
  // The body is empty because the reading is the whole effect; ReadLine returns false once nothing
  // is left.
  while (input.ReadLine(&strIn)) {
  }
  output.WriteLine("eaten");
  engine.m_setApplied.insert(1);
  return 0;
}

// Consumes a line and writes one before it fails, so the new file already holds wrong content when
// the engine learns of the failure. The restore has to get rid of that content. No id is recorded.
int WriteThenFail(CRuleEngine&, const std::string&, const std::string&, LineReader& input,
                  LineWriter& output) {
  std::string strIn;
  input.ReadLine(&strIn);
  output.WriteLine("half written");
  // 7 is none of the engine's own results, so a test can see that 20 comes out in its place.
  return 7;
}

// Writes the matched line back itself, since the engine leaves a trigger line to its action and
// does not copy it.
int KeepLine(CRuleEngine& engine, const std::string&, const std::string& strLine, LineReader&,
             LineWriter& output) {
  output.WriteLine(strLine);
  engine.m_setApplied.insert(3);
  return 0;
}

// What a run leaves behind, held as values so that it outlives the engine and the directory of
// that run.
struct TestRewrite {
  int nResult;
  std::string strOutput;
  std::set<int> applied;
  bool bCopyLeft;
  std::string strLog;
};

// Rewrites one file with a fresh engine that knows three test rows. InitializeRule is not called,
// so "eat", "fail" and "keep" are the only triggers.
TestRewrite RewriteWithTestRows(const std::string& bytes) {
  TempDir dir;
  const std::string path = dir / kTestFile;
  WriteFileBytes(path, bytes);
  CRuleEngine engine;
  // EXPECT and not ASSERT, because a fatal gtest assertion can only stand in a function that
  // returns void.
  EXPECT_EQ(engine.RegisterRows({{1, kTestFile, "eat", &EatRest},
                                 {2, kTestFile, "fail", &WriteThenFail},
                                 {3, kTestFile, "keep", &KeepLine}}),
            0);
  // Starts after the registration, so the text holds just the messages of the rewrite.
  LogCapture log;
  const int nResult = static_cast<int>(ApplyRulesToFile(engine, path.c_str(), kTestFile));
  // The file and its copy are looked at while dir is still in scope.
  return {nResult, ReadFileBytes(path), engine.m_setApplied, PathExists(path + "_cp"), log.text()};
}

// "keep" runs rule 3, then "eat" swallows the three lines after it. The "fail" among them never
// reaches the engine, so its action is not called and the result is 0.
TEST(RuleEngineActions, ActionConsumingTheRestEndsTheFile) {
  const TestRewrite rewrite = RewriteWithTestRows("before\nkeep\neat\nfail\nkeep\nafter\n");
  EXPECT_EQ(rewrite.nResult, 0);
  EXPECT_EQ(rewrite.strOutput, CrLf({"before", "keep", "eaten"}));
  // The parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(rewrite.applied, (std::set<int>{1, 3}));
  EXPECT_FALSE(rewrite.bCopyLeft);
}

// "keep" has succeeded and been logged before "fail" stops the run, so a success line in the log
// does not prove that the change is on disk.
TEST(RuleEngineActions, FailedActionRestoresTheFileByteForByte) {
  // Mixed line ends and no final LF: the restore must not rewrite any of it.
  const std::string original = "before\nkeep\r\nx\r\r\nfail\nnext\r\nafter";
  const TestRewrite rewrite = RewriteWithTestRows(original);
  EXPECT_EQ(rewrite.nResult, 20);
  EXPECT_EQ(rewrite.strOutput, original);
  EXPECT_FALSE(rewrite.bCopyLeft);
  EXPECT_EQ(rewrite.strLog, "ApplyRule keep succeeded\nApplyRule fail failed\n");
}

TEST(RuleEngineActions, FailedRuleOfTheTableRestoresTheFile) {
  // Rule 100 changes the first line, then rule 400 fails because its layer line begins with three
  // blanks and not four. The restore must undo the finished change as well, so that no
  // half-configured file remains.
  const std::string original =
      "DefClass: %A_Polyvance_for_NX_Checker ( %ug_base_checker_profile );\n"
      "# # # 400\r\n"
      "   ( String )  layer_exp: \"1\";\n"
      "tail";
  const FileRewrite rewrite = RewriteFile(kChecker, original, true);
  EXPECT_EQ(rewrite.nResult, 20);
  EXPECT_EQ(rewrite.strOutput, original);
  EXPECT_FALSE(rewrite.bCopyLeft);
  // A search and not an equality, because the log also holds the success of rule 100 and the text
  // of the failed check.
  EXPECT_NE(rewrite.strLog.find("ApplyRule # # # 400 failed\n"), std::string::npos);
}

// --- the temporary copy ------------------------------------------------

TEST(RuleEngineCopy, ExistingCopyRefusesTheRewriteAndTouchesNeither) {
  // A "_cp" file can be the only original left by a run that stopped short, as the refused steps
  // below show. The rename therefore does not replace it, and the rewrite ends with 10 before a
  // new file is created.
  TempDir dir;
  const std::string path = dir / kSettings;
  WriteFileBytes(path, "[UFUNC2KTX]\n");
  WriteFileBytes(path + "_cp", "left over\n");
  CRuleEngine engine;
  ASSERT_EQ(engine.InitializeRule(), 0);
  LogCapture log;
  EXPECT_EQ(static_cast<int>(ApplyRulesToFile(engine, path.c_str(), kSettings)), 10);
  EXPECT_EQ(ReadFileBytes(path), "[UFUNC2KTX]\n");
  EXPECT_EQ(ReadFileBytes(path + "_cp"), "left over\n");
  EXPECT_TRUE(engine.m_setApplied.empty());
  EXPECT_EQ(log.text(), "failed to rename " + path + " to " + path + "_cp\n");
}

TEST(RuleEngineCopy, MissingFileIsRefused) {
  TempDir dir;
  const std::string path = dir / kSettings;
  CRuleEngine engine;
  ASSERT_EQ(engine.InitializeRule(), 0);
  LogCapture log;
  // The rename has nothing to move, so the run stops before the path is created. Otherwise a
  // missing settings file would come back as an empty one.
  EXPECT_EQ(static_cast<int>(ApplyRulesToFile(engine, path.c_str(), kSettings)), 10);
  EXPECT_FALSE(PathExists(path));
  EXPECT_FALSE(PathExists(path + "_cp"));
}

// A refused system call, for one kind of call on one path, as a locked or
// vanished file would refuse it. Everything else goes to the real system.
class RefusingPlatform final : public ForwardingPlatform {
 public:
  // The kinds of call that can be refused. With kNone nothing is refused, since no override asks
  // for it.
  enum class Call { kNone, kMoveFrom, kOpenForRead, kOpenForWrite, kRemoveFile };

  // The test never hands this object to the engine, so its effect rests on the base constructor
  // with Scope::kCurrent.
  RefusingPlatform(Call call, std::string path)
      : ForwardingPlatform(Scope::kCurrent), call_(call), path_(std::move(path)) {}

  // The source path tells the two moves apart: from the path it is the rename to the copy, from
  // the copy it is the move back. A refusal returns false and leaves the disk alone.
  bool MoveNoReplace(const std::string& from, const std::string& to) override {
    return Refused(Call::kMoveFrom, from) ? false : ForwardingPlatform::MoveNoReplace(from, to);
  }
  FileHandle OpenForRead(const std::string& path) override {
    return Refused(Call::kOpenForRead, path) ? kNoFile : ForwardingPlatform::OpenForRead(path);
  }
  FileHandle OpenForWrite(const std::string& path) override {
    return Refused(Call::kOpenForWrite, path) ? kNoFile : ForwardingPlatform::OpenForWrite(path);
  }
  // The copy is removed after success and the new file after a failure, so the path decides which
  // of the two steps is refused.
  bool RemoveFile(const std::string& path) override {
    return Refused(Call::kRemoveFile, path) ? false : ForwardingPlatform::RemoveFile(path);
  }

 private:
  // Paths are compared as plain strings, so the test must spell them as the engine does, with
  // "_cp" added for the copy.
  bool Refused(Call call, const std::string& path) const { return call == call_ && path == path_; }

  Call call_;
  std::string path_;
};

// Every way the rewrite can stop short: its result, its exact log and what
// stays on disk at the path and at the copy's path.
TEST(RuleEngineCopy, EachRefusedStepLeavesTheFilesAsDocumented) {
  using Call = RefusingPlatform::Call;
  // Rule 50 rewrites this text, while rule 400 fails on the next one. Together they reach both the
  // deletion of the copy and the restore.
  const std::string kGood = "[UFUNC2KTX]\nx=1\n";
  const std::string kBroken = "before\n# # # 400\nnot the layer line\n";
  // "<p>" and "<c>" stand for the path and the copy's path; "-" for no file.
  const struct {
    // If the copy cannot be opened or the path cannot be created, nothing is moved back: the
    // original stays under the copy's name and the path is empty. Where the new file is not
    // deleted, that one call is refused but the move back fails too, because it does not replace
    // an existing file. The result stays 20 even when the restore fails.
    const char* name;
    const char* fileKey;
    const std::string* original;
    Call refused;
    bool onCopy;  // the refused call names the copy's path, not the path
    int nResult;
    std::string log;
    std::string atPath;
    std::string atCopy;
  } cases[] = {
      {"rename to the copy refused", kSettings, &kGood, Call::kMoveFrom, false, 10,
       "failed to rename <p> to <c>\n", "[UFUNC2KTX]\nx=1\n", "-"},
      {"copy cannot be read", kSettings, &kGood, Call::kOpenForRead, true, 10,
       "ASSERT FAIL : ifs.is_open()\n", "-", "[UFUNC2KTX]\nx=1\n"},
      {"path cannot be created anew", kSettings, &kGood, Call::kOpenForWrite, false, 20,
       "ASSERT FAIL : ofs.is_open()\n", "-", "[UFUNC2KTX]\nx=1\n"},
      {"copy not deleted after success", kSettings, &kGood, Call::kRemoveFile, true, 30,
       "ApplyRule [UFUNC2KTX] succeeded\nfailed to DeleteFile <c>\n",
       "[UFUNC2KTX]\r\nLayerNumberToConvert=1-20\r\nx=1\r\n", "[UFUNC2KTX]\nx=1\n"},
      {"failed action, new file not deleted", kChecker, &kBroken, Call::kRemoveFile, false, 20,
       "ASSERT FAIL : strIn.substr( 0, 26 ) == \"    ( String )  layer_exp:\"\n"
       "ApplyRule # # # 400 failed\nfailed to DeleteFile <p>\nfailed to MoveFile <c> to <p>\n",
       "before\r\n", "before\n# # # 400\nnot the layer line\n"},
      {"failed action, copy not moved back", kChecker, &kBroken, Call::kMoveFrom, true, 20,
       "ASSERT FAIL : strIn.substr( 0, 26 ) == \"    ( String )  layer_exp:\"\n"
       "ApplyRule # # # 400 failed\nfailed to MoveFile <c> to <p>\n",
       "-", "before\n# # # 400\nnot the layer line\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / c.fileKey;
    const std::string copy = path + "_cp";
    // Puts the real paths in place of the marks, as the directory is known only at run time. Each
    // search starts from the front again, so it comes to an end only because neither path contains
    // a mark.
    auto named = [&](std::string text) {
      for (const auto& [mark, name] : {std::pair<std::string, std::string>{"<p>", path},
                                       std::pair<std::string, std::string>{"<c>", copy}}) {
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
          text.replace(at, mark.size(), name);
        }
      }
      return text;
    };
    WriteFileBytes(path, *c.original);
    CRuleEngine engine;
    engine.m_eTexts = LanguageTexts::kEnglish;
    ASSERT_EQ(engine.InitializeRule(), 0);
    // The engine has no result -1, so a value that was never assigned could not pass.
    int nResult = -1;
    std::string strLog;
    {
      LogCapture log;
      // The refusal ends with this block, so it cannot affect the checks of the files below. The
      // log is fetched before its capture ends.
      RefusingPlatform refusing(c.refused, c.onCopy ? copy : path);
      nResult = static_cast<int>(ApplyRulesToFile(engine, path.c_str(), c.fileKey));
      strLog = log.text();
    }
    EXPECT_EQ(nResult, c.nResult);
    EXPECT_EQ(strLog, named(c.log));
    // Works both ways: a file marked "-" must be absent and one with expected content must exist.
    EXPECT_EQ(PathExists(path), c.atPath != "-");
    if (c.atPath != "-") {
      EXPECT_EQ(ReadFileBytes(path), c.atPath);
    }
    EXPECT_EQ(PathExists(copy), c.atCopy != "-");
    if (c.atCopy != "-") {
      EXPECT_EQ(ReadFileBytes(copy), c.atCopy);
    }
  }
}

// --- registration ------------------------------------------------------

TEST(RuleEngineRegistration, SecondInitializationIsRefusedAndChangesNothing) {
  CRuleEngine engine;
  ASSERT_EQ(engine.InitializeRule(), 0);
  // A copy and not a reference, so that a change made by the second call would show.
  const auto before = engine.m_mapRule;
  LogCapture log;
  EXPECT_EQ(engine.InitializeRule(), 10);
  EXPECT_EQ(log.text(), "ASSERT FAIL : m_mapRule.empty()\n");
  // The loop below walks both maps in step; equal sizes keep it from running past before.end().
  ASSERT_EQ(engine.m_mapRule.size(), before.size());
  auto it = before.begin();
  for (const auto& entry : engine.m_mapRule) {
    EXPECT_EQ(entry.first.strFile, it->first.strFile);
    EXPECT_EQ(entry.first.strLine, it->first.strLine);
    EXPECT_EQ(entry.second, it->second);
    ++it;
  }
}

// The third row repeats the key of the first. RegisterRows returns its number, 3, and stops there,
// so the fourth row is not entered. The rows before it are not rolled back, which leaves 2
// entries.
TEST(RuleEngineRegistration, DuplicateKeyReturnsTheLaterRowAndStopsThere) {
  CRuleEngine engine;
  LogCapture log;
  EXPECT_EQ(engine.RegisterRows({{1, kTestFile, "eat", &EatRest},
                                 {2, kTestFile, "keep", &KeepLine},
                                 {3, kTestFile, "eat", &KeepLine},
                                 {4, kTestFile, "fail", &WriteThenFail}}),
            3);
  EXPECT_EQ(log.text(), "ASSERT FAIL : res.second\n");
  EXPECT_EQ(engine.m_mapRule.size(), 2u);
  EXPECT_EQ(engine.FindRule(kTestFile, "eat"), &EatRest);  // the first one stays
  EXPECT_EQ(engine.FindRule(kTestFile, "keep"), &KeepLine);
  EXPECT_EQ(engine.FindRule(kTestFile, "fail"), nullptr);
}

// The key is the pair of file and line, so "eat" can lead to EatRest in one file and to KeepLine
// in another. A file without rows gives nullptr.
TEST(RuleEngineRegistration, SameLineUnderAnotherFileIsAnotherKey) {
  CRuleEngine engine;
  EXPECT_EQ(engine.RegisterRows({{1, "a.txt", "eat", &EatRest}, {2, "b.txt", "eat", &KeepLine}}),
            0);
  EXPECT_EQ(engine.FindRule("a.txt", "eat"), &EatRest);
  EXPECT_EQ(engine.FindRule("b.txt", "eat"), &KeepLine);
  EXPECT_EQ(engine.FindRule("c.txt", "eat"), nullptr);
}

// --- input and output errors -------------------------------------------

// The real platform with reads or writes failing from a chosen call on, as
// a bad sector or a full disk would make them fail.
class FailingIoPlatform final : public ForwardingPlatform {
 public:
  // Calls are counted from 1, over all files together, and 0 switches the failure off. With (2, 0)
  // the first read works and every later one fails.
  FailingIoPlatform(long failReadFrom, long failWriteFrom)
      : ForwardingPlatform(Scope::kCurrent),
        failReadFrom_(failReadFrom),
        failWriteFrom_(failWriteFrom) {}

  long long ReadSome(FileHandle file, char* buffer, std::size_t size) override {
    // The counter moves only while failures are switched on. -1 reports an error, which the reader
    // has to keep apart from the end of the file.
    if (failReadFrom_ > 0 && ++reads_ >= failReadFrom_) return -1;
    return ForwardingPlatform::ReadSome(file, buffer, size);
  }
  bool WriteAll(FileHandle file, const char* data, std::size_t size) override {
    if (failWriteFrom_ > 0 && ++writes_ >= failWriteFrom_) {
      // Half of the bytes still go to the file before the failure is reported, so the new file is
      // cut short in the middle of its data. The result of this partial write does not matter, as
      // the call fails either way.
      ForwardingPlatform::WriteAll(file, data, size / 2);
      return false;
    }
    return ForwardingPlatform::WriteAll(file, data, size);
  }

 private:
  long failReadFrom_;
  long failWriteFrom_;
  long reads_ = 0;
  long writes_ = 0;
};

// Filler lines of about `bytes` bytes, none of them a trigger.
std::string Filler(std::size_t bytes) {
  // Whole lines are added until the size is reached, so the text ends with CR LF and exceeds the
  // wanted size by less than a line. Filler(1024) gives ten lines of 15 bytes and 55 of 16,
  // together 1030. The running numbers make a lost or repeated line visible.
  std::string text;
  for (int n = 0; text.size() < bytes; ++n) text += "filler line " + std::to_string(n) + "\r\n";
  return text;
}

TEST(RuleEngineIoErrors, FailedReadOrWriteRestoresTheOriginal) {
  // Small enough to stay in the write buffer until the file is closed, which is where its first
  // write fails.
  const std::string small = "[UFUNC2KTX]\nsetting=1\nlast";
  // Larger than any one read or write buffer, with a trigger in its first
  // part, so that the error strikes in the middle of the file.
  const std::string large = "[UFUNC2KTX]\n" + Filler(300 * 1024);
  const struct {
    const char* name;
    const std::string* original;
    long failReadFrom;
    long failWriteFrom;
  } cases[] = {
      {"first read fails", &small, 1, 0},
      {"read fails mid-file", &large, 2, 0},
      {"write fails at close", &small, 0, 1},
      {"write fails mid-file", &large, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / kSettings;
    WriteFileBytes(path, *c.original);
    CRuleEngine engine;
    ASSERT_EQ(engine.InitializeRule(), 0);
    int nResult = -1;
    {
      LogCapture log;
      FailingIoPlatform failing(c.failReadFrom, c.failWriteFrom);
      // The failing platform is still in force during the restore. That works all the same,
      // because the copy is moved back and its bytes are not read and written again.
      nResult = static_cast<int>(ApplyRulesToFile(engine, path.c_str(), kSettings));
      EXPECT_FALSE(log.text().empty());
    }
    EXPECT_EQ(nResult, 20);
    // A plain comparison, so that a mismatch does not print some 300 KB of filler.
    EXPECT_TRUE(ReadFileBytes(path) == *c.original);
    EXPECT_FALSE(PathExists(path + "_cp"));
  }
}

// A rule that reads on past the trigger must not take a read error for the
// end of the file: the lines it never saw would be lost.
TEST(RuleEngineIoErrors, ReadErrorInsideAnActionIsAFailure) {
  // The marker follows about 1 KB of filler, so the first read brings it in. The second read, the
  // first to fail, then falls inside the action of rule 450 while it reads the long rest.
  const std::string original = Filler(1024) + "# # # 450\n" + Filler(300 * 1024);
  TempDir dir;
  const std::string path = dir / kChecker;
  WriteFileBytes(path, original);
  CRuleEngine engine;
  ASSERT_EQ(engine.InitializeRule(), 0);
  int nResult = -1;
  std::string strLog;
  {
    LogCapture log;
    FailingIoPlatform failing(2, 0);
    nResult = static_cast<int>(ApplyRulesToFile(engine, path.c_str(), kChecker));
    strLog = log.text();
  }
  EXPECT_EQ(nResult, 20);
  // The log must not call the cut-short rule a success.
  EXPECT_EQ(strLog.find("succeeded"), std::string::npos) << strLog;
  // The log must still name the rule that was cut short.
  EXPECT_NE(strLog.find("# # # 450"), std::string::npos) << strLog;
  EXPECT_TRUE(ReadFileBytes(path) == original);
  EXPECT_FALSE(PathExists(path + "_cp"));
}

}  // namespace
