// The progress a whole run reports: its steps in order, in the words every
// display shows, and a file count whose total is known before the first
// copy and whose done count ends there.
#include <algorithm>
#include <string>
#include <vector>

#include "run/base/run_progress.h"
#include "run/steps/config_manager.h"
#include "tests/common/run_fixture.h"

namespace {

// Every report of a run, as the observer heard it.
class RecordingObserver final : public RunProgressObserver {
 public:
  RecordingObserver() : previous_(SetRunProgressObserver(this)) {}
  ~RecordingObserver() override { SetRunProgressObserver(previous_); }
  RecordingObserver(const RecordingObserver&) = delete;
  RecordingObserver& operator=(const RecordingObserver&) = delete;

  void OnRunProgress(const RunProgress& progress) override { reports.push_back(progress); }

  // The step texts in order, each once where it follows another.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const RunProgress& report : reports) {
      const std::string text = RunStepText(report);
      if (texts.empty() || texts.back() != text) texts.push_back(text);
    }
    return texts;
  }

  std::vector<RunProgress> reports;

 private:
  RunProgressObserver* previous_;
};

// Files below the seven configuration folders of the stock folder: what the
// backup copies.
long long StockBackupFiles() {
  long long count = 0;
  for (const auto& entry : StockInstallTree()) {
    if (entry.second == "<dir>") continue;
    for (const std::string& folder : StockConfigFolders()) {
      if (entry.first.compare(0, folder.size() + 1, folder + "\\") == 0) ++count;
    }
  }
  return count;
}

// The rewrite steps of the passes in the apply's order, each of the six files
// of a language: every language of the table but `skipped`, up to and
// including `last` (nullptr: to the end).
std::vector<std::string> Rewrites(const char* skipped = nullptr, const char* last = nullptr) {
  std::vector<std::string> texts;
  for (const Language* language : InPassOrder(kLanguages)) {
    const std::string name = language->name;
    if (skipped != nullptr && name == skipped) continue;
    for (const char* file :
         {"settings\\orv_plugin.ini", "dfa\\Polyvance_for_NX_Checker.dfa",
          "dfa\\Polyvance_for_NX_Healer.dfa", "dfa\\Polyvance_for_NX_Healer_Partial.dfa",
          "dfa\\Polyvance_for_NX_Profile.dfa", "dfa\\Polyvance_for_NX_Profile_Partial.dfa"}) {
      texts.push_back("Rewriting " + name + "\\" + file);
    }
    if (last != nullptr && name == last) break;
  }
  return texts;
}

// One file is counted for each rewrite step.
long long Count(const std::vector<std::string>& rewrites) {
  return static_cast<long long>(rewrites.size());
}

std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const std::vector<std::string> kUpToTheBackup = [] {
  std::vector<std::string> texts = {"Validating the install folder", "Checking the version",
                                    "Checking the folders"};
  for (const std::string& folder : StockConfigFolders()) texts.push_back("Backing up " + folder);
  return texts;
}();

// The counts of a run that copied and rewrote everything it counted: the
// total fixed from the count on, the done count one file at a time up to it.
void ExpectCountsOfACompleteRun(const std::vector<RunProgress>& reports, long long total) {
  ASSERT_FALSE(reports.empty());
  long long done = 0;
  bool counted = false;
  for (const RunProgress& report : reports) {
    if (report.filesTotal != 0) counted = true;
    if (counted) {
      ASSERT_EQ(report.filesTotal, total) << RunStepText(report);
    }
    ASSERT_TRUE(report.filesDone == done || report.filesDone == done + 1) << RunStepText(report);
    done = report.filesDone;
    if (report.step == RunStep::kBackingUp) {
      EXPECT_TRUE(counted) << "the bar must know its end before the first copy";
    }
  }
  EXPECT_EQ(done, total);
}

