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
// The flushes run on a fixed pool of kMostOpen threads, one for the whole
// process and every batch, where the platform says its calls may overlap
// (Platform::FlushesMayOverlap: the operating system's do): never a thread
// a file. A test platform, which records calls in order, has each file
// flushed in Add.
//
// A file is open only while its flush is under way: the worker that
// flushes it opens it, flushes it and closes it, so that no more than
// kMostOpen files are open for flushing at once, whatever the number of
// batches and files. A batch of a whole install folder's files (the
// rollback's) so needs no more open files than a batch of a few, whatever
// the number of files and the process's limit of open files.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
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

  // Starts making the existing file at `path` durable: it is opened
  // (Platform::OpenToFlush), flushed and closed. A file that cannot be
  // opened counts as failed. Waits while the pool has too many files to
  // flush queued.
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
  // One file's flush, on the pool (or here); records its outcome and never
  // throws: an exception is kept for Wait.
  void Flush(std::size_t order, const std::string& path, const std::string& replaced);
  // The check before a deletion; its exception is the caller's.
  bool MayRemove() const { return !mayRemove_ || mayRemove_(); }

  Platform& platform_;
  const std::function<bool()> mayRemove_;
  std::size_t added_ = 0;  // the caller's thread only
  std::mutex mutex_;       // guards what follows
  std::condition_variable settled_;
  std::size_t running_ = 0;  // queued or under way on the pool
  // By the order added: the files not made durable, the replaced files
  // that stayed although their new file was.
  std::vector<std::pair<std::size_t, std::string>> failed_;
  std::vector<std::pair<std::size_t, std::string>> stayed_;
  std::exception_ptr threw_;
};
