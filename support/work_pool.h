// A fixed set of threads for the many small file tasks of a large folder.
//
// Each file's open, copy, checksum and flush waits on the system far more
// than it computes: one thread leaves the disk and the other cores idle
// while it waits. A pool runs a handful of such tasks at once, as an
// administrator's parallel copy does, with a fixed number of threads
// whatever the number of files (never a thread a file), and a queue of
// bounded length, so that memory stays flat at 100,000 files.
//
// The number of workers comes from the platform (Platform::FileWorkers):
// the operating system's is bounded by the cores and by the process's limit
// of open files; a test platform, which records or counts calls in order,
// has none, and then every task runs at once, in Submit, on the calling
// thread, in the order given: the fault and crash sweeps see the same
// calls in the same order on every run.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkPool {
 public:
  // The most files a task of the pool holds open at once: a copy's source
  // and destination. Platform::FileWorkers counts with it.
  static constexpr std::size_t kFilesPerTask = 2;

  // A pool of the current platform's FileWorkers threads.
  WorkPool();
  // A pool of `workers` threads (0: every task runs in Submit). Fewer when
  // the system gives no more threads.
  explicit WorkPool(std::size_t workers);
  // Waits for every task given, then ends the threads. An exception a task
  // threw and no Wait took is dropped.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // Runs `task` on a worker, or at once without workers. Waits while the
  // queue is full. After a task has thrown, later tasks still run (each
  // decides from what it sees); Wait throws the first exception.
  void Submit(std::function<void()> task);
  // Waits for every task given so far; then throws the first exception one
  // of them threw, if any. The pool can be used again afterwards.
  void Wait();

  // The threads working (0: Submit runs each task itself).
  [[nodiscard]] std::size_t workers() const { return threads_.size(); }

 private:
  void Work();
  void Keep(std::exception_ptr thrown);

  std::mutex mutex_;
  std::condition_variable queued_;   // a task was queued, or the pool ends
  std::condition_variable settled_;  // a task was taken or finished
  std::deque<std::function<void()>> queue_;
  std::size_t running_ = 0;
  bool ending_ = false;
  std::exception_ptr firstThrown_;
  std::vector<std::thread> threads_;
};
