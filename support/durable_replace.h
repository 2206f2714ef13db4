// The one durable replacement of the small files a run keeps its state in
// (the run journal, the backup manifest): the new bytes are written and
// flushed under a temporary name beside the file, and only then renamed to
// its name, so that the name holds the old bytes or the new ones, whole
// and on the disk, at every moment. Every step goes through held handles
// (Platform's held files), never through a link.
//
//   DurableReplacement next(platform, temporaryPath);
//   if (!next.Write(bytes)) ...         // nothing of it is left
//   if (!next.Replace(old, path)) ...   // or MoveTo(path) for a new name
//   file = next.Release();              // to keep holding it, or let it close
#pragma once

#include <cstddef>
#include <string>

#include "support/platform.h"

class DurableReplacement {
 public:
  // `temporary`: this process's temporary name beside the file.
  DurableReplacement(Platform& platform, std::string temporary);
  // Whatever has not taken the file's name (Write failed, an exception, a
  // failed rename) is removed through its handle; the handle is closed
  // unless Release handed it on. Never throws: a temporary that cannot be
  // removed stays for the next start, which removes its own names.
  ~DurableReplacement();
  DurableReplacement(const DurableReplacement&) = delete;
  DurableReplacement& operator=(const DurableReplacement&) = delete;

  // Creates the temporary (a new file, held) holding `bytes`, flushed to
  // the disk. False when it could not be created, written or flushed; what
  // was created is then removed and closed at once.
  [[nodiscard]] bool Write(const std::string& bytes);
  // Write in pieces, for bytes too many to hold at once: Begin creates the
  // temporary (false as Write when it cannot), each Append adds to it and
  // Finish flushes it. A false from any of them has removed and closed
  // what was created, as a failed Write has.
  [[nodiscard]] bool Begin();
  [[nodiscard]] bool Append(const char* data, std::size_t size);
  [[nodiscard]] bool Finish();
  // After a failed Write: whether it failed at the creation of the
  // temporary (its name taken, or the folder refused a new file).
  bool notCreated() const { return notCreated_; }
  // Gives the written temporary the name `path`, which must not exist (the
  // held file's rename makes the name durable). It stays held.
  [[nodiscard]] bool MoveTo(const std::string& path);
  // Renames the written temporary over `old`, the held file at `path`,
  // which is closed in the course of it, even when the rename fails. It
  // stays held.
  [[nodiscard]] bool Replace(FileHandle old, const std::string& path);
  // Removes the temporary and closes it now, as the destructor would.
  void Discard();
  // After MoveTo or Replace: the file, held under its new name, is the
  // caller's to close.
  [[nodiscard]] FileHandle Release();

 private:
  Platform& platform_;
  const std::string temporary_;
  FileHandle file_ = kNoFile;
  bool named_ = false;
  bool notCreated_ = false;
};
