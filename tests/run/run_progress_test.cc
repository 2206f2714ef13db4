// The progress a whole run reports: its steps in order, in the words every
// display shows, and a file count whose total is known before the first
// copy and whose done count ends there.
#include <string>
#include <vector>

#include "run/steps/config_manager.h"
#include "run/steps/run_progress.h"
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

std::vector<std::string> Rewrites(const char* language) {
  std::vector<std::string> texts;
  for (const char* file :
       {"settings\\orv_plugin.ini", "dfa\\Polyvance_for_NX_Checker.dfa",
        "dfa\\Polyvance_for_NX_Healer.dfa", "dfa\\Polyvance_for_NX_Healer_Partial.dfa",
        "dfa\\Polyvance_for_NX_Profile.dfa", "dfa\\Polyvance_for_NX_Profile_Partial.dfa"}) {
    texts.push_back(std::string("Rewriting ") + language + "\\" + file);
  }
  return texts;
}

std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const std::vector<std::string> kUpToTheBackup = {
    "Validating the install folder",
    "Checking the version",
    "Checking the folders",
    "Backing up config",
    "Backing up japanese\\settings",
    "Backing up japanese\\dfa",
    "Backing up japanese\\application",
    "Backing up english\\settings",
    "Backing up english\\dfa",
    "Backing up english\\application",
};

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
  EXPECT_EQ(
      observer_.Texts(),
      Concat({kUpToTheBackup, Rewrites("english"), Rewrites("japanese"), {"Writing markers"}}));
  ExpectCountsOfACompleteRun(observer_.reports, StockBackupFiles() + 12);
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
  EXPECT_EQ(observer_.Texts(), Concat({kUpToTheBackup, Rewrites("english"), {"Writing markers"}}));
  const RunProgress& last = observer_.reports.back();
  EXPECT_EQ(last.filesTotal, StockBackupFiles() + 6);
  EXPECT_EQ(last.filesDone, last.filesTotal);
}

TEST_F(RunProgressTest, FailedApplyEndsWithTheRestore) {
  BreakJapanesePass(folder_);
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kFailed) << log_.text();
  EXPECT_EQ(
      observer_.Texts(),
      Concat(
          {kUpToTheBackup, Rewrites("english"), Rewrites("japanese"), {"Restoring the backups"}}));
  // All twelve files were rewritten; the japanese pass's accounting refused
  // them afterwards (one rule had not fired).
  EXPECT_EQ(observer_.reports.back().filesDone, StockBackupFiles() + 12);
}

TEST_F(RunProgressTest, FailedBackupStopsAtItsFolder) {
  platform_.FailOn(PathFaultPlatform::Op::kCopyFile, "english\\dfa\\");
  ASSERT_EQ(PerformRun(folder_.c_str()), Outcome::kFailed) << log_.text();
  std::vector<std::string> expected(kUpToTheBackup.begin(), kUpToTheBackup.end() - 1);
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
