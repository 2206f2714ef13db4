// Files flushed together: every file added is flushed and closed once, the
// failures come back by path, and where the platform allows it the flushes
// overlap instead of following one another.
#include "support/flush_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/forwarding_platform.h"
#include "tests/common/open_file_paths.h"
#include "tests/common/test_util.h"

namespace {

// The real platform with one file's flush made to fail, each flush slowed
// down, and the calls counted from any thread.
class CountingPlatform final : public ForwardingPlatform {
 public:
  explicit CountingPlatform(bool overlap)
      : ForwardingPlatform(Scope::kCurrent), overlap_(overlap) {}

  bool FlushesMayOverlap() override { return overlap_; }
  FileHandle OpenToFlush(const std::string& path) override {
    const FileHandle file = ForwardingPlatform::OpenToFlush(path);
    std::lock_guard<std::mutex> lock(mutex_);
    if (file != kNoFile && ++open > mostOpen) mostOpen = open;
    return paths_.Opened(file, path);
  }
  bool FlushFile(FileHandle file) override {
    const int now = ++inFlight;
    int seen = mostInFlight.load();
    while (now > seen && !mostInFlight.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(flushTakes);
    // Held until another flush has been under way beside it (a minute at
    // most): only flushes that overlap can be, however busy the machine.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (waitForCompany && mostInFlight.load() < 2 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool flushed = ForwardingPlatform::FlushFile(file);
    --inFlight;
    std::lock_guard<std::mutex> lock(mutex_);
    ++flushes;
    if (!flushed || paths_.PathOf(file) == failFlushOf) return false;
    flushed_.push_back(paths_.PathOf(file));
    return true;
  }
  bool RemoveFile(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string replacing = path.substr(0, path.size() - std::string("_cp").size());
    if (std::find(flushed_.begin(), flushed_.end(), replacing) == flushed_.end()) {
      removedBeforeItsFlush.push_back(path);
    }
    return ForwardingPlatform::RemoveFile(path);
  }
  bool CloseFile(FileHandle file) override {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_.Closed(file);
    --open;
    return ForwardingPlatform::CloseFile(file);
  }

  std::string failFlushOf;
  std::chrono::milliseconds flushTakes{0};
  bool waitForCompany = false;
  int open = 0;  // files opened and not yet closed
  int mostOpen = 0;
  int flushes = 0;
  std::atomic<int> inFlight{0};
  std::atomic<int> mostInFlight{0};
  std::vector<std::string> removedBeforeItsFlush;

 private:
  std::vector<std::string> flushed_;
  const bool overlap_;
  std::mutex mutex_;
  OpenFilePaths paths_;
};

class FlushBatchTest : public ::testing::TestWithParam<bool> {
 protected:
  std::string File(const std::string& name) {
    const std::string path = dir_ / name;
    WriteFileBytes(path, name + "\r\n");
    return path;
  }

