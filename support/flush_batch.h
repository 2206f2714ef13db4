// Files made durable together, while the caller goes on working.
//
// One flush waits for the disk: for a large file, for its data to be
// written; for any file, for the file system to commit. A run that flushed
// its files one after another would wait for each in turn, with the disk
// idle while it copies or rewrites. A batch starts each file's flush as soon
// as the file is complete and waits only when the run is about to rely on
// the files: the disk writes while the run goes on, and the system commits
// flushes that are under way together at once.
//
// The flushes run on threads of their own where the platform says its calls
// may overlap (Platform::FlushesMayOverlap: the operating system's do); a
// test platform, which records calls in order, has each file flushed in Add.
//
// A file is open only while its flush is under way: it is closed as soon as
// it is flushed, and Add waits for the oldest flush before it opens a file
// beyond kMostOpen. A batch of a whole install folder's files (the
// rollback's) so needs no more open files than a batch of a few, whatever
// the number of files and the process's limit of open files.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/platform.h"

class FlushBatch {
 public:
  // The most files one batch holds open at once (a flush needs its file
  // open for writing): enough for the system to commit them together.
  static constexpr std::size_t kMostOpen = 16;

  FlushBatch();
  // A batch whose replaced files are deleted only while `mayRemove` says
  // yes, asked right before each deletion (on the flush's thread: it must
  // be safe to call from any thread). A replaced file it says no to stays,
  // as one whose deletion failed; one whose check threw stays too, and that
  // exception is thrown on the caller's thread: by the Add that flushed the
  // file itself, or by Wait once every flush is over.
  explicit FlushBatch(std::function<bool()> mayRemove);
  // Waits for the flushes still under way (each closes its file).
  ~FlushBatch();
  FlushBatch(const FlushBatch&) = delete;
  FlushBatch& operator=(const FlushBatch&) = delete;

  // Opens the existing file at `path` (Platform::OpenToFlush) and starts
  // making it durable. A file that cannot be opened counts as failed.
  // `replaced`, when not empty, names a file that `path` takes the place of
  // (the original a rewrite left beside its new file): it is deleted
  // (Platform::RemoveFile) once `path` is flushed and closed, and never
  // before, on the flush's thread, so that deleting it costs the caller no
  // time either.
  void Add(const std::string& path, const std::string& replaced = std::string());
  // Waits for every flush added so far. The paths of those that could not
  // be opened, flushed or closed, in the order added; empty when every one
  // is on the disk. `notRemoved`, when given, gets the replaced files that
  // stayed although their new file was flushed and closed. The batch is
  // empty afterwards.
  [[nodiscard]] std::vector<std::string> Wait(std::vector<std::string>* notRemoved = nullptr);

 private:
  struct Flush;
  Platform& platform_;
  const std::function<bool()> mayRemove_;
  std::vector<std::unique_ptr<Flush>> flushes_;
  // The flushes before this one are over: joined, their files closed.
  std::size_t firstRunning_ = 0;
};
