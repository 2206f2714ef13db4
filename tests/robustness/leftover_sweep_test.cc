// The run's dealings with the leftovers of earlier runs (the redundant _bu
// backups of a repaired folder taken away, a partial copy and a lone
// manifest set aside, a rewrite copy put back), disturbed at each of its
// file-system calls in turn, from its first change until its first probe
// file: each change refused (both builds), or the process ended abruptly
// before each call (a child process per call; native only). After each,
// no byte that only a leftover held is gone, and the next run alone ends as
// a run that was never disturbed ends: configured, whatever was set aside
// kept beside it with what it held.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "support/install_layout.h"
#include "tests/common/run_fixture.h"
#include "tests/robustness/crash_at.h"
#include "tests/robustness/disturbed_run.h"

namespace {

const char kHealer[] = "english\\dfa\\Polyvance_for_NX_Healer.dfa";

struct SweepCase {
  const char* name;
  std::function<void(const std::string& folder)> prepare;  // on a stock folder
  // A leftover (relative) that ends set aside with what it held; "" none.
  const char* setAside;
  // Whether a part of a backup may end set aside: a kill inside the
  // deletion of a backup being taken away leaves it under its partial
  // name, which the next run, finding no journal that names it, sets aside.
  bool partsSetAside;
  // Files (relative) of the tool's own that may go: the markers a
  // configuration wrote and its record, a rewrite cut short.
  std::vector<std::string> expendable;
};

std::vector<std::string> MarkersAndRecord() {
  std::vector<std::string> markers = {std::string(kStdVerFile).substr(1), "tarvik-backup.manifest"};
  for (const Language& language : kLanguages) markers.push_back(NdrFileSuffix(language).substr(1));
  return markers;
}

void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

const SweepCase kCases[] = {
    {"repaired over a configured folder",
     [](const std::string& f) {
       ASSERT_EQ(PerformRun(f.c_str()), Outcome::kSucceeded);
       WriteStockInstall(f);
     },
     "", true, MarkersAndRecord()},
    {"partial english dfa~bu",
     [](const std::string& f) {
       WriteFileBytes(f + "\\english\\dfa~bu\\Polyvance_for_NX_Healer.dfa", "half\r\n");
     },
     "english\\dfa~bu",
     false,
     {}},
    {"_cp copy beside a rewrite cut short",
     [](const std::string& f) {
       const std::string file = f + "\\" + kHealer;
       WriteFileBytes(file + "_cp", ReadFileBytes(file));
       const std::string configured = ExpectedConfiguredFiles(false).at(kHealer);
       WriteFileBytes(file, configured.substr(0, configured.size() / 3));
     },
     "",
     false,
     {kHealer}},
    {"manifest alone",
     [](const std::string& f) { WriteFileBytes(f + "\\tarvik-backup.manifest", "mine\r\n"); },
     "tarvik-backup.manifest",
     false,
     {}},
};

// "" when each file of `before` but `expendable` holds its bytes somewhere
// in `now`: at its place, as its folder's file again (a backup taken away
// whose folder held the same), or set aside.
std::string LostBytes(const FileTree& before, const FileTree& now,
                      const std::vector<std::string>& expendable) {
  std::multiset<std::string> held;
  for (const auto& [path, bytes] : now) held.insert(bytes);
  std::string lost;
  for (const auto& [path, bytes] : before) {
    if (bytes == "<dir>" ||
        std::find(expendable.begin(), expendable.end(), path) != expendable.end()) {
      continue;
    }
    if (held.find(bytes) == held.end()) lost += path + " lost; ";
  }
  return lost;
}

// The tree without what was set aside; what was set aside of `relative`
// under its own name in `*setAside`, anything else set aside in `*others`.
FileTree WithoutSetAside(const FileTree& tree, const std::string& relative, FileTree* setAside,
                         FileTree* others) {
  FileTree rest;
  for (const auto& [path, bytes] : tree) {
    const std::size_t at = path.find(".set-aside-");
    if (at == std::string::npos) {
      rest[path] = bytes;
    } else if (!relative.empty() && path.compare(0, at, relative) == 0) {
      const std::size_t end = path.find('\\', at);
      (*setAside)[relative + (end == std::string::npos ? "" : path.substr(end))] = bytes;
    } else {
      (*others)[path] = bytes;
    }
  }
  return rest;
}

// Whether the call changes a name or a file.
bool Changes(const std::string& call) {
  for (const char* kind : {"Create", "Write", "Move", "Replace", "Remove", "MakeChild", "Copy"}) {
    if (call.compare(0, std::string(kind).size(), kind) == 0) return true;
  }
  return false;
}

// The calls of the leftovers' steps, or of a recovery and the steps after
// it: from the first change (`fresh`: after the new journal's first record,
// which Begin writes) to the last change before the run's first probe file
// (1-based, inclusive); {0, 0} for none.
std::pair<long, long> ChangingCalls(const std::vector<std::string>& trace, bool fresh) {
  std::size_t end = trace.size();
  for (std::size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].find("try") != std::string::npos) {
      end = i;
      break;
    }
  }
  std::size_t i = 0;
  if (fresh) {
    while (i < end && trace[i].compare(0, 12, "MoveHeldFile") != 0) ++i;
    ++i;
  }
  long first = 0;
  long last = 0;
  for (; i < end; ++i) {
    if (!Changes(trace[i])) continue;
    if (first == 0) first = static_cast<long>(i) + 1;
    last = static_cast<long>(i) + 1;
  }
  return {first, last};
}

class LeftoverSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
  void Fresh() {
    RemoveTree(folder_);
    WriteStockInstall(folder_);
    GetParam().prepare(folder_);
  }

  // What is wrong with the folder after the disturbed run and once more
  // after the next one (`ran`: how the disturbed run ended).
  std::string Judge(const FileTree& before, const FileTree& configured, Outcome ran) {
    const SweepCase& c = GetParam();
    std::string problem = LostBytes(before, SnapshotTree(folder_), c.expendable);
    const Outcome next = PerformRun(folder_.c_str());
    // A run that went on to its end leaves the next one nothing to do.
    const bool over = ran == Outcome::kSucceeded && next == Outcome::kAlreadyApplied;
    if (next != Outcome::kSucceeded && !over) {
      problem += std::string("next run said \"") + OutcomeMessage(next) + "\"; ";
    }
    FileTree setAside;
    FileTree others;
    const FileTree rest = WithoutSetAside(SnapshotTree(folder_), c.setAside, &setAside, &others);
    if (rest != configured) problem += "not configured as an undisturbed run configures; ";
    if (!others.empty() && !c.partsSetAside) problem += others.begin()->first + " set aside; ";
    // What a part of a backup holds is a copy of a file there before.
    problem += LostBytes(others, before, {});
    if (*c.setAside != '\0' && setAside != Below(before, c.setAside)) {
      problem += std::string(c.setAside) + " not kept as it was; ";
    }
    return problem;
  }

  // What both sweeps start from: a folder configured undisturbed, the
  // case's folder as prepared, and its undisturbed run counted, with the
  // range of its calls that change something.
  struct Counted {
    FileTree configured;
    FileTree before;
    DisturbedRun counted;
    long first = 0;
    long last = 0;
  };
  void CountTheRun(Counted* sweep) {
    const std::string reference = temp_ / "reference";
    WriteStockInstall(reference);
    ASSERT_EQ(PerformRun(reference.c_str()), Outcome::kSucceeded);
    sweep->configured = SnapshotTree(reference);
    Fresh();
    ASSERT_FALSE(HasFailure());
    sweep->before = SnapshotTree(folder_);
    sweep->counted = RunDisturbed(folder_, FaultyPlatform::Mode::kCount, 0);
    ASSERT_EQ(sweep->counted.outcome, Outcome::kSucceeded);
    std::tie(sweep->first, sweep->last) = ChangingCalls(sweep->counted.trace, true);
    ASSERT_GT(sweep->first, 0) << "no change before the probe";
  }

  // For each call from the counted run's first change to its last (only
  // the changing ones where `changingOnly`), from a fresh folder: `one`
  // disturbs the run at that call and says what went wrong ("" for
  // nothing). The first ten problems are reported.
  void SweepCalls(const Counted& sweep, bool changingOnly,
                  const std::function<std::string(long)>& one) {
    int problems = 0;
    std::string report;
    for (long n = sweep.first; n <= sweep.last; ++n) {
      if (changingOnly && !Changes(sweep.counted.trace[static_cast<std::size_t>(n) - 1])) continue;
      Fresh();
      const std::string problem = one(n);
      if (!problem.empty() && ++problems <= 10) {
        report += NameCall(sweep.counted.trace, n) + " -> " + problem + "\n";
      }
    }
    EXPECT_EQ(problems, 0) << report;
  }

  TempDir temp_;
  const std::string folder_ = temp_ / "Polyvance for NX";
};

// Each change refused in turn, as a full disk or a program holding the
// file refuses it: the run stops (or goes on past a change it can do
// without), and the next run finishes.
TEST_P(LeftoverSweep, ARefusedChangeLosesNothingAndTheNextRunFinishes) {
  Counted sweep;
  CountTheRun(&sweep);
  ASSERT_FALSE(HasFailure());
  SweepCalls(sweep, true, [&](long n) {
    const DisturbedRun run = RunDisturbed(folder_, FaultyPlatform::Mode::kFail, n);
    std::string problem;
    if (!run.fired) problem += "the failing call was never made; ";
    return problem + Judge(sweep.before, sweep.configured, run.outcome);
  });
}