  TempDir dir_;
};

TEST_P(FlushBatchTest, EveryFileIsFlushedAndClosedOnceAndFailuresComeBackByPath) {
  CountingPlatform platform(GetParam());
  const std::string missing = dir_ / "missing.dfa";
  const std::vector<std::string> files = {File("a.dfa"), missing, File("b.dfa"), File("c.ndr")};
  platform.failFlushOf = files[2];
  FlushBatch batch;
  for (const std::string& file : files) batch.Add(file);
  EXPECT_EQ(batch.Wait(), (std::vector<std::string>{missing, files[2]}));
  EXPECT_EQ(platform.flushes, 3);
  EXPECT_EQ(platform.open, 0);
  // Waited for: a second wait has nothing left to report.
  EXPECT_TRUE(batch.Wait().empty());
  EXPECT_EQ(platform.flushes, 3);
  // Closed, so the system lets the files go (Windows would refuse otherwise).
  for (const std::string& file : {files[0], files[2], files[3]}) {
    EXPECT_TRUE(CurrentPlatform().RemoveFile(file)) << file;
  }
}

// A rewrite's original goes as soon as its new file is on the disk, and
// stays when the new file could not be flushed.
TEST_P(FlushBatchTest, AReplacedFileIsDeletedOnlyOnceItsNewFileIsFlushed) {
  CountingPlatform platform(GetParam());
  platform.flushTakes = std::chrono::milliseconds(20);
  const std::vector<std::string> files = {File("a.dfa"), File("b.dfa"), File("c.dfa")};
  for (const std::string& file : {files[0], files[1]}) WriteFileBytes(file + "_cp", "old\r\n");
  platform.failFlushOf = files[1];
  FlushBatch batch;
  // c.dfa_cp does not exist, so it cannot be deleted.
  for (const std::string& file : files) batch.Add(file, file + "_cp");
  std::vector<std::string> notRemoved;
  EXPECT_EQ(batch.Wait(&notRemoved), (std::vector<std::string>{files[1]}));
  EXPECT_EQ(notRemoved, (std::vector<std::string>{files[2] + "_cp"}));
  EXPECT_TRUE(platform.removedBeforeItsFlush.empty());
  EXPECT_FALSE(PathExists(files[0] + "_cp"));
  EXPECT_EQ(ReadFileBytes(files[1] + "_cp"), "old\r\n");
}

// The check a batch asks before each deletion: the replaced files go only
// when it says yes; when it says no they stay and come back as not removed;
// when it throws (which on a flush's thread would end the process) they
// stay and the exception comes on the caller's thread.
TEST_P(FlushBatchTest, AReplacedFileIsDeletedOnlyWhileTheCheckSaysYes) {
  enum class Answer { kYes, kNo, kThrow };
  for (const Answer answer : {Answer::kYes, Answer::kNo, Answer::kThrow}) {
    SCOPED_TRACE(static_cast<int>(answer));
    CountingPlatform platform(GetParam());
    const TempDir dir;
    const std::vector<std::string> files = {dir / "a.dfa", dir / "b.dfa"};
    for (const std::string& file : files) {
      WriteFileBytes(file, "new\r\n");
      WriteFileBytes(file + "_cp", "old\r\n");
    }
    std::atomic<int> asked{0};
    FlushBatch batch([&]() -> bool {
      ++asked;
      if (answer == Answer::kThrow) throw std::bad_alloc();
      return answer == Answer::kYes;
    });
    std::vector<std::string> notRemoved;
    const auto flushAll = [&] {
      for (const std::string& file : files) batch.Add(file, file + "_cp");
      return batch.Wait(&notRemoved);
    };
    if (answer == Answer::kThrow) {
      // Flushed in order, the first Add throws; overlapping, the Wait.
      EXPECT_THROW(static_cast<void>(flushAll()), std::bad_alloc);
    } else {
      EXPECT_TRUE(flushAll().empty());
      EXPECT_EQ(asked.load(), 2);
      const std::vector<std::string> stayed =
          answer == Answer::kYes ? std::vector<std::string>()
                                 : std::vector<std::string>{files[0] + "_cp", files[1] + "_cp"};
      EXPECT_EQ(notRemoved, stayed);
    }
    for (const std::string& file : files) {
      EXPECT_EQ(PathExists(file + "_cp"), answer != Answer::kYes) << file;
    }
  }
}

TEST_P(FlushBatchTest, ABatchLeftUnwaitedClosesItsFilesWhenItGoes) {
  CountingPlatform platform(GetParam());
  platform.flushTakes = std::chrono::milliseconds(50);
  {
    FlushBatch batch;
    for (const char* name : {"a.dfa", "b.dfa", "c.dfa"}) batch.Add(File(name));
  }
  EXPECT_EQ(platform.flushes, 3);
  EXPECT_EQ(platform.open, 0);
}

// The rollback flushes a whole install folder in one batch: with each file
// kept open until the end, a folder of more files than the process may have
// open would fail to flush.
TEST_P(FlushBatchTest, AFileIsOpenOnlyWhileItsFlushIsUnderWay) {
  CountingPlatform platform(GetParam());
  platform.flushTakes = std::chrono::milliseconds(1);
  constexpr int kFiles = 300;
  FlushBatch batch;
  for (int n = 0; n < kFiles; ++n) batch.Add(File("f" + std::to_string(n) + ".dat"));
  EXPECT_TRUE(batch.Wait().empty());
  EXPECT_EQ(platform.flushes, kFiles);
  EXPECT_EQ(platform.open, 0);
  EXPECT_GE(platform.mostOpen, 1);
  EXPECT_LE(platform.mostOpen, GetParam() ? static_cast<int>(FlushBatch::kMostOpen) : 1);
}

INSTANTIATE_TEST_SUITE_P(Overlap, FlushBatchTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Overlapping" : "InOrder";
                         });

TEST(FlushBatchOverlap, FlushesOverlapWhereThePlatformAllowsAndFollowInOrderWhereNot) {
  for (const bool overlap : {true, false}) {
    SCOPED_TRACE(overlap ? "overlapping" : "in order");
    TempDir dir;
    CountingPlatform platform(overlap);
    // Overlapping, the first flush waits until the next has begun beside it
    // (however long adding the next file takes); in order, nothing could.
    platform.waitForCompany = overlap;
    FlushBatch batch;
    for (const char* name : {"a.dfa", "b.dfa", "c.dfa", "d.dfa"}) {
      const std::string path = dir / name;
      WriteFileBytes(path, "x");
      batch.Add(path);
    }
    EXPECT_TRUE(batch.Wait().empty());
    if (overlap) {
      EXPECT_GT(platform.mostInFlight.load(), 1);
    } else {
      EXPECT_EQ(platform.mostInFlight.load(), 1);
    }
  }
}

// The flushes run on a fixed set of threads, never a thread a file: over
// many batches of many files, each thread flushes many of them, and no
// more threads flush than files may be open for flushing at once.
TEST(FlushBatchOverlap, ManyBatchesFlushOnAFewThreadsThatEachFlushMany) {
  class ThreadCounting final : public ForwardingPlatform {
   public:
    ThreadCounting() : ForwardingPlatform(Scope::kCurrent) {}
    bool FlushesMayOverlap() override { return true; }
    bool FlushFile(FileHandle file) override {
      thread_local int flushedHere = 0;
      const int here = ++flushedHere;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (here == 1) ++threads;
        if (here > mostByOneThread) mostByOneThread = here;
      }
      return ForwardingPlatform::FlushFile(file);
    }
    int threads = 0;
    int mostByOneThread = 0;

   private:
    std::mutex mutex_;
  };
  const TempDir dir;
  constexpr int kBatches = 20;
  constexpr int kFiles = 30;
  for (int n = 0; n < kFiles; ++n) WriteFileBytes(dir / ("f" + std::to_string(n)), "x");
  ThreadCounting platform;
  for (int batch = 0; batch < kBatches; ++batch) {
    FlushBatch flushes;
    for (int n = 0; n < kFiles; ++n) flushes.Add(dir / ("f" + std::to_string(n)));
    EXPECT_TRUE(flushes.Wait().empty());
  }
  EXPECT_LE(platform.threads, static_cast<int>(FlushBatch::kMostOpen));
  EXPECT_GE(platform.mostByOneThread, kBatches * kFiles / static_cast<int>(FlushBatch::kMostOpen));
}

TEST(FlushBatchOverlap, TheOperatingSystemAllowsOverlapAndATestPlatformDoesNot) {
  EXPECT_TRUE(TheRealPlatform().FlushesMayOverlap());
  ForwardingPlatform forwarding(ForwardingPlatform::Scope::kAside);
  EXPECT_FALSE(forwarding.FlushesMayOverlap());
}

}  // namespace
