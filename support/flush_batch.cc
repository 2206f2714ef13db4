#include "support/flush_batch.h"

#include <algorithm>

#include "support/work_pool.h"

namespace {

// The one pool every batch flushes on. It is never ended: its threads wait
// for work until the process ends, and a static's destructor joining them
// at exit could wait on threads the system has already stopped.
WorkPool& FlushPool() {
  static WorkPool* const pool = new WorkPool(FlushBatch::kMostOpen);
  return *pool;
}

// A file open for its flush, closed however the flush ends.
class FlushedFile {
 public:
  FlushedFile(Platform& platform, const std::string& path)
      : platform_(platform), file_(platform.OpenToFlush(path)) {}
  ~FlushedFile() {
    if (file_ != kNoFile) static_cast<void>(platform_.CloseFile(file_));
  }
  FlushedFile(const FlushedFile&) = delete;
  FlushedFile& operator=(const FlushedFile&) = delete;

  // Flushed and closed: on the disk.
  bool FlushAndClose() {
    if (file_ == kNoFile) return false;
    const bool flushed = platform_.FlushFile(file_);
    const FileHandle file = std::exchange(file_, kNoFile);
    return platform_.CloseFile(file) && flushed;
  }

 private:
  Platform& platform_;
  FileHandle file_;
};

std::vector<std::string> InOrder(std::vector<std::pair<std::size_t, std::string>> paths) {
  std::sort(paths.begin(), paths.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> ordered;
  ordered.reserve(paths.size());
  for (auto& path : paths) ordered.push_back(std::move(path.second));
  return ordered;
}

}  // namespace

FlushBatch::FlushBatch() : platform_(CurrentPlatform()) {}

FlushBatch::FlushBatch(std::function<bool()> mayRemove)
    : platform_(CurrentPlatform()), mayRemove_(std::move(mayRemove)) {}

FlushBatch::~FlushBatch() {
  // The flushes on the pool use this batch: they end before it goes.
  std::unique_lock<std::mutex> lock(mutex_);
  settled_.wait(lock, [this] { return running_ == 0; });
}

void FlushBatch::Flush(std::size_t order, const std::string& path, const std::string& replaced) {
  try {
    // The replaced file goes only once its new file is on the disk.
    const bool durable = FlushedFile(platform_, path).FlushAndClose();
    const bool removed =
        durable && !replaced.empty() && MayRemove() && platform_.RemoveFile(replaced);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!durable) {
      failed_.emplace_back(order, path);
    } else if (!replaced.empty() && !removed) {
      stayed_.emplace_back(order, replaced);
    }
  } catch (...) {
    // A check that threw (memory) leaves its file; on a worker the
    // exception would end the process, so it waits for the caller.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!threw_) threw_ = std::current_exception();
  }
}

void FlushBatch::Add(const std::string& path, const std::string& replaced) {
  const std::size_t order = added_++;
  if (!platform_.FlushesMayOverlap()) {
    Flush(order, path, replaced);
    // Flushed on this thread: a check that threw is thrown here, at once.
    std::exception_ptr threw;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      threw = std::exchange(threw_, nullptr);
    }
    if (threw) std::rethrow_exception(threw);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++running_;
  }
  const auto task = [this, order, path, replaced] {
    Flush(order, path, replaced);
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
    settled_.notify_all();
  };
  try {
    FlushPool().Submit(task);
  } catch (...) {
    // Not queued (memory): it never runs.
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
    throw;
  }
}

std::vector<std::string> FlushBatch::Wait(std::vector<std::string>* notRemoved) {
  std::vector<std::pair<std::size_t, std::string>> failed;
  std::vector<std::pair<std::size_t, std::string>> stayed;
  std::exception_ptr threw;
  {
    // Every flush is over, and so every file closed, before anything is
    // allocated for the answer.
    std::unique_lock<std::mutex> lock(mutex_);
    settled_.wait(lock, [this] { return running_ == 0; });
    failed.swap(failed_);
    stayed.swap(stayed_);
    threw = std::exchange(threw_, nullptr);
  }
  added_ = 0;
  if (threw) std::rethrow_exception(threw);
  if (notRemoved != nullptr) *notRemoved = InOrder(std::move(stayed));
  return InOrder(std::move(failed));
}
