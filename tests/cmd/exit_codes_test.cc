// One table of exit codes: the one --help prints is the one the README and
// deploy/README.md show, row for row, and it stays clear of what a crashed
// process ends with.
#include "cmd/exit_codes.h"

#include <gtest/gtest.h>

#include <cstdio>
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
    // Only the busy code is Windows' own (retried by the deployment tools);
    // the others read the same as a POSIX exit status.
    if (code != exit_code::kBusy) {
      EXPECT_LT(code, 256) << code;
    }
    EXPECT_TRUE(seen.insert(code).second) << code;
    if (i > 0) {
      EXPECT_LT(kExitCodeTable[i - 1].code, code);
    }
  }
  // The native build's busy status (the low byte) is no other row's code.
  EXPECT_EQ(seen.count(exit_code::kBusy & 0xFF), 0u);
}

// The codes the deployment tools' defaults read: 0 success, 1618 retry.
TEST(ExitCodesTest, DefaultsOfTheDeploymentTools) {
  EXPECT_EQ(exit_code::kBusy, 1618);
  EXPECT_EQ(RunExitCode(Outcome::kBusy), 1618);
  EXPECT_EQ(RunExitCode(Outcome::kAlreadyApplied), 0);
}

TEST(ExitCodesTest, HelpTableFitsAConsoleAndNamesEveryCode) {
  const std::string text = ExitCodeTableText();
  for (int i = 0; i < kExitCodeTableSize; ++i) {
    char head[16];
    std::snprintf(head, sizeof head, "  %4d  ", kExitCodeTable[i].code);
    EXPECT_NE(text.find(head), std::string::npos) << head;
  }
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    EXPECT_LE(end - begin, 79u) << text.substr(begin, end - begin);
    begin = end + 1;
  }
  EXPECT_NE(text.find("restored\n"), std::string::npos) << "the long row goes on below";
}

TEST(ExitCodesTest, RunOutcomes) {
  EXPECT_EQ(RunExitCode(Outcome::kSucceeded), 0);
  EXPECT_EQ(RunExitCode(Outcome::kFailed), 1);
  EXPECT_EQ(RunExitCode(Outcome::kAlreadyApplied), 0);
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
