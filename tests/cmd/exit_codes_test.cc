// One table of exit codes: the one --help prints is the one the README and
// deploy/README.md show, row for row, and it stays clear of what a crashed
// process ends with.
#include "cmd/exit_codes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(ExitCodesTest, ClearOfAbortAndCrashCodesAndEachOnce) {
  std::set<int> seen;
  for (int i = 0; i < kExitCodeTableSize; ++i) {
    const int code = kExitCodeTable[i].code;
    EXPECT_NE(code, 3) << "abort() ends a process with 3";
    EXPECT_GE(code, 0);
    EXPECT_LT(code, 256) << "a code a deployment tool reads the same on every system";
    EXPECT_TRUE(seen.insert(code).second) << code;
    if (i > 0) {
      EXPECT_LT(kExitCodeTable[i - 1].code, code);
    }
  }
}

TEST(ExitCodesTest, RunOutcomes) {
  EXPECT_EQ(RunExitCode(Outcome::kSucceeded), 0);
  EXPECT_EQ(RunExitCode(Outcome::kFailed), 1);
  EXPECT_EQ(RunExitCode(Outcome::kAlreadyApplied), 2);
  EXPECT_EQ(RunExitCode(Outcome::kVersionMismatch), 4);
}

#ifdef TARVIK_SOURCE_DIR
#ifndef _WIN32
// The rows of the file's exit-code table: the one headed "| code | meaning |".
std::vector<std::string> TableRows(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.is_open()) << path;
  std::vector<std::string> rows;
  std::string line;
  while (std::getline(in, line) && line != "| code | meaning |") {
  }
  std::getline(in, line);  // the separator row
  while (std::getline(in, line) && line.rfind("|", 0) == 0) rows.push_back(line);
  return rows;
}

TEST(ExitCodesTest, DocumentsShowTheSameTable) {
  std::vector<std::string> expected;
  for (int i = 0; i < kExitCodeTableSize; ++i) {
    expected.push_back("| " + std::to_string(kExitCodeTable[i].code) + " | " +
                       kExitCodeTable[i].meaning + " |");
  }
  for (const char* document : {"/README.md", "/deploy/README.md"}) {
    EXPECT_EQ(TableRows(std::string(TARVIK_SOURCE_DIR) + document), expected) << document;
  }
}
#endif
#endif

}  // namespace
