// The hold a run has on its install folder cannot be taken away: the
// journal renamed or removed while the run works lets no second run in, and
// the first run's outcome stands; the install folder renamed and another
// copy put under its name stops the run before it changes anything there;
// a journal name that is a link is a failure with its reason, never "busy".
//
// Each disturbance is made at a known moment of the run, by a test platform
// that acts when the journal has just entered a stage (or between two
// rewrites), not by timing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "run/state/folder_state.h"
#include "run/state/run_journal.h"
#include "run/steps/config_manager.h"
#include "support/install_layout.h"
#include "tests/common/forwarding_platform.h"
#include "tests/common/log_capture.h"
#include "tests/common/stock_install.h"
#include "tests/common/test_util.h"
#include "tests/robustness/child_process.h"
#include "tests/robustness/run_states.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// Under Wine, a Unix process renames what no Windows process may (the
// rename is one step: once the new name is there, the old one is gone).
bool MoveThroughUnix(const std::string& from, const std::string& to) {
  return RunUnixUnderWine("mv", "-n", from, to);
}
#endif

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The moments a disturbance is made at.
enum class Moment {
  kChecking,         // the journal has just been created ("checking")
  kProbing,          // its record has just become "probing"
  kBackingUp,        // ... "backing up"
  kApplying,         // ... "applying"
  kRollingBack,      // ... "rolling back" (a failing apply)
  kBetweenRewrites,  // the first file is rewritten, its original gone; the next not begun
  kRewriteBegun,     // the first file's original is at its _cp name; no new file yet
  kRewriteWritten,   // the first new file is written, its _cp copy not yet deleted
};

// Whether the moment is the entry of a stage (the journal's n-th record).
bool IsStage(Moment moment) { return moment <= Moment::kRollingBack; }

const char* MomentName(Moment moment) {
  switch (moment) {
    case Moment::kChecking:
      return "checking";
    case Moment::kProbing:
      return "probing";
    case Moment::kBackingUp:
      return "backing up";
    case Moment::kApplying:
      return "applying";
    case Moment::kRollingBack:
      return "rolling back";
    case Moment::kBetweenRewrites:
      return "between two rewrites";
    case Moment::kRewriteBegun:
      return "rewrite begun";
    case Moment::kRewriteWritten:
      return "rewrite written";
  }
  return "?";
}

// Runs `act` once, at `moment` of the run on `folder`. What `act` does goes
// through this platform too (a second run, say) but disturbs nothing more.
class ActAt final : public ForwardingPlatform {
 public:
  ActAt(const std::string& folder, Moment moment, std::function<void()> act)
      : ForwardingPlatform(Scope::kCurrent),
        journal_(JournalPath(folder)),
        moment_(moment),
        act_(std::move(act)) {}

  bool acted() const { return acted_; }

  bool MoveHeldFile(FileHandle file, const std::string& from, const std::string& to) override {
    const bool moved = target().MoveHeldFile(file, from, to);
    if (moved && to == journal_) RecordTaken();
    return moved;
  }
  bool ReplaceHeldFile(FileHandle old, FileHandle file, const std::string& from,
                       const std::string& to) override {
    const bool moved = target().ReplaceHeldFile(old, file, from, to);
    if (moved && to == journal_) RecordTaken();
    return moved;
  }
  bool RemoveFile(const std::string& path) override {
    const bool removed = target().RemoveFile(path);
    if (removed && moment_ == Moment::kBetweenRewrites && EndsWith(path, "_cp")) ActNow();
    return removed;
  }
  bool MoveNoReplace(const std::string& from, const std::string& to) override {
    const bool moved = target().MoveNoReplace(from, to);
    if (moved && moment_ == Moment::kRewriteBegun && EndsWith(to, "_cp")) ActNow();
    return moved;
  }
  // The commit opens each new file to flush it; its copy goes afterwards.
  FileHandle OpenToFlush(const std::string& path) override {
    const FileHandle file = target().OpenToFlush(path);
    if (file != kNoFile && moment_ == Moment::kRewriteWritten &&
        TheRealPlatform().StatMode(path + "_cp") != -1) {
      ActNow();
    }
    return file;
  }

 private:
  // The journal's records come in the order of the stages: the one Begin
  // creates (checking), then probing, backing up, applying, rolling back.
  void RecordTaken() {
    if (acting_ || !IsStage(moment_)) return;
    if (records_++ == static_cast<int>(moment_)) ActNow();
  }
  void ActNow() {
    if (acting_ || acted_) return;
    acting_ = true;
    act_();
    acting_ = false;
    acted_ = true;
  }

  const std::string journal_;
  const Moment moment_;
  const std::function<void()> act_;
  int records_ = 0;
  bool acting_ = false;
  bool acted_ = false;
};

