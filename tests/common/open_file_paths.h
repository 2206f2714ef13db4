// The path each open file of a test platform was opened by, so that the
// calls that get only a handle (read, write, flush, close) can be scripted
// or named by their file. Safe to call from several threads at once (the
// pool's workers close the folders of a copy).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/platform.h"

class OpenFilePaths {
 public:
  // Notes that `file` was opened by `path` (a kNoFile result is no file);
  // returns `file`, so that an open call can hand its result on.
  FileHandle Opened(FileHandle file, const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (file != kNoFile) paths_[file] = path;
    return file;
  }
  // Forgets the handle; returns the path it had.
  std::string Closed(FileHandle file) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = paths_.find(file);
    if (it == paths_.end()) return std::string();
    std::string path = std::move(it->second);
    paths_.erase(it);
    return path;
  }
  // The path of an open handle, "" for a handle not noted by Opened().
  std::string PathOf(FileHandle file) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = paths_.find(file);
    return it == paths_.end() ? std::string() : it->second;
  }
  void Clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    paths_.clear();
  }
  // Every handle noted and not yet closed.
  std::vector<FileHandle> Handles() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<FileHandle> handles;
    for (const auto& entry : paths_) handles.push_back(entry.first);
    return handles;
  }

 private:
  mutable std::mutex mutex_;
  std::map<FileHandle, std::string> paths_;
};
