// The names a --log file may not take in the install folder, as Windows
// matches them, and where the log goes when the named one cannot be opened.
#include "cmd/log_location.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/run_fixture.h"
#include "tests/common/test_util.h"

namespace {

TEST(LogLocationTest, TheToolsOwnNamesInEveryFormWindowsOpensThemBy) {
  const struct {
    const char* name;
    bool own;
  } cases[] = {
      {"tarvik-run.journal", true},
      {"TARVIK-RUN.JOURNAL", true},
      {"tarvik-run.journal.4242.new", true},
      {"tarvik-run.journal.set-aside", true},
      {"tarvik-run.journal.", true},  // Windows drops trailing dots and blanks
      {"tarvik-run.journal ", true},
      {"tarvik-run.journal:log", true},  // a stream of the journal
      {"tarvik-backup.manifest", true},
      {"Tarvik-Backup.Manifest.17.new", true},
      {"try.txt", true},
      {"TRY7.TXT", true},
      {"try99.txt", true},
      {"try123.txt", true},
      {"try.txt.", true},
      {"tarvik.log", false},
      {"run.journal", false},
      {"my-tarvik-run.journal", false},
      {"tarvik-run.jour", false},
      {"try.txt.bak", false},
      {"trying.txt", false},
      {"try1a.txt", false},
      {"try.log", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsToolFileName(c.name), c.own) << "[" << c.name << "]";
  }
}

TEST(LogLocationTest, LocalLogsBesideTheProgramThenInTheTemporaryFolder) {
  TempDir temp;
  const std::string program = TheRealPlatform().ExecutablePath();
  const std::string folder = program.substr(0, program.find_last_of("\\/"));
  {
    ProcessEnv temporary("TEMP", temp.path().c_str());
    EXPECT_EQ(FallbackLogPaths(),
              (std::vector<std::string>{folder + "\\TarvikCmd.log", temp / "TarvikCmd.log"}));
  }
  {
    ProcessEnv trailing("TEMP", (temp.path() + "\\").c_str());
    EXPECT_EQ(FallbackLogPaths().back(), temp / "TarvikCmd.log");
  }
  ProcessEnv none("TEMP", nullptr);
  EXPECT_EQ(FallbackLogPaths(), std::vector<std::string>{folder + "\\TarvikCmd.log"});
}

}  // namespace