class RunProgressTest : public StockFolderTest {
 protected:
  void SetUp() override {
    StockFolderTest::SetUp();
    platform_.SetEnv("TARVIKEXE_SKIP_JPN", "0");  // both passes, unless a test says
  }
  LogCapture log_;
  PathFaultPlatform platform_;
  RecordingObserver observer_;
};

TEST_F(RunProgressTest, StockRunReportsEveryStepAndCountsEveryFile) {
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded) << log_.text();
  EXPECT_EQ(observer_.Texts(), Concat({kUpToTheBackup, Rewrites(), {"Writing markers"}}));
  ExpectCountsOfACompleteRun(observer_.reports, StockBackupFiles() + Count(Rewrites()));
  // The backup's files are done when the first rewrite begins.
  for (const RunProgress& report : observer_.reports) {
    if (report.step != RunStep::kRewriting) continue;
    EXPECT_EQ(report.filesDone, StockBackupFiles());
    break;
  }
}

// A folder that refuses the probe file is the step's item when the run
// stops: whoever watches can name it.
TEST_F(RunProgressTest, ARefusedProbeLeavesItsFolderAsTheLastItem) {
  platform_.FailOn(PathFaultPlatform::Op::kCreateNew, "\\english\\dfa\\try");
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kFailed) << log_.text();
  ASSERT_FALSE(observer_.reports.empty());
  EXPECT_EQ(observer_.reports.back().step, RunStep::kCheckingFolders);
  EXPECT_EQ(observer_.reports.back().item, "\\english\\dfa");
}

TEST_F(RunProgressTest, SkippedJapanesePassLeavesTheCount) {
  platform_.SetEnv("TARVIKEXE_SKIP_JPN", "1");
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded) << log_.text();
  const std::vector<std::string> rewrites = Rewrites("japanese");
  EXPECT_EQ(observer_.Texts(), Concat({kUpToTheBackup, rewrites, {"Writing markers"}}));
  const RunProgress& last = observer_.reports.back();
  EXPECT_EQ(last.filesTotal, StockBackupFiles() + Count(rewrites));
  EXPECT_EQ(last.filesDone, last.filesTotal);
}

TEST_F(RunProgressTest, FailedApplyEndsWithTheRestore) {
  BreakJapanesePass(folder_);
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kFailed) << log_.text();
  // The passes up to the japanese one ran; its accounting refused them
  // afterwards (one rule had not fired), and no pass after it began.
  const std::vector<std::string> rewrites = Rewrites(nullptr, "japanese");
  EXPECT_EQ(observer_.Texts(), Concat({kUpToTheBackup, rewrites, {"Restoring the backups"}}));
  EXPECT_EQ(observer_.reports.back().filesDone, StockBackupFiles() + Count(rewrites));
}

TEST_F(RunProgressTest, FailedBackupStopsAtItsFolder) {
  platform_.FailOn(PathFaultPlatform::Op::kCopyFile, "english\\dfa\\");
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kFailed) << log_.text();
  // The steps up to the folder that failed; none after it.
  const auto failed =
      std::find(kUpToTheBackup.begin(), kUpToTheBackup.end(), "Backing up english\\dfa");
  ASSERT_NE(failed, kUpToTheBackup.end());
  std::vector<std::string> expected(kUpToTheBackup.begin(), failed + 1);
  EXPECT_EQ(observer_.Texts(), expected);
  EXPECT_LT(observer_.reports.back().filesDone, observer_.reports.back().filesTotal);
}

TEST_F(RunProgressTest, RefusedFoldersAreNeverCounted) {
  // Already applied: the run ends in the validation, before any count.
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kSucceeded) << log_.text();
  observer_.reports.clear();
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kAlreadyApplied) << log_.text();
  EXPECT_EQ(observer_.Texts(), std::vector<std::string>{"Validating the install folder"});
  EXPECT_EQ(observer_.reports.back().filesTotal, 0);
  EXPECT_EQ(observer_.reports.back().filesDone, 0);
}

}  // namespace
