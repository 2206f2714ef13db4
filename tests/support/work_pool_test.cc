// The pool of file workers: every task given runs once, a pool without
// workers runs them in Submit in the order given (what the fault sweeps rely
// on), workers really overlap, and an exception a task throws reaches Wait
// instead of ending the process.
#include "support/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/platform.h"
#include "tests/common/forwarding_platform.h"

namespace {

TEST(WorkPoolTest, RunsEveryTaskOnceWhateverTheWorkers) {
  for (std::size_t workers : {0u, 1u, 3u, 8u}) {
    SCOPED_TRACE(workers);
    std::vector<std::atomic<int>> runs(5000);
    {
      WorkPool pool(workers);
      for (std::atomic<int>& run : runs) pool.Submit([&run] { ++run; });
      pool.Wait();
      for (const std::atomic<int>& run : runs) ASSERT_EQ(run.load(), 1);
      // Used again after a Wait; the destructor waits for these.
      for (std::atomic<int>& run : runs) pool.Submit([&run] { ++run; });
    }
    for (const std::atomic<int>& run : runs) ASSERT_EQ(run.load(), 2);
  }
}

TEST(WorkPoolTest, WithoutWorkersEachTaskRunsInSubmitInOrder) {
  WorkPool pool(0);
  EXPECT_EQ(pool.workers(), 0u);
  std::vector<int> order;
  const std::thread::id caller = std::this_thread::get_id();
  for (int i = 0; i < 4; ++i) {
    pool.Submit([&order, i, caller] {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      order.push_back(i);
    });
    EXPECT_EQ(order.size(), static_cast<std::size_t>(i + 1));  // done already
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(WorkPoolTest, WorkersOverlap) {
  WorkPool pool(4);
  ASSERT_EQ(pool.workers(), 4u);
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  for (int i = 0; i < 16; ++i) {
    pool.Submit([&] {
      const int now = ++inside;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      --inside;
    });
  }
  pool.Wait();
  EXPECT_GT(most.load(), 1);
  EXPECT_LE(most.load(), 4);
}

TEST(WorkPoolTest, TheFirstExceptionReachesWaitAndTheOtherTasksStillRun) {
  for (std::size_t workers : {0u, 4u}) {
    SCOPED_TRACE(workers);
    WorkPool pool(workers);
    std::atomic<int> ran{0};
    for (int i = 0; i < 100; ++i) {
      pool.Submit([&ran, i] {
        ++ran;
        if (i % 10 == 3) throw std::runtime_error("task failed");
      });
    }
    EXPECT_THROW(pool.Wait(), std::runtime_error);
    EXPECT_EQ(ran.load(), 100);
    pool.Submit([&ran] { ++ran; });
    EXPECT_NO_THROW(pool.Wait());  // taken by the first Wait
    EXPECT_EQ(ran.load(), 101);
  }
}

TEST(WorkPoolTest, ATestPlatformHasNoWorkersAndTheSystemsHasSome) {
  EXPECT_GE(TheRealPlatform().FileWorkers(), 1u);
  EXPECT_LE(TheRealPlatform().FileWorkers(), 8u);
  ForwardingPlatform recording(ForwardingPlatform::Scope::kCurrent);
  EXPECT_EQ(CurrentPlatform().FileWorkers(), 0u);
  WorkPool pool;
  EXPECT_EQ(pool.workers(), 0u);
}

}  // namespace
