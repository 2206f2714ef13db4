#include "support/flush_batch.h"

#include <system_error>
#include <thread>
#include <utility>

struct FlushBatch::Flush {
  std::string path;
  std::string replaced;
  FileHandle file = kNoFile;
  // Written by the flush's thread, read after join.
  bool flushed = false;
  bool removed = false;
  bool durable = false;  // opened, flushed and closed
  std::thread thread;

  void Run(Platform& platform) {
    flushed = platform.FlushFile(file);
    if (flushed && !replaced.empty()) removed = platform.RemoveFile(replaced);
  }
};

FlushBatch::FlushBatch() : platform_(CurrentPlatform()) {}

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
  flushes_.reserve(flushes_.size() + 1);
  Flush& added = *flush;
  flushes_.push_back(std::move(flush));
  added.file = platform_.OpenToFlush(path);
  if (added.file == kNoFile) return;
  if (platform_.FlushesMayOverlap()) {
    // A few at a time are enough for the system to commit them together; a
    // whole folder's files must not each get a thread of their own at once.
    constexpr std::size_t kMostAtOnce = 16;
    while (flushes_.size() - 1 - firstRunning_ >= kMostAtOnce) {
      Flush& oldest = *flushes_[firstRunning_++];
      if (oldest.thread.joinable()) oldest.thread.join();
    }
    try {
      Platform& platform = platform_;
      added.thread = std::thread([&platform, &added] { added.Run(platform); });
      return;
    } catch (const std::system_error&) {
      // No thread to be had: this one flushes the file itself.
    }
  }
  added.Run(platform_);
}

std::vector<std::string> FlushBatch::Wait(std::vector<std::string>* notRemoved) {
  // Every thread is joined and every file closed before anything is
  // allocated for the answer.
  for (const std::unique_ptr<Flush>& flush : flushes_) {
    if (flush->thread.joinable()) flush->thread.join();
    if (flush->file == kNoFile) continue;
    const bool closed = platform_.CloseFile(flush->file);
    flush->file = kNoFile;
    flush->durable = flush->flushed && closed;
  }
  std::vector<std::string> failed;
  std::vector<std::string> stayed;
  for (const std::unique_ptr<Flush>& flush : flushes_) {
    if (!flush->durable) failed.push_back(flush->path);
    if (flush->flushed && !flush->replaced.empty() && !flush->removed) {
      stayed.push_back(flush->replaced);
    }
  }
  flushes_.clear();
  if (notRemoved != nullptr) *notRemoved = std::move(stayed);
  firstRunning_ = 0;
  return failed;
}
