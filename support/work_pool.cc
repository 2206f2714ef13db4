#include "support/work_pool.h"

#include <system_error>
#include <utility>

#include "support/platform.h"

namespace {

// Enough queued tasks to keep every worker busy while the caller lists the
// next entries; few enough that a queue of small copies costs little memory.
constexpr std::size_t kQueuedPerWorker = 32;

}  // namespace

WorkPool::WorkPool() : WorkPool(CurrentPlatform().FileWorkers()) {}

WorkPool::WorkPool(std::size_t workers) {
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // No more threads to be had: the ones started do the work (or, with
      // none, Submit does).
      break;
    }
  }
}

WorkPool::~WorkPool() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    settled_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
    ending_ = true;
  }
  queued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkPool::Submit(std::function<void()> task) {
  if (threads_.empty()) {
    try {
      task();
    } catch (...) {
      Keep(std::current_exception());
    }
    return;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::size_t most = threads_.size() * kQueuedPerWorker;
    settled_.wait(lock, [this, most] { return queue_.size() < most; });
    queue_.push_back(std::move(task));
  }
  queued_.notify_one();
}

void WorkPool::Wait() {
  std::exception_ptr thrown;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    settled_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
    thrown = std::exchange(firstThrown_, nullptr);
  }
  if (thrown) std::rethrow_exception(thrown);
}

void WorkPool::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [this] { return ending_ || !queue_.empty(); });
      if (queue_.empty()) return;  // ending, and nothing left
      task = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
    }
    settled_.notify_all();
    // An exception leaving a worker would end the process: it is kept for
    // Wait instead.
    std::exception_ptr thrown;
    try {
      task();
    } catch (...) {
      thrown = std::current_exception();
    }
    task = nullptr;  // what the task holds goes before it counts as done
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (thrown && !firstThrown_) firstThrown_ = thrown;
      --running_;
    }
    settled_.notify_all();
  }
}

void WorkPool::Keep(std::exception_ptr thrown) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!firstThrown_) firstThrown_ = thrown;
}
