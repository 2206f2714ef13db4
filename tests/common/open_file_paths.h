// The path each open file of a test platform was opened by, so that the
// calls that get only a handle (read, write, flush, close) can be scripted
// or named by their file.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/platform.h"

class OpenFilePaths {
 public:
  // Notes that `file` was opened by `path` (a kNoFile result is no file);
  // returns `file`, so that an open call can hand its result on.
  FileHandle Opened(FileHandle file, const std::string& path) {
    if (file != kNoFile) paths_[file] = path;
    return file;
  }
  // Forgets the handle; returns the path it had.
  std::string Closed(FileHandle file) {
    std::string path = PathOf(file);
    paths_.erase(file);
    return path;
  }
  // The path of an open handle, "" for a handle not noted by Opened().
  std::string PathOf(FileHandle file) const {
    const auto it = paths_.find(file);
    return it == paths_.end() ? std::string() : it->second;
  }
  void Clear() { paths_.clear(); }
  // Every handle noted and not yet closed.
  std::vector<FileHandle> Handles() const {
    std::vector<FileHandle> handles;
    for (const auto& entry : paths_) handles.push_back(entry.first);
    return handles;
  }

 private:
  std::map<FileHandle, std::string> paths_;
};
