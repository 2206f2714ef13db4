// Two TarvikCmd processes started together on one install folder, many
// times, the second with a growing delay: exactly one does the work, the
// other either ends at once as busy (exit 5, "another run is working on
// this folder") or, started after the first had finished, finds the folder
// configured (exit 2); and the folder always ends exactly configured, its
// backups complete, nothing stray. A few thousand files at the install
// folder's top level widen the window in which both are starting.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/run_fixture.h"
#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"
#include "tests/robustness/child_process.h"
#include "tests/robustness/large_install.h"
#include "tests/robustness/run_states.h"

namespace {

#ifdef _WIN32
constexpr int kRounds = 10;  // a Wine process start costs a good part of a second
#else
constexpr int kRounds = 40;
#endif

// stderr as written in text mode: CR LF on Windows.
std::string WithoutCarriageReturns(const std::string& text) {
  std::string kept;
  for (char c : text) {
    if (c != '\r') kept += c;
  }
  return kept;
}

TEST(TwoRuns, StartedTogetherExactlyOneWorksTheOtherTouchesNothing) {
  const int rounds = EnvNumber("TARVIK_TWO_RUNS_ROUNDS", kRounds);
  TempDir temp;
  const std::string folder = temp / "Polyvance for NX";
  const FileTree tree = LargeInstallTree(0, 3000);
  WriteTree(folder, tree);
  const FileTree before = SnapshotTree(folder);
  const FileTree configured =
      ExpectedTreeAfterSuccess(before, false, std::string(TARVIK_STD_VER) + "\r\n");

  // One run alone, for the length of a run the delays are spread over.
  const double start = NowSeconds();
  TarvikCmdProcess alone(folder);
  ASSERT_EQ(alone.Wait(), 0);
  const double duration = NowSeconds() - start;
  ASSERT_EQ(FirstDifference(configured, SnapshotTree(folder), false), "");

  int busy = 0;
  std::string report;
  for (int round = 0; round < rounds; ++round) {
    ResetInstall(folder, tree);
    // 0, a tenth, ... up to half a run between the two starts.
    const int delayMs = static_cast<int>(duration * 1000 * (round % 6) / 10);
    TarvikCmdProcess first(folder);
    if (delayMs > 0) PauseMs(delayMs);
    TarvikCmdProcess second(folder);
    const int codes[2] = {first.Wait(), second.Wait()};
    const std::string errs[2] = {WithoutCarriageReturns(first.Err()),
                                 WithoutCarriageReturns(second.Err())};
    const std::string outs[2] = {WithoutCarriageReturns(first.Out()),
                                 WithoutCarriageReturns(second.Out())};
    const std::string name = "round " + std::to_string(round) + " (second started after " +
                             std::to_string(delayMs) + " ms): ";
    // Exactly one applies ("Succeeded."); the other found it at work
    // (busy) or found its work done ("already applied", also exit 0).
    const bool applied[2] = {codes[0] == 0 && outs[0] == "Succeeded.\n",
                             codes[1] == 0 && outs[1] == "Succeeded.\n"};
    if (applied[0] == applied[1]) {
      report += name + "exit codes " + std::to_string(codes[0]) + " and " +
                std::to_string(codes[1]) + ", stdout " + outs[0] + " / " + outs[1] + "\n";
    }
    for (int i = 0; i < 2; ++i) {
      if (codes[i] == AsExitStatus(1618)) {
        ++busy;
        if (errs[i].find("another run is working on " + folder) == std::string::npos) {
          report += name + "busy run's stderr: " + errs[i] + "\n";
        }
      } else if (codes[i] == 0 && !applied[i] &&
                 outs[i] != "Tarvik configuration is already applied.\n") {
        report += name + "a run's stdout: " + outs[i] + "\n";
      } else if (codes[i] != 0) {
        report += name + "a run ended with " + std::to_string(codes[i]) + "\n";
      }
    }
    const std::string diff = FirstDifference(configured, SnapshotTree(folder), false);
    if (!diff.empty()) report += name + diff + "\n";
  }
  EXPECT_EQ(report, "");
  // The race itself was there: some second run found the first at work.
  EXPECT_GT(busy, 0);
}

}  // namespace