class HoldTest : public ::testing::Test {
 protected:
  std::string Journal() const { return JournalPath(folder_); }
  std::string StdVer() const { return std::string(TARVIK_STD_VER) + "\r\n"; }

  TempDir temp_;
  const std::string folder_ = temp_ / "Polyvance for NX";
  LogCapture log_;
};

// --- the journal taken away ---------------------------------------------

struct TakeCase {
  Moment moment;
  bool rename;  // renamed to tarvik-run.journal.old; else removed
};

class JournalTakenAwayTest : public HoldTest, public ::testing::WithParamInterface<TakeCase> {};

TEST_P(JournalTakenAwayTest, NoSecondRunGetsInAndTheFirstRunsOutcomeStands) {
  const TakeCase& c = GetParam();
  WriteStockInstall(folder_);
  const FileTree before = SnapshotTree(folder_);
  const std::string aside = Journal() + ".old";
  bool taken = false;
  Outcome second = Outcome::kSucceeded;
  Outcome first;
  {
    ActAt disturb(folder_, c.moment, [&] {
      taken = c.rename ? TheRealPlatform().MoveNoReplace(Journal(), aside)
                       : TheRealPlatform().RemoveFile(Journal());
      second = PerformRun(folder_.c_str());
    });
    first = PerformRun(folder_.c_str());
    ASSERT_TRUE(disturb.acted());
  }
#ifdef _WIN32
  // The journal is held without delete sharing: no rename, no removal.
  EXPECT_FALSE(taken) << "the held journal was " << (c.rename ? "renamed" : "removed");
#else
  // Any process may rename or remove a name; the folder's lock stays.
  EXPECT_TRUE(taken);
#endif
  EXPECT_EQ(second, Outcome::kBusy) << log_.text();
  EXPECT_EQ(first, Outcome::kSucceeded) << log_.text();
  FileTree now = SnapshotTree(folder_);
  EXPECT_EQ(now.erase("tarvik-run.journal.old"), taken && c.rename ? 1u : 0u);
  EXPECT_EQ(FirstDifference(ExpectedTreeAfterSuccess(before, false, StdVer()), now, false), "");
}

const TakeCase kTakeCases[] = {
    {Moment::kChecking, true},         {Moment::kChecking, false}, {Moment::kProbing, true},
    {Moment::kProbing, false},         {Moment::kBackingUp, true}, {Moment::kBackingUp, false},
    {Moment::kApplying, true},         {Moment::kApplying, false}, {Moment::kBetweenRewrites, true},
    {Moment::kBetweenRewrites, false},
};

std::string CaseName(const char* moment, const char* what) {
  std::string name = std::string(what) + "_";
  for (const char* c = moment; *c != '\0'; ++c) name += *c == ' ' ? '_' : *c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Moments, JournalTakenAwayTest, ::testing::ValuesIn(kTakeCases),
                         [](const ::testing::TestParamInfo<TakeCase>& p) {
                           return CaseName(MomentName(p.param.moment),
                                           p.param.rename ? "Renamed" : "Removed");
                         });

// --- the install folder swapped -------------------------------------------

struct SwapCase {
  Moment moment;
  bool failingApply;  // the japanese pass fails on its own: the run rolls back
};

class FolderSwappedTest : public HoldTest, public ::testing::WithParamInterface<SwapCase> {};

// The copy put in the run's folder's place: a fresh copy of the plug-in;
// in the middle of a rewrite, one left by a rewrite of its own, with _cp
// copies beside its files, which a rewrite going on by its paths would find
// as its own (and write over the file, or delete its only original).
FileTree SwappedInTree(Moment moment) {
  FileTree tree = StockInstallTree();
  if (moment != Moment::kRewriteBegun && moment != Moment::kRewriteWritten) return tree;
  for (const Language& language : kLanguages) {
    for (const PassFile& file : kPassFiles) {
      const std::string relative = PassFileSuffix(language, file).substr(1);
      tree[relative + "_cp"] = tree.at(relative);
    }
  }
  return tree;
}

