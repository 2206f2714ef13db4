#include "support/flush_batch.h"

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

struct FlushBatch::Flush {
  std::string path;
  std::string replaced;
  FileHandle file = kNoFile;
  // Written by the flush's thread, read after join.
  bool durable = false;  // opened, flushed and closed
  bool removed = false;
  std::exception_ptr checkThrew;
  std::thread thread;

  // Flushes and closes the file; then, and only when it is on the disk,
  // deletes the file it replaces.
  void Run(Platform& platform, const std::function<bool()>& mayRemove) {
    const bool flushed = platform.FlushFile(file);
    const bool closed = platform.CloseFile(file);
    file = kNoFile;
    durable = flushed && closed;
    if (durable && !replaced.empty() && MayRemove(mayRemove)) {
      removed = platform.RemoveFile(replaced);
    }
  }
  // A check that throws (memory) says no, and its exception is kept for
  // Wait: on a flush's own thread it would end the process.
  bool MayRemove(const std::function<bool()>& mayRemove) {
    if (!mayRemove) return true;
    try {
      return mayRemove();
    } catch (...) {
      checkThrew = std::current_exception();
      return false;
    }
  }
  // Over when it returns: the thread joined, the file closed (a flush that
  // threw, on the caller's thread, left it open).
  void Join(Platform& platform) {
    if (thread.joinable()) thread.join();
    if (file == kNoFile) return;
    platform.CloseFile(file);
    file = kNoFile;
  }
};

FlushBatch::FlushBatch() : platform_(CurrentPlatform()) {}

FlushBatch::FlushBatch(std::function<bool()> mayRemove)
    : platform_(CurrentPlatform()), mayRemove_(std::move(mayRemove)) {}

FlushBatch::~FlushBatch() {
  // A thread still joinable at its destruction would end the process.
  try {
    static_cast<void>(Wait());
  } catch (...) {
  }
}

void FlushBatch::Add(const std::string& path, const std::string& replaced) {
  // Everything that can throw comes before the open, so that no file is
  // left open by an exception.
  auto flush = std::make_unique<Flush>();
  flush->path = path;
  flush->replaced = replaced;
  flushes_.push_back(std::move(flush));
  Flush& added = *flushes_.back();
  // Room first: the oldest flushes under way end before another file opens.
  while (flushes_.size() - 1 - firstRunning_ >= kMostOpen)
    flushes_[firstRunning_++]->Join(platform_);
  added.file = platform_.OpenToFlush(path);
  if (added.file == kNoFile) return;
  if (platform_.FlushesMayOverlap()) {
    try {
      Platform& platform = platform_;
      const std::function<bool()>& mayRemove = mayRemove_;
      added.thread =
          std::thread([&platform, &mayRemove, &added] { added.Run(platform, mayRemove); });
      return;
    } catch (const std::system_error&) {
      // No thread to be had: this one flushes the file itself.
    }
  }
  added.Run(platform_, mayRemove_);
  // Flushed on this thread: a check that threw is thrown here, at once.
  if (added.checkThrew) std::rethrow_exception(std::exchange(added.checkThrew, nullptr));
}

std::vector<std::string> FlushBatch::Wait(std::vector<std::string>* notRemoved) {
  // Every thread is joined (and so every file closed) before anything is
  // allocated for the answer.
  for (const std::unique_ptr<Flush>& flush : flushes_) flush->Join(platform_);
  std::exception_ptr thrown;
  for (const std::unique_ptr<Flush>& flush : flushes_) {
    if (!thrown) thrown = flush->checkThrew;
  }
  if (thrown) {
    flushes_.clear();
    firstRunning_ = 0;
    std::rethrow_exception(thrown);
  }
  std::vector<std::string> failed;
  std::vector<std::string> stayed;
  for (const std::unique_ptr<Flush>& flush : flushes_) {
    if (!flush->durable) failed.push_back(flush->path);
    if (flush->durable && !flush->replaced.empty() && !flush->removed) {
      stayed.push_back(flush->replaced);
    }
  }
  flushes_.clear();
  if (notRemoved != nullptr) *notRemoved = std::move(stayed);
  firstRunning_ = 0;
  return failed;
}