#ifndef _WIN32

TEST_P(LeftoverSweep, ACrashAtAnyCallIsFinishedByTheNextRun) {
  const SweepCase& c = GetParam();
  Counted sweep;
  CountTheRun(&sweep);
  ASSERT_FALSE(HasFailure());
  int journalsLeft = 0;
  SweepCalls(sweep, false, [&](long n) {
    const int status = CrashAt(n, [this] { static_cast<void>(PerformRun(folder_.c_str())); });
    std::string problem;
    if (status != 0) problem = "child ended with status " + std::to_string(status) + "; ";
    if (InspectJournal(folder_).record.stage == JournalStage::kRestoring) ++journalsLeft;
    return problem + Judge(sweep.before, sweep.configured, Outcome::kFailed);
  });
  // The backups' removal is journaled: some crash must have come while the
  // journal said so.
  if (std::string(c.name) == kCases[0].name) {
    EXPECT_GT(journalsLeft, 0);
  }
}

// The removal of redundant backups ended half way (the journal at
// "restoring", some backups taken away), then the next start's recovery of
// it ended before each of its calls in turn: the run after that still ends
// as an undisturbed one.
TEST(LeftoverRecoveryCrashSweep, AHalfDoneRemovalIsFinishedWhereverItsRecoveryEnds) {
  TempDir temp;
  const std::string folder = temp / "Polyvance for NX";
  const std::string reference = temp / "reference";
  WriteStockInstall(reference);
  ASSERT_EQ(PerformRun(reference.c_str()), Outcome::kSucceeded);
  const FileTree configured = SnapshotTree(reference);
  const auto fresh = [&folder] {
    RemoveTree(folder);
    WriteStockInstall(folder);
    kCases[0].prepare(folder);
  };
  fresh();
  ASSERT_FALSE(::testing::Test::HasFailure());
  const FileTree before = SnapshotTree(folder);
  const DisturbedRun counted = RunDisturbed(folder, FaultyPlatform::Mode::kCount, 0);
  ASSERT_EQ(counted.outcome, Outcome::kSucceeded);
  // Ended just after the fourth backup was given its partial name.
  long halfWay = 0;
  int renamed = 0;
  for (std::size_t i = 0; i < counted.trace.size() && halfWay == 0; ++i) {
    const std::string& call = counted.trace[i];
    if (call.compare(0, 18, "MoveChildNoReplace") == 0 &&
        call.find("_bu ->") != std::string::npos && ++renamed == 4) {
      halfWay = static_cast<long>(i) + 2;
    }
  }
  ASSERT_GT(halfWay, 0) << "no backup was taken away";
  const auto halfDone = [&] {
    fresh();
    ASSERT_EQ(CrashAt(halfWay, [&folder] { static_cast<void>(PerformRun(folder.c_str())); }), 0);
  };
  halfDone();
  ASSERT_EQ(InspectJournal(folder).record.stage, JournalStage::kRestoring);
  const DisturbedRun recovery = RunDisturbed(folder, FaultyPlatform::Mode::kCount, 0);
  ASSERT_EQ(recovery.outcome, Outcome::kSucceeded);
  const auto [first, last] = ChangingCalls(recovery.trace, false);
  ASSERT_GT(first, 0);

  int problems = 0;
  std::string report;
  for (long m = first; m <= last; ++m) {
    halfDone();
    const int status = CrashAt(m, [&folder] { static_cast<void>(PerformRun(folder.c_str())); });
    std::string problem;
    if (status != 0) problem = "child ended with status " + std::to_string(status) + "; ";
    problem += LostBytes(before, SnapshotTree(folder), kCases[0].expendable);
    const Outcome next = PerformRun(folder.c_str());
    if (next != Outcome::kSucceeded) {
      problem += std::string("next run said \"") + OutcomeMessage(next) + "\"; ";
    }
    FileTree setAside;
    FileTree others;
    if (WithoutSetAside(SnapshotTree(folder), "", &setAside, &others) != configured) {
      problem += "not configured as an undisturbed run configures; ";
    }
    if (!problem.empty() && ++problems <= 10) {
      report += "recovery " + NameCall(recovery.trace, m) + " -> " + problem + "\n";
    }
  }
  EXPECT_EQ(problems, 0) << report;
}

#endif

INSTANTIATE_TEST_SUITE_P(States, LeftoverSweep, ::testing::ValuesIn(kCases), ByCaseName());

}  // namespace
