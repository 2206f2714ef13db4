/*
 * Holds new contents in a temporary file until a rename gives them their final name. Callers write
 * and flush before renaming. The handle in file_ shows whether anything remains to clean up, and
 * named_ whether that means deleting or only closing.
 */
#include "support/durable_replace.h"

#include <utility>

DurableReplacement::DurableReplacement(Platform& platform, std::string temporary)
    : platform_(platform), temporary_(std::move(temporary)) {}

DurableReplacement::~DurableReplacement() {
  // Also while an exception unwinds: a throw from here would end the
  // process.
  try {
    Discard();
  } catch (...) {
    // The temporary stays; its name is this process's and is cleared by
    // the next start.
  }
}

bool DurableReplacement::Write(const std::string& bytes) {
  return Begin() && Append(bytes.data(), bytes.size()) && Finish();
}

bool DurableReplacement::Begin() {
  file_ = platform_.CreateHeldFile(temporary_);
  notCreated_ = file_ == kNoFile;
  return !notCreated_;
}

bool DurableReplacement::Append(const char* data, std::size_t size) {
  if (file_ != kNoFile && platform_.WriteAll(file_, data, size)) return true;
  Discard();
  return false;
}

bool DurableReplacement::Finish() {
  if (file_ != kNoFile && platform_.FlushFile(file_)) return true;
  Discard();
  return false;
}

bool DurableReplacement::MoveTo(const std::string& path) {
  // A failed rename leaves named_ false, so Discard still removes the temporary; after a
  // successful one it must only close the file.
  return named_ = platform_.MoveHeldFile(file_, temporary_, path);
}

bool DurableReplacement::Replace(FileHandle old, const std::string& path) {
  return named_ = platform_.ReplaceHeldFile(old, file_, temporary_, path);
}

void DurableReplacement::Discard() {
  if (file_ == kNoFile) return;
  const FileHandle file = file_;
  // Cleared first, so that the destructor's Discard after a failed Append returns at once.
  file_ = kNoFile;
  if (!named_) platform_.RemoveHeldFile(file, temporary_);
  platform_.CloseFile(file);
}

FileHandle DurableReplacement::Release() {
  const FileHandle file = file_;
  file_ = kNoFile;
  return file;
}
