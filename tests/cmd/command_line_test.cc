// TarvikCmd's command line read into what to do: every convention as one
// table of argument lists and what they must give.
#include "cmd/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/common/test_util.h"

namespace {

struct LineCase {
  const char* name;
  std::vector<std::string> args;
  bool ok;
  CmdMode mode;
  std::string folder;
  std::string logPath;  // "" for none
  std::string error;    // a part of the error text, when !ok
  bool logDetail = false;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside LineCase; a
// failing case then prints its name instead of the struct's raw bytes.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

const LineCase kLineCases[] = {
    {"folder alone", {"C:\\PV"}, true, CmdMode::kRun, "C:\\PV", "", ""},
    {"folder taken as given", {" C:\\PV\\\\"}, true, CmdMode::kRun, " C:\\PV\\\\", "", ""},
    {"check", {"--check", "C:\\PV"}, true, CmdMode::kCheck, "C:\\PV", "", ""},
    {"check after the folder", {"C:\\PV", "--check"}, true, CmdMode::kCheck, "C:\\PV", "", ""},
    {"restore", {"--restore", "C:\\PV"}, true, CmdMode::kRestore, "C:\\PV", "", ""},
    {"log then folder",
     {"--log", "D:\\logs\\t.log", "C:\\PV"},
     true,
     CmdMode::kRun,
     "C:\\PV",
     "D:\\logs\\t.log",
     ""},
    {"log with equals",
     {"--log=D:\\t.log", "--check", "C:\\PV"},
     true,
     CmdMode::kCheck,
     "C:\\PV",
     "D:\\t.log",
     ""},
    {"log path starting with a dash",
     {"--log", "-x.log", "C:\\PV"},
     true,
     CmdMode::kRun,
     "C:\\PV",
     "-x.log",
     ""},
    {"log with every message",
     {"--log", "t.log", "--log-detail", "--restore", "C:\\PV"},
     true,
     CmdMode::kRestore,
     "C:\\PV",
     "t.log",
     "",
     true},
    {"folder after --", {"--", "-PV"}, true, CmdMode::kRun, "-PV", "", ""},
    {"quiet", {"--quiet", "C:\\PV"}, true, CmdMode::kRun, "C:\\PV", "", ""},
    // "C:\PV\" comes out of the run-time's quoting as C:\PV" (the backslash
    // escapes the closing quote).
    {"trailing quote of a quoted trailing backslash",
     {"C:\\PV\""},
     true,
     CmdMode::kRun,
     "C:\\PV",
     "",
     ""},
    {"trailing quote with check",
     {"--check", "C:\\Program Files\\PV\""},
     true,
     CmdMode::kCheck,
     "C:\\Program Files\\PV",
     "",
     ""},
    {"drive root quoted", {"C:\""}, true, CmdMode::kRun, "C:", "", ""},
    {"help", {"--help"}, true, CmdMode::kHelp, "", "", ""},
    {"-h", {"-h"}, true, CmdMode::kHelp, "", "", ""},
    {"/?", {"/?"}, true, CmdMode::kHelp, "", "", ""},
    {"help wins over a folder", {"C:\\PV", "/?"}, true, CmdMode::kHelp, "", "", ""},
    {"help wins over an unknown option", {"-v", "--help"}, true, CmdMode::kHelp, "", "", ""},
    {"version", {"--version"}, true, CmdMode::kVersion, "", "", ""},

    {"nothing", {}, false, CmdMode::kRun, "", "", "no install folder"},
    {"unknown short option", {"-v"}, false, CmdMode::kRun, "", "", "unknown option -v"},
    {"unknown long option",
     {"--force", "C:\\PV"},
     false,
     CmdMode::kRun,
     "",
     "",
     "unknown option --force"},
    {"check without a folder", {"--check"}, false, CmdMode::kRun, "", "", "no install folder"},
    {"two folders", {"C:\\PV", "D:\\PV"}, false, CmdMode::kRun, "", "", "more than one"},
    {"check and restore",
     {"--check", "--restore", "C:\\PV"},
     false,
     CmdMode::kRun,
     "",
     "",
     "cannot be combined"},
    {"diff without check", {"--diff", "C:\\PV"}, false, CmdMode::kRun, "", "", "--diff"},
    {"diff with restore",
     {"--restore", "--diff", "C:\\PV"},
     false,
     CmdMode::kRun,
     "",
     "",
     "--diff goes only with --check"},
    {"log without a path", {"C:\\PV", "--log"}, false, CmdMode::kRun, "", "", "--log needs"},
    {"log with an empty path", {"--log=", "C:\\PV"}, false, CmdMode::kRun, "", "", "--log needs"},
    {"log twice", {"--log", "a", "--log", "b", "C:\\PV"}, false, CmdMode::kRun, "", "", "twice"},
    {"log detail without a log",
     {"--log-detail", "C:\\PV"},
     false,
     CmdMode::kRun,
     "",
     "",
     "--log-detail goes only with --log"},
    {"version with log detail",
     {"--version", "--log-detail"},
     false,
     CmdMode::kRun,
     "",
     "",
     "--version takes nothing"},
    {"version with a folder",
     {"--version", "C:\\PV"},
     false,
     CmdMode::kRun,
     "",
     "",
     "--version takes nothing"},
    // "C:\PV\" --log x arrives as one argument: the folder would swallow
    // the options after it.
    {"quoted trailing backslash swallowing the rest",
     {"C:\\PV\" --log x.log"},
     false,
     CmdMode::kRun,
     "",
     "",
     "double quote"},
};

class CommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTest, ReadsAsDocumented) {
  const LineCase& c = GetParam();
  const ParsedCommandLine parsed = ParseCommandLine(c.args);
  ASSERT_EQ(parsed.ok, c.ok) << parsed.error;
  if (!c.ok) {
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << parsed.error;
    return;
  }
  EXPECT_EQ(parsed.options.mode, c.mode);
  EXPECT_EQ(parsed.options.folder, c.folder);
  EXPECT_EQ(parsed.options.hasLog, !c.logPath.empty());
  EXPECT_EQ(parsed.options.logPath, c.logPath);
  EXPECT_EQ(parsed.options.logDetail, c.logDetail);
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineTest, ::testing::ValuesIn(kLineCases), ByCaseName());

// An argument whose true text the ANSI code page cannot hold (café under
// CP932; shown with '?' in its place) names no file the tool can reach:
// as the folder or the --log file it is refused, naming the argument.
struct UnfitCase {
  const char* name;
  std::vector<ProgramArgument> args;
  bool ok;
  std::string error;  // a part of the error text, when !ok
};

TEST(CommandLineTest, APathOutsideTheCodePageIsRefused) {
  // The false flag is set by hand, so the cases need no particular code page; the '?' is only how
  // the text would be shown.
  const ProgramArgument folder{"Z:\\caf?\\PV", false};
  const ProgramArgument log{"Z:\\log?.txt", false};
  // In the --log= row the flag covers the whole argument, while the error has to name the path
  // after the equals sign. The last row has the unfit folder before --help and is still accepted.
  const UnfitCase cases[] = {
      {"folder", {folder}, false, "the install folder Z:\\caf?\\PV holds a character"},
      {"folder with check", {{"--check", true}, folder}, false, "the install folder Z:\\caf?"},
      {"log", {{"--log", true}, log, {"C:\\PV", true}}, false, "the --log file Z:\\log?.txt"},
      {"log with equals",
       {{"--log=Z:\\log?.txt", false}, {"C:\\PV", true}},
       false,
       "the --log file Z:\\log?.txt"},
      {"folder after --", {{"--", true}, folder}, false, "the install folder"},
      {"help still helps", {folder, {"--help", true}}, true, ""},
  };
  for (const UnfitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedCommandLine parsed = ParseCommandLine(c.args);
    ASSERT_EQ(parsed.ok, c.ok) << parsed.error;
    if (c.ok) continue;
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    EXPECT_NE(parsed.error.find("cannot hold"), std::string::npos) << parsed.error;
  }
}

// The table has no column for quiet, so its row there proves only that the option is accepted; the
// flag itself is checked here, both set and unset.
TEST(CommandLineTest, QuietIsAFlagBesideTheMode) {
  const ParsedCommandLine parsed = ParseCommandLine({"--quiet", "--check", "C:\\PV"});
  ASSERT_TRUE(parsed.ok);
  EXPECT_TRUE(parsed.options.quiet);
  EXPECT_FALSE(ParseCommandLine({"C:\\PV"}).options.quiet);
}

TEST(CommandLineTest, DiffIsAFlagOfTheCheck) {
  // With --diff first, the mode is still unknown when it is read, so whether --diff is allowed can
  // be decided only after the last argument.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--check", "--diff", "C:\\PV"}, {"--diff", "C:\\PV", "--check"}}) {
    const ParsedCommandLine parsed = ParseCommandLine(args);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.mode, CmdMode::kCheck);
    EXPECT_TRUE(parsed.options.diff);
  }
  // The type is spelled out because a bare list of two string literals also fits the iterator-pair
  // constructor of vector<ProgramArgument>, which would make the call ambiguous between the
  // overloads.
  EXPECT_FALSE(ParseCommandLine(std::vector<std::string>{"--check", "C:\\PV"}).options.diff);
}

TEST(CommandLineTest, UsageLinesFitAConsole) {
  const std::string usage = UsageText();
  std::size_t begin = 0;
  while (begin < usage.size()) {
    const std::size_t end = usage.find('\n', begin);
    // Has to stop the test: with npos, end + 1 wraps to 0 and the loop would start over without
    // end.
    ASSERT_NE(end, std::string::npos) << "the usage text ends with a line end";
    // The length leaves out the line end; 79 keeps the last column of an 80-column console free.
    EXPECT_LE(end - begin, 79u) << usage.substr(begin, end - begin);
    begin = end + 1;
  }
}

}  // namespace