// At the moment, the install folder is renamed away (under Wine by a Unix
// process, as no Windows one may) and another copy of the plug-in takes its
// name. That copy must stay exactly as it was (no
// rewrite, no marker, no backup, no journal, no copy deleted: none of it
// would be undone), and the run's own folder, wherever it is now, is
// finished by its next start.
TEST_P(FolderSwappedTest, NothingLandsInTheFolderSwappedInAndTheRunsOwnIsHealed) {
  const SwapCase& c = GetParam();
  WriteFreshStockInstall(folder_, c.failingApply);
  const FileTree before = SnapshotTree(folder_);
  const std::string moved = temp_ / "Polyvance for NX (moved)";
  bool swapped = false;
  Outcome outcome;
  {
    ActAt disturb(folder_, c.moment, [&] {
      swapped = TheRealPlatform().MoveNoReplace(folder_, moved);
#ifdef _WIN32
      // The run holds its folder without delete sharing: no Windows process
      // renames it. Under Wine a Unix one still can.
      EXPECT_FALSE(swapped);
      swapped = MoveThroughUnix(folder_, moved);
      EXPECT_EQ(swapped, IsWine());
#else
      EXPECT_TRUE(swapped);
#endif
      if (swapped) WriteTree(folder_, SwappedInTree(c.moment));
    });
    outcome = PerformRun(folder_.c_str());
    ASSERT_TRUE(disturb.acted());
  }
  const FileTree configured = ExpectedTreeAfterSuccess(before, false, StdVer());
  // Unswapped (Windows itself), the run goes on as usual.
  if (!swapped) {
    EXPECT_EQ(outcome, c.failingApply ? Outcome::kFailed : Outcome::kSucceeded) << log_.text();
    EXPECT_EQ(FirstDifference(c.failingApply ? before : configured, SnapshotTree(folder_), false),
              "");
    return;
  }
  EXPECT_EQ(outcome, Outcome::kFailed);
  EXPECT_NE(log_.text().find("failed to go on in " + folder_ + ": it is no longer the folder"),
            std::string::npos)
      << log_.text();
  EXPECT_EQ(FirstDifference(SwappedInTree(c.moment), SnapshotTree(folder_), false), "");
  // The run's own folder kept its journal where anything had changed; its
  // next start finishes from it and runs.
  log_.Clear();
  EXPECT_EQ(PerformRun(moved.c_str()), c.failingApply ? Outcome::kFailed : Outcome::kSucceeded)
      << log_.text();
  EXPECT_EQ(FirstDifference(c.failingApply ? before : configured, SnapshotTree(moved), false), "");
}

const SwapCase kSwapCases[] = {
    {Moment::kChecking, false},        {Moment::kProbing, false},
    {Moment::kBackingUp, false},       {Moment::kApplying, false},
    {Moment::kBetweenRewrites, false}, {Moment::kApplying, true},
    {Moment::kRollingBack, true},      {Moment::kRewriteBegun, false},
    {Moment::kRewriteWritten, false},
};

INSTANTIATE_TEST_SUITE_P(Moments, FolderSwappedTest, ::testing::ValuesIn(kSwapCases),
                         [](const ::testing::TestParamInfo<SwapCase>& p) {
                           return CaseName(MomentName(p.param.moment),
                                           p.param.failingApply ? "FailingApply" : "Run");
                         });

// --- a link at the journal's name ----------------------------------------

struct LinkCase {
  const char* name;
  bool targetExists;  // a file outside the install folder, holding a record
};

class JournalLinkTest : public HoldTest, public ::testing::WithParamInterface<LinkCase> {};

// In an untouched folder, whose state is proven, the link is set aside as
// itself and TarvikCmd configures the folder; under Wine a Unix link to a
// file cannot be renamed as itself, and TarvikCmd fails with the reason and
// changes nothing. Never busy (5), and the file it points to stays.
TEST_P(JournalLinkTest, IsSetAsideOrAFailureWithTheReasonNeverBusy) {
  WriteStockInstall(folder_);
  const std::string outside = temp_ / "elsewhere.journal";
  const std::string record = FormatJournal({JournalStage::kChecking, {}, {}});
  if (GetParam().targetExists) WriteFileBytes(outside, record);
  ASSERT_TRUE(MakeSymbolicLink(outside, Journal()));
  const FileTree before = SnapshotTree(folder_);
#ifdef _WIN32
  const bool refused = IsWine();
#else
  const bool refused = false;
#endif

  TarvikCmdProcess cmd(folder_);
  const int code = cmd.Wait();
  if (refused) {
    EXPECT_EQ(code, 1) << cmd.Err();
    EXPECT_NE(cmd.Err().find("cannot be renamed as itself"), std::string::npos) << cmd.Err();
    EXPECT_EQ(SnapshotTree(folder_), before);
    EXPECT_EQ(InspectFolder(folder_).state, FolderState::kUnusable);
  } else {
    EXPECT_EQ(code, 0) << cmd.Err();
    EXPECT_FALSE(PathExists(Journal()));
  }
  if (GetParam().targetExists) {
    EXPECT_EQ(ReadFileBytes(outside), record);
  } else {
    EXPECT_FALSE(PathExists(outside));
  }
}

const LinkCase kLinkCases[] = {
#ifndef _WIN32
    // Under Wine a link to nothing is no name at all: the run's journal
    // simply takes its place.
    {"Dangling", false},
#endif
    {"ToAFileElsewhere", true},
};

INSTANTIATE_TEST_SUITE_P(Links, JournalLinkTest, ::testing::ValuesIn(kLinkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& p) { return p.param.name; });

}  // namespace
