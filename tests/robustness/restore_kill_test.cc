// A real kill of TarvikCmd --restore (TerminateProcess under Wine, SIGKILL
// natively) at moments spread over the whole restore, then TarvikCmd
// --restore once more: the folder ends exactly as it was before the
// configuration, nothing stray, no _bu folder, no journal.
//
// The moments are fractions of a measured, undisturbed restore of the same
// fixture. Most land in the comparison of the folders with their backups
// (nothing changed yet); the test also requires at least one kill that
// left the journal at stage "restoring" (the folders being put back). The
// clock cannot promise one on a loaded machine, so the last kills wait for
// a sign on disk instead: the first backup gone from its backup name (put
// back into its folder's place, or taken away under its partial name once
// the written files are back), which stays gone.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "tests/common/command_line_quote.h"
#include "tests/common/run_fixture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Starts TarvikCmd --restore on `folder`, kills it once `due` (asked about
// every millisecond or so) says so, unless it ended before, and waits for
// it. True when it was killed.
bool RestoreKilledWhen(const std::string& folder, const std::function<bool()>& due) {
#ifdef _WIN32
  const std::string exe = ExecutableDir() + "\\TarvikCmd.exe";
  std::string command = QuoteArgument(exe) + " --quiet --restore " + QuoteArgument(folder);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // no streams of ours
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "cannot start " << exe;
    return false;
  }
  bool ended = false;
  while (!(ended = WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) && !due()) Sleep(1);
  if (!ended) TerminateProcess(process.hProcess, 99);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return !ended;
#else
  std::string host = ExecutableDir() + "/TarvikCmd";
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  const pid_t child = fork();
  if (child == 0) {
    execl(host.c_str(), host.c_str(), "--quiet", "--restore", folder.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (!due()) {
    if (waitpid(child, &status, WNOHANG) == child) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return true;
#endif
}

// The stage a left journal names, "" when there is none.
std::string LeftStage(const std::string& folder) {
  const JournalInspection journal = InspectJournal(folder);
  if (journal.state != JournalState::kInterrupted) return "";
  return JournalStageName(journal.record.stage);
}

TEST(RestoreKill, AKilledRestoreIsFinishedByTheNextOne) {
  TempDir temp;
  const std::string folder = temp / "Polyvance for NX";
  WriteStockInstall(folder);
  // Enough files that the deletion of the restore takes a while.
  for (int i = 0; i < 150; ++i) {
    WriteFileBytes(folder + "\\english\\application\\bulk\\f" + std::to_string(i) + ".dat",
                   "data " + std::to_string(i) + "\r\n");
  }
  const FileTree original = SnapshotTree(folder);
  ASSERT_EQ(PerformRun(folder.c_str()), Outcome::kSucceeded);
  const FileTree configured = SnapshotTree(folder);

  const Clock::time_point start = Clock::now();
  const CmdResult clean = RunTarvikCmd({"--quiet", "--restore", folder});
  const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  ASSERT_EQ(clean.exitCode, 0) << clean.out << clean.err;
  ASSERT_EQ(SnapshotTree(folder), original);

  int problems = 0;
  int duringRestoring = 0;
  std::string report;
  const int kMoments = 8;
  const int kSigns = 4;
  for (int i = 0; i < kMoments + kSigns; ++i) {
    if (i >= kMoments && duringRestoring > 0) break;
    // Spread over the whole restore; then, until one has found the folders
    // being put back, when the first of them has gone.
    std::string moment;
    std::function<bool()> due;
    if (i < kMoments) {
      const auto delay = std::chrono::milliseconds(
          static_cast<long long>(static_cast<double>(whole.count()) * (i + 0.5) / kMoments) + 1);
      moment = std::to_string(delay.count()) + " ms";
      due = [delay, startedAt = Clock::time_point()]() mutable {
        if (startedAt == Clock::time_point()) startedAt = Clock::now();
        return Clock::now() - startedAt >= delay;
      };
    } else {
      moment = "a backup gone from its name";
      due = [&folder]() {
        for (const char* name :
             {"config", "english\\settings", "english\\dfa", "english\\application",
              "japanese\\settings", "japanese\\dfa", "japanese\\application"}) {
          if (!PathExists(folder + "\\" + name + "_bu")) return true;
        }
        return false;
      };
    }
    RemoveTree(folder);
    WriteTree(folder, configured);
    const bool killed = RestoreKilledWhen(folder, due);
    const std::string stage = LeftStage(folder);
    if (stage == "restoring") ++duringRestoring;
    const CmdResult next = RunTarvikCmd({"--quiet", "--restore", folder});
    std::string problem;
    // Killed after its last change, the next restore finds nothing to do.
    if (next.exitCode != 0 && next.exitCode != 21) {
      problem += "next restore exit " + std::to_string(next.exitCode) + " " + next.err + "; ";
    }
    if (SnapshotTree(folder) != original) problem += "folder not as before the configuration";
    if (!problem.empty() && ++problems <= 5) {
      report += "kill at " + moment + " (" + (killed ? "killed" : "had ended") +
                ", journal stage '" + stage + "'): " + problem + "\n";
    }
  }
  RecordProperty("kills_while_restoring", duringRestoring);
  EXPECT_EQ(problems, 0) << report;
  EXPECT_GT(duringRestoring, 0) << "no kill landed while the folders were put back (a whole "
                                   "restore took "
                                << whole.count() << " ms)";
}

}  // namespace
